#include "engine/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace LeastSquares;

namespace {

TMatrix RandomMatrix(std::mt19937& rng, int rows, int cols)
{
    std::uniform_real_distribution<double> u(-1, 1);
    TMatrix a(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            a(r, c) = u(rng);
    return a;
}

std::vector<double> RandomVector(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = u(rng);
    return v;
}

// Least squares restricted to the columns in `mask` by the normal equations
// and Gaussian elimination with pivoting, the other entries 0; false when the
// columns are dependent.
bool NormalEquations(const TMatrix& a, const std::vector<double>& b, unsigned mask, std::vector<double>& x)
{
    std::vector<int> cols;
    for (int c = 0; c < a.Cols(); ++c)
        if (mask & (1u << c))
            cols.push_back(c);
    const size_t p = cols.size();
    std::vector<std::vector<double>> m(p, std::vector<double>(p + 1, 0.0));
    for (size_t i = 0; i < p; ++i) {
        for (size_t j = 0; j < p; ++j)
            for (int r = 0; r < a.Rows(); ++r)
                m[i][j] += a(r, cols[i]) * a(r, cols[j]);
        for (int r = 0; r < a.Rows(); ++r)
            m[i][p] += a(r, cols[i]) * b[static_cast<size_t>(r)];
    }
    for (size_t i = 0; i < p; ++i) {
        size_t piv = i;
        for (size_t k = i + 1; k < p; ++k)
            if (std::fabs(m[k][i]) > std::fabs(m[piv][i]))
                piv = k;
        std::swap(m[i], m[piv]);
        if (std::fabs(m[i][i]) < 1e-12)
            return false;
        for (size_t k = 0; k < p; ++k)
            if (k != i) {
                const double f = m[k][i] / m[i][i];
                for (size_t j = i; j <= p; ++j)
                    m[k][j] -= f * m[i][j];
            }
    }
    x.assign(static_cast<size_t>(a.Cols()), 0.0);
    for (size_t i = 0; i < p; ++i)
        x[static_cast<size_t>(cols[i])] = m[i][p] / m[i][i];
    return true;
}

// The best of the least-squares solutions on every subset of the columns
// that come out non-negative: for independent columns the optimum of
// min ‖A x − b‖, x ≥ 0, is one of them.
double BruteForceNonNegative(const TMatrix& a, const std::vector<double>& b)
{
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> x;
    for (unsigned mask = 0; mask < (1u << a.Cols()); ++mask) {
        if (!NormalEquations(a, b, mask, x))
            continue;
        if (std::any_of(x.begin(), x.end(), [](double v) { return v < 0; }))
            continue;
        best = std::min(best, SquaredResidual(a, b, x));
    }
    return best;
}

} // namespace

TEST(LeastSquares, NonNegativeGivesTheBestOfEveryActiveSet)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + trial % 6, m = n + trial % 4;
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << m << " x " << n);
        const TMatrix a = RandomMatrix(rng, m, n);
        const std::vector<double> b = RandomVector(rng, m);
        std::vector<double> x;
        ASSERT_EQ(NonNegative(a, b, x), TStatus::Solved);
        ASSERT_EQ(x.size(), static_cast<size_t>(n));
        for (double v : x)
            EXPECT_GE(v, 0);
        EXPECT_NEAR(SquaredResidual(a, b, x), BruteForceNonNegative(a, b), 1e-12);
    }
}

