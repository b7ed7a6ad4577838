#pragma once
// Reading and writing measured isotope lists: the tab-separated peak lists
// that instrument vendors' analysis programs copy to the clipboard, and the
// program's own XML file. Everything is read into a new list first, so a
// caller replaces its rows only when the whole input was read.

#include "isotope_tools/measured_row.h"

#include <QString>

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
    int ErrorLine = 0; // 1-based line of the text that failed
    QString Message;   // for the user; empty when Ok
};

// Most rows a list may hold; more are refused with a message.
constexpr std::size_t MaxMeasuredRows = 10'000'000;

// The clipboard peak list. The header line is the line holding the first
// "m/z": its TAB-separated cells name the mass column ("m/z") and the
// intensity column ("I", or a cell containing "Int"; the last such cell
// wins). Each following non-empty line gives one row from those two cells,
// read with either decimal separator. CR LF, LF and CR line ends are taken.
// A cell that is no finite number, or a negative m/z or intensity, refuses
// the whole list (BadLine, naming the line).
TPeakListImport ParseClipboardPeakList(std::string_view text);

// The older fixed-layout list (mass, TAB, intensity, TAB on every line after
// the two header lines); kept for the hidden second import button.
TPeakListImport ParseFixedPeakList(std::string_view text);

// The XML file: every row in order, values with full double precision.
// Returns false and an error text naming the file and line (and the row
// whose mass or intensity is negative or not finite).
bool ReadIsotopeListXml(const QString& fileName, std::vector<TMeasuredRow>& rows, QString& error);
// Written whole or not at all; false and an error text on failure.
bool WriteIsotopeListXml(const QString& fileName, const std::vector<TMeasuredRow>& rows, QString& error);
