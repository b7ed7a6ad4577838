#pragma once
// Reading and writing measured isotope lists: the tab-separated peak lists
// that instrument vendors' analysis programs copy to the clipboard, and the
// program's own XML file. Everything is read into a new list first, so a
// caller replaces its rows only when the whole input was read.

#include "isotope_tools/measured_row.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct TPeakListImport {
    enum TStatus {
        Ok,
        NoText,          // nothing to read
        NoHeader,        // no "m/z" anywhere
        NoMassColumn,    // a header line without a cell "m/z"
        NoIntensityColumn,
        NoRows,          // a header and no data line
        BadLine,         // a data line whose mass or intensity is no number
        TooManyRows,
    };
    TStatus Status = NoText;
    std::vector<TMeasuredRow> Rows;
    int MassColumn = -1;
    int IntensityColumn = -1;
    int ColumnCount = 0;
    std::int64_t ErrorLine = 0; // 1-based line of the text that failed
    QString Message;   // for the user; empty when Ok
};

// Most rows a list may hold; more are refused with a message, by every
// reader before it reads the first value.
constexpr std::size_t MaxMeasuredRows = 10'000'000;

// The clipboard peak list. The header line is the line holding the first
// "m/z": its TAB-separated cells name the mass column ("m/z") and the
// intensity column ("I", or a cell containing "Int"; the last such cell
// wins). Each following non-empty line gives one row from those two cells,
// read with either decimal separator. CR LF, LF and CR line ends are taken.
// A cell that is no finite number, or a negative m/z or intensity, refuses
// the whole list (BadLine, naming the line). A list of more data lines than
// MaxMeasuredRows is refused (TooManyRows) once they are counted, before
// any value is read; the rows of a list that is read take no more room than
// they need.
TPeakListImport ParseClipboardPeakList(std::string_view text);
// The clipboard's text as Qt hands it over: a list that is too long is
// refused before the text is converted; otherwise it reads as its UTF-8
// bytes.
TPeakListImport ParseClipboardPeakList(QStringView text);

// The older fixed-layout list (mass, TAB, intensity, TAB on every line after
// the two header lines); kept for the hidden second import button.
TPeakListImport ParseFixedPeakList(std::string_view text);
TPeakListImport ParseFixedPeakList(QStringView text);

// The XML file: every row in order, values with full double precision.
// Returns false and an error text naming the file and line (and the row
// whose mass or intensity is negative or not finite). The row tags are
// counted first, a block at a time: a file of more than MaxMeasuredRows
// rows is refused before any row is read.
bool ReadIsotopeListXml(const QString& fileName, std::vector<TMeasuredRow>& rows, QString& error);
// Written whole or not at all; false and an error text on failure.
bool WriteIsotopeListXml(const QString& fileName, const std::vector<TMeasuredRow>& rows, QString& error);
