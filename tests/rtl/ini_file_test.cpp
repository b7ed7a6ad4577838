/*
 * Tests of TIniFile against real files in a per-test temporary folder. Each test writes bytes with
 * the fixture's Write, opens a TIniFile on the path and checks what the Read calls return. Where a
 * test changes values, it calls UpdateFile and compares the bytes on disk through Read. The cases
 * cover lookup that ignores case, defaults for missing or non-numeric values, keeping other
 * sections and line ends on a save, several encodings, and the refusal of unusable files with the
 * words of the message.
 */
#include "rtl/file_io.h"
#include "rtl/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

using namespace rtl;

namespace {

// Fixture giving each test its own folder and one file path inside it; TearDown removes the
// folder, so no test sees another's files.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the run's random seed and the test's name, so two tests of one run
        // never share a folder.
        dir = std::filesystem::temp_directory_path() /
              ("zorvane_ini_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Only the path is made here, not the file: a test that never calls Write starts with no
        // file, which the test for new files relies on.
        path = (dir / "test.cts").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const std::string& text)
    {
        // Binary mode keeps every byte, so "\r\n" and zero bytes reach the file untranslated.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    std::string Read() const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path dir;
    std::string path;
};

} // namespace

TEST_F(IniFile, ReadsAWindowsFileWithoutRegardToCase)
{
    // The text mixes a comment, a blank line, CR LF ends, a key holding a space, spaces around a
    // key and a value, two keys differing only in case, a quoted value and a hexadecimal number.
    Write("; written on Windows\r\n[Other]\r\nCharge=7\r\n\r\n[ELEMENTAL]\r\nrelative TOLERANCE=1\r\n"
          "  Charge =  -2  \r\nMassTol=5\r\nmasstol=9\r\nName=\"quoted value\"\r\nHex=0x1F\r\n");
    const TIniFile ini(path);
    EXPECT_TRUE(ini.SectionExists("elemental"));
    EXPECT_TRUE(ini.ReadBool("Elemental", "relative Tolerance", false));
    // "  Charge =  -2  " is found as "CHARGE" and read as -2, so the spaces around both the key
    // and the value are dropped.
    EXPECT_EQ(ini.ReadInteger("elemental", "CHARGE", 0), -2);
    // The same key in another section keeps its own value, so keys are looked up within their
    // section.
    EXPECT_EQ(ini.ReadInteger("Other", "Charge", 0), 7);
    // The first of two keys of one name counts.
    EXPECT_EQ(ini.ReadInteger("Elemental", "MassTol", 0), 5);
    // The enclosing quotes are not part of the value.
    EXPECT_EQ(ini.ReadString("Elemental", "Name", ""), "quoted value");
    // "0x1F" is read as 31, so ReadInteger takes hexadecimal after a 0x prefix.
    EXPECT_EQ(ini.ReadInteger("Elemental", "Hex", 0), 31);
    // No carriage return is left in any value.
    EXPECT_EQ(ini.ReadString("Elemental", "Hex", ""), "0x1F");
}

