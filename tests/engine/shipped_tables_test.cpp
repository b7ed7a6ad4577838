// What tools/make_tables writes into the shipped tables: every element of
// the periodic table, natural abundances that sum to 1, and the longest-lived
// isotope of each element without a stable one.

#include "engine/element.h"
#include "engine/tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace {

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The source folder: tests/data's grandparent.
std::filesystem::path SourceFolder()
{
    const char* data = std::getenv("ZORVANE_TEST_DATA");
    return std::filesystem::path(data ? data : ZORVANE_TEST_DATA_DIR).parent_path().parent_path();
}

} // namespace

TEST(ShippedTables, EveryElementUpToRoentgeniumHasRows)
{
    TPSEDModul& m = *PSEDModul;
    std::map<int, int> isotopes; // atomic number -> NOISO
    rtl::TCsvTable& el = m.ElementDataBase;
    for (el.First(); !el.Eof(); el.Next()) {
        const std::string sym = el.FieldByName("ELEMSYM");
        if (sym != "D" && sym != "+" && sym != "-")
            isotopes[m.CurrentAtomicNumber()] = m.CurrentElementIsotopeCount();
    }
    for (int z = 1; z <= 111; ++z) {
        SCOPED_TRACE(z);
        ASSERT_TRUE(isotopes.count(z));
        EXPECT_GE(isotopes[z], 1);
    }
    EXPECT_EQ(isotopes.size(), 111u);
}

TEST(ShippedTables, ElementsWithoutAStableIsotopeHaveTheirLongestLived)
{
    struct Case {
        const char* symbol;
        int massNumber;
        double mass;
    };
    // bodr's masses; Pu-244 and Cm-247, for which bodr lists no half-life,
    // outlive every isotope of theirs that it gives one for.
    const Case cases[] = {{"Tc", 97, 96.906365},     {"Pm", 145, 144.912749}, {"Po", 209, 208.9824304},
                          {"Rn", 222, 222.0175777},  {"Ra", 226, 226.0254098}, {"Np", 237, 237.0481734},
                          {"Pu", 244, 244.064204},   {"Cm", 247, 247.070354}, {"Rg", 272, 272.15362}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        MS::TElement e;
        ASSERT_TRUE(e.Set(-1, c.symbol, 1));
        ASSERT_EQ(e.IsotopeCount(), 1);
        const TIsotop iso = e.GetIsotope(1);
        EXPECT_EQ(iso.MassNumber, c.massNumber);
        EXPECT_EQ(iso.Abundance, 1);
        EXPECT_NEAR(static_cast<double>(iso.Mass), c.mass, 1e-9);
        EXPECT_NEAR(static_cast<double>(e.AverageMass()), c.mass, 1e-9);
        EXPECT_EQ(e.NominalMass(), c.massNumber);
    }
}

TEST(ShippedTables, AbundancesOfEachElementSumToOne)
{
    TPSEDModul& m = *PSEDModul;
    rtl::TCsvTable& el = m.ElementDataBase;
    for (el.First(); !el.Eof(); el.Next()) {
        const std::string sym = el.FieldByName("ELEMSYM");
        SCOPED_TRACE(sym);
        const int n = m.CurrentElementIsotopeCount();
        const int row = el.RecNo();
        ASSERT_TRUE(m.LocateIsotopeBySymbol(sym));
        long double sum = 0;
        for (int k = 0; k < n; ++k, m.IsotopDataBase.Next())
            sum += m.CurrentIsotopeAbundance();
        // bodr's silicon summed to 1.000001, so totals showed over 100 %.
        EXPECT_NEAR(static_cast<double>(sum), 1.0, 1e-12);
        el.MoveTo(row);
    }
}

TEST(ShippedTables, TheGeneratorWritesTheShippedTables)
{
    const std::filesystem::path bodr = "/usr/share/bodr/isotopes.xml";
    // make test installs both; a check that is skipped would let the tables
    // drift from their source unnoticed.
    ASSERT_TRUE(std::filesystem::exists(bodr)) << "needs the Debian package bodr";
    ASSERT_EQ(std::system("python3 --version > /dev/null 2>&1"), 0) << "needs python3";
    const std::filesystem::path src = SourceFolder();
    const std::filesystem::path out = std::filesystem::temp_directory_path() / ("zorvane-tables-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);
    const std::string cmd = "python3 '" + (src / "tools" / "make_tables").string() + "' /usr/share/bodr '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const char* name : {"ELEMENTE.csv", "ISOTOPE.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(out / name), ReadFile(src / "data" / name));
    }
    std::filesystem::remove_all(out);
}
