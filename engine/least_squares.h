#pragma once
// Linear least squares with inequality constraints, after Lawson and Hanson
// (Solving Least Squares Problems, 1974): non-negative least squares by the
// active-set method (NNLS), the least-distance problem reduced to it (LDP),
// and least squares under general inequalities reduced to that (LSI). They
// are exact: each ends at the optimum up to rounding, where an iterative
// minimiser may stop short of it in a flat valley.
//
// Problems are small and dense (tens of unknowns, a hundred or so rows);
// every solve of the active set factors its columns afresh with Householder
// reflections, which keeps the code short and the results accurate.
//
// Example: the best non-negative x for x1 · (1, 0) + x2 · (1, 1) ≈ (2, -1)
// gives up x2 (its unconstrained value is -1) and takes x1 = 2.
//
//     LeastSquares::TMatrix a(2, 2);
//     a(0, 0) = 1; a(0, 1) = 1; a(1, 1) = 1;
//     std::vector<double> x;
//     LeastSquares::NonNegative(a, {2, -1}, x);   // x = {2, 0}

#include <cstddef>
#include <vector>

namespace LeastSquares {

// A dense matrix, row after row.
class TMatrix {
public:
    TMatrix() = default;
    TMatrix(int rows, int cols)
        : FRows(rows < 0 ? 0 : rows), FCols(cols < 0 ? 0 : cols),
          FData(static_cast<std::size_t>(FRows) * static_cast<std::size_t>(FCols), 0.0)
    {
    }
    int Rows() const { return FRows; }
    int Cols() const { return FCols; }
    double& operator()(int r, int c) { return FData[Index(r, c)]; }
    double operator()(int r, int c) const { return FData[Index(r, c)]; }

private:
    std::size_t Index(int r, int c) const
    {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(FCols) + static_cast<std::size_t>(c);
    }
    int FRows = 0, FCols = 0;
    std::vector<double> FData;
};

enum class TStatus {
    Solved,
    Infeasible,    // no point meets the constraints
    RankDeficient, // the columns of A are dependent (WithInequalities only)
    NoConvergence, // the active set kept changing beyond its bound
    BadArguments,  // the sizes do not fit together, or a value is not finite
};

// min ‖A x − b‖ over x ≥ 0. x gets A.Cols() entries, exact zeros where the
// bound holds. Dependent columns are allowed: of a dependent group the
// active set keeps the ones it took first.
TStatus NonNegative(const TMatrix& A, const std::vector<double>& b, std::vector<double>& x);

// min ‖x‖ subject to G x ≥ h.
TStatus LeastDistance(const TMatrix& G, const std::vector<double>& h, std::vector<double>& x);

// A factored for repeated solves of min ‖A x − b‖ under different
// constraints G x ≥ h. A needs at least as many rows as columns and
// independent columns.
class TConstrainedLeastSquares {
public:
    TConstrainedLeastSquares(const TMatrix& A, const std::vector<double>& b);
    // RankDeficient or BadArguments when A cannot be used; every Solve then
    // answers the same.
    TStatus Status() const { return FStatus; }
    // The solution without constraints.
    const std::vector<double>& Unconstrained() const { return FFree; }
    TStatus Solve(const TMatrix& G, const std::vector<double>& h, std::vector<double>& x) const;
    // How much the single constraint g x ≥ h raises the least ‖A x − b‖²
    // above the unconstrained one: (h − g x_free)² / ‖g R⁻¹‖² when x_free
    // misses it, else 0. Any set of constraints that includes it raises it at
    // least as much, which makes this a cheap bound to rule such sets out.
    double Increase(const std::vector<double>& g, double h) const;

private:
    int FN = 0;
    TMatrix FR;                // n × n upper triangle of A = Q R
    std::vector<double> FFree; // R⁻¹ Qᵀ b
    TStatus FStatus = TStatus::Solved;
};

// ‖A x − b‖², summed in order.
double SquaredResidual(const TMatrix& A, const std::vector<double>& b, const std::vector<double>& x);

} // namespace LeastSquares
