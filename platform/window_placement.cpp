#include "platform/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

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

namespace {

constexpr const char* kScrollerName = "windowScroller";

// The smallest client size the window's own constraints and layout allow.
QSize SmallestClientSize(const QWidget* window)
{
    QSize smallest = window->minimumSize();
    if (const QLayout* layout = window->layout(); layout && layout->sizeConstraint() != QLayout::SetNoConstraint)
        smallest = smallest.expandedTo(layout->totalMinimumSize());
    return smallest;
}

// The client size that shows `wanted` (content and what the window keeps
// around it) in `room`, with room for the scroll bar of a direction that
// does not fit, so that the other direction needs none where it fits.
QSize ScrollingClientSize(QSize wanted, QSize bars, QSize room)
{
    bool vertical = wanted.height() > room.height();
    if (vertical)
        wanted.rwidth() += bars.width();
    if (wanted.width() > room.width()) {
        wanted.rheight() += bars.height();
        if (!vertical && wanted.height() > room.height())
            wanted.rwidth() += bars.width();
    }
    return wanted;
}

// Watches a window whose content scrolls: content of fixed size that
// changes size (a layout that fits its controls) changes the window's
// largest size, and the window follows it as far as the screen has room.
class TContentWatcher : public QObject {
public:
    // `chrome`: the room the window keeps around its content for its menu
    // bar and status bar; `bars`: the width of the vertical scroll bar and
    // the height of the horizontal one.
    TContentWatcher(QWidget* window, QScrollArea* scroller, QSize chrome, QSize bars)
        : QObject(window), window_(window), scroller_(scroller), chrome_(chrome), bars_(bars)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QWidget* content = scroller_->widget();
        if (watched == content && event->type() == QEvent::Resize && content->minimumSize() == content->maximumSize()) {
            const QSize wanted = content->size() + chrome_;
            if (wanted + bars_ != window_->maximumSize()) {
                window_->setMaximumSize(wanted + bars_);
                if (window_->isVisible()) {
                    const QMargins frame = WindowFrameMargins(window_, nullptr);
                    const QSize room = AvailableAreaFor(window_->frameGeometry(), window_).size().shrunkBy(frame);
                    ResizeOnScreen(window_, ScrollingClientSize(wanted, bars_, room), nullptr);
                }
            }
        }
        return false;
    }

private:
    QWidget* window_;
    QScrollArea* scroller_;
    QSize chrome_;
    QSize bars_;
};

// Moves what `window` shows into a scroll area that fills its client area
// (a main window's menu and status bar stay outside it), frees the window's
// size, which the content's size bounds from above, and sizes the window to
// show as much of the content as `room` holds.
QScrollArea* ScrollContent(QWidget* window, QSize room)
{
    const bool fixed = window->minimumSize() == window->maximumSize();
    auto* scroller = new QScrollArea;
    scroller->setObjectName(kScrollerName);
    scroller->setFrameShape(QFrame::NoFrame);
    // Content that may grow fills the window where the window is larger
    // than the content's smallest size.
    scroller->setWidgetResizable(true);
    QWidget* content = nullptr;
    QSize chrome(0, 0);
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        chrome = window->size() - main->centralWidget()->size();
        // A layout that fixes the window's size would fix the scroll area's.
        main->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        content = main->takeCentralWidget();
        main->setCentralWidget(scroller);
    } else {
        content = new QWidget;
        content->setObjectName("windowContent");
        // The controls of the window's layout go with the layout; those
        // placed by hand keep their places. Other windows stay.
        std::vector<QWidget*> children;
        for (QObject* o : window->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                children.push_back(w);
        if (QLayout* layout = window->layout()) {
            // A window's layout has wider default margins than a child's.
            layout->setContentsMargins(layout->contentsMargins());
            content->setLayout(layout);
        }
        for (QWidget* child : children)
            if (child->parentWidget() != content)
                child->setParent(content);
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroller);
    }
    const QSize wanted = window->size();
    const QSize contentSize = wanted - chrome;
    if (fixed)
        content->setFixedSize(contentSize);
    else
        content->setMinimumSize(content->minimumSize().expandedTo(window->minimumSize() - chrome));
    content->resize(contentSize);
    scroller->setWidget(content);
    const QSize bars(scroller->verticalScrollBar()->sizeHint().width(),
                     scroller->horizontalScrollBar()->sizeHint().height());
    window->setMinimumSize(0, 0);
    window->setMaximumSize(fixed ? wanted + bars : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    window->resize(ScrollingClientSize(wanted, bars, room));
    if (window->isVisible())
        scroller->show();
    content->installEventFilter(new TContentWatcher(window, scroller, chrome, bars));
    return scroller;
}

// A window on the screen with a frame from the window manager, whose frame
// lends its margins to a window not framed yet.
const QWidget* FramedWindow(const QWidget* except)
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && !w->windowFlags().testFlag(Qt::FramelessWindowHint) &&
            HasFrame(MarginsOf(w)))
            return w;
    return nullptr;
}

class TScreenKeeper : public QObject {
public:
    explicit TScreenKeeper(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Before the window's own show event places it, and before the
            // window system maps it: with the frame of another window.
            if (!static_cast<QShowEvent*>(event)->spontaneous()) {
                const QMargins frame = WindowFrameMargins(window_, FramedWindow(window_));
                const QRect wanted(window_->pos(), window_->size().grownBy(frame));
                FitWindowIntoArea(window_, AvailableAreaFor(wanted, window_), frame);
                checkFrame_ = true;
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
            // Once framed (the first paint at the latest), again with its
            // own frame: a window manager may give a window that can be
            // resized a thicker border.
            if (checkFrame_ && HasFrame(MarginsOf(window_))) {
                checkFrame_ = false;
                FitWindowIntoArea(window_, AvailableAreaFor(window_->frameGeometry(), window_), MarginsOf(window_));
            }
            break;
        case QEvent::Hide:
            checkFrame_ = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* window_;
    bool checkFrame_ = false;
};

} // namespace

QScrollArea* WindowScroller(const QWidget* window)
{
    if (!window)
        return nullptr;
    if (auto* main = qobject_cast<const QMainWindow*>(window)) {
        auto* central = qobject_cast<QScrollArea*>(main->centralWidget());
        return central && central->objectName() == QLatin1String(kScrollerName) ? central : nullptr;
    }
    return window->findChild<QScrollArea*>(kScrollerName, Qt::FindDirectChildrenOnly);
}

QScrollArea* FitWindowIntoArea(QWidget* window, const QRect& area, const QMargins& frame)
{
    if (!window)
        return nullptr;
    QScrollArea* scroller = WindowScroller(window);
    if (area.isEmpty())
        return scroller;
    const QSize room = area.size().shrunkBy(frame);
    const QSize smallest = SmallestClientSize(window);
    // A main window without content has nothing to scroll.
    const auto* main = qobject_cast<const QMainWindow*>(window);
    if (!scroller && (smallest.width() > room.width() || smallest.height() > room.height()) &&
        (!main || main->centralWidget()))
        scroller = ScrollContent(window, room);
    const QRect wanted(window->pos(), window->size().grownBy(frame));
    const QRect placed = FitRectIntoArea(wanted, area);
    if (placed != wanted) {
        const bool moved = window->testAttribute(Qt::WA_Moved);
        window->resize(placed.size().shrunkBy(frame));
        MoveFrameTo(window, placed.topLeft(), frame);
        window->setAttribute(Qt::WA_Moved, moved);
    }
    return scroller;
}

void KeepWindowInsideScreen(QWidget* window)
{
    if (window)
        window->installEventFilter(new TScreenKeeper(window));
}
