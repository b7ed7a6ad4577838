#pragma once
// An mzML file as an analysis of the peak link. Opening reads only the
// file's index (or, for a file without a usable index, finds the spectra
// with one pass over the file in blocks), so a file of gigabytes opens
// without being held in memory. A spectrum's peaks are read from its place
// in the file when they are asked for: the m/z and intensity arrays, and the
// signal-to-noise, width (or resolution) and area arrays where the file holds
// them; base64 with or without zlib, 32- or 64-bit floats or integers.

#include "platform/peak_link.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QFile;

class TMzMLAnalysis : public TLinkAnalysis {
public:
    // Raises EPeakLinkError for a file that is missing, no mzML, or ends
    // before its last element.
    explicit TMzMLAnalysis(const QString& fileName);

    int SpectrumCount() const override { return static_cast<int>(FSpectra.size()); }
    QString SpectrumName(int i) const override;
    std::vector<TLinkPeak> PeakList(int i) const override;

    // How the spectra were found: from the file's index, or by a pass over it.
    bool UsedIndex() const { return FUsedIndex; }
    // Largest number of peaks a spectrum may hold (guards memory against a
    // damaged length field).
    static constexpr std::int64_t MaxPeaks = 50'000'000;

private:
    struct TEntry {
        std::int64_t Offset = 0; // byte position of "<spectrum"
        QString Id;
    };
    bool ReadIndex(QFile& file, const QByteArray& tail);
    void ScanSpectra(QFile& file);
    QString ErrorPrefix(int i) const;

    std::vector<TEntry> FSpectra;
    bool FUsedIndex = false;
};
