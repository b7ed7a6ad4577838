#pragma once
// Writing a file completely or not at all: the data goes to a temporary file
// beside the target, which then replaces the target in one rename.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rtl {

// A file could not be written (or read); what() names the file and the cause.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `data` byte for byte to `fileName`, replacing an existing file (a
// symbolic link is followed, the permissions of an existing file are kept
// and a write-protected file is not replaced).
// On failure the target is untouched, no temporary file is left behind, and
// EInOutError is raised.
void WriteFileAtomic(const std::string& fileName, std::string_view data);

// Writes several files as WriteFileAtomic does, all of them or none: every
// file is written in full before any target is replaced, and a failure
// anywhere leaves every target as it was.
void WriteFilesAtomic(const std::vector<std::pair<std::string, std::string_view>>& files);

} // namespace rtl
