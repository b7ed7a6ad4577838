/*
 * Defines the window globals that platform/window_set.h declares. Each starts null until
 * CreateWindowSet fills them in order, so code that runs before that call, or after a constructor
 * that threw, finds null for every window not yet created.
 */
#include "platform/window_set.h"

TfrmPSE* frmPSE = nullptr;
TfrmCalcSF* frmCalcSF = nullptr;
TfrmDeviation* frmDeviation = nullptr;
TfrmFilter* frmFilter = nullptr;
TfrmInfo* frmInfo = nullptr;
TfrmIsoComp* frmIsoComp = nullptr;
TfrmIsoDist* frmIsoDist = nullptr;
TfrmMassDiff* frmMassDiff = nullptr;
TfrmPolymer* frmPolymer = nullptr;
TfrmPSEOptions* frmPSEOptions = nullptr;
TfrmElementalResults* frmElementalResults = nullptr;
TfrmElemResultsOptions* frmElemResultsOptions = nullptr;
TfrmAccuReport* frmAccuReport = nullptr;
TfrmChemSpiderSettings* frmChemSpiderSettings = nullptr;
TfrmLabelChecker* frmLabelChecker = nullptr;
TfrmIsoFitter* frmIsoFitter = nullptr;
TfrmChemSpider* frmChemSpider = nullptr;
TfrmReport* frmReport = nullptr;
TfrmIsotopeList* frmIsotopeList = nullptr;
TfrmElementInfo* frmElementInfo = nullptr;
