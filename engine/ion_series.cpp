#include "engine/ion_series.h"

#include "engine/huge_pages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

// The work lists of a long peak list are large and written once: in huge
// pages where the system has them, a few faults instead of thousands.
template <class T> using TWorkList = std::vector<T, MS::TPatternAllocator<T, false>>;

// The smallest value over a range of slots, while the slots are emptied one
// by one: a tree of minima with 16 children per node, so that the children
// of a node share one cache line and an emptied slot rarely changes more
// than its own block.
class TSlotMinima {
public:
    static constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    explicit TSlotMinima(TWorkList<std::uint32_t> values)
    {
        FLevels.push_back(std::move(values));
        while (FLevels.back().size() > 1) {
            TWorkList<std::uint32_t>& children = FLevels.back();
            const std::size_t parents = (children.size() + kFan - 1) / kFan;
            children.resize(parents * kFan, None);
            TWorkList<std::uint32_t> level(parents);
            for (std::size_t p = 0; p < parents; ++p)
                level[p] = *std::min_element(children.begin() + static_cast<long>(p * kFan),
                                             children.begin() + static_cast<long>((p + 1) * kFan));
            FLevels.push_back(std::move(level));
        }
    }

    void Empty(std::size_t slot)
    {
        const std::uint32_t old = FLevels[0][slot];
        FLevels[0][slot] = None;
        // Each node that held the old value as its minimum takes the next.
        for (std::size_t l = 1; l < FLevels.size(); ++l) {
            slot /= kFan;
            if (FLevels[l][slot] != old)
                break;
            const auto block = FLevels[l - 1].begin() + static_cast<long>(slot * kFan);
            FLevels[l][slot] = *std::min_element(block, block + kFan);
        }
    }

    struct TFound {
        std::uint32_t Value = None;
        std::size_t Slot = 0; // where Value lies; meaningless for None
    };

    // The smallest value over the slots [from, to), and its slot.
    TFound MinOver(std::size_t from, std::size_t to) const
    {
        TFound best;
        std::size_t level = 0, at = 0;
        const auto look = [&](std::size_t l, std::size_t i) {
            if (FLevels[l][i] < best.Value) {
                best.Value = FLevels[l][i];
                level = l;
                at = i;
            }
        };
        for (std::size_t l = 0; from < to; ++l) {
            while (from < to && from % kFan != 0)
                look(l, from++);
            while (from < to && to % kFan != 0)
                look(l, --to);
            from /= kFan;
            to /= kFan;
        }
        if (best.Value == None)
            return best;
        // Down from the node that holds the minimum to its slot.
        for (; level > 0; --level) {
            const TWorkList<std::uint32_t>& children = FLevels[level - 1];
            std::size_t c = at * kFan;
            while (children[c] != best.Value)
                ++c;
            at = c;
        }
        best.Slot = at;
        return best;
    }

private:
    static constexpr std::size_t kFan = 16;
    std::vector<TWorkList<std::uint32_t>> FLevels; // the slots first, the root last
};

constexpr std::uint32_t kNone = TSlotMinima::None;

// The peaks still to be chained, found by m/z: the peaks sorted by their
// m/z as doubles, with the minima of their list positions over that order.
// "The first peak of the list whose m/z lies in a window" is then the
// smallest position over one range of the sorted order. Peaks whose m/z is
// not a finite number can match no window and are left out.
class TPeakFinder {
public:
    explicit TPeakFinder(const std::vector<TMassPeak>& peaks) : FSlots(Sorted(peaks)) {}

    // The sorted position of peak k; kNone for a peak that is left out.
    std::uint32_t SlotOf(std::size_t k) const { return FSortedAt[k]; }

    // Takes the peak at a sorted position out; returns its m/z as the peak
    // holds it.
    Extended Remove(std::size_t slot)
    {
        FSlots.Empty(slot);
        return FExact.empty() ? FMz[slot] : FExact[slot];
    }

