#pragma once
// The frame and buttons of the program's small fixed-size tool windows.
// Made with the main window as parent, such a dialog opens centred on it the
// first time and where the user left it afterwards, and stays above it.

#include <Qt>

class QPushButton;
class QString;
class QWidget;

// A title bar with the system menu and the close box only (no minimise or
// maximise).
inline Qt::WindowFlags FixedToolWindowFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

// A push button that Enter never presses: in a window whose edits run their
// own Enter handlers, no button may be the dialog's default.
QPushButton* PlainButton(const QString& text, const char* name, QWidget* parent);
