#include "engine/fine_structure.h"

#include "engine/huge_pages.h"
#include "engine/pattern_sort.h"
#include "rtl/convert.h"

#include <algorithm>
#include <cmath>

namespace MS {

namespace {

int MulMultiplicity(int a, int b)
{
    int r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        throw rtl::EConvertError("Multiplicity out of integer range");
    return r;
}

// The product written straight into one list in the order of the pairwise
// product from the left, without the intermediate lists.
template <class Out> class TProduct {
public:
    TProduct(std::span<const TIsoPeakList* const> parts, Out& out) : parts_(parts), out_(out) {}

    void Fill()
    {
        for (const TIsoPeak& p : *parts_[0]) {
            if (parts_.size() == 1)
                out_.push_back(p);
            else
                Level(1, p.Mass, p.Abundance, p.Multiplicity);
        }
    }

private:
    void Level(size_t level, Extended mass, Extended abundance, int multiplicity)
    {
        const TIsoPeakList& b = *parts_[level];
        if (level + 1 == parts_.size()) {
            for (const TIsoPeak& q : b) {
                TIsoPeak r;
                r.Mass = mass + q.Mass;
                r.Abundance = abundance * q.Abundance;
                r.Multiplicity = MulMultiplicity(multiplicity, q.Multiplicity);
                out_.push_back(r);
            }
            return;
        }
        for (const TIsoPeak& q : b)
            Level(level + 1, mass + q.Mass, abundance * q.Abundance, MulMultiplicity(multiplicity, q.Multiplicity));
    }

    std::span<const TIsoPeakList* const> parts_;
    Out& out_;
};

} // namespace

std::uint64_t FineStructureSize(std::span<const TIsoPeakList* const> parts, std::uint64_t limit)
{
    std::uint64_t size = parts.empty() ? 0 : 1;
    for (const TIsoPeakList* p : parts) {
        if (p->empty())
            return 0;
        size = size > limit ? size : size * p->size();
    }
    return size > limit ? limit + 1 : size;
}

namespace {

// The largest abundance of a list, 0 for none.
Extended LargestAbundance(const TIsoPeakList& list)
{
    Extended best = 0;
    for (const TIsoPeak& p : list)
        if (p.Abundance > best)
            best = p.Abundance;
    return best;
}

// Lightest and heaviest masses; false unless every mass is finite.
bool MassRange(const TIsoPeakList& list, Extended& lightest, Extended& heaviest)
{
    lightest = list[0].Mass;
    heaviest = list[0].Mass;
    for (const TIsoPeak& p : list) {
        if (!std::isfinite(p.Mass))
            return false;
        lightest = std::min(lightest, p.Mass);
        heaviest = std::max(heaviest, p.Mass);
    }
    return true;
}

} // namespace

namespace {

// One peak of the fine structure from its two factors, scaled as the list
// holds it.
class TPeakMaker {
public:
    TPeakMaker(const TIsoPeakList& prefix, const TIsoPeakList& last, int charge) : prefix_(prefix), last_(last)
    {
        // Products grow with each factor: the largest peak is the product
        // of the largest ones.
        const Extended best = LargestAbundance(prefix) * LargestAbundance(last);
        norm_ = best > 0 ? best : 1;
        z_ = std::fabs(static_cast<Extended>(charge));
    }
    TIsoPeak operator()(size_t a, size_t j) const
    {
        const TIsoPeak& p = prefix_[a];
        const TIsoPeak& q = last_[j];
        TIsoPeak r;
        r.Mass = p.Mass + q.Mass;
        if (z_ > 1)
            r.Mass = r.Mass / z_;
        r.Abundance = p.Abundance * q.Abundance;
        r.RelAbundance = static_cast<double>(r.Abundance / norm_);
        r.Multiplicity = MulMultiplicity(p.Multiplicity, q.Multiplicity);
        return r;
    }

private:
    const TIsoPeakList& prefix_;
    const TIsoPeakList& last_;
    Extended norm_ = 1;
    Extended z_ = 0;
};

// Whether `list` is in mass order (as the element patterns are made), and its
// largest abundance in `best`, in one pass.
bool InMassOrder(const TIsoPeakList& list, Extended& best)
{
    bool sorted = true;
    best = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0 && MassSortKey(list[i - 1].Mass) > MassSortKey(list[i].Mass))
            sorted = false;
        if (list[i].Abundance > best)
            best = list[i].Abundance;
    }
    return sorted;
}

} // namespace