    // The first peak of the list with |target − m/z| ≤ tolerance, computed
    // in doubles: its list position (kNone when there is none) and sorted
    // position. target − m/z falls as m/z rises, so the peaks that pass are
    // one range of the sorted order, found with the test itself at its ends.
    TSlotMinima::TFound FirstWithin(double target, double tolerance) const
    {
        const std::size_t lo = FirstPassing([&](double mz) { return target - mz <= tolerance; });
        // The window is narrow beside the whole list: its end is found by
        // steps that double from its start.
        const auto beyond = [&](std::size_t s) { return !(target - FMz[s] >= -tolerance); };
        if (lo >= FMz.size() || beyond(lo))
            return {};
        std::size_t inside = lo, step = 1;
        while (inside + step < FMz.size() && !beyond(inside + step)) {
            inside += step;
            step *= 2;
        }
        const auto end = FMz.begin() + static_cast<long>(std::min(inside + step, FMz.size()));
        const std::size_t hi = static_cast<std::size_t>(
            std::partition_point(FMz.begin() + static_cast<long>(inside), end,
                                 [&](double mz) { return target - mz >= -tolerance; }) -
            FMz.begin());
        return FSlots.MinOver(lo, hi);
    }

private:
    // The first sorted position whose m/z passes `test`, which fails up to
    // some position and passes from there on. A sample of every 64th m/z,
    // small enough to stay in the cache, narrows the search to one block.
    template <class F> std::size_t FirstPassing(F test) const
    {
        const std::size_t c = static_cast<std::size_t>(
            std::partition_point(FSample.begin(), FSample.end(), [&](double mz) { return !test(mz); }) -
            FSample.begin());
        if (c == 0)
            return 0;
        // Within the block every value is tested: independent loads of a
        // few cache lines, where a binary search would wait for each.
        const std::size_t from = (c - 1) * kSampleStep + 1, to = std::min(c * kSampleStep, FMz.size());
        std::size_t failing = 0;
        for (std::size_t s = from; s < to; ++s)
            failing += !test(FMz[s]);
        return from + failing;
    }

    // Fills the sorted values; returns the list positions in m/z order.
    TWorkList<std::uint32_t> Sorted(const std::vector<TMassPeak>& peaks)
    {
        const std::size_t n = peaks.size();
        TWorkList<std::pair<double, std::uint32_t>> byMz;
        byMz.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            const double mz = static_cast<double>(peaks[k].Mz);
            if (std::isfinite(mz))
                byMz.emplace_back(mz, static_cast<std::uint32_t>(k));
        }
        std::sort(byMz.begin(), byMz.end());
        FSortedAt.assign(n, kNone);
        FMz.resize(byMz.size());
        TWorkList<std::uint32_t> positions(byMz.size());
        bool doubles = true;
        for (std::size_t s = 0; s < byMz.size(); ++s) {
            FMz[s] = byMz[s].first;
            doubles = doubles && static_cast<Extended>(FMz[s]) == peaks[byMz[s].second].Mz;
            FSortedAt[byMz[s].second] = static_cast<std::uint32_t>(s);
            positions[s] = byMz[s].second;
        }
        // m/z values finer than doubles are kept as they are, for the sum
        // with the repeat unit.
        if (!doubles) {
            FExact.resize(byMz.size());
            for (std::size_t s = 0; s < byMz.size(); ++s)
                FExact[s] = peaks[byMz[s].second].Mz;
        }
        for (std::size_t s = 0; s < FMz.size(); s += kSampleStep)
            FSample.push_back(FMz[s]);
        return positions;
    }

    static constexpr std::size_t kSampleStep = 64;
    TWorkList<double> FMz;              // sorted
    TWorkList<Extended> FExact;         // the same as the peaks hold them; empty when FMz is exact
    std::vector<double> FSample;        // FMz[0], FMz[64], ...
    TWorkList<std::uint32_t> FSortedAt; // list position → sorted position
    TSlotMinima FSlots;                   // list positions in m/z order
};

