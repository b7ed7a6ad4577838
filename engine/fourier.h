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
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t step = n / len;
        for (size_t i = 0; i < n; i += len)
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<T> w = sign > 0 ? roots[j * step] : std::conj(roots[j * step]);
                const std::complex<T> u = a[i + j];
                const std::complex<T> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
            }
    }
}

} // namespace MS
