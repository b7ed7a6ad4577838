#include "engine/tables.h"
#include "rtl/convert.h"
#include "table_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

TEST(Tables, MissingFilesAreReportedIsotopeTableFirst)
{
    TTableFixture none("", "");
    try {
        TPSEDModul m(none.Folder());
        FAIL();
    } catch (const EMissingTable& e) {
        EXPECT_STREQ(e.what(), "missing 'ISOTOPE.csv' - program must terminate!");
    }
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
    TTableFixture f(kElementHeader, "INDEX;ISO;ISOOZ;ISOSYM;ISOMASS;ISOABUNDAN;ISOVAL;ISODBE\n");
    EXPECT_THROW(TPSEDModul m(f.Folder()), rtl::EDatabaseError);
}

TEST(Tables, TextToFloatTakesEitherSeparator)
{
    for (char sep : {'.', ','}) {
        SCOPED_TRACE(sep);
        TPSEDModul m = *PSEDModul;
        m.FDecimalPoint = sep;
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
    ASSERT_TRUE(m.LocateElementBySymbol("Cl"));
    EXPECT_EQ(m.CurrentElementName(), "Chlorine");
    EXPECT_EQ(m.CurrentAtomicNumber(), 17);
    EXPECT_FALSE(m.LocateElementBySymbol("c"));
    EXPECT_EQ(m.CurrentElementName(), "Chlorine"); // the row stays
    ASSERT_TRUE(m.LocateIsotopeBySymbol("C"));
    EXPECT_EQ(m.CurrentIsotopeMassNumber(), 12);
    EXPECT_EQ(m.CurrentIsotopeIndex(), 11);
    m.IsotopDataBase.Next();
    EXPECT_EQ(m.CurrentIsotopeMassNumber(), 13);
    EXPECT_EQ(m.CurrentIsotopeSymbol(), "C");
    EXPECT_FALSE(m.LocateIsotopeByIndex(100000));
    EXPECT_EQ(m.CurrentIsotopeMassNumber(), 13);
}

TEST(ShippedTables, FixedIndexRowsHoldTheirIsotopes)
{
    struct Row { int index; const char* symbol; int massNumber; };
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
    for (el.First(); !el.Eof(); el.Next()) {
        const std::string sym = el.FieldByName("ELEMSYM");
        const int n = m.CurrentElementIsotopeCount();
        SCOPED_TRACE(sym);
        EXPECT_TRUE(symbols.insert(sym).second) << "duplicate element row";
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 10);
        const int elemRow = el.RecNo();
        ASSERT_TRUE(m.LocateIsotopeBySymbol(sym));
        long double sum = 0;
        for (int k = 0; k < n; ++k) {
            if (k)
                m.IsotopDataBase.Next();
            ASSERT_FALSE(m.IsotopDataBase.Eof());
            EXPECT_EQ(m.CurrentIsotopeSymbol(), sym);
            EXPECT_EQ(m.CurrentIsotopeIndex(), m.IsotopDataBase.RecNo() + 1);
            EXPECT_GT(m.CurrentIsotopeAbundance(), 0);
            sum += m.CurrentIsotopeAbundance();
        }
        EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-4);
        rowsSeen += n;
        el.MoveTo(elemRow);
    }
    EXPECT_EQ(rowsSeen, m.IsotopDataBase.RecordCount());
    EXPECT_TRUE(symbols.count("D") && symbols.count("+") && symbols.count("-"));
    // The charge rows close the isotope table.
    rtl::TCsvTable& iso = m.IsotopDataBase;
    const int last = iso.RecordCount() - 1;
    iso.MoveTo(last - 1);
    EXPECT_EQ(m.CurrentIsotopeSymbol(), "+");
    EXPECT_NEAR(static_cast<double>(m.CurrentIsotopeMass()), -0.000548579909, 1e-12);
    iso.MoveTo(last);
    EXPECT_EQ(m.CurrentIsotopeSymbol(), "-");
    EXPECT_NEAR(static_cast<double>(m.CurrentIsotopeMass()), 0.000548579909, 1e-12);
}
