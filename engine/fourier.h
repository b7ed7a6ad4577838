#pragma once
// A radix-2 discrete Fourier transform in place, for the sums of shifted
// copies that the isotope patterns and the simulated profiles need.

#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace MS {

// e^(2 pi i m / n) for m = 0 .. n-1.
template <class T> std::vector<std::complex<T>> FourierRoots(size_t n)
{
    std::vector<std::complex<T>> roots(n);
    for (size_t m = 0; m < n; ++m)
        roots[m] = std::polar(T(1), 2 * std::numbers::pi_v<T> * static_cast<T>(m) / static_cast<T>(n));
    return roots;
}

// a[k] := sum over j of a[j] e^(sign 2 pi i j k / n), n = a.size() a power
// of 2 and `roots` as FourierRoots(n) gives them; no 1/n factor.
template <class T>
void FourierTransform(std::vector<std::complex<T>>& a, const std::vector<std::complex<T>>& roots, int sign)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // The butterflies in real arithmetic, each stage's roots gathered
    // side by side: the same sums and products as complex arithmetic gives
    // for finite values, without its checks for infinities on every product.
    T* d = reinterpret_cast<T*>(a.data());
    std::vector<T> wr(n / 2), wi(n / 2);
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t step = n / len, h = len / 2;
        for (size_t j = 0; j < h; ++j) {
            wr[j] = roots[j * step].real();
            wi[j] = sign > 0 ? roots[j * step].imag() : -roots[j * step].imag();
        }
        for (size_t i = 0; i < n; i += len) {
            T* u = d + 2 * i;
            T* v = d + 2 * (i + h);
            for (size_t j = 0; j < h; ++j) {
                const T vr = v[2 * j] * wr[j] - v[2 * j + 1] * wi[j];
                const T vi = v[2 * j] * wi[j] + v[2 * j + 1] * wr[j];
                const T ur = u[2 * j], ui = u[2 * j + 1];
                u[2 * j] = ur + vr;
                u[2 * j + 1] = ui + vi;
                v[2 * j] = ur - vr;
                v[2 * j + 1] = ui - vi;
            }
        }
    }
}

} // namespace MS
