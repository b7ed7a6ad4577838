#include "engine/composition_search.h"

#include "engine/formula.h"
#include "engine/most_abundant_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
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
        chunks_.push_back(std::make_unique<TCount[]>(ChunkHits * static_cast<std::size_t>(width_ ? width_ : 1)));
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
    : poll_(poll), interval_(interval), last_(std::chrono::steady_clock::now())
{
}

bool TSearchPacer::CheckClock(const THitList& hits)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < interval_)
        return true;
    return Poll(hits);
}

bool TSearchPacer::Poll(const THitList& hits)
{
    if (stopped_)
        return false;
    if (poll_) {
        TSearchProgress p;
        p.Hits = hits.Size();
        p.LastHit = hits.Empty() ? nullptr : hits.Counts(hits.Size() - 1);
        if (!poll_(p))
            stopped_ = true;
    }
    last_ = std::chrono::steady_clock::now();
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

// Enumerates the count sets of a group of levels whose partial mass, plus a
// rest between restMin and restMax, can reach [a, b]; calls visit(mass) with
// the group's counts written into `counts` at the levels' positions. visit
// returns false to stop; the result is false when stopped.
class TBoundedWalk {
public:
    TBoundedWalk(const TCountSpace& space, std::vector<int> levels, double restMin, double restMax)
        : space_(space), levels_(std::move(levels))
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
        for (int c = first; c <= last; ++c) {
            counts[pos] = c;
            if (!Level(j + 1, base + c * e.AtomMass, a, b, counts, visit))
                return false;
        }
        counts[pos] = e.MinCount;
        return true;
    }

    const TCountSpace& space_;
    std::vector<int> levels_;
    std::vector<double> belowMin_, belowMax_;
};

// Count range of one entry that a single atom set can use at all, for the
// estimate of the table sizes.
double UsableRange(const TCountSpace& space, int i, double b)
{
    const TSearchEntry& e = space.Entry(i);
    if (e.MinCount > e.MaxCount)
        return 0;
    double others = 0;
    for (int j = 0; j < space.Size(); ++j)
        if (j != i)
            others += MinContribution(space.Entry(j));
    double top = e.MaxCount;
    if (e.AtomMass > 0)
        top = std::min(top, std::floor((b - others) / e.AtomMass));
    return std::max(0.0, top - e.MinCount + 1);
}

} // namespace

// ---------------------------------------------------------------- fast method

