#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>

TfrmPSE::TfrmPSE(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName("frmPSE");
    setWindowTitle("Vestrago");
    resize(457, 245);
}

void TfrmPSE::closeEvent(QCloseEvent* event)
{
    event->accept();
    QCoreApplication::exit(0);
}
