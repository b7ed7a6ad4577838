#include "engine/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LeastSquares {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
// A column whose part outside the span of the columns before it is below
// this share of its length counts as dependent on them.
constexpr double kDependent = 1e-10;
// How far a solution may miss a constraint, relative to the sizes of the
// terms of that constraint, before it counts as not met.
constexpr double kConstraintSlack = 1e-8;

bool AllFinite(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

bool AllFinite(const TMatrix& m)
{
    for (int r = 0; r < m.Rows(); ++r)
        for (int c = 0; c < m.Cols(); ++c)
            if (!std::isfinite(m(r, c)))
                return false;
    return true;
}

double ColumnNorm(const TMatrix& a, int c)
{
    double s = 0;
    for (int r = 0; r < a.Rows(); ++r)
        s += a(r, c) * a(r, c);
    return std::sqrt(s);
}

// Householder QR of `a` (m × p, m ≥ p) in place, applied to `y` as well:
// afterwards the upper triangle of a holds R and y holds Qᵀ y. Returns
// false when a column is dependent on those before it.
bool Triangularise(TMatrix& a, std::vector<double>& y, const std::vector<double>& columnNorms)
{
    const int m = a.Rows(), p = a.Cols();
    for (int j = 0; j < p; ++j) {
        double sigma = 0;
        for (int r = j; r < m; ++r)
            sigma += a(r, j) * a(r, j);
        const double norm = std::sqrt(sigma);
        if (!(norm > kDependent * columnNorms[static_cast<std::size_t>(j)]) || norm == 0)
            return false;
        // The reflection sends the column to -sign(a_jj) ‖·‖ e_j, which
        // keeps the subtraction below free of cancellation.
        const double alpha = a(j, j) > 0 ? -norm : norm;
        const double v0 = a(j, j) - alpha;
        // v = (v0, a(j+1..m-1, j)); H = I - 2 v vᵀ / vᵀv, vᵀv = -2 alpha v0.
        const double vv = -2 * alpha * v0;
        a(j, j) = alpha;
        auto reflect = [&](auto&& at) {
            double dot = v0 * at(j);
            for (int r = j + 1; r < m; ++r)
                dot += a(r, j) * at(r);
            const double f = 2 * dot / vv;
            at(j) -= f * v0;
            for (int r = j + 1; r < m; ++r)
                at(r) -= f * a(r, j);
        };
        for (int c = j + 1; c < p; ++c)
            reflect([&](int r) -> double& { return a(r, c); });
        reflect([&](int r) -> double& { return y[static_cast<std::size_t>(r)]; });
        for (int r = j + 1; r < m; ++r)
            a(r, j) = 0;
    }
    return true;
}

// Solves R x = y for the upper triangle of r (first n rows and columns).
void BackSubstitute(const TMatrix& r, int n, const std::vector<double>& y, std::vector<double>& x)
{
    x.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = n - 1; i >= 0; --i) {
        double s = y[static_cast<std::size_t>(i)];
        for (int j = i + 1; j < n; ++j)
            s -= r(i, j) * x[static_cast<std::size_t>(j)];
        x[static_cast<std::size_t>(i)] = s / r(i, i);
    }
}

// The least-squares solution over the columns `set` of a (in that order);
// false when the last column of the set depends on the others, or when
// there are more columns than rows.
bool SolveOnColumns(const TMatrix& a, const std::vector<double>& b, const std::vector<int>& set,
                    const std::vector<double>& columnNorms, std::vector<double>& s)
{
    const int m = a.Rows(), p = static_cast<int>(set.size());
    if (p > m)
        return false;
    TMatrix sub(m, p);
    std::vector<double> norms(static_cast<std::size_t>(p));
    for (int c = 0; c < p; ++c) {
        for (int r = 0; r < m; ++r)
            sub(r, c) = a(r, set[static_cast<std::size_t>(c)]);
        norms[static_cast<std::size_t>(c)] = columnNorms[static_cast<std::size_t>(set[static_cast<std::size_t>(c)])];
    }
    std::vector<double> y = b;
    if (!Triangularise(sub, y, norms))
        return false;
    BackSubstitute(sub, p, y, s);
    return true;
}

