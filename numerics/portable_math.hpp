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

// |x|^(-4/3) for |x| between 2^-760 and 2^1000: within 3.3e-8 of the true
// power relative to it (a test measures it), below half a unit of single
// precision; NaN gives NaN. Outside that range the value is not the power
// (zero far above it; infinity or NaN far below it, where the power itself
// is near the largest double): every caller divides by a depth bounded
// below by a positive single-precision number, which lies inside it.
// Manning's drag divides by h^(4/3) in every cell or face at every step, so
// this is written for speed as well as for the same bits everywhere: no
// library call, no division and no branch, so that a loop of it runs on
// vectors, and no more work than the drag needs, which is well short of
// the last bits of a double: the drag's coefficient is known to two or
// three figures, and its share of a step enters a velocity stored in single
// precision.
// The reciprocal cube root r = x^(-1/3) is first guessed from the exponent
// and the leading mantissa bits: a constant K less a third of the high
// word, good to 3.5 %. The third is the integer floor(high / 3), taken in
// double arithmetic because the vector units have no 64-bit integer
// product: the high word (below 2^31) becomes a double exactly as the low
// bits of 2^52 + high, and (2^52 + K) - (high - 1) / 3 rounds to the
// integer 2^52 + K - floor(high / 3), since (high - 1) / 3 lies within a
// third of floor(high / 3) and the rounding of the product is below 1e-6;
// its low word is the guess's high word. With e = 1 - x r^3 (between -0.107
// and 0.100 for that guess) the true root is r (1 - e)^(-1/3) =
// r (1 + e/3 + 2e^2/9 + ...); one step of a quadratic in e whose two
// coefficients are fitted to that range of e (the least largest error, in
// place of the series' 1/3 and 2/9, which would leave 4 times more) takes
// the error to 4.8e-5. The power is then r^4 (1 - e)^(-4/3) =
// r^4 (1 + 4e/3 + ...) with the new e, whose first term leaves
// 14 e^2 / 9, 3.3e-8; r^4 is formed beside e rather than after it.
[[gnu::always_inline]] inline double inverse_four_thirds_power(double x) {
    const double s = std::fabs(x);
    const std::uint64_t high = std::bit_cast<std::uint64_t>(s) >> 32;
    const double biased = std::bit_cast<double>(high | 0x4330000000000000ull);
    const double guess_word = (0x1p52 + 0x553ef0ff) - (biased - 0x1.0000000000001p52) * (1.0 / 3.0);
    double r = std::bit_cast<double>(std::bit_cast<std::uint64_t>(guess_word) << 32);
    {
        constexpr double c1 = 0.33468919592963614, c2 = 0.22221350653842675;
        const double e = 1.0 - s * ((r * r) * r);
        r = r + r * (e * (c1 + e * c2));
    }
    constexpr double q1 = 4.0 / 3.0;
    const double r3 = (r * r) * r;
    const double e = 1.0 - s * r3;
    const double r4 = r3 * r;
    return r4 + r4 * (e * q1);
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

// sin and cos of x in radians for |x| <= pi/2 (a fault's dip), within an
// ulp or two: Taylor series to the 27th power.
inline double sine_small(double x) {
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 13; ++n) {
        term = -term * x2 / static_cast<double>((2 * n) * (2 * n + 1));
        sum = sum + term;
    }
    return sum;
}
inline double cosine_small(double x) {
    const double x2 = x * x;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 14; ++n) {
        term = -term * x2 / static_cast<double>((2 * n - 1) * (2 * n));
        sum = sum + term;
    }
    return sum;
}

// atan(x) within a few ulp: |x| > 1 folded as pi/2 - atan(1/x), above
// tan(pi/12) shifted by pi/6 (atan x = pi/6 + atan((x sqrt3 - 1)/(x + sqrt3))),
// then the odd Taylor series, which converges fast below 0.268.
inline double arc_tangent(double x) {
    if (!(x == x)) return x;
    constexpr double half_pi = 1.57079632679489661923;
    constexpr double sixth_pi = 0.52359877559829887308;
    constexpr double sqrt3 = 1.73205080756887729353;
    constexpr double tan_twelfth_pi = 0.26794919243112270647;
    if (x < 0.0) return -arc_tangent(-x);
    if (std::isinf(x)) return half_pi;
    if (x > 1.0) return half_pi - arc_tangent(1.0 / x);
    double shift = 0.0;
    if (x > tan_twelfth_pi) {
        x = (x * sqrt3 - 1.0) / (x + sqrt3);
        shift = sixth_pi;
    }
    const double x2 = x * x;
    double power = x, sum = 0.0;
    double terms[24];
    for (int n = 0; n < 24; ++n) {
        terms[n] = power / static_cast<double>(2 * n + 1);
        power = -power * x2;
    }
    // Smallest terms first.
    for (int n = 23; n >= 0; --n) sum = sum + terms[n];
    return shift + sum;
}

// The angle of the point (x, y) from the positive x axis, in (-pi, pi]; 0
// at the origin.
inline double arc_tangent2(double y, double x) {
    constexpr double pi = 3.14159265358979323846;
    constexpr double half_pi = 1.57079632679489661923;
    if (x > 0.0) return arc_tangent(y / x);
    if (x < 0.0) return y >= 0.0 ? arc_tangent(y / x) + pi : arc_tangent(y / x) - pi;
    if (y > 0.0) return half_pi;
    if (y < 0.0) return -half_pi;
    return 0.0;
}

}  // namespace longwave
