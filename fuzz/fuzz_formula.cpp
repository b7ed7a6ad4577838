// Feeds arbitrary text to the formula parser and computes every value the
// main window shows. Conversion errors are expected answers to bad text;
// anything else (a crash, a hang, a sanitizer report) is a fault.

#include "engine/formula.h"
#include "fuzz/fuzz_tables.h"
#include "rtl/convert.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Tables();
    const std::string text(reinterpret_cast<const char*>(data), size);
    MS::TFormula f;
    try {
        f.SetMzMode(size % 2 == 0);
        if (f.Parse(text)) {
            f.SetIgnoreElectronMass(size % 3 == 0);
            (void)f.MonoisotopicMass();
            (void)f.LowestIsotopeMass();
            (void)f.AverageMass();
            (void)f.RingsPlusDoubleBonds();
            (void)f.NominalMass();
            (void)f.TotalCharge();
            (void)f.FormulaText();
            // Bounded in time for every formula: the fuzzer's time limit
            // finds any that is not.
            (void)f.MostAbundantMass();
        }
        std::string t, c;
        f.TakeLastError(t, c);
    } catch (const rtl::EConvertError&) {
    }
    return 0;
}
