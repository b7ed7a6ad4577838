#pragma once
// A chemical formula: an ordered list of element entries that it owns, with
// charge, multiplier, building-block data and the caches of derived results
// (isotope patterns, the last pattern comparison, element-ratio checks).

#include "engine/element.h"
#include "engine/fine_structure.h"
#include "engine/iso_peak.h"
#include "engine/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TMassPeak;
struct TFormulaFilter;

namespace MS {

// How entries with a chosen isotope take part in the most abundant mass: as
// written, every atom of the entry that isotope (a formula typed with ^13C);
// or as the composition search picks its entries from the isotope list,
// where the element's lightest or most abundant isotope stands for the
// natural element and any other isotope is a label.
enum class TChosenIsotopes { AsWritten, AsSearchPicks };

// The element-ratio rules (H/C, F/C, Cl/C, Br/C, N/C, O/C, P/C, S/C, Si/C)
// judged on atom counts; TFormula::CheckElementRatios judges its entries
// with them, and a caller that holds only counts can judge the same way.
struct TElementRatios {
    static constexpr int Count = 9;
    // The ratio an element of this atomic number enters (an index of
    // Counts); -1 for carbon and for the elements without a rule.
    static int Slot(int atomicNumber);

    long long Carbon = 0;
    long long Counts[Count] = {};
    // Set by Judge; with fewer than 2 carbon atoms every ratio is 0 and
    // every flag false.
    double Ratios[Count] = {};
    bool Flags[Count][3] = {}; // common range, extended range, above the common range
    bool AllCommon = false;
    bool AllExtended = false;
    bool HnopsRule = false;
    void Judge();
};

class TFormula {
public:
    // Nesting depth of parentheses the parser accepts.
    static constexpr int MaxNesting = 100;

    TFormula();
    ~TFormula();
    TFormula(const TFormula&) = delete;
    TFormula& operator=(const TFormula&) = delete;

