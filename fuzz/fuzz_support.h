#pragma once
// Pieces the fuzz targets share. Each target feeds one reader of outside
// files; a reader's refusal of bad input (its own exception or error
// result) is an expected answer, anything else (a crash, a hang, a
// sanitizer report, an input slower than the time limit) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

// A file of this process, rewritten for every input, for readers that take
// a file name. It lies in memory (/dev/shm) where the system offers that: a
// file on disk for every input would slow the fuzzer down many times.
inline std::string WriteScratchFile(const uint8_t* data, std::size_t size, const char* suffix)
{
    static const std::string folder = [] {
        struct stat st {};
        if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
            return std::string("/dev/shm");
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp");
    }();
    const std::string path = folder + "/zorvane-fuzz-" + std::to_string(::getpid()) + suffix;
    // Removed when the fuzzer ends.
    static std::set<std::string> written;
    static const bool removeAtExit = [] {
        return std::atexit([] {
            for (const std::string& p : written)
                std::remove(p.c_str());
        }) == 0;
    }();
    (void)removeAtExit;
    written.insert(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace fuzz
