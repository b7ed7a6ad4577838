#pragma once
// What the two halves of the label checker's window share: the window and
// its commands (label_checker.cpp), the measured pattern and the fit
// (label_checker_fit.cpp).

#include "isotope_tools/isotope_list.h"
#include "isotope_tools/label_checker.h"
#include "isotope_tools/measured_table.h"
#include "platform/bar_chart.h"
#include "platform/number_text.h"
#include "platform/window_set.h"

#include <QString>

#include <cmath>

namespace label_checker {

inline const char* const kOutOfRange = "Mass/Pattern out of Range!";
inline const char* const kStatisticsTitle = "Statistical Results";
// A measured list of two or more signals, none above 0: the selection
// caption, and the message when the list comes back from its dialog.
inline const char* const kNoSignalCaption = "No intensity above 0: nothing to fit.";
inline const char* const kNoSignalMessage =
    "No intensity of the measured list is above 0: there is no pattern to fit.";

// Series of both charts.
constexpr int kMeas = 1, kCalcd = 2;

// Numbers as the logs write them: fixed with d decimals, and general.
inline QString F(long double value, int digits) { return FixedText(value, 15, digits); }
inline QString G(long double value) { return QString::fromStdString(rtl::FloatToStrGeneral(value)); }

inline TMeasuredTable* SharedTable() { return frmIsotopeList ? frmIsotopeList->FDMemTable1 : nullptr; }

// Leaves the running state on every way out of a fit or clean-up.
class TFinishGuard {
public:
    explicit TFinishGuard(TfrmLabelChecker* window) : window_(window) {}
    ~TFinishGuard()
    {
        window_->CalcFinishedExecute();
        window_->FormulaChanged = false;
    }
    TFinishGuard(const TFinishGuard&) = delete;
    TFinishGuard& operator=(const TFinishGuard&) = delete;

private:
    TfrmLabelChecker* window_;
};

} // namespace label_checker
