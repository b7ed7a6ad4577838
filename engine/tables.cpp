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
    isoMass_.Reset(IsotopDataBase, "ISOMASS");
    isoAbund_.Reset(IsotopDataBase, "ISOABUNDAN");
    isoIndex_.Reset(IsotopDataBase, "INDEX");
    isoNumber_.Reset(IsotopDataBase, "ISO");
    isoValence_.Reset(IsotopDataBase, "ISOVAL");
    elemZ_.Reset(ElementDataBase, "ELEMOZ");
    elemNoIso_.Reset(ElementDataBase, "NOISO");
    isoSymCol_ = IsotopDataBase.ColumnIndex("ISOSYM");
    elemNameCol_ = ElementDataBase.ColumnIndex("ELEMNAME");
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

template <class T>
void TPSEDModul::TColumnCache<T>::Reset(const rtl::TCsvTable& t, std::string_view name)
{
    column = t.ColumnIndex(name);
    value.assign(static_cast<size_t>(t.RecordCount()), T());
    known.assign(static_cast<size_t>(t.RecordCount()), 0);
}

template <class T, class Conv>
T TPSEDModul::Cached(rtl::TCsvTable& t, TColumnCache<T>& c, Conv conv)
{
    const int row = t.RecNo();
    if (row < 0)
        throw rtl::EDatabaseError("no current row");
    const size_t r = static_cast<size_t>(row);
    if (!c.known[r]) {
        c.value[r] = conv(t.Field(row, c.column));
        c.known[r] = 1;
    }
    return c.value[r];
}

namespace {
int ToInt(const std::string& s) { return rtl::StrToInt(s); }
} // namespace

Extended TPSEDModul::CurrentIsotopeMass()
{
    return Cached(IsotopDataBase, isoMass_, [this](const std::string& s) { return TextToFloat(s); });
}

Extended TPSEDModul::CurrentIsotopeAbundance()
{
    return Cached(IsotopDataBase, isoAbund_, [this](const std::string& s) { return TextToFloat(s); });
}

int TPSEDModul::CurrentIsotopeIndex() { return Cached(IsotopDataBase, isoIndex_, ToInt); }

int TPSEDModul::CurrentIsotopeMassNumber() { return Cached(IsotopDataBase, isoNumber_, ToInt); }

std::string TPSEDModul::CurrentIsotopeSymbol() { return IsotopDataBase.Field(IsotopDataBase.RecNo(), isoSymCol_); }

int TPSEDModul::CurrentIsotopeValence() { return Cached(IsotopDataBase, isoValence_, ToInt); }

int TPSEDModul::CurrentAtomicNumber() { return Cached(ElementDataBase, elemZ_, ToInt); }

std::string TPSEDModul::CurrentElementName()
{
    return ElementDataBase.Field(ElementDataBase.RecNo(), elemNameCol_);
}

int TPSEDModul::CurrentElementIsotopeCount() { return Cached(ElementDataBase, elemNoIso_, ToInt); }

TPSEDModul::TAtomMasses* TPSEDModul::FindAtomMasses(const std::string& symbol, int isotopeNumber)
{
    auto it = atomMasses_.find(symbol + '/' + std::to_string(isotopeNumber < 0 ? -1 : isotopeNumber));
    return it == atomMasses_.end() ? nullptr : &it->second;
}

void TPSEDModul::StoreAtomMasses(const std::string& symbol, int isotopeNumber, const TAtomMasses& m)
{
    atomMasses_[symbol + '/' + std::to_string(isotopeNumber < 0 ? -1 : isotopeNumber)] = m;
}
