/*
 * Builds and edits a chemical formula as a list of owned element entries, and sums its masses.
 * Parse clears the formula, and ParseText drops every character outside letters, digits and ^+-().
 * ParseGroups then strips out parenthesised groups recursively, each with its count folded into
 * the multiplier, and ParseTerms reads each label, symbol and count. Every entry goes through
 * AddElement, which merges entries with the same symbol and isotope number, clears both pattern
 * caches and recomputes the charge from the "+" and "-" entries. The mass sums divide by the
 * charge in m/z mode and then scale by the multiplier.
 */
#include "engine/formula.h"

#include "engine/busy_hook.h"
#include "engine/last_error.h"
#include "rtl/convert.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace MS {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching isalpha as negative values, which
// the C library leaves undefined.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsFormulaChar(char c) { return IsLetter(c) || IsDigit(c) || c == '^' || c == '+' || c == '-' || c == '(' || c == ')'; }

// Length of the leading run of s that contains none of `stops` and no letter.
size_t RunUntil(std::string_view s, std::string_view stops)
{
    size_t i = 0;
    while (i < s.size() && !IsLetter(s[i]) && stops.find(s[i]) == std::string_view::npos)
        ++i;
    return i;
}

const char* const kCountOverflow = "Atom count out of integer range";

} // namespace

TFormula::TFormula() = default;

TFormula::~TFormula() { Clear(); }

// Only marks the fine and cluster lists stale and forgets the lists MostAbundantMass left pending;
// the lists keep their contents.
void TFormula::InvalidatePatterns()
{
    FFineValid = false;
    FClusterValid = false;
    DropPendingLists();
}

void TFormula::DropPendingLists()
{
    FListsPending = false;
    FPendingParts.clear();
}

void TFormula::Clear()
{
    FCharge = 0;
    // The emptied fine list is kept as the spare, so that the next fine structure reuses its
    // memory; the cluster list is simply freed.
    if (FFineList) {
        FFineList->clear();
        FSpareFineList = std::move(FFineList);
    }
    FClusterList.reset();
    FClusterGroups.reset();
    FItems.clear();
    FCompareValid = false;
    InvalidatePatterns();
    FMultiplier = 1;
}

void TFormula::ClearDeviationList()
{
    if (FDeviationList)
        FDeviationList->clear();
}

void TFormula::ClearFineList()
{
    if (FFineList)
        FFineList->clear();
    FFineValid = false;
    DropPendingLists();
}

void TFormula::ClearClusterList()
{
    if (FClusterList)
        FClusterList->clear();
    FClusterGroups.reset();
    FClusterValid = false;
    DropPendingLists();
}

void TFormula::Assign(TFormula& source)
{
    Clear();
    // Clear does not touch FEmpty, so it is set here; AddElement sets it back to false with the
    // first copied entry.
    FEmpty = true;
    FCharge = source.FCharge;
    FAbbreviation = source.GetAbbreviation();
    FName = source.GetName();
    FMinCount = source.FMinCount;
    FMaxCount = source.FMaxCount;
    FIgnoreElectronMass = source.FIgnoreElectronMass;
    FMzMode = source.FMzMode;
    FMultiplier = source.FMultiplier;
    // Each source entry is copied through AddElement, so the new entries are owned here and the
    // charge is recomputed from them.
    for (auto& e : source.FItems)
        AddElement(*e);
}

void TFormula::RecomputeCharge()
{
    // The charge is the count of the "+" entries minus the count of the "-" entries; for example,
    // "+" ×2 and "-" ×1 give 1. Each step is checked against int overflow.
    int charge = 0;
    for (const auto& e : FItems) {
        if (e->GetSymbol() == "+")
            charge = rtl::CheckedAdd(charge, e->GetCount(), "Charge out of integer range");
        else if (e->GetSymbol() == "-")
            charge = rtl::CheckedAdd(charge, rtl::CheckedMul(e->GetCount(), -1, "Charge out of integer range"),
                                     "Charge out of integer range");
    }
    FCharge = charge;
}

void TFormula::AddElement(TElement& entry)
{
    FCharge = 0;
    TElement* found = nullptr;
    // Entries match on symbol and isotope number, so ^13C and natural C stay separate entries.
    for (auto& e : FItems)
        if (e->GetSymbol() == entry.GetSymbol() && e->GetIsotopeNumber() == entry.GetIsotopeNumber())
            found = e.get();
    if (!found) {
        auto copy = std::make_unique<TElement>();
        // The formula keeps its own copy, so the caller may reuse `entry`, as ParseTerms does with
        // FParseElement.
        copy->Assign(entry);
        FItems.push_back(std::move(copy));
        FEmpty = false;
        FCompareValid = false;
    } else {
        found->SetCount(rtl::CheckedAdd(found->GetCount(), entry.GetCount(), kCountOverflow));
        // Only a merged entry is given the formula's electron-mass flag here; a new copy keeps the
        // flag that `entry` carried.
        found->SetIgnoreChargeMass(FIgnoreElectronMass);
    }
    ClearFineList();
    ClearClusterList();
    RecomputeCharge();
}

