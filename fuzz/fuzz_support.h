#pragma once
// Pieces the fuzz targets share. Each target feeds one reader of outside
// files; a reader's refusal of bad input (its own exception or error
// result) is an expected answer, anything else (a crash, a hang, a
// sanitizer report, an input slower than the time limit) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fuzz {

// A file of this process in the temporary folder, rewritten for every
// input, for readers that take a file name.
inline std::string WriteScratchFile(const uint8_t* data, std::size_t size, const char* suffix)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorvane-fuzz-" + std::to_string(::getpid()) +
                             suffix;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace fuzz
