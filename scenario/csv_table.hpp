// Profiles from comma-separated files: numbers in a fixed count of columns,
// one row a line. An optional header (a first line whose first field is a
// column name: it starts with a letter or a quote), blank lines and '#'
// comments are skipped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace longwave::scenario {

struct csv_table {
    std::vector<std::vector<double>> columns;  // columns[c][row]
    std::vector<int> lines;                    // the file's line (from 1) of each row
};

// The most bytes a scenario or profile file may hold: room for a profile of
// millions of rows, far from what memory cannot hold.
inline constexpr std::size_t max_input_file_bytes = std::size_t{256} << 20;

// The whole of a regular file of at most max_input_file_bytes as bytes,
// without a leading UTF-8 byte-order mark. Anything else (a FIFO, a device
// such as /dev/zero, a folder, a larger file) is refused at once. Throws
// scenario_error "FILE: cannot be read: REASON", with "KEY: " before the
// reason's text when a key is given.
std::string read_text_file(const std::filesystem::path& file, const std::string& key = {});

// Reads a table of `column_names.size()` columns of finite numbers, at least
// two rows. `key` is the scenario key that named the file; every failure is
// one line "FILE:LINE: KEY: what" (LINE left out where there is none). With
// `required` below the count of names, the last columns may be left out: the
// first row says how many the file has, every row has as many, and the
// columns it leaves out are empty.
csv_table read_csv_table(const std::filesystem::path& file, const std::vector<std::string>& column_names,
                         const std::string& key, std::size_t required = 0);

// A field's text as a finite number: optional blanks around it, an optional
// sign, decimal digits only (no hexadecimal). What is wrong with it where it
// is none: "is empty", "is not a finite number" (a decimal number beyond the
// largest double, an infinity or a NaN) or "is not a decimal number"; empty
// where it reads.
std::string parse_finite_number(std::string_view text, double& value);

}  // namespace longwave::scenario
