/*
 * Turns a float into decimal text by a fixed chain of double operations. real_to_digits scales the
 * magnitude to between 0.1 and 1, rounds it and peels off the digits. format_e_field lays them out
 * in a fixed width, and format_list_real chooses between a plain decimal and a trimmed E field.
 * The formatters deal with zero, infinities and NaN themselves, so these do not reach the digit
 * generator.
 */
#include "number_format.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace longwave {
namespace {

// Powers 10^(14g - 56) and 10^i: the scaling of the digit generator is the
// product of one entry of each table.
constexpr double coarse_power[8] = {1e-56, 1e-42, 1e-28, 1e-14, 1.0, 1e14, 1e28, 1e42};
constexpr double fine_power[14] = {1.0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                   1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13};
// 0.5 * 10^-n, the rounding increment for n digits.
constexpr double half_unit[10] = {0.5,  0.05, 0.005, 0.0005, 5e-05,
                                  5e-06, 5e-07, 5e-08, 5e-09, 5e-10};

int stored_exponent(float x) {
    return static_cast<int>((std::bit_cast<std::uint32_t>(x) >> 23) & 0xffu);
}

bool sign_bit(float x) { return (std::bit_cast<std::uint32_t>(x) >> 31) != 0; }

// "Inf" / "NaN" with a minus for a set sign bit; no plus sign is ever written.
std::size_t special_text(float x, char* out) {
    std::size_t len = 0;
    if (sign_bit(x)) out[len++] = '-';
    std::memcpy(out + len, std::isnan(x) ? "NaN" : "Inf", 3);
    return len + 3;
}

// "E", sign and two digits. A 32-bit value has a decimal exponent in -45..39,
// so the three-digit and the asterisk forms of wider types never arise.
void exponent_text(int e, char* out) {
    out[0] = 'E';
    out[1] = e < 0 ? '-' : '+';
    const int a = e < 0 ? -e : e;
    out[2] = static_cast<char>('0' + a / 10);
    out[3] = static_cast<char>('0' + a % 10);
}

}  // namespace

real_digits real_to_digits(float x, int n) {
    int e2;
    if (stored_exponent(x) == 0) {
        const float scaled = x * 33554432.0f;  // exact: lifts a subnormal into the normal range
        // 152 is the exponent bias 127 plus 25 for the factor 2^25; the smallest subnormal gives 3
        // - 152 = -149.
        e2 = stored_exponent(scaled) - 152;
    } else {
        e2 = stored_exponent(x) - 127;
    }
    double v = std::fabs(static_cast<double>(x));
    // A first guess at the decimal exponent, cut toward zero, which can be up to two too small;
    // the scaling after it makes up the difference. For 250, e2 = 7 gives f = 2, then s = 54, g =
    // 3 and i = 12 give p = 1e12 * 1e-14, so v = 2.5, which becomes 0.25 with f = 3.
    int f = static_cast<int>(static_cast<double>(e2) * 0.301029995664);

    const int s = 56 - f;
    const int g = static_cast<int>(static_cast<double>(s) * 0.07142857142857142);
    const int i = s - 14 * g;
    const double p = fine_power[i] * coarse_power[g];
    v = p * v;

    if (v >= 1.0) {
        v = v * 0.1;
        ++f;
        if (v >= 1.0) {
            v = v * 0.1;
            ++f;
        }
    }

    // Rounding can carry to 1, hence the second rescaling: with n = 4, 0.99996 becomes 1.00001,
    // then 0.100001 with f one higher.
    v = v + half_unit[n];
    if (v >= 1.0) {
        v = v * 0.1;
        ++f;
    }

    real_digits r;
    r.exponent = f;
    for (int k = 0; k < n; ++k) {
        v = v * 10.0;
        const int digit = static_cast<int>(v);
        r.digit[static_cast<std::size_t>(k)] = static_cast<char>('0' + digit);
        v = v - static_cast<double>(digit);
    }

    // A remainder that reaches 10 as a float means the digits stopped a hair short, so one is
    // carried into them: 249 becomes 250. If all digits are 9 they stay as they are.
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

std::size_t format_e_field(float x, int w, int d, int k, char* out) {
    const auto width = static_cast<std::size_t>(w);
    for (std::size_t j = 0; j < width; ++j) out[j] = ' ';
    if (!std::isfinite(x)) {
        special_text(x, out);
        return width;
    }

    // The mantissa ends right before the four characters of the exponent.
    char* const end = out + (width - 4);
    int exponent = 0;
    if (x == 0.0f) {
        char* p = end - (d + 2);
        *p++ = '0';
        *p++ = '.';
        while (p < end) *p++ = '0';
    } else {
        const int n = d + k;
        const real_digits r = real_to_digits(x, n);
        const int sign = x < 0.0f ? 1 : 0;
        if (k == 0) {
            // The zero before the point is optional and is written only if at least one blank
            // stays in front: -250 with w = 14 and d = 4 gives three blanks and -0.2500E+03.
            const bool zero_fits = sign + 2 + n < w - 4;
            char* p = end - (n + 1 + (zero_fits ? 1 : 0) + sign);
            if (sign != 0) *p++ = '-';
            if (zero_fits) *p++ = '0';
            *p++ = '.';
            for (int j = 0; j < n; ++j) *p++ = r.digit[static_cast<std::size_t>(j)];
        } else {
            char* p = end - (n + 1 + sign);
            if (sign != 0) *p++ = '-';
            *p++ = r.digit[0];
            *p++ = '.';
            for (int j = 1; j < n; ++j) *p++ = r.digit[static_cast<std::size_t>(j)];
        }
        exponent = r.exponent - k;
    }
    exponent_text(exponent, end);
    return width;
}

std::size_t format_list_real(float x, char* out) {
    if (!std::isfinite(x)) return special_text(x, out);

    const double a = std::fabs(static_cast<double>(x));
    // In this range the exponent is 0 to 9, so the nine digits can be split at the point: 250
    // gives 250.000000 and 0.5 gives 0.500000000. Zero falls through to the E field.
    if (a >= 0.1 && a < 1.0e9) {
        const real_digits r = real_to_digits(x, 9);
        std::size_t len = 0;
        if (x < 0.0f) out[len++] = '-';
        const auto f = static_cast<std::size_t>(r.exponent);
        if (f == 0) out[len++] = '0';
        for (std::size_t j = 0; j < f; ++j) out[len++] = r.digit[j];
        out[len++] = '.';
        for (std::size_t j = f; j < 9; ++j) out[len++] = r.digit[j];
        return len;
    }

    char field[max_number_text];
    format_e_field(x, 15, 8, 1, field);
    std::size_t start = 0;
    while (field[start] == ' ') ++start;
    const std::size_t len = 15 - start;
    std::memcpy(out, field + start, len);
    return len;
}

std::string format_e_field(float x, int w, int d, int k) {
    char buf[max_number_text];
    // The call fills buf before the string is built from it, and its result must serve as the
    // length because no NUL is written.
    return {buf, format_e_field(x, w, d, k, buf)};
}

std::string format_list_real(float x) {
    char buf[max_number_text];
    return {buf, format_list_real(x, buf)};
}

}  // namespace longwave
