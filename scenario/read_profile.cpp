// The columns of a profile over the grid or of a series over the run, from a CSV
// file or from inline arrays, the first column rising over the whole span.
#include "reading.hpp"

#include "csv_table.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace longwave::scenario::reading {

// A table's first column (named `name`) rises strictly and reaches over the
// whole span; `fail` reports at a row.
void check_abscissa(const std::string& name, const std::vector<double>& x, const span& sp,
                    const std::function<void(std::size_t, const std::string&)>& fail) {
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!(x[i] > x[i - 1]))
            fail(i, name + " must increase strictly: " + shortest_text(x[i]) + " follows " + shortest_text(x[i - 1]));
    const std::string whole = std::string(sp.whole) + " [0, " + shortest_text(sp.end) + "]" + std::string(sp.unit);
    if (x.front() > 0) fail(0, whole + ": " + name + " starts at " + shortest_text(x.front()));
    if (x.back() < sp.end) fail(x.size() - 1, whole + ": " + name + " ends at " + shortest_text(x.back()));
}

namespace {

// The table's own bound on its values past the first column (a friction
// coefficient >= 0), the same wherever the table comes from: `fail` reports
// at a column and a row.
void check_values(const std::vector<std::vector<double>*>& out, const value_check& values,
                  const std::function<void(std::size_t, std::size_t, const std::string&)>& fail) {
    if (!values) return;
    for (std::size_t c = 1; c < out.size(); ++c)
        for (std::size_t row = 0; row < out[c]->size(); ++row)
            if (const std::string why = values((*out[c])[row], (*out[0])[row]); !why.empty()) fail(c, row, why);
}

}  // namespace

// "t, level, velocity (optional)": the columns past the required ones may be
// left out.
std::string columns_text(const std::vector<std::string>& columns, std::size_t required) {
    std::string s;
    for (std::size_t c = 0; c < columns.size(); ++c)
        s += (c == 0 ? "" : ", ") + columns[c] + (c >= required ? " (optional)" : "");
    return s;
}

// The columns of a profile over the grid, from a CSV file or from inline
// arrays; the first column is x. Returns the file as found (empty when
// inline).
std::filesystem::path reader::read_profile(const section& sec, const std::vector<std::string>& columns,
                                           const std::vector<std::vector<double>*>& out, const value_check& values) {
    return read_table(sec, columns, out, {length_, "the profile must cover the grid", ""}, columns.size(), values);
}

// The same for any table whose first column must reach over `sp`; the
// columns past `required` may be left out, and stay empty then.
std::filesystem::path reader::read_table(const section& sec, const std::vector<std::string>& columns,
                                         const std::vector<std::vector<double>*>& out, const span& sp,
                                         std::size_t required, const value_check& values) {
    const std::string what(sp.whole.substr(0, sp.whole.find(" must")));  // "the profile"
    if (sec.has("file")) {
        for (const auto& c : columns)
            if (sec.has(c))
                sec.fail_key(c, "not with " + sec.dotted("file") + ": give " + what + " in one place");
        const auto name = sec.text("file");
        if (name->empty()) sec.fail("file", "empty file name");
        const std::filesystem::path file = base_ / *name;
        const std::string key = sec.dotted("file");
        csv_table table = read_csv_table(file, columns, key, required);
        const auto at_row = [&](std::size_t row, const std::string& why) {
            throw scenario_error(file.string() + ":" + std::to_string(table.lines[row]) + ": " + key + ": " + why);
        };
        check_abscissa(columns[0], table.columns[0], sp, at_row);
        for (std::size_t c = 0; c < columns.size(); ++c) *out[c] = std::move(table.columns[c]);
        check_values(out, values, [&](std::size_t c, std::size_t row, const std::string& why) {
            at_row(row, columns[c] + " " + why);
        });
        return file;
    }
    if (!sec.has(columns[0]))
        sec.missing("file", "a CSV file of " + columns_text(columns, required) + ", or inline arrays of them");
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c >= required && !sec.has(columns[c])) continue;
        if (!sec.has(columns[c])) sec.missing(columns[c], "an array of numbers beside " + sec.dotted(columns[0]));
        *out[c] = sec.numbers(columns[c]);
        if (out[c]->size() != out[0]->size()) {
            // The column a --set changed against the file's other is the one
            // to blame, whichever it is.
            const bool first_set = from_assignment(sec.find(columns[0])->source()),
                       this_set = from_assignment(sec.find(columns[c])->source());
            const std::size_t blamed = first_set && !this_set ? 0 : c, other = blamed == 0 ? c : 0;
            const auto values_text = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " value" : " values"); };
            sec.fail(columns[blamed], values_text(out[blamed]->size()) + ", " + sec.dotted(columns[other]) + " has " +
                                          std::to_string(out[other]->size()));
        }
    }
    if (out[0]->size() < 2) sec.fail(columns[0], "fewer than 2 values (" + std::to_string(out[0]->size()) + ")");
    const array& xs = *sec.find(columns[0])->as_array();
    check_abscissa(columns[0], *out[0], sp, [&](std::size_t i, const std::string& why) {
        sec.fail_at(*xs.get(i), sec.element_key(columns[0], i), why);
    });
    check_values(out, values, [&](std::size_t c, std::size_t i, const std::string& why) {
        sec.fail_at(*sec.find(columns[c])->as_array()->get(i), sec.element_key(columns[c], i), why);
    });
    return {};
}

}  // namespace longwave::scenario::reading
