#pragma once
// The frames of the program's windows and who owns them.
//
// Tool windows (the calculators, the element sheet, the isotope tools) are
// top-level windows of their own: no parent, so the window manager stacks
// them as the user clicks, in front of or behind the main window. They open
// centred over the main window.
//
// Dialogs belong to the window that opened them: a dialog is transient for
// that window alone, so opening it raises nothing but that window, and the
// window stays in front when the dialog closes.

#include <Qt>

class QDialog;
class QPushButton;
class QString;
class QWidget;

// A title bar with the system menu and the close box only (no minimise or
// maximise), for a fixed-size modal dialog.
inline Qt::WindowFlags FixedDialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

// The same title bar for an independent tool window: a normal window, which
// no window manager keeps above another one.
inline Qt::WindowFlags ToolWindowFlags()
{
    return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

// For a tool window's show event: the window opens centred over `owner`,
// kept on the screen, unless it was moved to a place of its own. A window
// restored from the task bar (a spontaneous show) keeps its place; the
// caller passes only the program's own shows.
void CentreToolWindow(QWidget* window, const QWidget* owner);

// Shows `dialog` modally as a dialog of `owner` (of the window it lies in):
// a dialog shared by several windows is handed to the one that opens it.
// Without an owner the active window takes its place.
int ExecOwnedBy(QDialog* dialog, QWidget* owner);

// A push button that Enter never presses: in a window whose edits run their
// own Enter handlers, no button may be the dialog's default.
QPushButton* PlainButton(const QString& text, const char* name, QWidget* parent);
