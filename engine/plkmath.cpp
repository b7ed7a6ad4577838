#include "engine/plkmath.h"

#include <cmath>
#include <limits>

namespace {
// ln n! for n = 0..100; 0 marks a value not computed yet (ln n! > 0 for n >= 2).
Extended gFactCache[101] = {};
} // namespace

Extended gammaln(Extended x)
{
    if (!(x > 0))
        return std::numeric_limits<Extended>::quiet_NaN();
    // The coefficients are the doubles nearest to the published decimals.
    static const Extended cof[6] = {76.18009172947146,     -86.50532032941677,
                                    24.01409824083091,     -1.231739572450155,
                                    0.001208650973866179, -0.000005395239384953};
    Extended t = x + 5.5L;
    t = t - (x + 0.5L) * std::log(t);
    Extended s = static_cast<Extended>(1.000000000190015);
    Extended y = x;
    for (int j = 0; j < 6; ++j) {
        y = y + 1;
        s = s + cof[j] / y;
    }
    return std::log(static_cast<Extended>(2.5066282746310007) * s / x) - t;
}

Extended factln(int n)
{
    if (n <= 1)
        return 0;
    if (n > 100)
        return gammaln(static_cast<Extended>(n) + 1);
    Extended& v = gFactCache[n];
    if (v == 0)
        v = gammaln(static_cast<Extended>(n) + 1);
    return v;
}

Extended multinomln(int n, const int* k, int m)
{
    Extended r = factln(n);
    for (int i = 0; i < m; ++i)
        r = r - factln(k[i]);
    return r;
}

namespace PLK {

TGaussianFunction::TGaussianFunction(double amplitude, double centre, double width)
    : FAmplitude(0), FCentre(0), FWidth(0), FEuler(0)
{
    SetParameters(amplitude, centre, width);
}

void TGaussianFunction::SetParameters(double amplitude, double centre, double width)
{
    FAmplitude = amplitude;
    FCentre = centre;
    FWidth = width;
    FEuler = 2.718281828459045;
}

Extended TGaussianFunction::Value(double x) const
{
    const double d = x - FCentre;
    const double sq = d * d;
    const double denom = 2 * (FWidth * FWidth);
    // A vanishing width (also one whose square underflows) would give 0/0 at
    // the centre; the peak then is a stick of the full amplitude.
    if (denom == 0)
        return d == 0 ? FAmplitude : 0.0;
    return FAmplitude * std::pow(FEuler, -sq / denom);
}

} // namespace PLK
