/*
 * Tests of the text layer. DecodeText finds a file's encoding, turns it into UTF-8 and lists the
 * lines it could not decode, while EncodeText and CanEncode go the other way. SplitLines breaks
 * text at any line end and reports the end to write. TTextLineReader must give the same lines from
 * bytes fed in pieces and stop at a line over its limit. ReadFileAll, WriteFileAtomic and
 * ErrorText must turn each failure into a message a user can read.
 */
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

// Fixture with a fresh folder per test, named from the random seed and the test's name; Write puts
// raw bytes in a file there and returns its path.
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
    // Beside naming the file, a message must hold none of these pieces. "\"\"" rules out quoting
    // an empty file name, so a message about an empty name may not read as one about a file called
    // "".
    for (const char* raw : {"basic_filebuf", "::", "ios_base", "bad_alloc", "\"\""})
        EXPECT_EQ(message.find(raw), std::string::npos) << message;
}

} // namespace

TEST(TextEncoding, EachEncodingReadsAsItsTextAndIsWrittenBackByteForByte)
{
    // The expected text of every decoded case is UTF-8.
    const std::string mueller = "AG M\xC3\xBC" "ller"; // UTF-8
    struct Case {
        const char* name;
        std::string bytes;
        TTextEncoding encoding;
        std::string text;
    };
    // Each case gives raw bytes, the encoding DecodeText must find, and the UTF-8 text it must
    // give.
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
        {"UTF-16 BE without mark", std::string("\0[\0E\0]", 6), TTextEncoding::Utf16BE, "[E]"},
        // The first character tells nothing; the zero bytes beside the
        // others do.
        {"UTF-16 BE without mark, a first character beyond ASCII",
         std::string("\x4E\x2D\0\r\0\n\0C\0h\0=\0" "2", 14), TTextEncoding::Utf16BE,
         "\xE4\xB8\xAD\r\nCh=2"},
        {"UTF-16 LE without mark, a first character beyond ASCII",
         std::string("\xFC\0\r\0\n\0C\0h\0=\0" "2\0", 14), TTextEncoding::Utf16LE, "\xC3\xBC\r\nCh=2"},
        {"UTF-16 BE without mark, a character of Latin Extended-A first",
         std::string("\x01\x00\0a\0b\0c\0d", 10), TTextEncoding::Utf16BE, "\xC4\x80" "abcd"},
        // A stray zero byte makes no UTF-16 of text that has its own.
        {"UTF-8 with a zero byte", std::string("Glycine;Gly;C2H3NO\0\r\nAla", 24), TTextEncoding::Utf8,
         std::string("Glycine;Gly;C2H3NO\0\r\nAla", 24)},
        {"UTF-8 padded with zero bytes", "abc" + std::string(64, '\0'), TTextEncoding::Utf8,
         "abc" + std::string(64, '\0')},
        // Some editors keep the mark of UTF-8 before text of the Windows
        // code page; it is written back as it came.
        {"UTF-8 mark before code page 1252", "\xEF\xBB\xBF" "AG M\xFCller\r\n", TTextEncoding::Cp1252Bom,
         mueller + "\r\n"},
        {"empty", "", TTextEncoding::Utf8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedText d = DecodeText(c.bytes);
        EXPECT_EQ(d.Encoding, c.encoding);
        EXPECT_EQ(d.Text, c.text);
        // None of these inputs may report an undecodable line.
        EXPECT_TRUE(d.UndecodableLines.empty());
        // UTF-16 is written with its mark.
        const bool marked = c.bytes.substr(0, 2) == "\xFF\xFE" || c.bytes.substr(0, 2) == "\xFE\xFF";
        // The round trip is checked for every case except unmarked UTF-16, which is written back
        // with a mark and so cannot match its input.
        if ((c.encoding != TTextEncoding::Utf16LE && c.encoding != TTextEncoding::Utf16BE) || marked) {
            EXPECT_EQ(EncodeText(d.Text, d.Encoding), c.bytes);
        }
    }
    // Every byte of code page 1252, the five undefined ones included.
    std::string all;
    // Bytes 1 through 255 in one string: this is no valid UTF-8, so DecodeText must choose code
    // page 1252, and encoding back must give every byte again.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const TDecodedText d = DecodeText(all);
    ASSERT_EQ(d.Encoding, TTextEncoding::Cp1252);
    EXPECT_EQ(EncodeText(d.Text, TTextEncoding::Cp1252), all);
    EXPECT_TRUE(CanEncode(d.Text, TTextEncoding::Cp1252));
    EXPECT_FALSE(CanEncode("\xE2\x86\x92", TTextEncoding::Cp1252)); // an arrow
    // A character with no code page 1252 form becomes '?', so three bytes of input give one byte
    // of output.
    EXPECT_EQ(EncodeText("a\xE2\x86\x92", TTextEncoding::Cp1252), "a?");
}

