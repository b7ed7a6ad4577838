#include "composition_search/measured_series.h"

#include "engine/huge_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>

double IsotopePeakSpacing(int charge) { return charge == 0 ? 1.0 : std::fabs(1.0 / charge); }

bool SameIsotopePeak(Extended m1, Extended m2, double spacing)
{
    return m1 - 0.15 * spacing < m2 && m2 < m1 + 0.15 * spacing;
}

namespace {

// The peaks of the series so far, ordered by m/z, as a treap: a binary
// search tree kept balanced by random priorities, whose nodes know the
// smallest peak number of their subtree. A row is merged into the first
// peak (in the order the peaks were made) that lies within the merge window
// around it; the window is one range of the m/z order, so that peak is the
// smallest number over that range, found along two paths of the tree.
// Merging moves a peak, so its node leaves the tree and comes back at its
// new m/z. A peak whose m/z is not a finite number can merge with nothing
// and stays out of the tree.
class TPeakTree {
public:
    static constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    // Room for `capacity` peaks: reserved, not touched, so an unused part
    // costs no memory.
    explicit TPeakTree(std::size_t capacity) : FSeed(std::random_device()())
    {
        FNodes.reserve(capacity);
        FLinks.reserve(capacity);
    }

    // Peak `id` at m/z `key`; ids are the peaks' numbers, each added once
    // as a new peak and again after each move.
    void Insert(std::uint32_t id, Extended key)
    {
        if (id >= FNodes.size())
            FNodes.resize(id + 1);
        TNode& n = FNodes[id];
        n.Key = key;
        n.Left = n.Right = None;
        n.Min = id;
        n.Priority = Priority(id);
        std::uint32_t left, right;
        Split(FRoot, key, id, left, right);
        // Its neighbours in m/z order: the last node before it and the first
        // after it.
        if (id >= FLinks.size())
            FLinks.resize(id + 1);
        TLinks& l = FLinks[id];
        l.Prev = Last(left);
        l.Next = First(right);
        if (l.Prev != None)
            FLinks[l.Prev].Next = id;
        if (l.Next != None)
            FLinks[l.Next].Prev = id;
        FRoot = Merge(Merge(left, id), right);
    }

    void Erase(std::uint32_t id)
    {
        if (id >= FNodes.size() || FNodes[id].Min == None)
            return;
        FRoot = EraseFrom(FRoot, id);
        TLinks& l = FLinks[id];
        if (l.Prev != None)
            FLinks[l.Prev].Next = l.Next;
        if (l.Next != None)
            FLinks[l.Next].Prev = l.Prev;
        l.Prev = l.Next = None;
        FNodes[id].Min = None;
    }

    // Peak `id` (in the tree) moves to m/z `key`. A merge moves a peak by
    // less than its window, which rarely passes a neighbour: then only its
    // key changes, in place.
    void Move(std::uint32_t id, Extended key)
    {
        const TLinks& n = FLinks[id];
        if (std::isfinite(key) && (n.Prev == None || Before(n.Prev, key, id)) &&
            (n.Next == None || !Before(n.Next, key, id))) {
            FNodes[id].Key = key;
            return;
        }
        Erase(id);
        if (std::isfinite(key))
            Insert(id, key);
    }

    // The smallest id whose key E has E − c < p < E + c (in extended
    // arithmetic, as SameIsotopePeak computes it); None when there is none.
    std::uint32_t FirstWithin(Extended p, double c) const
    {
        if (!std::isfinite(p))
            return None;
        return Query(FRoot, p, c, true, true);
    }

private:
    struct TNode {
        Extended Key = 0;
        std::uint32_t Left = None, Right = None;
        std::uint32_t Min = None; // None while the node is out of the tree
        std::uint32_t Priority = 0;
    };
    // Neighbours in m/z order, apart from the nodes: only moves read them.
    struct TLinks {
        std::uint32_t Prev = None, Next = None;
    };

    std::uint32_t First(std::uint32_t t) const
    {
        if (t != None)
            while (FNodes[t].Left != None)
                t = FNodes[t].Left;
        return t;
    }
    std::uint32_t Last(std::uint32_t t) const
    {
        if (t != None)
            while (FNodes[t].Right != None)
                t = FNodes[t].Right;
        return t;
    }

    std::uint32_t Priority(std::uint32_t id) const
    {
        // splitmix64 of the id: random to any input, the same for an id that
        // comes back.
        std::uint64_t z = FSeed + (static_cast<std::uint64_t>(id) + 1) * 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }

    // Node a lies before (key, id) in the tree's order.
    bool Before(std::uint32_t a, Extended key, std::uint32_t id) const
    {
        const TNode& n = FNodes[a];
        return n.Key < key || (n.Key == key && a < id);
    }

    void Update(std::uint32_t t)
    {
        TNode& n = FNodes[t];
        std::uint32_t m = t;
        if (n.Left != None)
            m = std::min(m, FNodes[n.Left].Min);
        if (n.Right != None)
            m = std::min(m, FNodes[n.Right].Min);
        n.Min = m;
    }

    // Splits t into the nodes before (key, id) and the others.
    void Split(std::uint32_t t, Extended key, std::uint32_t id, std::uint32_t& left, std::uint32_t& right)
    {
        if (t == None) {
            left = right = None;
            return;
        }
        if (Before(t, key, id)) {
            Split(FNodes[t].Right, key, id, FNodes[t].Right, right);
            left = t;
        } else {
            Split(FNodes[t].Left, key, id, left, FNodes[t].Left);
            right = t;
        }
        Update(t);
    }

