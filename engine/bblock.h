#pragma once
// A list of building blocks (monomers, residues, groups taken away), each a
// formula with an abbreviation and a repeat count, and what follows from
// them: one combined formula, the monoisotopic mass, the total charge, the
// blocks' formulas side by side and the sequence of abbreviations.
//
// A block's repeat count is its formula's multiplier; a negative one marks
// a block that is taken away. Adding a block whose abbreviation and
// composition equal those of a block in the list raises that block's count
// instead of adding a second one:
//
//   Gly (C2H3NO) + Ala (C3H5NO) + Gly (C2H3NO) + Wat (H2O, count -1)
//   SequenceText()   "Gly2 Ala1 -Wat1"
//   BlockListText()  "(C2 H3 N O)2 C3 H5 N O -(H2 O)"
//   CombinedFormula  C7 H9 N3 O2
//
// The list owns its block formulas and the combined formula; a caller
// borrows them and must not keep them past the next Clear or AddBlock.

#include "engine/formula.h"
#include "engine/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBBlock {
public:
    TBBlock();
    ~TBBlock();
    TBBlock(const TBBlock&) = delete;
    TBBlock& operator=(const TBBlock&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    MS::TFormula* Items(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }

    void Clear();
    // Adds a copy of the formula, or raises the count of the last block of
    // the same abbreviation and composition. A block whose abbreviation is
    // taken by a block of another composition is added as a block of its
    // own, and false is returned with an error text: merging them would
    // change the formula silently. A block without abbreviation is always
    // added as a block of its own. The caller keeps the formula and may
    // reuse it. Raises rtl::EConvertError when a count leaves the integer
    // range; the list is then unchanged.
    bool AddBlock(MS::TFormula& formula);
    // The sum over the blocks of charge times count; stored and returned.
    int RecalcCharge();
    // Sum of the blocks' monoisotopic masses with their counts, as masses
    // whatever the blocks' m/z modes (which are left as they were).
    Extended Mass();
    // All blocks as one formula, rebuilt on every request (the blocks are
    // reachable through Items and may have changed); owned by the list.
    MS::TFormula* CombinedFormula();
    // Every block's formula text, blank-separated (puts the blocks' entries
    // in Hill order).
    std::string BlockListText();
    // Abbreviations with their counts, then the total charge: "Gly2 Ala1 +2".
    std::string SequenceText() const;
    bool TakeLastError(std::string& text, std::string& caption);

    bool FEmpty = true;
    bool FIgnoreElectronMass = false;
    bool FMzMode = false;
    bool FModified = true;
    int FTotalCharge = 0;

private:
    std::vector<std::unique_ptr<MS::TFormula>> FItems;
    std::unique_ptr<MS::TFormula> FCombined;
    std::string FLastError;
    std::string FLastErrorCaption;
};

// Both formulas hold the same atoms, labels and charges, whatever the order
// of their entries (entries with a count of 0 do not count).
bool SameComposition(const MS::TFormula& a, const MS::TFormula& b);

// One line of a building-block import list: name;abbreviation;formula. A
// line without ";" is a formula alone, a line with one ";" a name and a
// formula.
struct TBBlockImportLine {
    std::string Name;
    std::string Abbreviation;
    std::string Formula;
};

// Splits an import list into its lines (CRLF, LF or CR; blank lines are
// skipped). A line with more than two ";" is not taken, since it is unclear
// which part is the formula; its number (1-based) goes to `refusedLines`. A
// line holding a control character other than a tab (a zero byte, say) is no
// text and not taken either; its number goes to `controlLines`: a table
// holding one would be written as text no reader can tell from UTF-16.
std::vector<TBBlockImportLine> ParseBBlockImportList(std::string_view text, std::vector<int>& refusedLines,
                                                     std::vector<int>& controlLines);
