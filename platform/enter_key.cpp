/*
 * Turns each Return or Enter key press into one call of the handler and swallows the key, by
 * installing an event filter on the widget. An editable combo box also gets a filter on its line
 * edit, because keys can reach that edit directly.
 */
#include "platform/enter_key.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

namespace {

class TEnterKeyFilter : public QObject {
public:
    TEnterKeyFilter(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                handler_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

} // namespace

void OnEnterKey(QWidget* widget, std::function<void()> handler)
{
    if (!widget)
        return;
    // A key sent to the combo box itself reaches its line edit without
    // passing the line edit's filters: both get one.
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(new TEnterKeyFilter(combo->lineEdit(), handler));
    // Each filter is a child of the object it watches, so it is deleted with that object.
    widget->installEventFilter(new TEnterKeyFilter(widget, std::move(handler)));
}
