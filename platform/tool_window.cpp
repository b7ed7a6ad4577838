#include "platform/tool_window.h"

#include "platform/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

void CentreToolWindow(QWidget* window, const QWidget* owner)
{
    if (!window || window->testAttribute(Qt::WA_Moved))
        return;
    CentreOnOwner(window, owner);
    // A place the program chose is no place of the user's: the next show
    // centres the window again, as a dialog does.
    window->setAttribute(Qt::WA_Moved, false);
}

int ExecOwnedBy(QDialog* dialog, QWidget* owner)
{
    if (!owner)
        owner = QApplication::activeWindow();
    if (owner)
        owner = owner->window();
    if (owner && owner != dialog && dialog->parentWidget() != owner) {
        // The window flags stay: setParent would otherwise make the dialog a
        // child widget inside its owner.
        const Qt::WindowFlags flags = dialog->windowFlags();
        dialog->setParent(owner, flags);
    }
    return dialog->exec();
}

QPushButton* PlainButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}
