/*
 * Builds the table module before any window, so a table error ends start-up with its own message.
 * Any other exception goes to the application's exception display.
 */
#include "app/startup.h"

#include "engine/tables.h"
#include "platform/application.h"
#include "platform/message_box.h"
#include "platform/window_set.h"

int StartProgram(const std::string& folder)
{
    try {
        TPSEDModul* tables = nullptr;
        try {
            tables = new TPSEDModul(folder);
        } catch (const ETableError& e) {
            MessageDlg(QString::fromUtf8(e.what()), "Error", QMessageBox::Critical);
            return 1;
        }
        // The global is set only after construction succeeded, so it is never left half-built.
        PSEDModul = tables;
        CreateWindowSet();
        return 0;
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowException(QString());
    }
    // A failed start must not report success.
    return 1;
}
