/*
 * Keeps an owned list of block formulas in TBBlock. AddBlock either merges a block into an earlier
 * one of equal abbreviation and composition or appends a copy. Both Clear and AddBlock recompute
 * the total charge and set FModified. CombinedFormula, Mass, BlockListText and SequenceText each
 * derive their result from the current list, and a clash of abbreviations is kept for
 * TakeLastError. ParseBBlockImportList splits import text into name, abbreviation and formula
 * fields.
 */
#include "engine/bblock.h"

#include "engine/last_error.h"
#include "rtl/convert.h"

#include <algorithm>
#include <cstdlib>

namespace {

const char* const kCountOverflow = "Building block count out of integer range";

// Every entry of `a` with a count other than 0 is in `b` with that count.
bool EntriesIn(const MS::TFormula& a, const MS::TFormula& b)
{
    for (int i = 0; i < a.Count(); ++i) {
        const MS::TElement* e = a.Items(i);
        if (e->GetCount() == 0)
            continue;
        // Lookup is by symbol and isotope number, so a labelled isotope and the plain element are
        // different entries.
        const MS::TElement* f = b.FindElementIsotope(e->GetSymbol(), e->GetIsotopeNumber());
        if (!f || f->GetCount() != e->GetCount())
            return false;
    }
    return true;
}

} // namespace

// Each direction alone misses extra entries: a = C2H3NO, b = C2H3NOS passes EntriesIn(a, b) but
// fails EntriesIn(b, a) on S.
bool SameComposition(const MS::TFormula& a, const MS::TFormula& b) { return EntriesIn(a, b) && EntriesIn(b, a); }

TBBlock::TBBlock() = default;

TBBlock::~TBBlock() = default;

void TBBlock::Clear()
{
    FItems.clear();
    // With no blocks left, the stored total charge drops to 0.
    RecalcCharge();
    FModified = true;
}

bool TBBlock::AddBlock(MS::TFormula& formula)
{
    const std::string abbreviation = formula.GetAbbreviation();
    MS::TFormula* sameName = nullptr;
    MS::TFormula* match = nullptr;
    // A block without abbreviation (a formula alone) names nothing that a
    // second block could repeat: it is always a block of its own.
    const bool named = !rtl::Trim(abbreviation).empty();
    // If several blocks share the abbreviation, sameName and match end at the last such block.
    for (const auto& block : FItems)
        if (named && block->GetAbbreviation() == abbreviation) {
            sameName = block.get();
            if (SameComposition(*block, formula))
                match = block.get();
        }
    bool ok = true;
    if (match) {
        // CheckedAdd throws before SetMultiplier runs, so an overflow leaves the block as it was;
        // counts 2 and 3 give 5.
        match->SetMultiplier(rtl::CheckedAdd(match->GetMultiplier(), formula.GetMultiplier(), kCountOverflow));
        match->SetIgnoreElectronMass(FIgnoreElectronMass);
    } else {
        auto copy = std::make_unique<MS::TFormula>();
        copy->Assign(formula);
        if (sameName) {
            // The block is still appended below; only the false result and the kept error report
            // the clash.
            FLastError = "The abbreviation \"" + abbreviation + "\" stands for " +
                         rtl::Trim(sameName->FormulaText()) + " and for " + rtl::Trim(copy->FormulaText()) +
                         "; the blocks are kept apart.";
            FLastErrorCaption = "Building Block Error";
            ok = false;
        }
        FItems.push_back(std::move(copy));
        FEmpty = false;
    }
    RecalcCharge();
    FModified = true;
    return ok;
}

int TBBlock::RecalcCharge()
{
    int total = 0;
    for (const auto& block : FItems)
        total = rtl::CheckedAdd(total, block->TotalCharge(), "Charge out of integer range");
    FTotalCharge = total;
    return total;
}

