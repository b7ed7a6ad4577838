/*
 * Finds the folder of the running executable through the Linux /proc/self/exe link, falling back
 * to "./", and tells whether a path names a regular file.
 */
#include "rtl/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace rtl {

std::string ProgramFolder()
{
    std::vector<char> buf(4096);
    // One byte is held back, and the length readlink returns is used, since readlink adds no
    // terminating zero.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "./";
    std::string path(buf.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace rtl
