#include "rtl/error_text.h"
#include "rtl/file_io.h"
#include "rtl/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using namespace rtl;

namespace {

class TextFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("zorvane_text_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path dir;
};

// A message a user may be shown: it names the file and holds none of the
// library's words.
void ExpectPlainMessage(const std::string& message, const std::string& file)
{
    EXPECT_NE(message.find(file), std::string::npos) << message;
    for (const char* raw : {"basic_filebuf", "::", "ios_base", "bad_alloc", "\"\""})
        EXPECT_EQ(message.find(raw), std::string::npos) << message;
}

} // namespace

TEST(TextEncoding, EachEncodingReadsAsItsTextAndIsWrittenBackByteForByte)
{
    const std::string mueller = "AG M\xC3\xBC" "ller"; // UTF-8
    struct Case {
        const char* name;
        std::string bytes;
        TTextEncoding encoding;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"UTF-8", mueller + "\n", TTextEncoding::Utf8, mueller + "\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + mueller, TTextEncoding::Utf8Bom, mueller},
        {"code page 1252", std::string("AG M\xFCller\r\n\x80 5\x92s\x81"), TTextEncoding::Cp1252,
         mueller + "\r\n\xE2\x82\xAC 5\xE2\x80\x99s\xC2\x81"},
        {"UTF-16 LE with mark", std::string("\xFF\xFE" "A\0\xFC\0\r\0\n\0\xAC\x20", 12), TTextEncoding::Utf16LE,
         "A\xC3\xBC\r\n\xE2\x82\xAC"},
        {"UTF-16 BE with mark", std::string("\xFE\xFF\0A\0\xFC\xD8\x3D\xDE\x00", 10), TTextEncoding::Utf16BE,
         "A\xC3\xBC\xF0\x9F\x98\x80"},
        {"UTF-16 LE without mark", std::string("[\0E\0]\0", 6), TTextEncoding::Utf16LE, "[E]"},
        {"empty", "", TTextEncoding::Utf8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedText d = DecodeText(c.bytes);
        EXPECT_EQ(d.Encoding, c.encoding);
        EXPECT_EQ(d.Text, c.text);
        if (c.encoding != TTextEncoding::Utf16LE || c.bytes.substr(0, 2) == "\xFF\xFE")
            EXPECT_EQ(EncodeText(d.Text, d.Encoding), c.bytes);
    }
    // Every byte of code page 1252, the five undefined ones included.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const TDecodedText d = DecodeText(all);
    ASSERT_EQ(d.Encoding, TTextEncoding::Cp1252);
    EXPECT_EQ(EncodeText(d.Text, TTextEncoding::Cp1252), all);
    EXPECT_TRUE(CanEncode(d.Text, TTextEncoding::Cp1252));
    EXPECT_FALSE(CanEncode("\xE2\x86\x92", TTextEncoding::Cp1252)); // an arrow
    EXPECT_EQ(EncodeText("a\xE2\x86\x92", TTextEncoding::Cp1252), "a?");
}

TEST(TextEncoding, InvalidUtf8IsReadAsCodePage1252)
{
    // Overlong, a surrogate, cut short: none is UTF-8.
    for (const std::string bytes : {"\xC0\xAF", "\xED\xA0\x80", "ab\xC3"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(DecodeText(bytes).Encoding, TTextEncoding::Cp1252);
    }
}

TEST(TextLines, CrLfLfAndLoneCrEndLines)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        std::string end;
    };
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}, "\r\n"},
        {"a\nb", {"a", "b"}, "\n"},
        {"a\rb\rc\r", {"a", "b", "c"}, "\r"},
        {"a\r\rb", {"a", "", "b"}, "\r"},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}, "\n"},
        {"single", {"single"}, "\r\n"},
        {"", {}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string end;
        EXPECT_EQ(SplitLines(c.text, &end), c.lines);
        EXPECT_EQ(end, c.end);
    }
}

TEST_F(TextFile, ReadingSaysInPlainWordsWhatFailedAndWhere)
{
    const std::string file = Write("small.txt", "0123456789");
    EXPECT_EQ(ReadFileAll(file), "0123456789");
    struct Case {
        std::string name;
        size_t limit;
        const char* cause;
    };
    const Case cases[] = {
        {(dir / "missing.txt").string(), 100, "does not exist"},
        {dir.string(), 100, "is a folder"},
        {file, 9, "larger than"},
        {"/dev/null", 100, "not an ordinary file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadFileAll(c.name, c.limit);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            ExpectPlainMessage(e.what(), c.name);
            EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
        }
    }
    for (auto call : {+[] { ReadFileAll(""); }, +[] { WriteFileAtomic("", "x"); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find("no file name was given"), std::string::npos) << e.what();
            ExpectPlainMessage(e.what(), "");
        }
    }
}

TEST_F(TextFile, LibraryErrorsArePutIntoPlainWords)
{
    // What the library itself raises, for real.
    std::vector<std::pair<std::string, std::string>> shown; // message, expected words
    try {
        throw std::bad_alloc();
    } catch (const std::exception& e) {
        shown.emplace_back(ErrorText(e), "not enough memory");
    }
    try {
        std::ifstream in(dir.string());
        in.exceptions(std::ios::badbit | std::ios::failbit);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.get();
        ADD_FAILURE() << "reading a folder raised nothing";
    } catch (const std::exception& e) {
        shown.emplace_back(ErrorText(e), "could not be read or written");
    }
    try {
        std::filesystem::file_size(dir / "missing.txt");
    } catch (const std::exception& e) {
        shown.emplace_back(ErrorText(e), "missing.txt\" could not be used");
    }
    try {
        (void)std::vector<int>(2).at(5);
    } catch (const std::exception& e) {
        shown.emplace_back(ErrorText(e), "unexpected error");
    }
    try {
        (void)std::stoi("x");
    } catch (const std::exception& e) {
        shown.emplace_back(ErrorText(e), "unexpected error");
    }
    ASSERT_EQ(shown.size(), 5u);
    for (const auto& [message, words] : shown) {
        SCOPED_TRACE(message);
        EXPECT_NE(message.find(words), std::string::npos);
        ExpectPlainMessage(message, "");
    }
    // The program's own messages pass as they are.
    EXPECT_EQ(ErrorText(EInOutError("Cannot write the file \"a.cts\": Permission denied")),
              "Cannot write the file \"a.cts\": Permission denied");
    EXPECT_EQ(ErrorText(std::length_error("The fine structure would hold too many peaks.")),
              "The fine structure would hold too many peaks.");
    EXPECT_EQ(ErrorText(std::runtime_error("")), UnexpectedErrorText());
}
