/*
 * Loads the element and isotope tables, optionally checks that they hold what the program relies
 * on, and serves typed reads of each table's current row. The constructor opens both files, sizes
 * one cache per converted column to that table's row count, and looks up the text columns. Only
 * then may CheckContent run, because it uses those column indices. Readers first move a table's
 * current row with a Locate method, then call the Current readers, which convert the field at
 * RecNo once and remember the result. Per-atom masses are kept in a map keyed by symbol and
 * isotope number.
 */
#include "engine/tables.h"

#include "rtl/convert.h"
#include "rtl/program_folder.h"

#include <cmath>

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

TPSEDModul::TPSEDModul(const std::string& folder, bool checkContent)
    : FDecimalPoint(rtl::DecimalSeparator())
{
    std::string dir = folder;
    // A slash is added only to a non-empty folder, so an empty folder leaves the bare file names.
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
    // The caches are reset after the tables are opened, because Reset sizes them to the record
    // count. Cached indexes them by RecNo, so a table must not gain rows afterwards.
    isoMass_.Reset(IsotopDataBase, "ISOMASS");
    isoAbund_.Reset(IsotopDataBase, "ISOABUNDAN");
    isoIndex_.Reset(IsotopDataBase, "INDEX");
    isoNumber_.Reset(IsotopDataBase, "ISO");
    isoValence_.Reset(IsotopDataBase, "ISOVAL");
    elemZ_.Reset(ElementDataBase, "ELEMOZ");
    elemNoIso_.Reset(ElementDataBase, "NOISO");
    isoSymCol_ = IsotopDataBase.ColumnIndex("ISOSYM");
    elemNameCol_ = ElementDataBase.ColumnIndex("ELEMNAME");
    // CheckContent comes last because it reads symbols through isoSymCol_, which is set just
    // above.
    if (checkContent)
        CheckContent();
}

namespace {

constexpr const char* kIsotopeFile = "ISOTOPE.csv";
constexpr const char* kElementFile = "ELEMENTE.csv";

// A line of 0 or less leaves out the line part. For example, Damaged("ELEMENTE.csv", 0, "no row
// holds the symbol D") gives "damaged 'ELEMENTE.csv': no row holds the symbol D - program must
// terminate!".
[[noreturn]] void Damaged(const std::string& file, int line, const std::string& what)
{
    throw EDamagedTable("damaged '" + file + "'" + (line > 0 ? ", line " + std::to_string(line) : std::string()) +
                        ": " + what + " - program must terminate!");
}

// Abundances are given to about six digits; rounding leaves their sum this
// close to 1.
constexpr long double AbundanceSumTolerance = 1e-4L;

// The isotope rows the program addresses by their number.
struct TFixedRow {
    int index;
    const char* symbol;
    int massNumber;
    const char* name;
};
// Each index is a 1-based INDEX. CheckContent requires row index - 1 to carry the given symbol and
// mass number.
constexpr TFixedRow kFixedRows[] = {
    {1, "H", 1, "hydrogen-1"},  {3, "D", 2, "deuterium"},    {11, "C", 12, "carbon-12"}, {12, "C", 13, "carbon-13"},
    {13, "N", 14, "nitrogen-14"}, {14, "N", 15, "nitrogen-15"}, {15, "O", 16, "oxygen-16"}, {17, "O", 18, "oxygen-18"},
};

} // namespace

