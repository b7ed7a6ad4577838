#pragma once
// The plain-text log of the tool windows that compute in steps: lines are
// appended as the work goes on, and a double-click empties it.

#include <QPlainTextEdit>
#include <QStringList>

class TLogMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TLogMemo(QWidget* parent = nullptr);
    // Appends one line (Lines.Add).
    void Add(const QString& line) { appendPlainText(line); }
    QStringList Lines() const;

signals:
    void OnDblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