    // Every node of a lies before every node of b.
    std::uint32_t Merge(std::uint32_t a, std::uint32_t b)
    {
        if (a == None)
            return b;
        if (b == None)
            return a;
        if (FNodes[a].Priority > FNodes[b].Priority) {
            FNodes[a].Right = Merge(FNodes[a].Right, b);
            Update(a);
            return a;
        }
        FNodes[b].Left = Merge(a, FNodes[b].Left);
        Update(b);
        return b;
    }

    std::uint32_t EraseFrom(std::uint32_t t, std::uint32_t id)
    {
        if (t == None)
            return None;
        if (t == id)
            return Merge(FNodes[t].Left, FNodes[t].Right);
        if (Before(t, FNodes[id].Key, id))
            FNodes[t].Right = EraseFrom(FNodes[t].Right, id);
        else
            FNodes[t].Left = EraseFrom(FNodes[t].Left, id);
        Update(t);
        return t;
    }

    // The smallest id in t whose key passes the tests still to be made:
    // p < E + c rises with E and E − c < p falls with it, so a node that
    // passes one test passes it for its whole subtree on that side.
    std::uint32_t Query(std::uint32_t t, Extended p, double c, bool testLow, bool testHigh) const
    {
        if (t == None)
            return None;
        const TNode& n = FNodes[t];
        if (!testLow && !testHigh)
            return n.Min;
        if (testLow && !(p < n.Key + c))
            return Query(n.Right, p, c, testLow, testHigh);
        if (testHigh && !(n.Key - c < p))
            return Query(n.Left, p, c, testLow, testHigh);
        std::uint32_t best = t;
        if (n.Left != None)
            best = std::min(best, Query(n.Left, p, c, testLow, false));
        if (n.Right != None)
            best = std::min(best, Query(n.Right, p, c, false, testHigh));
        return best;
    }

    std::vector<TNode, MS::TPatternAllocator<TNode>> FNodes; // by id
    std::vector<TLinks, MS::TPatternAllocator<TLinks>> FLinks;
    std::uint32_t FRoot = None;
    std::uint64_t FSeed;
};

} // namespace

TMeasuredSeries BuildMeasuredSeries(const std::vector<TMeasuredRow>& rows, double spacing, bool mostAbundant)
{
    TMeasuredSeries s;
    std::vector<TMassPeak>& peaks = s.Peaks;
    // Peak numbers are held in 32 bits; a list this long cannot be read anyway.
    if (rows.size() >= TPeakTree::None)
        throw std::length_error("Measured isotope list too long");
    const double window = 0.15 * spacing;
    // As many peaks as rows at most; growing by copies would cost more than
    // the search. What is reserved and not used costs no memory.
    peaks.reserve(rows.size());
    MS::AdviseHugePages(peaks.data(), peaks.capacity() * sizeof(TMassPeak));
    TPeakTree tree(rows.size());
    int intensityRef = -1, areaRef = -1;
    Extended maxIntensity = 0;
    double maxArea = 0;
    for (const TMeasuredRow& row : rows) {
        TMassPeak p;
        p.Mz = row.Mass;
        p.Intensity = row.Intensity;
        p.Area = p.SignalToNoise = p.Width = 1.0;
        // The first peak made whose window holds the row.
        std::uint32_t at = tree.FirstWithin(p.Mz, window);
        if (at != TPeakTree::None) {
            TMassPeak& e = peaks[at];
            const Extended sum = e.Intensity + p.Intensity;
            // Intensities that cancel out weigh nothing: the plain mean then.
            const Extended mz = sum != 0 ? (e.Mz * e.Intensity + p.Mz * p.Intensity) / sum : (e.Mz + p.Mz) / 2;
            if (mz != e.Mz) {
                tree.Move(at, mz);
                e.Mz = mz;
            }
            e.Intensity = sum;
        } else {
            at = static_cast<std::uint32_t>(peaks.size());
            peaks.push_back(p);
            if (std::isfinite(p.Mz))
                tree.Insert(at, p.Mz);
        }
        const TMassPeak& e = peaks[at];
        if (e.Intensity > maxIntensity) {
            maxIntensity = e.Intensity;
            intensityRef = static_cast<int>(at);
        }
        if (e.Area > maxArea) {
            maxArea = e.Area;
            areaRef = static_cast<int>(at);
        }
    }
    if (peaks.empty())
        return s;
    // A reference whose intensity later merges away to nothing is none.
    if (intensityRef >= 0 && !(peaks[static_cast<std::size_t>(intensityRef)].Intensity > 0))
        intensityRef = -1;
    // Copies: the references must not change while the peaks are set.
    const TMassPeak intensityPeak = intensityRef >= 0 ? peaks[static_cast<std::size_t>(intensityRef)] : TMassPeak{};
    const TMassPeak areaPeak = areaRef >= 0 ? peaks[static_cast<std::size_t>(areaRef)] : TMassPeak{};
    for (TMassPeak& p : peaks) {
        if (areaRef >= 0)
            p.SetRelArea(areaPeak);
        if (intensityRef >= 0)
            p.SetRelIntensity(intensityPeak);
    }
    // Rows that come in m/z order make their peaks in that order: the sort
    // (of records of 96 bytes) is needed only when they do not. With a
    // number that is not a number anywhere the sort decides.
    const bool ordered = std::none_of(peaks.begin(), peaks.end(), [](const TMassPeak& p) { return std::isnan(p.Mz); }) &&
                         std::is_sorted(peaks.begin(), peaks.end(), [](const TMassPeak& a, const TMassPeak& b) {
                             return CompareMassPeakMz(a, b) < 0;
                         });
    if (!ordered)
        SortMassPeaksByMz(peaks);
    s.HasIntensityReference = intensityRef >= 0;
    s.IntensityReferenceMz = intensityPeak.Mz;
    s.MeasuredMz = mostAbundant && s.HasIntensityReference ? intensityPeak.Mz : peaks.front().Mz;
    return s;
}
