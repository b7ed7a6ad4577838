#pragma once
// A spectrum's peak lists run to tens of MB and are written once, front to
// back, right after they are reserved. Where the system gives huge pages on
// request, asking for them under such a list turns thousands of page faults
// into a few; for a list of a million peaks that is most of its reading
// time. Lists that the windows keep in plain vectors are advised where they
// lie (the whole 2 MB blocks inside them become huge pages).

#include "engine/huge_pages.h"

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

inline void AdviseHugePages(const void* data, std::size_t bytes)
{
    if (bytes < MS::kHugePageListFrom)
        return;
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    // A hint only: without huge pages the list works as well.
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
