#pragma once
// "PSE Options": the decimals of the mass fields, the m/z switch and the
// electron-mass switch of the main window. Created once and reused; the main
// window loads it from its settings before each showing and reads it back on
// OK.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

class TfrmPSEOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPSEOptions(QWidget* parent = nullptr);

    // The selected index is the number of decimals.
    QComboBox* cbMonoMassDigits = nullptr;
    QComboBox* cbAveMassDigits = nullptr;
    QCheckBox* cbMZ = nullptr;
    QCheckBox* cbIgEMass = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};
