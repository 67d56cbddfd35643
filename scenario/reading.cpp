#include "reading.hpp"

#include "texts.hpp"
#include "toml_bounds.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace longwave::scenario::reading {

constexpr std::string_view assignment_prefix = "--set ";

std::string type_text(const node& n) {
    switch (n.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
    }
    return "nothing";
}

// What was given where a number belongs: its type, and a string's text
// (a number typed with a decimal comma reads as one).
std::string given_text(const node& n) {
    const auto* s = n.as_string();
    if (!s) return type_text(n);
    const std::string& v = s->get();
    std::string text = "the string \"" + v + "\"";
    const auto comma = v.find(',');
    if (comma != std::string::npos && comma > 0 && comma + 1 < v.size() && std::isdigit(static_cast<unsigned char>(v[comma - 1])) &&
        std::isdigit(static_cast<unsigned char>(v[comma + 1])))
        text += " (numbers take a decimal point: " + v.substr(0, comma) + "." + v.substr(comma + 1) + ")";
    return text;
}

bool from_assignment(const toml::source_region& r) {
    return r.path && std::string_view(*r.path).substr(0, assignment_prefix.size()) == assignment_prefix;
}

std::string place_text(const toml::source_region& r, const std::string& name) {
    const std::string file = r.path ? *r.path : name;
    if (from_assignment(r) || r.begin.line == 0) return file;
    return file + ":" + std::to_string(r.begin.line) + ":" + std::to_string(r.begin.column);
}

std::string in_quotes(std::string_view s) {
    std::string quoted(1, '"');
    quoted += s;
    quoted += '"';
    return quoted;
}

// Edit distance with a swap of two neighbours as one edit: the typing slips
// that a misspelt key is made of.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The keys each table of a scenario may hold ("" is the file's top level).
const key_list boundary_keys{"kind", "amplitude", "period", "periods", "file", "t", "level", "velocity",
                             "relaxation_width"};
const std::pair<std::string_view, key_list> table_keys[] = {
    {"", {"title", "model", "grid", "time", "bathymetry", "initial", "left", "right", "friction", "source", "output"}},
    {"model",
     {"kind", "g", "dry_limit", "shoreline_passes", "order", "limiter", "cfl", "dispersion_alpha", "dispersion_depth",
      "breaking"}},
    {"model.breaking", {"enabled", "onset", "stop", "reach"}},
    {"grid", {"nodes", "dx", "geometry", "spacing", "edges", "file", "dx_min", "shallow_depth", "max_ratio", "length"}},
    {"time", {"dt", "steps", "duration"}},
    {"bathymetry",
     {"kind", "offshore_depth", "flat_length", "slope", "centre_depth", "half_width", "centre", "depth", "file", "x",
      "z"}},
    {"initial", {"kind", "level", "height", "crest", "direction", "velocity_law", "amplitude", "file", "x", "velocity"}},
    {"left", boundary_keys},
    {"right", boundary_keys},
    {"friction", {"kind", "cf", "n", "min_depth", "x", "file"}},
    {"source",
     {"kind", "file", "t", "x", "dz", "top_x", "top_depth", "dip", "width", "slip", "rake", "dips_towards", "rise_time"}},
    {"output",
     {"format", "text", "snapshot_interval", "snapshot_first", "snapshot_steps", "node_stride", "gauges",
      "gauge_interval", "exact", "log", "progress_interval", "probe_x", "extremes_after", "runup_depth",
      "arrival_level"}},
};

const key_list& keys_of_table(std::string_view table_name) {
    for (const auto& [name, keys] : table_keys)
        if (name == table_name) return keys;
    static const key_list none;
    return none;
}

// "[friction] (friction.n)" for a key that lives in other tables than the
// one it was given in; empty when it lives nowhere else.
std::string other_homes(std::string_view key, std::string_view given_in) {
    std::vector<std::string_view> homes;
    for (const auto& [name, keys] : table_keys)
        if (!name.empty() && name != given_in && std::find(keys.begin(), keys.end(), key) != keys.end())
            homes.push_back(name);
    std::string text;
    for (std::size_t i = 0; i < homes.size(); ++i) {
        if (i > 0) text += i + 1 == homes.size() ? " or " : ", ";
        text += '[';
        text += homes[i];
        text += "] (";
        text += homes[i];
        text += '.';
        text += key;
        text += ')';
    }
    return text;
}