    // The list of entries.
    int Count() const { return static_cast<int>(FItems.size()); }
    TElement* Items(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
    TElement* operator[](int i) const { return Items(i); }

    void Clear();
    void ClearDeviationList();
    void Assign(TFormula& source);

    void AddElement(TElement& entry);
    TElement* FindElement(std::string_view symbol) const;
    TElement* FindElementIsotope(std::string_view symbol, int isotopeNumber) const;
    bool RemoveElement(const TElement& entry);
    void SortByMass();
    void HillSort();

    bool SetMultiplier(int n);
    int GetMultiplier() const { return FMultiplier; }
    void SetMinCount(int n) { FMinCount = n < 0 ? 0 : n; }
    void SetMaxCount(int n) { FMaxCount = n < 0 ? 0 : n; }
    int GetMinCount() const { return FMinCount; }
    int GetMaxCount() const { return FMaxCount; }
    void SetAbbreviation(std::string_view text);
    std::string GetAbbreviation() const;
    void SetName(std::string_view text) { FName = std::string(text); }
    std::string GetName() const;
    void SetMzMode(bool flag) { FMzMode = flag; }
    bool GetMzMode() const { return FMzMode; }
    int GetCharge() const { return FCharge; }
    bool IsEmpty() const { return FEmpty; }

    // Text forms.
    std::string FormulaText();

    // Parsing. Raises rtl::EConvertError for numbers that are not integers or
    // do not fit 32 bits; other failures return false with an error text.
    bool Parse(std::string_view text);
    bool ParseText(std::string_view text, int multiplier);
    static std::string KeepFormulaCharacters(std::string_view text);
    static std::string LongestSymbolPrefix(std::string_view text);
    bool TakeLastError(std::string& text, std::string& caption);

    // Masses, charge, rings plus double bonds.
    Extended MonoisotopicMass();
    Extended LowestIsotopeMass();
    Extended AverageMass();
    int NominalMass();
    float RingsPlusDoubleBonds();
    int TotalCharge() const;
    void SetIgnoreElectronMass(bool flag);
    bool GetIgnoreElectronMass() const { return FIgnoreElectronMass; }

    // Isotope patterns and pattern files (formula_patterns.cpp).
    TIsoPeakList* FineStructure(int digits, bool ignoreLabels, bool force);
    static std::unique_ptr<TIsoPeakList> CombinePatterns(std::unique_ptr<TIsoPeakList> a,
                                                         const TIsoPeakList& b);
    TIsoPeakList* ClusteredPattern(int digits, bool ignoreLabels, Extended tolerance,
                                   Extended resolvingPower, bool force);
    // A piece of the fine structure in list order, and the number of peaks
    // of the whole.
    using TFineStructureVisitor = std::function<void(std::span<const TIsoPeak> peaks, std::uint64_t total)>;
    // What FineStructure and ClusteredPattern (not forced) list, made in one
    // pass that never holds the fine structure: its peaks go to `visit` a
    // piece at a time, in list order and with the same values, and
    // `clusters`, when given, receives the clustered list. The cached lists
    // are read when valid but never changed. False where FineStructure gives
    // no list: with its error where it refuses the formula.
    bool StreamPatterns(int digits, bool ignoreLabels, Extended tolerance, Extended resolvingPower,
                        const TFineStructureVisitor& visit, TIsoPeakList* clusters);
    Extended MostAbundantMass(TChosenIsotopes chosen = TChosenIsotopes::AsWritten);
    // The fine structure and the clusters of the last MostAbundantMass,
    // where it left them to be made when asked for (larger patterns);
    // FineStructure and ClusteredPattern without force make them first, so
    // that they return those lists as after any MostAbundantMass.
    void MakePendingLists();
    void ClearFineList();
    void ClearClusterList();
    void SavePatternCsv(const std::string& fileName, const TIsoPeakList* pattern);
    void SaveFineStructureCsv(const std::string& fileName);
    void SaveClusteredPatternCsv(const std::string& fileName);
    // Both files of one export, as the two calls above write them, but all
    // or nothing: where the second cannot be written the first stays as it
    // was too.
    void SavePatternFilesCsv(const std::string& clusteredFileName, const std::string& fineFileName);

    // Pattern comparison, element ratios, result filters, label exchange
    // (formula_compare.cpp).
    bool ComparePattern(const std::vector<TMassPeak>* measured, const TIsoPeakList* simulated, bool force);
    bool ComparePatternCached(const std::vector<TMassPeak>* measured, const TIsoPeakList* simulated);
    bool PeakMatches(Extended mass, Extended mz) const;
    void CheckElementRatios();
    bool PassesFilters(const std::vector<TFormulaFilter>* filters);
    bool PassesFilter(const TFormulaFilter& filter);
    bool ExchangeDeuterium(int n);
    bool ExchangeCarbon13(int n);
    bool ExchangeNitrogen15(int n);
    bool ExchangeOxygen18(int n);

    // Fields, with the meaning of the formula's data model.
    bool FRatioFlags[9][3] = {};
    bool FAllCommon = false;
    bool FAllExtended = false;
    bool FHnopsRule = false;
    double FRatios[9] = {};
    Extended FFitScore = 1e308L;
    Extended FSpacingError = 1e308L;
    bool FEmpty = true;
    bool FMzMode = true;
    std::unique_ptr<TElement> FParseElement;
    int FCharge = 0;
    std::string FAbbreviation;
    std::string FName;
    int FMultiplier = 1;
    int FMinCount = 0;
    int FMaxCount = 10;
    std::string FLastError;
    std::string FLastErrorCaption;
    std::unique_ptr<TIsoPeakList> FFineList;
    // The memory of the last fine structure and of its sort, kept for the
    // next: a window recomputing a large molecule on every change would
    // otherwise fault in hundreds of megabytes afresh each time. The next
    // fine structure gives it back when it needs far less.
    std::unique_ptr<TIsoPeakList> FSpareFineList;
    TFineStructureScratch FFineScratch;
    // The working memory of StreamPatterns, kept for the next pass.
    TFineStructureStreamMemory FStreamMemory;
    TClusterStream FStreamClusters{0, 0};
    TIsoPeakList FStreamBatch;
    std::unique_ptr<TIsoPeakList> FClusterList;
    std::unique_ptr<TIsoPeakList> FDeviationList;
    std::unique_ptr<std::vector<TPeakGroup>> FClusterGroups;
    bool FIgnoreElectronMass = false;
    double FInvCharge = 0;
    bool FCompareValid = false;
    bool FFineValid = false;
    bool FClusterValid = false;
    Extended FMostAbundantMass = 0;

private:
    void RecomputeCharge();
    // The entries' patterns whose product is the fine structure; false, with
    // the error FineStructure shows, where the product would be too large.
    bool PatternParts(int digits, bool ignoreLabels, std::vector<const TIsoPeakList*>& parts);
    Extended SumMasses(Extended (TElement::*mass)());
    void InvalidatePatterns();
    void DropPendingLists();
    // Sets the most abundant mass, moving the lists' largest cluster onto it.
    void PlaceMostAbundant(Extended mass);
    bool ParseGroups(std::string_view text, int multiplier, int depth);
    bool ParseTerms(std::string text, int multiplier);

    std::vector<std::unique_ptr<TElement>> FItems;
    // The entries' patterns whose product the fine structure of the last
    // MostAbundantMass is, while its lists are still to be made.
    std::vector<TIsoPeakList> FPendingParts;
    bool FListsPending = false;
};

// Display order of two entries: symbol in byte order, then isotope number.
int CompareElementSymbol(const TElement& a, const TElement& b);

} // namespace MS
