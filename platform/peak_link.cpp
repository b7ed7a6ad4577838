/*
 * Implements the link to analysis data. OpenAnalysisFile picks the reader from a file's first
 * bytes. TPeakLink keeps the opened analyses in a vector of owning pointers that callers index
 * from 1. ReadLinkMassList turns a spectrum's TLinkPeak list into numbered mass-list records.
 * AnalysisCount, Analysis, Open and Close each check first that the link is connected, so after
 * Disconnect they raise EPeakLinkError.
 */
#include "platform/peak_link.h"

#include "platform/file_dialog.h"
#include "platform/huge_page_hint.h"
#include "platform/mzml_file.h"
#include "platform/peak_text_file.h"
#include "platform/wait_cursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString TLinkAnalysis::Name() const { return QFileInfo(FFileName).fileName(); }

void TLinkAnalysis::CheckSpectrumIndex(int i) const
{
    if (i < 1 || i > SpectrumCount())
        throw EPeakLinkError(QString("\"%1\" has no spectrum %2 (it holds %3).")
                                 .arg(Name())
                                 .arg(i)
                                 .arg(SpectrumCount()));
}

std::unique_ptr<TLinkAnalysis> OpenAnalysisFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        throw EPeakLinkError(QString("The file \"%1\" does not exist.").arg(QDir::toNativeSeparators(fileName)));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPeakLinkError(QString("The file \"%1\" cannot be read: %2")
                                 .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    // XML begins with "<" once a byte-order mark and blanks are passed; a
    // peak list begins with text.
    QByteArray head = file.read(4096);
    // A UTF-8 byte-order mark is dropped before trimming, so an mzML file that starts with one is
    // still seen as XML; an empty or blank file falls through to the peak-list reader.
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed();
    file.close();
    if (head.startsWith('<'))
        return std::make_unique<TMzMLAnalysis>(fileName);
    return std::make_unique<TPeakTextAnalysis>(fileName);
}

QString AskForAnalysisFile(const QString& title, const QString& start)
{
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Open;
    request.Title = title;
    request.Filter = "Analyses (*.mzML *.mzml *.txt *.csv *.tsv *.xy);;mzML Files (*.mzML *.mzml);;"
                     "Peak Lists (*.txt *.csv *.tsv *.xy);;All Files (*)";
    request.Start = start.isEmpty() ? QDir::homePath() : start;
    return ExecuteFileDialog(request);
}

std::vector<TMassPeak> ReadLinkMassList(const TLinkAnalysis& analysis, int spectrum, bool allFields)
{
    std::vector<TLinkPeak> read;
    {
        TWaitCursor wait;
        // The inner scope ends the wait cursor as soon as reading ends, and also when PeakList
        // throws, so the conversion below runs without it.
        read = analysis.PeakList(spectrum);
    }
    std::vector<TMassPeak> list;
    list.reserve(read.size());
    // The reserve above means no reallocation during emplace_back, so the storage advised here is
    // the storage that gets filled.
    AdviseHugePages(list.data(), read.size() * sizeof(TMassPeak));
    for (std::size_t i = 0; i < read.size(); ++i) {
        TMassPeak& p = list.emplace_back();
        p.No = static_cast<int>(i + 1);
        p.Mz = read[i].Mz;
        p.Intensity = read[i].Intensity;
        if (allFields) {
            p.Area = read[i].Area;
            p.SignalToNoise = read[i].SignalToNoise;
            p.Width = read[i].Width;
        }
    }
    return list;
}

TPeakLink::TPeakLink() = default;
TPeakLink::~TPeakLink() = default;

void TPeakLink::Disconnect()
{
    // Clearing destroys every owned analysis.
    FAnalyses.clear();
    FConnected = false;
}

void TPeakLink::CheckConnected() const
{
    if (!FConnected)
        throw EPeakLinkError("The link to the analysis data is not connected.");
}

void TPeakLink::CheckAnalysisIndex(int i) const
{
    CheckConnected();
    if (i < 1 || i > static_cast<int>(FAnalyses.size()))
        throw EPeakLinkError(QString("There is no open analysis %1 (%2 are open).").arg(i).arg(FAnalyses.size()));
}

int TPeakLink::AnalysisCount() const
{
    CheckConnected();
    return static_cast<int>(FAnalyses.size());
}

TLinkAnalysis& TPeakLink::Analysis(int i)
{
    CheckAnalysisIndex(i);
    // Index 1 maps to element 0.
    return *FAnalyses[static_cast<std::size_t>(i - 1)];
}

TLinkAnalysis& TPeakLink::Open(const QString& fileName)
{
    CheckConnected();
    // OpenAnalysisFile throws before push_back, so a failed open leaves the list as it was.
    FAnalyses.push_back(OpenAnalysisFile(fileName));
    return *FAnalyses.back();
}

void TPeakLink::Close(int i)
{
    CheckAnalysisIndex(i);
    FAnalyses.erase(FAnalyses.begin() + (i - 1));
}
