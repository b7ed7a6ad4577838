#pragma once
// Shared set-up of the benchmark programs: the tables beside the binary, and
// the peak memory of the process.

#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

inline double PeakMemoryMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// The memory one case takes: the peak resident size while it runs, above
// what the process held when it began (Linux: the peak is reset through
// /proc/self/clear_refs, so an earlier, larger case does not hide it).
class TCaseMemory {
public:
    TCaseMemory()
    {
        malloc_trim(0); // what earlier cases freed goes back, so that reusing it counts
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = Status("VmRSS:");
    }
    double MB() const { return std::max(0.0, Status("VmHWM:") - start_); }

private:
    static double Status(const char* key)
    {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0)
                return std::stod(line.substr(std::string(key).size())) / 1024.0; // kB
        return 0;
    }
    double start_ = 0;
};

// Times the first iteration of a case on its own: the first call in a
// process pays for cold caches and first-touched memory, which a mean over
// warm repeats hides.
class TFirstCall {
public:
    void Start() { begin_ = std::chrono::steady_clock::now(); }
    // Call after each iteration; the first one is kept.
    void Stop()
    {
        if (ms_ < 0)
            ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin_).count();
    }
    double Ms() const { return ms_; }

private:
    std::chrono::steady_clock::time_point begin_;
    double ms_ = -1;
};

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
