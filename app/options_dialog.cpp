/*
 * Builds the modal options dialog: a group of two decimal-count combo boxes, the m/z and
 * electron-mass check boxes, and OK and Cancel buttons wired to accept and reject. Each combo
 * lists the numbers 0 up to its maximum, so its selected index is also its number of decimals. Its
 * first values are copied from the main window, when one exists.
 */
#include "app/options_dialog.h"

#include "app/main_window.h"
#include "platform/window_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Fills the box with maxDigits + 1 items, "0" through maxDigits; for example, maxDigits 4 gives
// the five items 0 to 4, so index 3 is the text "3".
QComboBox* DigitList(int maxDigits, const char* name)
{
    auto* box = new QComboBox;
    box->setObjectName(name);
    for (int i = 0; i <= maxDigits; ++i)
        box->addItem(QString::number(i));
    return box;
}

} // namespace

TfrmPSEOptions::TfrmPSEOptions(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmPSEOptions");
    setWindowTitle("PSE Options");
    // These flags give a title bar, system menu and close button; minimize and maximize buttons
    // are left out.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* precision = new QGroupBox("Mass Precision");
    auto* grid = new QGridLayout(precision);
    cbMonoMassDigits = DigitList(TfrmPSE::MaxMonoDigits, "cbMonoMassDigits");
    cbAveMassDigits = DigitList(TfrmPSE::MaxAveDigits, "cbAveMassDigits");
    auto* lblMono = new QLabel("monoisotopic mass");
    lblMono->setBuddy(cbMonoMassDigits);
    auto* lblAve = new QLabel("average mass");
    lblAve->setBuddy(cbAveMassDigits);
    grid->addWidget(lblMono, 0, 0);
    grid->addWidget(cbMonoMassDigits, 0, 1);
    grid->addWidget(lblAve, 1, 0);
    grid->addWidget(cbAveMassDigits, 1, 1);

    cbMZ = new QCheckBox("Calculate m/z Values");
    cbMZ->setObjectName("cbMZ");
    cbMZ->setChecked(true);
    cbMZ->setToolTip("If not checked, Ionmasses are calculated - z is regarded as unity");
    cbIgEMass = new QCheckBox("ignore electron masses");
    cbIgEMass->setObjectName("cbIgEMass");
    cbIgEMass->setChecked(false);

    btnOK = new QPushButton("OK");
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(precision);
    layout->addWidget(cbMZ);
    layout->addWidget(cbIgEMass);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Created after the main window and before its first show: these are
    // the main window's constructor values, not yet the stored settings.
    if (frmPSE) {
        // This relies on the index being the decimal count. Without a main window, each combo
        // stays on its first item (0 decimals) and m/z stays checked; the electron-mass box is
        // never loaded here.
        cbMonoMassDigits->setCurrentIndex(frmPSE->MonoDigits);
        cbAveMassDigits->setCurrentIndex(frmPSE->AveDigits);
        cbMZ->setChecked(frmPSE->IonMass);
    }
}
