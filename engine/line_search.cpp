/*
 * Implements the two bracketed minimisers declared in the header. Golden-section search keeps four
 * points, x0 < x1 < x2 < x3, and on each step drops one outer point, moves one inner point and
 * evaluates only the newly placed one. Brent's method keeps the best point x, the second best w
 * and the previous w in v; it tries the vertex of a parabola through them and takes a golden step
 * into the larger part of the bracket when the parabola is not trusted.
 */
#include "engine/line_search.h"

#include <algorithm>
#include <cmath>

namespace {

// R is the golden ratio conjugate, 0.618; C = 0.382 is the share of an interval by which a new
// inner point sits inward.
constexpr double R = 0.61803399;
constexpr double C = 1 - R;
// Keeps tol1 above 0 when the minimum lies at x = 0, where tol * |x| alone would vanish.
constexpr double ZEPS = 1e-10;
// The golden search has no step limit of its own; this one lies far beyond
// what any bracket of doubles needs (each step keeps 0.618 of it), and only
// a tolerance of 0 or below could reach it.
constexpr int GoldenMaxSteps = 5000;

// The magnitude of a with the sign of b; a b of 0 counts as positive.
double Sign(double a, double b) { return b >= 0 ? std::fabs(a) : -std::fabs(a); }

} // namespace

double GoldenSearch(double ax, double bx, double cx, double tol, double& xmin, const TLineObjective& f)
{
    double x0 = ax, x1, x2, x3 = cx;
    // The second inner point goes into the larger part. For ax = 0, bx = 1, cx = 3: x1 = 1 and x2
    // = 1 + 0.382 * 2 = 1.764.
    if (std::fabs(cx - bx) > std::fabs(bx - ax)) {
        x1 = bx;
        x2 = bx + C * (cx - bx);
    } else {
        x2 = bx;
        x1 = bx - C * (bx - ax);
    }
    double f1 = f(x1);
    double f2 = f(x2);
    for (int step = 0; std::fabs(x3 - x0) > tol * (std::fabs(x1) + std::fabs(x2)) && step < GoldenMaxSteps; ++step) {
        // f2 < f1 puts the minimum in [x1, x3], so x0 is dropped. The old f2 becomes f1, which
        // leaves one new evaluation per step.
        if (f2 < f1) {
            x0 = x1;
            x1 = x2;
            x2 = R * x1 + C * x3;
            f1 = f2;
            f2 = f(x2);
        } else {
            x3 = x2;
            x2 = x1;
            x1 = R * x2 + C * x0;
            f2 = f1;
            f1 = f(x1);
        }
    }
    // On a tie x2 is returned.
    if (f1 < f2) {
        xmin = x1;
        return f1;
    }
    xmin = x2;
    return f2;
}

double BrentSearch(double ax, double bx, double cx, double tol, double& xmin, const TLineObjective& f,
                   bool& converged)
{
    constexpr double CGOLD = 1 - R;
    // Sorting the ends lets the bracket be given in either orientation.
    double a = std::min(ax, cx), b = std::max(ax, cx);
    double x = bx, w = bx, v = bx;
    double fx = f(bx), fw = fx, fv = fx;
    // d is the last step and e the step before it; a parabola is only tried while e exceeds tol1.
    double d = 0, e = 0;
    converged = true;
    for (int iter = 1; iter <= BrentMaxIterations; ++iter) {
        const double xm = 0.5 * (a + b);
        const double tol1 = tol * std::fabs(x) + ZEPS;
        const double tol2 = 2 * tol1;
        // This holds when both ends of [a, b] lie within tol2 of x.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            xmin = x;
            return fx;
        }
        bool goldenStep = true;
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2 * (q - r);
            if (q > 0)
                p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // The parabola is rejected when its step is not under half of e, or when its vertex
            // falls outside (a, b).
            if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
                goldenStep = false;
                d = p / q;
                const double u = x + d;
                // A vertex within tol2 of an end is replaced by a step of tol1 toward the
                // midpoint.
                if (u - a < tol2 || b - u < tol2)
                    d = Sign(tol1, xm - x);
            }
        }
        if (goldenStep) {
            e = x >= xm ? a - x : b - x;
            d = CGOLD * e;
        }
        // No evaluation lands closer than tol1 to x.
        const double u = std::fabs(d) >= tol1 ? x + d : x + Sign(tol1, d);
        const double fu = f(u);
        // A point no worse than x becomes the new x, and x becomes the bracket end on the far
        // side.
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            // A worse u only tightens the bracket, and replaces w or v when it beats them.
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    converged = false;
    xmin = x;
    return fx;
}
