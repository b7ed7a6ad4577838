#pragma once
// Steps on the search parameters window that the window tests share.

#include "composition_search/calc_sf.h"
#include "composition_search/search_controls.h"

#include <QPushButton>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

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
