// Number texts: the digit generator and both field layouts, against tables of
// exact strings, and a sweep over the whole float range.
#include "number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using longwave::format_e_field;
using longwave::format_list_real;
using longwave::real_to_digits;

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct text_case {
    float x;
    const char* e14_4;
    const char* list;
};

// Each value with its E14.4 field and its list-directed text.
const text_case text_cases[] = {
    {12.345f, "    0.1235E+02", "12.3450003"},
    {-12.345f, "   -0.1235E+02", "-12.3450003"},
    {0.0f, "    0.0000E+00", "0.00000000E+00"},
    {-0.0f, "    0.0000E+00", "0.00000000E+00"},
    {1.0f, "    0.1000E+01", "1.00000000"},
    {5.0f, "    0.5000E+01", "5.00000000"},
    {0.1f, "    0.1000E+00", "0.100000001"},
    {0.099999994f, "    0.1000E+00", "9.99999940E-02"},
    {9.99996f, "    0.1000E+02", "9.99995995"},
    {1.0625f, "    0.1063E+01", "1.06250000"},
    {-0.000123f, "   -0.1230E-03", "-1.23000005E-04"},
    {123456789.0f, "    0.1235E+09", "123456792."},
    {1.0e9f, "    0.1000E+10", "1.00000000E+09"},
    {std::numeric_limits<float>::max(), "    0.3403E+39", "3.40282347E+38"},
    {std::numeric_limits<float>::denorm_min(), "    0.1401E-44", "1.40129846E-45"},
    {std::numeric_limits<float>::infinity(), "Inf           ", "Inf"},
    {-std::numeric_limits<float>::infinity(), "-Inf          ", "-Inf"},
    {from_bits(0xffc00000u), "-NaN          ", "-NaN"},
    {from_bits(0x7fc00001u), "NaN           ", "NaN"},
    {0.336666673f, "    0.3367E+00", "0.336666673"},
    {100.0f, "    0.1000E+03", "100.000000"},
    {0.00333333341f, "    0.3333E-02", "3.33333341E-03"},
    {-0.5f, "   -0.5000E+00", "-0.500000000"},
    {-0.00225f, "   -0.2250E-02", "-2.24999990E-03"},
    {99.6699982f, "    0.9967E+02", "99.6699982"},
    // The smallest normal value and the largest subnormal one: the two ways
    // of finding the binary exponent meet here.
    {std::numeric_limits<float>::min(), "    0.1175E-37", "1.17549435E-38"},
    {from_bits(0x007fffffu), "    0.1175E-37", "1.17549421E-38"},
    // 999999999 is stored as 1e9, which takes the exponent form; the float
    // below it still has nine integer digits.
    {999999999.0f, "    0.1000E+10", "1.00000000E+09"},
    {999999936.0f, "    0.1000E+10", "999999936."},
};

TEST(NumberText, EFieldAndListFormsOfTableValues) {
    for (const text_case& c : text_cases) {
        SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(c.x));
        EXPECT_EQ(format_e_field(c.x, 14, 4, 0), c.e14_4);
        EXPECT_EQ(format_list_real(c.x), c.list);
    }
}