TEST(TextEncoding, BytesThatAreNoUtf16TextAreNamedByTheirLine)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        std::vector<int> lines;
    };
    const std::string bad = "\xEF\xBF\xBD"; // U+FFFD
    // Each case gives bytes, the text with U+FFFD in place of each bad unit, and the 1-based
    // numbers of the lines that hold one.
    const Case cases[] = {
        {"odd last byte, LE", std::string("\xFF\xFE" "A\0\r\0\n\0B\0C", 11), "A\r\nB" + bad, {2}},
        {"odd last byte, BE", std::string("\xFE\xFF\0A\0\r\0B\0", 9), "A\rB" + bad, {2}},
        {"odd last byte after a line end", std::string("\xFF\xFE" "A\0\n\0\x42", 7), "A\n" + bad, {2}},
        {"lone low surrogate", std::string("\xFF\xFE" "A\0\r\0\n\0\x00\xDC\r\0\n\0B\0", 16),
         "A\r\n" + bad + "\r\nB", {2}},
        {"high surrogate before a plain character", std::string("\xFE\xFF\xD8\x3D\0A", 6), bad + "A", {1}},
        {"high surrogate at the end", std::string("\xFE\xFF\0A\0\n\0\n\xD8\x3D", 10), "A\n\n" + bad, {3}},
        {"two lines", std::string("\xFF\xFE\x00\xDC\r\0\x00\xDC", 8), bad + "\r" + bad, {1, 2}},
        {"pair intact", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedText d = DecodeText(c.bytes);
        EXPECT_EQ(d.Text, c.text);
        EXPECT_EQ(d.UndecodableLines, c.lines);
        // SplitLines counts the lines alike.
        const std::vector<std::string> lines = SplitLines(d.Text);
        for (int n : d.UndecodableLines) {
            // ASSERT stops the loop before lines could be indexed past its end.
            ASSERT_LE(n, static_cast<int>(lines.size()));
            EXPECT_NE(lines[static_cast<size_t>(n - 1)].find(bad), std::string::npos) << n;
        }
    }
}