void BuildFineStructure(std::span<const TIsoPeakList* const> parts, int charge, TIsoPeakList& out,
                        TFineStructureScratch* scratch)
{
    out.clear();
    if (parts.empty())
        return;
    const std::uint64_t size = FineStructureSize(parts, UINT64_MAX - 1);
    // A list left large by a deeper computation gives its memory back.
    if (out.capacity() > 2 * size + 4096)
        TIsoPeakList().swap(out);
    if (size == 0)
        return;
    if (parts.size() == 1) {
        // A pattern in mass order (as the element patterns are made) is
        // written normalised in one pass after the one that finds its
        // largest peak.
        const TIsoPeakList& only = *parts[0];
        Extended best = 0;
        const bool sorted = InMassOrder(only, best);
        if (!sorted) {
            out = only;
            SortPeaksByMass(out);
            NormaliseFineStructure(out, charge);
            return;
        }
        const Extended norm = best > 0 ? best : 1;
        const Extended z = std::fabs(static_cast<Extended>(charge));
        out.reserve(only.size());
        for (const TIsoPeak& p : only) {
            TIsoPeak r = p;
            r.RelAbundance = static_cast<double>(p.Abundance / norm);
            if (z > 1)
                r.Mass = r.Mass / z;
            out.push_back(r);
        }
        return;
    }
    TFineStructureScratch local;
    TFineStructureScratch& s = scratch ? *scratch : local;
    // The product of all but the last pattern, in product order; each peak
    // of the fine structure is one of these plus one peak of the last
    // pattern, at position (prefix * last size + last).
    const TIsoPeakList* prefix = parts[0];
    if (parts.size() > 2) {
        const auto head = parts.first(parts.size() - 1);
        s.Prefix.clear();
        s.Prefix.reserve(static_cast<size_t>(FineStructureSize(head, UINT64_MAX - 1)));
        TProduct(head, s.Prefix).Fill();
        prefix = &s.Prefix;
    }
    const TIsoPeakList& last = *parts.back();
    const TPeakMaker make(*prefix, last, charge);

    // The keys of all pairs are sorted, and the peaks written in key order,
    // without ever holding the list unsorted. Sums grow with each term, so
    // the extreme keys are those of the extreme sums, and the sort works
    // only on the bits between.
    if (s.Keys.capacity() > 2 * size + 4096) {
        TMassKeyList().swap(s.Keys);
        TMassKeyList().swap(s.Buffer);
    }
    Extended lightP, heavyP, lightL, heavyL;
    const bool finite = MassRange(*prefix, lightP, heavyP) && MassRange(last, lightL, heavyL);
    std::uint64_t low = 0, high = UINT64_MAX;
    if (finite) {
        low = MassSortKey(lightP + lightL);
        high = MassSortKey(heavyP + heavyL);
    }
    TMassKeyRadix radix(low, high);
    s.Keys.resize(static_cast<size_t>(size));
    TMassKey* key = s.Keys.data();
    bool inRange = true;
    for (size_t a = 0; a < prefix->size(); ++a) {
        const Extended m = (*prefix)[a].Mass;
        for (size_t j = 0; j < last.size(); ++j, ++key) {
            const std::uint64_t k = MassSortKey(m + last[j].Mass);
            // Never expected: a rounding that broke the bounds above would
            // count outside the table; the plain sort takes over then.
            if (k < low || k > high)
                inRange = false;
            else
                radix.Count(k);
            *key = {k, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(j)};
        }
    }
    if (inRange)
        radix.Sort(s.Keys, s.Buffer);
    else
        SortMassKeys(s.Keys, s.Buffer);
    out.reserve(static_cast<size_t>(size));
    for (const TMassKey& k : s.Keys)
        out.push_back(make(k.First, k.Second));
}

// ---------------------------------------------------------------------------
// The fine structure a piece at a time

namespace {

bool CanMerge(const TIsoPeakList& list)
{
    for (const TIsoPeak& p : list)
        if (!std::isfinite(p.Mass) || !std::isfinite(p.Abundance) || p.Abundance < 0)
            return false;
    return true;
}

} // namespace

struct TFineStructureStream::TMerge {
    // One peak of the walked list, kept in ascending mass with its position
    // in product order.
    struct TWalked {
        Extended Mass;
        Extended Abundance;
        int Multiplicity;
        std::uint32_t Index;
    };
    struct THead {
        std::uint64_t key; // sort key of the sequence's next peak
        std::uint32_t seq;
        std::uint32_t pos; // position in `walked`
    };

