#pragma once
// The panel status bar of the composition-search windows.

#include <QStatusBar>

#include <vector>

class QLabel;

// A status bar of panels with fixed widths; a simple text, while one is set,
// covers the panels.
class TPanelStatusBar : public QStatusBar {
    Q_OBJECT
public:
    TPanelStatusBar(const std::vector<std::pair<QString, int>>& panels, QWidget* parent = nullptr);
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    QString PanelText(int i) const;
    void SetPanelText(int i, const QString& text);
    void SetSimpleText(const QString& text);
    QString SimpleText() const { return currentMessage(); }
    QLabel* Panel(int i) const { return panels_.at(static_cast<size_t>(i)); }

private:
    std::vector<QLabel*> panels_;
};