// Whether x meets G x ≥ h up to rounding. A constraint is measured by the
// distance of x from its half-space, (h_i − g_i x) / ‖g_i‖, against the
// problem's length scale: the larger of ‖x‖ and the distances of the
// half-spaces from 0. Both are unchanged when a constraint is scaled or the
// problem is scaled as a whole.
bool ConstraintsMet(const TMatrix& g, const std::vector<double>& h, const std::vector<double>& x)
{
    std::vector<double> rowNorms(static_cast<std::size_t>(g.Rows()), 0.0);
    double length = 0;
    for (double v : x)
        length += v * v;
    length = std::sqrt(length);
    for (int i = 0; i < g.Rows(); ++i) {
        double s = 0;
        for (int j = 0; j < g.Cols(); ++j)
            s += g(i, j) * g(i, j);
        rowNorms[static_cast<std::size_t>(i)] = std::sqrt(s);
        if (s > 0)
            length = std::max(length, std::fabs(h[static_cast<std::size_t>(i)]) / std::sqrt(s));
    }
    for (int i = 0; i < g.Rows(); ++i) {
        double lhs = 0;
        for (int j = 0; j < g.Cols(); ++j)
            lhs += g(i, j) * x[static_cast<std::size_t>(j)];
        const double shortfall = h[static_cast<std::size_t>(i)] - lhs;
        if (shortfall <= 0)
            continue;
        // A row of zeros asks 0 ≥ h_i: no x meets it when h_i > 0.
        if (rowNorms[static_cast<std::size_t>(i)] == 0 || shortfall > kConstraintSlack * length * rowNorms[static_cast<std::size_t>(i)])
            return false;
    }
    return true;
}

} // namespace

double SquaredResidual(const TMatrix& A, const std::vector<double>& b, const std::vector<double>& x)
{
    double sum = 0;
    for (int r = 0; r < A.Rows(); ++r) {
        double v = -b[static_cast<std::size_t>(r)];
        for (int c = 0; c < A.Cols(); ++c)
            v += A(r, c) * x[static_cast<std::size_t>(c)];
        sum += v * v;
    }
    return sum;
}