TEST(TextEncoding, InvalidUtf8IsReadAsCodePage1252)
{
    // Overlong, a surrogate, cut short: none is UTF-8.
    for (const std::string bytes : {"\xC0\xAF", "\xED\xA0\x80", "ab\xC3"}) {
        SCOPED_TRACE(bytes);
        // One invalid sequence anywhere is enough to make the whole text code page 1252.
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
    // The reported end is that of the first line break, and CR LF when there is none. A final line
    // end adds no empty last line, while two ends in a row give an empty line between them.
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

// The lines of a text read in pieces are those of the text read whole, in
// every encoding and with every line end, wherever the pieces are cut.
TEST(TextLines, ReadInPiecesTheyAreTheLinesOfTheWholeText)
{
    // Builds UTF-16 from char16_t units, high byte first for big-endian, with or without a mark; a
    // character beyond the Basic Multilingual Plane is already two units in a u16string.
    const auto utf16 = [](std::u16string_view text, bool big, bool mark) {
        std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char16_t u : text) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    // The list mixes all three line ends, blank lines and characters beyond ASCII, one of them
    // beyond the Basic Multilingual Plane, so that cuts can fall inside a unit, a pair or a CR LF.
    const std::u16string list = u"m/z\tI\r\n100,5\t1\r101\t2\n\r\nM\u00fcller \u2013 \U0001F600\r\n\r\n";
    const std::u16string broken = u"m/z\tI\r\n\xDC00\r\n102\t3";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8, CR LF", "m/z\tI\r\n100.5\t1\r\n101\t2\r\n"},
        {"UTF-8 with mark, CR only", "\xEF\xBB\xBFm/z\tI\r100.5\t1\r101\t2\r"},
        {"code page 1252, LF, no last end", "M\xFCller\n\n101\t2"},
        {"mark before code page 1252", "\xEF\xBB\xBFM\xFCller\r\n"},
        {"UTF-16 LE", utf16(list, false, true)},
        {"UTF-16 BE", utf16(list, true, true)},
        {"UTF-16 BE without mark", utf16(list, true, false)},
        {"UTF-16 LE without mark", utf16(list, false, false)},
        {"UTF-16 with a lone surrogate and an odd last byte", utf16(broken, false, true) + "x"},
        {"a lone CR at the end", "a\r"},
        {"one byte", "a"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedText whole = DecodeText(c.bytes);
        const std::vector<std::string> expected = SplitLines(whole.Text);
        // Pieces of 1, 2, 3 and 7 bytes cut through the mark, units, pairs and CR LF at many
        // offsets; size() + 1 feeds all the bytes at once.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, c.bytes.size() + 1}) {
            SCOPED_TRACE(piece);
            std::vector<std::string> lines;
            std::vector<int> bad;
            // The callback gets each line without its end and a flag for undecodable bytes; the
            // number is taken after the line is added, so it is 1-based like UndecodableLines.
            TTextLineReader reader(1000, [&](std::string_view line, bool undecodable) {
                lines.emplace_back(line);
                if (undecodable)
                    bad.push_back(static_cast<int>(lines.size()));
            });
            for (size_t at = 0; at < c.bytes.size(); at += piece)
                ASSERT_TRUE(reader.Feed(std::string_view(c.bytes).substr(at, piece)));
            // Finish hands on a last line that has no line end.
            ASSERT_TRUE(reader.Finish());
            EXPECT_EQ(lines, expected);
            EXPECT_EQ(bad, whole.UndecodableLines);
            // LongLine stays 0, since no line comes near the limit of 1000.
            EXPECT_EQ(reader.LongLine(), 0);
        }
    }
}

TEST(TextLines, ALineLongerThanTheLimitStopsTheReadingAtOnce)
{
    struct Case {
        const char* name;
        std::string head; // the lines before the long one
        std::string unit; // repeated without a line end
        size_t unitWidth; // bytes of a character
        int line;
    };
    const Case cases[] = {
        {"no line end at all", "", "100.0000\t1", 1, 1},
        {"after two lines", "m/z\tI\r\n1\t2\r\n", "x", 1, 3},
        {"UTF-16", std::string("\xFF\xFE" "a\0\r\0", 6), std::string("1\0", 2), 2, 2},
    };
    // Longer than the first 4 KB, which are held until they tell the encoding.
    constexpr size_t limit = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int lines = 0;
        TTextLineReader reader(limit, [&](std::string_view line, bool) {
            EXPECT_LE(line.size(), limit);
            ++lines;
        });
        // The lines before the long one are short and must be taken.
        ASSERT_TRUE(reader.Feed(c.head));
        // `limit` characters are a line; one more is too many.
        std::string body;
        // The body holds exactly limit characters: 5000 bytes, or 10000 for UTF-16, where each
        // unit is two bytes.
        while (body.size() < limit * c.unitWidth)
            body += c.unit;
        // Repeating a 10-byte unit overshoots, so the body is cut back to exactly limit *
        // unitWidth bytes.
        body.resize(limit * c.unitWidth);
        // A line of exactly limit characters with no end yet is still accepted.
        EXPECT_TRUE(reader.Feed(body));
        EXPECT_EQ(reader.LongLine(), 0);
        // One more unit makes the line limit + 1 characters long: Feed returns false, and LongLine
        // gives that line's 1-based number.
        EXPECT_FALSE(reader.Feed(c.unit));
        EXPECT_EQ(reader.LongLine(), c.line);
        // Nothing more is taken or handed on.
        EXPECT_FALSE(reader.Feed("\n"));
        EXPECT_FALSE(reader.Finish());
        // Only the lines before the long one reach the callback: none, two and one.
        EXPECT_EQ(lines, c.line - 1);
    }
    // Exactly at the limit the line is whole; in a short text the limit
    // holds as well.
    std::vector<std::string> lines;
    // With a limit of 3, "abc" is exactly at it and passes whole.
    TTextLineReader reader(3, [&](std::string_view line, bool) { lines.emplace_back(line); });
    EXPECT_TRUE(reader.Feed("abc\r\nde"));
    EXPECT_TRUE(reader.Finish());
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "de"}));
    // The over-long "abcd" is the last line and has no end, so only Finish can catch it; Feed
    // still returns true.
    TTextLineReader shortText(3, [&](std::string_view, bool) {});
    EXPECT_TRUE(shortText.Feed("ab\nabcd"));
    EXPECT_FALSE(shortText.Finish());
    EXPECT_EQ(shortText.LongLine(), 2);
}

