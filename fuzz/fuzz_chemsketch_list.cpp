// A ChemSketch list (name;abbreviation;formula on each line, in UTF-8,
// UTF-16 or code page 1252), inserted into a building-block table as the
// grid's context menu does. The table must read back field for field.

#include "engine/bblock.h"
#include "rtl/csv_dataset.h"
#include "rtl/csv_table.h"
#include "rtl/text_file.h"

#include <cstdlib>
#include <string_view>

namespace {

const std::vector<std::string> kColumns{"NAME", "ABBREV", "FORMULA", "MIN", "MAX"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtl::TDecodedText list = rtl::DecodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<int> refused, control;
    const std::vector<TBBlockImportLine> lines = ParseBBlockImportList(list.Text, refused, control);

    rtl::TCsvDataSet table;
    table.OpenText("NAME,ABBREV,FORMULA,MIN,MAX\r\n", kColumns);
    for (const TBBlockImportLine& line : lines) {
        const int row = table.InsertRecord(table.RecordCount());
        table.SetField(row, 0, line.Name);
        table.SetField(row, 1, line.Abbreviation);
        table.SetField(row, 2, line.Formula);
        table.SetField(row, 3, "0");
        table.SetField(row, 4, "10");
    }
    // Saved as a new table is (UTF-8; in memory, for speed), the rows read
    // back the same.
    rtl::TCsvDataSet again;
    again.OpenText(rtl::DecodeText(rtl::EncodeText(table.Text(), rtl::TTextEncoding::Utf8)).Text, kColumns);
    if (again.RecordCount() != table.RecordCount())
        std::abort();
    for (int row = 0; row < table.RecordCount(); ++row)
        for (int c = 0; c < 5; ++c)
            if (again.Field(row, c) != table.Field(row, c))
                std::abort();
    return 0;
}
