#pragma once
// Modal message boxes of the program. Every box goes through MessageDlg so
// that tests can capture the boxes instead of blocking on them.

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

struct TMessageRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

// Shows a modal box and returns the button pressed.
QMessageBox::StandardButton MessageDlg(const QString& text, const QString& caption,
                                       QMessageBox::Icon icon = QMessageBox::NoIcon,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QWidget* parent = nullptr);
// The text alone, captioned with the program title.
void ShowMessage(const QString& text);

// Replaces the real box (tests); an empty function restores it.
using TMessageHook = std::function<QMessageBox::StandardButton(const TMessageRequest&)>;
void SetMessageHook(TMessageHook hook);
