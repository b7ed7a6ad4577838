#include "platform/window_set.h"

#include "app/about_box.h"
#include "app/deviation.h"
#include "app/element_info.h"
#include "app/main_window.h"
#include "app/mass_diff.h"
#include "app/options_dialog.h"
#include "composition_search/accu_report.h"
#include "composition_search/calc_sf.h"
#include "composition_search/chem_spider.h"
#include "composition_search/chem_spider_settings.h"
#include "composition_search/elemental_results.h"
#include "composition_search/filter_dialog.h"
#include "composition_search/iso_comp.h"
#include "composition_search/results_options.h"
#include "isotope_tools/iso_dist.h"
#include "isotope_tools/iso_fitter.h"
#include "isotope_tools/isotope_list.h"
#include "isotope_tools/label_checker.h"
#include "isotope_tools/polymer.h"
#include "platform/report_host.h"
#include "platform/window_placement.h"

#include <initializer_list>

void CreateWindowSet()
{
    // One line per window, in this order; a window that is not built yet is
    // simply not created. The tool windows have no parent: each is a window
    // of its own, which the window manager stacks as the user clicks. A
    // dialog is given to the window that opens it when it opens.
    frmPSE = new TfrmPSE();
    frmCalcSF = new TfrmCalcSF();
    frmDeviation = new TfrmDeviation();
    frmFilter = new TfrmFilter();
    frmInfo = new TfrmInfo(frmPSE);
    frmIsoComp = new TfrmIsoComp();
    frmIsoDist = new TfrmIsoDist();
    frmMassDiff = new TfrmMassDiff();
    frmPolymer = new TfrmPolymer();
    frmPSEOptions = new TfrmPSEOptions(frmPSE);
    frmElementalResults = new TfrmElementalResults();
    frmElemResultsOptions = new TfrmElemResultsOptions(frmElementalResults);
    frmAccuReport = new TfrmAccuReport(frmElementalResults);
    frmChemSpiderSettings = new TfrmChemSpiderSettings();
    frmLabelChecker = new TfrmLabelChecker();
    frmIsoFitter = new TfrmIsoFitter();
    frmChemSpider = new TfrmChemSpider();
    frmReport = new TfrmReport();
    frmIsotopeList = new TfrmIsotopeList();
    frmElementInfo = new TfrmElementInfo();

    // A window larger than its screen (one of fixed size on a small or
    // scaled screen) scrolls its content and stays inside the screen.
    for (QWidget* window : std::initializer_list<QWidget*>{
             frmPSE, frmCalcSF, frmDeviation, frmFilter, frmInfo, frmIsoComp, frmIsoDist, frmMassDiff, frmPolymer,
             frmPSEOptions, frmElementalResults, frmElemResultsOptions, frmAccuReport, frmChemSpiderSettings,
             frmLabelChecker, frmIsoFitter, frmChemSpider, frmReport, frmIsotopeList, frmElementInfo})
        KeepWindowInsideScreen(window);
}
