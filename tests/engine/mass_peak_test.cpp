/*
 * Checks the mass-peak helpers and the peak series against hand-worked numbers. Peaks are compared
 * and sorted by their m/z as doubles, and each peak holds intensity and area ratios to a reference
 * peak. A TSeries lists pointers to peaks it does not own and computes its sums and its number and
 * weight averages from them on each call. Those averages subtract an offset such as an adduct
 * mass, while the raw sums do not.
 */
#include "engine/mass_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Sets only the m/z and intensity; every other field keeps the default of a fresh TMassPeak.
TMassPeak Peak(long double mz, long double intensity = 0)
{
    TMassPeak p;
    p.Mz = mz;
    p.Intensity = intensity;
    return p;
}

// Narrows each m/z to double so the result can be compared with plain double literals.
std::vector<double> Mzs(const std::vector<TMassPeak>& v)
{
    std::vector<double> out;
    for (const auto& p : v)
        out.push_back(static_cast<double>(p.Mz));
    return out;
}
} // namespace

TEST(MassPeak, CompareOrdersByMzAsDoubles)
{
    // Two extended values that round to the same double.
    const long double a = 1000.0L, b = 1000.0L + std::ldexp(1.0L, -52);
    ASSERT_NE(a, b);
    struct Case { long double x, y; int expected; };
    const Case cases[] = {
        {50.1L, 52.3L, -1}, {52.3L, 50.1L, 1}, {51.2L, 51.2L, 0}, {a, b, 0}, {b, a, 0}, {-1.0L, 0.0L, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.x));
        EXPECT_EQ(CompareMassPeakMz(Peak(c.x), Peak(c.y)), c.expected);
        const TMassPeak px = Peak(c.x), py = Peak(c.y);
        // The pointer overload must give the same sign as the reference overload in every case.
        EXPECT_EQ(CompareMassPeakMz(&px, &py), c.expected);
    }
}

TEST(MassPeak, SortPutsTheLightestFirstAndKeepsEqualsInOrder)
{
    std::vector<TMassPeak> v{Peak(52.3L), Peak(50.1L), Peak(51.2L)};
    SortMassPeaksByMz(v);
    EXPECT_EQ(Mzs(v), (std::vector<double>{50.1, 51.2, 52.3}));

    // The first peak compares equal to 1000 and comes before it, so a stable sort keeps it ahead.
    // The 999 peak, whose number is never set, is expected at the front with 0.
    std::vector<TMassPeak> same{Peak(1000.0L + std::ldexp(1.0L, -52)), Peak(1000.0L), Peak(999.0L)};
    same[0].No = 1;
    same[1].No = 2;
    SortMassPeaksByMz(same);
    EXPECT_EQ(same[0].No, 0);
    EXPECT_EQ(same[1].No, 1);
    EXPECT_EQ(same[2].No, 2);

    // A value that is not a number must not break the sort: every peak stays,
    // once, and the numbers on either side of it stay in ascending order.
    std::vector<TMassPeak> withNan{Peak(3), Peak(std::nanl("")), Peak(1), Peak(2), Peak(0.5L)};
    for (size_t i = 0; i < withNan.size(); ++i)
        withNan[i].No = static_cast<int>(i);
    SortMassPeaksByMz(withNan);
    ASSERT_EQ(withNan.size(), 5u);
    std::vector<int> tags;
    for (const TMassPeak& p : withNan)
        tags.push_back(p.No);
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4}));
    size_t nanAt = withNan.size();
    for (size_t i = 0; i < withNan.size(); ++i)
        if (std::isnan(static_cast<double>(withNan[i].Mz)))
            nanAt = i;
    ASSERT_LT(nanAt, withNan.size());
    for (size_t i = 1; i < withNan.size(); ++i) {
        if (i != nanAt && i - 1 != nanAt) {
            EXPECT_LT(withNan[i - 1].Mz, withNan[i].Mz) << i;
        }
    }
}

