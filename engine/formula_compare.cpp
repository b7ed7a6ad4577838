// Judging a formula as a candidate for a measured spectrum: comparison of its
// simulated pattern with measured peaks, element-ratio rules, result filters,
// and the isotope-label exchanges of the label checker.

#include "engine/formula.h"
#include "engine/formula_filter.h"
#include "engine/mass_peak.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace MS {

bool TFormula::ComparePatternCached(const std::vector<TMassPeak>* measured, const TIsoPeakList* simulated)
{
    return ComparePattern(measured, simulated, false);
}

bool TFormula::PeakMatches(Extended mass, Extended mz) const
{
    const Extended window = 0.15L * FInvCharge;
    return mz > mass - window && mz < mass + window;
}

bool TFormula::ComparePattern(const std::vector<TMassPeak>* measured, const TIsoPeakList* simulated, bool force)
{
    if (FCompareValid && !force)
        return true;
    FFitScore = 0;
    FSpacingError = 0;
    // Only a comparison that ran may stand as the cached result.
    FCompareValid = false;
    if (FDeviationList)
        ClearDeviationList();
    else
        FDeviationList = std::make_unique<TIsoPeakList>();
    // The window shrinks with the charge: patterns are m/z values.
    FInvCharge = FCharge == 0 ? 1.0 : 1.0 / std::fabs(static_cast<double>(FCharge));
    if (!measured || !simulated || measured->size() < 2 || simulated->size() < 2)
        return false;

    Extended S = 0, W = 0, spacingSum = 0;
    long long spacings = 0;
    const TMassPeak* e0 = nullptr;
    const TIsoPeak* s0 = nullptr;
    // Most pairs lie far outside the window; a test in doubles with a margin
    // far above their rounding error rejects those before the exact test.
    thread_local std::vector<double> mzs;
    mzs.clear();
    for (const TMassPeak& e : *measured)
        mzs.push_back(static_cast<double>(e.Mz));
    const double window = 0.15 * FInvCharge;
    for (const TIsoPeak& s : *simulated) {
        bool matched = false;
        const double mass = static_cast<double>(s.Mass);
        const double reach = window + 1e-9 * (std::fabs(mass) + 1);
        for (std::size_t i = 0; i < mzs.size(); ++i) {
            if (!(std::fabs(mzs[i] - mass) < reach))
                continue;
            const TMassPeak& e = (*measured)[i];
            if (!PeakMatches(s.Mass, e.Mz))
                continue;
            matched = true;
            const double g = e.RelIntensity, p = s.RelAbundance;
            const double diff = g - p, sum = g + p;
            Extended b = std::fabs(diff);
            // Close agreement counts a tenth. Two zero heights agree exactly
            // (and weigh nothing either way).
            if (sum != 0 ? std::fabs(diff / sum) <= 0.2 : diff == 0)
                b *= 0.1L;
            if (e.SignalToNoise > 0)
                b *= e.SignalToNoise;
            S += std::fabs(b * diff * sum);
            W += b * sum;
            FDeviationList->push_back(TIsoPeak{s.Mass, 0, std::fabs(diff), 0});
            if (!e0) {
                e0 = &e;
                s0 = &s;
            } else {
                spacingSum += std::fabs((e0->Mz - e.Mz) - (s0->Mass - s.Mass));
                ++spacings;
            }
        }
        // A missed peak counts as a difference of its own height.
        const double r = s.RelAbundance;
        if (!matched && r > 0.01) {
            S += static_cast<Extended>(r) * r * r;
            W += static_cast<Extended>(r) * r;
            FDeviationList->push_back(TIsoPeak{s.Mass, 0, r, 0});
        }
    }
    if (W > 0)
        S /= W;
    FFitScore = (1 - S) * 1000;
    // A reference peak at m/z 0 gives no relative error; report it like a
    // comparison without spacings.
    if (spacings == 0 || e0->Mz == 0)
        FSpacingError = 999;
    else
        FSpacingError = spacingSum / e0->Mz / static_cast<Extended>(spacings) * 1000000;
    FCompareValid = true;
    return true;
}

namespace {

// Order of the ratios and of the first index of their flags.
enum { rH, rF, rCl, rBr, rN, rO, rP, rS, rSi, RatioCount };
static_assert(RatioCount == TElementRatios::Count);

} // namespace

int TElementRatios::Slot(int atomicNumber)
{
    switch (atomicNumber) {
    case 1: return rH;
    case 9: return rF;
    case 17: return rCl;
    case 35: return rBr;
    case 7: return rN;
    case 8: return rO;
    case 15: return rP;
    case 16: return rS;
    case 14: return rSi;
    default: return -1;
    }
}

void TElementRatios::Judge()
{
    for (double& r : Ratios)
        r = 0;
    if (Carbon < 2) {
        // Nothing to judge: no verdict of an earlier formula may remain.
        for (auto& flags : Flags)
            for (bool& f : flags)
                f = false;
        AllCommon = AllExtended = HnopsRule = false;
        return;
    }
    for (int i = 0; i < RatioCount; ++i)
        Ratios[i] = static_cast<double>(static_cast<Extended>(Counts[i]) / static_cast<Extended>(Carbon));

    // The thresholds are compared with the ratio as a double: 31/10 must not
    // pass "below 3.1" through the extra bits of an extended value.
    const double h = Ratios[rH];
    Flags[rH][0] = 0.2 <= h && h < 3.1;
    Flags[rH][1] = 0.1 <= h && h < 6;
    Flags[rH][2] = h <= 0.1 || (6 < h && h < 9);
    struct Bounds { int slot; double common, extended; };
    static constexpr Bounds bounds[] = {
        {rF, 1.5, 6}, {rCl, 0.8, 2}, {rBr, 0.8, 2}, {rN, 1.3, 4},
        {rO, 1.2, 3}, {rP, 0.3, 2},  {rS, 0.8, 3},  {rSi, 0.5, 1},
    };
    for (const Bounds& b : bounds) {
        const double x = Ratios[b.slot];
        Flags[b.slot][0] = 0 <= x && x < b.common;
        Flags[b.slot][1] = 0 <= x && x < b.extended;
        Flags[b.slot][2] = x >= b.common;
    }
    AllCommon = AllExtended = true;
    for (int i = 0; i < RatioCount; ++i) {
        AllCommon = AllCommon && Flags[i][0];
        AllExtended = AllExtended && Flags[i][1];
    }
    auto within = [](double x, double lo, double hi) { return lo <= x && x <= hi; };
    HnopsRule = within(Ratios[rH], 0.2, 3) && within(Ratios[rN], 0, 2) && within(Ratios[rO], 0, 1.2) &&
                within(Ratios[rP], 0, 0.32) && within(Ratios[rS], 0, 0.65);
}

