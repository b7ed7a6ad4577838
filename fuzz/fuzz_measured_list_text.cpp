// A measured isotope list pasted from the clipboard: the vendors' tab-
// separated list and the older fixed layout read the same text, with "."
// and with "," as the decimal separator of the user's locale. The text as Qt
// hands it over (UTF-16) reads as its UTF-8 bytes do.

#include "fuzz/fuzz_support.h"
#include "isotope_tools/isotope_list_io.h"
#include "rtl/convert.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <string_view>

namespace {

void Check(const TPeakListImport& r)
{
    // A refused list hands no rows on; a read one holds at least one.
    if ((r.Status == TPeakListImport::Ok) == r.Rows.empty())
        std::abort();
}

void Same(const TPeakListImport& a, const TPeakListImport& b)
{
    if (a.Status != b.Status || a.Rows != b.Rows || a.ErrorLine != b.ErrorLine || a.Message != b.Message)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const QString utf16 = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Only text that is UTF-8 comes back as the same bytes.
    const bool utf8 = utf16.toUtf8() == QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
    for (char separator : {'.', ','}) {
        rtl::SetDecimalSeparator(separator);
        const TPeakListImport tab = ParseClipboardPeakList(text);
        const TPeakListImport fixed = ParseFixedPeakList(text);
        Check(tab);
        Check(fixed);
        if (utf8) {
            Same(tab, ParseClipboardPeakList(utf16));
            Same(fixed, ParseFixedPeakList(utf16));
        }
    }
    return 0;
}
