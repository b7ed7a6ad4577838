#include "composition_search/measured_series.h"

#include "engine/huge_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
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

// Asks for the cache line at p ahead of its use. GCC 12 at -O2 drops a
// __builtin_prefetch that stands in a branch, so on x86 the instruction is
// written out.
inline void PrefetchLine(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// The peaks of the series so far in cells of the m/z axis, as wide as the
// merge window: the peaks a row can merge into lie in its own cell or in one
// of the two beside it, and a cell holds few peaks, since a new peak lies at
// least half a window from every other. The cells are an array over the
// span of the rows' m/z values, so that a row in any order finds its peaks
// with a cache miss or two, and the cells read in turn give the peaks in m/z
// order. A peak that a merge moves off that span (only intensities of both
// signs do that) or into a crowded cell ends the grid's use: the tree above
// then takes over.
class TPeakGrid {
public:
    static constexpr std::uint32_t None = TPeakTree::None;
    // Peaks in a cell beyond which the tree is the better search.
    static constexpr std::uint32_t Crowded = 32;

    struct TPeak {
        Extended Mz = 0;
        Extended Intensity = 0;
        std::uint32_t Next = None, Prev = None; // in their cell
        std::uint32_t Cell = None;              // None while in no cell
    };
    using TPeaks = std::vector<TPeak, MS::TPatternAllocator<TPeak>>;

    // False when the rows' span or the window does not suit a grid: cells
    // beyond a few per row, or numbers so large that a cell's number loses
    // its precision.
    bool Open(const std::vector<TMeasuredRow>& rows, double window)
    {
        FWidth = 2 * window;
        if (!(window > 0) || !std::isfinite(FWidth))
            return false;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const TMeasuredRow& r : rows)
            if (std::isfinite(r.Mass)) {
                const double x = r.Mass / FWidth;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        if (!(lo <= hi)) {
            FRowCells.assign(rows.size(), None); // no finite m/z: nothing is ever searched
            return true;
        }
        if (!(std::fabs(lo) < Precise && std::fabs(hi) < Precise))
            return false;
        // A cell on each side of the span, so that a row's neighbours are
        // always cells.
        FBase = Floor(lo) - 1;
        const std::int64_t cells = Floor(hi) - FBase + 2;
        const std::int64_t most =
            std::min<std::int64_t>(4 * static_cast<std::int64_t>(rows.size()) + (std::int64_t(1) << 20), None - 1);
        if (cells > most)
            return false;
        FCells.assign(static_cast<std::size_t>(cells), TCell{});
        FRowCells.resize(rows.size());
        for (std::size_t k = 0; k < rows.size(); ++k)
            FRowCells[k] = std::isfinite(rows[k].Mass) ? CellOf(rows[k].Mass) : None;
        return true;
    }

    // Where row k will look: its cells are asked for ahead of time, as the
    // rows come in any order.
    void Prefetch(std::size_t k) const
    {
        if (k < FRowCells.size() && FRowCells[k] != None)
            PrefetchLine(&FCells[FRowCells[k]]);
    }
    void PrefetchPeaks(const TPeaks& peaks, std::size_t k) const
    {
        if (k < FRowCells.size() && FRowCells[k] != None)
            for (std::uint32_t c = FRowCells[k] - 1; c <= FRowCells[k] + 1; ++c)
                if (FCells[c].Head != None)
                    PrefetchLine(&peaks[FCells[c].Head]);
    }

    // The smallest id whose m/z lies within the window around row k, at p.
    std::uint32_t FirstWithin(const TPeaks& peaks, std::size_t k, Extended p, double spacing) const
    {
        const std::uint32_t cell = FRowCells[k];
        std::uint32_t best = None;
        if (cell != None)
            for (std::uint32_t c = cell - 1; c <= cell + 1; ++c)
                for (std::uint32_t id = FCells[c].Head; id != None; id = peaks[id].Next)
                    if (id < best && SameIsotopePeak(peaks[id].Mz, p, spacing))
                        best = id;
        return best;
    }

    // The new peak `id`, made from row k, goes into the row's cell.
    bool Add(TPeaks& peaks, std::uint32_t id, std::size_t k)
    {
        return FRowCells[k] == None || Link(peaks, id, FRowCells[k]);
    }

    // Peak `id` moved: it goes into the cell of its m/z. False (and the
    // peak in no cell) when that lies off the grid or the cell is crowded.
    bool Move(TPeaks& peaks, std::uint32_t id)
    {
        TPeak& e = peaks[id];
        if (!std::isfinite(e.Mz)) {
            Unlink(peaks, id);
            return true;
        }
        const double x = static_cast<double>(e.Mz) / FWidth;
        if (!(std::fabs(x) < Precise)) {
            Unlink(peaks, id);
            return false;
        }
        const std::int64_t c = Floor(x) - FBase;
        if (c == e.Cell)
            return true;
        Unlink(peaks, id);
        // Not in the outer cells either: a row's search must cover it.
        if (c < 1 || c + 1 >= static_cast<std::int64_t>(FCells.size()))
            return false;
        return Link(peaks, id, static_cast<std::uint32_t>(c));
    }

    // Calls f with the ids of each cell's peaks, cell by cell along the
    // m/z axis.
    template <class F> void ForEachCell(const TPeaks& peaks, F f) const
    {
        std::uint32_t ids[Crowded];
        for (std::size_t c = 0; c < FCells.size(); ++c) {
            if (c + 16 < FCells.size() && FCells[c + 16].Head != None)
                PrefetchLine(&peaks[FCells[c + 16].Head]);
            std::uint32_t n = 0;
            for (std::uint32_t id = FCells[c].Head; id != None; id = peaks[id].Next)
                ids[n++] = id;
            if (n > 0)
                f(ids, n);
        }
    }

private:
    struct TCell {
        std::uint32_t Head = None;
        std::uint32_t Count = 0;
    };

    // The cells are taken of the m/z as doubles: fast, in the same order as
    // the m/z, and below 2^50 cells the cell of an m/z and of m/z ± window
    // are computed with far less error than the half cell between them.
    static constexpr double Precise = 1125899906842624.0;

    static std::int64_t Floor(double x)
    {
        const std::int64_t t = static_cast<std::int64_t>(x);
        return t - (static_cast<double>(t) > x);
    }

    std::uint32_t CellOf(double p) const { return static_cast<std::uint32_t>(Floor(p / FWidth) - FBase); }

    bool Link(TPeaks& peaks, std::uint32_t id, std::uint32_t cell)
    {
        TCell& c = FCells[cell];
        if (c.Count >= Crowded)
            return false;
        TPeak& e = peaks[id];
        e.Cell = cell;
        e.Prev = None;
        e.Next = c.Head;
        if (e.Next != None)
            peaks[e.Next].Prev = id;
        c.Head = id;
        ++c.Count;
        return true;
    }

    void Unlink(TPeaks& peaks, std::uint32_t id)
    {
        TPeak& e = peaks[id];
        if (e.Cell == None)
            return;
        if (e.Prev != None)
            peaks[e.Prev].Next = e.Next;
        else
            FCells[e.Cell].Head = e.Next;
        if (e.Next != None)
            peaks[e.Next].Prev = e.Prev;
        --FCells[e.Cell].Count;
        e.Next = e.Prev = e.Cell = None;
    }

    double FWidth = 1;
    std::int64_t FBase = 0;
    std::vector<TCell, MS::TPatternAllocator<TCell>> FCells;
    std::vector<std::uint32_t, MS::TPatternAllocator<std::uint32_t, false>> FRowCells;
};

// Sorts (key, id) pairs by key, stably, in 11-bit digits from the lowest
// (few enough buckets for the writes to stay in cache); digits that every
// key shares are skipped.
struct TKeyedId {
    std::uint64_t Key;
    std::uint32_t Id;
};

void RadixSort(std::vector<TKeyedId>& items)
{
    constexpr int Bits = 11, Digits = 6;
    constexpr std::size_t Buckets = std::size_t(1) << Bits;
    const auto digit = [](std::uint64_t key, int d) { return static_cast<std::size_t>((key >> (Bits * d)) & (Buckets - 1)); };
    std::vector<std::uint32_t> counts(Digits * Buckets, 0);
    for (const TKeyedId& t : items)
        for (int d = 0; d < Digits; ++d)
            ++counts[d * Buckets + digit(t.Key, d)];
    std::vector<TKeyedId> other(items.size());
    for (int d = 0; d < Digits; ++d) {
        std::uint32_t* count = counts.data() + d * Buckets;
        if (count[digit(items.front().Key, d)] == items.size())
            continue;
        std::uint32_t sum = 0;
        for (std::size_t k = 0; k < Buckets; ++k) {
            const std::uint32_t c = count[k];
            count[k] = sum;
            sum += c;
        }
        for (const TKeyedId& t : items)
            other[count[digit(t.Key, d)]++] = t;
        items.swap(other);
    }
}

// The bits of a double that order as the numbers do, −0 with +0.
std::uint64_t OrderedBits(double x)
{
    if (x == 0)
        x = 0;
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u >> 63 ? ~u : u | (std::uint64_t(1) << 63);
}

} // namespace

