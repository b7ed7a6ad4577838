/*
 * Writes files so that each target is either fully replaced or left as it was. WriteBeside writes
 * the data to a unique temporary file beside the target, sets its permissions and syncs it.
 * WriteFilesAtomic first writes every temporary and then renames each over its target. When
 * several files are written, it keeps hard links to the old targets so that a failed rename can
 * put the earlier ones back.
 */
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
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

} // namespace

namespace {

// A file written in full beside its target, waiting to replace it.
struct TPendingFile {
    std::string fileName; // as the caller named it, for messages
    std::filesystem::path target;
    std::string temporary;
};

TPendingFile WriteBeside(const std::string& fileName, std::string_view data)
{
    namespace fs = std::filesystem;
    if (fileName.empty())
        throw EInOutError("Cannot write a file: no file name was given.");

    // Writing to a link writes to the file it names, as a plain write would.
    std::error_code ec;
    fs::path target(fileName);
    // For a symbolic link the resolved path becomes the target, so the rename replaces the file it
    // names rather than the link.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec)
            Fail(fileName, ec.message());
        target = resolved;
    }

    struct stat st {};
    // A new file gets the mode a plain create would give; an existing file's permission bits are
    // copied instead.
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

    // The temporary sits in the target's folder, e.g. data.csv.XXXXXX with the X characters
    // replaced by mkstemp, so the rename stays within one file system.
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
    // mkstemp creates an owner-only file, so the intended mode is applied here; fsync then gets
    // the data onto disk before the rename can expose it.
    if (::fchmod(fd, mode) != 0)
        abandon(errno);
    if (::fsync(fd) != 0)
        abandon(errno);
    // After a failed close the descriptor is gone, so only the temporary is removed.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpName.c_str());
        Fail(fileName, ErrnoText(err));
    }
    return TPendingFile{fileName, target, tmpName};
}

} // namespace

void WriteFileAtomic(const std::string& fileName, std::string_view data)
{
    WriteFilesAtomic({{fileName, data}});
}

void WriteFilesAtomic(const std::vector<std::pair<std::string, std::string_view>>& files)
{
    std::vector<TPendingFile> pending;
    // A failure while writing removes the temporaries already written; no target has been touched
    // yet.
    try {
        for (const auto& [name, data] : files)
            pending.push_back(WriteBeside(name, data));
    } catch (...) {
        for (const TPendingFile& p : pending)
            ::unlink(p.temporary.c_str());
        throw;
    }
    // Everything is on disk; the renames within one folder are what is left.
    // Should one of them still fail, the files already replaced get their
    // old contents back from links kept to them until all are in place.
    std::vector<std::string> kept(pending.size());
    std::vector<char> existed(pending.size(), 0);
    for (size_t i = 0; i < pending.size(); ++i) {
        struct stat st {};
        // Existence is recorded before any rename, so rollback knows which targets to delete
        // rather than restore.
        existed[i] = ::stat(pending[i].target.c_str(), &st) == 0;
    }
    auto dropTemporaries = [&](size_t from) {
        for (size_t i = from; i < pending.size(); ++i)
            ::unlink(pending[i].temporary.c_str());
    };
    // Backups are taken only for more than one file. mkstemp reserves a unique name, which is
    // unlinked so that link can create the hard link under it; a failed step leaves kept[i] empty.
    for (size_t i = 0; i < pending.size() && pending.size() > 1; ++i) {
        if (!existed[i])
            continue;
        std::string name = pending[i].target.string() + ".old-XXXXXX";
        std::vector<char> tmp(name.begin(), name.end());
        tmp.push_back('\0');
        const int fd = ::mkstemp(tmp.data());
        if (fd < 0)
            continue;
        ::close(fd);
        ::unlink(tmp.data());
        if (::link(pending[i].target.c_str(), tmp.data()) == 0)
            kept[i] = tmp.data();
    }
    auto dropKept = [&] {
        for (const std::string& k : kept)
            if (!k.empty())
                ::unlink(k.c_str());
    };
    for (size_t i = 0; i < pending.size(); ++i) {
        if (::rename(pending[i].temporary.c_str(), pending[i].target.c_str()) == 0)
            continue;
        const int err = errno;
        dropTemporaries(i);
        // Earlier targets get their old contents back by renaming the link over them; targets that
        // did not exist are deleted.
        for (size_t j = 0; j < i; ++j) {
            if (!kept[j].empty())
                ::rename(kept[j].c_str(), pending[j].target.c_str());
            else if (!existed[j])
                ::unlink(pending[j].target.c_str());
        }
        dropKept();
        Fail(pending[i].fileName, ErrnoText(err));
    }
    // On success the links are removed, freeing the old contents.
    dropKept();
}

} // namespace rtl
