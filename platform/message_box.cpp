/*
 * Shows a modal QMessageBox built from text, caption, icon and buttons. When a hook is set, it
 * hands the same data to the hook instead and returns its answer without showing anything.
 */
#include "platform/message_box.h"

#include "platform/app_title.h"

#include <QApplication>

namespace {
TMessageHook& Hook()
{
    static TMessageHook hook;
    return hook;
}
} // namespace

void SetMessageHook(TMessageHook hook) { Hook() = std::move(hook); }

QMessageBox::StandardButton MessageDlg(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons, QWidget* parent)
{
    if (Hook())
        return Hook()(TMessageRequest{text, caption, icon, buttons});
    QMessageBox box(icon, caption, text, buttons, parent ? parent : QApplication::activeWindow());
    // exec returns the pressed standard button as an int.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowMessage(const QString& text) { MessageDlg(text, QString::fromUtf8(kApplicationTitle)); }
