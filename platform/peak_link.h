#pragma once
// The link to analysis data. The polymer tool and the search window read
// peak lists from an analysis program: they attach to it, list its open
// analyses, the spectra of an analysis and the peaks of a spectrum. Here
// the analyses are files the user opens: mzML files (each spectrum of the
// file is a spectrum of the link) and peak-list text exports (one spectrum
// in each file). Spectra and analyses are numbered from 1, as the analysis
// programs number them.
//
// Every failure (a missing or unreadable file, a file that is no mzML or
// peak list, a damaged spectrum, an index out of range, a call while the
// link is not attached) raises EPeakLinkError with a message for the user;
// the application's exception display shows it. A failed call changes
// nothing: a failed Open adds no analysis, a failed PeakList returns no
// part of a list.
//
// Example:
//   TPeakLink link;
//   link.Connect();
//   TLinkAnalysis& a = link.Open("/data/run1.mzML");
//   for (int i = 1; i <= a.SpectrumCount(); ++i)
//       qDebug() << a.SpectrumName(i) << a.PeakList(i).size();
//   link.Disconnect(); // closes run1.mzML

#include "engine/mass_peak.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Most peaks a spectrum of an analysis may hold, in an mzML file or a peak
// list: what the windows can list and keep (a mass list of this many peaks
// takes about 100 MB). Larger spectra are refused before their peaks are
// read.
constexpr std::int64_t LinkMaxPeaks = 1'000'000;

class EPeakLinkError : public std::runtime_error {
public:
    explicit EPeakLinkError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One peak of a spectrum's peak list. Values the file does not hold are 0.
struct TLinkPeak {
    double Mz = 0;
    double Intensity = 0;
    double Area = 0;
    double SignalToNoise = 0;
    double Width = 0; // full width at half maximum, in m/z units
};

// The full width at half maximum that a resolving power gives a peak at
// m/z `mz` (width = m/z / resolution). A resolution of 0 states none: the
// width is 0. A resolution below 1 would make the peak wider than its own
// m/z (1e-300 would give a width of 5e302 at m/z 500, and the windows would
// show that resolving power again): such a value, or a negative one, gives
// no peak width and raises the link's error, whose message begins with
// where() (made only then: the readers call this for every peak).
template <class Where>
double LinkPeakWidth(double mz, double resolution, const Where& where)
{
    if (resolution == 0)
        return 0;
    if (!(resolution >= 1))
        throw EPeakLinkError(QString("%1 the resolution %2 gives no peak width; a resolution is 1 or more (or 0 "
                                     "where none is given).")
                                 .arg(where(), QString::number(resolution, 'g', 15)));
    return mz / resolution;
}

// One open analysis: a file and its spectra.
class TLinkAnalysis {
public:
    virtual ~TLinkAnalysis() = default;
    // The file with its full path, and its name without the folder.
    const QString& FileName() const { return FFileName; }
    QString Name() const;

    virtual int SpectrumCount() const = 0;
    // Spectrum i (1-based): its name, and its peaks in the file's order.
    virtual QString SpectrumName(int i) const = 0;
    virtual std::vector<TLinkPeak> PeakList(int i) const = 0;

protected:
    explicit TLinkAnalysis(QString fileName) : FFileName(std::move(fileName)) {}
    // Raises the link's error unless 1 <= i <= SpectrumCount().
    void CheckSpectrumIndex(int i) const;

private:
    QString FFileName;
};

// Opens an mzML file or a peak-list text file (told apart by their first
// characters). Only the index of an mzML file is read here; the peaks of a
// spectrum are read when it is asked for.
std::unique_ptr<TLinkAnalysis> OpenAnalysisFile(const QString& fileName);

// The file dialog that stands in for opening an analysis in the analysis
// program; the chosen file, or an empty text when cancelled.
QString AskForAnalysisFile(const QString& title, const QString& start = QString());

// A spectrum's peak list as the windows keep it: measured-peak records
// numbered from 1 (No) with m/z and intensity, and with allFields also area,
// signal-to-noise and width (else those stay 0). Reads with the wait cursor;
// raises the link's error as PeakList does.
std::vector<TMassPeak> ReadLinkMassList(const TLinkAnalysis& analysis, int spectrum, bool allFields);

// The attached analysis program with its open analyses.
class TPeakLink {
public:
    TPeakLink();
    ~TPeakLink();
    TPeakLink(const TPeakLink&) = delete;
    TPeakLink& operator=(const TPeakLink&) = delete;

    // Attaching cannot fail: the program is this one.
    void Connect() { FConnected = true; }
    // Closes every analysis the link opened and detaches.
    void Disconnect();
    bool IsConnected() const { return FConnected; }

    int AnalysisCount() const;
    TLinkAnalysis& Analysis(int i); // 1-based
    // Opens a file as the last analysis; on failure nothing changes.
    TLinkAnalysis& Open(const QString& fileName);
    // Closes analysis i (1-based); the later ones move down by one.
    void Close(int i);

private:
    void CheckConnected() const;
    void CheckAnalysisIndex(int i) const;

    bool FConnected = false;
    std::vector<std::unique_ptr<TLinkAnalysis>> FAnalyses;
};
