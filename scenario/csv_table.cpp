#include "csv_table.hpp"

#include "error.hpp"
#include "reading.hpp"
#include "regular_file.hpp"

#include <cstddef>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

namespace longwave::scenario {

namespace {

// The carriage return is among the blanks so that lines ending in CR LF read like those ending in
// LF alone.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Empty fields are kept, so the count shows a missing value: "1,,2," gives four fields, the second
// and fourth empty. There is at least one field even for an empty line, which lets the caller use
// front(). The views point into the line's own storage.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto comma = line.find(',', start);
        fields.push_back(trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// Why a line that does not read may not be what the reader expects: other
// separators, or numbers written with a decimal comma.
std::string separator_hint(std::string_view line, std::size_t fields, std::size_t expected) {
    const std::string expects = "the file must separate its fields with commas and write numbers with a decimal point";
    // The semicolon is tested first because such files often have decimal commas too: "1,5;2,5"
    // should be put down to its separator, not to its field count.
    if (line.find(';') != std::string_view::npos) return " (the line is separated by ';': " + expects + ")";
    if (line.find('\t') != std::string_view::npos) return " (the line is separated by tabs: " + expects + ")";
    if (fields > expected) return " (a decimal comma? " + expects + ")";
    return {};
}

// A header's first field is a column name: it starts with a letter or a
// quote and is no spelling of infinity or NaN. Anything else on the first
// line is a row of numbers, checked as one, so that a first point written
// oddly (1e400, 0x10, a stray byte before it) is refused rather than taken
// for a header and dropped.
bool column_name(std::string_view field) {
    if (field.empty()) return false;
    const char c = field.front();
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '"' || c == '\'' || c == '_')) return false;
    std::string lower;
    for (const char ch : field) lower += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    // These spellings start with a letter, but from_chars accepts them as numbers; refusing them
    // here sends the line on to the finite-number check, which rejects it.
    return lower != "inf" && lower != "infinity" && lower != "nan";
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

}  // namespace

std::string read_text_file(const std::filesystem::path& file, const std::string& key) {
    const std::string prefix = file.string() + ": " + (key.empty() ? "" : key + ": ") + "cannot be read: ";
    file_read r = read_bounded_file(file, max_input_file_bytes);
    switch (r.refusal) {
        case file_refusal::none: break;
        case file_refusal::system: throw scenario_error(prefix + std::strerror(r.error));
        case file_refusal::folder:
        case file_refusal::not_regular:
            throw scenario_error(prefix + "not a regular file (a device, a pipe or a folder is never read)");
        case file_refusal::too_long:
            throw scenario_error(prefix + "larger than " + std::to_string(max_input_file_bytes >> 20) +
                                 " MiB, the most a scenario or a profile may hold");
    }
    // A byte-order mark is not part of the text.
    if (r.text.starts_with("\xEF\xBB\xBF")) r.text.erase(0, 3);
    // The move is needed because text is a member of r, and returning a member would otherwise
    // copy it.
    return std::move(r.text);
}

std::string parse_finite_number(std::string_view text, double& value) {
    text = trim(text);
    if (text.empty()) return "is empty";
    const std::string not_decimal = "is not a decimal number";
    // from_chars takes a minus but no plus; neither may stand alone or twice.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') return not_decimal;
    }
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (r.ptr != text.data() + text.size() || (r.ec != std::errc{} && r.ec != std::errc::result_out_of_range))
        return not_decimal;
    // Read whole: past the largest double ("1e400"), an infinity or a NaN.
    if (r.ec != std::errc{} || !std::isfinite(value)) return "is not a finite number";
    return {};
}

csv_table read_csv_table(const std::filesystem::path& file, const std::vector<std::string>& column_names,
                         const std::string& key, std::size_t required) {
    const std::string text = read_text_file(file, key);
    const std::string name = file.string();
    auto fail = [&](int line, const std::string& what) -> void {
        throw scenario_error(name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + key + ": " + what);
    };
    const std::size_t most = column_names.size();
    const std::size_t fewest = required == 0 || required > most ? most : required;
    std::size_t ncols = 0;  // fixed by the first row
    csv_table table;
    table.columns.resize(most);
    bool first_content_line = true;
    int line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++line_number;
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (trim(line).empty()) continue;
        const auto fields = split_fields(line);
        double v = 0;
        const bool header = first_content_line && column_name(fields.front());
        first_content_line = false;
        const auto fields_text = std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields");
        if (ncols == 0) {
            if (fields.size() < fewest || fields.size() > most)
                fail(line_number, fields_text + ", expected " +
                                      (fewest == most ? std::to_string(most)
                                                      : std::to_string(fewest) + (most == fewest + 1 ? " or " : " to ") +
                                                            std::to_string(most)) +
                                      " (" + joined(column_names) + ")" + separator_hint(line, fields.size(), most));
            ncols = fields.size();
        }
        if (fields.size() != ncols)
            fail(line_number, fields_text + ", expected " + std::to_string(ncols) + " (" +
                                  joined({column_names.begin(), column_names.begin() + static_cast<std::ptrdiff_t>(ncols)}) +
                                  ")" + separator_hint(line, fields.size(), ncols));
        if (header) continue;
        for (std::size_t c = 0; c < ncols; ++c) {
            if (const std::string fault = parse_finite_number(fields[c], v); !fault.empty())
                fail(line_number, column_names[c] + " (field " + std::to_string(c + 1) + ") " + fault +
                                      (fields[c].empty() ? "" : ": \"" + std::string(fields[c]) + "\"") +
                                      separator_hint(line, fields.size(), ncols));
            // The bound of every number of a scenario, as the same value
            // written inline meets it.
            if (const std::string why = reading::single_precision_fault(v); !why.empty())
                fail(line_number, column_names[c] + " " + why);
            table.columns[c].push_back(v);
        }
        table.lines.push_back(line_number);
    }
    if (table.lines.size() < 2)
        fail(0, "fewer than 2 rows of numbers (" + std::to_string(table.lines.size()) + ")");
    return table;
}

}  // namespace longwave::scenario
