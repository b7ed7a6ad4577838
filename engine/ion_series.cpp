#include "engine/ion_series.h"

#include <cmath>
#include <cstddef>

namespace {

// The working list: the peaks still to be chained, in their order, as links
// over the input's positions so that a removal costs nothing.
class TWorkList {
public:
    explicit TWorkList(std::size_t n) : FNext(n), FPrev(n), FCount(n)
    {
        for (std::size_t k = 0; k < n; ++k) {
            FNext[k] = k + 1 < n ? static_cast<long>(k + 1) : -1;
            FPrev[k] = static_cast<long>(k) - 1;
        }
        FHead = n > 0 ? 0 : -1;
    }
    long Head() const { return FHead; }
    long Next(long k) const { return FNext[static_cast<std::size_t>(k)]; }
    std::size_t Count() const { return FCount; }
    void Remove(long k)
    {
        const long p = FPrev[static_cast<std::size_t>(k)], n = FNext[static_cast<std::size_t>(k)];
        if (p >= 0)
            FNext[static_cast<std::size_t>(p)] = n;
        else
            FHead = n;
        if (n >= 0)
            FPrev[static_cast<std::size_t>(n)] = p;
        --FCount;
    }

private:
    std::vector<long> FNext, FPrev;
    long FHead;
    std::size_t FCount;
};

} // namespace

std::vector<std::vector<TMassPeak>> ChainIonSeries(std::vector<TMassPeak>& peaks, float repeatUnit, double tolerance,
                                                   int minimumLength)
{
    std::vector<std::vector<TMassPeak>> series;
    if (peaks.size() < 3) {
        peaks.clear();
        return series;
    }
    // In an ascending list no peak beyond the first one above the window can
    // match, so the search stops there; other orders are searched to the end.
    bool ascending = true;
    for (std::size_t k = 1; k < peaks.size() && ascending; ++k)
        ascending = static_cast<double>(peaks[k - 1].Mz) <= static_cast<double>(peaks[k].Mz);

    TWorkList list(peaks.size());
    std::vector<TMassPeak>* current = nullptr;
    const auto firstMatch = [&](long prev, long from) -> long {
        const double target = static_cast<double>(peaks[static_cast<std::size_t>(prev)].Mz + repeatUnit);
        for (long k = from; k >= 0; k = list.Next(k)) {
            const double mz = static_cast<double>(peaks[static_cast<std::size_t>(k)].Mz);
            if (std::fabs(target - mz) <= tolerance)
                return k;
            if (ascending && mz - target > tolerance)
                break;
        }
        return -1;
    };

    while (list.Count() >= 2) {
        // A chain starts. The series before it is closed here at every start,
        // so a chain start always has an empty series to fill and a peak that
        // starts nothing is always dropped: the loop ends on any order of
        // m/z values, equal ones included.
        if (!current) {
            series.emplace_back();
        } else if (static_cast<int>(current->size()) < minimumLength) {
            current->clear();
        }
        if (series.back().size() > 0)
            series.emplace_back();
        current = &series.back();

        long prev = list.Head();
        long found = firstMatch(prev, list.Next(prev));
        if (found < 0) {
            list.Remove(prev);
            continue;
        }
        current->push_back(peaks[static_cast<std::size_t>(prev)]);
        list.Remove(prev);
        while (found >= 0) {
            current->push_back(peaks[static_cast<std::size_t>(found)]);
            list.Remove(found);
            prev = found;
            // The previous member has left the list, so the search of a
            // running chain starts at the list's first position, and a
            // last peak left alone in the list may still be its next member.
            found = firstMatch(prev, list.Head());
        }
    }
    if (current && current->empty())
        series.pop_back();
    peaks.clear();
    return series;
}
