#pragma once
// Large pattern lists are written once, front to back, right after they are
// reserved. Where the system offers transparent huge pages, a list that lies
// in whole 2 MB blocks turns thousands of page faults into a few; a block cut
// by the list's ends cannot become one, and faulting it in 4 kB pages can
// cost more than the rest of the list. Lists from 4 MB on are therefore
// placed on 2 MB boundaries in whole blocks, with huge pages asked for.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace MS {

inline constexpr std::size_t kHugePage = std::size_t(2) << 20;
inline constexpr std::size_t kHugePageListFrom = std::size_t(4) << 20;

// Storage for `bytes`, rounded up to whole huge pages when large.
inline void* AllocatePatternMemory(std::size_t bytes)
{
    if (bytes < kHugePageListFrom)
        return ::operator new(bytes);
    const std::size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = ::operator new(whole, std::align_val_t(kHugePage));
    // A hint only: without huge pages the list works as well.
    ::madvise(p, whole, MADV_HUGEPAGE);
    return p;
}

inline void FreePatternMemory(void* p, std::size_t bytes) noexcept
{
    if (bytes < kHugePageListFrom) {
        ::operator delete(p, bytes);
        return;
    }
    const std::size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    ::operator delete(p, whole, std::align_val_t(kHugePage));
}

// Asks for huge pages over the whole 2 MB blocks inside storage that another
// allocator made (a vector reserved for a large list that is then filled):
// the same gain, where the storage's type cannot change. A hint only.
inline void AdviseHugePages(const void* p, std::size_t bytes) noexcept
{
    if (bytes < kHugePageListFrom)
        return;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The allocator of the pattern lists. `Initialise` false leaves new elements
// of a resize unset, for lists that are written in full right after.
template <class T, bool Initialise = true> struct TPatternAllocator {
    using value_type = T;
    template <class U> struct rebind {
        using other = TPatternAllocator<U, Initialise>;
    };
    TPatternAllocator() = default;
    template <class U> TPatternAllocator(const TPatternAllocator<U, Initialise>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocatePatternMemory(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreePatternMemory(p, n * sizeof(T)); }

    template <class U, class... A> void construct(U* p, A&&... a)
    {
        if constexpr (sizeof...(A) == 0 && !Initialise)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }

    template <class U> bool operator==(const TPatternAllocator<U, Initialise>&) const noexcept { return true; }
};

} // namespace MS
