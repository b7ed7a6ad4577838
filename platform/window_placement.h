#pragma once
// Where the program's windows open. A window goes where its designer put it
// (beside or over another window) when that place lies on the screen, and is
// moved into the screen's available area (and shrunk to it) when not, so no
// part of a window ever opens off the screen or under a panel. A window
// whose controls need more room than the screen has (a window of fixed size
// on a small or scaled screen) shows them in a scroll area.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QScrollArea;
class QWidget;

// `frame` moved, and first shrunk where it is larger, so that it lies inside
// `area`; unchanged when it already does or when `area` is empty.
QRect FitRectIntoArea(const QRect& frame, const QRect& area);

// The frame of a top-level window around its client area: none for a
// window without a frame, the window's own once the window system has
// framed it, otherwise that of `framed` (a window already on the screen,
// framed by the same window manager).
QMargins WindowFrameMargins(const QWidget* window, const QWidget* framed);

// The available area of the screen that holds most of `frame`; the screen of
// `fallback` (or the primary screen) when no screen holds any of it.
QRect AvailableAreaFor(const QRect& frame, const QWidget* fallback);

// Opens `window` with its frame's top-left corner at `frameTopLeft` and the
// client size `clientSize`, moved and shrunk into the available area of the
// screen when that place does not fit. `framed` lends its frame margins to
// a window that has never been shown.
void PlaceWindow(QWidget* window, QPoint frameTopLeft, QSize clientSize, const QWidget* framed);

// Gives `window` the client size `clientSize` where it stands, moved and
// shrunk into the screen's available area where the new size does not fit.
// A window just shown, which the window manager has not framed yet, stays
// where it is too (`framed` lends it its frame margins).
void ResizeOnScreen(QWidget* window, QSize clientSize, const QWidget* framed);

// Where a frame of `size` goes beside the frame `owner` within `area`:
// right of the owner where it fits there, else left of it, with its top at
// `top` moved into the area. Where neither side has room for the whole
// width, the frame is narrowed to the room on the right, or else on the
// left, as long as `minWidth` fits there; only where neither side has that
// much room does it go to the side with more room and move into the area,
// over the owner.
QRect BesideRect(const QSize& size, int minWidth, const QRect& owner, int top, const QRect& area);

// Opens `window` beside the frame of `owner` (BesideRect on the screen's
// available area), its frame's top at `frameTop`, with the client size
// `clientSize`, narrowed where it must be to no less than `minClientWidth`.
void PlaceBeside(QWidget* window, const QWidget* owner, int frameTop, QSize clientSize, int minClientWidth);

// Opens `window` centred over `owner` (frames centred on frames), moved into
// the available area of the screen where that does not fit. Without an
// owner on the screen the window is centred on the screen.
void CentreOnOwner(QWidget* window, const QWidget* owner);

// Makes `window` fit `area` (with the frame `frame` around its client
// area). Where even its smallest client size is larger than the area, what
// it shows goes into a scroll area first, for good: the window can then be
// made as small as the area and shows every control by scrolling; it grows
// no larger than its content and the scroll bars, and a direction that fits
// the area scrolls not at all. Then a window larger than the area is shrunk
// into it and a window off it moved onto it; one that fits is left alone.
// Whether the window counts as placed by the user (Qt::WA_Moved) stays as
// it was, so a window that places itself when shown still does.
// Returns the window's scroll area, null where it has none.
QScrollArea* FitWindowIntoArea(QWidget* window, const QRect& area, const QMargins& frame);

// The scroll area FitWindowIntoArea put around the content of `window`;
// null while it has none.
QScrollArea* WindowScroller(const QWidget* window);

// From now on, each time the program shows `window` (not when the user
// restores it), FitWindowIntoArea fits it into the available area of its
// screen before the window places itself.
void KeepWindowInsideScreen(QWidget* window);
