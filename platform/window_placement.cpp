#include "platform/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect FitRectIntoArea(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    QRect r(frame.topLeft(), frame.size().boundedTo(area.size()));
    // Right and bottom first, then left and top: a frame as large as the
    // area ends up exactly on it, with its title bar on the screen.
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

namespace {

QMargins MarginsOf(const QWidget* w)
{
    const QRect frame = w->frameGeometry();
    const QRect client = w->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

bool HasFrame(const QMargins& m) { return !m.isNull() && m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0; }

// Puts the frame's top-left corner of `window` at `frameTopLeft`. A window
// that already exists on the window system but has never been framed (one
// placed from its first show event) takes a move as the place of its client
// area, which would leave the frame a title bar too high.
void MoveFrameTo(QWidget* window, QPoint frameTopLeft, const QMargins& m)
{
    if (window->testAttribute(Qt::WA_WState_Created) && !HasFrame(MarginsOf(window)))
        window->move(frameTopLeft + QPoint(m.left(), m.top()));
    else
        window->move(frameTopLeft);
}

} // namespace

QMargins WindowFrameMargins(const QWidget* window, const QWidget* framed)
{
    if (window && window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return QMargins();
    if (window) {
        const QMargins own = MarginsOf(window);
        if (HasFrame(own))
            return own;
    }
    if (framed && framed->isVisible()) {
        const QMargins other = MarginsOf(framed);
        if (HasFrame(other))
            return other;
    }
    return QMargins();
}

QRect AvailableAreaFor(const QRect& frame, const QWidget* fallback)
{
    const QScreen* best = nullptr;
    long long bestArea = 0;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->geometry().intersected(frame);
        const long long a = static_cast<long long>(common.width()) * common.height();
        if (a > bestArea) {
            bestArea = a;
            best = s;
        }
    }
    if (!best && fallback)
        best = fallback->screen();
    if (!best)
        best = QGuiApplication::primaryScreen();
    return best ? best->availableGeometry() : QRect();
}

void PlaceWindow(QWidget* window, QPoint frameTopLeft, QSize clientSize, const QWidget* framed)
{
    if (!window)
        return;
    const QMargins m = WindowFrameMargins(window, framed);
    const QRect wanted(frameTopLeft, clientSize.grownBy(m));
    const QRect placed = FitRectIntoArea(wanted, AvailableAreaFor(wanted, framed));
    // A window that cannot be resized below its minimum keeps that minimum;
    // it still starts inside the area at its top-left.
    window->resize(placed.size().shrunkBy(m));
    MoveFrameTo(window, placed.topLeft(), m);
}

void ResizeOnScreen(QWidget* window, QSize clientSize, const QWidget* framed)
{
    if (!window)
        return;
    // The frame's corner from the client area's: right also before the
    // window manager has framed the window, when frameGeometry() is still
    // the client area.
    const QMargins m = WindowFrameMargins(window, framed);
    PlaceWindow(window, window->geometry().topLeft() - QPoint(m.left(), m.top()), clientSize, framed);
}

QRect BesideRect(const QSize& size, int minWidth, const QRect& owner, int top, const QRect& area)
{
    if (area.isEmpty())
        return QRect(QPoint(owner.right() + 1, top), size);
    const int roomRight = area.right() - owner.right();
    const int roomLeft = owner.left() - area.left();
    auto rightOf = [&](int width) { return QRect(QPoint(owner.right() + 1, top), QSize(width, size.height())); };
    auto leftOf = [&](int width) { return QRect(QPoint(owner.left() - width, top), QSize(width, size.height())); };
    QRect r;
    if (size.width() <= roomRight)
        r = rightOf(size.width());
    else if (size.width() <= roomLeft)
        r = leftOf(size.width());
    else if (roomRight >= std::max(1, minWidth))
        r = rightOf(roomRight);
    else if (roomLeft >= std::max(1, minWidth))
        r = leftOf(roomLeft);
    else
        r = roomRight >= roomLeft ? rightOf(size.width()) : leftOf(size.width());
    return FitRectIntoArea(r, area);
}

void PlaceBeside(QWidget* window, const QWidget* owner, int frameTop, QSize clientSize, int minClientWidth)
{
    if (!window || !owner)
        return;
    const QMargins m = WindowFrameMargins(window, owner);
    const QRect ownerFrame = owner->frameGeometry();
    const QSize frameSize = clientSize.grownBy(m);
    const int minWidth = std::min(frameSize.width(), minClientWidth + m.left() + m.right());
    const QRect placed =
        BesideRect(frameSize, minWidth, ownerFrame, frameTop, AvailableAreaFor(ownerFrame, owner));
    window->resize(placed.size().shrunkBy(m));
    MoveFrameTo(window, placed.topLeft(), m);
}

void CentreOnOwner(QWidget* window, const QWidget* owner)
{
    if (!window)
        return;
    const QMargins m = WindowFrameMargins(window, owner);
    const QSize frameSize = window->size().grownBy(m);
    QRect around;
    if (owner && owner->isVisible() && !owner->isMinimized())
        around = owner->frameGeometry();
    else
        around = AvailableAreaFor(QRect(window->pos(), frameSize), owner);
    QRect wanted(QPoint(), frameSize);
    wanted.moveCenter(around.center());
    const QRect placed = FitRectIntoArea(wanted, AvailableAreaFor(wanted, owner));
    if (placed.size() != frameSize)
        window->resize(placed.size().shrunkBy(m));
    MoveFrameTo(window, placed.topLeft(), m);
}
