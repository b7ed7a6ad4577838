#include "engine/formula.h"
#include "rtl/convert.h"
#include "rtl/file_io.h"
#include "file_size_limit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using MS::TFormula;

namespace {

class PatternFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zorvane-patterns-XXXXXX";
        dir_ = mkdtemp(tmpl);
        savedSep_ = rtl::DecimalSeparator();
    }
    void TearDown() override
    {
        rtl::SetDecimalSeparator(savedSep_);
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t FilesInDir() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_))
            ++n;
        return n;
    }

    std::string dir_;
    char savedSep_ = '.';
};

const char* const kHeader = "Mass;Abundance;Rel.Abundance;Multiplicity\r\n";

} // namespace

TEST_F(PatternFile, SinglePeakWithPointAndComma)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("F2"));
    ASSERT_NE(f.FineStructure(3, false, false), nullptr);
    rtl::SetDecimalSeparator('.');
    f.SaveFineStructureCsv(Path("F2-HR.csv"));
    EXPECT_EQ(Read(Path("F2-HR.csv")), std::string(kHeader) + "37.99680644;1;1;1\r\n");
    rtl::SetDecimalSeparator(',');
    f.SaveFineStructureCsv(Path("F2-HR.csv"));
    EXPECT_EQ(Read(Path("F2-HR.csv")), std::string(kHeader) + "37,99680644;1;1;1\r\n");
}

TEST_F(PatternFile, FineAndClusteredChlorine)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("Cl2"));
    rtl::SetDecimalSeparator('.');
    ASSERT_NE(f.FineStructure(5, false, false), nullptr);
    f.SaveFineStructureCsv(Path("Cl2-HR.csv"));
    EXPECT_EQ(Read(Path("Cl2-HR.csv")), std::string(kHeader) +
                                            "69.93770536;0.57426084;1;1\r\n"
                                            "71.93475527;0.36707832;0.639218791237793;1\r\n"
                                            "73.93180518;0.05866084;0.102150165767877;1\r\n");
    // The relative abundances are e^(ln P) divided in 80 bits and held as
    // doubles: within 1e-15 of 0.36707832 / 0.57426084 = 0.6392187912377936.
    // No valid clustered list: computed with 9 digits, tolerance 0.8, window 1.0.
    f.SaveClusteredPatternCsv(Path("Cl2-LR.csv"));
    EXPECT_TRUE(f.FClusterValid);
    EXPECT_EQ(Read(Path("Cl2-LR.csv")), std::string(kHeader) +
                                            "69.93770536;0.57426084;1;1\r\n"
                                            "71.93475527;0.36707832;0.639218791237793;1\r\n"
                                            "73.93180518;0.05866084;0.102150165767877;1\r\n");
    // A valid clustered list is written as it stands.
    ASSERT_EQ(f.ClusteredPattern(5, false, 3, 0, true)->size(), 1u);
    f.SaveClusteredPatternCsv(Path("Cl2-LR.csv"));
    EXPECT_EQ(Read(Path("Cl2-LR.csv")), std::string(kHeader) + "69.93770536;0.57426084;1;1\r\n");
}

TEST_F(PatternFile, EmptyAndMissingLists)
{
    TFormula f;
    TIsoPeakList empty;
    f.SavePatternCsv(Path("empty.csv"), &empty);
    EXPECT_EQ(Read(Path("empty.csv")), kHeader);

    // Nothing is written without a list or a name.
    f.SavePatternCsv(Path("null.csv"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Path("null.csv")));
    f.SavePatternCsv("", &empty);
    ASSERT_TRUE(f.Parse("C6H6"));
    f.SaveFineStructureCsv(Path("none-HR.csv"));
    EXPECT_FALSE(std::filesystem::exists(Path("none-HR.csv")));
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(PatternFile, ExponentsAndOverwrite)
{
    TIsoPeakList list(1);
    list[0].Mass = 1234.5L;
    list[0].Abundance = 1.5e-7L;
    list[0].RelAbundance = 2.5e-5;
    list[0].Multiplicity = 12;
    TFormula f;
    rtl::SetDecimalSeparator(',');
    std::ofstream(Path("p.csv")) << "an older, longer file that must disappear completely\n\n\n";
    f.SavePatternCsv(Path("p.csv"), &list);
    EXPECT_EQ(Read(Path("p.csv")), std::string(kHeader) + "1234,5;1,5E-7;2,5E-5;12\r\n");
}

TEST_F(PatternFile, UnwritableTargetRaisesAndKeepsTheOldFile)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("Cl2"));
    ASSERT_NE(f.FineStructure(3, false, false), nullptr);

    // Missing folder.
    EXPECT_THROW(f.SaveFineStructureCsv(Path("no/such/folder.csv")), rtl::EInOutError);
    // A folder in place of the file.
    std::filesystem::create_directory(Path("sub"));
    try {
        f.SaveFineStructureCsv(Path("sub"));
        ADD_FAILURE() << "no error";
    } catch (const rtl::EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("sub"), std::string::npos) << e.what();
    }
    // A folder without write permission keeps the old file as it was and no
    // temporary file behind (root may write anyway; then the test says nothing).
    std::ofstream(Path("sub/old.csv")) << "old";
    chmod(Path("sub").c_str(), 0555);
    if (access(Path("sub").c_str(), W_OK) != 0) {
        EXPECT_THROW(f.SaveFineStructureCsv(Path("sub/old.csv")), rtl::EInOutError);
        EXPECT_EQ(Read(Path("sub/old.csv")), "old");
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Path("sub")))
            ++n;
        EXPECT_EQ(n, 1u);
    }
    chmod(Path("sub").c_str(), 0755);

    // A write-protected file is not replaced.
    std::ofstream(Path("ro.csv")) << "keep";
    chmod(Path("ro.csv").c_str(), 0444);
    if (access(Path("ro.csv").c_str(), W_OK) != 0) {
        EXPECT_THROW(f.SaveFineStructureCsv(Path("ro.csv")), rtl::EInOutError);
        EXPECT_EQ(Read(Path("ro.csv")), "keep");
    }
}

