#pragma once
// The main window: the periodic table with the formula box.

#include <QMainWindow>

class TfrmPSE : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmPSE(QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
};
