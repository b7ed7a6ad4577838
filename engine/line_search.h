#pragma once
// Minimisers of a function of one variable over a bracket ax < bx < cx (or
// cx < bx < ax): the golden-section search and Brent's method, written step
// by step as the isotope-ratio fitter uses them. Which points they evaluate,
// and in which order, shows in that window's log.

#include <functional>

using TLineObjective = std::function<double(double)>;

// Golden-section search: shrinks the bracket by the golden ratio until it is
// narrower than tol times |x1| + |x2|. Returns the smallest value found and
// its abscissa in xmin. The first two evaluations are the inner points of
// the bracket, the one in its larger part second.
double GoldenSearch(double ax, double bx, double cx, double tol, double& xmin, const TLineObjective& f);

// Brent's method: parabolic steps where they are trusted, golden-section
// steps otherwise, at most BrentMaxIterations steps after the first
// evaluation at bx. Returns the smallest value and its abscissa; converged
// is false when the steps ran out (then the last best point is returned).
constexpr int BrentMaxIterations = 100;
double BrentSearch(double ax, double bx, double cx, double tol, double& xmin, const TLineObjective& f,
                   bool& converged);