void TPSEDModul::CheckContent() const
{
    const rtl::TCsvTable& iso = IsotopDataBase;
    const rtl::TCsvTable& el = ElementDataBase;
    // TryStrToInt does not throw, so a failed conversion is reported through Damaged together with
    // the row's line in the file.
    auto integer = [](const rtl::TCsvTable& t, const char* file, int row, const char* column) {
        const std::string& text = t.Field(row, t.ColumnIndex(column));
        int v = 0;
        if (!rtl::TryStrToInt(text, v))
            Damaged(file, t.LineOf(row), std::string(column) + " '" + text + "' is not a whole number");
        return v;
    };
    // A conversion error and a value that is not finite, such as an infinity, get the same
    // message.
    auto number = [this, &iso](int row, const char* column) {
        const std::string& text = iso.Field(row, iso.ColumnIndex(column));
        Extended v = 0;
        try {
            v = TextToFloat(text);
        } catch (const std::exception&) {
            Damaged(kIsotopeFile, iso.LineOf(row), std::string(column) + " '" + text + "' is not a number");
        }
        if (!std::isfinite(v))
            Damaged(kIsotopeFile, iso.LineOf(row), std::string(column) + " '" + text + "' is not a number");
        return v;
    };

    // The isotope rows one by one.
    const int isoRows = iso.RecordCount();
    std::vector<std::string> symbols(static_cast<size_t>(isoRows));
    std::vector<int> massNumbers(static_cast<size_t>(isoRows));
    std::vector<Extended> abundances(static_cast<size_t>(isoRows));
    // Each row's symbol, mass number and abundance are kept for the later cross-checks. ISOMASS
    // and ISOVAL are converted here only to prove that they convert.
    for (int r = 0; r < isoRows; ++r) {
        const int line = iso.LineOf(r);
        const int index = integer(iso, kIsotopeFile, r, "INDEX");
        // Requiring INDEX == r + 1 lets row r + 1 be found by its index, as kFixedRows below
        // assumes.
        if (index != r + 1)
            Damaged(kIsotopeFile, line,
                    "INDEX " + std::to_string(index) + " where " + std::to_string(r + 1) +
                        " belongs (the rows are numbered 1, 2, 3 ... in file order)");
        massNumbers[static_cast<size_t>(r)] = integer(iso, kIsotopeFile, r, "ISO");
        symbols[static_cast<size_t>(r)] = iso.Field(r, isoSymCol_);
        if (symbols[static_cast<size_t>(r)].empty())
            Damaged(kIsotopeFile, line, "ISOSYM is empty");
        number(r, "ISOMASS");
        const Extended a = number(r, "ISOABUNDAN");
        if (a < 0 || a > 1)
            Damaged(kIsotopeFile, line, "ISOABUNDAN '" + iso.Field(r, iso.ColumnIndex("ISOABUNDAN")) +
                                            "' is not a fraction between 0 and 1");
        abundances[static_cast<size_t>(r)] = a;
        integer(iso, kIsotopeFile, r, "ISOVAL");
    }
    const int lastLine = isoRows > 0 ? iso.LineOf(isoRows - 1) : 1;
    for (const TFixedRow& f : kFixedRows) {
        // The rows are checked in array order. A 12-row table passes the first four but fails at
        // index 13, with the message that row 13 must hold nitrogen-14.
        if (f.index > isoRows)
            Damaged(kIsotopeFile, lastLine,
                    "the table ends before row " + std::to_string(f.index) + ", which must hold " + f.name);
        const int r = f.index - 1;
        if (symbols[static_cast<size_t>(r)] != f.symbol || massNumbers[static_cast<size_t>(r)] != f.massNumber)
            Damaged(kIsotopeFile, iso.LineOf(r),
                    "row " + std::to_string(f.index) + " must hold " + f.name + " (" + f.symbol + " " +
                        std::to_string(f.massNumber) + "), not " + symbols[static_cast<size_t>(r)] + " " +
                        std::to_string(massNumbers[static_cast<size_t>(r)]));
    }
    if (isoRows < 2 || symbols[static_cast<size_t>(isoRows - 2)] != "+" || symbols[static_cast<size_t>(isoRows - 1)] != "-")
        Damaged(kIsotopeFile, lastLine, "the table must end with the rows of the charges + and -");
    // This looks only at the last two rows, which the check above has just confirmed are + and -.
    for (int r = isoRows - 2; r < isoRows; ++r)
        if (abundances[static_cast<size_t>(r)] == 0)
            Damaged(kIsotopeFile, iso.LineOf(r), "the abundance of the charge " + symbols[static_cast<size_t>(r)] +
                                                     " must not be 0");

    // The element rows and the isotope rows they own.
    std::unordered_map<std::string, int> firstRow;
    // The loop runs backwards, so the lowest row of a symbol is written last and stays in the map.
    for (int r = isoRows - 1; r >= 0; --r)
        firstRow[symbols[static_cast<size_t>(r)]] = r;
    std::vector<char> owned(static_cast<size_t>(isoRows), 0);
    const int symCol = el.ColumnIndex("ELEMSYM");
    std::unordered_map<std::string, int> elementRow;
    // Each element claims NOISO consecutive rows, starting at the first row of its symbol. Every
    // claimed row must carry that same symbol, and the claimed abundances are summed as a long
    // double.
    for (int e = 0; e < el.RecordCount(); ++e) {
        const int line = el.LineOf(e);
        integer(el, kElementFile, e, "ELEMOZ");
        const std::string& symbol = el.Field(e, symCol);
        if (symbol.empty())
            Damaged(kElementFile, line, "ELEMSYM is empty");
        // For a repeated symbol, emplace keeps the first element row. This map is used only to
        // test which symbols are present.
        elementRow.emplace(symbol, e);
        const int n = integer(el, kElementFile, e, "NOISO");
        if (n < 1)
            Damaged(kElementFile, line, "NOISO " + std::to_string(n) + " of " + symbol + " is not a number of isotope rows");
        const auto first = firstRow.find(symbol);
        if (first == firstRow.end())
            Damaged(kElementFile, line, "no row of '" + std::string(kIsotopeFile) + "' holds the symbol " + symbol);
        long double sum = 0;
        for (int k = 0; k < n; ++k) {
            const int r = first->second + k;
            if (r >= isoRows)
                Damaged(kElementFile, line,
                        symbol + " has " + std::to_string(n) + " isotope rows (NOISO), but '" + kIsotopeFile +
                            "' ends at line " + std::to_string(lastLine));
            if (symbols[static_cast<size_t>(r)] != symbol)
                Damaged(kElementFile, line,
                        symbol + " has " + std::to_string(n) + " isotope rows (NOISO), but '" + kIsotopeFile +
                            "', line " + std::to_string(iso.LineOf(r)) + " holds " + symbols[static_cast<size_t>(r)]);
            owned[static_cast<size_t>(r)] = 1;
            sum += abundances[static_cast<size_t>(r)];
        }
        // The check is absolute. A sum of 0.99995 passes, while 0.9998 fails because it is 2e-4
        // away from 1.
        if (std::fabs(sum - 1) > AbundanceSumTolerance)
            Damaged(kIsotopeFile, iso.LineOf(first->second),
                    "the abundances of " + symbol + " (NOISO " + std::to_string(n) + " in '" + kElementFile +
                        "', line " + std::to_string(line) + ") add up to " +
                        rtl::FloatToStrGeneral(sum, 7) + ", not 1");
    }
    // A line of 0 gives a message without a line number, since the fault is a row that is absent.
    for (const char* symbol : {"D", "+", "-"})
        if (!elementRow.count(symbol))
            Damaged(kElementFile, 0, std::string("no row holds the symbol ") + symbol);
    // A row outside every element's claimed run is rejected. For example, if C has three isotope
    // rows but NOISO 2, the third row is never marked as owned.
    for (int r = 0; r < isoRows; ++r)
        if (!owned[static_cast<size_t>(r)])
            Damaged(kIsotopeFile, iso.LineOf(r),
                    "the row of " + symbols[static_cast<size_t>(r)] + " belongs to no element of '" + kElementFile +
                        "' (the NOISO of an element may be too small)");
}