TEST(MassPeak, RelativeValuesAndResolution)
{
    TMassPeak p = Peak(1000, 50);
    p.Area = 8;
    p.RelIntensity = 0.7;
    p.RelArea = 0.3;

    // A default peak used as reference leaves both ratios as they were, as the expectations below
    // require, rather than dividing by zero.
    TMassPeak zero;
    p.SetRelIntensity(zero);
    p.SetRelArea(zero);
    EXPECT_EQ(p.RelIntensity, 0.7);
    EXPECT_EQ(p.RelArea, 0.3);

    p.SetRelIntensity(p);
    p.SetRelArea(p);
    EXPECT_EQ(p.RelIntensity, 1.0);
    EXPECT_EQ(p.RelArea, 1.0);

    TMassPeak ref = Peak(900, 200);
    ref.Area = 32;
    // Intensity 50 over 200 and area 8 over 32 both give 0.25.
    p.SetRelIntensity(ref);
    p.SetRelArea(ref);
    EXPECT_EQ(p.RelIntensity, 0.25);
    EXPECT_EQ(p.RelArea, 0.25);

    p.Width = 0.05;
    // Resolution is m/z over width, 1000 / 0.05 = 20000; a width of 0 gives 0 rather than
    // infinity.
    EXPECT_NEAR(static_cast<double>(p.Resolution()), 20000.0, 1e-9);
    p.Width = 0;
    EXPECT_EQ(p.Resolution(), 0.0L);

    TMassPeak copy;
    copy.Assign(p);
    EXPECT_EQ(copy.Mz, p.Mz);
    EXPECT_EQ(copy.Area, p.Area);
    EXPECT_EQ(copy.RelArea, p.RelArea);
}

TEST(Series, StatisticsOfWorkedSeries)
{
    struct Case {
        const char* name;
        std::vector<std::pair<long double, long double>> peaks; // m/z, intensity
        double offset;
        double sumI, sumMI, sumM2I, mn, mw, pd, meanI, spacing;
    };
    const double mwEqual = 3273680.0 / 3132.0; // (1000² + 1044² + 1088²) / 3132
    // The chains less the offset 23: (977² + 1021² + 1065²) / 3063.
    const double mwChains = 3131195.0 / 3063.0;
    const Case cases[] = {
        {"equal intensities", {{1000, 5}, {1044, 5}, {1088, 5}}, 0,
         15, 15660, 16368400, 1044, mwEqual, mwEqual / 1044, 5, 44},
        {"with an adduct offset", {{1000, 5}, {1044, 5}, {1088, 5}}, 23,
         15, 15660, 16368400, 1021, mwChains, mwChains / 1021, 5, 44},
        {"weighted", {{100, 1}, {200, 3}}, 0,
         4, 700, 130000, 175, 130000.0 / 700, (130000.0 / 700) / 175, 2, 100},
        // No divisor: the statistic is 0 rather than not a number.
        {"empty", {}, 23, 0, 0, 0, 0, 0, 0, 0, 0},
        {"one peak", {{500, 2}}, 0, 2, 1000, 500000, 500, 500, 1, 2, 0},
        {"zero intensities", {{500, 0}, {510, 0}}, 0, 0, 0, 0, 0, 0, 0, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TMassPeak> peaks;
        for (auto [mz, i] : c.peaks)
            peaks.push_back(Peak(mz, i));
        TSeries s;
        for (auto& p : peaks)
            s.Add(&p);
        // The offset applies only to the averages. The sums stay on the raw m/z, which is why the
        // offset case still expects 15660.
        s.SetOffset(c.offset);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.SumIntensity()), c.sumI);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.SumMassIntensity()), c.sumMI);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.SumMass2Intensity()), c.sumM2I);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.NumberAverage()), c.mn);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.WeightAverage()), c.mw);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.Polydispersity()), c.pd);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.MeanIntensity()), c.meanI);
        EXPECT_DOUBLE_EQ(static_cast<double>(s.MeanSpacing()), c.spacing);
        // The bound Mw ≥ Mn is checked only where no offset shifts the masses and some intensity
        // is present.
        if (c.offset == 0 && c.sumI > 0) {
            EXPECT_GE(s.Polydispersity(), 1.0L);
        }
        EXPECT_TRUE(std::isfinite(s.FPD));
    }
}