// How many steps pass between two questions to keepGoing.
constexpr unsigned kPollSteps = 4096;

std::optional<TIonSeriesList> Chain(std::vector<TMassPeak>& peaks, double repeatUnit, double tolerance,
                                    int minimumLength, const std::function<bool()>& keepGoing)
{
    if (peaks.size() < 3) {
        peaks.clear();
        return TIonSeriesList{};
    }
    // Positions are held in 32 bits; a list this long cannot be read anyway.
    if (peaks.size() >= kNone)
        throw std::length_error("Peak list too long for the series extraction");

    TPeakFinder finder(peaks);
    std::vector<bool> gone(peaks.size(), false);
    std::size_t head = 0, left = peaks.size();
    // Takes peak k (at sorted position `slot`) out of the list and returns
    // the first peak that follows it in a chain.
    const auto takeAndFollow = [&](std::size_t k, std::size_t slot) {
        const Extended mz = slot == kNone ? peaks[k].Mz : finder.Remove(slot);
        gone[k] = true;
        --left;
        return finder.FirstWithin(static_cast<double>(mz + repeatUnit), tolerance);
    };
    unsigned steps = 0;
    const auto stopped = [&] { return keepGoing && ++steps % kPollSteps == 0 && !keepGoing(); };

    // The series as list positions, one after the other: series s holds
    // members[starts[s]] up to the next start. The peaks are copied once,
    // into series of their final length, when the chaining is done.
    TWorkList<std::uint32_t> members;
    members.reserve(peaks.size());
    std::vector<std::size_t> starts;
    const auto currentSize = [&] { return members.size() - starts.back(); };
    while (left >= 2) {
        if (stopped())
            return std::nullopt;
        // A chain starts. The series before it is closed here at every start,
        // so a chain start always has an empty series to fill and a peak that
        // starts nothing is always dropped: the loop ends on any order of
        // m/z values, equal ones included.
        if (starts.empty())
            starts.push_back(0);
        else if (currentSize() < static_cast<std::size_t>(std::max(minimumLength, 0)))
            members.resize(starts.back());
        if (currentSize() > 0)
            starts.push_back(members.size());

        while (gone[head])
            ++head;
        // The chain's first peak is not its own next member: it leaves the
        // list before the search.
        TSlotMinima::TFound found = takeAndFollow(head, finder.SlotOf(head));
        if (found.Value == kNone)
            continue;
        members.push_back(static_cast<std::uint32_t>(head));
        while (found.Value != kNone) {
            if (stopped())
                return std::nullopt;
            members.push_back(found.Value);
            // The previous member has left the list, so the search of a
            // running chain covers the whole list, and a last peak left
            // alone in the list may still be its next member.
            found = takeAndFollow(found.Value, found.Slot);
        }
    }
    if (!starts.empty() && currentSize() == 0)
        starts.pop_back();

    TIonSeriesList series(starts.size());
    for (std::size_t s = 0; s < starts.size(); ++s) {
        const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : members.size();
        series[s].reserve(end - starts[s]);
        for (std::size_t m = starts[s]; m < end; ++m)
            series[s].push_back(peaks[members[m]]);
    }
    peaks.clear();
    return series;
}

} // namespace

TIonSeriesList ChainIonSeries(std::vector<TMassPeak>& peaks, double repeatUnit, double tolerance, int minimumLength)
{
    return *Chain(peaks, repeatUnit, tolerance, minimumLength, {});
}

std::optional<TIonSeriesList> ChainIonSeries(std::vector<TMassPeak>& peaks, double repeatUnit, double tolerance,
                                             int minimumLength, const std::function<bool()>& keepGoing)
{
    return Chain(peaks, repeatUnit, tolerance, minimumLength, keepGoing);
}
