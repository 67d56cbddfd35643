/*
 * Turns doubles and strings into text for two uses: TOML output, which must read back unchanged,
 * and messages, which want short figures. shortest_text is the base of the exact path and
 * toml_float adds only what marks the type; significant_text and position_text round, so their
 * results do not serve for writing back. All numbers go through std::to_chars, which ignores the
 * locale.
 */
#include "texts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace longwave::scenario {

std::string shortest_text(double v) {
    // Plain digits for the magnitudes people write so ("0.0001", not
    // "1e-04"), an exponent beyond them; either reads back exactly.
    const double a = std::fabs(v);
    // Zero needs its own test: it fails the lower bound and would otherwise come out as "0e+00".
    const bool plain = a == 0 || (a >= 1e-5 && a < 1e16) || !std::isfinite(v);
    char buf[64];
    const auto r = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return std::string(buf, r.ptr);
}

std::string significant_text(double v, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

std::string position_text(double x, double spacing) {
    if (!std::isfinite(x)) return significant_text(x);
    const double size = std::fabs(x);
    // The power of ten of the last digit kept. For x = 255200 and spacing 200 the size gives 2 and
    // the spacing 1, so the text is rounded to tens.
    int exponent = size > 0 ? static_cast<int>(std::floor(std::log10(size))) - 3 : 0;
    if (spacing > 0 && std::isfinite(spacing))
        exponent = std::min(exponent, static_cast<int>(std::floor(std::log10(spacing / 10.0))));
    exponent = std::max(exponent, -30);
    // Beyond what plain digits hold exactly: the shortest text of the double.
    if (size >= 1e15) return shortest_text(x);
    const int decimals = std::max(0, -exponent);
    // Whole units above the ones: the figure rounded to them, then printed.
    const double unit = std::pow(10.0, std::max(0, exponent));
    const double rounded = exponent > 0 ? std::nearbyint(x / unit) * unit : x;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    std::string text(buf, r.ptr);
    // Only a text with a point may lose its zeros, or 1000 would shrink to 1.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

std::string toml_float(double v) {
    std::string s = shortest_text(v);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n" of inf and nan
    return s;
}

std::string toml_string(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : s) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not count as below 0x20 where char is
        // signed; they pass through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

}  // namespace longwave::scenario
