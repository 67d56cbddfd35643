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

}  // namespace longwave
