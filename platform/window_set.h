#pragma once
// The program's windows: each one instance for the life of the process,
// reached through its global, created in this order by CreateWindowSet().
// A constructor may use the data module and the windows created before it.
//
// The windows of app/, isotope_tools/ and composition_search/ find each
// other through these globals. They live here, on the lowest floor every
// window stands on, because they need nothing but the class names: a window
// includes the header of another window only where it uses its members, and
// none of the floors below the windows includes this one. The pointers are
// defined here as well; CreateWindowSet is defined in app/window_set.cpp, the
// one place that includes every window, and only the program's start, the
// tests and the benchmarks call it.

class TfrmPSE;
class TfrmCalcSF;
class TfrmDeviation;
class TfrmFilter;
class TfrmInfo;
class TfrmIsoComp;
class TfrmIsoDist;
class TfrmMassDiff;
class TfrmPolymer;
class TfrmPSEOptions;
class TfrmElementalResults;
class TfrmElemResultsOptions;
class TfrmAccuReport;
class TfrmChemSpiderSettings;
class TfrmLabelChecker;
class TfrmIsoFitter;
class TfrmChemSpider;
class TfrmReport;
class TfrmIsotopeList;
class TfrmElementInfo;

extern TfrmPSE* frmPSE;
extern TfrmCalcSF* frmCalcSF;
extern TfrmDeviation* frmDeviation;
extern TfrmFilter* frmFilter;
extern TfrmInfo* frmInfo;
extern TfrmIsoComp* frmIsoComp;
extern TfrmIsoDist* frmIsoDist;
extern TfrmMassDiff* frmMassDiff;
extern TfrmPolymer* frmPolymer;
extern TfrmPSEOptions* frmPSEOptions;
extern TfrmElementalResults* frmElementalResults;
extern TfrmElemResultsOptions* frmElemResultsOptions;
extern TfrmAccuReport* frmAccuReport;
extern TfrmChemSpiderSettings* frmChemSpiderSettings;
extern TfrmLabelChecker* frmLabelChecker;
extern TfrmIsoFitter* frmIsoFitter;
extern TfrmChemSpider* frmChemSpider;
extern TfrmReport* frmReport;
extern TfrmIsotopeList* frmIsotopeList;
extern TfrmElementInfo* frmElementInfo;

// Creates every window in the fixed order. An exception stops the sequence:
// the windows after the failing one are never created.
void CreateWindowSet();
