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
// A UTF-8 byte-order mark before the first line is passed over.
//
// Refused with a message naming the line: a cell that is no finite number,
// a negative m/z, intensity or width, and a list of more than LinkMaxPeaks
// peaks. The file is read in blocks, so memory follows the peaks kept.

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
