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

// A table the program cannot start with; what() is the text shown to the user.
class ETableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A table file is missing.
class EMissingTable : public ETableError {
public:
    using ETableError::ETableError;
};

// A table file does not hold what the program relies on; the text names
// the file and the line.
class EDamagedTable : public ETableError {
public:
    using ETableError::ETableError;
};

class TPSEDModul {
public:
    static const std::vector<std::string>& ElementColumns();
    static const std::vector<std::string>& IsotopeColumns();

    // Opens folder + "ISOTOPE.csv" and folder + "ELEMENTE.csv" (the isotope
    // table is checked first). Raises EMissingTable when a file is missing,
    // rtl::EDatabaseError when one cannot be read and, unless checkContent is
    // false (small tables of tests), EDamagedTable when one does not hold
    // what the program relies on (CheckContent).
    explicit TPSEDModul(const std::string& folder, bool checkContent = true);

    // Every field the program reads converts; the isotope rows are numbered
    // 1, 2, 3 ...; each element's NOISO rows follow the first row of its
    // symbol and their abundances add up to 1 within rounding; every isotope
    // row belongs to an element; the rows the program addresses by number
    // hold their isotopes; D, + and - have element rows, and the isotope
    // table ends with the rows of + and -. Raises EDamagedTable.
    void CheckContent() const;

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