// Where the generator's rounding (a half added in double, then truncation)
// differs from the correctly rounded conversion of printf, the generator's
// digits are the ones written.
TEST(NumberText, DiffersFromCorrectRoundingWhereTheGeneratorSaysSo) {
    const struct {
        float x;
        const char* e14_4;
        const char* list;
    } cases[] = {
        {876050.0f, "    0.8761E+06", "876050.000"},  // exact tie: printf gives 8.7605e+05 -> 0.8760
        {45142.84375f, "    0.4514E+05", "45142.8437"},  // exact tie in the ninth digit, rounded down
        {4418.609375f, "    0.4419E+04", "4418.60937"},
        {47434.28125f, "    0.4743E+05", "47434.2813"},
        {1152584.375f, "    0.1153E+07", "1152584.38"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(format_e_field(c.x, 14, 4, 0), c.e14_4);
        EXPECT_EQ(format_list_real(c.x), c.list);
    }
}

TEST(NumberText, ListFormBoundaries) {
    // The float nearest 0.1 lies above 0.1 and takes the fixed form; the
    // float below it the exponent form.
    EXPECT_EQ(format_list_real(0.1f), "0.100000001");
    EXPECT_EQ(format_list_real(std::nextafter(0.1f, 0.0f)), "9.99999940E-02");
    // Rounding that carries into a new digit moves the point.
    EXPECT_EQ(format_list_real(9.99999999f), "10.0000000");
    EXPECT_EQ(format_list_real(0.999999999f), "1.00000000");
    EXPECT_EQ(format_list_real(std::nextafter(1.0f, 0.0f)), "0.999999940");
    EXPECT_EQ(format_list_real(-std::nextafter(1.0e9f, 0.0f)), "-999999936.");
    EXPECT_EQ(format_list_real(-1.0e9f), "-1.00000000E+09");
    EXPECT_EQ(format_list_real(1.0e-30f), "1.00000000E-30");
    EXPECT_EQ(format_list_real(-3.0e38f), "-3.00000001E+38");  // 3.00000000549e38
}

TEST(NumberText, EFieldOfOtherShapes) {
    EXPECT_EQ(format_e_field(0.0f, 15, 8, 1), " 0.00000000E+00");
    EXPECT_EQ(format_e_field(-0.0f, 15, 8, 1), " 0.00000000E+00");
    EXPECT_EQ(format_e_field(-12.345f, 15, 8, 1), "-1.23450003E+01");
    EXPECT_EQ(format_e_field(0.00333333341f, 15, 8, 1), " 3.33333341E-03");
    // The leading zero needs a free position to its left.
    EXPECT_EQ(format_e_field(-0.5f, 10, 4, 0), "-.5000E+00");
    EXPECT_EQ(format_e_field(0.5f, 10, 4, 0), " .5000E+00");
    EXPECT_EQ(format_e_field(0.5f, 11, 4, 0), " 0.5000E+00");
    EXPECT_EQ(format_e_field(std::numeric_limits<float>::quiet_NaN(), 15, 8, 1), "NaN            ");
}

TEST(NumberText, DigitsAndExponent) {
    const struct {
        float x;
        int n;
        const char* digits;
        int exponent;
    } cases[] = {
        {12.345f, 4, "1235", 2},
        {12.345f, 9, "123450003", 2},
        {1.0f, 1, "1", 1},
        {9.5f, 1, "1", 2},  // rounding carries: exponent rises
        {0.95f, 1, "9", 0},  // stored as 0.949999988: no carry
        {-0.000123f, 4, "1230", -3},
        {std::numeric_limits<float>::denorm_min(), 9, "140129846", -44},
        {std::numeric_limits<float>::max(), 9, "340282347", 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        const auto r = real_to_digits(c.x, c.n);
        EXPECT_EQ(std::string(r.digit.data(), static_cast<std::size_t>(c.n)), c.digits);
        EXPECT_EQ(r.exponent, c.exponent);
    }
}

// The digit generator step by step in double arithmetic, as its definition
// reads: the generator must give the same digits and exponent for every
// float, whatever arithmetic it uses inside.
longwave::real_digits digits_by_definition(float x, int n) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    int e2 = static_cast<int>((bits >> 23) & 0xffu) - 127;
    if (((bits >> 23) & 0xffu) == 0) {
        const float scaled = x * 33554432.0f;
        e2 = static_cast<int>((std::bit_cast<std::uint32_t>(scaled) >> 23) & 0xffu) - 152;
    }
    double v = std::fabs(static_cast<double>(x));
    int f = static_cast<int>(static_cast<double>(e2) * 0.301029995664);
    const int s = 56 - f;
    const int g = static_cast<int>(static_cast<double>(s) * 0.07142857142857142);
    const int i = s - 14 * g;
    const double coarse[8] = {1e-56, 1e-42, 1e-28, 1e-14, 1.0, 1e14, 1e28, 1e42};
    v = (std::pow(10.0, i) * coarse[g]) * v;
    for (int k = 0; k < 2 && v >= 1.0; ++k) {
        v = v * 0.1;
        ++f;
    }
    v = v + 0.5 * std::pow(10.0, -n);
    if (v >= 1.0) {
        v = v * 0.1;
        ++f;
    }
    longwave::real_digits r;
    r.exponent = f;
    for (int k = 0; k < n; ++k) {
        v = v * 10.0;
        const int digit = static_cast<int>(v);
        r.digit[static_cast<std::size_t>(k)] = static_cast<char>('0' + digit);
        v = v - digit;
    }
    const float t = static_cast<float>(v * 10.0);
    if (static_cast<int>(t) == 10) {
        int last = n - 1;
        while (last >= 0 && r.digit[static_cast<std::size_t>(last)] == '9') --last;
        if (last >= 0) {
            ++r.digit[static_cast<std::size_t>(last)];
            for (int k = last + 1; k < n; ++k) r.digit[static_cast<std::size_t>(k)] = '0';
        }
    }
    return r;
}

TEST(NumberText, DigitsAgreeWithTheStepByStepDefinitionOverTheWholeRange) {
    // 10^i is exact for i <= 22, and pow gives those exact values.
    ASSERT_EQ(std::pow(10.0, 13), 1e13);
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 31); b += 193) {
        const float x = from_bits(static_cast<std::uint32_t>(b));
        if (x == 0.0f || !std::isfinite(x)) continue;
        for (const int n : {4, 9}) {
            const auto got = real_to_digits(x, n);
            const auto want = digits_by_definition(x, n);
            ASSERT_EQ(std::string(got.digit.data(), static_cast<std::size_t>(n)),
                      std::string(want.digit.data(), static_cast<std::size_t>(n)))
                << "n = " << n << ", x = " << x << " (bits " << std::hex << b << ")";
            ASSERT_EQ(got.exponent, want.exponent) << "x = " << x;
        }
    }
}