TEST(TextLines, LinesOfCodePage1252AndUtf8ReadEachAsWhatItIs)
{
    // Read whole, a file is one or the other; read in pieces, each line is.
    std::vector<std::string> lines;
    // Each line is judged by itself here, so the code page 1252 line and the UTF-8 line come out
    // as the same UTF-8 text.
    TTextLineReader reader(100, [&](std::string_view line, bool) { lines.emplace_back(line); });
    EXPECT_TRUE(reader.Feed("M\xFCller\nM\xC3\xBCller\n"));
    EXPECT_TRUE(reader.Finish());
    EXPECT_EQ(lines, (std::vector<std::string>{"M\xC3\xBCller", "M\xC3\xBCller"}));
}

TEST_F(TextFile, ReadingSaysInPlainWordsWhatFailedAndWhere)
{
    const std::string file = Write("small.txt", "0123456789");
    // Under the default limit, ReadFileAll returns the file's bytes unchanged.
    EXPECT_EQ(ReadFileAll(file), "0123456789");
    struct Case {
        std::string name;
        size_t limit;
        const char* cause;
    };
    // Each case gives a path, a size limit and words of the cause; a limit of 9 makes the 10-byte
    // file one byte too large.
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
    // The unary plus turns each lambda without captures into a plain function pointer, so both
    // share one type in the list. Passing "" to ExpectPlainMessage checks only the forbidden
    // pieces, since find("") always succeeds.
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
    // Each block raises a real exception of the library, so ErrorText is tested on the library's
    // own what() text.
    try {
        throw std::bad_alloc();
    } catch (const std::exception& e) {
        shown.emplace_back(ErrorText(e), "not enough memory");
    }
    try {
        // The stream is bound to a folder with exceptions switched on; the first step that fails
        // throws std::ios_base::failure.
        std::ifstream in(dir.string());
        in.exceptions(std::ios::badbit | std::ios::failbit);
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.get();
        ADD_FAILURE() << "reading a folder raised nothing";
    } catch (const std::exception& e) {
        shown.emplace_back(ErrorText(e), "could not be read or written");
    }
    try {
        // file_size on a missing path throws std::filesystem::filesystem_error, whose plain form
        // must quote the file name.
        const auto size = std::filesystem::file_size(dir / "missing.txt");
        ADD_FAILURE() << "a missing file has the size " << size;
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
    // ASSERT makes sure all five blocks threw before their messages are checked.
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
    // An empty message is replaced by the general text that UnexpectedErrorText gives.
    EXPECT_EQ(ErrorText(std::runtime_error("")), UnexpectedErrorText());
}