TStatus NonNegative(const TMatrix& A, const std::vector<double>& b, std::vector<double>& x)
{
    const int m = A.Rows(), n = A.Cols();
    x.assign(static_cast<std::size_t>(n), 0.0);
    if (b.size() != static_cast<std::size_t>(m) || !AllFinite(A) || !AllFinite(b))
        return TStatus::BadArguments;
    std::vector<double> norms(static_cast<std::size_t>(n));
    double largestNorm = 0, bNorm = 0;
    for (int c = 0; c < n; ++c) {
        norms[static_cast<std::size_t>(c)] = ColumnNorm(A, c);
        largestNorm = std::max(largestNorm, norms[static_cast<std::size_t>(c)]);
    }
    for (double v : b)
        bNorm += v * v;
    bNorm = std::sqrt(bNorm);
    // A gradient entry below this is rounding: the residual never grows
    // beyond ‖b‖, so no entry of Aᵀ r can honestly exceed it.
    const double tol = 10 * kEps * std::max(m, n) * largestNorm * bNorm;

    std::vector<int> set; // the free (passive) columns, in the order taken
    std::vector<char> inSet(static_cast<std::size_t>(n), 0), refused(static_cast<std::size_t>(n), 0);
    std::vector<double> s, residual(static_cast<std::size_t>(m));
    // Each step that takes a column lowers the residual, so the active set
    // never repeats; the bound only guards against rounding that stalls it.
    const int maxSteps = 3 * n + 10;
    for (int step = 0;; ++step) {
        for (int r = 0; r < m; ++r) {
            double v = b[static_cast<std::size_t>(r)];
            for (int c : set)
                v -= A(r, c) * x[static_cast<std::size_t>(c)];
            residual[static_cast<std::size_t>(r)] = v;
        }
        int t = -1;
        double best = tol;
        for (int c = 0; c < n; ++c) {
            if (inSet[static_cast<std::size_t>(c)] || refused[static_cast<std::size_t>(c)])
                continue;
            double w = 0;
            for (int r = 0; r < m; ++r)
                w += A(r, c) * residual[static_cast<std::size_t>(r)];
            if (w > best) {
                best = w;
                t = c;
            }
        }
        if (t < 0)
            return TStatus::Solved;
        if (step >= maxSteps)
            return TStatus::NoConvergence;

        set.push_back(t);
        // A column that depends on the free ones, or that rounding gives a
        // value of the wrong sign, cannot lower the residual: it waits until
        // the free set changes.
        if (!SolveOnColumns(A, b, set, norms, s) || !(s.back() > 0)) {
            set.pop_back();
            refused[static_cast<std::size_t>(t)] = 1;
            continue;
        }
        inSet[static_cast<std::size_t>(t)] = 1;
        // Walk from x towards s until the first free value reaches 0, drop
        // it and solve again, until s is positive on the whole free set.
        while (true) {
            double alpha = 2;
            size_t blocking = set.size();
            for (size_t i = 0; i < set.size(); ++i) {
                const double si = s[i], xi = x[static_cast<std::size_t>(set[i])];
                if (si <= 0) {
                    const double a = xi / (xi - si);
                    if (a < alpha) {
                        alpha = a;
                        blocking = i;
                    }
                }
            }
            if (blocking == set.size())
                break;
            for (size_t i = 0; i < set.size(); ++i) {
                double& xi = x[static_cast<std::size_t>(set[i])];
                xi += alpha * (s[i] - xi);
            }
            std::vector<int> kept;
            for (size_t i = 0; i < set.size(); ++i) {
                const int c = set[i];
                if (i == blocking || x[static_cast<std::size_t>(c)] <= 0) {
                    x[static_cast<std::size_t>(c)] = 0;
                    inSet[static_cast<std::size_t>(c)] = 0;
                } else {
                    kept.push_back(c);
                }
            }
            set = std::move(kept);
            if (set.empty()) {
                s.clear();
                break;
            }
            // Fewer columns than before: they stay independent.
            if (!SolveOnColumns(A, b, set, norms, s))
                return TStatus::NoConvergence;
        }
        for (size_t i = 0; i < set.size(); ++i)
            x[static_cast<std::size_t>(set[i])] = s[i];
        std::fill(refused.begin(), refused.end(), 0);
    }
}

TStatus LeastDistance(const TMatrix& G, const std::vector<double>& h, std::vector<double>& x)
{
    const int mc = G.Rows(), n = G.Cols();
    x.assign(static_cast<std::size_t>(n), 0.0);
    if (h.size() != static_cast<std::size_t>(mc) || !AllFinite(G) || !AllFinite(h))
        return TStatus::BadArguments;
    if (std::all_of(h.begin(), h.end(), [](double v) { return v <= 0; }))
        return TStatus::Solved; // x = 0 meets every constraint
    // The dual: min ‖E u − f‖ over u ≥ 0, E = (Gᵀ; hᵀ), f = e_{n+1}. A
    // residual r ≠ 0 gives x = −r_{1..n} / r_{n+1}; r = 0 means that no x
    // meets the constraints.
    TMatrix e(n + 1, mc);
    for (int j = 0; j < mc; ++j) {
        for (int i = 0; i < n; ++i)
            e(i, j) = G(j, i);
        e(n, j) = h[static_cast<std::size_t>(j)];
    }
    std::vector<double> f(static_cast<std::size_t>(n) + 1, 0.0);
    f.back() = 1;
    std::vector<double> u;
    const TStatus status = NonNegative(e, f, u);
    if (status != TStatus::Solved)
        return status;
    std::vector<double> r(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        double v = -f[static_cast<std::size_t>(i)];
        for (int j = 0; j < mc; ++j)
            v += e(i, j) * u[static_cast<std::size_t>(j)];
        r[static_cast<std::size_t>(i)] = v;
    }
    // At the optimum r_{n+1} = −1 / (1 + ‖x‖²): well away from 0 unless no
    // point is feasible.
    const double last = r.back();
    if (!(last < -100 * kEps))
        return TStatus::Infeasible;
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = -r[static_cast<std::size_t>(i)] / last;
    return ConstraintsMet(G, h, x) ? TStatus::Solved : TStatus::Infeasible;
}