TSearchStatus EnumerateFast(const TCountSpace& space, THitList& hits, const TSearchPoll& poll,
                            const TEnumerationOptions& options)
{
    const int n = space.Size();
    hits.Reset(n);
    if (n == 0)
        return TSearchStatus::Finished;
    for (int i = 0; i < n; ++i)
        if (space.Entry(i).MinCount > space.Entry(i).MaxCount)
            return TSearchStatus::Finished;

    TSearchPacer pacer(poll, options.PollInterval);
    const double chargeMass = static_cast<double>(space.ChargeMass());
    double scale = std::fabs(static_cast<double>(space.Lower())) + std::fabs(static_cast<double>(space.Upper())) +
                   std::fabs(chargeMass) + 1;
    for (int i = 0; i < n; ++i)
        scale += std::fabs(MaxContribution(space.Entry(i))) + std::fabs(MinContribution(space.Entry(i)));
    // The walks use double sums; this slack is far above their rounding, and
    // every candidate inside it is decided on the canonical sum.
    const double margin = scale * 1e-9;
    const double a = static_cast<double>(space.Lower()) - chargeMass - margin;
    const double b = static_cast<double>(space.Upper()) - chargeMass + margin;
    if (!(a <= b))
        return TSearchStatus::Finished;

    // The light entries form the table, the heavy ones are walked; the split
    // balances the table against the number of lookups.
    std::vector<int> byMass(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        byMass[static_cast<std::size_t>(i)] = i;
    std::stable_sort(byMass.begin(), byMass.end(),
                     [&](int x, int y) { return space.Entry(x).AtomMass < space.Entry(y).AtomMass; });
    int split = 1;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= n; ++k) {
        double table = 1, walks = 1;
        for (int j = 0; j < n; ++j)
            (j < k ? table : walks) *= UsableRange(space, byMass[static_cast<std::size_t>(j)], b);
        if (table > static_cast<double>(options.MaxInnerTable) && k > 1)
            break;
        const double cost = 2 * table + 4 * walks;
        if (cost < bestCost) {
            bestCost = cost;
            split = k;
        }
    }
    std::vector<int> inner(byMass.begin(), byMass.begin() + split);
    std::vector<int> outer(byMass.rbegin(), byMass.rend() - split); // heaviest outermost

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
    std::vector<int> radix(inner.size()), stride(inner.size());
    {
        std::size_t s = 1;
        for (std::size_t j = inner.size(); j-- > 0;) {
            const TSearchEntry& e = space.Entry(inner[j]);
            radix[j] = e.MaxCount - e.MinCount + 1;
            stride[j] = static_cast<int>(s);
            s *= static_cast<std::size_t>(radix[j]);
            if (s > std::numeric_limits<std::uint32_t>::max())
                s = std::numeric_limits<std::uint32_t>::max(); // codes below are checked
        }
    }
    auto encode = [&]() {
        std::uint64_t code = 0;
        for (std::size_t j = 0; j < inner.size(); ++j)
            code = code * static_cast<std::uint64_t>(radix[j]) +
                   static_cast<std::uint64_t>(counts[static_cast<std::size_t>(inner[j])] - space.Entry(inner[j]).MinCount);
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
    double estimate = 1;
    for (int i : inner)
        estimate *= UsableRange(space, i, b);
    const std::size_t buckets = static_cast<std::size_t>(
        std::clamp(estimate / 2, 1.0, static_cast<double>(options.MaxInnerTable)));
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
    std::vector<std::uint32_t> start(buckets + 1, 0);
    std::size_t tableSize = 0;
    double tableMin = std::numeric_limits<double>::infinity(), tableMax = -tableMin;
    bool codeOverflow = false;
    if (!innerWalk.Run(a, b, counts.data(), [&](double m) {
            ++tableSize;
            ++start[bucketOf(m) + 1];
            tableMin = std::min(tableMin, m);
            tableMax = std::max(tableMax, m);
            if (encode() > std::numeric_limits<std::uint32_t>::max())
                codeOverflow = true;
            return pacer.Tick(hits);
        }))
        return TSearchStatus::Cancelled;
    if (tableSize == 0)
        return TSearchStatus::Finished;
    if (codeOverflow || tableSize > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("The element limits span too many count sets");
    for (std::size_t i = 0; i < buckets; ++i)
        start[i + 1] += start[i];
    struct TInner {
        double mass;
        std::uint32_t code;
    };
    std::unique_ptr<TInner[]> table(new TInner[tableSize]);
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        if (!innerWalk.Run(a, b, counts.data(), [&](double m) {
                table[fill[bucketOf(m)]++] = {m, static_cast<std::uint32_t>(encode())};
                return pacer.Tick(hits);
            }))
            return TSearchStatus::Cancelled;
    }

    // The outer walk; each complete outer set looks up its inner candidates.
    TBoundedWalk outerWalk(space, outer, tableMin, tableMax);
    bool tooMany = false;
    const bool finished = outerWalk.Run(a, b, counts.data(), [&](double outerMass) {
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
                const int pos = inner[j];
                counts[static_cast<std::size_t>(pos)] =
                    space.Entry(pos).MinCount + static_cast<int>(code % static_cast<std::uint32_t>(radix[j]));
                code /= static_cast<std::uint32_t>(radix[j]);
            }
            if (space.IsHit(counts.data())) {
                if (hits.Size() >= options.MaxHits) {
                    tooMany = true;
                    return false;
                }
                hits.Add(counts.data());
            }
        }
        return pacer.Tick(hits);
    });
    if (tooMany)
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
          counts_(static_cast<std::size_t>(space.Size()))
    {
        for (int i = 0; i < space.Size(); ++i)
            counts_[static_cast<std::size_t>(i)] = space.Entry(i).MinCount;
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
        bool go = true;
        for (int i = e.MinCount; i <= e.MaxCount; ++i) {
            if (!pacer_.Tick(hits_)) {
                go = false;
                break;
            }
            c = i;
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
    if (status != TSearchStatus::Finished) {
        ClearResults();
        return status;
    }
    SortResults();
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

void TCompositionSearch::SortResults()
{
    struct TKey {
        double deviation;
        std::uint32_t index;
    };
    const std::size_t n = hits_.Size();
    std::vector<TKey> keys(n);
    const Extended ref = RefMass;
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = {static_cast<double>(std::fabs(HitMonoisotopicMass(hits_.Counts(i)) - ref)),
                   static_cast<std::uint32_t>(i)};
    std::sort(keys.begin(), keys.end(), [](const TKey& x, const TKey& y) {
        return x.deviation < y.deviation || (x.deviation == y.deviation && x.index < y.index);
    });
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order_[i] = keys[i].index;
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
