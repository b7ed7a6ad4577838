#pragma once
// File permissions for the tests, also when they run as root: while a
// TOrdinaryUser lives, this thread's file accesses are checked as those of
// the user "nobody", so a read-only folder or an unreadable file stops the
// program as it stops its users. (Root passes every permission check; the
// file-system user id is the one the kernel checks, and leaving 0 drops the
// capabilities that override the checks until it comes back.) For anyone
// else nothing changes: permissions already apply.
//
// Files the test needs meanwhile must be open to everyone: MakeOpen on the
// test's temporary folder.

#include <filesystem>

#include <sys/fsuid.h>
#include <unistd.h>

class TOrdinaryUser {
public:
    TOrdinaryUser()
    {
        if (::geteuid() == 0)
            previous_ = ::setfsuid(65534);
    }
    ~TOrdinaryUser()
    {
        if (previous_ >= 0)
            ::setfsuid(static_cast<uid_t>(previous_));
    }
    TOrdinaryUser(const TOrdinaryUser&) = delete;
    TOrdinaryUser& operator=(const TOrdinaryUser&) = delete;

    // Everyone may enter, read and write `folder`.
    static void MakeOpen(const std::filesystem::path& folder)
    {
        std::filesystem::permissions(folder, std::filesystem::perms::all);
    }
    // Entering and reading only.
    static void MakeReadOnly(const std::filesystem::path& folder)
    {
        using p = std::filesystem::perms;
        std::filesystem::permissions(folder, p::owner_read | p::owner_exec | p::group_read | p::group_exec |
                                                 p::others_read | p::others_exec);
    }

private:
    int previous_ = -1;
};
