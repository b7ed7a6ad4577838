// A building-block table (*.bbl, CSV with the columns NAME, ABBREV, FORMULA,
// MIN, MAX, in UTF-8, UTF-16 or code page 1252). A table that opens is saved
// under another name and must read back field for field; then its rows
// become blocks as the search window makes them.

#include "engine/bblock.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_tables.h"
#include "rtl/convert.h"
#include "rtl/csv_dataset.h"
#include "rtl/csv_table.h"
#include "rtl/file_io.h"
#include "rtl/text_file.h"

#include <cstdlib>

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
    table.SetFileName(fuzz::WriteScratchFile(data, size, ".bbl"));
    try {
        table.Open(kColumns);
    } catch (const rtl::EDatabaseError&) {
        return 0;
    } catch (const rtl::EInOutError&) {
        return 0;
    }
    // Saved in the encoding it came in (in memory: a file written for every
    // input would slow the fuzzer down a hundredfold), the rows come back as
    // they were. Column names are compared without the byte-order marks a
    // reader drops in front of the first.
    const std::string text = table.Text();
    if (!rtl::CanEncode(text, table.Encoding()))
        std::abort();
    rtl::TCsvDataSet again;
    again.OpenText(rtl::DecodeText(rtl::EncodeText(text, table.Encoding())).Text, kColumns);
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
