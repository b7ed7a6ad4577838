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
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// The whole file as bytes. Raises EInOutError (rtl/file_io.h) when there is
// no file name, the file does not exist, is a folder, cannot be read or is
// larger than `maxBytes`; the message names the file and says why.
std::string ReadFileAll(const std::string& fileName, std::size_t maxBytes = 256u << 20);

enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Cp1252 };

struct TDecodedText {
    std::string Text; // UTF-8, without byte order mark
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// UTF-16 is recognised by its byte order mark, or without one by a first
// character that is ASCII with a zero byte beside it; text that is valid
// UTF-8 is UTF-8; anything else is code page 1252.
TDecodedText DecodeText(std::string_view bytes);
// The UTF-8 text in that encoding (with its byte order mark where it has
// one). Characters code page 1252 lacks become "?".
std::string EncodeText(std::string_view utf8, TTextEncoding encoding);
// Every character of the text exists in the encoding.
bool CanEncode(std::string_view utf8, TTextEncoding encoding);

// Lines of a text ended by CR LF, LF or CR (mixed too); a last line without
// an end counts, an end at the very end of the text starts no further line.
// `lineEnd`, when given, receives the first line end found, CR LF when the
// text has none.
std::vector<std::string> SplitLines(std::string_view text, std::string* lineEnd = nullptr);

} // namespace rtl
