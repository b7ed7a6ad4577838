#include "engine/composition_search.h"

#include "engine/formula.h"
#include "engine/most_abundant_cache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

namespace MS {

// ---------------------------------------------------------------- hit list

void THitList::Reset(int width)
{
    if (width < 0 || width > MaxWidth)
        throw std::invalid_argument("A search varies at most 10 entries");
    width_ = width;
    size_ = 0;
    chunks_.clear();
}

void THitList::Add(const int* counts)
{
    const std::size_t slot = size_ % ChunkHits;
    if (slot == 0 && size_ / ChunkHits == chunks_.size())
        // Not zeroed: every slot is written before it is read.
        chunks_.push_back(std::unique_ptr<TCount[]>(new TCount[ChunkHits * static_cast<std::size_t>(width_ ? width_ : 1)]));
    TCount* out = chunks_[size_ / ChunkHits].get() + slot * static_cast<std::size_t>(width_);
    for (int i = 0; i < width_; ++i)
        out[i] = static_cast<TCount>(counts[i]);
    ++size_;
}

std::size_t THitList::MemoryBytes() const
{
    return chunks_.size() * ChunkHits * static_cast<std::size_t>(width_ ? width_ : 1) * sizeof(TCount);
}

// ---------------------------------------------------------------- space

TCountSpace::TCountSpace(std::vector<TSearchEntry> entries, Extended lower, Extended upper, Extended chargeMass)
    : entries_(std::move(entries)), lower_(lower), upper_(upper), chargeMass_(chargeMass)
{
    if (entries_.size() > static_cast<std::size_t>(THitList::MaxWidth))
        throw std::invalid_argument("A search varies at most 10 entries");
    for (TSearchEntry& e : entries_) {
        e.MinCount = std::clamp(e.MinCount, 0, MaxSearchCount);
        e.MaxCount = std::clamp(e.MaxCount, 0, MaxSearchCount);
    }
}

// ---------------------------------------------------------------- pacing

TSearchPacer::TSearchPacer(const TSearchPoll& poll, std::chrono::milliseconds interval)
    : poll_(poll), interval_(interval)
{
    if (!poll_)
        return; // nothing to call: Tick never stops
    if (interval_.count() <= 0) {
        due_ = true;
        return;
    }
    timer_ = std::thread([this] { Run(); });
}

TSearchPacer::~TSearchPacer()
{
    if (!timer_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    timer_.join();
}

void TSearchPacer::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        if (wake_.wait_for(lock, interval_, [this] { return ending_; }))
            break;
        due_.store(true, std::memory_order_relaxed);
    }
}

void TSearchPacer::SetProgress(TSearchPhase phase, std::function<double()> fraction)
{
    phase_ = phase;
    fraction_ = std::move(fraction);
}

bool TSearchPacer::Poll(const THitList& hits)
{
    if (stopped_)
        return false;
    if (interval_.count() > 0)
        due_.store(false, std::memory_order_relaxed);
    if (poll_) {
        TSearchProgress p;
        p.Hits = hits.Size();
        p.LastHit = hits.Empty() ? nullptr : hits.Counts(hits.Size() - 1);
        p.Phase = phase_;
        p.Fraction = fraction_ ? std::clamp(fraction_(), 0.0, 1.0) : 0.0;
        if (!poll_(p)) {
            stopped_ = true;
            due_ = true; // every later Tick answers at once
        }
    }
    return !stopped_;
}

