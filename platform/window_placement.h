#pragma once
// Where the program's windows open. A window goes where its designer put it
// (beside or over another window) when that place lies on the screen, and is
// moved into the screen's available area (and shrunk to it) when not, so no
// part of a window ever opens off the screen or under a panel.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// `frame` moved, and first shrunk where it is larger, so that it lies inside
// `area`; unchanged when it already does or when `area` is empty.
QRect FitRectIntoArea(const QRect& frame, const QRect& area);

// The frame of a top-level window around its client area: the window's own
// once the window system has framed it, otherwise that of `framed` (a
// window already on the screen, framed by the same window manager).
QMargins WindowFrameMargins(const QWidget* window, const QWidget* framed);

// The available area of the screen that holds most of `frame`; the screen of
// `fallback` (or the primary screen) when no screen holds any of it.
QRect AvailableAreaFor(const QRect& frame, const QWidget* fallback);

// Opens `window` with its frame's top-left corner at `frameTopLeft` and the
// client size `clientSize`, moved and shrunk into the available area of the
// screen when that place does not fit. `framed` lends its frame margins to
// a window that has never been shown.
void PlaceWindow(QWidget* window, QPoint frameTopLeft, QSize clientSize, const QWidget* framed);

// Opens `window` centred over `owner` (frames centred on frames), moved into
// the available area of the screen where that does not fit. Without an
// owner on the screen the window is centred on the screen.
void CentreOnOwner(QWidget* window, const QWidget* owner);