Extended TBBlock::Mass()
{
    Extended sum = 0;
    for (const auto& block : FItems) {
        const bool mz = block->GetMzMode();
        // m/z mode is turned off so each block adds a mass rather than a mass-to-charge value,
        // then put back.
        block->SetMzMode(false);
        sum += block->MonoisotopicMass();
        block->SetMzMode(mz);
    }
    return sum;
}

MS::TFormula* TBBlock::CombinedFormula()
{
    if (!FCombined)
        FCombined = std::make_unique<MS::TFormula>();
    // Clear and AddBlock set FModified; this method does not reset it.
    if (FModified) {
        FCombined->Clear();
        FCombined->SetMzMode(FMzMode);
        // A scratch copy of each entry carries the count times the block's
        // count, so the blocks stay untouched even when a count overflows.
        MS::TElement scratch;
        for (const auto& block : FItems)
            for (int i = 0; i < block->Count(); ++i) {
                MS::TElement* e = block->Items(i);
                scratch.Assign(*e);
                // An entry H3 in a block with multiplier 2 is added as H6; a multiplier of -1
                // makes it H-3.
                scratch.SetCount(rtl::CheckedMul(e->GetCount(), block->GetMultiplier(), kCountOverflow));
                FCombined->AddElement(scratch);
            }
    }
    return FCombined.get();
}

std::string TBBlock::BlockListText()
{
    std::string text;
    for (const auto& block : FItems)
        text += rtl::Trim(block->FormulaText()) + " ";
    return rtl::Trim(text);
}

std::string TBBlock::SequenceText() const
{
    std::string text;
    for (const auto& block : FItems) {
        const long long n = block->GetMultiplier();
        const std::string a = block->GetAbbreviation();
        // A negative multiplier prints as a leading minus: Wat with -1 gives "-Wat1".
        if (n < 0)
            text += "-" + a + rtl::IntToStr(-n) + " ";
        else
            text += a + rtl::IntToStr(n) + " ";
    }
    // A positive charge gets an explicit plus, IntToStr writes the minus of a negative one, and
    // zero adds nothing.
    if (FTotalCharge > 0)
        text += "+" + rtl::IntToStr(FTotalCharge);
    else if (FTotalCharge < 0)
        text += rtl::IntToStr(FTotalCharge);
    return rtl::Trim(text);
}

bool TBBlock::TakeLastError(std::string& text, std::string& caption)
{
    return MS::TakeKeptError(FLastError, FLastErrorCaption, text, caption);
}

std::vector<TBBlockImportLine> ParseBBlockImportList(std::string_view text, std::vector<int>& refusedLines,
                                                     std::vector<int>& controlLines)
{
    std::vector<TBBlockImportLine> lines;
    refusedLines.clear();
    controlLines.clear();
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // CRLF is stepped over as one break. At the end of the text the step of 1 puts pos past
        // size, which ends the loop.
        pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        // Blank lines still count, so the reported numbers match the text's own line numbering.
        ++number;
        if (rtl::Trim(line).empty())
            continue;
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; })) {
            controlLines.push_back(number);
            continue;
        }
        const size_t first = line.find(';');
        if (first == std::string_view::npos) {
            // Without ';' the whole untrimmed line becomes the formula, with empty name and
            // abbreviation.
            lines.push_back({"", "", std::string(line)});
            continue;
        }
        const size_t second = line.find(';', first + 1);
        // A third ';' refuses the line, so "a;b;c;d" goes to refusedLines.
        if (second != std::string_view::npos && line.find(';', second + 1) != std::string_view::npos) {
            refusedLines.push_back(number);
            continue;
        }
        TBBlockImportLine l;
        l.Name = std::string(line.substr(0, first));
        if (second == std::string_view::npos) {
            l.Formula = std::string(line.substr(first + 1));
        } else {
            // "Glycine;Gly;C2H3NO" gives Name "Glycine", Abbreviation "Gly" and Formula "C2H3NO";
            // the fields are not trimmed.
            l.Abbreviation = std::string(line.substr(first + 1, second - first - 1));
            l.Formula = std::string(line.substr(second + 1));
        }
        lines.push_back(std::move(l));
    }
    return lines;
}
