#pragma once
// Large pattern lists are written once, front to back, right after they are
// reserved: where the system offers transparent huge pages, asking for them
// turns thousands of page faults into a few.

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace MS {

// Advises huge pages for the whole 2 MB blocks inside [data, data + bytes);
// a hint only, smaller ranges are left alone.
inline void AdviseHugePages(const void* data, std::size_t bytes)
{
    constexpr std::uintptr_t block = std::uintptr_t(2) << 20;
    if (bytes < 4 * block)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + block - 1) & ~(block - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(block - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace MS
