// The measured isotope series of the search. The measured isotope list and
// the DataAnalysis link are not part of the program yet: the list is always
// empty, so the series is emptied and nothing else changes.

#include "composition_search/calc_sf.h"

void TfrmCalcSF::BuildSeriesFromIsotopeList()
{
    if (IsotopeSeries)
        IsotopeSeries->clear();
    else
        IsotopeSeries = std::make_unique<std::vector<TMassPeak>>();
}
