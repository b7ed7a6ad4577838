/*
 * Moves TSearchSettings to and from the registry group and a constraint file's ini section. The
 * registry reader leaves every value it does not find as nullopt, so a window keeps its own value
 * there. The ini reader always fills every value with a file default. Both writers write every
 * field, using a fallback for values that are absent. Each tolerance is stored as a truncated
 * whole number plus an exact float, and Tolerance decides which of the two a reader returns.
 */
#include "composition_search/search_settings.h"

#include "platform/registry.h"
#include "rtl/ini_file.h"

#include <cmath>

const QString ElementalDefaultsKey = "ElementalDefaults";
const char* const ConstraintSection = "Elemental";

namespace {

// For example, SlotName(3, "Min") gives "Element3Min".
QString SlotName(int i, const char* suffix = "") { return "Element" + QString::number(i) + suffix; }

// The exact tolerance when it agrees with the whole number stored beside it
// (a program that knows only the whole number may have changed that alone).
double Tolerance(int whole, std::optional<double> exact)
{
    // For example, whole 5 with exact 5.7 truncates to 5 and agrees, so 5.7 is returned. Whole 6
    // with exact 5.7 disagrees, so 6 is returned. A missing, infinite or NaN exact also yields the
    // whole number.
    if (exact && std::isfinite(*exact) && static_cast<long long>(std::trunc(*exact)) == whole)
        return *exact;
    return whole;
}

int Truncated(std::optional<double> v)
{
    if (!v || !std::isfinite(*v))
        return 0;
    // A missing or non-finite value writes 0. Others are clamped to about ±2e9 so the cast stays
    // inside int's range, then truncated toward zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int>(std::trunc(std::fmax(std::fmin(*v, 2e9), -2e9)));
}

} // namespace

std::optional<TSearchSettings> ReadStoredSearchSettings()
{
    TRegistry reg;
    // false means the group is not created; a missing group returns nullopt, not a default-filled
    // struct.
    if (!reg.OpenKey(ElementalDefaultsKey, false))
        return std::nullopt;
    TSearchSettings s;
    // The lambdas assign only when a value exists, which keeps absent values as nullopt.
    const auto readBool = [&](const char* name, std::optional<bool>& to) {
        if (reg.ValueExists(name))
            to = reg.ReadBool(name);
    };
    const auto readInt = [&](const char* name, std::optional<int>& to) {
        if (reg.ValueExists(name))
            to = reg.ReadInteger(name);
    };
    const auto readTolerance = [&](const char* name, const char* exactName, std::optional<double>& to) {
        // An exact value is read only when its whole-number partner exists; an exact value alone
        // is ignored.
        if (!reg.ValueExists(name))
            return;
        std::optional<double> exact;
        if (reg.ValueExists(exactName))
            exact = reg.ReadFloat(exactName);
        to = Tolerance(reg.ReadInteger(name), exact);
    };
    readBool("relative Tolerance", s.RelativeTolerance);
    readBool("Element Ratio", s.ElementRatio);
    readInt("Charge", s.Charge);
    readTolerance("MassTol", "MassTolExact", s.MassTol);
    readTolerance("MassTolr", "MassTolrExact", s.MassTolr);
    readInt("DBEmin", s.DBEmin);
    readInt("DBEmax", s.DBEmax);
    readBool("UseRDB", s.UseRDB);
    readBool("AutoMaxRDB", s.AutoMaxRDB);
    readInt("MaxResults", s.MaxResults);
    readInt("MassDigits", s.MassDigits);
    readInt("rDevDigits", s.rDevDigits);
    readInt("DevDigits", s.DevDigits);
    readInt("ElectronParity", s.ElectronParity);
    readBool("SignedDeviation", s.SignedDeviation);
    readBool("IgnoreElectronMasses", s.IgnoreElectronMasses);
    readBool("IsoDistComparison", s.IsoDistComparison);
    readInt("IsoDistLimit", s.IsoDistLimit);
    readBool("MostAbundAlgo", s.MostAbundAlgo);
    for (int i = 0; i < TSearchSettings::SlotCount; ++i) {
        TSearchSettings::TSlot& slot = s.Slots[static_cast<size_t>(i)];
        // A missing slot keeps its default Index -1. An index of 0 or less is empty, so its Min
        // and Max are not read and stay 0.
        if (!reg.ValueExists(SlotName(i)))
            continue;
        slot.Index = reg.ReadInteger(SlotName(i));
        if (slot.Index > 0) {
            slot.Min = reg.ReadInteger(SlotName(i, "Min"));
            slot.Max = reg.ReadInteger(SlotName(i, "Max"));
        }
    }
    reg.CloseKey();
    return s;
}

