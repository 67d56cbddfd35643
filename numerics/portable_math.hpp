// Functions that libm does not round the same way everywhere, built from the
// four IEEE operations and exact scalings only, so that every compiler and
// platform gives the same bits. sqrt needs nothing of the kind: IEEE rounds
// it correctly.
#pragma once

#include "float_discipline.hpp"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace longwave {

// x^(1/3) for finite x, within an ulp or two of the true root; NaN, zero and
// infinities pass through. For constants (Manning's n in other units); the
// drag itself takes inverse_four_thirds_power below.
inline double cube_root(double x) {
    if (!(x == x) || x == 0.0 || std::isinf(x)) return x;
    if (x < 0.0) return -cube_root(-x);
    int e = 0;
    double m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1): exact
    int r = e % 3;
    if (r < 0) r += 3;
    m = std::ldexp(m, r);  // m in [0.5, 4), e - r a multiple of 3: exact
    const int third = (e - r) / 3;
    // A first guess good to a few per cent over [0.5, 4), then Newton's
    // iteration, which doubles the correct digits each time.
    double y = 0.6 + 0.4 * m - 0.035 * m * m;
    for (int k = 0; k < 6; ++k) y = y - (y * y * y - m) / (3.0 * y * y);
    return std::ldexp(y, third);
}

// |x|^(-4/3), within 8 ulp of the true power wherever it is a normal double
// (a test measures it); zero gives infinity, infinity zero, NaN NaN.
// Manning's drag divides by h^(4/3) in every cell or face at every step, so
// this is written for speed as well as for the same bits everywhere: no
// library call, no division and no branch (every choice a select on the
// bits of two values both computed), so that a loop of it runs on vectors.
// The reciprocal cube root r = x^(-1/3) is first guessed from the exponent
// and the leading mantissa bits (the high word less a third of itself, an
// integer division that is exact), good to 4 %; with e = 1 - x r^3 the true
// root is r (1 - e)^(-1/3) = r (1 + e/3 + 2e^2/9 + 14e^3/81 + ...), and two
// steps of that series to its fourth term take the error from 4 % to 1e-7
// and then to rounding; x^(-4/3) is r^4. Below 2^-1000 (subnormals, where
// the guess would fail, included) the power overflows in any case.
[[gnu::always_inline]] inline double inverse_four_thirds_power(double x) {
    const double s = std::fabs(x);
    const std::uint32_t high = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(s) >> 32);
    double r = std::bit_cast<double>(static_cast<std::uint64_t>(0x553ef0ffu - high / 3u) << 32);
    constexpr double c1 = 1.0 / 3.0, c2 = 2.0 / 9.0, c3 = 14.0 / 81.0;
    for (int k = 0; k < 2; ++k) {
        const double e = 1.0 - s * ((r * r) * r);
        r = r + r * (e * (c1 + e * (c2 + e * c3)));
    }
    const double r2 = r * r;
    return pick(s < 0x1p-1000, HUGE_VAL, pick(s > DBL_MAX, 0.0, r2 * r2));
}

// e^x, within an ulp or two, from a reduction by multiples of ln 2 (split in
// two parts so that the reduction is exact) and a Taylor polynomial; the
// solitary wave's sech^2 needs it. Overflow gives infinity, underflow zero.
inline double exponential(double x) {
    if (!(x == x)) return x;
    if (x > 709.8) return HUGE_VAL;
    if (x < -745.2) return 0.0;
    constexpr double ln2_hi = 6.93147180369123816490e-01;  // 32 significant bits: k ln2_hi is exact
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    constexpr double inv_ln2 = 1.44269504088896338700e+00;
    const double k = std::nearbyint(x * inv_ln2);
    const double r = (x - k * ln2_hi) - k * ln2_lo;  // |r| <= 0.35
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 17; ++n) {
        term = term * r / static_cast<double>(n);
        sum = sum + term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

}  // namespace longwave
