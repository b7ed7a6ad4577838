/*
 * Parses a typed formula for the tool windows and returns false on failure. A parse error shows
 * the formula's own message box, while an exception empties the formula and goes to the
 * application's exception display.
 */
#include "app/formula_input.h"

#include "engine/formula.h"
#include "platform/application.h"
#include "platform/message_box.h"

bool ParseWithMessage(MS::TFormula& formula, const QString& text, bool mzMode, QWidget* parent)
{
    formula.Clear();
    formula.SetMzMode(mzMode);
    try {
        if (formula.Parse(text.toStdString()))
            return true;
    } catch (const std::exception& e) {
        formula.Clear();
        TApplication::ShowException(e);
        return false;
    }
    std::string message, caption;
    if (formula.TakeLastError(message, caption))
        MessageDlg(QString::fromStdString(message), QString::fromStdString(caption), QMessageBox::Warning,
                   QMessageBox::Ok, parent);
    return false;
}
