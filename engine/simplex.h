#pragma once
// Nelder–Mead downhill simplex minimisation with the calling contract of the
// numerics pack the label fit was designed with: the parameters live in a
// vector indexed from 0, of which the entries Lb..Ub are varied; the function
// always receives the whole vector. The work is done by GSL's nmsimplex2;
// this layer adds the contract (bounds, iteration limit, tolerance, the value
// at the best point and a last-error code) and is deterministic: the same
// function and start give the same steps and the same result.
//
// Example: the minimum of (x1 - 1)^2 + (x2 + 2)^2, entry 0 unused.
//
//     std::vector<double> x;
//     DMath::DimVector(x, 2);                 // x[0..2] = 0
//     double fMin = 0;
//     DMath::Simplex([](const std::vector<double>& v) {
//         return (v[1] - 1) * (v[1] - 1) + (v[2] + 2) * (v[2] + 2);
//     }, x, 1, 2, 1000, 1e-10, fMin);
//     // x[1] ~ 1, x[2] ~ -2, fMin ~ 0, DMath::MathErr() == DMath::MathOk

#include <functional>
#include <vector>

namespace DMath {

// Codes of MathErr().
constexpr int MathOk = 0;
constexpr int OptNonConv = -1; // MaxIter iterations ran without meeting the tolerance
constexpr int OptBadFunc = -2; // the function gave a value that is not finite
constexpr int OptBadArgs = -3; // Lb..Ub is empty or lies outside X, or MaxIter < 1

using TFuncNVar = std::function<double(const std::vector<double>& X)>;

// Sizes X to the indices 0..Ub, every entry 0.
void DimVector(std::vector<double>& X, int Ub);

// Minimises Func over X[Lb..Ub], starting from X; on return X holds the best
// point found and F_min the function value there, also when the iteration
// limit stopped the search (MathErr() == OptNonConv). The first simplex
// steps each parameter by 10 % of its own size along its axis, at least by
// 1e-5 of the largest parameter (by 0.1 when all are 0).
// An exception that Func raises ends the search and reaches the caller, with
// X and F_min as they were on entry and MathErr() == OptBadFunc.
//
// The search has converged when the simplex has shrunk to Tol relative to
// the largest parameter (absolute below 1), or when the best value has
// improved by no more than Tol relative to itself (absolute below 1) over the
// last StallIterations(Ub - Lb + 1) iterations. The second test is what ends a
// search whose minimum is not 0: near it the function cannot tell the
// simplex's points apart long before they lie 1e-10 apart, and GSL's simplex
// stops shrinking there.
void Simplex(const TFuncNVar& Func, std::vector<double>& X, int Lb, int Ub, int MaxIter, double Tol, double& F_min);

// Iterations without progress after which a search of n parameters stops.
int StallIterations(int n);

// The code of the last Simplex call.
int MathErr();

} // namespace DMath
