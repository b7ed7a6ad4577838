#pragma once
// Shared set-up of the benchmark programs: the tables beside the binary, the
// peak memory of the process, and the first call of a case timed in a fresh
// process.

#include "engine/tables.h"
#include "rtl/program_folder.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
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

// Resident memory of the process now, in MB.
inline double ResidentMemoryMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Work whose first call a user waits for: caches empty, memory not yet
// taken from the system. Registered by name; FirstCallInFreshProcess runs it
// once in a new process of the same program, after the set-up and after
// what `prepare` does (untimed).
struct TFirstCallCase {
    std::function<void()> work;
    std::function<void()> prepare;
};

inline std::map<std::string, TFirstCallCase>& FirstCallCases()
{
    static std::map<std::string, TFirstCallCase> cases;
    return cases;
}

struct TFreshCall {
    double ms = 0;       // time of the call
    double growthMB = 0; // peak resident memory gained during it
    bool ok = false;
};

inline TFreshCall FirstCallInFreshProcess(const std::string& name)
{
    TFreshCall r;
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return r;
    const std::string command = "'" + std::string(self, static_cast<size_t>(n)) + "' '--first-call=" + name + "'";
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            if (std::sscanf(line, "first_call_ms=%lf growth_MB=%lf", &r.ms, &r.growthMB) == 2)
                r.ok = true;
        r.ok = pclose(p) == 0 && r.ok;
    }
    return r;
}

// Adds the first call of `name` in a fresh process to the case's counters.
inline void ReportFirstCall(benchmark::State& state, const std::string& name)
{
    const TFreshCall first = FirstCallInFreshProcess(name);
    if (!first.ok) {
        state.SkipWithError("the first call in a fresh process failed");
        return;
    }
    state.counters["first_call_ms"] = first.ms;
    state.counters["first_call_MB"] = first.growthMB;
}

// In the process that FirstCallInFreshProcess starts: runs the case once and
// prints what it took. False when the program was not started for that.
inline bool RunFirstCallIfAsked(int argc, char** argv)
{
    const char* flag = "--first-call=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0)
            continue;
        auto it = FirstCallCases().find(argv[i] + std::strlen(flag));
        if (it == FirstCallCases().end())
            std::exit(2);
        if (it->second.prepare)
            it->second.prepare();
        const double before = ResidentMemoryMB();
        const auto t0 = std::chrono::steady_clock::now();
        it->second.work();
        const auto t1 = std::chrono::steady_clock::now();
        std::printf("first_call_ms=%.6f growth_MB=%.3f\n", std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    PeakMemoryMB() - before);
        return true;
    }
    return false;
}

// Runs the benchmarks of an engine program with the shipped tables loaded.
inline int RunEngineBenchmarks(int argc, char** argv)
{
    TPSEDModul tables(rtl::ProgramFolder());
    PSEDModul = &tables;
    if (RunFirstCallIfAsked(argc, argv)) {
        PSEDModul = nullptr;
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PSEDModul = nullptr;
    return 0;
}