// A disk that fills up while the file is written, which stops root too:
// the old file stays as it was, and no temporary file is left behind.
TEST_F(PatternFile, AFullDiskKeepsTheOldFile)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C6H12O6"));
    ASSERT_NE(f.FineStructure(5, false, false), nullptr);
    std::filesystem::create_directory(Path("full"));
    std::ofstream(Path("full/old.csv")) << "old";
    {
        const TFileSizeLimit full(64);
        EXPECT_THROW(f.SaveFineStructureCsv(Path("full/old.csv")), rtl::EInOutError);
    }
    EXPECT_EQ(Read(Path("full/old.csv")), "old");
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Path("full")))
        ++n;
    EXPECT_EQ(n, 1u);
}

// The two files of one export are written both or neither: a clustered
// pattern that fits and a fine structure that does not leave both old files.
TEST_F(PatternFile, BothPatternFilesOrNeither)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C20H30Cl2Br"));
    ASSERT_NE(f.FineStructure(5, false, false), nullptr);
    ASSERT_NE(f.ClusteredPattern(5, false, 0.8L, 0, false), nullptr);
    const std::string lr = Path("x-LR.csv"), hr = Path("x-HR.csv");
    f.SaveClusteredPatternCsv(Path("lr.csv"));
    f.SaveFineStructureCsv(Path("hr.csv"));
    const std::string lrText = Read(Path("lr.csv")), hrText = Read(Path("hr.csv"));
    ASSERT_LT(lrText.size() + 100, hrText.size());

    std::ofstream(lr) << "old LR";
    std::ofstream(hr) << "old HR";
    {
        const TFileSizeLimit full(lrText.size() + 50);
        EXPECT_THROW(f.SavePatternFilesCsv(lr, hr), rtl::EInOutError);
    }
    EXPECT_EQ(Read(lr), "old LR");
    EXPECT_EQ(Read(hr), "old HR");
    // Neither file existed: neither exists afterwards.
    std::filesystem::remove(lr);
    std::filesystem::remove(hr);
    {
        const TFileSizeLimit full(lrText.size() + 50);
        EXPECT_THROW(f.SavePatternFilesCsv(lr, hr), rtl::EInOutError);
    }
    EXPECT_FALSE(std::filesystem::exists(lr));
    EXPECT_FALSE(std::filesystem::exists(hr));
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_))
        ++n;
    EXPECT_EQ(n, 2u); // lr.csv and hr.csv of the reference only

    // With room both are written, byte for byte as the single calls write them.
    f.SavePatternFilesCsv(lr, hr);
    EXPECT_EQ(Read(lr), lrText);
    EXPECT_EQ(Read(hr), hrText);
}

TEST_F(PatternFile, ExistingPermissionsAndLinksAreKept)
{
    const std::string target = Path("target.csv");
    std::ofstream(target) << "x";
    chmod(target.c_str(), 0640);
    std::filesystem::create_symlink(target, Path("link.csv"));
    rtl::WriteFileAtomic(Path("link.csv"), "abc\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.csv")));
    EXPECT_EQ(Read(target), "abc\r\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesInDir(), 2u);
}
