/*
 * Turns what a run leaves in its folder into one row of the sweep's table, and rows into CSV text.
 * read_run_folder gathers the scenario, summary and error note. It files the summary as whole or
 * partial by summary_status, and row_of_folder then derives the row's status, message, figures and
 * warnings from that state. The summary functions each parse the JSON text anew into a map of
 * dotted paths, so no parsed state is shared between them. csv_header and csv_line lay out their
 * columns separately and must stay in step.
 */
#include "table.hpp"

#include "definition.hpp"
#include "regular_file.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace longwave::sweep {
namespace {

namespace fs = std::filesystem;

// Written by note_text and stripped by note_message, so both must use this one constant for a
// message to come back unchanged.
constexpr std::string_view tool_prefix = "longwave: ";

// The scalars of a JSON text by their dotted paths ("highest_wet_level.value_m"),
// as written; objects and null are kept by their path too ("null" for null),
// an array's elements by their index ("warnings.0.code").
// The summary is small and flat, so a few rules read it whole; anything
// else (a file cut short by a stopped run) is not a summary.
class json_scalars {
public:
    explicit json_scalars(std::string_view text) : s_(text) {}

    // True only when one value fills the whole text, apart from white space around it; trailing
    // characters fail it. On false, out may already hold the paths read so far, so callers must
    // discard it.
    bool read(std::map<std::string, std::string>& out) {
        out_ = &out;
        skip_space();
        if (!value("")) return false;
        skip_space();
        return i_ == s_.size();
    }

private:
    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    bool take(char c) {
        skip_space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Expects text to be empty, since it appends. The character after a backslash is taken as it
    // stands, so an escaped quote does not end the string.
    bool string(std::string& text) {
        if (!take('"')) return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\') {
                if (++i_ >= s_.size()) return false;
            }
            text += s_[i_++];
        }
        // Steps over the closing quote; false when the text ended before one was found.
        return i_++ < s_.size();
    }
    // Recursive descent: each level hands its path down, so {"runup":{"x_m":3}} stores "" and
    // "runup" as "{}" and "runup.x_m" as "3". The root's empty path adds no leading dot. A key
    // that appears twice keeps its later value.
    bool value(const std::string& path) {
        skip_space();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == '{') {
            ++i_;
            (*out_)[path] = "{}";
            if (take('}')) return true;
            do {
                std::string key;
                if (!string(key) || !take(':')) return false;
                if (!value(path.empty() ? key : path + "." + key)) return false;
            } while (take(','));
            return take('}');
        }
        if (s_[i_] == '[') {
            ++i_;
            (*out_)[path] = "[]";
            if (take(']')) return true;
            std::size_t k = 0;
            do {
                if (!value(path + "." + std::to_string(k++))) return false;
            } while (take(','));
            return take(']');
        }
        if (s_[i_] == '"') {
            std::string text;
            if (!string(text)) return false;
            (*out_)[path] = text;
            return true;
        }
        const std::size_t start = i_;
        // These characters cover numbers, true, false and null. The run is copied without being
        // checked as a number, so a figure reaches the table with the digits the summary gave it.
        while (i_ < s_.size() && std::string_view("+-0123456789.eEnulltrfas").find(s_[i_]) != std::string_view::npos)
            ++i_;
        if (i_ == start) return false;
        (*out_)[path] = std::string(s_.substr(start, i_ - start));
        return true;
    }

    std::string_view s_;
    // Next character to read. It is never reset, so an object serves a single read.
    std::size_t i_ = 0;
    std::map<std::string, std::string>* out_ = nullptr;
};

// The files of a run folder that a sweep reads back, bounded: a resolved
// scenario (its profiles written out inline), and the small summary and note.
constexpr std::size_t scenario_limit = std::size_t{256} << 20;
constexpr std::size_t small_file_limit = std::size_t{1} << 20;

// Regular files only: a FIFO, a device or a link in a run folder reads as
// missing.
std::optional<std::string> read_whole(const fs::path& path, std::size_t limit) {
    return read_regular_file(path, limit, nullptr, false);
}

}  // namespace

std::string_view status_name(run_status s) {
    switch (s) {
        case run_status::completed: return "completed";
        case run_status::failed: return "failed";
        case run_status::refused: return "refused";
    }
    return "failed";
}

// Gives nullopt unless the text parses and holds the four required keys. A figure that is absent
// or null stays an empty string, which becomes an empty cell.
std::optional<figures> summary_figures(std::string_view json) {
    std::map<std::string, std::string> scalars;
    if (!json_scalars(json).read(scalars)) return std::nullopt;
    // Entry k fills column k of figure_columns, so both lists must keep the same order. A column
    // added there without a path here would get an empty path, which matches the root's own "{}"
    // entry.
    static constexpr std::array<std::string_view, figure_columns.size()> paths{
        "runup.elevation_m",   "runup.x_m",   "runup.time_s",   "runup.inundation_m",
        "rundown.elevation_m", "rundown.x_m", "rundown.time_s", "rundown.inundation_m",
        "highest_wet_level.value_m", "highest_wet_level.time_s", "highest_wet_level.x_m", "lowest_wet_level.value_m",
        "lowest_wet_level.time_s",   "lowest_wet_level.x_m",     "max_courant",           "wall_time_s"};
    // An object is stored under its own path, and so is null, so a level given as null still
    // counts as present.
    for (const char* required : {"highest_wet_level", "lowest_wet_level", "max_courant", "wall_time_s"})
        if (!scalars.contains(required)) return std::nullopt;
    figures f;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const auto found = scalars.find(std::string(paths[k]));
        if (found != scalars.end() && found->second != "null") f[k] = found->second;
    }
    return f;
}

