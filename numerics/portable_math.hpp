// Functions that libm does not round the same way everywhere, built from the
// four IEEE operations and exact scalings only, so that every compiler and
// platform gives the same bits. sqrt needs nothing of the kind: IEEE rounds
// it correctly.
#pragma once

#include <cmath>

namespace longwave {

// x^(1/3) for finite x, within an ulp or two of the true root; NaN, zero and
// infinities pass through. Manning's friction needs h^(4/3).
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
