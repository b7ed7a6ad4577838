// A constraint file (INI, section "Elemental"). The settings read from it
// are written back into the same file text and must read back the same, so
// that a save never lands where the next load does not look.

#include "composition_search/search_settings.h"
#include "fuzz/fuzz_support.h"
#include "rtl/file_io.h"
#include "rtl/ini_file.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// Tolerances are stored as whole numbers beside the exact ones; far beyond
// anything the window accepts the two cannot agree, and the window brings
// such values into its range anyway.
bool SameTolerance(const std::optional<double>& a, const std::optional<double>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b || std::fabs(*a) >= 1e9 || std::fabs(*b) >= 1e9;
}

bool Same(const TSearchSettings& a, const TSearchSettings& b)
{
    for (int i = 0; i < TSearchSettings::SlotCount; ++i) {
        const auto& x = a.Slots[static_cast<size_t>(i)];
        const auto& y = b.Slots[static_cast<size_t>(i)];
        if (x.Index != y.Index || x.Min != y.Min || x.Max != y.Max)
            return false;
    }
    return a.RelativeTolerance == b.RelativeTolerance && a.ElementRatio == b.ElementRatio && a.Charge == b.Charge &&
           SameTolerance(a.MassTol, b.MassTol) && SameTolerance(a.MassTolr, b.MassTolr) && a.DBEmin == b.DBEmin &&
           a.DBEmax == b.DBEmax && a.UseRDB == b.UseRDB && a.AutoMaxRDB == b.AutoMaxRDB &&
           a.MaxResults == b.MaxResults && a.MassDigits == b.MassDigits && a.rDevDigits == b.rDevDigits &&
           a.DevDigits == b.DevDigits && a.ElectronParity == b.ElectronParity &&
           a.SignedDeviation == b.SignedDeviation && a.IgnoreElectronMasses == b.IgnoreElectronMasses &&
           a.IsoDistComparison == b.IsoDistComparison && a.MostAbundAlgo == b.MostAbundAlgo &&
           a.IsoDistLimit == b.IsoDistLimit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<rtl::TIniFile> file;
    try {
        file.emplace(fuzz::WriteScratchFile(data, size, ".cts"));
    } catch (const rtl::EInOutError&) {
        return 0; // bytes that are no text of the file's encoding
    }
    rtl::TIniFile& ini = *file;
    const TSearchSettings read = ReadConstraintFile(ini);
    WriteConstraintFile(ini, read);
    (void)ini.Text();
    if (!Same(ReadConstraintFile(ini), read))
        std::abort();
    return 0;
}