TEST(Series, AveragesOfTheChainsOfASyntheticPolymer)
{
    // PEG chains H(C2H4O)nOH of known mass with a broad distribution around
    // n = 38, seen as their Na+ ions: the averages are those of the chains.
    const long double endGroups = 18.0105646837L, unit = 44.0262147505L, sodium = 22.9892207029L;
    std::vector<TMassPeak> peaks;
    long double si = 0, smi = 0, sm2i = 0;
    for (int n = 10; n <= 70; ++n) {
        const long double chain = endGroups + n * unit;
        // A Gaussian in n with width 11 centred on 38, so the distribution is broad enough for
        // Mw/Mn to exceed 1.05.
        const long double intensity = 1000 * std::exp(-(n - 38.0L) * (n - 38.0L) / (2 * 11.0L * 11.0L));
        si += intensity;
        smi += chain * intensity;
        sm2i += chain * chain * intensity;
        peaks.push_back(Peak(chain + sodium, intensity));
    }
    TSeries s;
    for (auto& p : peaks)
        s.Add(&p);
    // With the sodium mass as offset, the averages must come out as those of the neutral chains.
    s.SetOffset(static_cast<double>(sodium));
    const long double mn = smi / si, mw = sm2i / smi;
    EXPECT_NEAR(static_cast<double>(s.NumberAverage()), static_cast<double>(mn), 1e-9 * static_cast<double>(mn));
    EXPECT_NEAR(static_cast<double>(s.WeightAverage()), static_cast<double>(mw), 1e-9 * static_cast<double>(mw));
    EXPECT_NEAR(static_cast<double>(s.Polydispersity()), static_cast<double>(mw / mn), 1e-9);
    // The averages of the ions less the adduct lie a few Da lower: the
    // chains' value is what is asked for.
    EXPECT_GT(mw / mn, 1.05L);
}

TEST(Series, StoresAveragesWithoutTheOffset)
{
    std::vector<TMassPeak> peaks{Peak(1000, 5), Peak(1044, 5), Peak(1088, 5)};
    TSeries s;
    for (auto& p : peaks)
        s.Add(&p);
    s.SetOffset(23);
    EXPECT_DOUBLE_EQ(static_cast<double>(s.NumberAverage()), 1021);
    // FMn keeps the ion value 1044, which is the returned 1021 plus the offset; FMw likewise keeps
    // the offset added back.
    EXPECT_DOUBLE_EQ(s.FMn, 1044);
    s.WeightAverage();
    EXPECT_DOUBLE_EQ(s.FMw, 3131195.0 / 3063.0 + 23);
    // Statistics follow the peaks, not an earlier call.
    peaks[2].Intensity = 0;
    // The series reads the peaks through its pointers, so zeroing the third intensity changes the
    // result: (1000 + 1044) / 2 = 1022, less 23.
    EXPECT_DOUBLE_EQ(static_cast<double>(s.NumberAverage()), 1022 - 23);
}

TEST(Series, ListOperationsBorrowThePeaks)
{
    std::vector<TMassPeak> peaks{Peak(3), Peak(1), Peak(2)};
    {
        TSeries s;
        EXPECT_EQ(s.Add(&peaks[0]), 0);
        EXPECT_EQ(s.Add(&peaks[1]), 1);
        // Inserting at 1 gives peaks 0, 2, 1; sorting by m/z then orders them 1, 2, 0.
        s.Insert(1, &peaks[2]);
        EXPECT_EQ(s.Count(), 3);
        EXPECT_EQ(s[1], &peaks[2]);
        s.SortByMz();
        EXPECT_EQ(s.First(), &peaks[1]);
        EXPECT_EQ(s.Last(), &peaks[0]);
        EXPECT_EQ(s.IndexOf(&peaks[2]), 1);
        // Remove returns the index the peak had, and −1 once it is no longer listed.
        EXPECT_EQ(s.Remove(&peaks[2]), 1);
        EXPECT_EQ(s.Remove(&peaks[2]), -1);
        s.Delete(0);
        EXPECT_EQ(s.Count(), 1);
        // Indices outside the list throw std::out_of_range for both Delete and Insert.
        EXPECT_THROW(s.Delete(5), std::out_of_range);
        EXPECT_THROW(s.Insert(-1, &peaks[0]), std::out_of_range);
    }
    // The series is gone; the peaks it listed are not.
    EXPECT_EQ(peaks[0].Mz, 3.0L);
}
