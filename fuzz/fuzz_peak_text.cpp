// A peak-list text export, as the analysis link reads it. A list that
// cannot be read is refused with EPeakLinkError.

#include "fuzz/fuzz_support.h"
#include "platform/peak_text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)TPeakTextAnalysis::ParsePeakText(text, QStringLiteral("fuzz.txt"));
    } catch (const EPeakLinkError&) {
    }
    return 0;
}
