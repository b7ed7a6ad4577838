#include "platform/working_memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kPage = 4096;

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Page faults taken while a new list of `bytes` is made and written page by page.
long FaultsOfFreshList(std::size_t bytes)
{
    const long before = MinorFaults();
    auto list = std::make_unique<char[]>(bytes); // not zeroed: the writes below are the first touch
    for (std::size_t i = 0; i < bytes; i += kPage)
        list[i] = static_cast<char>(i);
    volatile char keep = list[bytes - 1];
    (void)keep;
    return MinorFaults() - before;
}

bool HugePagesOnRequest()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(in, modes);
    return modes.find("[always]") != std::string::npos || modes.find("[madvise]") != std::string::npos;
}

} // namespace

// A calculation repeated with the same sizes finds its memory where the
// last one left it, instead of faulting in fresh pages each time.
TEST(WorkingMemory, ListOfSeveralMBMadeAgainReusesItsPages)
{
    PrepareWorkingMemory();
    constexpr std::size_t bytes = 8 << 20;
    FaultsOfFreshList(bytes);
    EXPECT_LT(FaultsOfFreshList(bytes), 64) << "the 2048 pages of the list were faulted in again";
}

// The first large list of the program is placed in huge pages: a handful of
// faults instead of one per 4 kB page.
TEST(WorkingMemory, FirstLargeListTakesFewFaults)
{
    if (!HugePagesOnRequest())
        GTEST_SKIP() << "the system gives no huge pages";
    PrepareWorkingMemory();
    constexpr std::size_t bytes = 16 << 20; // 4096 pages of 4 kB
    EXPECT_LT(FaultsOfFreshList(bytes), 1024);
}