bool TPSEDModul::LocateElementBySymbol(std::string_view symbol)
{
    // This returns what Locate returns. The Current element readers then read the row that Locate
    // made current.
    return ElementDataBase.Locate("ELEMSYM", symbol);
}

bool TPSEDModul::LocateIsotopeBySymbol(std::string_view symbol)
{
    return IsotopDataBase.Locate("ISOSYM", symbol);
}

bool TPSEDModul::LocateIsotopeByIndex(int index)
{
    // The index is passed as text for the INDEX column.
    return IsotopDataBase.Locate("INDEX", rtl::IntToStr(index));
}

Extended TPSEDModul::TextToFloat(std::string_view text) const
{
    return rtl::TextToFloat(text, FDecimalPoint);
}

template <class T>
void TPSEDModul::TColumnCache<T>::Reset(const rtl::TCsvTable& t, std::string_view name)
{
    // The column is looked up by name, and every row starts as not yet converted.
    column = t.ColumnIndex(name);
    value.assign(static_cast<size_t>(t.RecordCount()), T());
    known.assign(static_cast<size_t>(t.RecordCount()), 0);
}

template <class T, class Conv>
T TPSEDModul::Cached(rtl::TCsvTable& t, TColumnCache<T>& c, Conv conv)
{
    // A table with no current row has RecNo below 0, which raises before any vector is indexed.
    const int row = t.RecNo();
    if (row < 0)
        throw rtl::EDatabaseError("no current row");
    const size_t r = static_cast<size_t>(row);
    if (!c.known[r]) {
        // known is set only after conv returns. A field whose conversion throws therefore stays
        // unknown and is converted, and throws, again at the next read.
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
    // Masses and abundances go through TextToFloat, so they follow the decimal point taken at
    // construction.
    return Cached(IsotopDataBase, isoMass_, [this](const std::string& s) { return TextToFloat(s); });
}

Extended TPSEDModul::CurrentIsotopeAbundance()
{
    return Cached(IsotopDataBase, isoAbund_, [this](const std::string& s) { return TextToFloat(s); });
}

int TPSEDModul::CurrentIsotopeIndex() { return Cached(IsotopDataBase, isoIndex_, ToInt); }

int TPSEDModul::CurrentIsotopeMassNumber() { return Cached(IsotopDataBase, isoNumber_, ToInt); }

// The symbol is already text, so it is read straight from the current row without a cache.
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
    // The key is the symbol, a slash, then the number, with every negative number written as -1.
    // ("C", 13) gives "C/13", while ("C", -5) and ("C", -1) both give "C/-1". The returned pointer
    // stays valid across later insertions into the unordered_map.
    auto it = atomMasses_.find(symbol + '/' + std::to_string(isotopeNumber < 0 ? -1 : isotopeNumber));
    return it == atomMasses_.end() ? nullptr : &it->second;
}

void TPSEDModul::StoreAtomMasses(const std::string& symbol, int isotopeNumber, const TAtomMasses& m)
{
    // A stored entry with the same key is overwritten.
    atomMasses_[symbol + '/' + std::to_string(isotopeNumber < 0 ? -1 : isotopeNumber)] = m;
}
