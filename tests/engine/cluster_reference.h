#pragma once
// The largest cluster of a fine structure, clustered as the most abundant
// mass clusters (groups split at gaps of 0.15 per unit charge, the peaks
// within 0.2 x lightest mass / 10000 of a group's largest peak summed),
// written apart from the program's own clustering, for the tests that check
// the most abundant mass against independent fine structures.

#include <cmath>
#include <cstddef>
#include <vector>

namespace cluster_ref {

struct TPeak {
    long double mass;
    long double abundance;
};

// `fine` in ascending mass, masses as m/z where the charge is above 1.
inline long double TopCluster(const std::vector<TPeak>& fine, int charge)
{
    const long double tol = charge != 0 ? 0.15L / std::fabs(static_cast<long double>(charge)) : 0.15L;
    const long double w = 0.2L * fine.front().mass / 10000;
    long double bestA = -1, bestM = 0;
    for (size_t i = 0; i < fine.size();) {
        size_t j = i + 1;
        while (j < fine.size() && std::fabs(fine[j].mass - fine[j - 1].mass) < tol)
            ++j;
        size_t top = i;
        for (size_t k = i + 1; k < j; ++k)
            if (fine[k].abundance > fine[top].abundance)
                top = k;
        long double a = 0, ma = 0;
        for (size_t k = i; k < j; ++k)
            if (k == top || std::fabs(fine[k].mass - fine[top].mass) < w) {
                a += fine[k].abundance;
                ma += fine[k].mass * fine[k].abundance;
            }
        if (a > bestA) {
            bestA = a;
            bestM = ma / a;
        }
        i = j;
    }
    return bestM;
}

} // namespace cluster_ref

#include <algorithm>
#include <climits>
#include <limits>