void WriteStoredSearchSettings(const TSearchSettings& s)
{
    TRegistry reg;
    // true creates the group if it is missing.
    reg.OpenKey(ElementalDefaultsKey, true);
    reg.WriteBool("relative Tolerance", s.RelativeTolerance.value_or(false));
    reg.WriteBool("Element Ratio", s.ElementRatio.value_or(false));
    reg.WriteInteger("Charge", s.Charge.value_or(0));
    reg.WriteInteger("MassTol", Truncated(s.MassTol));
    reg.WriteInteger("MassTolr", Truncated(s.MassTolr));
    reg.WriteInteger("DBEmin", s.DBEmin.value_or(0));
    reg.WriteInteger("DBEmax", s.DBEmax.value_or(0));
    reg.WriteBool("UseRDB", s.UseRDB.value_or(false));
    reg.WriteBool("AutoMaxRDB", s.AutoMaxRDB.value_or(false));
    reg.WriteInteger("MaxResults", s.MaxResults.value_or(0));
    reg.WriteInteger("MassDigits", s.MassDigits.value_or(0));
    reg.WriteInteger("rDevDigits", s.rDevDigits.value_or(0));
    reg.WriteInteger("DevDigits", s.DevDigits.value_or(0));
    // 3 is epBoth, the parity used when none is set.
    reg.WriteInteger("ElectronParity", s.ElectronParity.value_or(3));
    reg.WriteBool("SignedDeviation", s.SignedDeviation.value_or(false));
    reg.WriteBool("IgnoreElectronMasses", s.IgnoreElectronMasses.value_or(false));
    reg.WriteBool("IsoDistComparison", s.IsoDistComparison.value_or(false));
    reg.WriteBool("MostAbundAlgo", s.MostAbundAlgo.value_or(false));
    reg.WriteInteger("IsoDistLimit", s.IsoDistLimit.value_or(0));
    // Written alongside the truncated whole number; for example, MassTol 5.7 stores MassTol 5 and
    // MassTolExact 5.7.
    reg.WriteFloat("MassTolExact", s.MassTol.value_or(0));
    reg.WriteFloat("MassTolrExact", s.MassTolr.value_or(0));
    for (int i = 0; i < TSearchSettings::SlotCount; ++i) {
        const TSearchSettings::TSlot& slot = s.Slots[static_cast<size_t>(i)];
        // Empty slots are written too, with their Index, Min and Max as they stand.
        reg.WriteInteger(SlotName(i), slot.Index);
        reg.WriteInteger(SlotName(i, "Min"), slot.Min);
        reg.WriteInteger(SlotName(i, "Max"), slot.Max);
    }
    reg.CloseKey();
}

