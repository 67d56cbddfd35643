// The one kind of failure a scenario can have: a single line that says
// where ("FILE:LINE:COLUMN", "FILE" alone, or "--set KEY=VALUE"), which key,
// and what is wrong with it; and that line for a key of a scenario already
// read, for the checks that come after the reader.
#pragma once

#include "scenario.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace longwave::scenario {

// The text on one line: every control character (a line end, a tab, an
// escape sequence of a terminal) written out as \n, \t, \xHH, so that
// whatever a user typed into a file name, a key or a value shows as itself
// and cannot break the line or drive the terminal.
inline std::string one_line(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct scenario_error : std::runtime_error {
    explicit scenario_error(std::string_view what) : std::runtime_error(one_line(what)) {}
};

// An error located at a key of a scenario already read, for checks that only
// the solver's set-up can make: "FILE:LINE:COL: time.dt: what" where the file
// gave the key, "--set time.dt=0.05: time.dt: what" where an assignment did,
// the place of its table (or the file alone) where a default filled it in.
scenario_error error_at(const scenario& s, const std::string& key, const std::string& what);

}  // namespace longwave::scenario