TMeasuredSeries BuildMeasuredSeries(const std::vector<TMeasuredRow>& rows, double spacing, bool mostAbundant)
{
    TMeasuredSeries s;
    // Peak numbers are held in 32 bits; a list this long cannot be read anyway.
    if (rows.size() >= TPeakTree::None)
        throw std::length_error("Measured isotope list too long");
    const double window = 0.15 * spacing;
    // The peaks while they are made, in small records; the series' own
    // records are written once, in m/z order, at the end. As many peaks as
    // rows at most: what is reserved and not used costs no memory.
    TPeakGrid::TPeaks peaks;
    peaks.reserve(rows.size());
    TPeakGrid grid;
    std::optional<TPeakTree> tree;
    bool inGrid = grid.Open(rows, window);
    const auto toTree = [&] {
        inGrid = false;
        tree.emplace(rows.size());
        for (std::uint32_t id = 0; id < peaks.size(); ++id)
            if (std::isfinite(peaks[id].Mz))
                tree->Insert(id, peaks[id].Mz);
    };
    if (!inGrid)
        toTree();
    int intensityRef = -1;
    Extended maxIntensity = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Extended mz = rows[k].Mass, intensity = rows[k].Intensity;
        if (inGrid) {
            grid.Prefetch(k + 32);
            grid.PrefetchPeaks(peaks, k + 16);
        }
        // The first peak made whose window holds the row.
        std::uint32_t at = inGrid ? grid.FirstWithin(peaks, k, mz, spacing) : tree->FirstWithin(mz, window);
        if (at != TPeakTree::None) {
            TPeakGrid::TPeak& e = peaks[at];
            const Extended sum = e.Intensity + intensity;
            // Intensities that cancel out weigh nothing: the plain mean then.
            const Extended merged = sum != 0 ? (e.Mz * e.Intensity + mz * intensity) / sum : (e.Mz + mz) / 2;
            e.Intensity = sum;
            if (merged != e.Mz) {
                e.Mz = merged;
                if (!inGrid)
                    tree->Move(at, merged);
                else if (!grid.Move(peaks, at))
                    toTree();
            }
        } else {
            at = static_cast<std::uint32_t>(peaks.size());
            peaks.push_back({mz, intensity});
            if (!inGrid) {
                if (std::isfinite(mz))
                    tree->Insert(at, mz);
            } else if (!grid.Add(peaks, at, k)) {
                toTree();
            }
        }
        if (peaks[at].Intensity > maxIntensity) {
            maxIntensity = peaks[at].Intensity;
            intensityRef = static_cast<int>(at);
        }
    }
    if (peaks.empty())
        return s;
    // A reference whose intensity later merges away to nothing is none.
    if (intensityRef >= 0 && !(peaks[static_cast<std::size_t>(intensityRef)].Intensity > 0))
        intensityRef = -1;
    TMassPeak intensityPeak;
    if (intensityRef >= 0) {
        intensityPeak.Mz = peaks[static_cast<std::size_t>(intensityRef)].Mz;
        intensityPeak.Intensity = peaks[static_cast<std::size_t>(intensityRef)].Intensity;
    }
    std::vector<TMassPeak>& out = s.Peaks;
    out.reserve(peaks.size());
    MS::AdviseHugePages(out.data(), out.capacity() * sizeof(TMassPeak));
    const auto add = [&](const TPeakGrid::TPeak& e) {
        TMassPeak& p = out.emplace_back();
        p.Mz = e.Mz;
        p.Intensity = e.Intensity;
        // Every row counts as area 1, so does the largest-area peak.
        p.Area = p.SignalToNoise = p.Width = 1.0;
        p.RelArea = 1.0;
        if (intensityRef >= 0)
            p.SetRelIntensity(intensityPeak);
    };
    // The series is sorted by the peaks' m/z as doubles, equal ones in the
    // order they were made. Rows that come in m/z order make their peaks in
    // that order; else the grid's cells hold them nearly in order, and the
    // tree's peaks are sorted. With a number that is not a number anywhere
    // the sort of the records decides.
    const auto key = [&](std::uint32_t id) { return static_cast<double>(peaks[id].Mz); };
    const auto before = [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b) || (key(a) == key(b) && a < b); };
    const bool hasNan = std::any_of(peaks.begin(), peaks.end(), [](const TPeakGrid::TPeak& p) { return std::isnan(p.Mz); });
    const bool ordered = !hasNan && std::is_sorted(peaks.begin(), peaks.end(), [](const TPeakGrid::TPeak& a, const TPeakGrid::TPeak& b) {
                             return static_cast<double>(a.Mz) < static_cast<double>(b.Mz);
                         });
    if (ordered || hasNan) {
        for (const TPeakGrid::TPeak& e : peaks)
            add(e);
        if (hasNan)
            SortMassPeaksByMz(out);
    } else if (inGrid) {
        // The cells in turn, each one's few peaks sorted, give the series
        // in order: cells are taken of the same doubles.
        // The peaks out of the cells are those at ±infinity.
        for (std::uint32_t id = 0; id < peaks.size(); ++id)
            if (peaks[id].Mz < 0 && std::isinf(peaks[id].Mz))
                add(peaks[id]);
        grid.ForEachCell(peaks, [&](std::uint32_t* cell, std::uint32_t n) {
            for (std::uint32_t i = 1; i < n; ++i)
                for (std::uint32_t j = i; j > 0 && before(cell[j], cell[j - 1]); --j)
                    std::swap(cell[j], cell[j - 1]);
            for (std::uint32_t i = 0; i < n; ++i)
                add(peaks[cell[i]]);
        });
        for (std::uint32_t id = 0; id < peaks.size(); ++id)
            if (peaks[id].Mz > 0 && std::isinf(peaks[id].Mz))
                add(peaks[id]);
    } else {
        std::vector<TKeyedId> order(peaks.size());
        for (std::uint32_t id = 0; id < peaks.size(); ++id)
            order[id] = {OrderedBits(key(id)), id};
        RadixSort(order);
        for (const TKeyedId& k : order)
            add(peaks[k.Id]);
    }
    s.HasIntensityReference = intensityRef >= 0;
    s.IntensityReferenceMz = intensityPeak.Mz;
    s.MeasuredMz = mostAbundant && s.HasIntensityReference ? intensityPeak.Mz : out.front().Mz;
    return s;
}
