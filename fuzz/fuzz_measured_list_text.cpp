// A measured isotope list pasted from the clipboard: the vendors' tab-
// separated list and the older fixed layout read the same text, with "."
// and with "," as the decimal separator of the user's locale.

#include "fuzz/fuzz_support.h"
#include "isotope_tools/isotope_list_io.h"
#include "rtl/convert.h"

#include <cstdlib>
#include <string_view>

namespace {

void Check(const TPeakListImport& r)
{
    // A refused list hands no rows on; a read one holds at least one.
    if ((r.Status == TPeakListImport::Ok) == r.Rows.empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (char separator : {'.', ','}) {
        rtl::SetDecimalSeparator(separator);
        Check(ParseClipboardPeakList(text));
        Check(ParseFixedPeakList(text));
    }
    return 0;
}
