// Program start: the application object, the data module over the element
// and isotope tables, then every window in its fixed order, then the loop.

#include "app/main_window.h"
#include "app/startup.h"
#include "platform/application.h"
#include "platform/window_set.h"
#include "rtl/program_folder.h"

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    if (const int rc = StartProgram(rtl::ProgramFolder()))
        return rc;
    try {
        frmPSE->show();
        return app.exec();
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowException(QString());
    }
    return 1;
}