TSearchSettings ReadConstraintFile(const rtl::TIniFile& ini)
{
    const char* const sec = ConstraintSection;
    TSearchSettings s;
    // When the exact key exists but cannot be read as a number, the whole number is the fallback,
    // so Tolerance then returns the whole number.
    const auto readTolerance = [&](const char* name, const char* exactName, int def) {
        const int whole = ini.ReadInteger(sec, name, def);
        std::optional<double> exact;
        if (ini.ValueExists(sec, exactName))
            exact = ini.ReadFloat(sec, exactName, whole);
        return Tolerance(whole, exact);
    };
    s.RelativeTolerance = ini.ReadBool(sec, "relative Tolerance", false);
    s.ElementRatio = ini.ReadBool(sec, "Element Ratio", false);
    s.Charge = ini.ReadInteger(sec, "Charge", 0);
    s.MassTol = readTolerance("MassTol", "MassTolExact", 5);
    s.MassTolr = readTolerance("MassTolr", "MassTolrExact", 2);
    s.DBEmin = ini.ReadInteger(sec, "DBEmin", -1);
    s.DBEmax = ini.ReadInteger(sec, "DBEmax", 50);
    s.UseRDB = ini.ReadBool(sec, "UseRDB", true);
    s.AutoMaxRDB = ini.ReadBool(sec, "AutoMaxRDB", false);
    s.MaxResults = ini.ReadInteger(sec, "MaxResults", 100);
    s.MassDigits = ini.ReadInteger(sec, "MassDigits", 5);
    s.rDevDigits = ini.ReadInteger(sec, "rDevDigits", 2);
    s.DevDigits = ini.ReadInteger(sec, "DevDigits", 2);
    s.ElectronParity = ini.ReadInteger(sec, "ElectronParity", 3);
    s.SignedDeviation = ini.ReadBool(sec, "SignedDeviation", false);
    s.IgnoreElectronMasses = ini.ReadBool(sec, "IgnoreElectronMasses", false);
    s.MostAbundAlgo = ini.ReadBool(sec, "MostAbundAlgo", false);
    // The file key is "IsoDistributionComparison", while the registry uses "IsoDistComparison";
    // the writer below uses the same file key.
    s.IsoDistComparison = ini.ReadBool(sec, "IsoDistributionComparison", false);
    s.IsoDistLimit = ini.ReadInteger(sec, "IsoDistLimit", 950);
    for (int i = 0; i < TSearchSettings::SlotCount; ++i) {
        TSearchSettings::TSlot& slot = s.Slots[static_cast<size_t>(i)];
        slot.Index = ini.ReadInteger(sec, SlotName(i).toStdString(), 0);
        // Limits are read only for a positive index, with defaults 0 to 20; empty slots keep Min
        // and Max at 0.
        if (slot.Index > 0) {
            slot.Max = ini.ReadInteger(sec, SlotName(i, "Max").toStdString(), 20);
            slot.Min = ini.ReadInteger(sec, SlotName(i, "Min").toStdString(), 0);
        }
    }
    return s;
}

void WriteConstraintFile(rtl::TIniFile& ini, const TSearchSettings& s)
{
    const char* const sec = ConstraintSection;
    ini.WriteBool(sec, "relative Tolerance", s.RelativeTolerance.value_or(false));
    ini.WriteBool(sec, "Element Ratio", s.ElementRatio.value_or(false));
    ini.WriteInteger(sec, "Charge", s.Charge.value_or(0));
    ini.WriteInteger(sec, "MassTol", Truncated(s.MassTol));
    ini.WriteInteger(sec, "MassTolr", Truncated(s.MassTolr));
    ini.WriteInteger(sec, "DBEmin", s.DBEmin.value_or(0));
    ini.WriteInteger(sec, "DBEmax", s.DBEmax.value_or(0));
    ini.WriteBool(sec, "UseRDB", s.UseRDB.value_or(false));
    ini.WriteBool(sec, "AutoMaxRDB", s.AutoMaxRDB.value_or(false));
    ini.WriteInteger(sec, "MaxResults", s.MaxResults.value_or(0));
    ini.WriteInteger(sec, "MassDigits", s.MassDigits.value_or(0));
    ini.WriteInteger(sec, "rDevDigits", s.rDevDigits.value_or(0));
    ini.WriteInteger(sec, "DevDigits", s.DevDigits.value_or(0));
    ini.WriteInteger(sec, "ElectronParity", s.ElectronParity.value_or(3));
    ini.WriteBool(sec, "SignedDeviation", s.SignedDeviation.value_or(false));
    ini.WriteBool(sec, "IgnoreElectronMasses", s.IgnoreElectronMasses.value_or(false));
    ini.WriteBool(sec, "MostAbundAlgo", s.MostAbundAlgo.value_or(false));
    ini.WriteBool(sec, "IsoDistributionComparison", s.IsoDistComparison.value_or(false));
    ini.WriteInteger(sec, "IsoDistLimit", s.IsoDistLimit.value_or(0));
    ini.WriteFloat(sec, "MassTolExact", s.MassTol.value_or(0));
    ini.WriteFloat(sec, "MassTolrExact", s.MassTolr.value_or(0));
    for (int i = 0; i < TSearchSettings::SlotCount; ++i) {
        const TSearchSettings::TSlot& slot = s.Slots[static_cast<size_t>(i)];
        ini.WriteInteger(sec, SlotName(i).toStdString(), slot.Index);
        ini.WriteInteger(sec, SlotName(i, "Min").toStdString(), slot.Min);
        ini.WriteInteger(sec, SlotName(i, "Max").toStdString(), slot.Max);
    }
}
