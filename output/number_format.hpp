// Number texts of the record output: the digit generator and the two field
// layouts built on it. The digit generator is a fixed sequence of double
// operations, not a correctly rounded conversion; its exact steps decide the
// bytes of every result file, so no step may be replaced by a library call.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace longwave {

// Significant digits d1..dn and exponent f with |x| ~ 0.d1d2..dn * 10^f.
struct real_digits {
    std::array<char, 9> digit{};  // ASCII '0'..'9'; the first n are used
    int exponent = 0;
};

// For x neither zero nor infinite nor NaN, 1 <= n <= 9.
real_digits real_to_digits(float x, int n);

// The longest text of one number: a list-directed REAL is at most 15
// characters, an E field as wide as its w (at most 15 here).
inline constexpr std::size_t max_number_text = 16;

// E field of width w with d digits after the point and k (0 or 1) digits
// before it, right-justified; Inf and NaN left-justified. Writes exactly w
// characters into out and returns w. Requires w <= max_number_text.
std::size_t format_e_field(float x, int w, int d, int k, char* out);

// A REAL item of a list-directed record, without surrounding blanks.
// Returns the number of characters written into out.
std::size_t format_list_real(float x, char* out);

// Conveniences for tests and tools.
std::string format_e_field(float x, int w, int d, int k);
std::string format_list_real(float x);

}  // namespace longwave
