/*
 * Tests TPSEDModul, which loads ELEMENTE.csv and ISOTOPE.csv from a folder, checks them on
 * construction, and answers lookups through a current row in each table. TTableFixture writes
 * small or altered tables into a temporary folder. ShippedLines reads the program's own tables so
 * that copies can be damaged, and Refusal turns a construction into the EDamagedTable text or
 * "accepted". Several tests read the global PSEDModul, which must already hold the shipped tables.
 */
#include "engine/element.h"
#include "engine/tables.h"
#include "rtl/convert.h"
#include "rtl/program_folder.h"
#include "table_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

TEST(Tables, MissingFilesAreReportedIsotopeTableFirst)
{
    // With neither file present, the isotope table is the one named.
    TTableFixture none("", "");
    try {
        TPSEDModul m(none.Folder());
        FAIL();
    } catch (const EMissingTable& e) {
        EXPECT_STREQ(e.what(), "missing 'ISOTOPE.csv' - program must terminate!");
    }
    // With the isotope table present, the missing element table is reported next.
    TTableFixture onlyIso("", kIsotopeHeader);
    try {
        TPSEDModul m(onlyIso.Folder());
        FAIL();
    } catch (const EMissingTable& e) {
        EXPECT_STREQ(e.what(), "missing 'ELEMENTE.csv' - program must terminate!");
    }
}

TEST(Tables, ABadHeaderRaisesADatabaseError)
{
    // ISO and ISOOZ are swapped in this header.
    TTableFixture f(kElementHeader, "INDEX;ISO;ISOOZ;ISOSYM;ISOMASS;ISOABUNDAN;ISOVAL;ISODBE\n");
    EXPECT_THROW(TPSEDModul m(f.Folder()), rtl::EDatabaseError);
}

TEST(Tables, TextToFloatTakesEitherSeparator)
{
    for (char sep : {'.', ','}) {
        SCOPED_TRACE(sep);
        // A copy, so changing FDecimalPoint leaves the global module untouched.
        TPSEDModul m = *PSEDModul;
        m.FDecimalPoint = sep;
        // Whichever separator is set, both '.' and ',' are read, and a missing integer or fraction
        // part is taken as zero.
        EXPECT_EQ(m.TextToFloat("1.5"), 1.5L);
        EXPECT_EQ(m.TextToFloat("1,5"), 1.5L);
        EXPECT_EQ(m.TextToFloat("12,"), 12.0L);
        EXPECT_EQ(m.TextToFloat(",5"), 0.5L);
        // Only the first separator is replaced.
        EXPECT_THROW(m.TextToFloat("1,2.5"), rtl::EConvertError);
        EXPECT_THROW(m.TextToFloat("x"), rtl::EConvertError);
    }
}

TEST(Tables, LocateIsExactCaseSensitiveAndFirstMatch)
{
    TPSEDModul& m = *PSEDModul;
    // A successful locate moves the element table's current row.
    ASSERT_TRUE(m.LocateElementBySymbol("Cl"));
    EXPECT_EQ(m.CurrentElementName(), "Chlorine");
    EXPECT_EQ(m.CurrentAtomicNumber(), 17);
    // Matching is case-sensitive, and a failed locate keeps the current row.
    EXPECT_FALSE(m.LocateElementBySymbol("c"));
    EXPECT_EQ(m.CurrentElementName(), "Chlorine"); // the row stays
    // The first C row is carbon-12 at INDEX 11, and the next row is carbon-13, so an element's
    // isotope rows lie together.
    ASSERT_TRUE(m.LocateIsotopeBySymbol("C"));
    EXPECT_EQ(m.CurrentIsotopeMassNumber(), 12);
    EXPECT_EQ(m.CurrentIsotopeIndex(), 11);
    m.IsotopDataBase.Next();
    EXPECT_EQ(m.CurrentIsotopeMassNumber(), 13);
    EXPECT_EQ(m.CurrentIsotopeSymbol(), "C");
    // An unknown index returns false and leaves the isotope row where it was.
    EXPECT_FALSE(m.LocateIsotopeByIndex(100000));
    EXPECT_EQ(m.CurrentIsotopeMassNumber(), 13);
}

