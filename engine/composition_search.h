#pragma once
// The enumeration behind the elemental-composition search: every set of atom
// counts, each between its limits, whose ion mass lies in a mass window and
// whose rings plus double bonds lie in -1 ... 200. Qt-free; the caller keeps
// its window alive through a polled callback.
//
// A count set is decided on one canonical mass: the entries' per-atom masses
// (doubles, as the entries remember them) times the counts, summed in 80-bit
// arithmetic in the order of the entries, plus the charge mass; the window
// ends are part of the window. That is the sum TFormula::LowestIsotopeMass
// forms for the search formula, so the hits are the ones a plain loop over
// every count set would find, whatever shortcut the enumeration takes.

#include "engine/element.h"
#include "engine/types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MS {

class TFormula;

// One varied entry, in the order in which masses are summed.
struct TSearchEntry {
    double AtomMass = 0; // per-atom mass as the entry remembers it
    int Valence = 0;     // a positive valence adds (v / 2 - 1) per atom to R+DB
    int MinCount = 0;
    int MaxCount = 0;
};

// Count sets, Width() counts each, stored compactly in chunks so that a long
// list never has to be moved in one piece.
class THitList {
public:
    using TCount = std::uint16_t;
    static constexpr int MaxWidth = 10;

    void Reset(int width);
    void Clear() { Reset(width_); }
    int Width() const { return width_; }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    void Add(const int* counts);
    const TCount* Counts(std::size_t i) const
    {
        return chunks_[i / ChunkHits].get() + (i % ChunkHits) * static_cast<std::size_t>(width_);
    }
    std::size_t MemoryBytes() const;

private:
    static constexpr std::size_t ChunkHits = 1 << 16;
    int width_ = 0;
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<TCount[]>> chunks_;
};

// What a long run is doing when it polls.
enum class TSearchPhase {
    Enumerating, // looking for count sets in the window
    Sorting,     // ordering the hits by deviation
    Listing,     // turning hits into rows (the caller's own work)
};

struct TSearchProgress {
    std::size_t Hits = 0;                       // hits so far
    const THitList::TCount* LastHit = nullptr;  // counts of the newest hit, null while there is none
    TSearchPhase Phase = TSearchPhase::Enumerating;
    double Fraction = 0;                        // share of the phase's work done, 0 ... 1
};

// Polled by the loops about every PollInterval; returning false stops the search.
using TSearchPoll = std::function<bool(const TSearchProgress&)>;

enum class TSearchStatus {
    Finished,
    Cancelled,   // the poll asked to stop
    TooManyHits, // the hit list is full: the hits found until then are kept
};

// Counts above this cannot be stored in a hit.
constexpr int MaxSearchCount = 65535;

// The window and rules of one enumeration, and the canonical decisions.
class TCountSpace {
public:
    // lower/upper: the ion-mass window, ends included; chargeMass is added to
    // every sum. Counts are clamped to 0 ... MaxSearchCount.
    TCountSpace(std::vector<TSearchEntry> entries, Extended lower, Extended upper, Extended chargeMass);

    int Size() const { return static_cast<int>(entries_.size()); }
    const TSearchEntry& Entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
    Extended Lower() const { return lower_; }
    Extended Upper() const { return upper_; }
    Extended ChargeMass() const { return chargeMass_; }

    // The canonical ion mass of a count set.
    template <class C> Extended IonMass(const C* counts) const
    {
        Extended s = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            s += static_cast<Extended>(counts[i]) * static_cast<Extended>(entries_[i].AtomMass);
        return s + chargeMass_;
    }
    bool InWindow(Extended mass) const { return lower_ <= mass && mass <= upper_; }
    // Twice the rings plus double bonds (exact: halves are whole numbers here).
    template <class C> long long TwiceRdb(const C* counts) const
    {
        long long s = 2;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].Valence > 0)
                s += static_cast<long long>(entries_[i].Valence - 2) * static_cast<long long>(counts[i]);
        return s;
    }
    template <class C> bool RdbAccepted(const C* counts) const
    {
        const long long r2 = TwiceRdb(counts);
        return r2 >= 2 * MinRdb && r2 <= 2 * MaxRdb;
    }
    template <class C> bool IsHit(const C* counts) const { return InWindow(IonMass(counts)) && RdbAccepted(counts); }

    // The counts of entry i that can be part of a count set in the window,
    // judged by the atom masses with a relative slack for rounding: whatever
    // the typed limits, no hit has a count outside [first, last]. False when
    // the entry can take no count at all.
    bool ReachableCounts(int i, int& first, int& last) const;

    static constexpr int MinRdb = -1;
    static constexpr int MaxRdb = 200;

private:
    std::vector<TSearchEntry> entries_;
    Extended lower_, upper_, chargeMass_;
};

// Runs the polls: the loops call Tick() for every small piece of work, and
// the callback runs at the first Tick after PollInterval has passed since
// the last poll, however long one piece of work takes. A timer thread only
// raises a flag, so a Tick costs one load; the callback runs on the caller's
// thread. An interval of 0 polls at every Tick.
class TSearchPacer {
public:
    TSearchPacer(const TSearchPoll& poll, std::chrono::milliseconds interval);
    ~TSearchPacer();
    TSearchPacer(const TSearchPacer&) = delete;
    TSearchPacer& operator=(const TSearchPacer&) = delete;