TElement* TFormula::FindElement(std::string_view symbol) const
{
    // Returns the first entry with this symbol, whatever its isotope number.
    for (const auto& e : FItems)
        if (e->GetSymbol() == symbol)
            return e.get();
    return nullptr;
}

TElement* TFormula::FindElementIsotope(std::string_view symbol, int isotopeNumber) const
{
    for (const auto& e : FItems)
        if (e->GetSymbol() == symbol && e->GetIsotopeNumber() == isotopeNumber)
            return e.get();
    return nullptr;
}

bool TFormula::RemoveElement(const TElement& entry)
{
    // Returns true for any non-empty formula, even when no entry matched.
    if (FEmpty)
        return false;
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& e) {
        return e->GetSymbol() == entry.GetSymbol() && e->GetIsotopeNumber() == entry.GetIsotopeNumber();
    });
    if (it != FItems.end()) {
        FItems.erase(it);
        FCompareValid = false;
        ClearFineList();
        ClearClusterList();
    }
    RecomputeCharge();
    return true;
}

void TFormula::SortByMass()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return CompareElementMass(*a, *b) < 0; });
}

// Plain byte-order comparison: "Br" sorts before "C", and "C" before "Cl".
int CompareElementSymbol(const TElement& a, const TElement& b)
{
    const int c = a.GetSymbol().compare(b.GetSymbol());
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (a.GetIsotopeNumber() != b.GetIsotopeNumber())
        return a.GetIsotopeNumber() < b.GetIsotopeNumber() ? -1 : 1;
    return 0;
}

void TFormula::HillSort()
{
    if (FItems.size() < 2)
        return;
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return CompareElementSymbol(*a, *b) < 0; });
    // Carbon, hydrogen, nitrogen, oxygen, phosphorus and sulfur (natural, or
    // labelled with their lightest isotope) lead.
    auto front = [](const TElement& e) {
        const std::string& s = e.GetSymbol();
        const int n = e.GetIsotopeNumber();
        return (s == "C" && n < 13) || (s == "H" && n < 2) || (s == "N" && n < 15) || (s == "O" && n <= 16) ||
               (s == "P" && n < 32) || (s == "S" && n <= 32);
    };
    // Because the partition is stable, the leading elements keep their symbol order. C6H12O6Na
    // therefore reads C, H, O and then Na.
    std::stable_partition(FItems.begin(), FItems.end(), [&](const auto& e) { return front(*e); });
    // The charges close the formula, "+" before "-".
    std::stable_partition(FItems.begin(), FItems.end(), [](const auto& e) { return e->GetSymbol() != "+"; });
    // The "+" entries were moved to the end by the line above; moving the "-" entries after them
    // gives "... + -".
    std::stable_partition(FItems.begin(), FItems.end(), [](const auto& e) { return e->GetSymbol() != "-"; });
}

bool TFormula::SetMultiplier(int n)
{
    // The masses and the total charge read the multiplier at call time, so only the pattern caches
    // need invalidating.
    FMultiplier = n;
    InvalidatePatterns();
    return true;
}

void TFormula::SetAbbreviation(std::string_view text)
{
    std::string s;
    for (char c : text)
        if (IsLetter(c) || c == '^' || c == '+' || c == '-' || c == '(' || c == ')')
            s.push_back(c);
    // Example: "Ph-1x" keeps "Ph-x" (digits are dropped) and is then cut to "Ph-".
    if (s.size() > 3)
        s.resize(3);
    FAbbreviation = s;
}

std::string TFormula::GetAbbreviation() const { return rtl::Trim(FAbbreviation); }

std::string TFormula::GetName() const { return rtl::Trim(FName); }

std::string TFormula::FormulaText()
{
    // Reorders the entries themselves, so the list order changes after this call.
    HillSort();
    std::string terms;
    for (const auto& e : FItems)
        terms += e->TermText();
    terms = rtl::Trim(terms);
    std::string out;
    // The value is widened so that -m cannot overflow when the multiplier is INT_MIN. A multiplier
    // of 2 gives "(C6H6)2", -1 gives "-(C6H6)", and 0 or 1 gives the bare terms.
    const long long m = FMultiplier;
    if (m > 1)
        out = "(" + terms + ")" + rtl::IntToStr(m);
    else if (m < -1)
        out = "-(" + terms + ")" + rtl::IntToStr(-m);
    else if (m == -1)
        out = "-(" + terms + ")";
    else
        out = terms;
    return rtl::Trim(out);
}