    // The product of the parts before the last one that has more than one
    // peak, in product order (one part itself, or made here), that last
    // part (null when only one part has several peaks) and the patterns of
    // one peak behind it, which only shift and scale each peak.
    TIsoPeakList prefixOwned;
    const TIsoPeakList* prefix = nullptr;
    const TIsoPeakList* last = nullptr;
    std::vector<const TIsoPeak*> tail;
    std::uint64_t lastSize = 1;
    // Each sequence holds one peak fixed and walks the other list in
    // ascending mass: one sequence per last peak walking the prefix, or one
    // per prefix peak walking the last part, whichever gives fewer. Sums and
    // products of two numbers do not depend on their order, so the peak is
    // the same either way.
    bool walkPrefix = true;
    const TIsoPeakList* fixed = nullptr; // null: one sequence, nothing fixed
    std::vector<TWalked> walked;
    Extended norm = 1;
    Extended z = 0;

    std::vector<THead> heap;
    std::vector<TIsoPeak> next;         // each sequence's next peak
    std::vector<std::uint64_t> nextIndex; // its position in product order
    std::vector<std::uint64_t> indices; // product order of the peaks of the batch being written

    // The next peak of a sequence into `next` and its head.
    void Advance(THead& h)
    {
        const TWalked& w = walked[h.pos];
        TIsoPeak& r = next[h.seq];
        Extended m = w.Mass;
        Extended a = w.Abundance;
        int mult = w.Multiplicity;
        if (fixed) {
            const TIsoPeak& f = (*fixed)[h.seq];
            m = m + f.Mass;
            a = a * f.Abundance;
            mult = MulMultiplicity(mult, f.Multiplicity);
            nextIndex[h.seq] =
                walkPrefix ? std::uint64_t(w.Index) * lastSize + h.seq : std::uint64_t(h.seq) * lastSize + w.Index;
        } else {
            nextIndex[h.seq] = w.Index;
        }
        // Further sums accumulate from the left, as the pairwise product does.
        for (const TIsoPeak* t : tail) {
            m = m + t->Mass;
            a = a * t->Abundance;
            mult = MulMultiplicity(mult, t->Multiplicity);
        }
        h.key = MassSortKey(m);
        r.Mass = z > 1 ? m / z : m;
        r.Abundance = a;
        r.RelAbundance = static_cast<double>(a / norm);
        r.Multiplicity = mult;
    }
    // The heap orders by mass alone: peaks of equal mass come out together,
    // and each run of them is put in product order as it closes.
    void SiftDown(size_t i)
    {
        const size_t n = heap.size();
        const THead h = heap[i];
        for (;;) {
            size_t c = 2 * i + 1;
            if (c >= n)
                break;
            if (c + 1 < n)
                c += heap[c + 1].key < heap[c].key;
            if (!(heap[c].key < h.key))
                break;
            heap[i] = heap[c];
            i = c;
        }
        heap[i] = h;
    }
    // A run of equal masses in product order, as the stable sort lists it:
    // the sequences come out in any order, and a sequence walks in extended
    // mass, so two peaks equal as doubles may come from it either way round.
    void CloseRun(TIsoPeakList& batch, size_t start)
    {
        const size_t end = batch.size();
        if (end - start < 2 || std::is_sorted(indices.begin() + static_cast<std::ptrdiff_t>(start), indices.end()))
            return;
        std::vector<size_t> perm(end - start);
        for (size_t i = 0; i < perm.size(); ++i)
            perm[i] = start + i;
        std::sort(perm.begin(), perm.end(), [&](size_t a, size_t b) { return indices[a] < indices[b]; });
        TIsoPeakList peaks;
        std::vector<std::uint64_t> idx;
        for (size_t i : perm) {
            peaks.push_back(batch[i]);
            idx.push_back(indices[i]);
        }
        std::copy(peaks.begin(), peaks.end(), batch.begin() + static_cast<std::ptrdiff_t>(start));
        std::copy(idx.begin(), idx.end(), indices.begin() + static_cast<std::ptrdiff_t>(start));
    }
    void Fill(TIsoPeakList& batch, size_t want)
    {
        indices.clear();
        size_t runStart = 0;
        std::uint64_t runKey = 0;
        const auto walkedSize = static_cast<std::uint32_t>(walked.size());
        while (!heap.empty()) {
            THead& top = heap[0];
            if (batch.empty() || top.key != runKey) {
                if (batch.size() >= want)
                    break;
                CloseRun(batch, runStart);
                runStart = batch.size();
                runKey = top.key;
            }
            batch.push_back(next[top.seq]);
            indices.push_back(nextIndex[top.seq]);
            if (top.pos + 1 < walkedSize) {
                ++top.pos;
                Advance(top);
            } else {
                top = heap.back();
                heap.pop_back();
                if (heap.empty())
                    break;
            }
            SiftDown(0);
        }
        CloseRun(batch, runStart);
    }
};

