#pragma once
// One entry of a chemical formula: an element in its natural isotope mixture,
// a chosen isotope (13C, D), a charge ("+", "-") or a user-defined isotope
// mixture, with its atom count, the search limits and remembered masses.

#include "engine/iso_peak.h"
#include "engine/types.h"

#include <memory>
#include <string>
#include <vector>

struct TIsotop {
    std::string Symbol;
    int MassNumber = 0;
    Extended Mass = 0;
    Extended Abundance = 0; // a fraction
};

namespace MS {

class TElement {
public:
    // The isotope array and the pattern enumeration have room for this many.
    static constexpr int MaxIsotopes = 10;
    // Largest isotope pattern (element or whole formula) computed; beyond it a
    // pattern is refused with an error instead of exhausting memory.
    static constexpr size_t MaxPatternPeaks = 5'000'000;
    // Most atoms of one element the windows that take a bare count (the
    // element sheet, the isotope-ratio fitter) compute a pattern for: every
    // element's pattern up to this count is found, or refused as too large,
    // within a few seconds.
    static constexpr int MaxPatternAtoms = 10'000;

    TElement();
    ~TElement();
    TElement(const TElement&) = delete;
    TElement& operator=(const TElement&) = delete;

    // Setting up.
    bool Set(int isotopeNumber, const std::string& symbol, int count);
    bool SetByIsotopeIndex(int index);
    // False (with an error) when the list holds more than MaxIsotopes records.
    bool DefineUserElement(const std::vector<TIsotop>& isotopes, int count, const std::string& name,
                           int valence);
    void Assign(TElement& source);
    bool SetSymbol(const std::string& symbol);
    bool SetIsotopeNumber(int n);
    bool SetCount(int count);
    void SetMinCount(int n);
    void SetMaxCount(int n);
    void SetDefaultLimits(const std::string& symbol);
    void SetIgnoreChargeMass(bool value);
    void ClearUserIsotopes();

    // Reading.
    const std::string& GetSymbol() const { return FSymbol; }
    int GetIsotopeNumber() const { return FIsotopeNumber; }
    int GetCount() const { return FAtomCount; }
    int GetMinCount() const { return FMinCount; }
    int GetMaxCount() const { return FMaxCount; }
    bool GetIgnoreChargeMass() const { return FIgnoreChargeMass; }
    bool IsValid() const { return FValid; }
    bool IsUserDefined() const { return FUserDefined; }

    Extended MonoisotopicAtomMass();
    Extended LowestIsotopeAtomMass();
    Extended AverageAtomMass();
    Extended MonoisotopicMass();
    Extended LowestIsotopeMass();
    Extended AverageMass();
    int NominalAtomMass();
    int NominalMass(); // raises rtl::EConvertError when it overflows 32 bits
    int IsotopeCount();
    TIsotop GetIsotope(int i);
    std::string GetName();
    int GetValence();
    int GetAtomicNumber();
    int GetIsotopeIndex();
    std::string TermText() const;
    static bool IsElementSymbol(const std::string& symbol);
    bool TakeLastError(std::string& text, std::string& caption);

    // Isotope pattern of the entry's atoms (element_pattern.cpp). The lists
    // stay owned by the entry; null stands for no pattern.
    TIsoPeakList* IsotopePattern(int digits, bool ignoreLabel);
    // The cut-off of a number of digits: ln of the smallest probability kept,
    // -digits / log10(e) truncated (3 digits give -6).
    static int LogCutoffOfDigits(int digits);
    // The same with the cut-off given as the ln of the probability a
    // composition must exceed (IsotopePattern takes it from its digits), and
    // a smaller limit of peaks where the caller wants one.
    TIsoPeakList* IsotopePatternAtCutoff(int logCutoff, bool ignoreLabel, size_t maxPeaks = MaxPatternPeaks);
    // What IsotopePatternAtCutoff would keep, found without making the peaks.
    struct TPatternSize {
        size_t Peaks = 0;   // number of peaks
        Extended Share = 0; // their summed probability
        int LogCutoff = 0;  // the cut-off used: lowered where nothing passes the one asked for
    };
    // False when the pattern holds more than maxPeaks peaks or takes too long
    // to size; neither changes the entry's pattern lists or its error.
    bool MeasurePattern(int logCutoff, bool ignoreLabel, size_t maxPeaks, TPatternSize& size);
    TIsoPeakList* MergedIsotopePattern(int digits, bool ignoreLabel);
    Extended MergedMaxMass() const { return FMergedMaxMass; }
    Extended RawMaxMass() const { return FRawMaxMass; }
    void ClearRawPattern();
    void ClearMergedPattern();
    // The last IsotopePattern was refused because it exceeds MaxPatternPeaks
    // (the error text waits for TakeLastError).
    bool PatternTooLarge() const { return FPatternTooLarge; }

    // Fields, in the order and with the meaning of the entry's data model.
    std::string FErrorText;
    std::string FErrorCaption;
    bool FUserDefined = false;
    std::vector<TIsotop> FIsotopes;
    int FIsotopeNumber = 0;
    std::string FSymbol;
    std::string FName;
    int FAtomCount = 0;
    int FIsotopeIndex = -1;
    int FMinCount = 0;
    int FMaxCount = 10;
    int FValence = 0;
    int FNominalMass = 0;
    double FMonoisotopicMass = 0;
    double FLowestIsotopeMass = 0;
    double FAverageMass = 0;
    bool FValid = false;
    bool FMonoisotopicCached = false;
    bool FLowestCached = false;
    bool FNominalCached = false;
    bool FAverageCached = false;
    bool FIsotopesLoaded = false;
    bool FFirstCall = false;
    int FPartition[MaxIsotopes + 1] = {};
    int FLogCutoff = 0;
    std::unique_ptr<TIsoPeakList> FRawPattern;
    std::unique_ptr<TIsoPeakList> FMergedPattern;
    std::vector<TIsotop> FUserIsotopes;
    int FUserValence = 0;
    std::string FUserName;
    Extended FMergedMaxMass = 0;
    Extended FRawMaxMass = 0;
    Extended FMergedMaxProb = 0;
    Extended FRawMaxProb = 0;
    bool FIgnoreChargeMass = false;

private:
    void MakeStale();
    bool IsChargeIgnored() const;
    // Masses and abundances of the entry's isotopes (user list or table rows);
    // false when the symbol has no rows.
    bool ReadIsotopes(std::vector<TIsotop>& out);
    void ComputeAtomMasses();
    // Sizes the kept compositions of `atoms` atoms over the entry's
    // `isotopes` isotopes at `cutoff` (lowered to the first step that keeps
    // something) and, with `out`, appends them there; every walk is limited
    // by maxPeaks and a matching number of steps.
    struct TEnumeration {
        enum { Sized, TooManyPeaks, TooMuchWork } Result = Sized;
        size_t Peaks = 0;
        Extended Share = 0;
        int LogCutoff = 0;
    };
    TEnumeration EnumerateCompositions(int atoms, int isotopes, int cutoff, size_t maxPeaks, TIsoPeakList* out);

    bool FPatternTooLarge = false;
};

// Ascending per-atom monoisotopic mass, compared as doubles; equal gives 0.
int CompareElementMass(TElement& a, TElement& b);

} // namespace MS
