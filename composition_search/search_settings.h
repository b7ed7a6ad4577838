#pragma once
// The stored settings of the composition search: the 19 values and 10
// isotope slots that live in the settings group "ElementalDefaults" and in
// constraint files (*.cts, section "Elemental"). This file knows the names,
// types and defaults of both stores; the search window moves the values in
// and out of its controls.
//
// Tolerances are stored twice: truncated to whole numbers under the names
// older files and other readers know ("MassTol", "MassTolr"), and exactly
// under "MassTolExact" and "MassTolrExact", which a reader prefers while
// they agree with the whole numbers beside them.

#include <QString>

#include <array>
#include <optional>

namespace rtl {
class TIniFile;
}

struct TSearchSettings {
    static constexpr int SlotCount = 10;
    struct TSlot {
        int Index = -1; // isotope-table INDEX; 0 or less: an empty slot
        int Min = 0;
        int Max = 0;
        bool operator==(const TSlot&) const = default;
    };

    // A value that is absent leaves the window's own value.
    std::optional<bool> RelativeTolerance;
    std::optional<bool> ElementRatio;
    std::optional<int> Charge;
    std::optional<double> MassTol;  // mmu
    std::optional<double> MassTolr; // ppm
    std::optional<int> DBEmin;
    std::optional<int> DBEmax;
    std::optional<bool> UseRDB;
    std::optional<bool> AutoMaxRDB;
    std::optional<int> MaxResults;
    std::optional<int> MassDigits;
    std::optional<int> rDevDigits;
    std::optional<int> DevDigits;
    std::optional<int> ElectronParity;
    std::optional<bool> SignedDeviation;
    std::optional<bool> IgnoreElectronMasses;
    std::optional<bool> IsoDistComparison;
    std::optional<bool> MostAbundAlgo;
    std::optional<int> IsoDistLimit;
    std::array<TSlot, SlotCount> Slots{};

    bool operator==(const TSearchSettings&) const = default;
};

// The settings group of the search window.
extern const QString ElementalDefaultsKey;
// The section of constraint files.
extern const char* const ConstraintSection;

// Reads the group; nullopt when it does not exist. Raises
// ERegistryException for a value of another type or a slot whose index is
// stored without its limits; nothing has been applied then.
std::optional<TSearchSettings> ReadStoredSearchSettings();
// Writes every value and all ten slots; raises ERegistryException when the
// store cannot be written.
void WriteStoredSearchSettings(const TSearchSettings& s);

// Every key of section "Elemental", with the reader's default where the file
// lacks it or holds no number.
TSearchSettings ReadConstraintFile(const rtl::TIniFile& ini);
// Writes the keys into the file object (UpdateFile writes the file).
void WriteConstraintFile(rtl::TIniFile& ini, const TSearchSettings& s);