std::string TFormula::KeepFormulaCharacters(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (IsFormulaChar(c))
            s.push_back(c);
    return s;
}

std::string TFormula::LongestSymbolPrefix(std::string_view text)
{
    // Tries 3, then 2, then 1 characters; for "Cl2", "Cl2" fails and "Cl" is returned. Empty text
    // skips the loop.
    for (size_t len = std::min<size_t>(3, text.size()); len >= 1; --len) {
        std::string candidate(text.substr(0, len));
        if (TElement::IsElementSymbol(candidate))
            return candidate;
    }
    return "";
}

bool TFormula::TakeLastError(std::string& text, std::string& caption)
{
    return TakeKeptError(FLastError, FLastErrorCaption, text, caption);
}

bool TFormula::Parse(std::string_view text)
{
    // Parse replaces the formula, while ParseText on its own adds to the existing entries.
    Clear();
    return ParseText(text, 1);
}

bool TFormula::ParseText(std::string_view text, int multiplier)
{
    TBusyScope busy;
    const std::string filtered = KeepFormulaCharacters(text);
    return ParseGroups(filtered, multiplier, 0);
}

// Takes the groups out from the left, each parsed with its own multiplier,
// and then reads the terms that remain around them, joined. One pass over the
// text; only nesting recurses, and its depth is limited.
bool TFormula::ParseGroups(std::string_view text, int multiplier, int depth)
{
    // Only the counts are compared here, so ")(" passes this check; the scan below then fails to
    // find a matching close.
    if (std::count(text.begin(), text.end(), '(') != std::count(text.begin(), text.end(), ')')) {
        FLastError = "Open and Closed Parentheses do not match!";
        FLastErrorCaption = "Parenthesis Error";
        return false;
    }
    std::string rest;     // the text with its groups taken out
    int restCloses = 0;   // ")" left over in it
    size_t pos = 0;
    for (;;) {
        const size_t o = text.find('(', pos);
        const std::string_view piece = text.substr(pos, o == std::string_view::npos ? std::string_view::npos : o - pos);
        restCloses += static_cast<int>(std::count(piece.begin(), piece.end(), ')'));
        rest.append(piece);
        if (o == std::string_view::npos)
            break;
        // The group ends at the first ")" where the depth, counted from the
        // start of the remaining text, returns to 0.
        int level = -restCloses;
        size_t c = std::string_view::npos;
        for (size_t i = o; i < text.size(); ++i) {
            if (text[i] == '(')
                ++level;
            else if (text[i] == ')' && --level == 0) {
                c = i;
                break;
            }
        }
        // Either no close was found, or the parentheses hold nothing, as in "()".
        if (c == std::string_view::npos || c < o + 2) {
            FLastError = "Empty Parenthesis Value!";
            FLastErrorCaption = "Parenthesis Error";
            return false;
        }
        if (depth >= MaxNesting) {
            FLastError = "Parentheses are nested too deeply!";
            FLastErrorCaption = "Parenthesis Error";
            return false;
        }
        const std::string_view tail = text.substr(c + 1);
        const size_t countLen = RunUntil(tail, "+-^(");
        int groupMultiplier = multiplier;
        // Trace of "(CH3)2O": the group ends at index 4, and the tail "2O" gives countLen 1. CH3
        // is parsed with multiplier 2, pos moves to 6, and "O" remains in the rest. Nested counts
        // multiply, so ((CH2)2)3 counts CH2 six times.
        if (countLen > 0)
            groupMultiplier = rtl::CheckedMul(rtl::StrToInt(tail.substr(0, countLen)), multiplier, kCountOverflow);
        if (!ParseGroups(text.substr(o + 1, c - o - 1), groupMultiplier, depth + 1))
            return false;
        pos = c + 1 + countLen;
    }
    // The terms around the groups are parsed together with the outer multiplier, so "H(CH2)2O"
    // reads "HO" here.
    return rest.empty() ? true : ParseTerms(std::move(rest), multiplier);
}