TFineStructureStreamMemory::TFineStructureStreamMemory() = default;
TFineStructureStreamMemory::~TFineStructureStreamMemory() = default;

namespace {

// A vector left far larger than the next use needs gives its memory back.
template <class V> void Fit(V& v, size_t need)
{
    if (v.capacity() > 2 * need + 4096)
        V().swap(v);
    v.clear();
}

} // namespace

TFineStructureStream::TFineStructureStream(std::span<const TIsoPeakList* const> parts, int charge,
                                           TFineStructureStreamMemory* memory)
    : memory_(memory)
{
    size_ = FineStructureSize(parts, UINT64_MAX - 1);
    z_ = std::fabs(static_cast<Extended>(charge));
    if (size_ == 0)
        return;
    if (parts.size() == 1) {
        // A pattern in mass order (as the element patterns are made) is
        // handed out as it is, normalised on the way.
        const TIsoPeakList& only = *parts[0];
        Extended best = 0;
        const bool sorted = InMassOrder(only, best);
        if (sorted) {
            list_ = &only;
            normaliseList_ = true;
            listNorm_ = best > 0 ? best : 1;
            return;
        }
    }
    const bool mergeable = parts.size() > 1 && std::all_of(parts.begin(), parts.end(), [](const TIsoPeakList* p) {
                               return p->size() <= UINT32_MAX && CanMerge(*p);
                           });
    if (!mergeable) {
        // Rare inputs: the list is made whole, as before.
        BuildFineStructure(parts, charge, owned_);
        list_ = &owned_;
        return;
    }

    std::unique_ptr<TMerge> m;
    if (memory_ && memory_->merge_)
        m = std::move(memory_->merge_);
    else
        m = std::make_unique<TMerge>();
    m->z = z_;
    m->tail.clear();
    m->prefix = m->last = m->fixed = nullptr;
    m->lastSize = 1;
    // Products of probabilities only shrink with each factor, and rounding
    // keeps their order: the largest peak is the product of the largest.
    Extended best = 1;
    for (const TIsoPeakList* p : parts) {
        Extended top = 0;
        for (const TIsoPeak& q : *p)
            if (q.Abundance > top)
                top = q.Abundance;
        best = best * top;
    }
    m->norm = best > 0 ? best : 1;

    size_t core = parts.size();
    while (core > 1 && parts[core - 1]->size() == 1)
        --core;
    for (size_t i = core; i < parts.size(); ++i)
        m->tail.push_back(&(*parts[i])[0]);
    const auto head = parts.first(core == 1 ? 1 : core - 1);
    const auto prefixSize = static_cast<size_t>(FineStructureSize(head, UINT64_MAX - 1));
    if (prefixSize > UINT32_MAX) {
        BuildFineStructure(parts, charge, owned_);
        list_ = &owned_;
        if (memory_)
            memory_->merge_ = std::move(m);
        return;
    }
    if (core > 1) {
        m->last = parts[core - 1];
        m->lastSize = m->last->size();
    }
    m->walkPrefix = !m->last || m->last->size() <= prefixSize;
    m->fixed = m->walkPrefix ? m->last : nullptr;
    Fit(m->walked, m->walkPrefix ? prefixSize : m->last->size());
    m->walked.reserve(m->walkPrefix ? prefixSize : m->last->size());
    // The walked list, its peaks numbered in product order.
    struct TWalkedSink {
        std::vector<TMerge::TWalked>& walked;
        void push_back(const TIsoPeak& p)
        {
            walked.push_back({p.Mass, p.Abundance, p.Multiplicity, static_cast<std::uint32_t>(walked.size())});
        }
    } walkedSink{m->walked};
    if (m->walkPrefix) {
        // A prefix of several parts is made straight into the walked list.
        Fit(m->prefixOwned, 0);
        TProduct(head, walkedSink).Fill();
    } else {
        for (const TIsoPeak& p : *m->last)
            walkedSink.push_back(p);
        if (core == 2) {
            m->prefix = parts[0];
        } else {
            Fit(m->prefixOwned, prefixSize);
            m->prefixOwned.reserve(prefixSize);
            TProduct(head, m->prefixOwned).Fill();
            m->prefix = &m->prefixOwned;
        }
        m->fixed = m->prefix;
    }
    // Equal masses in product order: the order a stable sort keeps, without
    // its scratch list.
    std::sort(m->walked.begin(), m->walked.end(), [](const TMerge::TWalked& a, const TMerge::TWalked& b) {
        return a.Mass < b.Mass || (a.Mass == b.Mass && a.Index < b.Index);
    });
    const size_t sequences = m->fixed ? m->fixed->size() : 1;
    Fit(m->heap, sequences);
    Fit(m->next, sequences);
    Fit(m->nextIndex, sequences);
    m->heap.resize(sequences);
    m->next.resize(sequences);
    m->nextIndex.resize(sequences);
    for (size_t s = 0; s < sequences; ++s) {
        m->heap[s].seq = static_cast<std::uint32_t>(s);
        m->heap[s].pos = 0;
        m->Advance(m->heap[s]);
    }
    for (size_t i = sequences / 2; i-- > 0;)
        m->SiftDown(i);
    merge_ = std::move(m);
}

