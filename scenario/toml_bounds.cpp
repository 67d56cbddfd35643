/*
 * Scans the text once, byte by byte, and throws at the first key with too many dotted parts or
 * value nested too deep. check_toml_nesting makes a nesting_scan and runs it; run steps over
 * strings and comments and reads the rest as table header, key or value. The open brackets are
 * kept on a vector instead of by recursion, so deep nesting in the text does not deepen the call
 * stack.
 */
#include "toml_bounds.hpp"

#include "error.hpp"

#include <vector>

namespace longwave::scenario {

namespace {

// A scan of the text that knows strings, comments, table headers, keys and
// the brackets of values, and nothing else of TOML.
class nesting_scan {
public:
    nesting_scan(std::string_view text, const std::string& place, bool located)
        : s_(text), place_(place), located_(located) {}

    void run() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '"' || c == '\'') {
                skip_string(c);
                continue;
            }
            if (c == '#') {
                while (i_ < s_.size() && s_[i_] != '\n') advance();
                continue;
            }
            if (c == '\n') {
                if (stack_.empty()) start_line();
                advance();
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                advance();
                continue;
            }
            // A "[" opens a header only as the first character of a line outside a value; after
            // "=" it opens an array. The second "[" of "[[a.b]]" changes nothing, and the second
            // "]" finds the stack empty and is ignored.
            if (stack_.empty() && blank_line_ && c == '[') header_ = true;
            blank_line_ = false;
            if (header_) {
                if (c == '.') add_part();
                if (c == ']') header_ = false, key_ = false;
            } else if (key_) {
                if (c == '.') add_part();
                if (c == '=') key_ = false;
            } else {
                value_char(c);
            }
            advance();
        }
    }

private:
    enum class bracket : char { array, table };

    void value_char(char c) {
        if (c == '[' || c == '{') {
            stack_.push_back(c == '[' ? bracket::array : bracket::table);
            // Sixteen open brackets pass and the 17th throws, before it is stepped over, so the
            // position reported is that bracket's own.
            if (stack_.size() > max_value_depth)
                fail("a value nested more than " + std::to_string(max_value_depth) + " levels deep");
            if (c == '{') begin_key();
        } else if ((c == ']' || c == '}') && !stack_.empty()) {
            stack_.pop_back();
        } else if (c == ',' && !stack_.empty() && stack_.back() == bracket::table) {
            begin_key();
        }
    }

    void begin_key() {
        key_ = true;
        parts_ = 1;
    }

    void start_line() {
        begin_key();
        header_ = false;
        blank_line_ = true;
    }

    void add_part() {
        // parts_ starts at 1 for the part before the first dot: 15 dots make 16 parts and pass,
        // the 16th dot throws.
        if (++parts_ > max_key_parts)
            fail("a key of more than " + std::to_string(max_key_parts) + " dotted parts (a scenario's keys have at most 3)");
    }

    void skip_string(char quote) {
        blank_line_ = false;
        const bool multi = s_.substr(i_, 3) == std::string(3, quote);
        const std::size_t open = multi ? 3 : 1;
        for (std::size_t k = 0; k < open; ++k) advance();
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // Only double-quoted strings have escapes: in "a\"b" the escaped quote must not close
            // the string, while in 'a\' the backslash is plain text and the quote after it closes.
            if (c == '\\' && quote == '"') {
                advance();
                if (i_ < s_.size()) advance();
                continue;
            }
            if (c == '\n' && !multi) return;  // unterminated: the parser says so
            if (c == quote && (!multi || s_.substr(i_, 3) == std::string(3, quote))) {
                for (std::size_t k = 0; k < open; ++k) advance();
                return;
            }
            advance();
        }
    }

    void advance() {
        if (s_[i_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++i_;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw scenario_error(place_ + (located_ ? ":" + std::to_string(line_) + ":" + std::to_string(column_) : "") +
                             ": " + what);
    }

    std::string_view s_;
    // A reference, so the string given to the constructor must outlive the scan.
    const std::string& place_;
    bool located_;
    std::size_t i_ = 0, line_ = 1, column_ = 1;
    std::vector<bracket> stack_;
    bool key_ = true, header_ = false, blank_line_ = true;
    std::size_t parts_ = 1;
};

}  // namespace

void check_toml_nesting(std::string_view text, const std::string& place, bool located) {
    nesting_scan(text, place, located).run();
}

}  // namespace longwave::scenario