// Reads a list-directed text back and checks that it names x to within one
// unit of its ninth significant digit.
void expect_reads_back(float x) {
    const std::string text = format_list_real(x);
    ASSERT_LE(text.size(), 15u) << text;
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    ASSERT_EQ(*end, '\0') << text;
    const double exact = static_cast<double>(x);
    if (exact == 0.0) {
        ASSERT_EQ(text, "0.00000000E+00");
        return;
    }
    const int f = static_cast<int>(std::floor(std::log10(std::fabs(exact)))) + 1;
    const double unit = std::pow(10.0, f - 9);
    ASSERT_LE(std::fabs(read - exact), 1.0000001 * unit) << text << " for " << exact;
    ASSERT_EQ(std::signbit(read), std::signbit(exact)) << text;
}

TEST(NumberText, EveryTextReadsBackOverTheWholeRange) {
    // A stride prime to 2^32 visits about twenty million bit patterns of
    // every exponent, sign and fraction.
    constexpr std::uint64_t stride = 211;
    std::uint64_t checked = 0;
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += stride) {
        const float x = from_bits(static_cast<std::uint32_t>(b));
        if (!std::isfinite(x)) continue;
        expect_reads_back(x);
        if (::testing::Test::HasFatalFailure()) return;
        ++checked;
    }
    EXPECT_GT(checked, 20'000'000u);
}

TEST(NumberText, EFieldIsAlwaysFourteenCharactersAndReadsBack) {
    for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 4099) {
        const float x = from_bits(static_cast<std::uint32_t>(b));
        if (!std::isfinite(x)) continue;
        const std::string text = format_e_field(x, 14, 4, 0);
        ASSERT_EQ(text.size(), 14u);
        const double read = std::strtod(text.c_str(), nullptr);
        const double exact = static_cast<double>(x);
        if (exact == 0.0) continue;
        const int f = static_cast<int>(std::floor(std::log10(std::fabs(exact)))) + 1;
        ASSERT_LE(std::fabs(read - exact), 1.0000001 * std::pow(10.0, f - 4)) << text << " for " << exact;
    }
}

}  // namespace
