// The fine structure handed out a piece at a time, and the clusters made
// from the pieces: the same lists, bit for bit, as the whole fine structure
// and the clustered pattern that the formula keeps.

#include "engine/fine_structure.h"
#include "engine/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using MS::TFormula;

namespace {

TIsoPeakList Streamed(std::span<const TIsoPeakList* const> parts, int charge, size_t want)
{
    MS::TFineStructureStream stream(parts, charge);
    TIsoPeakList all, batch;
    while (stream.Next(batch, want)) {
        EXPECT_FALSE(batch.empty());
        all.insert(all.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(all.size(), stream.Size());
    EXPECT_FALSE(stream.Next(batch, want));
    return all;
}

// Equal values, or both not a number.
template <class T> bool Same(T a, T b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Every field to the last bit.
void ExpectSamePeaks(const TIsoPeakList& a, const TIsoPeakList& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(Same(a[i].Mass, b[i].Mass)) << i;
        ASSERT_TRUE(Same(a[i].Abundance, b[i].Abundance)) << i;
        ASSERT_TRUE(Same(a[i].RelAbundance, b[i].RelAbundance)) << i;
        ASSERT_EQ(a[i].Multiplicity, b[i].Multiplicity) << i;
    }
}

std::vector<const TIsoPeakList*> PartsOf(TFormula& f, int digits)
{
    std::vector<const TIsoPeakList*> parts;
    for (int i = 0; i < f.Count(); ++i)
        if (const TIsoPeakList* p = f.Items(i)->IsotopePattern(digits, false))
            parts.push_back(p);
    return parts;
}

TIsoPeakList Pattern(std::initializer_list<std::pair<long double, long double>> peaks)
{
    TIsoPeakList list;
    int m = 1;
    for (auto [mass, abundance] : peaks)
        list.push_back({mass, abundance, 0, m++});
    return list;
}

} // namespace

// Formulas whose factors take each way through the merge: many sequences
// over the product of the other patterns, many over the last pattern (a
// small first factor), patterns of one peak behind and between the others,
// repeated entries (peaks of equal mass from different factors), charges,
// and one pattern alone.
TEST(FineStructureStream, EqualsTheWholeList)
{
    for (const char* text : {"C254H377N65O75S6", "C2000H3100N540O600S20", "C6H12O6", "C20H30Cl2Br", "SnCl4",
                             "C2H6+2", "Xe6-2", "Sn20", "HSn20", "C12H10Cl2P", "C6H5ClPF", "PC6H6", "CCCHH",
                             "Cl4Cl4", "^13C6C6H12O6", "C60-3"}) {
        SCOPED_TRACE(text);
        TFormula f;
        ASSERT_TRUE(f.Parse(text));
        const int digits = std::string(text) == "C2000H3100N540O600S20" ? 3 : 5;
        const std::vector<const TIsoPeakList*> parts = PartsOf(f, digits);
        TIsoPeakList whole;
        MS::BuildFineStructure(parts, f.GetCharge(), whole);
        ASSERT_FALSE(whole.empty());
        for (size_t want : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(want);
            ExpectSamePeaks(Streamed(parts, f.GetCharge(), want), whole);
        }
    }
}

// Factors made by hand for what formulas rarely show: masses equal as
// doubles but not as extended values (the walked list ascends in extended
// mass, the stable sort goes by product order), unsorted and empty
// factors, masses and abundances that are not numbers.
TEST(FineStructureStream, EqualsTheWholeListForHandMadeFactors)
{
    const long double tiny = std::ldexp(1.0L, -50); // below half a double's step at 100
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    struct TCase {
        const char* name;
        std::vector<TIsoPeakList> parts;
        int charge;
    };
    const std::vector<TCase> cases = {
        {"equal as doubles, walked prefix",
         {Pattern({{100 + tiny, 0.3L}, {100, 0.7L}, {100 + 2 * tiny, 0.1L}}), Pattern({{1, 0.6L}, {2, 0.4L}})},
         0},
        {"equal as doubles, walked last part",
         {Pattern({{1, 0.6L}, {2, 0.4L}}), Pattern({{100 + tiny, 0.3L}, {100, 0.7L}, {100 + 2 * tiny, 0.1L}})},
         0},
        {"equal as doubles behind a one-peak pattern",
         {Pattern({{50 + tiny, 0.2L}, {50, 0.8L}}), Pattern({{3, 0.5L}, {4, 0.5L}}), Pattern({{50, 1}})},
         2},
        {"unsorted factors", {Pattern({{7, 0.1L}, {5, 0.9L}, {6, 0.3L}}), Pattern({{2, 0.2L}, {1, 0.8L}})}, 0},
        {"unsorted single pattern", {Pattern({{7, 0.1L}, {5, 0.9L}, {6, 0.3L}})}, -3},
        {"one-peak patterns only", {Pattern({{12, 1}}), Pattern({{1, 1}})}, 1},
        {"empty factor", {Pattern({{12, 1}}), TIsoPeakList()}, 0},
        {"mass not a number", {Pattern({{12, 0.5L}, {nan, 0.5L}}), Pattern({{1, 0.9L}, {2, 0.1L}})}, 0},
        {"abundance not a number", {Pattern({{12, nan}, {13, 0.5L}}), Pattern({{1, 0.9L}, {2, 0.1L}})}, 0},
        {"zero abundances", {Pattern({{12, 0}, {13, 0}}), Pattern({{1, 0}, {2, 0}})}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const TIsoPeakList*> parts;
        for (const TIsoPeakList& p : c.parts)
            parts.push_back(&p);
        TIsoPeakList whole;
        MS::BuildFineStructure(parts, c.charge, whole);
        for (size_t want : {size_t(1), size_t(2), size_t(100)}) {
            SCOPED_TRACE(want);
            ExpectSamePeaks(Streamed(parts, c.charge, want), whole);
        }
    }
}

// The window's one pass: the clustered list, the fine peaks and the count,
// as ClusteredPattern and FineStructure give them; nothing cached changes.
TEST(StreamPatterns, EqualsTheFormulasLists)
{
    struct TCase {
        const char* text;
        int digits;
        long double tolerance, resolvingPower;
    };
    for (const TCase& c : std::vector<TCase>{{"C254H377N65O75S6", 5, 0.8L, 0},
                                             {"C254H377N65O75S6", 7, 0.15L, 10000},
                                             {"C2H6+2", 9, 0.8L, 0},
                                             {"Sn20", 4, 0.8L, 0},
                                             {"Xe6-2", 5, 0.3L, 2000},
                                             {"C60", 5, 0.8L, -5}}) {
        SCOPED_TRACE(c.text);
        TFormula streamed;
        ASSERT_TRUE(streamed.Parse(c.text));
        TIsoPeakList clusters, fine;
        std::uint64_t total = 0;
        ASSERT_TRUE(streamed.StreamPatterns(
            c.digits, false, c.tolerance, c.resolvingPower,
            [&](std::span<const TIsoPeak> peaks, std::uint64_t n) {
                fine.insert(fine.end(), peaks.begin(), peaks.end());
                total = n;
            },
            &clusters));
        EXPECT_EQ(streamed.FFineList, nullptr);
        EXPECT_EQ(streamed.FClusterList, nullptr);
        EXPECT_FALSE(streamed.FFineValid || streamed.FClusterValid);

        TFormula kept;
        ASSERT_TRUE(kept.Parse(c.text));
        const TIsoPeakList* expectedClusters =
            kept.ClusteredPattern(c.digits, false, c.tolerance, c.resolvingPower, false);
        ASSERT_NE(expectedClusters, nullptr);
        ExpectSamePeaks(clusters, *expectedClusters);
        ExpectSamePeaks(fine, *kept.FFineList);
        EXPECT_EQ(total, kept.FFineList->size());

        // From the kept lists the same again.
        TIsoPeakList again;
        ASSERT_TRUE(kept.StreamPatterns(c.digits, false, c.tolerance, c.resolvingPower, nullptr, &again));
        ExpectSamePeaks(again, *expectedClusters);
    }
}

TEST(StreamPatterns, RefusesWhatFineStructureRefuses)
{
    TFormula f;
    ASSERT_TRUE(f.Parse("C254H377N65O75S6Br8"));
    int visits = 0;
    EXPECT_FALSE(f.StreamPatterns(
        9, false, 0.8L, 0, [&](std::span<const TIsoPeak>, std::uint64_t) { ++visits; }, nullptr));
    EXPECT_EQ(visits, 0);
    std::string text, caption;
    ASSERT_TRUE(f.TakeLastError(text, caption));
    EXPECT_EQ(text, "The isotope fine structure of this formula is too large (more than 5000000 peaks). "
                    "Please choose fewer digits.");
    EXPECT_EQ(caption, "Isotope Pattern Too Large");
    EXPECT_EQ(f.FFineList, nullptr);
    // At a smaller depth it streams.
    EXPECT_TRUE(f.StreamPatterns(3, false, 0.8L, 0, nullptr, nullptr));
    EXPECT_FALSE(f.TakeLastError(text, caption));

    // Without entries there is nothing to stream, and no error.
    TFormula empty;
    EXPECT_FALSE(empty.StreamPatterns(5, false, 0.8L, 0, nullptr, nullptr));
    EXPECT_FALSE(empty.TakeLastError(text, caption));
}
