// An mzML file: listed from its index or by a pass over it, then every
// spectrum's peaks read. The reader refuses damaged files with
// EPeakLinkError.

#include "fuzz/fuzz_support.h"
#include "platform/mzml_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(fuzz::WriteScratchFile(data, size, ".mzML"));
    try {
        TMzMLAnalysis analysis(path);
        for (int i = 1; i <= analysis.SpectrumCount(); ++i) {
            (void)analysis.SpectrumName(i);
            try {
                (void)analysis.PeakList(i);
            } catch (const EPeakLinkError&) {
            }
        }
    } catch (const EPeakLinkError&) {
    }
    return 0;
}
