#pragma once
// An mzML file as an analysis of the peak link. Opening reads only the
// file's header and index (or, for a file without a usable index, finds the
// spectra with one pass over the file in blocks), so a file of gigabytes
// opens without being held in memory. The file stays open while the
// analysis lives; a spectrum's peaks are read from its place in the file
// when they are asked for: the bytes of that one spectrum are read and
// scanned as they are (no text conversion, no copy of the base64 text),
// giving the m/z and intensity arrays, and the signal-to-noise, width (or
// resolution) and area arrays where the file holds them; base64 with or
// without zlib, 32- or 64-bit floats or integers. Array types given through
// the header's referenceable parameter groups are read as if written in
// place, and so is base64 text with comments, CDATA sections or character
// references in it.
//
// The index is trusted only as far as it fits the file: it must list as many
// spectra as the file states, its first and last entries must point at
// spectra, and an entry that turns out not to point at its spectrum when
// that is read is mended by one search of the file.
//
// A spectrum is refused (EPeakLinkError naming the file and spectrum) when
// it holds profile data: marked so, or marked neither centroid nor profile
// and judged so from its m/z values (LooksLikeProfileData); when it states
// more than MaxPeaks values, checked before anything is decoded; when its
// encoded data do not hold exactly the values it states (also none where it
// states 0, and zlib data followed by further bytes); and when a peak has an
// m/z, intensity or width that is negative or not finite, or a resolution
// that gives no width (LinkPeakWidth).

#include "engine/huge_pages.h"
#include "platform/peak_link.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A cvParam or userParam of a referenceable parameter group, with its
// attribute values as the file writes them (references unresolved).
struct TMzMLParam {
    bool User = false;
    std::string Accession, Name, Value;
};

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
    // The largest blocks in which the file is searched.
    static constexpr qint64 ScanBlockSize = 1 << 20;

private:
    struct TEntry {
        std::int64_t Offset = 0; // byte position of "<spectrum"
        std::int64_t End = -1;   // where the next spectrum starts, -1 when unknown
        QString Id;
    };
    // Hands every start, empty and end tag from byte `from` on to `visit`
    // (the tag and its byte position) until it returns false or the file
    // ends; comments, CDATA sections and processing instructions are passed
    // over however long they are.
    template <class Visit>
    void WalkTags(std::int64_t from, const Visit& visit) const;
    void ReadHeader();
    bool ReadIndex(const QByteArray& tail);
    void ScanSpectra();
    // Takes what the header says: the parameter groups and the spectrum
    // count. `kind` is that of the tag (start, empty or end tag).
    void NoteHeaderTag(int kind, std::string_view name, std::string_view attributes);
    // Mends the entries of the index that do not lead to their spectra, by
    // one search of the file; false when that was done already or the file
    // has changed since it was opened.
    bool FindSpectraAgain() const;
    bool FileChanged() const;
    void NoteWhereSpectraEnd() const;
    // Whether a start tag of `element` (any namespace prefix) is at `offset`
    // (or after blanks there).
    bool ElementStartsAt(std::int64_t offset, std::string_view element, bool afterBlanks = false) const;
    // Reads up to `length` bytes at `offset` into FBuffer.
    void ReadAt(std::int64_t offset, std::int64_t length) const;
    // An attribute value or text of the file as the program shows it:
    // entity references resolved, in the file's declared encoding.
    QString Decoded(std::string_view text) const;
    // The parameters of the group a reference names; nullptr when the file
    // holds no such group.
    const std::vector<TMzMLParam>* ParamGroup(std::string_view ref) const;
    QString ErrorPrefix(int i) const;

    mutable QFile FFile;
    // The bytes last read: the index, or one spectrum.
    mutable std::vector<char, MS::TPatternAllocator<char, false>> FBuffer;
    // Mutable: an index entry that proves wrong is mended on reading.
    mutable std::vector<TEntry> FSpectra;
    mutable bool FSearchedAgain = false;
    bool FUsedIndex = false;
    bool FLatin1 = false; // the file declares a one-byte encoding, not UTF-8
    std::int64_t FStatedCount = -1; // the spectrum list's count, -1 when not given
    std::vector<std::vector<TMzMLParam>> FGroups;
    QHash<QString, qsizetype> FGroupIds; // group id -> position in FGroups
    std::size_t FGroupBytes = 0;
    bool FInGroup = false; // while the header is read: inside a group
    // The file as it was opened: size and modification time.
    std::int64_t FOpenedSize = 0;
    std::int64_t FOpenedTime = 0;
};
