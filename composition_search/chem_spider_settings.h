#pragma once
// "ChemSpider Settings": the user's web token, typed or pasted. The dialog
// has no logic of its own; the ChemSpider window fills and reads `edToken`.
// The edit never shows the token in clear.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmChemSpiderSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChemSpiderSettings(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* edToken = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};
