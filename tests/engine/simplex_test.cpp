/*
 * Tests DMath::Simplex, which minimises a function of a whole vector by varying only the entries
 * between two bounds, writes the best point back into x and its value into fMin, and reports the
 * outcome through DMath::MathErr. The tests cover convergence, the iteration limit, repeatability,
 * refused arguments, a function that gives NaN and a function that throws. When arguments are
 * refused or the function fails, x and fMin must keep their values.
 */
#include "engine/simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// Reads only entries 1 and 2, so any other entries pass through unused. The minimum is 0 at x[1] =
// x[2] = 1. At (-1.2, 1): a = 2.2, b = 1 - 1.44 = -0.44, giving 4.84 + 19.36 = 24.2.
double Rosenbrock(const std::vector<double>& x)
{
    const double a = 1 - x[1], b = x[2] - x[1] * x[1];
    return a * a + 100 * b * b;
}

} // namespace

TEST(Simplex, FindsTheMinimumOfTheVariedEntriesAndLeavesTheOthers)
{
    std::vector<double> x;
    // Dimension 3 must give four entries, indices 0 to 3.
    DMath::DimVector(x, 3);
    ASSERT_EQ(x.size(), 4u);
    x = {7, -1.2, 1, 5};
    double fMin = -1;
    int calls = 0;
    // Entry 3 is outside Lb..Ub: the function sees it but the search keeps it.
    auto f = [&](const std::vector<double>& v) {
        ++calls;
        EXPECT_EQ(v.size(), 4u);
        // Entries 0 and 3 hold their values in every call, so the search moves only entries 1 and
        // 2.
        EXPECT_EQ(v[0], 7);
        EXPECT_EQ(v[3], 5);
        return Rosenbrock(v);
    };
    DMath::Simplex(f, x, 1, 2, 3000, 1e-10, fMin);
    EXPECT_EQ(DMath::MathErr(), DMath::MathOk);
    EXPECT_NEAR(x[1], 1, 1e-6);
    EXPECT_NEAR(x[2], 1, 1e-6);
    EXPECT_EQ(x[0], 7);
    EXPECT_EQ(x[3], 5);
    // Exact equality: fMin belongs to the very point returned in x.
    EXPECT_EQ(fMin, Rosenbrock(x));
    // More than 10 calls shows that a real search ran.
    EXPECT_GT(calls, 10);
}

TEST(Simplex, StopsAtMaxIterWithTheBestPointSoFar)
{
    std::vector<double> x = {0, -1.2, 1};
    const double start = Rosenbrock(x);
    double fMin = 0;
    // Five iterations cannot reach the minimum from 24.2, yet x and fMin must still hold the best
    // point found.
    DMath::Simplex(Rosenbrock, x, 1, 2, 5, 1e-10, fMin);
    EXPECT_EQ(DMath::MathErr(), DMath::OptNonConv);
    EXPECT_EQ(fMin, Rosenbrock(x));
    EXPECT_LT(fMin, start);
}

TEST(Simplex, IsDeterministic)
{
    // Each run starts from a fresh vector and appends fMin, so one exact comparison covers both
    // the point and the value.
    auto run = [] {
        std::vector<double> x = {0, 0.99, 0.98, 0.97, 0.96};
        double fMin = 0;
        DMath::Simplex(
            [](const std::vector<double>& v) {
                double s = 0;
                for (size_t i = 1; i < v.size(); ++i)
                    s += std::pow(v[i] - 0.1 * static_cast<double>(i), 2) * static_cast<double>(i);
                return s + std::sin(v[1] * 3);
            },
            x, 1, 4, 200, 1e-10, fMin);
        x.push_back(fMin);
        return x;
    };
    EXPECT_EQ(run(), run());
}

TEST(Simplex, RefusesBoundsOutsideTheVector)
{
    struct Case {
        int lb, ub, maxIter;
    } cases[] = {{1, 3, 100}, {2, 1, 100}, {-1, 1, 100}, {1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lb << ".." << c.ub << " max " << c.maxIter);
        std::vector<double> x = {0, 1, 2};
        double fMin = 42;
        DMath::Simplex(Rosenbrock, x, c.lb, c.ub, c.maxIter, 1e-10, fMin);
        EXPECT_EQ(DMath::MathErr(), DMath::OptBadArgs);
        EXPECT_EQ(x, (std::vector<double>{0, 1, 2}));
        EXPECT_EQ(fMin, 42);
    }
}

TEST(Simplex, AFunctionThatIsNotFiniteStopsTheSearchWithoutAborting)
{
    std::vector<double> x = {0, 1, 1};
    double fMin = 0;
    // Every call gives NaN, so the start point itself is not finite.
    DMath::Simplex([](const std::vector<double>&) { return std::numeric_limits<double>::quiet_NaN(); }, x, 1, 2,
                   100, 1e-10, fMin);
    EXPECT_EQ(DMath::MathErr(), DMath::OptBadFunc);
    EXPECT_EQ(x, (std::vector<double>{0, 1, 1}));
}

// The label fit's objective draws and processes events; what it raises must
// come back through GSL's C code to the fit, and nothing may run after it.
TEST(Simplex, WhatTheFunctionRaisesReachesTheCallerAndEndsTheSearch)
{
    // Throws at the first call (the start point), at the second, and at the fortieth, in
    // mid-search.
    for (int raiseAt : {1, 2, 40}) {
        SCOPED_TRACE(raiseAt);
        std::vector<double> x = {0, 1, 1};
        double fMin = 7;
        int calls = 0;
        const auto f = [&](const std::vector<double>& v) {
            if (++calls == raiseAt)
                throw std::runtime_error("count too large");
            return std::pow(v[1] - 3, 2) + std::pow(v[2] + 0.5, 2);
        };
        try {
            DMath::Simplex(f, x, 1, 2, 3000, 1e-10, fMin);
            // Reached only if Simplex returned normally.
            ADD_FAILURE() << "nothing raised";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "count too large");
        }
        // The call count equals raiseAt, so no evaluation follows the throw.
        EXPECT_EQ(calls, raiseAt);
        // The error code is set even though the exception left Simplex.
        EXPECT_EQ(DMath::MathErr(), DMath::OptBadFunc);
        EXPECT_EQ(x, (std::vector<double>{0, 1, 1}));
        EXPECT_EQ(fMin, 7);
    }
}

TEST(Simplex, StartsFromZeroWithSteps)
{
    // Starts at all zeros, where the search must still take steps to reach (3, -0.5).
    std::vector<double> x = {0, 0, 0};
    double fMin = 0;
    DMath::Simplex([](const std::vector<double>& v) { return std::pow(v[1] - 3, 2) + std::pow(v[2] + 0.5, 2); }, x,
                   1, 2, 3000, 1e-10, fMin);
    EXPECT_EQ(DMath::MathErr(), DMath::MathOk);
    EXPECT_NEAR(x[1], 3, 1e-6);
    EXPECT_NEAR(x[2], -0.5, 1e-6);
}
