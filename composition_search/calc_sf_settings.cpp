// Settings of the "Elemental Composition" window: the factory values. The
// stored settings and constraint files are not part of the program yet:
// until they are, the window starts from the factory values at its first
// show and keeps what the user sets while the program runs.

#include "composition_search/calc_sf.h"

#include "app/window_set.h"
#include "composition_search/elemental_results.h"
#include "composition_search/search_controls.h"
#include "engine/formula.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

void TfrmCalcSF::LoadDefaults()
{
    if (!DefaultsLoaded)
        SetFactoryDefaults();
    DefaultsLoaded = true;
    SearchElements->HillSort();
    UpdateCalcButton();
}

void TfrmCalcSF::WriteDefaults()
{
    if (NoFormula || !SearchElements || !DefaultsLoaded)
        return;
    gbElemLimits->setEnabled(false);
}

void TfrmCalcSF::SetFactoryDefaults()
{
    RelativeTolerance = false;
    cbElementalRatio->setChecked(false);
    cbIgEMass->setChecked(false);
    Charge = 0;
    MassTol = 5;
    MassTolr = 2;
    DBEmin = 0;
    DBEmax = 50;
    MaxResults = 100;
    if (frmElementalResults) {
        frmElementalResults->MassDigits = 5;
        frmElementalResults->rDevDigits = 2;
        frmElementalResults->DevDigits = 2;
        frmElementalResults->SetElectronParity(3);
        frmElementalResults->SignedDeviation = false;
    }
    rbBoth->setChecked(true);
    gbElemLimits->setEnabled(false);
    SearchElements->Clear();
    lbSelElements->clear();
    UncheckAllElements();
    AddElementLimited(1, 0, 400);
    AddElementLimited(11, 0, 200);
    AddElementLimited(13, 0, 20);
    AddElementLimited(15, 0, 20);
    edLimit->SetValue(950);
    cbMostAbundAlgo->setChecked(false);
    cbIsoDistComp->setChecked(false);
    edCharge->setValue(0);
    if (RelativeTolerance) {
        rbMassTolrClick();
        rbMassTolr->setChecked(true);
    } else {
        rbMassTolClick();
        rbMassTol->setChecked(true);
    }
    edMassTol->setValue(5);
    edMassTolr->setValue(2);
    edDBEmin->SetValue(0);
    edDBEmax->SetValue(50);
    cbRDB->setChecked(true);
    cbAutoMaxRDB->setChecked(false);
    edMaxResults->SetValue(100);
    SearchElements->HillSort();
}