namespace {

// Counts c of one level, with mass m per atom and limits [cmin, cmax], for
// which base + c * m plus the rest (between restMin and restMax) can still
// reach [a, b]. Returns false when there is none.
bool CountRange(double m, int cmin, int cmax, double base, double restMin, double restMax, double a, double b,
                int& first, int& last)
{
    if (cmin > cmax)
        return false;
    double lo = cmin, hi = cmax;
    if (m > 0) {
        lo = std::max(lo, std::ceil((a - base - restMax) / m));
        hi = std::min(hi, std::floor((b - base - restMin) / m));
    } else if (m < 0) {
        lo = std::max(lo, std::ceil((b - base - restMin) / m));
        hi = std::min(hi, std::floor((a - base - restMax) / m));
    } else if (base + restMin > b || base + restMax < a) {
        return false;
    }
    if (!(lo <= hi)) // also catches NaN
        return false;
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
    return true;
}

double MinContribution(const TSearchEntry& e)
{
    return std::min(e.MinCount * e.AtomMass, e.MaxCount * e.AtomMass);
}

double MaxContribution(const TSearchEntry& e)
{
    return std::max(e.MinCount * e.AtomMass, e.MaxCount * e.AtomMass);
}

// How far a walk over nested count ranges has come, level 0 outermost: each
// level's share is its position in its range, weighted by the levels above.
// Only the levels down to the one moved last count, so a finished inner
// range is not counted again once its outer level has moved on.
class TNestedProgress {
public:
    explicit TNestedProgress(std::size_t levels) : first_(levels, 0), size_(levels, 1), at_(levels, 0) {}
    void Enter(std::size_t level, int first, int last)
    {
        first_[level] = first;
        size_[level] = std::max(1, last - first + 1);
        At(level, first);
    }
    void At(std::size_t level, int count)
    {
        at_[level] = count;
        depth_ = level + 1;
    }
    double Fraction() const
    {
        double f = 0, w = 1;
        for (std::size_t j = 0; j < depth_; ++j) {
            w /= size_[j];
            f += (at_[j] - first_[j]) * w;
        }
        return std::clamp(f, 0.0, 1.0);
    }

private:
    std::vector<int> first_, size_, at_;
    std::size_t depth_ = 0;
};

// Enumerates the count sets of a group of levels whose partial mass, plus a
// rest between restMin and restMax, can reach [a, b]; calls visit(mass) with
// the group's counts written into `counts` at the levels' positions. visit
// returns false to stop; the result is false when stopped.
class TBoundedWalk {
public:
    TBoundedWalk(const TCountSpace& space, std::vector<int> levels, double restMin, double restMax)
        : space_(space), levels_(std::move(levels)), progress_(levels_.size())
    {
        const std::size_t k = levels_.size();
        belowMin_.assign(k + 1, restMin);
        belowMax_.assign(k + 1, restMax);
        for (std::size_t j = k; j-- > 0;) {
            const TSearchEntry& e = space_.Entry(levels_[j]);
            belowMin_[j] = belowMin_[j + 1] + MinContribution(e);
            belowMax_[j] = belowMax_[j + 1] + MaxContribution(e);
        }
    }

    template <class F> bool Run(double a, double b, int* counts, F&& visit)
    {
        return Level(0, 0.0, a, b, counts, visit);
    }
    double Fraction() const { return progress_.Fraction(); }

private:
    template <class F> bool Level(std::size_t j, double base, double a, double b, int* counts, F& visit)
    {
        if (j == levels_.size())
            return visit(base);
        const int pos = levels_[j];
        const TSearchEntry& e = space_.Entry(pos);
        int first, last;
        if (!CountRange(e.AtomMass, e.MinCount, e.MaxCount, base, belowMin_[j + 1], belowMax_[j + 1], a, b, first,
                        last))
            return true;
        progress_.Enter(j, first, last);
        for (int c = first; c <= last; ++c) {
            counts[pos] = c;
            progress_.At(j, c);
            if (!Level(j + 1, base + c * e.AtomMass, a, b, counts, visit))
                return false;
        }
        progress_.At(j, last + 1);
        counts[pos] = e.MinCount;
        return true;
    }

    const TCountSpace& space_;
    std::vector<int> levels_;
    std::vector<double> belowMin_, belowMax_;
    TNestedProgress progress_;
};

// The slack by which the double sums of the walks may differ from the
// canonical sum: far above their rounding, far below any atom mass.
double RoundingSlack(const TCountSpace& space)
{
    double scale = std::fabs(static_cast<double>(space.Lower())) + std::fabs(static_cast<double>(space.Upper())) +
                   std::fabs(static_cast<double>(space.ChargeMass())) + 1;
    for (int i = 0; i < space.Size(); ++i)
        scale += std::fabs(MaxContribution(space.Entry(i))) + std::fabs(MinContribution(space.Entry(i)));
    return scale * 1e-9;
}

// The counts of entry i that the packing of the fast method must hold: the
// reachable counts and one more on each side, for the walks' own rounding.
bool PackedCounts(const TCountSpace& space, int i, int& first, int& last)
{
    if (!space.ReachableCounts(i, first, last))
        return false;
    const TSearchEntry& e = space.Entry(i);
    first = std::max(e.MinCount, first - 1);
    last = std::min(e.MaxCount, last + 1);
    return true;
}

double PackedRange(const TCountSpace& space, int i)
{
    int first = 0, last = -1;
    return PackedCounts(space, i, first, last) ? last - first + 1.0 : 0.0;
}

// An upper bound of the number of count sets of the entries `group` that
// can be part of a hit: the box of their packed ranges, or, with positive
// atom masses, the simplex their mass stays under (each set's unit cell
// lies in the simplex grown by one atom of each entry).
double GroupSize(const TCountSpace& space, const std::vector<int>& group, double b)
{
    double box = 1, cells = 1, grown = b, factorial = 1;
    bool positive = true;
    for (int j = 0; j < space.Size(); ++j)
        grown -= MinContribution(space.Entry(j));
    for (std::size_t k = 0; k < group.size(); ++k) {
        const TSearchEntry& e = space.Entry(group[k]);
        box *= PackedRange(space, group[k]);
        positive = positive && e.AtomMass > 0;
        cells *= e.AtomMass;
        grown += e.AtomMass;
        factorial *= static_cast<double>(k + 1);
    }
    if (!positive || grown <= 0)
        return box;
    return std::min(box, std::pow(grown, static_cast<double>(group.size())) / (factorial * cells));
}

} // namespace

