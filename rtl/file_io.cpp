#include "rtl/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

[[noreturn]] void Fail(const std::string& fileName, const std::string& cause)
{
    throw EInOutError("Cannot write the file \"" + fileName + "\": " + cause);
}

std::string ErrnoText(int err) { return std::strerror(err); }

mode_t CurrentUmask()
{
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

} // namespace

void WriteFileAtomic(const std::string& fileName, std::string_view data)
{
    namespace fs = std::filesystem;
    if (fileName.empty())
        Fail(fileName, "no file name given");

    // Writing to a link writes to the file it names, as a plain write would.
    std::error_code ec;
    fs::path target(fileName);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec)
            Fail(fileName, ec.message());
        target = resolved;
    }

    struct stat st {};
    mode_t mode = 0666 & ~CurrentUmask();
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            Fail(fileName, "it is a folder");
        // A write-protected file stays protected, although the rename
        // could replace it.
        if (::access(target.c_str(), W_OK) != 0)
            Fail(fileName, ErrnoText(errno));
        mode = st.st_mode & 07777;
    }

    std::string tmpl = target.string() + ".XXXXXX";
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back('\0');
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        Fail(fileName, ErrnoText(errno));
    const std::string tmpName(tmp.data());

    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmpName.c_str());
        Fail(fileName, ErrnoText(err));
    };

    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0)
        abandon(errno);
    if (::fsync(fd) != 0)
        abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpName.c_str());
        Fail(fileName, ErrnoText(err));
    }
    if (::rename(tmpName.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpName.c_str());
        Fail(fileName, ErrnoText(err));
    }
}

} // namespace rtl