TEST_F(IniFile, MissingKeysAndTextThatIsNoNumberGiveTheDefault)
{
    // Each value is a different kind of text that is no integer: letters, nothing, a fraction, a
    // number beyond int, and a decimal comma.
    Write("[Elemental]\nCharge=abc\nDBEmin=\nMassTol=2.5\nBig=99999999999\nExact=2.25\nBad=2,5\n");
    const TIniFile ini(path);
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"Charge", 42}, {"DBEmin", 42}, {"MassTol", 42}, {"Big", 42}, {"Missing", 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger("Elemental", c.key, 42), c.expected);
    }
    EXPECT_FALSE(ini.ReadBool("Elemental", "Charge", false));
    EXPECT_TRUE(ini.ReadBool("Elemental", "Missing", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Elemental", "Exact", 0), 2.25);
    // "2,5" gives neither 2.5 nor 2; the comma makes the whole value fall back to the default -1.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Elemental", "Bad", -1), -1);
    // A missing section gives the default, as a missing key does.
    EXPECT_EQ(ini.ReadInteger("NoSection", "Charge", 3), 3);
}

TEST_F(IniFile, AWriteKeepsForeignSectionsKeysAndTheFilesLineEnds)
{
    // The section name is in lower case and its key in upper case, with a section before it and
    // one after it that the save must keep.
    Write("; comment\r\n[Foreign]\r\nKeep=me\r\n\r\n[elemental]\r\nCHARGE=1\r\nOwn=x\r\n\r\n[Tail]\r\nA=1\r\n");
    TIniFile ini(path);
    ini.WriteInteger("Elemental", "Charge", -3);
    ini.WriteInteger("Elemental", "MassTol", 5);
    ini.WriteString("New", "Key", "v");
    ini.UpdateFile();
    // An existing key keeps its place but takes the name as written ("Charge"). A new key follows
    // the last key of its section, before the blank line. A new section goes last, after a blank
    // line, and every line keeps CR LF.
    EXPECT_EQ(Read(), "; comment\r\n[Foreign]\r\nKeep=me\r\n\r\n[elemental]\r\nCharge=-3\r\nOwn=x\r\nMassTol=5\r\n"
                      "\r\n[Tail]\r\nA=1\r\n\r\n[New]\r\nKey=v\r\n");
    // Reading the saved file again shows that it parses back to the same values.
    const TIniFile back(path);
    EXPECT_EQ(back.ReadString("Foreign", "Keep", ""), "me");
    EXPECT_EQ(back.ReadInteger("Elemental", "Charge", 0), -3);
}

TEST_F(IniFile, NewFilesGetCrLfAndLfFilesStayLf)
{
    {
        TIniFile ini(path);
        ini.WriteFloat("S", "F", 0.1);
        ini.WriteBool("S", "B", true);
        ini.UpdateFile();
    }
    // With no file to take line ends from, the save uses CR LF; 0.1 is written as "0.1" and true
    // as "1".
    EXPECT_EQ(Read(), "[S]\r\nF=0.1\r\nB=1\r\n");
    Write("[S]\nA=1\n");
    TIniFile ini(path);
    ini.WriteInteger("S", "B", 2);
    ini.UpdateFile();
    // An LF file stays LF, and the new key follows the last one of its section.
    EXPECT_EQ(Read(), "[S]\nA=1\nB=2\n");
}

TEST_F(IniFile, FloatsReadBackExactly)
{
    TIniFile ini(path);
    // No UpdateFile is called, so this checks the text the object holds in memory. EXPECT_EQ
    // compares exactly, so values with no short decimal form, such as 1.0 / 3.0 and 1e-300, must
    // come back unchanged.
    for (double v : {2.5, 0.1, 1.0 / 3.0, 1e-300, -12345.678901234567}) {
        ini.WriteFloat("S", "V", v);
        EXPECT_EQ(ini.ReadFloat("S", "V", 0), v);
    }
}

TEST_F(IniFile, AFailedWriteLeavesTheOldFileWhole)
{
    Write("[S]\r\nA=1\r\n");
    // The path lies in a folder that does not exist: the read finds nothing, and the save must
    // throw EInOutError.
    TIniFile ini((dir / "missing-folder" / "x.cts").string());
    ini.WriteInteger("S", "A", 2);
    EXPECT_THROW(ini.UpdateFile(), EInOutError);
    TIniFile same(path);
    // With only read and search rights on the folder, nothing can be created or replaced in it,
    // and the old file must stay as it was.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    same.WriteInteger("S", "A", 2);
    // Root is not held back by folder rights, so both the failure and the unchanged bytes are
    // checked only for other users.
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_THROW(same.UpdateFile(), EInOutError);
    }
    // Full rights come back before the check and before TearDown, which could not remove the
    // folder's entries without them.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    if (::geteuid() != 0) {
        EXPECT_EQ(Read(), "[S]\r\nA=1\r\n");
    }
}

