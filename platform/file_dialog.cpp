/*
 * Shows a modal Qt file dialog built from the request, unless a hook is set. When a hook is set,
 * its answer is returned and no dialog appears. The hook lives in a function-local static, so it
 * exists before any caller sets it.
 */
#include "platform/file_dialog.h"

#include <QApplication>
#include <QFileDialog>

namespace {
TFileDialogHook& Hook()
{
    static TFileDialogHook hook;
    return hook;
}
} // namespace

void SetFileDialogHook(TFileDialogHook hook) { Hook() = std::move(hook); }

QString ExecuteFileDialog(const TFileDialogRequest& request, QWidget* parent)
{
    if (Hook())
        return Hook()(request);
    QFileDialog dialog(parent ? parent : QApplication::activeWindow(), request.Title, request.Start, request.Filter);
    dialog.setObjectName(request.ObjectName);
    const bool save = request.Kind == TFileDialogRequest::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Open dialogs accept only an existing file, while save dialogs accept any name.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.DefaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails, request.HideFilterDetails);
    if (!request.AcceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.AcceptLabel);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
