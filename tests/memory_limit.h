#pragma once
// Little memory for the tests: while the object lives, the process may map
// at most `bytes` more than it has mapped now; an allocation beyond that
// fails (std::bad_alloc) instead of taking the machine's memory.
//
// The heap keeps what earlier work freed at its top (the program lets it
// keep up to 128 MB there), and an allocation served from that memory maps
// nothing: after a test that made a large list, a limit counted from the
// mapped size alone would let through what it is meant to refuse. So the
// top is first cut back to at most the 64 MB the program adds to it when the
// heap grows, as it is when nothing large ran before. (Cut back further,
// every small allocation would have to grow the heap by those 64 MB, which
// a smaller limit refuses.)

#include <cstddef>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <sys/resource.h>
#include <unistd.h>

class TMemoryLimit {
public:
    explicit TMemoryLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_AS, &saved_);
#if defined(__GLIBC__)
        malloc_trim(std::size_t(64) << 20);
#endif
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + bytes;
        if (saved_.rlim_max != RLIM_INFINITY && limit.rlim_cur > saved_.rlim_max)
            limit.rlim_cur = saved_.rlim_max;
        setrlimit(RLIMIT_AS, &limit);
    }
    ~TMemoryLimit() { setrlimit(RLIMIT_AS, &saved_); }
    TMemoryLimit(const TMemoryLimit&) = delete;
    TMemoryLimit& operator=(const TMemoryLimit&) = delete;

private:
    rlimit saved_{};
};
