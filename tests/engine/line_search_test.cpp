#include "engine/line_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The bracket and tolerance of the isotope-ratio fitter.
constexpr double ax = 0.9, bx = 0.9891, cx = 0.9999, tol = 1e-8;

// An objective that notes where it was evaluated.
struct TCounting {
    std::function<double(double)> f;
    std::vector<double> at;
    TLineObjective Objective()
    {
        return [this](double x) {
            at.push_back(x);
            return f(x);
        };
    }
};

// The minimum of f over the bracket on a fine grid, refined once.
double GridMinimum(const std::function<double(double)>& f)
{
    double best = ax;
    for (int pass = 0; pass < 2; ++pass) {
        const double lo = pass == 0 ? ax : best - 1e-4, hi = pass == 0 ? cx : best + 1e-4;
        const double step = (hi - lo) / 100000;
        for (double x = lo; x <= hi; x += step)
            if (f(x) < f(best))
                best = x;
    }
    return best;
}

TEST(LineSearch, GoldenEvaluatesInTheFitterOrderAndCount)
{
    for (double minimum : {0.95, 0.97, 0.98853, 0.9891, 0.99037, 0.9995}) {
        SCOPED_TRACE(minimum);
        TCounting c{[minimum](double x) { return std::fabs(x - minimum) + 0.1; }, {}};
        double xmin = 0;
        const double fmin = GoldenSearch(ax, bx, cx, tol, xmin, c.Objective());
        // bx lies in the upper part of the bracket: the inner point below it
        // is evaluated first, then bx itself.
        ASSERT_GE(c.at.size(), 2u);
        EXPECT_DOUBLE_EQ(c.at[0], bx - (1 - 0.61803399) * (bx - ax));
        EXPECT_DOUBLE_EQ(c.at[1], bx);
        EXPECT_GE(c.at.size(), 32u);
        EXPECT_LE(c.at.size(), 35u);
        EXPECT_NEAR(xmin, minimum, 3e-8);
        EXPECT_NEAR(fmin, 0.1, 3e-8);
        for (double x : c.at) {
            EXPECT_GT(x, ax);
            EXPECT_LT(x, cx);
        }
    }
}

TEST(LineSearch, BrentStartsAtTheMiddlePointAndFindsTheGridMinimum)
{
    const std::vector<std::function<double(double)>> objectives = {
        [](double x) { return (x - 0.95) * (x - 0.95); },
        [](double x) { return std::fabs(x - 0.9893); },
        [](double x) { return std::exp(40 * (x - 0.97)) - 40 * x; },
    };
    for (std::size_t k = 0; k < objectives.size(); ++k) {
        SCOPED_TRACE(k);
        TCounting c{objectives[k], {}};
        double xmin = 0;
        bool converged = false;
        const double fmin = BrentSearch(ax, bx, cx, tol, xmin, c.Objective(), converged);
        EXPECT_TRUE(converged);
        EXPECT_EQ(c.at.front(), bx);
        EXPECT_LE(c.at.size(), 1u + BrentMaxIterations);
        const double grid = GridMinimum(objectives[k]);
        EXPECT_NEAR(xmin, grid, 1e-6);
        EXPECT_DOUBLE_EQ(fmin, objectives[k](xmin));
        double gxmin = 0;
        GoldenSearch(ax, bx, cx, tol, gxmin, objectives[k]);
        EXPECT_NEAR(gxmin, grid, 1e-6);
    }
}

TEST(LineSearch, BrentTakesFewEvaluationsOnAParabola)
{
    TCounting c{[](double x) { return (x - 0.95) * (x - 0.95); }, {}};
    double xmin = 0;
    bool converged = false;
    BrentSearch(ax, bx, cx, tol, xmin, c.Objective(), converged);
    // One golden step, then the parabola hits the minimum; the last steps
    // only confirm it within the tolerance.
    EXPECT_LE(c.at.size(), 12u);
    EXPECT_NEAR(xmin, 0.95, 1e-7);
}

TEST(LineSearch, BrentStopsAfterItsLastIteration)
{
    // A negative tolerance never lets the bracket count as narrow enough.
    TCounting c{[](double x) { return (x - 0.95) * (x - 0.95); }, {}};
    double xmin = 0;
    bool converged = true;
    const double fmin = BrentSearch(ax, bx, cx, -1, xmin, c.Objective(), converged);
    EXPECT_FALSE(converged);
    EXPECT_EQ(c.at.size(), 1u + BrentMaxIterations);
    EXPECT_DOUBLE_EQ(fmin, (xmin - 0.95) * (xmin - 0.95));
}

} // namespace
