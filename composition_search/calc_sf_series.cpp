// The measured isotope series of the search, built from the shared measured
// isotope list, and the window's IsotopeList menu. While the DataAnalysis
// link is connected the series comes from a picked peak instead, and the
// menu is disabled.

#include "components/number_edit.h"
#include "composition_search/calc_sf.h"

#include "composition_search/elemental_results.h"
#include "composition_search/measured_series.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/measured_table.h"
#include "platform/window_set.h"
#include "rtl/convert.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>

void TfrmCalcSF::ConnectIsotopeListMenu()
{
    connect(New1, &QAction::triggered, this, &TfrmCalcSF::New1Click);
    connect(Edit1, &QAction::triggered, this, &TfrmCalcSF::Edit1Click);
    connect(Clear1, &QAction::triggered, this, &TfrmCalcSF::Clear1Click);
    UpdateIsotopeListMenu();
}

namespace {

// A menu title is switched through its menu as well: a menu takes its
// title's state from its own whenever that changes (as when the window is
// disabled for a search and enabled again), so a title switched off alone
// would come back drawn on, over items that stay off.
void SetMenuEnabled(QMenu* menu, bool enabled)
{
    menu->setEnabled(enabled);
    menu->menuAction()->setEnabled(enabled);
}

} // namespace

void TfrmCalcSF::UpdateIsotopeListMenu()
{
    // Series come either from the link or from the list, never both.
    SetMenuEnabled(IsotopeList, !Connected);
    for (QAction* a : {New1, Edit1, Clear1})
        a->setEnabled(!Connected);
}

bool TfrmCalcSF::SameIsotopePeak(Extended m1, Extended m2) const
{
    return ::SameIsotopePeak(m1, m2, IsotopePeakSpacing(edCharge->value()));
}

void TfrmCalcSF::BuildSeriesFromIsotopeList()
{
    // While the link is connected the series is the one picked from its
    // mass list; a click on "Most Abundant" or a constraints file must not
    // throw it away.
    if (Connected)
        return;
    if (IsotopeSeries)
        IsotopeSeries->clear();
    else
        IsotopeSeries = std::make_unique<std::vector<TMassPeak>>();
    // The series no longer comes from a picked peak, whose resolving power
    // would otherwise still shape the simulated patterns.
    if (frmElementalResults)
        frmElementalResults->MeasuredResolution = 0;
    if (!frmIsotopeList || !frmIsotopeList->FDMemTable1->Active())
        return;
    TMeasuredSeries series = BuildMeasuredSeries(frmIsotopeList->FDMemTable1->Rows(),
                                                 IsotopePeakSpacing(edCharge->value()), cbMostAbundAlgo->isChecked());
    if (series.Peaks.empty())
        return;
    *IsotopeSeries = std::move(series.Peaks);
    lblIsotopeSelection->setText("Series of " + QString::number(IsotopeSeries->size()) + " isotopes was selected.");
    if (frmElementalResults)
        frmElementalResults->IsotopeSeries = IsotopeSeries.get();
    edMass->setText(QString::fromStdString(rtl::FloatToStrGeneral(series.MeasuredMz, 15)));
}

void TfrmCalcSF::New1Click()
{
    if (!frmIsotopeList)
        return;
    SetMenuEnabled(BrukerDA1, false);
    if (EditMeasuredList(TMeasuredListEdit::New, this))
        BuildSeriesFromIsotopeList();
}

void TfrmCalcSF::Edit1Click()
{
    if (!frmIsotopeList)
        return;
    SetMenuEnabled(BrukerDA1, false);
    if (EditMeasuredList(TMeasuredListEdit::Edit, this))
        BuildSeriesFromIsotopeList();
}

void TfrmCalcSF::Clear1Click()
{
    SetMenuEnabled(BrukerDA1, true);
    if (frmIsotopeList)
        frmIsotopeList->FDMemTable1->Close();
    if (IsotopeSeries)
        IsotopeSeries->clear();
    lblIsotopeSelection->setText(QString());
    if (frmElementalResults) {
        frmElementalResults->IsotopeSeries = IsotopeSeries.get();
        frmElementalResults->MeasuredResolution = 0;
    }
    if (cbIsoDistComp->isChecked()) {
        edLimit->setEnabled(false);
        lblLimit->setEnabled(false);
        cbIsoDistComp->setChecked(false);
    }
}