TFineStructureStream::~TFineStructureStream()
{
    if (memory_ && merge_)
        memory_->merge_ = std::move(merge_);
}

bool TFineStructureStream::Next(TIsoPeakList& batch, size_t want)
{
    batch.clear();
    want = std::max<size_t>(want, 1);
    if (list_) {
        if (listPos_ >= list_->size())
            return false;
        const size_t end = std::min(list_->size(), listPos_ + want);
        for (size_t i = listPos_; i < end; ++i) {
            TIsoPeak r = (*list_)[i];
            if (normaliseList_) {
                r.RelAbundance = static_cast<double>(r.Abundance / listNorm_);
                if (z_ > 1)
                    r.Mass = r.Mass / z_;
            }
            batch.push_back(r);
        }
        listPos_ = end;
        return true;
    }
    if (!merge_ || merge_->heap.empty())
        return false;
    merge_->Fill(batch, want);
    return true;
}

// ---------------------------------------------------------------------------
// Clusters

void TClusterStream::Reset(Extended tolerance, Extended resolvingPower)
{
    tolerance_ = tolerance;
    resolvingPower_ = resolvingPower;
    width_ = 0;
    seen_ = 0;
    run_.clear();
    clusters_.clear();
    groups_.clear();
}

void TClusterStream::Add(std::span<const TIsoPeak> peaks)
{
    for (const TIsoPeak& p : peaks) {
        if (seen_ == 0)
            width_ = ClusterWidth(p.Mass, resolvingPower_);
        else if (!(std::fabs(p.Mass - run_.back().Mass) < tolerance_))
            CloseRun();
        run_.push_back(p);
        ++seen_;
    }
}

void TClusterStream::CloseRun()
{
    if (run_.empty())
        return;
    groups_.push_back(TPeakGroup{seen_ - run_.size(), run_.size()});
    clusters_.push_back(ClusterOfRun(run_.data(), run_.size(), width_));
    run_.clear();
}

void TClusterStream::Finish() { CloseRun(); }

size_t NormaliseClusters(TIsoPeakList& clusters)
{
    if (clusters.empty())
        return 0;
    size_t top = 0;
    for (size_t i = 1; i < clusters.size(); ++i)
        if (clusters[i].Abundance > clusters[top].Abundance)
            top = i;
    const Extended maxAbund = clusters[top].Abundance;
    const Extended norm = maxAbund != 0 ? maxAbund : 1;
    for (TIsoPeak& c : clusters)
        c.RelAbundance = static_cast<double>(c.Abundance / norm);
    return top;
}

void NormaliseFineStructure(TIsoPeakList& fine, int charge)
{
    Extended maxAbund = 0;
    for (const TIsoPeak& p : fine)
        if (p.Abundance > maxAbund)
            maxAbund = p.Abundance;
    // Probabilities that underflow to 0 leave nothing to divide by.
    const Extended norm = maxAbund > 0 ? maxAbund : 1;
    const Extended z = std::fabs(static_cast<Extended>(charge));
    for (TIsoPeak& p : fine) {
        p.RelAbundance = static_cast<double>(p.Abundance / norm);
        if (z > 1)
            p.Mass = p.Mass / z;
    }
}

} // namespace MS
