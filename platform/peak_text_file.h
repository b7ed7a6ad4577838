#pragma once
// A peak-list text export as an analysis of the peak link: one spectrum,
// named after the file. Lines in front of the header are skipped (titles,
// spectrum descriptions). The header names the columns; cells are separated
// by tabs or semicolons (commas when the header has neither), numbers use
// "," or "." as the decimal point.
//
//   m/z      I       S/N     FWHM    Res.    Area
//   501.25   1200    85.1    0.021   23869   31.5
//
// Column names are matched without regard to case, units in brackets left
// out: m/z ("m/z", "mz", "mass"), intensity ("I", "Int", "Intens.",
// "Intensity"; relative columns such as "I %" or "Rel. Intens." are not
// taken), signal-to-noise ("S/N", "SN", "SNR"), width ("FWHM", "Width"),
// resolution ("Res.", "Resolution": gives the width as m/z / resolution when
// there is no width column) and "Area". m/z and intensity are required.
// The text may be UTF-8 (with or without byte-order mark), UTF-16 (either
// way round, with or without mark) or the Windows code page, with lines
// ended by CR LF, LF or a lone CR, as rtl/text_file.h reads text files.
//
// Refused with a message naming the line: a cell that is no finite number,
// a negative m/z, intensity or width, bytes that are no UTF-16 text, a line
// of more than a million characters (no peak list has one: a file without
// line ends is refused after its first megabyte), and a list of more than
// LinkMaxPeaks peaks. The file is read in blocks, so memory follows the
// peaks kept.

#include "platform/peak_link.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TPeakTextAnalysis : public TLinkAnalysis {
public:
    // Reads the whole list; raises EPeakLinkError for a file that is
    // missing, has no header naming m/z and intensity, or holds a refused
    // cell (the message names the line).
    explicit TPeakTextAnalysis(const QString& fileName);

    int SpectrumCount() const override { return 1; }
    QString SpectrumName(int i) const override;
    std::vector<TLinkPeak> PeakList(int i) const override;

    // The peaks of a text held in memory; `source` names it in messages.
    static std::vector<TLinkPeak> ParsePeakText(const QByteArray& text, const QString& source);

private:
    std::vector<TLinkPeak> FPeaks;
};
