#include "platform/application.h"

#include "platform/app_title.h"
#include "platform/message_box.h"
#include "platform/working_memory.h"

#include "engine/busy_hook.h"
#include "rtl/error_text.h"

#include <QCursor>
#include <QStyleFactory>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    PrepareWorkingMemory();
    setApplicationName("Zorvane");
    setOrganizationName("QVX");
    // Fusion stands in for the "Windows10" style; without it Qt's default look stays.
    if (QStyle* style = QStyleFactory::create("Fusion"))
        setStyle(style);
    // The main window ends the program itself when it closes.
    setQuitOnLastWindowClosed(false);
    // Long engine routines show the hourglass.
    MS::SetBusyHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::restoreOverrideCursor();
    });
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(QString());
    }
    return false;
}

// The library's own texts ("std::bad_alloc", stream errors) mean nothing to
// a user; they are put into plain words first.
void TApplication::ShowException(const std::exception& e) { ShowException(QString::fromStdString(rtl::ErrorText(e))); }

void TApplication::ShowException(const QString& message)
{
    MessageDlg(message.isEmpty() ? QString::fromStdString(rtl::UnexpectedErrorText()) : message,
               QString::fromUtf8(kApplicationTitle), QMessageBox::Critical);
}