    // False once the search is to stop.
    bool Tick(const THitList& hits)
    {
        if (!due_.load(std::memory_order_relaxed))
            return true;
        return Poll(hits);
    }
    bool Tick() { return Tick(noHits_); }
    bool Poll(const THitList& hits); // polls now
    bool Stopped() const { return stopped_; }
    // What the polls report from now on: the phase, and how far its work is
    // (asked only when a poll runs).
    void SetProgress(TSearchPhase phase, std::function<double()> fraction);

private:
    void Run();
    const TSearchPoll& poll_;
    std::chrono::milliseconds interval_;
    std::atomic<bool> due_{false};
    bool stopped_ = false;
    TSearchPhase phase_ = TSearchPhase::Enumerating;
    std::function<double()> fraction_;
    THitList noHits_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread timer_;
};

struct TEnumerationOptions {
    std::chrono::milliseconds PollInterval{30};
    std::size_t MaxHits = 20'000'000;
    // Largest table of inner count sets the fast method may build.
    std::size_t MaxInnerTable = std::size_t(1) << 24;
};

// Every hit of the space, found fast: the light entries' count sets are
// tabulated by mass, the heavy entries' count sets are enumerated within
// bounds, and each looks up the inner sets that complete it into the window;
// every candidate is decided on the canonical sum. Hits are appended to
// `hits` (reset to the space's width) in no particular order.
TSearchStatus EnumerateFast(const TCountSpace& space, THitList& hits, const TSearchPoll& poll,
                            const TEnumerationOptions& options = {});

// The plain nested loop over the entries, the last one outermost and the
// first innermost: a level stops once its mass passes the upper end, and the
// innermost level jumps forward to the count that reaches the lower end (by
// the atom masses in jumpMasses), never past its maximum. `mass` gives the mass of the
// count set in `counts`; the levels below the one being varied hold their
// minimum counts. Used where the mass is not a sum of atom masses.
using TMassOfCounts = std::function<Extended(const int* counts)>;
TSearchStatus EnumerateLoop(const TCountSpace& space, const TMassOfCounts& mass,
                            const std::vector<double>& jumpMasses, THitList& hits, const TSearchPoll& poll,
                            const TEnumerationOptions& options = {});

// The search of the results window without its window: target, tolerance,
// charge, the hits of the last search in deviation order, and the hit
// formulas built on demand.
class TCompositionSearch {
public:
    TCompositionSearch();
    ~TCompositionSearch();
    TCompositionSearch(const TCompositionSearch&) = delete;
    TCompositionSearch& operator=(const TCompositionSearch&) = delete;

    void SetRefMass(double value) { RefMass = value; }
    void SetTolerance(double value) { Tolerance = value; }
    void SetCharge(int z);
    double GetRefMass() const { return RefMass; }
    int GetCharge() const { return Charge; }

    // Varies the counts of the entries of `elements` (at most 10; counts
    // between each entry's limits) and keeps the hits, sorted by ascending
    // deviation of their monoisotopic m/z from RefMass. The entries serve as
    // scratch and hold their minimum counts afterwards. A cancelled search
    // keeps no hits; one that fills the hit list (options.MaxHits) stops and
    // keeps, sorted, the hits found until then. With mostAbundant the mass of
    // a count set is the most abundant mass of the formula.
    TSearchStatus Search(TFormula& elements, bool mostAbundant, const TSearchPoll& poll,
                         const TEnumerationOptions& options = {});
    void ClearResults();

    std::size_t ResultCount() const { return order_.size(); }
    // Counts of the hit at a rank (0 = smallest deviation), in the order of
    // the entries the search was given.
    const THitList::TCount* HitCounts(std::size_t rank) const { return hits_.Counts(order_[rank]); }
    // Asks the processor to fetch the counts of a hit that a walk over the
    // ranks will read soon: the ranks lie scattered over the hit list.
    void PrefetchHit(std::size_t rank) const;
    // A new formula for the hit at a rank: a copy of every searched entry
    // with the hit's counts (zeros included), the charge entry and m/z mode
    // when charged, the search's electron-mass switch, in Hill order.
    std::unique_ptr<TFormula> BuildHit(std::size_t rank) const;
    // The formula text of a count set of the last search (Hill order).
    std::string FormulaTextOf(const THitList::TCount* counts) const;
    // The monoisotopic m/z that BuildHit's formula gives for a count set.
    Extended HitMonoisotopicMass(const THitList::TCount* counts) const;
    // Entries of the last search (a copy, counts 0), in search order.
    const TFormula* SearchedEntries() const { return template_.get(); }

    // Fields with the meaning of the results window's search.
    double RefMass = 0;
    double Tolerance = 0;
    double MinMass = 0;
    double MaxMass = 0;
    int Charge = 0;
    int ChargeFactor = 1;
    TElement ChargeElement;
    double ChargeMass = 0;

private:
    // Orders the hits by deviation; false when the poll stops it.
    bool SortResults(const TSearchPoll& poll, const TEnumerationOptions& options);

    THitList hits_;
    std::vector<std::uint32_t> order_;
    std::unique_ptr<TFormula> template_; // the searched entries, in search order
    std::vector<int> hillOrder_;         // search positions in Hill order
    std::vector<double> monoMasses_;     // per-atom monoisotopic masses, search order
    std::vector<std::string> symbols_;
    bool ignoreElectronMass_ = false;
    double chargeAtomMono_ = 0;          // per-atom mass of the charge entry in the hits
};

} // namespace MS
