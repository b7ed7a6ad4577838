#pragma once
// An mzML file as an analysis of the peak link. Opening reads only the
// file's index (or, for a file without a usable index, finds the spectra
// with one pass over the file in blocks), so a file of gigabytes opens
// without being held in memory. The file stays open while the analysis
// lives; a spectrum's peaks are read from its place in the file when they
// are asked for: the bytes of that one spectrum are read and scanned as
// they are (no text conversion, no copy of the base64 text), giving the m/z
// and intensity arrays, and the signal-to-noise, width (or resolution) and
// area arrays where the file holds them; base64 with or without zlib, 32- or
// 64-bit floats or integers.
//
// A spectrum is refused (EPeakLinkError naming the file and spectrum) when
// it holds profile data: marked so, or marked neither centroid nor profile
// and judged so from its m/z values (LooksLikeProfileData); when it states
// more than MaxPeaks values, checked before anything is decoded; and when a
// peak has an m/z, intensity or width that is negative or not finite.

#include "engine/huge_pages.h"
#include "platform/peak_link.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class TMzMLAnalysis : public TLinkAnalysis {
public:
    // Raises EPeakLinkError for a file that is missing, no mzML, or ends
    // before its last element.
    explicit TMzMLAnalysis(const QString& fileName);
    ~TMzMLAnalysis() override;

    int SpectrumCount() const override { return static_cast<int>(FSpectra.size()); }
    QString SpectrumName(int i) const override;
    std::vector<TLinkPeak> PeakList(int i) const override;

    // How the spectra were found: from the file's index, or by a pass over it.
    bool UsedIndex() const { return FUsedIndex; }
    // Largest number of peaks a spectrum may hold: what the windows can
    // list and keep.
    static constexpr std::int64_t MaxPeaks = LinkMaxPeaks;
    // The blocks in which a file without an index is searched.
    static constexpr qint64 ScanBlockSize = 1 << 20;

private:
    struct TEntry {
        std::int64_t Offset = 0; // byte position of "<spectrum"
        std::int64_t End = -1;   // where the next spectrum starts, -1 when unknown
        QString Id;
    };
    bool ReadIndex(const QByteArray& tail);
    void ScanSpectra();
    void NoteWhereSpectraEnd();
    // Whether a start tag of `element` (any namespace prefix) is at `offset`
    // (or after blanks there).
    bool ElementStartsAt(std::int64_t offset, std::string_view element, bool afterBlanks = false) const;
    // Reads up to `length` bytes at `offset` into FBuffer.
    void ReadAt(std::int64_t offset, std::int64_t length) const;
    // An attribute value or text of the file as the program shows it:
    // entity references resolved, in the file's declared encoding.
    QString Decoded(std::string_view text) const;
    QString ErrorPrefix(int i) const;

    mutable QFile FFile;
    // The bytes last read: the index, or one spectrum.
    mutable std::vector<char, MS::TPatternAllocator<char, false>> FBuffer;
    std::vector<TEntry> FSpectra;
    bool FUsedIndex = false;
    bool FLatin1 = false; // the file declares a one-byte encoding, not UTF-8
};
