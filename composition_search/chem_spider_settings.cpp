/*
 * Builds a modal dialog for entering the ChemSpider token: a label and a password edit sit in the
 * top grid row, with OK and Cancel pushed to the right below them. OK accepts and Cancel rejects,
 * and the caller reads `edToken` afterwards.
 */
#include "composition_search/chem_spider_settings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmChemSpiderSettings::TfrmChemSpiderSettings(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmChemSpiderSettings");
    setWindowTitle("ChemSpider Settings");
    setModal(true);

    auto* grid = new QGridLayout(this);
    Label1 = new QLabel("ChemSpider Token", this);
    edToken = new QLineEdit(this);
    edToken->setObjectName("edToken");
    // Password echo: the token is a secret and stays off the screen, also
    // for whoever looks over the user's shoulder or shares the screen.
    edToken->setEchoMode(QLineEdit::Password);
    edToken->setMinimumWidth(320);
    // The buddy link moves keyboard focus to the token edit whenever the label is activated.
    Label1->setBuddy(edToken);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edToken, 0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    // As the default button, OK is pressed by Enter in the token edit, so typing the token and
    // pressing Enter accepts the dialog.
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 1, 0, 1, 2);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The size is fixed at what the finished layout asks for, so the user cannot resize the
    // dialog.
    setFixedSize(sizeHint());
}
