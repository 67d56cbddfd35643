// The portable functions against the long-double library ones, over the
// whole range where their results are normal doubles, and at the edges.
#include "portable_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// |a - b| in units of the last place of b.
double ulps(double a, long double b) {
    const double rounded = static_cast<double>(b);
    const double ulp = std::nextafter(rounded, std::numeric_limits<double>::infinity()) - rounded;
    return static_cast<double>(fabsl(static_cast<long double>(a) - b)) / ulp;
}

// |a - b| relative to b.
double relative(double a, long double b) { return static_cast<double>(fabsl(static_cast<long double>(a) - b) / b); }

TEST(PortableMath, InverseFourThirdsPowerWithinFourHundredMillionthsOverItsRange) {
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-760, 700);
    double worst = 0.0;
    for (int k = 0; k < 400000; ++k) {
        const double x = std::ldexp(mantissa(random), exponent(random));
        const long double exact = powl(static_cast<long double>(x), -4.0L / 3.0L);
        worst = std::max(worst, relative(longwave::inverse_four_thirds_power(x), exact));
    }
    // Depths as the solvers meet them, the smallest and largest bounds a
    // scenario can give, and the powers of 8 that are exact.
    for (double x : {1.1754943508222875e-38, 1e-6, 1e-4, 0.05, 0.3, 1.0, 7.999999999999999, 8.0, 10.0, 4077.0, 1e5,
                     3.4028234663852886e+38})
        worst = std::max(worst, relative(longwave::inverse_four_thirds_power(x),
                                         powl(static_cast<long double>(x), -4.0L / 3.0L)));
    EXPECT_LE(worst, 4e-8);
    EXPECT_EQ(longwave::inverse_four_thirds_power(-8.0), longwave::inverse_four_thirds_power(8.0));
}

TEST(PortableMath, InverseFourThirdsPowerEdgesOfItsRange) {
    // The ends of the range: 2^(3040/3), and 2^(-4000/3), which underflows.
    EXPECT_LE(relative(longwave::inverse_four_thirds_power(0x1p-760), powl(2.0L, 3040.0L / 3.0L)), 4e-8);
    EXPECT_EQ(longwave::inverse_four_thirds_power(0x1p1000), 0.0);
    EXPECT_TRUE(std::isnan(longwave::inverse_four_thirds_power(std::nan(""))));
}

TEST(PortableMath, CubeRootWithinTwoUlps) {
    for (double x : {1e-300, 1e-9, 0.001, 0.5, 1.0, 2.0, 27.0, 10000.0, 1e300}) {
        EXPECT_LE(ulps(longwave::cube_root(x), cbrtl(static_cast<long double>(x))), 2.0) << x;
        EXPECT_EQ(longwave::cube_root(-x), -longwave::cube_root(x));
    }
}

}  // namespace
