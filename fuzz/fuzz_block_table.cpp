// A building-block table (*.bbl, CSV with the columns NAME, ABBREV, FORMULA,
// MIN, MAX). A table that opens is written and must read back field for
// field; then its rows become blocks as the search window makes them.

#include "engine/bblock.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"
#include "rtl/convert.h"
#include "rtl/csv_dataset.h"
#include "rtl/csv_table.h"

#include <cstdlib>
#include <string_view>

namespace {

const std::vector<std::string> kColumns{"NAME", "ABBREV", "FORMULA", "MIN", "MAX"};

int Count(const std::string& text)
{
    int n = 0;
    return rtl::TryStrToInt(rtl::Trim(text), n) ? n : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Tables();
    rtl::TCsvDataSet table;
    try {
        table.OpenText(std::string_view(reinterpret_cast<const char*>(data), size), kColumns);
    } catch (const rtl::EDatabaseError&) {
        return 0;
    }
    // The rows come back as they were. (Column names are compared without
    // the byte-order marks a reader drops in front of the first.)
    rtl::TCsvDataSet again;
    again.OpenText(table.Text(), kColumns);
    if (again.Columns().size() != table.Columns().size() || again.RecordCount() != table.RecordCount())
        std::abort();
    const int columns = static_cast<int>(table.Columns().size());
    for (int row = 0; row < table.RecordCount(); ++row)
        for (int c = 0; c < columns; ++c)
            if (again.Field(row, c) != table.Field(row, c))
                std::abort();

    const int name = table.ColumnIndex("NAME"), abbrev = table.ColumnIndex("ABBREV");
    const int formula = table.ColumnIndex("FORMULA"), min = table.ColumnIndex("MIN"), max = table.ColumnIndex("MAX");
    TBBlock blocks;
    MS::TFormula scratch;
    for (int row = 0; row < table.RecordCount(); ++row) {
        scratch.SetName(table.Field(row, name));
        scratch.SetAbbreviation(table.Field(row, abbrev));
        try {
            scratch.Parse(table.Field(row, formula));
        } catch (const rtl::EConvertError&) {
            scratch.Clear();
        }
        std::string text, caption;
        scratch.TakeLastError(text, caption);
        scratch.SetMinCount(Count(table.Field(row, min)));
        scratch.SetMaxCount(Count(table.Field(row, max)));
        try {
            blocks.AddBlock(scratch);
        } catch (const rtl::EConvertError&) {
        }
        blocks.TakeLastError(text, caption);
    }
    try {
        (void)blocks.CombinedFormula();
        (void)blocks.Mass();
        (void)blocks.RecalcCharge();
        (void)blocks.SequenceText();
        (void)blocks.BlockListText();
    } catch (const rtl::EConvertError&) {
    }
    return 0;
}