namespace cluster_ref {

// One entry of a formula: a count of atoms and its isotopes (a label is one
// isotope of abundance 1).
struct TIsotope {
    long double mass;
    long double abundance;
};
struct TEntry {
    int count;
    std::vector<TIsotope> isotopes;
};

// The largest cluster of the complete fine structure (every composition of
// every entry, none left out), as TopCluster clusters it, the summing
// window following from the lightest composition.
struct TExactCluster {
    // False where this reference cannot be sure of the groups: neighbouring
    // nominal masses that may come closer than the gap that splits groups,
    // a gap within a nominal mass that holds a candidate, entries of too
    // many compositions.
    bool valid = false;
    long double mass = 0, abundance = 0;
    // The next largest cluster, and a bound on |mass - the exact value| from
    // the compositions that the enumeration below left out.
    long double second = 0, bound = 0;
};

namespace detail {

struct TComposition {
    long double p;      // probability
    long double excess; // mass above the entry's lightest composition
};

// One entry's compositions by whole mass units above its lightest one,
// each unit's most probable first, with the unit's exact total and the
// least and largest defect (mass - lightest - units) in it.
struct TEntryUnits {
    long double lightest = 0;
    std::vector<std::vector<TComposition>> units;
    std::vector<long double> total, leastDefect, largestDefect;
    long double top = 0;
};

inline bool Enumerate(const TEntry& e, TEntryUnits& out, double maxCompositions)
{
    std::vector<TIsotope> iso;
    long double sum = 0;
    for (const TIsotope& i : e.isotopes)
        if (i.abundance > 0) {
            iso.push_back(i);
            sum += i.abundance;
        }
    if (iso.empty() || e.count < 0)
        return false;
    const size_t k = iso.size();
    // C(n + k - 1, k - 1) compositions.
    double count = 1;
    for (size_t j = 1; j < k; ++j)
        count = count * (e.count + static_cast<double>(j)) / static_cast<double>(j);
    if (count > maxCompositions)
        return false;
    long double lightest = iso[0].mass;
    for (const TIsotope& i : iso)
        lightest = std::min(lightest, i.mass);
    std::vector<long long> shift(k);
    std::vector<long double> above(k), lnP(k);
    long long widest = 0;
    for (size_t j = 0; j < k; ++j) {
        above[j] = iso[j].mass - lightest;
        shift[j] = std::llround(above[j]);
        lnP[j] = std::log(iso[j].abundance / sum);
        widest = std::max(widest, shift[j]);
    }
    const size_t width = static_cast<size_t>(widest) * static_cast<size_t>(e.count) + 1;
    out.lightest = lightest * e.count;
    out.units.assign(width, {});
    out.total.assign(width, 0);
    out.leastDefect.assign(width, std::numeric_limits<long double>::infinity());
    out.largestDefect.assign(width, -std::numeric_limits<long double>::infinity());
    const long double lnN = std::lgamma(static_cast<long double>(e.count) + 1);
    auto walk = [&](auto&& self, size_t j, int left, long long units, long double excess, long double ln) -> void {
            if (j + 1 == k) {
                const long long u = units + left * shift[j];
                const long double x = excess + left * above[j];
                const long double l = ln + left * lnP[j] - std::lgamma(static_cast<long double>(left) + 1);
                const long double p = std::exp(l);
                const size_t at = static_cast<size_t>(u);
                out.units[at].push_back({p, x});
                out.total[at] += p;
                out.leastDefect[at] = std::min(out.leastDefect[at], x - u);
                out.largestDefect[at] = std::max(out.largestDefect[at], x - u);
                out.top = std::max(out.top, p);
                return;
            }
            for (int c = 0; c <= left; ++c)
                self(self, j + 1, left - c, units + c * shift[j], excess + c * above[j],
                     ln + c * lnP[j] - std::lgamma(static_cast<long double>(c) + 1));
        };
    walk(walk, 0, e.count, 0, 0, lnN);
    for (auto& u : out.units)
        std::sort(u.begin(), u.end(), [](const TComposition& a, const TComposition& b) { return a.p > b.p; });
    return true;
}

} // namespace detail

// Every composition is enumerated per entry (long double throughout); the
// whole is combined by nominal mass, whose totals and defect extremes are
// exact, and only the nominal masses that could hold the largest cluster are
// enumerated, down to `depth` times the most probable composition of all;
// what that leaves out of a nominal mass is known exactly and bounds the
// error. The masses are m/z where |charge| > 1.
inline TExactCluster ExactTopCluster(const std::vector<TEntry>& entries, int charge, long double depth = 1e-10L,
                                     double maxCompositions = 2e6)
{
    using detail::TComposition;
    TExactCluster r;
    std::vector<detail::TEntryUnits> parts;
    for (const TEntry& e : entries) {
        if (e.count == 0)
            continue;
        parts.emplace_back();
        if (!detail::Enumerate(e, parts.back(), maxCompositions))
            return r;
    }
    if (parts.empty())
        return r;
    const long double z = charge != 0 ? std::fabs(static_cast<long double>(charge)) : 1;
    const long double scale = z > 1 ? z : 1;
    long double lightest = 0, mode = 1;
    for (const auto& p : parts) {
        lightest += p.lightest;
        mode *= p.top;
    }
    // The product by nominal mass: totals and defect extremes.
    std::vector<long double> total{1}, least{0}, largest{0};
    for (const auto& p : parts) {
        const size_t n = total.size() + p.total.size() - 1;
        std::vector<long double> t(n, 0), lo(n, std::numeric_limits<long double>::infinity()),
            hi(n, -std::numeric_limits<long double>::infinity());
        for (size_t a = 0; a < total.size(); ++a)
            for (size_t b = 0; b < p.total.size(); ++b)
                if (!p.units[b].empty() && least[a] <= largest[a]) {
                    t[a + b] += total[a] * p.total[b];
                    lo[a + b] = std::min(lo[a + b], least[a] + p.leastDefect[b]);
                    hi[a + b] = std::max(hi[a + b], largest[a] + p.largestDefect[b]);
                }
        total.swap(t);
        least.swap(lo);
        largest.swap(hi);
    }
    // Whether nominal mass s is a group of its own: its neighbours apart by
    // more than the gap that splits groups (in mass units, as the m/z gap is
    // that over |z|).
    const long double gap = 0.15L;
    auto exists = [&](size_t s) { return s < total.size() && least[s] <= largest[s]; };
    auto isolated = [&](size_t s) {
        return (s == 0 || !exists(s - 1) || (s + least[s]) - (s - 1 + largest[s - 1]) > gap + 1e-9L) &&
               (!exists(s + 1) || (s + 1 + least[s + 1]) - (s + largest[s]) > gap + 1e-9L);
    };
    const long double width = 0.2L * (lightest / scale) / 10000;
    // Bounds for the pruned product: the most probable composition of the
    // entries from each one on, by the units they add up to (0 where none).
    std::vector<std::vector<long double>> restTop(parts.size() + 1);
    restTop[parts.size()] = {1};
    for (size_t i = parts.size(); i-- > 0;) {
        const auto& next = restTop[i + 1];
        auto& here = restTop[i];
        here.assign(next.size() + parts[i].units.size() - 1, 0);
        for (size_t u = 0; u < parts[i].units.size(); ++u)
            if (!parts[i].units[u].empty())
                for (size_t t = 0; t < next.size(); ++t)
                    here[u + t] = std::max(here[u + t], parts[i].units[u].front().p * next[t]);
    }
    const long double floor = mode * depth;
    std::vector<size_t> order;
    for (size_t s = 0; s < total.size(); ++s)
        if (total[s] > 0)
            order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return total[a] > total[b]; });
    std::vector<TPeak> found;
    long double best = -1;
    for (size_t s : order) {
        // A nominal mass holds no cluster larger than itself.
        if (best >= 0 && total[s] < best) {
            r.second = std::max(r.second, total[s]);
            break;
        }
        found.clear();
        struct TWalk {
            const std::vector<detail::TEntryUnits>& parts;
            const std::vector<std::vector<long double>>& restTop;
            long double floor, lightest, scale;
            std::vector<TPeak>& found;
            void operator()(size_t i, long long target, long double p, long double x) const
            {
                if (i == parts.size()) {
                    found.push_back({(lightest + x) / scale, p});
                    return;
                }
                const auto& part = parts[i];
                const auto& rest = restTop[i + 1];
                const long long from = std::max<long long>(0, target - static_cast<long long>(rest.size()) + 1);
                const long long to = std::min<long long>(target, static_cast<long long>(part.units.size()) - 1);
                for (long long u = from; u <= to; ++u) {
                    const long double bound = rest[static_cast<size_t>(target - u)];
                    for (const TComposition& c : part.units[static_cast<size_t>(u)]) {
                        if (p * c.p * bound < floor)
                            break;
                        (*this)(i + 1, target - u, p * c.p, x + c.excess);
                    }
                }
            }
        } walk{parts, restTop, floor, lightest, scale, found};
        walk(0, static_cast<long long>(s), 1, 0);
        long double kept = 0;
        for (const TPeak& q : found)
            kept += q.abundance;
        const long double left = std::max<long double>(0, total[s] - kept);
        if (found.empty())
            continue;
        std::stable_sort(found.begin(), found.end(), [](const TPeak& a, const TPeak& b) { return a.mass < b.mass; });
        // A gap within the kept compositions might be bridged or not by those
        // left out: not sure of the groups.
        for (size_t i = 1; i < found.size(); ++i)
            if (!(found[i].mass - found[i - 1].mass < gap / z))
                return r;
        size_t top = 0;
        for (size_t i = 1; i < found.size(); ++i)
            if (found[i].abundance > found[top].abundance)
                top = i;
        long double a = 0, ma = 0;
        for (const TPeak& q : found)
            if (std::fabs(q.mass - found[top].mass) < width) {
                a += q.abundance;
                ma += q.mass * q.abundance;
            }
        // What was left out lies within the window or not; either way it
        // moves the mean by less than its share times twice the window.
        const long double bound = left * 2 * width / a;
        if (a > best) {
            r.second = std::max<long double>(r.second, best);
            best = a;
            r.mass = ma / a;
            r.abundance = a;
            r.bound = bound;
        } else {
            r.second = std::max(r.second, a);
        }
    }
    if (!(best > 0))
        return r;
    // A group of several nominal masses holds no cluster larger than two of
    // them (the window is narrower than a mass unit): none may reach the
    // largest one found.
    for (size_t s = 0; s < total.size(); ++s) {
        const long double near = std::max(s > 0 ? total[s - 1] : 0.0L, s + 1 < total.size() ? total[s + 1] : 0.0L);
        if (exists(s) && total[s] + near >= best && !isolated(s))
            return r;
    }
    r.valid = width < 0.5L;
    return r;
}

} // namespace cluster_ref
