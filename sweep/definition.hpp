// What a sweep is: a base scenario, the --set assignments every run shares,
// and the varied keys with their values, taken as a product (the last key
// varying fastest) or, zipped, value by value. The definition is stored in
// the sweep's folder as sweep.toml, so that a second sweep into the folder
// can be told apart from a resume of the first, and so that the runs of a
// plan can be collected without the command line that planned them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace longwave::sweep {

// A sweep that cannot start: a bad --vary, a folder holding another sweep,
// an unreadable definition. One line; the tool's status 2.
struct sweep_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One varied key.
struct axis {
    std::string key;                  // "left.period"
    std::vector<std::string> values;  // texts of TOML values, each given to --set as KEY=VALUE
    std::string written;              // the --vary text as the user gave it

    bool operator==(const axis&) const = default;
};

// KEY=V1,V2,... (values as written; commas inside quotes or brackets belong
// to their value) or KEY=START:STOP:COUNT (COUNT values from START to STOP
// inclusive, evenly spaced, as the shortest texts that read back as the
// same doubles). Throws sweep_error naming the --vary text.
axis parse_vary(std::string_view text);

// The values of START:STOP:COUNT, as doubles: start + (stop - start) * i /
// (count - 1), the last exactly stop.
std::vector<double> spaced_values(double start, double stop, std::int64_t count);

struct definition {
    std::filesystem::path base;     // absolute
    std::vector<std::string> sets;  // every run's assignments, before the varied ones
    std::vector<axis> axes;
    bool zip = false;
    std::string base_digest;        // of the base's resolved text with the sets applied
};

// Checks the axes against each other (distinct keys, equal lengths when
// zipped, at least one) and reads the base with the sets for its digest.
// Throws sweep_error, or the reader's scenario_error for a base that does
// not read.
definition define(const std::filesystem::path& base, std::vector<std::string> sets, std::vector<axis> axes,
                  bool zip);

// Reads and checks, as a run would before it writes anything, the first run
// that holds each varied value, so that a misspelt key or a value out of
// range refuses the sweep before anything is made. Throws sweep_error
// naming the value and the reason.
void check_values(const definition& def);

// The number of runs.
std::size_t run_count(const definition& def);

// The number of runs of these axes, checked: at least one value each, and
// no more runs than a folder of run folders can hold (the product is never
// formed past that bound). Throws sweep_error, prefixed with `where`.
std::size_t checked_run_count(const std::vector<axis>& axes, bool zip, const std::string& where);

// path made absolute against the working folder; throws sweep_error when
// the working folder cannot be found (it was deleted).
std::filesystem::path absolute_path(const std::filesystem::path& path, const std::string& what);

// The value of each axis in run `index` (0-based, in the sweep's order).
std::vector<std::string> run_values(const definition& def, std::size_t index);

// A varied value as a table shows it: a TOML string as its text
// ("\"a.csv\"" as a.csv), anything else as written.
std::string plain_value(std::string_view value);

// The assignments of run `index`: the shared ones, then KEY=VALUE per axis.
std::vector<std::string> run_sets(const definition& def, std::size_t index);

// The folder name of run `index` among `count`: "0001" for the first, with
// more digits only when the runs need them.
std::string run_name(std::size_t index, std::size_t count);

// sweep.toml, and back. read_definition throws sweep_error naming the file.
std::string definition_toml(const definition& def);
definition read_definition(const std::filesystem::path& file);

// Why `held` (the folder's) is another sweep than `wanted`, in words; empty
// when it is the same sweep (the base's path may differ: a moved folder).
std::string difference(const definition& held, const definition& wanted);

}  // namespace longwave::sweep
