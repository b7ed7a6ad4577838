#pragma once
// The element and isotope tables ("ELEMENTE.csv", "ISOTOPE.csv" beside the
// program), opened once at start-up and read through a current row per table.

#include "engine/types.h"
#include "rtl/csv_table.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A table file is missing; what() is the text shown to the user.
class EMissingTable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPSEDModul {
public:
    static const std::vector<std::string>& ElementColumns();
    static const std::vector<std::string>& IsotopeColumns();

    // Opens folder + "ISOTOPE.csv" and folder + "ELEMENTE.csv" (the isotope
    // table is checked first). Raises EMissingTable when a file is missing and
    // rtl::EDatabaseError when one cannot be read.
    explicit TPSEDModul(const std::string& folder);

    rtl::TCsvTable ElementDataBase;
    rtl::TCsvTable IsotopDataBase;
    char FDecimalPoint;

    bool LocateElementBySymbol(std::string_view symbol);
    bool LocateIsotopeBySymbol(std::string_view symbol);
    bool LocateIsotopeByIndex(int index);

    Extended CurrentIsotopeMass();
    Extended CurrentIsotopeAbundance();
    int CurrentIsotopeIndex();
    int CurrentIsotopeMassNumber();
    std::string CurrentIsotopeSymbol();
    int CurrentIsotopeValence();
    int CurrentAtomicNumber();
    std::string CurrentElementName();
    int CurrentElementIsotopeCount();

    // The first "," or "." becomes the user's decimal point, then a strict
    // conversion; raises rtl::EConvertError on text that is not a number.
    Extended TextToFloat(std::string_view text) const;

    // Per-atom masses of a natural element or chosen isotope, remembered per
    // table: the tables never change while the program runs.
    struct TAtomMasses {
        bool found = false;
        double mono = 0, lowest = 0, average = 0;
    };
    TAtomMasses* FindAtomMasses(const std::string& symbol, int isotopeNumber);
    void StoreAtomMasses(const std::string& symbol, int isotopeNumber, const TAtomMasses& m);

private:
    // A converted field, remembered per row; a bad field raises its error at
    // every read, as an unconverted one would.
    template <class T> struct TColumnCache {
        int column = -1;
        std::vector<T> value;
        std::vector<char> known;
        void Reset(const rtl::TCsvTable& t, std::string_view name);
    };
    template <class T, class Conv>
    T Cached(rtl::TCsvTable& t, TColumnCache<T>& c, Conv conv);

    TColumnCache<Extended> isoMass_, isoAbund_;
    TColumnCache<int> isoIndex_, isoNumber_, isoValence_, elemZ_, elemNoIso_;
    int isoSymCol_ = -1, elemNameCol_ = -1;
    std::unordered_map<std::string, TAtomMasses> atomMasses_;
};

// The one data module of the program, created before any window.
extern TPSEDModul* PSEDModul;