TEST(ShippedTables, FixedIndexRowsHoldTheirIsotopes)
{
    struct Row { int index; const char* symbol; int massNumber; };
    // Each entry pairs an INDEX with the symbol and mass number it must hold.
    const Row rows[] = {{1, "H", 1}, {3, "D", 2}, {11, "C", 12}, {12, "C", 13},
                        {13, "N", 14}, {14, "N", 15}, {15, "O", 16}, {17, "O", 18}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        ASSERT_TRUE(PSEDModul->LocateIsotopeByIndex(r.index));
        EXPECT_EQ(PSEDModul->CurrentIsotopeSymbol(), r.symbol);
        EXPECT_EQ(PSEDModul->CurrentIsotopeMassNumber(), r.massNumber);
    }
}

TEST(ShippedTables, EveryElementOwnsItsRowsAndTheAbundancesSumToOne)
{
    TPSEDModul& m = *PSEDModul;
    rtl::TCsvTable& el = m.ElementDataBase;
    std::set<std::string> symbols;
    int rowsSeen = 0;
    // For each element, finds its first isotope row and reads NOISO consecutive rows, checking
    // symbol, numbering and abundance.
    for (el.First(); !el.Eof(); el.Next()) {
        const std::string sym = el.FieldByName("ELEMSYM");
        const int n = m.CurrentElementIsotopeCount();
        SCOPED_TRACE(sym);
        EXPECT_TRUE(symbols.insert(sym).second) << "duplicate element row";
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 10);
        // Restored at the end of the pass, so Next continues from this element whatever the
        // isotope lookups did.
        const int elemRow = el.RecNo();
        ASSERT_TRUE(m.LocateIsotopeBySymbol(sym));
        long double sum = 0;
        for (int k = 0; k < n; ++k) {
            if (k)
                m.IsotopDataBase.Next();
            ASSERT_FALSE(m.IsotopDataBase.Eof());
            EXPECT_EQ(m.CurrentIsotopeSymbol(), sym);
            // RecNo counts from 0 and INDEX from 1, so the rows are numbered 1, 2, 3 in file
            // order.
            EXPECT_EQ(m.CurrentIsotopeIndex(), m.IsotopDataBase.RecNo() + 1);
            EXPECT_GT(m.CurrentIsotopeAbundance(), 0);
            sum += m.CurrentIsotopeAbundance();
        }
        EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-4);
        rowsSeen += n;
        el.MoveTo(elemRow);
    }
    // Together with the unique symbols, this means every isotope row belongs to exactly one
    // element.
    EXPECT_EQ(rowsSeen, m.IsotopDataBase.RecordCount());
    EXPECT_TRUE(symbols.count("D") && symbols.count("+") && symbols.count("-"));
    // The charge rows close the isotope table.
    rtl::TCsvTable& iso = m.IsotopDataBase;
    // The two last rows are + and -, and their masses are the same size with opposite signs.
    const int last = iso.RecordCount() - 1;
    iso.MoveTo(last - 1);
    EXPECT_EQ(m.CurrentIsotopeSymbol(), "+");
    EXPECT_NEAR(static_cast<double>(m.CurrentIsotopeMass()), -0.000548579909, 1e-12);
    iso.MoveTo(last);
    EXPECT_EQ(m.CurrentIsotopeSymbol(), "-");
    EXPECT_NEAR(static_cast<double>(m.CurrentIsotopeMass()), 0.000548579909, 1e-12);
}

