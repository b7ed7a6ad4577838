/*
 * Each TElement is one element entry of a formula: a symbol, an isotope number or natural mix, an
 * atom count with search limits, or a user-defined isotope list. Setters check the symbol and
 * isotope against the isotope table reached through PSEDModul, record failures in FErrorText and
 * FErrorCaption for TakeLastError, and make cached values stale. Per-atom masses are computed
 * lazily in one pass by ComputeAtomMasses, shared across elements through the table's stored
 * records, and kept as doubles. Charge entries "+" and "-" weigh nothing while FIgnoreChargeMass
 * is set.
 */
#include "engine/element.h"
#include "engine/last_error.h"

#include "engine/tables.h"
#include "rtl/convert.h"

#include <cmath>
#include <stdexcept>

namespace MS {

namespace {

// Only these two symbols count as charge entries, so only they have their mass zeroed by
// IsChargeIgnored.
bool IsChargeSymbol(const std::string& s) { return s == "+" || s == "-"; }

// Locates the element's first isotope row and returns its row count (NOISO);
// -1 when the symbol is in neither table.
int LocateIsotopeRows(const std::string& symbol)
{
    // The element lookup supplies the isotope count; the isotope lookup then makes the element's
    // first isotope row current for ForEachRow; either lookup failing gives -1.
    if (!PSEDModul->LocateElementBySymbol(symbol))
        return -1;
    const int n = PSEDModul->CurrentElementIsotopeCount();
    if (!PSEDModul->LocateIsotopeBySymbol(symbol))
        return -1;
    return n;
}

// Calls f() on each of the n rows from the current one on; stops early when
// the table ends before n rows.
template <class F> void ForEachRow(int n, F f)
{
    // Row 0 is the row already current, so Next is called only from the second row on; a callback
    // returning false ends the walk, and n of 0 or -1 calls it never.
    for (int k = 0; k < n; ++k) {
        if (k > 0) {
            PSEDModul->IsotopDataBase.Next();
            if (PSEDModul->IsotopDataBase.Eof())
                return;
        }
        if (!f())
            return;
    }
}

int RoundNominal(Extended mass)
{
    // Rounds halves up by truncating mass + 0.5, e.g. 15.9949 gives 16 and 12.0 gives 12; the
    // negated range test also rejects NaN before the int cast.
    const Extended v = std::trunc(mass + 0.5L);
    if (!(v >= -2147483648.0L && v <= 2147483647.0L))
        throw rtl::EConvertError("Nominal mass out of integer range");
    return static_cast<int>(v);
}

} // namespace

int CompareIsoPeakMass(const TIsoPeak& a, const TIsoPeak& b)
{
    // Compared at double precision, so masses that differ only in extended bits compare equal; the
    // result is -1, 0 or 1.
    const double x = static_cast<double>(a.Mass), y = static_cast<double>(b.Mass);
    return x < y ? -1 : (x > y ? 1 : 0);
}

TElement::TElement() = default;
TElement::~TElement() = default;

// Every cached mass and the loaded isotope list are dropped, so the next access reads the table
// again.
void TElement::MakeStale()
{
    FMonoisotopicCached = FLowestCached = FNominalCached = FAverageCached = false;
    FIsotopesLoaded = false;
}

bool TElement::IsChargeIgnored() const { return FIgnoreChargeMass && IsChargeSymbol(FSymbol); }

bool TElement::IsElementSymbol(const std::string& symbol)
{
    return PSEDModul->LocateElementBySymbol(symbol);
}

// SetDefaultLimits resets the count limits to the symbol's defaults, and the element stops being
// user-defined, though FUserIsotopes is kept.
bool TElement::SetSymbol(const std::string& symbol)
{
    if (!IsElementSymbol(symbol)) {
        FErrorText = "Error: " + symbol + " is no Element!";
        FErrorCaption = "Non Existing Element";
        return false;
    }
    // IsElementSymbol has just located this element, so the count read here is that element's.
    if (PSEDModul->CurrentElementIsotopeCount() > MaxIsotopes) {
        FErrorText = "Error: " + symbol + " has more than " + std::to_string(MaxIsotopes) + " isotopes!";
        FErrorCaption = "Non Existing Element";
        return false;
    }
    FSymbol = symbol;
    SetDefaultLimits(symbol);
    FUserDefined = false;
    return true;
}

bool TElement::SetIsotopeNumber(int n)
{
    // Values below 1 are stored unchecked; ComputeAtomMasses treats a negative number as the
    // natural isotope mix.
    if (n < 1) {
        FIsotopeNumber = n;
        return true;
    }
    bool found = false;
    const int rows = LocateIsotopeRows(FSymbol);
    // Walks the rows of FSymbol and stops at the first row with mass number n; an unknown symbol
    // gives -1 rows, so found stays false.
    ForEachRow(rows, [&] {
        found = PSEDModul->CurrentIsotopeMassNumber() == n;
        return !found;
    });
    if (!found) {
        FErrorText = rtl::IntToStr(n) + " is no Isotop of Element " + FSymbol + "!";
        FErrorCaption = "Non Existing Isotop Error";
        return false;
    }
    FIsotopeNumber = n;
    return true;
}

bool TElement::SetCount(int count)
{
    FAtomCount = count;
    return true;
}

bool TElement::Set(int isotopeNumber, const std::string& symbol, int count)
{
    // SetSymbol runs first so the isotope is looked up under the new symbol; if the isotope then
    // fails, the new symbol stays but FValid turns false.
    if (!SetSymbol(symbol) || !SetIsotopeNumber(isotopeNumber)) {
        FValid = false;
        return false;
    }
    SetCount(count);
    FValid = true;
    MakeStale();
    // A remembered row index belongs to the previous definition.
    FIsotopeIndex = -1;
    SetDefaultLimits(symbol);
    return true;
}

bool TElement::SetByIsotopeIndex(int index)
{
    // Symbol and mass number come from the indexed row, and the count starts at 0; the index is
    // kept so GetIsotopeIndex need not search.
    if (!PSEDModul->LocateIsotopeByIndex(index)) {
        FValid = false;
        FIsotopeIndex = -1;
        return false;
    }
    FIsotopeNumber = PSEDModul->CurrentIsotopeMassNumber();
    FSymbol = PSEDModul->CurrentIsotopeSymbol();
    FAtomCount = 0;
    FIsotopeIndex = index;
    FValid = true;
    MakeStale();
    SetDefaultLimits(FSymbol);
    FUserDefined = false;
    return true;
}

bool TElement::DefineUserElement(const std::vector<TIsotop>& isotopes, int count, const std::string& name,
                                 int valence)
{
    // An empty list only clears the user-defined flag and still reports success.
    if (isotopes.empty()) {
        FUserDefined = false;
        return true;
    }
    if (isotopes.size() > static_cast<size_t>(MaxIsotopes)) {
        FErrorText = "Error: " + name + " has more than " + std::to_string(MaxIsotopes) + " isotopes!";
        FErrorCaption = "Non Existing Element";
        return false;
    }
    FAtomCount = count;
    // The first isotope names the element; isotope number -1 selects the natural-mix branch of
    // ComputeAtomMasses.
    FSymbol = isotopes.front().Symbol;
    FValid = true;
    FIsotopeNumber = -1;
    MakeStale();
    SetDefaultLimits(FSymbol);
    FUserIsotopes = isotopes;
    FUserValence = valence;
    FUserName = name;
    FUserDefined = true;
    return true;
}

void TElement::ClearUserIsotopes() { FUserIsotopes.clear(); }

void TElement::Assign(TElement& source)
{
    FUserDefined = source.FUserDefined;
    // A user-defined source passes its isotopes always and the rest only when they are non-empty;
    // its limits are not copied but reset to the symbol's defaults.
    if (source.FUserDefined) {
        FUserIsotopes = source.FUserIsotopes;
        if (!source.FUserIsotopes.empty()) {
            FAtomCount = source.FAtomCount;
            FSymbol = source.FSymbol;
            FIsotopeNumber = -1;
            MakeStale();
            SetDefaultLimits(FSymbol);
            FUserValence = source.FUserValence;
            FUserName = source.FUserName;
        }
    } else {
        FIsotopeNumber = source.FIsotopeNumber;
        FSymbol = source.FSymbol;
        FAtomCount = source.FAtomCount;
        // GetIsotopeIndex and GetName may query the table to fill the source's own caches, so the
        // source is not const.
        FIsotopeIndex = source.GetIsotopeIndex();
        FName = source.GetName();
        FMinCount = source.FMinCount;
        FMaxCount = source.FMaxCount;
        FIgnoreChargeMass = source.FIgnoreChargeMass;
    }
    FValid = true;
}

// A negative limit is clamped to 0.
void TElement::SetMinCount(int n) { FMinCount = n < 0 ? 0 : n; }
void TElement::SetMaxCount(int n) { FMaxCount = n < 0 ? 0 : n; }

void TElement::SetDefaultLimits(const std::string& symbol)
{
    FMinCount = 0;
    FMaxCount = 5;
    // Defaults: C 0 to 200, H 0 to 400, N and O 0 to 20, Na and K exactly 1, any other symbol 0 to
    // 5.
    if (symbol == "C")
        FMaxCount = 200;
    else if (symbol == "H")
        FMaxCount = 400;
    else if (symbol == "N" || symbol == "O")
        FMaxCount = 20;
    else if (symbol == "Na" || symbol == "K") {
        FMinCount = 1;
        FMaxCount = 1;
    }
}

void TElement::SetIgnoreChargeMass(bool value)
{
    if (value == FIgnoreChargeMass)
        return;
    FIgnoreChargeMass = value;
    // The isotope list does not depend on this flag, so only the cached masses are made stale.
    FMonoisotopicCached = FLowestCached = FNominalCached = FAverageCached = false;
}

bool TElement::ReadIsotopes(std::vector<TIsotop>& out)
{
    out.clear();
    if (FUserDefined) {
        out = FUserIsotopes;
        return true;
    }
    // False only when the symbol is unknown; a user element returns a copy of its own list.
    const int n = LocateIsotopeRows(FSymbol);
    if (n < 0)
        return false;
    ForEachRow(n, [&] {
        TIsotop iso;
        iso.Mass = PSEDModul->CurrentIsotopeMass();
        iso.Abundance = PSEDModul->CurrentIsotopeAbundance();
        iso.MassNumber = PSEDModul->CurrentIsotopeMassNumber();
        iso.Symbol = PSEDModul->CurrentIsotopeSymbol();
        out.push_back(std::move(iso));
        return true;
    });
    return true;
}

// The three per-atom masses come from one pass over the isotopes; each is
// remembered as a double, as the composition search multiplies it by counts.
void TElement::ComputeAtomMasses()
{
    // An invalid element keeps all mass caches false, so the accessors return 0.
    if (!FValid)
        return;
    if (!FUserDefined) {
        if (const auto* m = PSEDModul->FindAtomMasses(FSymbol, FIsotopeNumber)) {
            // A stored record whose found is false stands for an earlier failed lookup, so the
            // rows are not read again.
            if (m->found) {
                FMonoisotopicMass = m->mono;
                FLowestIsotopeMass = m->lowest;
                FAverageMass = m->average;
                FMonoisotopicCached = FLowestCached = FAverageCached = true;
            }
            return;
        }
    }
    std::vector<TIsotop> isos;
    if (!ReadIsotopes(isos))
        return;
    Extended mono = 0, lowest = 0, average = 0;
    bool found = false;
    // Natural mix: mono takes the first isotope with the highest abundance, lowest the smallest
    // mass, average the abundance-weighted mean; e.g. 12 at 98.9 and 13.00335 at 1.1 give mono 12,
    // lowest 12, average 1201.103685 / 100 = 12.01103685.
    if (FUserDefined || FIsotopeNumber < 0) {
        if (isos.empty())
            return;
        Extended maxAbund = 0, sumMA = 0, sumA = 0;
        bool first = true;
        for (const TIsotop& iso : isos) {
            if (first || iso.Abundance > maxAbund) {
                maxAbund = iso.Abundance;
                mono = iso.Mass;
            }
            if (first || iso.Mass < lowest)
                lowest = iso.Mass;
            sumMA += iso.Mass * iso.Abundance;
            sumA += iso.Abundance;
            first = false;
        }
        // A total abundance of zero gives an average of 0 rather than a division by zero.
        average = sumA != 0 ? sumMA / sumA : 0;
        found = true;
    } else {
        // One chosen isotope: all three masses are its mass.
        for (const TIsotop& iso : isos)
            if (iso.MassNumber == FIsotopeNumber) {
                mono = lowest = average = iso.Mass;
                found = true;
                break;
            }
    }
    // The outcome is stored even when nothing was found, so other elements with the same symbol
    // and isotope number skip the row walk; user elements stay out of the table's store.
    if (!FUserDefined) {
        TPSEDModul::TAtomMasses m;
        m.found = found;
        m.mono = static_cast<double>(mono);
        m.lowest = static_cast<double>(lowest);
        m.average = static_cast<double>(average);
        PSEDModul->StoreAtomMasses(FSymbol, FIsotopeNumber, m);
    }
    if (!found)
        return;
    FMonoisotopicMass = static_cast<double>(mono);
    FLowestIsotopeMass = static_cast<double>(lowest);
    FAverageMass = static_cast<double>(average);
    FMonoisotopicCached = FLowestCached = FAverageCached = true;
}

Extended TElement::MonoisotopicAtomMass()
{
    // An ignored charge returns 0 without touching the cache; a failed computation also yields 0.
    if (IsChargeIgnored())
        return 0;
    if (!FMonoisotopicCached)
        ComputeAtomMasses();
    return FMonoisotopicCached ? FMonoisotopicMass : 0;
}

Extended TElement::LowestIsotopeAtomMass()
{
    if (IsChargeIgnored())
        return 0;
    if (!FLowestCached)
        ComputeAtomMasses();
    return FLowestCached ? FLowestIsotopeMass : 0;
}

Extended TElement::AverageAtomMass()
{
    if (IsChargeIgnored())
        return 0;
    if (!FAverageCached)
        ComputeAtomMasses();
    return FAverageCached ? FAverageMass : 0;
}

// Count times per-atom mass in extended precision, so a charge entry being ignored makes the whole
// term 0.
Extended TElement::MonoisotopicMass() { return FAtomCount * MonoisotopicAtomMass(); }
Extended TElement::LowestIsotopeMass() { return FAtomCount * LowestIsotopeAtomMass(); }
Extended TElement::AverageMass() { return FAtomCount * AverageAtomMass(); }

int TElement::NominalAtomMass()
{
    if (IsChargeIgnored())
        return 0;
    if (!FNominalCached) {
        // RoundNominal may throw, in which case the nominal cache stays unset.
        FNominalMass = RoundNominal(MonoisotopicAtomMass());
        FNominalCached = true;
    }
    return FNominalMass;
}

int TElement::NominalMass()
{
    return rtl::CheckedMul(FAtomCount, NominalAtomMass(), "Nominal mass out of integer range");
}

int TElement::IsotopeCount()
{
    if (FUserDefined)
        return static_cast<int>(FUserIsotopes.size());
    if (!PSEDModul->LocateElementBySymbol(FSymbol))
        return 0;
    return PSEDModul->CurrentElementIsotopeCount();
}

TIsotop TElement::GetIsotope(int i)
{
    // Slots are 1-based; slot 0 stays an empty TIsotop that error paths return.
    if (FIsotopes.size() < static_cast<size_t>(MaxIsotopes + 1))
        FIsotopes.resize(MaxIsotopes + 1);
    if (!FIsotopesLoaded) {
        for (auto& iso : FIsotopes)
            iso = TIsotop();
        if (FUserDefined) {
            FIsotopes.resize(FUserIsotopes.size() + 1);
            for (size_t k = 0; k < FUserIsotopes.size(); ++k)
                FIsotopes[k + 1] = FUserIsotopes[k];
            FIsotopesLoaded = true;
        } else if (FValid && PSEDModul->LocateElementBySymbol(FSymbol)) {
            const int n = PSEDModul->CurrentElementIsotopeCount();
            // An element outside 0 to MaxIsotopes rows loads nothing and returns the empty slot 0.
            if (n < 0 || n > MaxIsotopes) {
                FErrorText = "Error: " + FSymbol + " has more than " + std::to_string(MaxIsotopes) + " isotopes!";
                FErrorCaption = "Not Defined";
                return FIsotopes[0];
            }
            FIsotopes.resize(static_cast<size_t>(n) + 1);
            // An out-of-range index on the first load records an error and loads nothing, then
            // meets the bounds check below.
            if (i < 1 || i > n) {
                FErrorText = "Illegal Isotop Index!";
                FErrorCaption = "Non Existing Isotop Error";
            } else {
                std::vector<TIsotop> rows;
                ReadIsotopes(rows);
                for (size_t k = 0; k < rows.size() && k < static_cast<size_t>(n); ++k)
                    FIsotopes[k + 1] = rows[k];
                FIsotopesLoaded = true;
            }
        } else {
            FErrorText = "Element not properly defined!";
            FErrorCaption = "Not Defined";
            return FIsotopes[0];
        }
    }
    // Indices past the list throw; e.g. a user element with two isotopes accepts 0 to 2.
    if (i < 0 || static_cast<size_t>(i) >= FIsotopes.size())
        throw std::out_of_range("Isotope index " + std::to_string(i) + " out of bounds");
    return FIsotopes[static_cast<size_t>(i)];
}

std::string TElement::GetName()
{
    if (!FValid)
        return "?";
    if (FUserDefined)
        return FUserName;
    if (!PSEDModul->LocateElementBySymbol(FSymbol))
        return "?";
    FName = PSEDModul->CurrentElementName();
    return FName;
}

int TElement::GetValence()
{
    if (!FValid)
        return 0;
    if (FUserDefined)
        return FUserValence;
    // When the lookup fails, the valence last read is returned.
    if (PSEDModul->LocateIsotopeBySymbol(FSymbol))
        FValence = PSEDModul->CurrentIsotopeValence();
    return FValence;
}

int TElement::GetAtomicNumber()
{
    // -99 marks user-defined, invalid or unknown elements.
    if (FUserDefined || !FValid || !PSEDModul->LocateElementBySymbol(FSymbol))
        return -99;
    return PSEDModul->CurrentAtomicNumber();
}

int TElement::GetIsotopeIndex()
{
    if (FUserDefined)
        return -1;
    // The search repeats on every call while no row matches, since the index stays -1.
    if (FIsotopeIndex < 0) {
        const int n = LocateIsotopeRows(FSymbol);
        ForEachRow(n, [&] {
            if (PSEDModul->CurrentIsotopeMassNumber() == FIsotopeNumber) {
                FIsotopeIndex = PSEDModul->CurrentIsotopeIndex();
                return false;
            }
            return true;
        });
    }
    return FIsotopeIndex;
}

std::string TElement::TermText() const
{
    // E.g. count 6 of C gives "C6 ", count 1 gives "C ", count 0 gives an empty string; a negative
    // count gives the symbol alone.
    if (FAtomCount == 0)
        return "";
    std::string s = FSymbol;
    if (FAtomCount > 1)
        s += rtl::IntToStr(FAtomCount);
    return s + " ";
}

bool TElement::TakeLastError(std::string& text, std::string& caption)
{
    return TakeKeptError(FErrorText, FErrorCaption, text, caption);
}

int CompareElementMass(TElement& a, TElement& b)
{
    // Compared at double precision; both elements may compute and cache their masses here, so they
    // are not const.
    const double x = static_cast<double>(a.MonoisotopicAtomMass());
    const double y = static_cast<double>(b.MonoisotopicAtomMass());
    return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace MS
