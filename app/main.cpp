// Program start: the application object, the data module over the element
// and isotope tables, then every window in its fixed order, then the loop.

#include "app/application.h"
#include "app/main_window.h"
#include "app/window_set.h"
#include "engine/tables.h"
#include "platform/message_box.h"
#include "rtl/program_folder.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    try {
        try {
            PSEDModul = new TPSEDModul(rtl::ProgramFolder());
        } catch (const EMissingTable& e) {
            MessageDlg(QString::fromUtf8(e.what()), "Error", QMessageBox::Critical);
            return 1;
        }
        CreateWindowSet();
        frmPSE->show();
        return app.exec();
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowException(QString());
    }
    // A failed start must not report success.
    return 1;
}
