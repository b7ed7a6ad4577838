/*
 * Centres one window's frame on another's, then keeps it inside the available area of the other
 * window's screen.
 */
#include "platform/window_place.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

void CenterOnWindow(QWidget* window, const QWidget* over)
{
    if (!window || !over)
        return;
    const QRect target = over->frameGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(target.center());
    if (const QScreen* screen = over->screen()) {
        const QRect avail = screen->availableGeometry();
        // The max keeps the range valid for a frame wider than the area, pinning it left; area
        // 0..1919, width 400 allows left 0..1520.
        frame.moveLeft(std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}
