#pragma once
// Reading the user's text files whatever program wrote them: a whole file
// with a plain-words error, the text in the encodings Windows and Linux
// programs leave (UTF-8 with or without byte order mark, UTF-16 either way
// round, and the Windows "ANSI" code page 1252 for everything else), and
// lines ended by CR LF, LF or a lone CR.
//
// Code page 1252 is read byte for byte: the five bytes it leaves undefined
// (81, 8D, 8F, 90, 9D) become the control characters of the same number, as
// Windows reads them, so a file decoded and encoded again is the same file.
//
// Example: the bytes "AG M\xFCller\r" read as Cp1252 text "AG Müller" with
// the line end "\r"; EncodeText gives the same bytes back.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// The whole file as bytes. Raises EInOutError (rtl/file_io.h) when there is
// no file name, the file does not exist, is a folder, cannot be read or is
// larger than `maxBytes`; the message names the file and says why.
std::string ReadFileAll(const std::string& fileName, std::size_t maxBytes = 256u << 20);

// Cp1252Bom: the mark of UTF-8 before text in code page 1252, as some
// editors leave a file they converted only in part.
enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Cp1252, Cp1252Bom };

struct TDecodedText {
    std::string Text; // UTF-8, without byte order mark
    TTextEncoding Encoding = TTextEncoding::Utf8;
    // Lines (1-based, as SplitLines counts them) that hold bytes which are
    // no text of the encoding: in UTF-16 half a surrogate pair, or a last
    // byte without its partner. Each such spot is U+FFFD in Text; a reader
    // says where they are rather than take them as entries.
    std::vector<int> UndecodableLines;
};

// UTF-16 is recognised by its byte order mark, or without one by its zero
// bytes: in the first 4 KB at least every fourth character has a zero
// high byte, and zeros stand at that side of the characters four times as
// often as at the other; failing that, a first character that is ASCII
// beside a zero byte tells. Text that is valid UTF-8 is UTF-8; anything
// else is code page 1252.
TDecodedText DecodeText(std::string_view bytes);
// Raises EInOutError naming the file and the first line of the text that
// holds bytes which are no text, for readers that take a file whole or not
// at all.
void RequireDecodable(const TDecodedText& text, const std::string& fileName);
// "line 3 holds bytes that are no UTF-16 text (...)", "lines 2, 5 hold
// ...": the words of the message for readers that say it in their own way;
// more than five lines are counted after the first five.
std::string UndecodableLinesText(const std::vector<int>& lines);
// The UTF-8 text in that encoding (with its byte order mark where it has
// one). Characters code page 1252 lacks become "?".
std::string EncodeText(std::string_view utf8, TTextEncoding encoding);
// Every character of the text exists in the encoding.
bool CanEncode(std::string_view utf8, TTextEncoding encoding);
// The encoding a file read in `encoding` is written back in: its own when
// it holds every character of the text, else UTF-8 (with its mark when the
// file had one).
TTextEncoding WritableEncoding(std::string_view utf8, TTextEncoding encoding);

// Lines of a text ended by CR LF, LF or CR (mixed too); a last line without
// an end counts, an end at the very end of the text starts no further line.
// `lineEnd`, when given, receives the first line end found, CR LF when the
// text has none.
std::vector<std::string> SplitLines(std::string_view text, std::string* lineEnd = nullptr);

// The lines of a text that arrives in pieces (a file read in blocks), one
// by one: the lines SplitLines gives of DecodeText's text, with the same
// undecodable ones, so that memory follows the longest line rather than
// the file. The encoding is told by the first 4 KB as DecodeText tells it;
// text that is no UTF-16 is taken line by line as UTF-8 where it is UTF-8
// and as code page 1252 elsewhere.
//
// A line longer than `maxLineBytes` (in UTF-8) stops the reading there:
// Feed and Finish return false from then on and LongLine() names it, so a
// file without line ends costs no more than one such line.
//
// Example: Feed("a\r") and Feed("\nb"), then Finish(), hand on "a" and "b".
class TTextLineReader {
public:
    using TSink = std::function<void(std::string_view line, bool undecodable)>;

    TTextLineReader(std::size_t maxLineBytes, TSink sink);

    // Hands on every line the piece completes; false once a line is too long.
    bool Feed(std::string_view bytes);
    // The end of the text: hands on its last line.
    bool Finish();
    // The 1-based number of the line that was too long; 0 while none was.
    long long LongLine() const { return FLongLine; }
    // The encoding as the first bytes tell it (Utf8 or Utf8Bom for any
    // text that is no UTF-16); valid once 4 KB or the end were read.
    TTextEncoding Encoding() const { return FEncoding; }

private:
    bool Start(std::string_view head);
    bool Take(std::string_view bytes);
    bool TakeWide(std::string_view bytes);
    void Char(char32_t c, bool undecodable);
    void EmitNarrow(std::string_view line);
    void EmitLine();
    bool TooLong();

    std::size_t FMax;
    TSink FSink;
    bool FStarted = false;
    std::string FHead; // bytes held until the encoding is known
    TTextEncoding FEncoding = TTextEncoding::Utf8;
    bool FWide = false;
    // UTF-16 cut between pieces: a byte without its partner, a high surrogate.
    int FOddByte = -1;
    char32_t FHigh = 0;
    std::string FLine; // the line so far
    bool FLineBad = false;
    bool FAfterCR = false; // an LF next still belongs to the last line end
    long long FLines = 0; // lines handed on (a file may hold billions)
    long long FLongLine = 0;
};

} // namespace rtl
