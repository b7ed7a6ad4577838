#pragma once
// Logarithms of factorials and multinomial coefficients for the isotope
// pattern enumeration, and the Gaussian peak shape of simulated profiles.

#include "engine/types.h"

// ln Gamma(x) for x > 0 (Lanczos, six terms, 80-bit); NaN for x <= 0 or NaN,
// where the approximation has no meaning.
Extended gammaln(Extended x);
// ln n!; 0 for n <= 1 (negative n included). Values up to 100 are remembered
// for the life of the process.
Extended factln(int n);
// ln(n! / (k[0]! * ... * k[m-1]!)); the caller makes the counts add up to n.
Extended multinomln(int n, const int* k, int m);

namespace PLK {

// Gaussian peak: FAmplitude * e^(-(x - FCentre)^2 / (2 FWidth^2)), FWidth = sigma.
class TGaussianFunction {
public:
    TGaussianFunction(double amplitude, double centre, double width);
    void SetParameters(double amplitude, double centre, double width);
    // A width of 0 is a stick: the amplitude at the centre, 0 elsewhere.
    Extended Value(double x) const;

    double GetAmplitude() const { return FAmplitude; }
    double GetCentre() const { return FCentre; }
    double GetWidth() const { return FWidth; }

private:
    double FAmplitude;
    double FCentre;
    double FWidth;
    double FEuler;
};

} // namespace PLK
