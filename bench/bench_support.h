#pragma once
// Shared set-up of the benchmark programs: the tables beside the binary, and
// the peak memory of the process.

#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

inline double PeakMemoryMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// Runs the benchmarks of an engine program with the shipped tables loaded.
inline int RunEngineBenchmarks(int argc, char** argv)
{
    TPSEDModul tables(rtl::ProgramFolder());
    PSEDModul = &tables;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PSEDModul = nullptr;
    return 0;
}
