// A ChemSketch list (name;abbreviation;formula on each line), inserted into
// a building-block table as the grid's context menu does: the table with
// the new rows is written and must read back field for field.

#include "engine/bblock.h"
#include "fuzz/fuzz_support.h"
#include "rtl/csv_dataset.h"
#include "rtl/csv_table.h"

#include <cstdlib>
#include <string_view>

namespace {

const std::vector<std::string> kColumns{"NAME", "ABBREV", "FORMULA", "MIN", "MAX"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<int> refused;
    const std::vector<TBBlockImportLine> lines =
        ParseBBlockImportList(std::string_view(reinterpret_cast<const char*>(data), size), refused);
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
    rtl::TCsvDataSet again;
    again.OpenText(table.Text(), kColumns);
    if (again.RecordCount() != table.RecordCount())
        std::abort();
    for (int row = 0; row < table.RecordCount(); ++row)
        for (int c = 0; c < 5; ++c)
            if (again.Field(row, c) != table.Field(row, c))
                std::abort();
    return 0;
}