TConstrainedLeastSquares::TConstrainedLeastSquares(const TMatrix& A, const std::vector<double>& b)
    : FN(A.Cols())
{
    const int m = A.Rows();
    if (b.size() != static_cast<std::size_t>(m) || !AllFinite(A) || !AllFinite(b) || FN == 0) {
        FStatus = TStatus::BadArguments;
        return;
    }
    if (m < FN) {
        FStatus = TStatus::RankDeficient;
        return;
    }
    std::vector<double> norms(static_cast<std::size_t>(FN));
    for (int c = 0; c < FN; ++c)
        norms[static_cast<std::size_t>(c)] = ColumnNorm(A, c);
    TMatrix qr = A;
    std::vector<double> y = b;
    if (!Triangularise(qr, y, norms)) {
        FStatus = TStatus::RankDeficient;
        return;
    }
    FR = TMatrix(FN, FN);
    for (int i = 0; i < FN; ++i)
        for (int j = i; j < FN; ++j)
            FR(i, j) = qr(i, j);
    BackSubstitute(FR, FN, y, FFree);
}

TStatus TConstrainedLeastSquares::Solve(const TMatrix& G, const std::vector<double>& h, std::vector<double>& x) const
{
    x.assign(static_cast<std::size_t>(FN), 0.0);
    if (FStatus != TStatus::Solved)
        return FStatus;
    const int mc = G.Rows();
    if (G.Cols() != FN || h.size() != static_cast<std::size_t>(mc) || !AllFinite(G) || !AllFinite(h))
        return TStatus::BadArguments;
    // With z = R x − Qᵀb the problem is min ‖z‖ subject to
    // G R⁻¹ z ≥ h − G x_free: a least-distance problem.
    TMatrix gr(mc, FN);
    std::vector<double> hz(static_cast<std::size_t>(mc));
    for (int i = 0; i < mc; ++i) {
        // Row i of G R⁻¹: solve Rᵀ yᵀ = gᵀ by forward substitution.
        for (int j = 0; j < FN; ++j) {
            double v = G(i, j);
            for (int k = 0; k < j; ++k)
                v -= FR(k, j) * gr(i, k);
            gr(i, j) = v / FR(j, j);
        }
        double gx = 0;
        for (int j = 0; j < FN; ++j)
            gx += G(i, j) * FFree[static_cast<std::size_t>(j)];
        hz[static_cast<std::size_t>(i)] = h[static_cast<std::size_t>(i)] - gx;
    }
    std::vector<double> z;
    const TStatus status = LeastDistance(gr, hz, z);
    if (status != TStatus::Solved)
        return status;
    std::vector<double> dx;
    BackSubstitute(FR, FN, z, dx);
    for (int j = 0; j < FN; ++j)
        x[static_cast<std::size_t>(j)] = FFree[static_cast<std::size_t>(j)] + dx[static_cast<std::size_t>(j)];
    return TStatus::Solved;
}

double TConstrainedLeastSquares::Increase(const std::vector<double>& g, double h) const
{
    if (FStatus != TStatus::Solved || g.size() != static_cast<std::size_t>(FN))
        return 0;
    double gx = 0;
    for (int j = 0; j < FN; ++j)
        gx += g[static_cast<std::size_t>(j)] * FFree[static_cast<std::size_t>(j)];
    if (!(h > gx))
        return 0;
    // y = g R⁻¹ by forward substitution (Rᵀ yᵀ = gᵀ).
    std::vector<double> y(static_cast<std::size_t>(FN));
    double norm = 0;
    for (int j = 0; j < FN; ++j) {
        double v = g[static_cast<std::size_t>(j)];
        for (int k = 0; k < j; ++k)
            v -= FR(k, j) * y[static_cast<std::size_t>(k)];
        y[static_cast<std::size_t>(j)] = v / FR(j, j);
        norm += y[static_cast<std::size_t>(j)] * y[static_cast<std::size_t>(j)];
    }
    if (!(norm > 0))
        return std::numeric_limits<double>::infinity();
    return (h - gx) * (h - gx) / norm;
}

} // namespace LeastSquares