bool TCountSpace::ReachableCounts(int i, int& first, int& last) const
{
    const TSearchEntry& e = Entry(i);
    double othersMin = 0, othersMax = 0;
    for (int j = 0; j < Size(); ++j)
        if (j != i) {
            othersMin += MinContribution(Entry(j));
            othersMax += MaxContribution(Entry(j));
        }
    // Twice the walks' slack, so that this range holds every count they try.
    const double slack = 2 * RoundingSlack(*this);
    const double charge = static_cast<double>(chargeMass_);
    return CountRange(e.AtomMass, e.MinCount, e.MaxCount, 0, othersMin, othersMax,
                      static_cast<double>(lower_) - charge - slack, static_cast<double>(upper_) - charge + slack,
                      first, last);
}

// ---------------------------------------------------------------- fast method

TSearchStatus EnumerateFast(const TCountSpace& space, THitList& hits, const TSearchPoll& poll,
                            const TEnumerationOptions& options)
{
    const int n = space.Size();
    hits.Reset(n);
    if (n == 0)
        return TSearchStatus::Finished;
    for (int i = 0; i < n; ++i)
        if (PackedRange(space, i) == 0)
            return TSearchStatus::Finished; // no count of this entry reaches the window

    const double chargeMass = static_cast<double>(space.ChargeMass());
    // The walks use double sums; every candidate inside this slack is
    // decided on the canonical sum.
    const double margin = RoundingSlack(space);
    const double a = static_cast<double>(space.Lower()) - chargeMass - margin;
    const double b = static_cast<double>(space.Upper()) - chargeMass + margin;
    if (!(a <= b))
        return TSearchStatus::Finished;

    // The light entries form the table, the heavy ones are walked; the split
    // balances the table against the number of lookups. Only the counts the
    // mass can reach matter, whatever the typed limits are.
    std::vector<int> byMass(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        byMass[static_cast<std::size_t>(i)] = i;
    std::stable_sort(byMass.begin(), byMass.end(),
                     [&](int x, int y) { return space.Entry(x).AtomMass < space.Entry(y).AtomMass; });
    int split = 1;
    double bestCost = std::numeric_limits<double>::infinity(), tableEstimate = 1, walkEstimate = 1;
    for (int k = 1; k <= n; ++k) {
        const double table = GroupSize(space, std::vector<int>(byMass.begin(), byMass.begin() + k), b);
        const double walks = GroupSize(space, std::vector<int>(byMass.begin() + k, byMass.end()), b);
        if (table > static_cast<double>(options.MaxInnerTable) && k > 1)
            break;
        const double cost = 2 * table + 4 * walks;
        if (cost < bestCost) {
            bestCost = cost;
            split = k;
            tableEstimate = table;
            walkEstimate = walks;
        }
    }
    std::vector<int> inner(byMass.begin(), byMass.begin() + split);
    std::vector<int> outer(byMass.rbegin(), byMass.rend() - split); // heaviest outermost

    // The inner count sets are packed into one number per set, each entry
    // holding only the counts it can reach.
    std::vector<int> radix(inner.size()), offset(inner.size());
    double codes = 1;
    for (std::size_t j = 0; j < inner.size(); ++j) {
        int first = 0, last = -1;
        PackedCounts(space, inner[j], first, last);
        offset[j] = first;
        radix[j] = last - first + 1;
        codes *= radix[j];
    }
    if (codes > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        // The split keeps the table far smaller; should a packing ever not
        // fit, the plain loop finds the same hits.
        std::vector<double> jump(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            jump[static_cast<std::size_t>(i)] = space.Entry(i).AtomMass;
        return EnumerateLoop(space, [&](const int* c) { return space.IonMass(c); }, jump, hits, poll, options);
    }

    TSearchPacer pacer(poll, options.PollInterval);
    double outerMin = 0, outerMax = 0;
    for (int i : outer) {
        outerMin += MinContribution(space.Entry(i));
        outerMax += MaxContribution(space.Entry(i));
    }

    std::vector<int> counts(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        counts[static_cast<std::size_t>(i)] = space.Entry(i).MinCount;

    // The inner table: every inner count set that some outer set can
    // complete, grouped into buckets of equal mass width.
    TBoundedWalk innerWalk(space, inner, outerMin, outerMax);
    auto encode = [&]() {
        std::uint32_t code = 0;
        for (std::size_t j = 0; j < inner.size(); ++j)
            code = code * static_cast<std::uint32_t>(radix[j]) +
                   static_cast<std::uint32_t>(counts[static_cast<std::size_t>(inner[j])] - offset[j]);
        return code;
    };
    // Bucket geometry from the bounds alone, so that one walk counts the
    // buckets and a second one fills them.
    double groupMin = 0, groupMax = 0;
    for (int i : inner) {
        groupMin += MinContribution(space.Entry(i));
        groupMax += MaxContribution(space.Entry(i));
    }
    // Only the layout depends on these ends: masses outside go to the end buckets.
    const double spanLo = std::max(a - outerMax, groupMin);
    const double spanHi = std::max(spanLo, std::min(b - outerMin, groupMax));
    const std::size_t buckets = static_cast<std::size_t>(
        std::clamp(tableEstimate / 2, 1.0, static_cast<double>(options.MaxInnerTable)));
    const double width = (spanHi - spanLo) / static_cast<double>(buckets);
    auto bucketOf = [&](double m) -> std::size_t {
        if (!(width > 0))
            return 0;
        const double q = (m - spanLo) / width;
        if (!(q > 0))
            return 0;
        if (q >= static_cast<double>(buckets - 1))
            return buckets - 1;
        return static_cast<std::size_t>(q);
    };

    // Progress: the two table walks, then the outer walk, weighted by their
    // estimated sizes.
    std::optional<TBoundedWalk> outerWalk; // bounded by the table, once it exists
    const double total = 2 * tableEstimate + 2 * walkEstimate;
    int stage = 0;
    pacer.SetProgress(TSearchPhase::Enumerating, [&]() {
        if (stage < 2)
            return (stage + innerWalk.Fraction()) * tableEstimate / total;
        return (2 * tableEstimate + 2 * walkEstimate * (outerWalk ? outerWalk->Fraction() : 0)) / total;
    });

    std::vector<std::uint32_t> start(buckets + 1, 0);
    std::size_t tableSize = 0;
    double tableMin = std::numeric_limits<double>::infinity(), tableMax = -tableMin;
    if (!innerWalk.Run(a, b, counts.data(), [&](double m) {
            ++tableSize;
            ++start[bucketOf(m) + 1];
            tableMin = std::min(tableMin, m);
            tableMax = std::max(tableMax, m);
            return pacer.Tick(hits);
        }))
        return TSearchStatus::Cancelled;
    if (tableSize == 0)
        return TSearchStatus::Finished;
    for (std::size_t i = 0; i < buckets; ++i)
        start[i + 1] += start[i];
    struct TInner {
        double mass;
        std::uint32_t code;
    };
    std::unique_ptr<TInner[]> table(new TInner[tableSize]);
    stage = 1;
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        if (!innerWalk.Run(a, b, counts.data(), [&](double m) {
                table[fill[bucketOf(m)]++] = {m, encode()};
                return pacer.Tick(hits);
            }))
            return TSearchStatus::Cancelled;
    }

    // The outer walk; each complete outer set looks up its inner candidates.
    outerWalk.emplace(space, outer, tableMin, tableMax);
    stage = 2;
    bool full = false;
    const bool finished = outerWalk->Run(a, b, counts.data(), [&](double outerMass) {
        const double x0 = a - outerMass, x1 = b - outerMass;
        if (x1 < tableMin || x0 > tableMax)
            return pacer.Tick(hits);
        const std::size_t b0 = bucketOf(std::max(x0, tableMin)), b1 = bucketOf(std::min(x1, tableMax));
        for (std::uint32_t t = start[b0]; t < start[b1 + 1]; ++t) {
            const double m = table[t].mass;
            if (m < x0 || m > x1)
                continue;
            std::uint32_t code = table[t].code;
            for (std::size_t j = inner.size(); j-- > 0;) {
                const std::uint32_t r = static_cast<std::uint32_t>(radix[j]);
                counts[static_cast<std::size_t>(inner[j])] = offset[j] + static_cast<int>(code % r);
                code /= r;
            }
            if (space.IsHit(counts.data())) {
                if (hits.Size() >= options.MaxHits) {
                    full = true;
                    return false;
                }
                hits.Add(counts.data());
            }
        }
        return pacer.Tick(hits);
    });
    if (full)
        return TSearchStatus::TooManyHits;
    return finished ? TSearchStatus::Finished : TSearchStatus::Cancelled;
}

// ---------------------------------------------------------------- plain loop

namespace {

class TLoop {
public:
    TLoop(const TCountSpace& space, const TMassOfCounts& mass, const std::vector<double>& jumpMasses,
          THitList& hits, TSearchPacer& pacer, std::size_t maxHits)
        : space_(space), mass_(mass), jump_(jumpMasses), hits_(hits), pacer_(pacer), maxHits_(maxHits),
          counts_(static_cast<std::size_t>(space.Size())), progress_(static_cast<std::size_t>(space.Size())),
          progressLast_(static_cast<std::size_t>(space.Size()))
    {
        for (int i = 0; i < space.Size(); ++i) {
            const TSearchEntry& e = space.Entry(i);
            counts_[static_cast<std::size_t>(i)] = e.MinCount;
            // A level runs from its minimum until the mass passes the window;
            // the reachable counts tell about where that is.
            int first = 0, last = e.MaxCount;
            space.ReachableCounts(i, first, last);
            progressLast_[static_cast<std::size_t>(i)] = std::max(e.MinCount, last);
        }
        pacer_.SetProgress(TSearchPhase::Enumerating, [this] { return progress_.Fraction(); });
    }

    TSearchStatus Run()
    {
        Level(space_.Size() - 1);
        if (tooMany_)
            return TSearchStatus::TooManyHits;
        return pacer_.Stopped() ? TSearchStatus::Cancelled : TSearchStatus::Finished;
    }

private:
    // False when the whole search stops.
    bool Level(int level)
    {
        const TSearchEntry& e = space_.Entry(level);
        int& c = counts_[static_cast<std::size_t>(level)];
        const std::size_t depth = static_cast<std::size_t>(space_.Size() - 1 - level);
        progress_.Enter(depth, e.MinCount, progressLast_[static_cast<std::size_t>(level)]);
        bool go = true;
        for (int i = e.MinCount; i <= e.MaxCount; ++i) {
            if (!pacer_.Tick(hits_)) {
                go = false;
                break;
            }
            c = i;
            progress_.At(depth, i);
            Extended m = mass_(counts_.data());
            if (level > 0 && !Level(level - 1)) {
                go = false;
                break;
            }
            if (m > space_.Upper())
                break;
            if (level > 0)
                continue;
            const double a = jump_.empty() ? 0 : jump_[0];
            if (m < space_.Lower() && a > 0) {
                // Forward only, never past the maximum; one atom short of the
                // estimate, so that rounding cannot carry it past a hit.
                const double q = static_cast<double>((space_.Lower() - m) / a);
                if (static_cast<double>(e.MaxCount) < i + q - 1)
                    break;
                const double k = std::floor(q) - 1;
                if (k >= 1) {
                    i = static_cast<int>(std::min<double>(e.MaxCount, i + k));
                    c = i;
                    m = mass_(counts_.data());
                }
            }
            if (!space_.InWindow(m) || !space_.RdbAccepted(counts_.data()))
                continue;
            if (hits_.Size() >= maxHits_) {
                tooMany_ = true;
                go = false;
                break;
            }
            hits_.Add(counts_.data());
        }
        progress_.At(depth, progressLast_[static_cast<std::size_t>(level)] + 1);
        c = e.MinCount;
        return go;
    }

    const TCountSpace& space_;
    const TMassOfCounts& mass_;
    const std::vector<double>& jump_;
    THitList& hits_;
    TSearchPacer& pacer_;
    std::size_t maxHits_;
    std::vector<int> counts_;
    TNestedProgress progress_;
    std::vector<int> progressLast_;
    bool tooMany_ = false;
};

} // namespace

TSearchStatus EnumerateLoop(const TCountSpace& space, const TMassOfCounts& mass,
                            const std::vector<double>& jumpMasses, THitList& hits, const TSearchPoll& poll,
                            const TEnumerationOptions& options)
{
    hits.Reset(space.Size());
    if (space.Size() == 0)
        return TSearchStatus::Finished;
    TSearchPacer pacer(poll, options.PollInterval);
    TLoop loop(space, mass, jumpMasses, hits, pacer, options.MaxHits);
    return loop.Run();
}

// ---------------------------------------------------------------- the search

TCompositionSearch::TCompositionSearch() { SetCharge(0); }

TCompositionSearch::~TCompositionSearch() = default;

void TCompositionSearch::SetCharge(int z)
{
    Charge = z;
    ChargeElement.Set(-1, z < 0 ? "-" : "+", z < 0 ? -z : z);
    ChargeFactor = z == 0 ? 1 : (z < 0 ? -z : z);
}

void TCompositionSearch::ClearResults()
{
    hits_.Clear();
    order_.clear();
    order_.shrink_to_fit();
}

TSearchStatus TCompositionSearch::Search(TFormula& elements, bool mostAbundant, const TSearchPoll& poll,
                                         const TEnumerationOptions& options)
{
    const int n = elements.Count();
    if (n > THitList::MaxWidth)
        throw std::invalid_argument("Selection of only 10 elements allowed!");
    ClearResults();
    MinMass = RefMass - Tolerance;
    MaxMass = RefMass + Tolerance;
    ChargeElement.Set(-1, Charge < 0 ? "-" : "+", Charge < 0 ? -Charge : Charge);
    ChargeElement.SetIgnoreChargeMass(elements.GetIgnoreElectronMass());
    ChargeMass = static_cast<double>(ChargeElement.MonoisotopicMass());
    ignoreElectronMass_ = elements.GetIgnoreElectronMass();
    chargeAtomMono_ = static_cast<double>(ChargeElement.MonoisotopicAtomMass());

    // The hits are built from a copy of the entries as they are now, so a
    // later change of the caller's selection cannot mix up their columns.
    template_ = std::make_unique<TFormula>();
    template_->SetIgnoreElectronMass(elements.GetIgnoreElectronMass());
    std::vector<TElement*> entries(static_cast<std::size_t>(n));
    std::vector<TSearchEntry> space(static_cast<std::size_t>(n));
    std::vector<double> jump(static_cast<std::size_t>(n));
    monoMasses_.assign(static_cast<std::size_t>(n), 0);
    symbols_.assign(static_cast<std::size_t>(n), std::string());
    for (int i = 0; i < n; ++i) {
        TElement* e = elements.Items(i);
        entries[static_cast<std::size_t>(i)] = e;
        e->SetCount(0);
        template_->AddElement(*e);
        TSearchEntry& s = space[static_cast<std::size_t>(i)];
        s.AtomMass = static_cast<double>(e->LowestIsotopeAtomMass());
        s.Valence = e->GetValence();
        s.MinCount = e->GetMinCount();
        s.MaxCount = e->GetMaxCount();
        jump[static_cast<std::size_t>(i)] = s.AtomMass;
        monoMasses_[static_cast<std::size_t>(i)] = static_cast<double>(e->MonoisotopicAtomMass());
        symbols_[static_cast<std::size_t>(i)] = e->GetSymbol();
    }
    // Hill order of the hits, as positions of the search order.
    {
        TFormula sorted;
        sorted.Assign(*template_);
        sorted.HillSort();
        hillOrder_.clear();
        for (int k = 0; k < sorted.Count(); ++k)
            for (int i = 0; i < n; ++i)
                if (template_->Items(i)->GetSymbol() == sorted.Items(k)->GetSymbol() &&
                    template_->Items(i)->GetIsotopeNumber() == sorted.Items(k)->GetIsotopeNumber())
                    hillOrder_.push_back(i);
    }

    // Every entry ends at its minimum count, whatever way the search ends.
    struct TRestore {
        std::vector<TElement*>& e;
        ~TRestore()
        {
            for (TElement* x : e)
                x->SetCount(x->GetMinCount());
        }
    } restore{entries};

    // The window ends are exact products of the charge factor and the doubles.
    const TCountSpace countSpace(std::move(space), static_cast<Extended>(ChargeFactor) * static_cast<Extended>(MinMass),
                                 static_cast<Extended>(ChargeFactor) * static_cast<Extended>(MaxMass),
                                 static_cast<Extended>(ChargeMass));
    TSearchStatus status;
    if (!mostAbundant) {
        status = EnumerateFast(countSpace, hits_, poll, options);
    } else {
        TMostAbundantCache cache(elements);
        const Extended chargeMass = ChargeMass;
        TMassOfCounts mass = [&](const int* counts) {
            for (int i = 0; i < n; ++i)
                entries[static_cast<std::size_t>(i)]->SetCount(counts[i]);
            return cache.Mass() + chargeMass;
        };
        status = EnumerateLoop(countSpace, mass, jump, hits_, poll, options);
    }
    // A full list keeps what was found; only a cancel discards the hits.
    if (status == TSearchStatus::Cancelled || !SortResults(poll, options)) {
        ClearResults();
        return TSearchStatus::Cancelled;
    }
    return status;
}

Extended TCompositionSearch::HitMonoisotopicMass(const THitList::TCount* counts) const
{
    // As TFormula::MonoisotopicMass sums the hit formula: Hill order, then
    // the charge entry, divided by the charge in m/z mode.
    Extended s = 0;
    for (int i : hillOrder_)
        s += static_cast<Extended>(static_cast<int>(counts[i])) *
             static_cast<Extended>(monoMasses_[static_cast<std::size_t>(i)]);
    if (Charge != 0) {
        const int z = Charge < 0 ? -Charge : Charge;
        s += static_cast<Extended>(z) * static_cast<Extended>(ignoreElectronMass_ ? 0.0 : chargeAtomMono_);
        s /= std::fabs(static_cast<Extended>(Charge));
    }
    return s;
}

namespace {

struct TDeviationKey {
    double deviation;
    std::uint32_t index;
};

bool DeviationLess(const TDeviationKey& x, const TDeviationKey& y)
{
    return x.deviation < y.deviation || (x.deviation == y.deviation && x.index < y.index);
}

// Sorts the keys by DeviationLess, in pieces small enough to poll between:
// a range is spread by value into buckets in place (the deviations of the
// hits of a mass window spread evenly), and each small bucket is sorted.
// `lo` and `hi` are the smallest and largest deviation in the range. False
// when the pacer stops the sort.
class TDeviationSort {
public:
    TDeviationSort(TSearchPacer& pacer, const THitList& hits) : pacer_(pacer), hits_(hits), total_(hits.Size()) {}
    double Fraction() const { return total_ ? static_cast<double>(done_) / static_cast<double>(total_) : 1.0; }

    bool Sort(TDeviationKey* first, TDeviationKey* last, double lo, double hi, int depth = 0)
    {
        const std::size_t n = static_cast<std::size_t>(last - first);
        // Equal deviations go by index; a deep split only meets odd spreads.
        if (n <= SmallRange || !(hi > lo) || depth >= MaxDepth) {
            std::sort(first, last, DeviationLess);
            done_ += n;
            return pacer_.Tick(hits_);
        }
        const double scale = static_cast<double>(Buckets) / (hi - lo);
        auto bucket = [&](double d) {
            const double q = (d - lo) * scale; // grows with d, so the buckets keep the order
            return q >= Buckets ? Buckets - 1 : (q > 0 ? static_cast<int>(q) : 0);
        };
        std::array<std::size_t, Buckets + 1> begin{};
        std::array<double, Buckets> bucketLo, bucketHi;
        bucketLo.fill(std::numeric_limits<double>::infinity());
        bucketHi.fill(-std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < n; ++i) {
            const double d = first[i].deviation;
            const int k = bucket(d);
            ++begin[static_cast<std::size_t>(k) + 1];
            bucketLo[static_cast<std::size_t>(k)] = std::min(bucketLo[static_cast<std::size_t>(k)], d);
            bucketHi[static_cast<std::size_t>(k)] = std::max(bucketHi[static_cast<std::size_t>(k)], d);
            if (!pacer_.Tick(hits_))
                return false;
        }
        for (int k = 0; k < Buckets; ++k)
            begin[static_cast<std::size_t>(k) + 1] += begin[static_cast<std::size_t>(k)];
        // Each key moves straight to a free place of its bucket.
        std::array<std::size_t, Buckets> next;
        std::copy(begin.begin(), begin.end() - 1, next.begin());
        for (int k = 0; k < Buckets; ++k) {
            const std::size_t end = begin[static_cast<std::size_t>(k) + 1];
            std::size_t& at = next[static_cast<std::size_t>(k)];
            while (at < end) {
                TDeviationKey v = first[at];
                for (int b = bucket(v.deviation); b != k; b = bucket(v.deviation))
                    std::swap(v, first[next[static_cast<std::size_t>(b)]++]);
                first[at++] = v;
                if (!pacer_.Tick(hits_))
                    return false;
            }
        }
        for (int k = 0; k < Buckets; ++k) {
            const std::size_t b0 = begin[static_cast<std::size_t>(k)], b1 = begin[static_cast<std::size_t>(k) + 1];
            if (b1 > b0 && !Sort(first + b0, first + b1, bucketLo[static_cast<std::size_t>(k)],
                                 bucketHi[static_cast<std::size_t>(k)], depth + 1))
                return false;
        }
        return true;
    }

private:
    static constexpr int Buckets = 256;
    static constexpr std::size_t SmallRange = 1 << 17;
    static constexpr int MaxDepth = 6;
    TSearchPacer& pacer_;
    const THitList& hits_;
    std::size_t total_;
    std::size_t done_ = 0;
};

} // namespace

bool TCompositionSearch::SortResults(const TSearchPoll& poll, const TEnumerationOptions& options)
{
    TSearchPacer pacer(poll, options.PollInterval);
    const std::size_t n = hits_.Size();
    std::size_t keyed = 0;
    std::unique_ptr<TDeviationSort> sorter;
    pacer.SetProgress(TSearchPhase::Sorting, [&]() {
        // Working out the deviations is about a tenth of the work.
        const double keys = n ? static_cast<double>(keyed) / static_cast<double>(n) : 1.0;
        return sorter ? 0.1 + 0.9 * sorter->Fraction() : 0.1 * keys;
    });
    std::unique_ptr<TDeviationKey[]> keys(new TDeviationKey[n]); // filled below, not zeroed
    const Extended ref = RefMass;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (; keyed < n; ++keyed) {
        const double d = static_cast<double>(std::fabs(HitMonoisotopicMass(hits_.Counts(keyed)) - ref));
        keys[keyed] = {d, static_cast<std::uint32_t>(keyed)};
        lo = std::min(lo, d);
        hi = std::max(hi, d);
        if (!pacer.Tick(hits_))
            return false;
    }
    sorter = std::make_unique<TDeviationSort>(pacer, hits_);
    if (!sorter->Sort(keys.get(), keys.get() + n, lo, hi))
        return false;
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order_[i] = keys[i].index;
    return true;
}

void TCompositionSearch::PrefetchHit(std::size_t rank) const
{
    if (rank < order_.size())
        __builtin_prefetch(HitCounts(rank));
}

std::unique_ptr<TFormula> TCompositionSearch::BuildHit(std::size_t rank) const
{
    const THitList::TCount* counts = HitCounts(rank);
    auto hit = std::make_unique<TFormula>();
    hit->SetIgnoreElectronMass(ignoreElectronMass_);
    for (int i = 0; i < template_->Count(); ++i) {
        TElement* e = template_->Items(i);
        e->SetCount(counts[i]);
        hit->AddElement(*e);
        e->SetCount(0);
    }
    if (Charge != 0) {
        TElement charge;
        charge.Set(-1, Charge < 0 ? "-" : "+", Charge < 0 ? -Charge : Charge);
        charge.SetIgnoreChargeMass(ignoreElectronMass_);
        hit->AddElement(charge);
        hit->SetMzMode(true);
    }
    hit->HillSort();
    return hit;
}

std::string TCompositionSearch::FormulaTextOf(const THitList::TCount* counts) const
{
    std::string s;
    for (int i : hillOrder_) {
        const int c = counts[i];
        if (c == 0)
            continue;
        if (!s.empty())
            s += ' ';
        s += symbols_[static_cast<std::size_t>(i)];
        if (c > 1)
            s += std::to_string(c);
    }
    return s;
}

} // namespace MS