// Empty means not a usable summary; one without a status key counts as "complete". read_run_folder
// relies on these three outcomes: empty, "complete" and anything else.
std::string summary_status(std::string_view json) {
    std::map<std::string, std::string> scalars;
    if (!json_scalars(json).read(scalars) || !summary_figures(json)) return "";
    const auto found = scalars.find("status");
    return found == scalars.end() ? "complete" : found->second;
}

std::vector<std::string> summary_warnings(std::string_view json) {
    std::map<std::string, std::string> scalars;
    std::vector<std::string> codes;
    if (!json_scalars(json).read(scalars) || !summary_figures(json)) return codes;
    // Indices run from 0 without gaps, so the first one without a code ends the list; an empty
    // array yields none.
    for (std::size_t k = 0;; ++k) {
        const auto found = scalars.find("warnings." + std::to_string(k) + ".code");
        if (found == scalars.end()) return codes;
        codes.push_back(found->second);
    }
}

std::string warning_codes(std::string_view json) {
    std::string codes;
    for (const std::string& c : summary_warnings(json)) codes += (codes.empty() ? "" : " ") + c;
    return codes;
}

// Quotes only where a comma, quote or line end requires it, doubling inner quotes: say "hi", now
// becomes "say ""hi"", now".
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// Fields appended one by one: a row is built once per run.
void add_field(std::string& line, std::string_view text) {
    line += ',';
    line += csv_field(text);
}

}  // namespace

std::string csv_header(const std::vector<std::string>& keys) {
    std::string line = "run";
    for (const std::string& k : keys) add_field(line, k);
    line += ",status,message";
    for (const std::string_view c : figure_columns) add_field(line, c);
    line += ",run_status,warnings\n";
    return line;
}

// Every field is written even when empty, so later columns keep their place. row.values must match
// the header's keys in number and order.
std::string csv_line(const run_row& row, std::size_t count) {
    std::string line = run_name(row.index, count);
    for (const std::string& v : row.values) add_field(line, plain_value(v));
    add_field(line, status_name(row.status));
    add_field(line, row.message);
    for (const std::string& f : row.figure) add_field(line, f);
    add_field(line, row.run_status_text);
    add_field(line, row.warnings);
    line += '\n';
    return line;
}

// Takes the rows by value because it sorts them: they may arrive in any order, and the table goes
// by run index.
std::string csv_table(const std::vector<std::string>& keys, std::vector<run_row> rows, std::size_t count) {
    std::sort(rows.begin(), rows.end(), [](const run_row& a, const run_row& b) { return a.index < b.index; });
    std::string table = csv_header(keys);
    for (const run_row& r : rows) table += csv_line(r, count);
    return table;
}

std::string note_text(const std::string& message) { return std::string(tool_prefix) + message + "\n"; }

// Keeps the last line that is left after trimming, since a note may hold earlier output:
// "a\nlongwave: b\n" gives "b". An empty note gives an empty message.
std::string note_message(std::string_view note) {
    while (!note.empty() && (note.back() == '\n' || note.back() == '\r' || note.back() == ' ')) note.remove_suffix(1);
    const auto line_start = note.find_last_of('\n');
    std::string_view line = line_start == std::string_view::npos ? note : note.substr(line_start + 1);
    if (line.starts_with(tool_prefix)) line.remove_prefix(tool_prefix.size());
    return std::string(line);
}

folder_state read_run_folder(const fs::path& folder) {
    folder_state state;
    // A run folder is the sweep's own: one replaced by a link holds nothing
    // of this sweep.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(folder, ec))) return state;
    state.scenario = read_whole(folder / "scenario.toml", scenario_limit);
    // Without a scenario the summary is not even read, so a state from here with a summary or
    // partial also has its scenario.
    if (state.scenario) {
        std::optional<std::string> summary = read_whole(folder / "summary.json", small_file_limit);
        if (summary) {
            const std::string status = summary_status(*summary);
            if (status == "complete") state.summary = std::move(summary);
            else if (!status.empty()) state.partial = std::move(summary);
        }
    }
    if (const std::optional<std::string> note = read_whole(folder / error_note, small_file_limit)) state.message = note_message(*note);
    return state;
}

run_row row_of_folder(const folder_state& state, std::size_t index, std::vector<std::string> values) {
    run_row row;
    row.index = index;
    row.values = std::move(values);
    if (state.summary) {
        row.status = run_status::completed;
        // The dereference relies on read_run_folder, which keeps a summary only if summary_status
        // was not empty, and that requires summary_figures to succeed. A state built any other way
        // must meet the same condition.
        row.figure = *summary_figures(*state.summary);
        row.run_status_text = "complete";
        row.warnings = warning_codes(*state.summary);
        return row;
    }
    // Refused means a note but no scenario in the folder. With a scenario, or with neither, the
    // run counts as failed.
    row.status = state.scenario || state.message.empty() ? run_status::failed : run_status::refused;
    row.message = state.message.empty() ? "no complete result" : state.message;
    // A partial result still fills in its figures, with its own status text in run_status, while
    // the row's status stays failed.
    if (state.partial) {
        row.figure = *summary_figures(*state.partial);
        row.run_status_text = summary_status(*state.partial);
        row.warnings = warning_codes(*state.partial);
    }
    return row;
}

}  // namespace longwave::sweep
