// The peak link over mzML files. Targets: listing the spectra of an indexed
// file of 10,000 spectra under 1 s (opening included); reading a spectrum of
// 100,000 centroided peaks under 200 ms; reading every spectrum of a file
// faster than OpenMS's on-disc reader (OnDiscMSExperiment, Debian's
// libopenms 2.6, timed apart from this program on the same files): BSA1.mzML
// of Debian's openms-doc (OpenMS about 250-290 ms), and a 139 MB zlib file
// of 10,000 spectra of 1,000 peaks (OpenMS about 3.3 s); a spectrum of
// the most peaks a window takes (a million) read into the search window's
// mass list and its list opened, under 1 s; a peak-list text of a million
// lines read under 1 s.

#include "bench/bench_gui_support.h"
#include "composition_search/calc_sf.h"
#include "platform/mzml_file.h"
#include "platform/peak_text_file.h"
#include "tests/mzml_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Written once per program run: n spectra of `peaks` peaks each.
QString FixtureFile(const char* name, int spectra, int peaks, bool indexed)
{
    const QString path = Folder().filePath(name);
    if (QFile::exists(path))
        return path;
    std::vector<TFixtureSpectrum> list;
    for (int s = 0; s < spectra; ++s) {
        std::vector<double> mz(static_cast<std::size_t>(peaks)), intensity(static_cast<std::size_t>(peaks));
        for (int k = 0; k < peaks; ++k) {
            mz[static_cast<std::size_t>(k)] = 150 + k * 0.0173 + s * 1e-3;
            intensity[static_cast<std::size_t>(k)] = 1000 + (static_cast<long long>(k) * 7919) % 50000;
        }
        list.push_back(FixtureSpectrum("scan=" + std::to_string(s + 1), std::move(mz), std::move(intensity)));
    }
    WriteFixtureFile(path, MakeMzML(list, indexed));
    return path;
}

void ListSpectra(benchmark::State& state, bool indexed)
{
    const QString path = FixtureFile(indexed ? "indexed.mzML" : "plain.mzML", 10'000, 20, indexed);
    for (auto _ : state) {
        TMzMLAnalysis a(path);
        int n = 0;
        for (int i = 1; i <= a.SpectrumCount(); ++i)
            n += static_cast<int>(a.SpectrumName(i).size());
        benchmark::DoNotOptimize(n);
        if (a.SpectrumCount() != 10'000 || a.UsedIndex() != indexed)
            state.SkipWithError("wrong spectrum count");
    }
}

void BM_ListSpectraIndexed(benchmark::State& state) { ListSpectra(state, true); }
BENCHMARK(BM_ListSpectraIndexed)->Unit(benchmark::kMillisecond);

// For comparison: a file without an index is searched once.
void BM_ListSpectraWithoutIndex(benchmark::State& state) { ListSpectra(state, false); }
BENCHMARK(BM_ListSpectraWithoutIndex)->Unit(benchmark::kMillisecond);

void BM_ReadSpectrumOf100000Peaks(benchmark::State& state)
{
    const QString path = FixtureFile("wide.mzML", 1, 100'000, true);
    const TMzMLAnalysis a(path);
    for (auto _ : state) {
        const std::vector<TLinkPeak> peaks = a.PeakList(1);
        benchmark::DoNotOptimize(peaks.data());
        if (peaks.size() != 100'000)
            state.SkipWithError("wrong peak count");
    }
}
BENCHMARK(BM_ReadSpectrumOf100000Peaks)->Unit(benchmark::kMillisecond);

// Opens the file and reads the peaks of every spectrum, as a user stepping
// through all of them would.
void ReadEverySpectrum(benchmark::State& state, const QString& path)
{
    std::size_t peaks = 0;
    for (auto _ : state) {
        const TMzMLAnalysis a(path);
        peaks = 0;
        for (int i = 1; i <= a.SpectrumCount(); ++i)
            peaks += a.PeakList(i).size();
        benchmark::DoNotOptimize(peaks);
    }
    state.counters["peaks"] = static_cast<double>(peaks);
}

void BM_ReadEveryBSA1Spectrum(benchmark::State& state)
{
    const QString path = "/usr/share/doc/openms/examples/BSA/BSA1.mzML";
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("BSA1.mzML of the Debian package openms-doc is not installed");
        return;
    }
    ReadEverySpectrum(state, path);
}
BENCHMARK(BM_ReadEveryBSA1Spectrum)->Unit(benchmark::kMillisecond);

// 10,000 spectra of 1,000 peaks with values that zlib cannot shrink much:
// 64-bit m/z and 32-bit intensities, about 139 MB.
void BM_ReadEverySpectrumOf10000x1000Zlib(benchmark::State& state)
{
    const QString path = Folder().filePath("zlib10000x1000.mzML");
    if (!QFile::exists(path)) {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> jitter(0, 0.5), height(10, 1e6);
        std::vector<TFixtureSpectrum> list;
        for (int s = 0; s < 10'000; ++s) {
            std::vector<double> mz(1000), intensity(1000);
            double m = 100;
            for (int k = 0; k < 1000; ++k) {
                m += jitter(random);
                mz[static_cast<std::size_t>(k)] = m;
                intensity[static_cast<std::size_t>(k)] = height(random);
            }
            list.push_back(FixtureSpectrum("scan=" + std::to_string(s + 1), std::move(mz), std::move(intensity)));
        }
        WriteFixtureFile(path, MakeMzML(list, true));
    }
    ReadEverySpectrum(state, path);
}
BENCHMARK(BM_ReadEverySpectrumOf10000x1000Zlib)->Unit(benchmark::kMillisecond)->Iterations(3);

// A peak-list text export of the most peaks a window takes, read whole.
void BM_PeakTextOfAMillionLines(benchmark::State& state)
{
    const QString path = Folder().filePath("million.txt");
    if (!QFile::exists(path)) {
        QByteArray text = "Peak list\r\nm/z\tI\tS/N\tFWHM\r\n";
        for (long long k = 0; k < TMzMLAnalysis::MaxPeaks; ++k)
            text += QByteArray::number(150 + k * 0.00173, 'f', 5) + '\t' + QByteArray::number(1000 + k * 7919 % 50000) +
                    "\t12.5\t0.0123\r\n";
        WriteFixtureFile(path, text);
    }
    std::size_t peaks = 0;
    for (auto _ : state) {
        const TPeakTextAnalysis a(path);
        peaks = a.PeakList(1).size();
    }
    state.counters["peaks"] = static_cast<double>(peaks);
}
BENCHMARK(BM_PeakTextOfAMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// The search window connected, the file opened, its spectrum read into the
// mass list and the list dropped down and closed again.
void BM_SearchWindowMassListOfAMillionPeaks(benchmark::State& state)
{
    const QString path = FixtureFile("million.mzML", 1, static_cast<int>(TMzMLAnalysis::MaxPeaks), true);
    TfrmCalcSF* w = frmCalcSF;
    w->show();
    if (!w->Connected)
        w->Connect1->trigger();
    w->diredFileAfterDialog(path, true);
    for (auto _ : state) {
        w->ReadMassList(1);
        w->cbMassBox->showPopup();
        QApplication::processEvents();
        w->cbMassBox->hidePopup();
    }
    state.counters["peaks"] = w->cbMassBox->count();
    w->Connect1->trigger();
    w->hide();
}
BENCHMARK(BM_SearchWindowMassListOfAMillionPeaks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) { return RunGuiBenchmarks(argc, argv); }