void TFormula::CheckElementRatios()
{
    TElementRatios r;
    for (const auto& e : FItems) {
        const int z = e->GetAtomicNumber();
        if (z == 6) {
            r.Carbon += e->GetCount();
        } else {
            const int slot = TElementRatios::Slot(z);
            if (slot >= 0)
                r.Counts[slot] += e->GetCount();
        }
    }
    r.Judge();
    std::copy(std::begin(r.Ratios), std::end(r.Ratios), std::begin(FRatios));
    for (int i = 0; i < RatioCount; ++i)
        std::copy(std::begin(r.Flags[i]), std::end(r.Flags[i]), std::begin(FRatioFlags[i]));
    FAllCommon = r.AllCommon;
    FAllExtended = r.AllExtended;
    FHnopsRule = r.HnopsRule;
}

bool TFormula::PassesFilters(const std::vector<TFormulaFilter>* filters)
{
    if (!filters)
        return true;
    for (const TFormulaFilter& f : *filters)
        if (!PassesFilter(f))
            return false;
    return true;
}

bool TFormula::PassesFilter(const TFormulaFilter& filter)
{
    const TElement* element = FindElement(filter.Element);
    const long long a = element ? element->GetCount() : 0;
    long long r = 0;
    if (filter.Related) {
        const TElement* related = FindElement(filter.RelatedElement);
        r = related ? related->GetCount() : 0;
    }
    // 64 bits hold the product of two 32-bit counts.
    const long long m = filter.Related ? static_cast<long long>(filter.Factor) * r : filter.Factor;
    if (filter.Function == "equals")
        return a == m;
    if (filter.Function == "multiple of")
        // Nothing is a multiple of 0: such a rule fails rather than divides.
        return a >= 1 && (!filter.Related || r >= 1) && m != 0 && a % m == 0;
    if (filter.Function == "more than")
        return a > m;
    if (filter.Function == "less than")
        return a < m;
    return true;
}

namespace {

struct TLabelExchange {
    const char* naturalSymbol;
    const char* labelSymbol;
    int labelIsotope;     // ignored for deuterium, which has its own symbol
    int isotopeIndex;     // INDEX of the label's isotope-table row
    bool bySymbolOnly;
};

constexpr TLabelExchange kDeuterium{"H", "D", 0, 3, true};
constexpr TLabelExchange kCarbon13{"C", "C", 13, 12, false};
constexpr TLabelExchange kNitrogen15{"N", "N", 15, 14, false};
constexpr TLabelExchange kOxygen18{"O", "O", 18, 17, false};

} // namespace

// n natural atoms of an element become its label; the label count is set to
// n whatever it was, the natural count takes the rest. Only the natural entry
// (no chosen isotope) gives atoms: a labelled hydrogen such as ^2H is never
// exchanged as if it were natural.
static bool ExchangeLabel(TFormula& f, const TLabelExchange& x, int n)
{
    auto isLabel = [&](const TElement& e) {
        return e.GetSymbol() == x.labelSymbol && (x.bySymbolOnly || e.GetIsotopeNumber() == x.labelIsotope);
    };
    TElement* natural = nullptr;
    TElement* label = nullptr;
    for (int i = 0; i < f.Count(); ++i) {
        TElement* e = f[i];
        if (e->GetSymbol() == x.naturalSymbol && e->GetIsotopeNumber() < 0)
            natural = e;
        else if (isLabel(*e))
            label = e;
    }
    const long long h = natural ? natural->GetCount() : 0;
    const long long d = label ? label->GetCount() : 0;
    if (n < 0 || h <= 0 || h + d < n || h + d - n > INT_MAX)
        return false;
    if (!label) {
        // A row that is not the label's would leave a stray entry behind.
        TElement entry;
        if (entry.SetByIsotopeIndex(x.isotopeIndex) && isLabel(entry)) {
            f.AddElement(entry);
            for (int i = 0; i < f.Count(); ++i)
                if (isLabel(*f[i]))
                    label = f[i];
        }
        if (!label)
            return false;
    }
    // Entries are held by pointer, so appending the label left `natural` valid.
    natural->SetCount(static_cast<int>(h + d - n));
    label->SetCount(n);
    f.FCompareValid = false;
    f.ClearFineList();
    f.ClearClusterList();
    return true;
}

bool TFormula::ExchangeDeuterium(int n) { return ExchangeLabel(*this, kDeuterium, n); }
bool TFormula::ExchangeCarbon13(int n) { return ExchangeLabel(*this, kCarbon13, n); }
bool TFormula::ExchangeNitrogen15(int n) { return ExchangeLabel(*this, kNitrogen15, n); }
bool TFormula::ExchangeOxygen18(int n) { return ExchangeLabel(*this, kOxygen18, n); }

} // namespace MS