TEST_F(IniFile, CrOnlyAndUtf16FilesReadAsTheirTextAndKeepTheirForm)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string written; // after Charge is set to 3
    };
    // Builds UTF-16 LE from single-byte characters by following each byte with a zero byte, after
    // the little-endian mark.
    const auto utf16le = [](const std::string& ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    // The big-endian counterpart: the zero byte comes first.
    const auto utf16be = [](const std::string& ascii) {
        std::string out = "\xFE\xFF";
        for (char c : ascii)
            out += std::string{'\0', c};
        return out;
    };
    const std::string text = "[Elemental]\r\nCharge=2\r\nElement0=13\r\n";
    const std::string after = "[Elemental]\r\nCharge=3\r\nElement0=13\r\n";
    // The cases without a mark are expected back with one, while CR only, code page 1252 and the
    // mark before code page 1252 keep their exact form.
    const Case cases[] = {
        {"CR only", "[Elemental]\rCharge=2\rElement0=13\r", "[Elemental]\rCharge=3\rElement0=13\r"},
        {"UTF-16 LE", utf16le(text), utf16le(after)},
        {"UTF-16 BE", utf16be(text), utf16be(after)},
        {"UTF-16 LE without mark", utf16le(text).substr(2), utf16le(after)},
        {"code page 1252 comment", "; M\xFCller\n[Elemental]\nCharge=2\nElement0=13\n",
         "; M\xFCller\n[Elemental]\nCharge=3\nElement0=13\n"},
        {"UTF-16 BE without mark", utf16be(text).substr(2), utf16be(after)},
        // Nothing but the zero bytes tells the encoding here.
        {"UTF-16 BE without mark, a first line beyond ASCII", utf16be("\xC4nderung\r\n" + text).substr(2),
         utf16be("\xC4nderung\r\n" + after)},
        {"UTF-16 LE without mark, a first line beyond ASCII", utf16le("\xC4nderung\r\n" + text).substr(2),
         utf16le("\xC4nderung\r\n" + after)},
        {"UTF-8 mark before code page 1252", "\xEF\xBB\xBF; M\xFCller\r\n" + text,
         "\xEF\xBB\xBF; M\xFCller\r\n" + after},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.bytes);
        TIniFile ini(path);
        // Every form must read as the same two values and, after one change, be written back in
        // its own form.
        EXPECT_TRUE(ini.SectionExists("elemental"));
        EXPECT_EQ(ini.ReadInteger("Elemental", "Charge", 0), 2);
        EXPECT_EQ(ini.ReadInteger("Elemental", "Element0", 0), 13);
        ini.WriteInteger("Elemental", "Charge", 3);
        ini.UpdateFile();
        EXPECT_EQ(Read(), c.written);
    }
}

TEST_F(IniFile, AFolderAHugeFileOrBytesThatAreNoTextAreRefusedInPlainWords)
{
    // A folder named like a settings file, to be opened as one.
    std::filesystem::create_directory(dir / "folder.cts");
    const auto file = [&](const char* name, const std::string& bytes) {
        const std::string p = (dir / name).string();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    };
    struct Case {
        std::string name;
        const char* why;
    };
    // Each case pairs a path with words its error message must hold.
    const Case cases[] = {
        {(dir / "folder.cts").string(), "it is a folder"},
        {file("huge.cts", std::string((16u << 20) + 1, 'x')), "larger than 16 MB"},
        // Half a character: the file was cut short or is damaged. Its values
        // are not guessed at, and a save does not write over it.
        {file("odd.cts", std::string("\xFF\xFE[\0E\0]\0\r\0\n\0" "C\0=\0" "2", 17)), "line 2 holds bytes"},
        {file("surrogate.cts", std::string("\xFE\xFF\0[\0E\0]\0\r\0\n\xDC\x00\0=\0" "2", 18)), "line 2 holds bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Opening must throw; a constructor that returns counts as a failure.
            TIniFile ini(c.name);
            ADD_FAILURE() << "read";
        } catch (const EInOutError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.name), std::string::npos) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
            // The message must not carry the standard library's stream wording.
            EXPECT_EQ(message.find("basic_filebuf"), std::string::npos) << message;
        }
    }
    // No name: nothing to read, and the write says so.
    TIniFile none("");
    none.WriteInteger("S", "A", 1);
    try {
        none.UpdateFile();
        ADD_FAILURE() << "written";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Cannot write a file: no file name was given.");
    }
}
