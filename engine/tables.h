#pragma once
// The element and isotope tables ("ELEMENTE.csv", "ISOTOPE.csv" beside the
// program), opened once at start-up and read through a current row per table.

#include "engine/types.h"
#include "rtl/csv_table.h"

#include <stdexcept>
#include <string>
#include <string_view>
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

private:
    Extended CachedNumber(std::vector<Extended>& cache, std::vector<bool>& known, int column);

    int isoMassCol_ = -1, isoAbundCol_ = -1;
    std::vector<Extended> massCache_, abundCache_;
    std::vector<bool> massKnown_, abundKnown_;
};

// The one data module of the program, created before any window.
extern TPSEDModul* PSEDModul;