namespace {

// Solves the square system m y = rhs by Gaussian elimination with pivoting;
// false when it is singular.
bool SolveSquare(std::vector<std::vector<double>> m, std::vector<double> rhs, std::vector<double>& y)
{
    const size_t n = rhs.size();
    for (size_t i = 0; i < n; ++i) {
        size_t piv = i;
        for (size_t k = i + 1; k < n; ++k)
            if (std::fabs(m[k][i]) > std::fabs(m[piv][i]))
                piv = k;
        std::swap(m[i], m[piv]);
        std::swap(rhs[i], rhs[piv]);
        if (std::fabs(m[i][i]) < 1e-12)
            return false;
        for (size_t k = 0; k < n; ++k)
            if (k != i) {
                const double f = m[k][i] / m[i][i];
                for (size_t j = i; j < n; ++j)
                    m[k][j] -= f * m[i][j];
                rhs[k] -= f * rhs[i];
            }
    }
    y.resize(n);
    for (size_t i = 0; i < n; ++i)
        y[i] = rhs[i] / m[i][i];
    return true;
}

// min ‖A x − b‖ subject to G x ≥ h by trying every set of constraints held
// as equalities (the KKT system of each), keeping the feasible solutions:
// for a strictly convex problem the optimum is among them.
double BruteForceInequalities(const TMatrix& a, const std::vector<double>& b, const TMatrix& g,
                              const std::vector<double>& h, bool& feasible)
{
    const int n = a.Cols(), mc = g.Rows();
    double best = std::numeric_limits<double>::infinity();
    feasible = false;
    for (unsigned mask = 0; mask < (1u << mc); ++mask) {
        std::vector<int> act;
        for (int i = 0; i < mc; ++i)
            if (mask & (1u << i))
                act.push_back(i);
        if (static_cast<int>(act.size()) > n)
            continue;
        const size_t size = static_cast<size_t>(n) + act.size();
        std::vector<std::vector<double>> kkt(size, std::vector<double>(size, 0.0));
        std::vector<double> rhs(size, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                for (int r = 0; r < a.Rows(); ++r)
                    kkt[i][j] += a(r, i) * a(r, j);
            for (int r = 0; r < a.Rows(); ++r)
                rhs[i] += a(r, i) * b[static_cast<size_t>(r)];
        }
        for (size_t k = 0; k < act.size(); ++k) {
            for (int j = 0; j < n; ++j) {
                kkt[n + k][j] = g(act[k], j);
                kkt[j][n + k] = g(act[k], j);
            }
            rhs[n + k] = h[static_cast<size_t>(act[k])];
        }
        std::vector<double> y;
        if (!SolveSquare(kkt, rhs, y))
            continue;
        std::vector<double> x(y.begin(), y.begin() + n);
        bool ok = true;
        for (int i = 0; i < mc && ok; ++i) {
            double v = 0;
            for (int j = 0; j < n; ++j)
                v += g(i, j) * x[static_cast<size_t>(j)];
            ok = v >= h[static_cast<size_t>(i)] - 1e-9;
        }
        if (!ok)
            continue;
        feasible = true;
        best = std::min(best, SquaredResidual(a, b, x));
    }
    return best;
}

} // namespace

TEST(LeastSquares, InequalitiesGiveTheBestOfEveryActiveSet)
{
    std::mt19937 rng(11);
    int infeasible = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + trial % 4, m = n + trial % 3, mc = 1 + trial % 6;
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << m << " x " << n << ", " << mc
                                          << " constraints");
        const TMatrix a = RandomMatrix(rng, m, n);
        const std::vector<double> b = RandomVector(rng, m);
        const TMatrix g = RandomMatrix(rng, mc, n);
        const std::vector<double> h = RandomVector(rng, mc);
        const TConstrainedLeastSquares problem(a, b);
        ASSERT_EQ(problem.Status(), TStatus::Solved);
        bool feasible = false;
        const double expected = BruteForceInequalities(a, b, g, h, feasible);
        std::vector<double> x;
        const TStatus status = problem.Solve(g, h, x);
        if (!feasible) {
            ++infeasible;
            EXPECT_EQ(status, TStatus::Infeasible);
            continue;
        }
        ASSERT_EQ(status, TStatus::Solved);
        for (int i = 0; i < mc; ++i) {
            double v = 0;
            for (int j = 0; j < n; ++j)
                v += g(i, j) * x[static_cast<size_t>(j)];
            EXPECT_GE(v, h[static_cast<size_t>(i)] - 1e-9) << "constraint " << i;
        }
        EXPECT_NEAR(SquaredResidual(a, b, x), expected, 1e-9 * std::max(1.0, expected));

        // The first constraint alone raises the least residual by what
        // Increase tells.
        TMatrix first(1, n);
        std::vector<double> row(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            row[static_cast<size_t>(j)] = first(0, j) = g(0, j);
        bool alone = false;
        const double withFirst = BruteForceInequalities(a, b, first, {h[0]}, alone);
        ASSERT_TRUE(alone);
        const double unconstrained = SquaredResidual(a, b, problem.Unconstrained());
        EXPECT_NEAR(problem.Increase(row, h[0]), withFirst - unconstrained, 1e-9 * std::max(1.0, withFirst));
    }
    // Random constraints are sometimes contradictory, mostly not.
    EXPECT_GT(infeasible, 0);
    EXPECT_LT(infeasible, 200);
}