// What keeps v from a solver, or nothing.
std::string single_precision_fault(double v) {
    if (std::fabs(v) <= largest_number) return {};
    return "larger in magnitude than " + shortest_text(largest_number) +
           " (a single-precision number of centimetres), got " + shortest_text(v);
}

namespace {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool plain_text_value(std::string_view s) {
    return !s.empty() && s.find_first_of("\"'[{") != 0;
}

// Keys that say the same thing in two ways: an assignment of one takes the
// other away, so that --set time.duration=600 runs a file that gives steps.
// Some are alternatives only beside another key: a run's length is steps or
// duration of a fixed step dt, but an adaptive run (no dt) gives both, its
// duration and the record steps it is cut into.
struct alternative {
    std::string_view given;
    std::vector<std::string_view> dropped;
    std::string_view only_beside;  // empty: always
};
const alternative alternatives_of[] = {
    {"time.steps", {"duration"}, "dt"},
    {"time.duration", {"steps"}, "dt"},
    {"output.snapshot_steps", {"snapshot_interval", "snapshot_first"}, {}},
    {"output.snapshot_interval", {"snapshot_steps"}, {}},
    {"output.snapshot_first", {"snapshot_steps"}, {}},
};

// Moves the values of an assignment's table into the scenario's, through the
// tables its dotted key names; what it gives replaces what the file had.
void merge(table& into, table& from, const std::string& prefix, const std::string& place) {
    for (auto&& [k, v] : from) {
        const std::string key = prefix.empty() ? std::string(k.str()) : prefix + "." + std::string(k.str());
        if (auto* t = v.as_table(); t && !t->is_inline()) {
            node* existing = into.get(k.str());
            if (!existing) {
                into.insert_or_assign(k, std::move(v));
            } else if (auto* et = existing->as_table()) {
                merge(*et, *t, key, place);
            } else {
                throw scenario_error(place + ": " + key + ": the scenario gives " + type_text(*existing) +
                                     " here, not a table");
            }
            continue;
        }
        for (const alternative& a : alternatives_of)
            if (key == a.given && (a.only_beside.empty() || into.contains(a.only_beside)))
                for (const auto d : a.dropped) into.erase(d);
        into.erase(k.str());
        into.insert_or_assign(k, std::move(v));
    }
}

}  // namespace

void apply_assignment(table& doc, const std::string& assignment) {
    const std::string place = std::string(assignment_prefix) + assignment;
    const auto eq = assignment.find('=');
    const std::string_view key = trim(std::string_view(assignment).substr(0, eq));
    if (eq == std::string::npos || key.empty()) throw scenario_error(place + ": expected KEY=VALUE");
    const std::string_view value = trim(std::string_view(assignment).substr(eq + 1));
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw scenario_error(place + ": " + std::string(key) + ": the value must be on one line");
    const std::string text = std::string(key) + " = " + std::string(value);
    // A hostile assignment is named by its start alone.
    constexpr std::size_t shown = 80;
    check_toml_nesting(text, place.size() <= shown ? place : place.substr(0, shown) + "...", false);
    table parsed;
    try {
        parsed = toml::parse(text, std::string(place));
    } catch (const toml::parse_error& e) {
        // A value as a user types it is a string (a file name, a title);
        // what opens as a TOML string, array or table keeps TOML's syntax.
        if (!plain_text_value(value))
            throw scenario_error(place + ": " + std::string(key) + ": not a TOML key and value (" +
                                 std::string(e.description()) + ")");
        try {
            parsed = toml::parse(std::string(key) + " = " + toml_string(value), std::string(place));
        } catch (const toml::parse_error& e2) {
            throw scenario_error(place + ": " + std::string(key) + ": not a TOML key (" + std::string(e2.description()) +
                                 ")");
        }
    }
    merge(doc, parsed, "", place);
}

}  // namespace longwave::scenario::reading
