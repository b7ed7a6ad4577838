/*
 * A fixed-width, unwrapped text box with an always-shown scroll bar, whose text splits into lines
 * and whose double-click clears it before signalling.
 */
#include "platform/log_memo.h"

#include <QFontDatabase>
#include <QMouseEvent>

TLogMemo::TLogMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QStringList TLogMemo::Lines() const
{
    const QString text = toPlainText();
    // An empty memo gives no lines, rather than one empty line.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

void TLogMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    clear();
    emit OnDblClick();
    event->accept();
}
