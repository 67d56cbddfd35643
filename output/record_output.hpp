// Record output and run frame: every byte that the programs write goes
// through these operations. A record is one line; files get CR LF line ends
// and are written through a memory buffer in large blocks; console records
// are written as they come, with the console's line-control rules.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace longwave {

// One item of a list-directed record.
class list_item {
public:
    enum class kind : std::uint8_t { real, integer, text };

    constexpr list_item(float value) : kind_(kind::real), real_(value) {}
    // Steps and counts are 64-bit; the text of one within 32 bits is the same.
    constexpr list_item(std::int32_t value) : kind_(kind::integer), integer_(value) {}
    constexpr list_item(std::int64_t value) : kind_(kind::integer), integer_(value) {}
    constexpr list_item(std::string_view text) : kind_(kind::text), text_(text) {}
    constexpr list_item(const char* text) : kind_(kind::text), text_(text) {}
    // A double would be narrowed silently; every REAL of the programs is a float.
    list_item(double) = delete;

    constexpr kind type() const { return kind_; }
    constexpr float real() const { return real_; }
    constexpr std::int64_t integer() const { return integer_; }
    constexpr std::string_view text() const { return text_; }

private:
    kind kind_;
    float real_ = 0.0f;
    std::int64_t integer_ = 0;
    std::string_view text_;
};

// The console (standard output) as a destination of write_list.
struct console_t {
    explicit constexpr console_t() = default;
};
inline constexpr console_t console{};

// The only open status the programs give; it behaves exactly like none.
enum class unit_status { unknown };

// Connects unit to the file file_name in the current directory. An existing
// file is reused, not replaced: writing starts at its beginning. Ends the run
// with a diagnostic when the file cannot be opened.
void open_unit(std::int32_t unit, std::string_view file_name,
               unit_status status = unit_status::unknown);

// Writes out the unit's buffer, cuts the file after the last byte written
// since open_unit and closes it. No effect on a unit that is not connected.
void close_unit(std::int32_t unit);

void write_list(console_t, std::initializer_list<list_item> items);
void write_list(std::int32_t unit, std::initializer_list<list_item> items);

// One record of E14.4 fields, one per value.
void write_formatted(std::int32_t unit, std::initializer_list<float> values);

// Numeric environment and console streams; call first.
void start_run();

// Closes what is still connected, completes the last console line, writes
// the end message and exits with status 0 (after one line of input when
// standard input and standard error are both terminals).
[[noreturn]] void end_run();

}  // namespace longwave
