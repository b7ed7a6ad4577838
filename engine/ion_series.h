#pragma once
// Ion series in a peak list: chains of peaks whose m/z values follow each
// other at the mass of a repeat unit, as the ions of a synthetic polymer do.

#include "engine/mass_peak.h"

#include <functional>
#include <optional>
#include <vector>

using TIonSeriesList = std::vector<std::vector<TMassPeak>>;

// Chains the peaks in their list order (the order of the spectrum's mass
// list, ascending m/z) and returns the series found, each in chain order.
// `peaks` is consumed: it is empty afterwards.
//
// A chain starts at the first peak left in the list and takes, again and
// again, the first peak of the list whose m/z lies within `tolerance` of the
// previous member's m/z plus `repeatUnit` (both sides rounded to doubles
// first). A peak that starts no chain is dropped. When the next chain starts,
// a series of fewer than `minimumLength` peaks is dropped; the last series is
// kept whatever its length. Every series holds at least two peaks.
//
// The list's order only decides which peak is "first"; any order works, and
// the cost is O(n log n) whatever it is (the peaks are looked up by m/z).
//
// Example: with repeatUnit 44 and tolerance 2, the peaks 100, 120, 144, 150,
// 188, 232, 276 and 320 give one series 100, 144, 188, 232, 276, 320.
TIonSeriesList ChainIonSeries(std::vector<TMassPeak>& peaks, double repeatUnit, double tolerance, int minimumLength);

// The same, asking `keepGoing` now and then (every few thousand steps)
// whether to go on. When it answers false the chaining stops, the result
// is empty and `peaks` is left as it was.
std::optional<TIonSeriesList> ChainIonSeries(std::vector<TMassPeak>& peaks, double repeatUnit, double tolerance,
                                             int minimumLength, const std::function<bool()>& keepGoing);
