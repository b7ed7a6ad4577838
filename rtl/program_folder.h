#pragma once
#include <string>

namespace rtl {
// Folder of the running program file, with a trailing "/".
std::string ProgramFolder();
bool FileExists(const std::string& path);
} // namespace rtl
