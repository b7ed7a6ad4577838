// The peak link over mzML files. Targets: listing the spectra of an indexed
// file of 10,000 spectra under 1 s (opening included); reading a spectrum of
// 100,000 centroided peaks under 200 ms.

#include "platform/mzml_file.h"
#include "tests/mzml_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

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
            intensity[static_cast<std::size_t>(k)] = 1000 + (k * 7919) % 50000;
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
