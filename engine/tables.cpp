#include "engine/tables.h"

#include "rtl/convert.h"
#include "rtl/program_folder.h"

TPSEDModul* PSEDModul = nullptr;

const std::vector<std::string>& TPSEDModul::ElementColumns()
{
    static const std::vector<std::string> c{"ELEMOZ", "ELEMSYM", "ELEMNAME", "NOISO", "ELEMTYPE"};
    return c;
}

const std::vector<std::string>& TPSEDModul::IsotopeColumns()
{
    static const std::vector<std::string> c{"INDEX", "ISOOZ",      "ISO",    "ISOSYM",
                                            "ISOMASS", "ISOABUNDAN", "ISOVAL", "ISODBE"};
    return c;
}

TPSEDModul::TPSEDModul(const std::string& folder)
    : FDecimalPoint(rtl::DecimalSeparator())
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    const std::string isoFile = dir + "ISOTOPE.csv";
    if (!rtl::FileExists(isoFile))
        throw EMissingTable("missing 'ISOTOPE.csv' - program must terminate!");
    const std::string elemFile = dir + "ELEMENTE.csv";
    if (!rtl::FileExists(elemFile))
        throw EMissingTable("missing 'ELEMENTE.csv' - program must terminate!");
    IsotopDataBase.Open(isoFile, IsotopeColumns());
    ElementDataBase.Open(elemFile, ElementColumns());
    isoMassCol_ = IsotopDataBase.ColumnIndex("ISOMASS");
    isoAbundCol_ = IsotopDataBase.ColumnIndex("ISOABUNDAN");
    const size_t n = static_cast<size_t>(IsotopDataBase.RecordCount());
    massCache_.assign(n, 0);
    abundCache_.assign(n, 0);
    massKnown_.assign(n, false);
    abundKnown_.assign(n, false);
}

bool TPSEDModul::LocateElementBySymbol(std::string_view symbol)
{
    return ElementDataBase.Locate("ELEMSYM", symbol);
}

bool TPSEDModul::LocateIsotopeBySymbol(std::string_view symbol)
{
    return IsotopDataBase.Locate("ISOSYM", symbol);
}

bool TPSEDModul::LocateIsotopeByIndex(int index)
{
    return IsotopDataBase.Locate("INDEX", rtl::IntToStr(index));
}

Extended TPSEDModul::TextToFloat(std::string_view text) const
{
    std::string s(text);
    size_t p = s.find_first_of(",.");
    if (p != std::string::npos)
        s[p] = FDecimalPoint;
    return rtl::StrToFloat(s, FDecimalPoint);
}

// The tables never change while the program runs, so a number converted once
// per row stays valid; a bad field still raises its error on every read.
Extended TPSEDModul::CachedNumber(std::vector<Extended>& cache, std::vector<bool>& known, int column)
{
    const int row = IsotopDataBase.RecNo();
    if (row < 0)
        throw rtl::EDatabaseError("ISOTOPE.csv: no current row");
    const size_t r = static_cast<size_t>(row);
    if (!known[r]) {
        cache[r] = TextToFloat(IsotopDataBase.Field(row, column));
        known[r] = true;
    }
    return cache[r];
}

Extended TPSEDModul::CurrentIsotopeMass() { return CachedNumber(massCache_, massKnown_, isoMassCol_); }

Extended TPSEDModul::CurrentIsotopeAbundance()
{
    return CachedNumber(abundCache_, abundKnown_, isoAbundCol_);
}

int TPSEDModul::CurrentIsotopeIndex() { return rtl::StrToInt(IsotopDataBase.FieldByName("INDEX")); }

int TPSEDModul::CurrentIsotopeMassNumber() { return rtl::StrToInt(IsotopDataBase.FieldByName("ISO")); }

std::string TPSEDModul::CurrentIsotopeSymbol() { return IsotopDataBase.FieldByName("ISOSYM"); }

int TPSEDModul::CurrentIsotopeValence() { return rtl::StrToInt(IsotopDataBase.FieldByName("ISOVAL")); }

int TPSEDModul::CurrentAtomicNumber() { return rtl::StrToInt(ElementDataBase.FieldByName("ELEMOZ")); }

std::string TPSEDModul::CurrentElementName() { return ElementDataBase.FieldByName("ELEMNAME"); }

int TPSEDModul::CurrentElementIsotopeCount()
{
    return rtl::StrToInt(ElementDataBase.FieldByName("NOISO"));
}