bool TFormula::ParseTerms(std::string text, int multiplier)
{
    std::string_view s(text);
    // Text that starts with a digit fails without setting FLastError.
    if (!s.empty() && IsDigit(s.front()))
        return false;
    if (!FParseElement)
        FParseElement = std::make_unique<TElement>();
    while (!s.empty()) {
        int massNumber = -1;
        std::string label;
        if (s.front() == '^') {
            s.remove_prefix(1);
            // The label runs up to the next letter, "+" or "-"; "^13C" gives the label "13" and
            // leaves "C".
            const size_t n = RunUntil(s, "+-");
            label = std::string(s.substr(0, n));
            s.remove_prefix(n);
            if (s.empty()) {
                // A label must stand before a symbol.
                FLastError = "Error: ^" + label + " is not followed by an element symbol!";
                FLastErrorCaption = "Non Existing Element";
                Clear();
                return false;
            }
            massNumber = rtl::StrToInt(label);
        }
        std::string symbol = LongestSymbolPrefix(s);
        // With no known symbol, up to 3 characters go to Set as the symbol, and the error reported
        // is the one Set produces.
        if (symbol.empty())
            symbol = std::string(s.substr(0, std::min<size_t>(3, s.size())));
        s.remove_prefix(symbol.size());
        // A term without digits counts once per multiplier; "H2O" reads 2 for H and 1 for O.
        int count = multiplier;
        if (!s.empty() && IsDigit(s.front())) {
            const size_t n = RunUntil(s, "+-^");
            count = rtl::CheckedMul(rtl::StrToInt(s.substr(0, n)), multiplier, kCountOverflow);
            s.remove_prefix(n);
        }
        TElement& e = *FParseElement;
        bool ok = e.Set(massNumber, symbol, count);
        if (ok && massNumber == 0) {
            // Mass number 0 would silently weigh nothing.
            e.FErrorText = "0 is no Isotop of Element " + symbol + "!";
            e.FErrorCaption = "Non Existing Isotop Error";
            e.FValid = false;
            ok = false;
        }
        if (!ok) {
            std::string text2, caption;
            if (e.TakeLastError(text2, caption)) {
                FLastError = text2;
                FLastErrorCaption = caption;
            }
            // A failed term clears the whole formula, including entries already added from earlier
            // groups and terms.
            Clear();
            return false;
        }
        // Set here because AddElement keeps this flag on a new copy.
        e.SetIgnoreChargeMass(FIgnoreElectronMass);
        AddElement(e);
    }
    return true;
}

// Sum of the entries' masses in list order; as m/z per unit of charge when
// the formula is charged and m/z mode is on; then times the multiplier.
Extended TFormula::SumMasses(Extended (TElement::*mass)())
{
    Extended s = 0;
    for (auto& e : FItems)
        s += ((*e).*mass)();
    // Example: a sum of 100 with charge -2 in m/z mode gives 50, and a multiplier of 3 then gives
    // 150.
    if (FCharge != 0 && FMzMode)
        s /= std::fabs(static_cast<Extended>(FCharge));
    return s * FMultiplier;
}

Extended TFormula::MonoisotopicMass() { return SumMasses(&TElement::MonoisotopicMass); }
Extended TFormula::LowestIsotopeMass() { return SumMasses(&TElement::LowestIsotopeMass); }
Extended TFormula::AverageMass() { return SumMasses(&TElement::AverageMass); }

int TFormula::NominalMass()
{
    // Unlike SumMasses, the nominal mass is never divided by the charge.
    int s = 0;
    for (auto& e : FItems)
        s = rtl::CheckedAdd(s, e->NominalMass(), "Nominal mass out of integer range");
    return rtl::CheckedMul(s, FMultiplier, "Nominal mass out of integer range");
}

float TFormula::RingsPlusDoubleBonds()
{
    float s = 0;
    for (auto& e : FItems) {
        const int v = e->GetValence();
        // Each entry with a positive valence adds (v/2 − 1) × count. If carbon's valence is 4 and
        // hydrogen's is 1, C6H6 gives 6 − 3 = 3, and the result is 1 + 3 = 4.
        if (v > 0)
            s = static_cast<float>(s + (static_cast<Extended>(v) / 2 - 1) * e->GetCount());
    }
    return static_cast<float>(1 + FMultiplier * static_cast<Extended>(s));
}

int TFormula::TotalCharge() const
{
    // FCharge is the charge of one unit; the multiplier scales it here.
    return rtl::CheckedMul(FCharge, FMultiplier, "Charge out of integer range");
}

void TFormula::SetIgnoreElectronMass(bool flag)
{
    if (flag != FIgnoreElectronMass) {
        FIgnoreElectronMass = flag;
        for (auto& e : FItems)
            e->SetIgnoreChargeMass(flag);
    }
    // The caches are invalidated even when the flag is unchanged.
    InvalidatePatterns();
}

} // namespace MS
