#pragma once
// Where tool windows open: centred on another window (the main window), as
// far as the screen allows.

class QWidget;

// Moves `window` so that its frame is centred on `over`'s frame and lies on
// `over`'s screen. Nothing happens when `over` is null.
void CenterOnWindow(QWidget* window, const QWidget* over);
