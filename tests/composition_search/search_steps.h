#pragma once
// Steps on the search parameters window that the window tests share.

#include "components/number_edit.h"
#include "composition_search/calc_sf.h"
#include "composition_search/elemental_results.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

// Isotope-table rows of the shipped table.
constexpr int k1H = 1, k12C = 11, k13C = 12, k14N = 13, k16O = 15, k19F = 18, k28Si = 27, k31P = 30, k32S = 31,
              k35Cl = 35, k79Br = 93;

// Where every test of the two windows starts: the factory settings, no
// mass typed (the factory values leave the mass alone), the first page,
// both parities, R+DB limits on, deviations without sign.
inline void ResetSearchWindows(TfrmCalcSF* w, TfrmElementalResults* r)
{
    w->show();
    w->mnSetDefaultsClick();
    w->edMass->setText(QString());
    w->JvPageControl->setCurrentIndex(0);
    w->rbBoth->setChecked(true);
    w->cbRDB->setChecked(true);
    r->SignedDeviation = false;
}

// Selects exactly these isotopes (isotope-table row, minimum, maximum).
inline void SelectIsotopes(TfrmCalcSF* w, const std::vector<std::tuple<int, int, int>>& isotopes)
{
    w->mnuClearSelectionClick();
    for (auto [index, min, max] : isotopes)
        w->AddElementLimited(index, min, max);
    w->UpdateCalcButton();
}

// Types the mass and clicks Calculate, which must be enabled.
inline void ClickCalculate(TfrmCalcSF* w, const QString& mass)
{
    w->edMass->setText(mass);
    ASSERT_TRUE(w->btnCalc->isEnabled());
    QTest::mouseClick(w->btnCalc, Qt::LeftButton);
}
