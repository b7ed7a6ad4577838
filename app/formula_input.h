#pragma once
// Parsing a typed formula in a tool window, with the program's messages.

#include <QString>

class QWidget;

namespace MS {
class TFormula;
}

// Empties `formula`, sets its m/z mode and parses `text` into it. A failure
// shows the formula's own message box (none for a text that has no error,
// such as one beginning with a digit); a count beyond 32 bits goes to the
// application's exception display and leaves the formula empty. False when
// the parse failed.
bool ParseWithMessage(MS::TFormula& formula, const QString& text, bool mzMode, QWidget* parent);
