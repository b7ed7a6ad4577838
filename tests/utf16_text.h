#pragma once
// Text as a UTF-16 file holds it, for the tests of readers that take files
// written by Windows programs ("Unicode" text).

#include <QByteArray>
#include <QString>

// `text` in UTF-16, big- or little-endian, after its byte-order mark unless
// `mark` is false.
inline QByteArray Utf16Bytes(const QString& text, bool bigEndian, bool mark = true)
{
    QByteArray out = mark ? (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) : QByteArray();
    for (QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}