namespace {

using TLines = std::vector<std::string>;

// A shipped table as its lines, without line ends.
TLines ShippedLines(const char* file)
{
    // A missing file gives no lines, and the size check in the caller then stops the test.
    std::ifstream in(rtl::ProgramFolder() + file);
    TLines lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The line end follows every line, the last one too, so the output can use Windows line ends.
std::string Text(const TLines& lines, const char* end = "\n")
{
    std::string out;
    for (const std::string& l : lines)
        out += l + end;
    return out;
}

// The 1-based line that begins with `start`.
int LineStarting(const TLines& lines, const std::string& start)
{
    // rfind with position 0 tests whether the line starts with start. The function returns a
    // 1-based line number, and 0 together with a test failure when no line matches.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0)
            return static_cast<int>(i) + 1;
    ADD_FAILURE() << "no line starts with " << start;
    return 0;
}

void SetField(TLines& lines, int line, int field, const std::string& value)
{
    std::vector<std::string> f;
    // line counts from 1.
    std::stringstream ss(lines[static_cast<size_t>(line - 1)]);
    for (std::string x; std::getline(ss, x, ';');)
        f.push_back(x);
    // Fields count from 0. at() throws for a field past the end.
    f.at(static_cast<size_t>(field)) = value;
    std::string joined;
    for (size_t i = 0; i < f.size(); ++i)
        joined += (i ? ";" : "") + f[i];
    lines[static_cast<size_t>(line - 1)] = joined;
}

std::string Refusal(const TLines& isotopes, const TLines& elements)
{
    // The fixture takes elements first, while Refusal takes isotopes first.
    TTableFixture f(Text(elements), Text(isotopes));
    try {
        // Any other exception leaves Refusal and fails the test.
        TPSEDModul m(f.Folder());
    } catch (const EDamagedTable& e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

// Each damage is refused at start with a text that names the file and the
// line, instead of giving wrong masses later.
TEST(Tables, DamagedTablesAreRefusedNamingTheFileAndTheLine)
{
    const TLines iso = ShippedLines("ISOTOPE.csv"), el = ShippedLines("ELEMENTE.csv");
    // Shows that the shipped tables were really read.
    ASSERT_GT(iso.size(), 280u);
    // The unaltered copies are accepted, so each refusal below comes from its own damage.
    ASSERT_EQ(Refusal(iso, el), "accepted");
    const int carbon = LineStarting(el, "6;C;"), helium = LineStarting(el, "2;He;");
    const int c12 = LineStarting(iso, "11;"), n14 = LineStarting(iso, "13;"), cl35 = LineStarting(iso, "35;");
    const int last = static_cast<int>(iso.size());
    struct Case {
        const char* name;
        std::function<void(TLines& iso, TLines& el)> damage;
        std::string text;
    };
    // Element field 3 is NOISO. Isotope fields 2, 4, 5 and 6 are ISO, ISOMASS, ISOABUNDAN and
    // ISOVAL. Raising carbon's NOISO to 3 makes its third row the nitrogen-14 line, and that line
    // is the one named. Lowering it to 1 leaves only carbon-12's abundance in the sum.
    const Case cases[] = {
        {"header only", [](TLines& i, TLines&) { i.resize(1); },
         "damaged 'ISOTOPE.csv', line 1: the table ends before row 1, which must hold hydrogen-1"},
        {"too many carbon rows", [&](TLines&, TLines& e) { SetField(e, carbon, 3, "3"); },
         "damaged 'ELEMENTE.csv', line " + std::to_string(carbon) +
             ": C has 3 isotope rows (NOISO), but 'ISOTOPE.csv', line " + std::to_string(n14) + " holds N"},
        {"too few carbon rows", [&](TLines&, TLines& e) { SetField(e, carbon, 3, "1"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(c12) + ": the abundances of C (NOISO 1 in 'ELEMENTE.csv', line " +
             std::to_string(carbon) + ") add up to 0.9893, not 1"},
        {"truncated", [](TLines& i, TLines&) { i.resize(100); i.back() = "99;36;84;Kr;"; },
         "damaged 'ISOTOPE.csv', line 100: ISOMASS '' is not a number"},
        {"mass no number", [&](TLines& i, TLines&) { SetField(i, c12, 4, "12.0x"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(c12) + ": ISOMASS '12.0x' is not a number"},
        {"mass infinite", [&](TLines& i, TLines&) { SetField(i, c12, 4, "inf"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(c12) + ": ISOMASS 'inf' is not a number"},
        {"valence no number", [&](TLines& i, TLines&) { SetField(i, c12, 6, "four"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(c12) + ": ISOVAL 'four' is not a whole number"},
        {"abundance above 1", [&](TLines& i, TLines&) { SetField(i, c12, 5, "98.93"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(c12) + ": ISOABUNDAN '98.93' is not a fraction between 0 and 1"},
        {"abundances off", [&](TLines& i, TLines&) { SetField(i, cl35, 5, "0.7"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(cl35) + ": the abundances of Cl (NOISO 2 in 'ELEMENTE.csv', line " +
             std::to_string(LineStarting(el, "17;Cl;")) + ") add up to 0.9422, not 1"},
        {"rows out of order", [](TLines& i, TLines&) { std::swap(i[20], i[21]); },
         "damaged 'ISOTOPE.csv', line 21: INDEX 21 where 20 belongs (the rows are numbered 1, 2, 3 ... in file order)"},
        {"addressed row", [&](TLines& i, TLines&) { SetField(i, c12, 2, "14"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(c12) + ": row 11 must hold carbon-12 (C 12), not C 14"},
        {"no charge rows", [](TLines& i, TLines&) { i.resize(i.size() - 2); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(last - 2) +
             ": the table must end with the rows of the charges + and -"},
        {"charge abundance 0", [&](TLines& i, TLines&) { SetField(i, last, 5, "0"); },
         "damaged 'ISOTOPE.csv', line " + std::to_string(last) + ": the abundance of the charge - must not be 0"},
        {"no element row of D", [](TLines&, TLines& e) { e.erase(e.begin() + 2); },
         "damaged 'ELEMENTE.csv': no row holds the symbol D - program must terminate!"},
        {"isotope row of no element",
         [&](TLines& i, TLines& e) {
             // Carbon-12 alone, its abundance made whole: carbon-13 is left over.
             SetField(e, carbon, 3, "1");
             SetField(i, c12, 5, "1");
         },
         "damaged 'ISOTOPE.csv', line " + std::to_string(c12 + 1) +
             ": the row of C belongs to no element of 'ELEMENTE.csv' (the NOISO of an element may be too small)"},
        {"too few helium rows", [&](TLines&, TLines& e) { SetField(e, helium, 3, "1"); },
         "damaged 'ISOTOPE.csv', line 5: the abundances of He (NOISO 1 in 'ELEMENTE.csv', line " +
             std::to_string(helium) + ") add up to 1.37E-6, not 1"},
        {"no isotope row", [&](TLines&, TLines& e) { e.push_back("120;Xx;Unknownium;1;Metal"); },
         "damaged 'ELEMENTE.csv', line " + std::to_string(el.size() + 1) +
             ": no row of 'ISOTOPE.csv' holds the symbol Xx"},
    };
    // Each case damages fresh copies of the shipped lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLines i = iso, e = el;
        c.damage(i, e);
        const std::string text = Refusal(i, e);
        // Compares only the expected start, because the text goes on.
        EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        // Every refusal must say that the program terminates.
        EXPECT_NE(text.find(" - program must terminate!"), std::string::npos) << text;
    }
}

TEST(Tables, AByteOrderMarkWindowsLineEndsAndAnElementWithoutStableIsotopesAreAccepted)
{
    TLines iso = ShippedLines("ISOTOPE.csv"), el = ShippedLines("ELEMENTE.csv");
    // An element without a stable isotope: one row with abundance 1, before
    // the charge rows.
    const int plus = static_cast<int>(iso.size()) - 2; // INDEX of the + row
    iso.insert(iso.end() - 2, std::to_string(plus) + ";120;299;Xx;299.5;1;3;0");
    SetField(iso, plus + 2, 0, std::to_string(plus + 1));
    SetField(iso, plus + 3, 0, std::to_string(plus + 2));
    el.push_back("120;Xx;Unknownium;1;Metal");
    // The UTF-8 byte order mark opens both files, and every line ends in "\r\n".
    const std::string bom = "\xEF\xBB\xBF";
    TTableFixture f(bom + Text(el, "\r\n"), bom + Text(iso, "\r\n"));
    TPSEDModul m(f.Folder());
    ASSERT_TRUE(m.LocateElementBySymbol("Xx"));
    EXPECT_EQ(m.CurrentElementIsotopeCount(), 1);
    ASSERT_TRUE(m.LocateIsotopeBySymbol("Xx"));
    // The same text passed through TextToFloat, so the masses must match exactly.
    EXPECT_EQ(m.CurrentIsotopeMass(), m.TextToFloat("299.5"));
    // Row 1 is still hydrogen, so the byte order mark did not become part of the first field.
    ASSERT_TRUE(m.LocateIsotopeByIndex(1));
    EXPECT_EQ(m.CurrentIsotopeSymbol(), "H");
}