// Shifted copies of one pattern, as the families of a label fit are, with
// a right-hand side that needs some of them a hair below 0 and others not at
// all: solved under x ≥ 0 as least squares with inequalities, it is the
// non-negative least-squares solution, though the constraints are met by
// amounts from 1e-14 to 1.
TEST(LeastSquares, InequalitiesOfVeryDifferentSizesAreMetAsNonNegativity)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = 5 + trial % 20, m = n + 6;
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << n << " columns");
        const std::vector<double> pattern = {0.7 + 0.1 * u(rng), 0.2 * u(rng), 0.03 * u(rng), 0.003 * u(rng)};
        TMatrix a(m, n);
        for (int c = 0; c < n; ++c)
            for (size_t i = 0; i < pattern.size(); ++i)
                a(c + static_cast<int>(i), c) = pattern[i];
        std::vector<double> truth(static_cast<size_t>(n), 0.0);
        for (int c = 0; c < std::min(n, 4); ++c)
            truth[static_cast<size_t>(c)] = u(rng);
        truth[static_cast<size_t>(n / 2)] = -1e-14;
        std::vector<double> b(static_cast<size_t>(m), 0.0);
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < n; ++c)
                b[static_cast<size_t>(r)] += a(r, c) * truth[static_cast<size_t>(c)];
        TMatrix g(n, n);
        for (int c = 0; c < n; ++c)
            g(c, c) = 1;
        std::vector<double> viaNnls, viaLsi;
        ASSERT_EQ(NonNegative(a, b, viaNnls), TStatus::Solved);
        ASSERT_EQ(TConstrainedLeastSquares(a, b).Solve(g, std::vector<double>(static_cast<size_t>(n), 0.0), viaLsi),
                  TStatus::Solved);
        EXPECT_NEAR(SquaredResidual(a, b, viaLsi), SquaredResidual(a, b, viaNnls), 1e-24);
        for (int c = 0; c < n; ++c)
            EXPECT_NEAR(viaLsi[static_cast<size_t>(c)], viaNnls[static_cast<size_t>(c)], 1e-12) << "column " << c;
    }
}

TEST(LeastSquares, SmallCasesAndRefusals)
{
    // The example of the header.
    TMatrix a(2, 2);
    a(0, 0) = 1;
    a(0, 1) = 1;
    a(1, 1) = 1;
    std::vector<double> x;
    ASSERT_EQ(NonNegative(a, {2, -1}, x), TStatus::Solved);
    EXPECT_EQ(x, (std::vector<double>{2, 0}));

    // A column twice: the optimum is reached with one of the copies.
    TMatrix twice(3, 3);
    for (int r = 0; r < 3; ++r) {
        twice(r, 0) = twice(r, 1) = r + 1.0;
        twice(r, 2) = r == 0 ? 1 : 0;
    }
    ASSERT_EQ(NonNegative(twice, {3, 4, 6}, x), TStatus::Solved);
    EXPECT_NEAR(SquaredResidual(twice, {3, 4, 6}, x), BruteForceNonNegative(twice, {3, 4, 6}), 1e-12);
    EXPECT_EQ(TConstrainedLeastSquares(twice, {3, 4, 6}).Status(), TStatus::RankDeficient);

    // Fewer rows than columns, and values that are not numbers.
    EXPECT_EQ(TConstrainedLeastSquares(TMatrix(1, 2), {1}).Status(), TStatus::RankDeficient);
    TMatrix bad = a;
    bad(1, 0) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(NonNegative(bad, {1, 1}, x), TStatus::BadArguments);
    EXPECT_EQ(NonNegative(a, {1, std::numeric_limits<double>::infinity()}, x), TStatus::BadArguments);
    EXPECT_EQ(NonNegative(a, {1}, x), TStatus::BadArguments);
    EXPECT_EQ(TConstrainedLeastSquares(bad, {1, 1}).Status(), TStatus::BadArguments);

    // Least distance: x ≥ 1 and x ≤ 3 (as −x ≥ −3) give x = 1; x ≥ 1 and
    // x ≤ 0 have no solution; constraints that 0 meets give 0.
    TMatrix g(2, 1);
    g(0, 0) = 1;
    g(1, 0) = -1;
    ASSERT_EQ(LeastDistance(g, {1, -3}, x), TStatus::Solved);
    EXPECT_NEAR(x[0], 1, 1e-15);
    EXPECT_EQ(LeastDistance(g, {1, 0}, x), TStatus::Infeasible);
    ASSERT_EQ(LeastDistance(g, {-1, -3}, x), TStatus::Solved);
    EXPECT_EQ(x, (std::vector<double>{0}));
    // A row of zeros asks 0 ≥ h.
    TMatrix zero(1, 2);
    EXPECT_EQ(LeastDistance(zero, {1}, x), TStatus::Infeasible);
    EXPECT_EQ(LeastDistance(zero, {0}, x), TStatus::Solved);
    EXPECT_EQ(LeastDistance(g, {1}, x), TStatus::BadArguments);
}
