/*
 * Tests of the math helpers: factln as ln n!, which these tests expect to be remembered up to 100
 * and to equal gammaln(n + 1) from 100 on; gammaln checked against std::lgamma; multinomln as ln
 * n! minus each ln k_i!; and TGaussianFunction's peak shape, including a zero width.
 */
#include "engine/plkmath.h"

#include <gtest/gtest.h>

#include <cmath>

// For n below 2 the tests expect exactly 0, including negative n, not NaN or an error.
TEST(PlkMath, FactlnSmallAndNegative)
{
    EXPECT_EQ(factln(0), 0);
    EXPECT_EQ(factln(1), 0);
    EXPECT_EQ(factln(-5), 0);
}

TEST(PlkMath, FactlnMatchesLogOfFactorial)
{
    const struct {
        int n;
        long double exact;
    } cases[] = {{2, std::log(2.0L)}, {5, std::log(120.0L)}, {10, std::log(3628800.0L)},
                 {20, std::log(2432902008176640000.0L)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // The six-term approximation is good to about 2e-10 relative.
        EXPECT_NEAR(static_cast<double>(factln(c.n)), static_cast<double>(c.exact), 1e-9 * static_cast<double>(c.exact));
    }
    // Values up to 100 are remembered: the second call reads what the first
    // one kept, which must still be ln 120.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_NEAR(static_cast<double>(factln(5)), std::log(120.0), 1e-9 * std::log(120.0)) << pass;
}

TEST(PlkMath, FactlnAbove100IsGammalnUncached)
{
    // Exact equality, not nearness: for these n factln must return gammaln(n + 1) itself, since ln
    // n! = ln Γ(n + 1).
    EXPECT_EQ(factln(150), gammaln(151));
    EXPECT_EQ(factln(101), gammaln(102));
    EXPECT_EQ(factln(100), gammaln(101));
    // The largest count an entry can hold does not overflow.
    EXPECT_TRUE(std::isfinite(factln(2147483647)));
}

TEST(PlkMath, GammalnAgainstLibrary)
{
    for (long double x : {0.5L, 1.0L, 2.5L, 7.0L, 33.3L, 1000.0L, 1e6L}) {
        SCOPED_TRACE(static_cast<double>(x));
        const double ref = std::lgamma(static_cast<double>(x));
        // The tolerance is relative to |ref| with a floor of 1e-9, because lgamma(1) is 0 and a
        // purely relative bound would demand exactness.
        EXPECT_NEAR(static_cast<double>(gammaln(x)), ref, 1e-9 * std::max(1.0, std::fabs(ref)));
    }
    // At 0 and -1.5 gammaln is expected to give NaN rather than a finite value.
    EXPECT_TRUE(std::isnan(gammaln(0)));
    EXPECT_TRUE(std::isnan(gammaln(-1.5L)));
}

TEST(PlkMath, Multinomln)
{
    const int k22[] = {2, 2};
    // 4!/(2!·2!) = 24/4 = 6.
    EXPECT_NEAR(static_cast<double>(multinomln(4, k22, 2)), std::log(6.0), 1e-9);
    const int k7[] = {7};
    EXPECT_EQ(multinomln(7, k7, 1), 0);
    const int k3[] = {3, 0, 2, 1};
    // 6!/(3!·0!·2!·1!) = 720/12 = 60; the zero count adds factln(0) = 0.
    EXPECT_NEAR(static_cast<double>(multinomln(6, k3, 4)), std::log(60.0), 1e-9);
    // Exact equality fixes the sum order: factln(n), then each factln(k_i) subtracted in array
    // order.
    EXPECT_EQ(multinomln(6, k3, 4), factln(6) - factln(3) - factln(0) - factln(2) - factln(1));
}

TEST(PlkMath, GaussianShape)
{
    PLK::TGaussianFunction g(2.0, 100.0, 0.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(g.Value(100.0)), 2.0);
    // These points fit Value(x) = h·exp(-(x - c)²/(2w²)): here (0.5)²/(2·0.25) gives exp(-0.5),
    // and below 16/(2·4) gives exp(-2).
    EXPECT_DOUBLE_EQ(static_cast<double>(g.Value(100.5)), 2.0 * std::exp(-0.5));
    EXPECT_DOUBLE_EQ(static_cast<double>(g.Value(99.5)), 2.0 * std::exp(-0.5));
    g.SetParameters(1.0, -3.0, 2.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(g.Value(-3.0)), 1.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(g.Value(1.0)), std::exp(-2.0));
    EXPECT_EQ(g.GetWidth(), 2.0);
}

TEST(PlkMath, GaussianOfWidthZeroIsAStick)
{
    // A width as small as 1e-200 must behave like zero: full height at the centre, exactly 0 even
    // 0.001 away.
    for (double w : {0.0, -0.0, 1e-200}) {
        SCOPED_TRACE(w);
        PLK::TGaussianFunction g(3.0, 50.0, w);
        EXPECT_EQ(g.Value(50.0), 3.0);
        EXPECT_EQ(g.Value(50.001), 0.0);
        EXPECT_EQ(g.Value(49.0), 0.0);
    }
}
