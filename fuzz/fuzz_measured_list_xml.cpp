// The measured isotope list's XML file. A list that was read is written and
// read again: it must come back row for row, bit for bit.

#include "fuzz/fuzz_support.h"
#include "isotope_tools/isotope_list_io.h"

#include <cstdlib>
#include <cstring>

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(fuzz::WriteScratchFile(data, size, ".xml"));
    std::vector<TMeasuredRow> rows;
    QString error;
    if (!ReadIsotopeListXml(path, rows, error))
        return 0;
    std::vector<TMeasuredRow> again;
    if (!WriteIsotopeListXml(path, rows, error) || !ReadIsotopeListXml(path, again, error) ||
        again.size() != rows.size())
        std::abort();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!SameBits(rows[i].Mass, again[i].Mass) || !SameBits(rows[i].Intensity, again[i].Intensity))
            std::abort();
    return 0;
}
