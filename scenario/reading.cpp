#include "reader.hpp"

#include "csv_table.hpp"
#include "geometry.hpp"
#include "texts.hpp"
#include "toml_bounds.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace longwave::scenario {

namespace {

using toml::array;
using toml::node;
using toml::table;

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

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// "\"a\", \"b\" or \"c\""
template <class Names>
std::string alternatives(const Names& names) {
    std::string s;
    std::size_t i = 0;
    for (const auto& n : names) {
        if (i > 0) s += (i + 1 == std::size(names)) ? " or " : ", ";
        if constexpr (requires { n.second; })
            s += in_quotes(n.second);
        else
            s += in_quotes(n);
        ++i;
    }
    return s;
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
using key_list = std::vector<std::string_view>;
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
        text += "[" + std::string(homes[i]) + "] (" + std::string(homes[i]) + "." + std::string(key) + ")";
    }
    return text;
}

// table_name: the scenario's table the key was given in, if it is one.
template <class Keys>
std::string unknown_key_text(std::string_view key, const Keys& known, std::optional<std::string_view> table_name) {
    if (const std::string homes = table_name ? other_homes(key, *table_name) : ""; !homes.empty())
        return "unknown key " +
               (table_name->empty() ? std::string("at the top level") : "in [" + std::string(*table_name) + "]") + "; " +
               std::string(key) + " belongs to " + homes;
    std::string_view best;
    std::size_t best_distance = SIZE_MAX;
    // The table of a long key's distance would be as large as the key: no key
    // of the scenario is near one of more than a few dozen characters.
    constexpr std::size_t longest_compared = 64;
    for (const auto k : known) {
        if (key.size() > longest_compared) break;
        const std::size_t dist = edit_distance(key, k);
        if (dist < best_distance) best = k, best_distance = dist;
    }
    if (best_distance < key.size() && best_distance <= std::max<std::size_t>(2, key.size() / 3))
        return "unknown key (did you mean " + in_quotes(best) + "?)";
    std::string list;
    for (const auto k : known) list += (list.empty() ? "" : ", ") + std::string(k);
    return "unknown key (known here: " + list + ")";
}

// Where values come from and where messages point.
struct context {
    std::string name;
    std::map<std::string, source_position>* positions = nullptr;

    void note(const std::string& key, const toml::source_region& r) const {
        source_position p;
        if (from_assignment(r)) {
            p.assignment = *r.path;
        } else {
            p.line = static_cast<int>(r.begin.line);
            p.column = static_cast<int>(r.begin.column);
        }
        (*positions)[key] = p;
    }

    [[noreturn]] void fail(const toml::source_region* r, const std::string& key, const std::string& what) const {
        throw scenario_error((r ? place_text(*r, name) : name) + ": " + key + ": " + what);
    }
};

enum class bound { any, positive, non_negative };

// The runup and linear4 solvers hold every length in centimetres and every
// time in seconds as single-precision numbers; the finite-volume solver's
// double holds more, but one scenario serves every solver. So a number of a
// scenario is at most the largest float over 100 in magnitude, and one that
// must be > 0 is at least the smallest normal float: neither becomes an
// infinity or a zero (or loses its precision) on its way into a solver.
constexpr double largest_number = static_cast<double>(FLT_MAX) / 100.0;
constexpr double smallest_positive = static_cast<double>(FLT_MIN);

// What keeps v from a solver, or nothing.
std::string single_precision_fault(double v) {
    if (std::fabs(v) <= largest_number) return {};
    return "larger in magnitude than " + shortest_text(largest_number) +
           " (a single-precision number of centimetres), got " + shortest_text(v);
}

// A table of the scenario (or its absence) under its dotted name, with the
// readers of its values: each checks the type and the range and notes where
// the value was written.
class section {
public:
    section(const context& c, const table* t, std::string key) : c_(&c), t_(t), key_(std::move(key)) {}

    const std::string& key() const { return key_; }
    const context& ctx() const { return *c_; }
    const node* find(std::string_view k) const { return t_ ? t_->get(k) : nullptr; }
    bool has(std::string_view k) const { return find(k) != nullptr; }
    std::string dotted(std::string_view k) const {
        return key_.empty() ? std::string(k) : key_ + "." + std::string(k);
    }

    [[noreturn]] void fail(std::string_view k, const std::string& what) const {
        const node* n = find(k);
        c_->fail(n ? &n->source() : own(), dotted(k), what);
    }
    [[noreturn]] void fail_key(std::string_view k, const std::string& what) const {
        const auto it = t_->find(k);
        c_->fail(&it->first.source(), dotted(k), what);
    }
    [[noreturn]] void missing(std::string_view k, const std::string& expected) const {
        c_->fail(own(), dotted(k), "missing (" + expected + ")");
    }
    [[noreturn]] void fail_at(const node& n, const std::string& key, const std::string& what) const {
        c_->fail(&n.source(), key, what);
    }

    section sub(std::string_view k) const {
        const node* n = find(k);
        if (!n) return section(*c_, nullptr, dotted(k));
        const table* t = n->as_table();
        if (!t) fail(k, "expected a table, got " + type_text(*n));
        c_->note(dotted(k), t->source());
        return section(*c_, t, dotted(k));
    }

    // Keys this table never has, first in the order written: those of one
    // of the scenario's tables, or the keys given.
    void refuse_unknown() const { refuse_unknown(keys_of_table(key_), key_); }
    void refuse_unknown(std::initializer_list<std::string_view> known) const { refuse_unknown(known, std::nullopt); }
    template <class Keys>
    void refuse_unknown(const Keys& known, std::optional<std::string_view> table_name) const {
        for (const auto* k : keys_in_order())
            if (std::find(known.begin(), known.end(), k->str()) == known.end())
                c_->fail(&k->source(), dotted(k->str()), unknown_key_text(k->str(), known, table_name));
    }

    // Keys this table has for other kinds than the chosen one.
    // A kind set on the command line keeps the file's other keys of the
    // table: the message says how to give the table whole instead.
    void refuse_inapplicable(std::initializer_list<std::string_view> applicable, const std::string& kind) const {
        for (const auto* k : keys_in_order()) {
            if (std::find(applicable.begin(), applicable.end(), k->str()) != applicable.end()) continue;
            std::string what = "does not apply to " + kind;
            const node* chosen = find("kind");
            if (chosen && chosen->is_string() && from_assignment(chosen->source()) != from_assignment(k->source())) {
                const bool given = from_assignment(k->source());
                const std::string table_text =
                    given ? "kind=\"...\", " + std::string(k->str()) + "=..."
                          : "kind=\"" + chosen->value<std::string>().value_or("") + "\"" +
                                (applicable.size() == 1 ? "" : ", ...");
                what += std::string(given ? " (the kind comes from the scenario file" : " (the scenario file gives it") +
                        "; --set " + dotted(given ? k->str() : "kind") + " keeps the file's other " + key_ +
                        " keys: give the table whole with --set '" + key_ + "={" + table_text + "}')";
            }
            c_->fail(&k->source(), dotted(k->str()), what);
        }
    }

    std::optional<double> number(std::string_view k) const {
        const node* n = find(k);
        if (!n) return std::nullopt;
        c_->note(dotted(k), n->source());
        return number_of(*n, dotted(k));
    }

    double number_of(const node& n, const std::string& key) const {
        double v = 0;
        if (const auto* i = n.as_integer()) {
            v = static_cast<double>(i->get());
        } else if (const auto* f = n.as_floating_point()) {
            if (!std::isfinite(f->get())) fail_at(n, key, "not a finite number: " + shortest_text(f->get()));
            v = f->get();
        } else {
            fail_at(n, key, "expected a number, got " + given_text(n));
        }
        if (const std::string why = single_precision_fault(v); !why.empty()) fail_at(n, key, why);
        return v;
    }

    std::optional<std::int64_t> integer(std::string_view k) const {
        const node* n = find(k);
        if (!n) return std::nullopt;
        c_->note(dotted(k), n->source());
        return integer_of(*n, dotted(k));
    }

    std::int64_t integer_of(const node& n, const std::string& key) const {
        if (const auto* i = n.as_integer()) return i->get();
        fail_at(n, key, "expected an integer, got " + given_text(n));
    }

    std::optional<std::string> text(std::string_view k) const {
        const node* n = find(k);
        if (!n) return std::nullopt;
        c_->note(dotted(k), n->source());
        if (const auto* s = n->as_string()) return s->get();
        fail(k, "expected a string, got " + type_text(*n));
    }

    std::optional<bool> flag(std::string_view k) const {
        const node* n = find(k);
        if (!n) return std::nullopt;
        c_->note(dotted(k), n->source());
        if (const auto* b = n->as_boolean()) return b->get();
        fail(k, "expected a boolean (true or false), got " + type_text(*n));
    }

    const array& list(std::string_view k, const char* of) const {
        const node* n = find(k);
        c_->note(dotted(k), n->source());
        const array* a = n->as_array();
        if (!a) fail(k, std::string("expected an array of ") + of + ", got " + type_text(*n));
        return *a;
    }

    std::string element_key(std::string_view k, std::size_t i) const {
        return dotted(k) + "[" + std::to_string(i + 1) + "]";
    }

    std::vector<double> numbers(std::string_view k) const {
        const array& a = list(k, "numbers");
        std::vector<double> v;
        v.reserve(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            // A profile may have many points: the element's name only for a message.
            const node& e = *a.get(i);
            if (const auto* f = e.as_floating_point(); f && std::fabs(f->get()) <= largest_number)
                v.push_back(f->get());
            else
                v.push_back(number_of(e, element_key(k, i)));
        }
        return v;
    }

    double real(std::string_view k, bound b, std::optional<double> fallback) const {
        static constexpr const char* expected[] = {"a finite number", "a number > 0", "a number >= 0"};
        const auto v = number(k);
        if (!v) {
            if (fallback) return *fallback;
            missing(k, expected[static_cast<int>(b)]);
        }
        if (b == bound::positive && !(*v > 0)) fail(k, "must be > 0, got " + shortest_text(*v));
        if (b == bound::positive && !(*v >= smallest_positive))
            fail(k, "must be at least " + shortest_text(smallest_positive) +
                        " (the smallest normal single-precision number), got " + shortest_text(*v));
        if (b == bound::non_negative && !(*v >= 0)) fail(k, "must be >= 0, got " + shortest_text(*v));
        return *v;
    }

    std::int64_t whole(std::string_view k, std::int64_t min, std::optional<std::int64_t> fallback,
                       std::int64_t max = INT64_MAX) const {
        const bool pair = max == min + 1;
        const std::string either = std::to_string(min) + " or " + std::to_string(max);
        const auto v = integer(k);
        if (!v) {
            if (fallback) return *fallback;
            missing(k, "an integer " + (pair ? either : ">= " + std::to_string(min)));
        }
        if (*v < min || *v > max)
            fail(k, "must be " + (pair ? either : *v < min ? ">= " + std::to_string(min) : "<= " + std::to_string(max)) +
                        ", got " + std::to_string(*v));
        return *v;
    }

    template <class E, std::size_t N>
    E choice(std::string_view k, const name_table<E, N>& names, std::optional<std::type_identity_t<E>> fallback) const {
        const auto v = text(k);
        if (!v) {
            if (fallback) return *fallback;
            missing(k, alternatives(names));
        }
        if (const auto e = value_in(names, *v)) return *e;
        fail(k, "unknown value " + in_quotes(*v) + " (expected " + alternatives(names) + ")");
    }

    template <std::size_t N>
    std::string word(std::string_view k, const std::array<std::string_view, N>& words, std::string fallback) const {
        const auto v = text(k);
        if (!v) return fallback;
        if (std::find(words.begin(), words.end(), *v) == words.end())
            fail(k, "unknown value " + in_quotes(*v) + " (expected " + alternatives(words) + ")");
        return *v;
    }

private:
    const toml::source_region* own() const { return t_ ? &t_->source() : nullptr; }

    // File order; what --set added comes after the file.
    std::vector<const toml::key*> keys_in_order() const {
        std::vector<const toml::key*> keys;
        if (!t_) return keys;
        for (const auto& [k, v] : *t_) keys.push_back(&k);
        auto order = [](const toml::key* k) {
            const auto& s = k->source();
            return std::make_tuple(from_assignment(s), s.begin.line, s.begin.column);
        };
        std::sort(keys.begin(), keys.end(), [&](const toml::key* a, const toml::key* b) { return order(a) < order(b); });
        return keys;
    }

    const context* c_;
    const table* t_;
    std::string key_;
};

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

// What is wrong with a gauge's name, or nothing. The name becomes part of a
// file name, gauge_NAME.dat, inside the run's folder, and of the NetCDF
// file, so it is a plain word: no folder separator, no control character,
// no blank, and short enough for any file system.
std::string gauge_name_fault(std::string_view name) {
    constexpr std::size_t longest = 64;
    if (name.empty()) return "must not be empty";
    if (name.size() > longest)
        return "longer than " + std::to_string(longest) + " characters (" + std::to_string(name.size()) + ")";
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
    if (!plain) return "must be made of letters, digits, '_', '-' and '.' only, got " + toml_string(name);
    return {};
}

// What the first column of a table must reach over: a profile's x the
// grid, [0, grid length] m; a series' t the run, [0, duration] s.
struct span {
    double end;
    std::string_view whole;  // "the profile must cover the grid"
    std::string_view unit;   // after the interval: "" or " s"
};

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

// "t, level, velocity (optional)": the columns past the required ones may be
// left out.
std::string columns_text(const std::vector<std::string>& columns, std::size_t required) {
    std::string s;
    for (std::size_t c = 0; c < columns.size(); ++c)
        s += (c == 0 ? "" : ", ") + columns[c] + (c >= required ? " (optional)" : "");
    return s;
}

class reader {
public:
    reader(const table& doc, const std::string& name, std::filesystem::path base_dir, scenario& s)
        : doc_(doc), base_(std::move(base_dir)), s_(s) {
        c_.name = name;
        c_.positions = &s.positions;
    }

    void read() {
        const section root(c_, &doc_, "");
        root.refuse_unknown();
        s_.title = root.text("title").value_or(std::filesystem::path(c_.name).stem().string());
        read_model(root.sub("model"));
        read_grid(root.sub("grid"));
        read_time(root.sub("time"));
        read_bathymetry(root.sub("bathymetry"));
        generate_grid(root.sub("grid"));
        read_initial(root.sub("initial"));
        read_boundary(root.sub("left"), s_.left);
        read_boundary(root.sub("right"), s_.right);
        if (s_.grid.geometry == grid_geometry::radial && s_.left.kind != boundary_kind::wall)
            root.sub("left").fail("kind", "a radial grid's left end is its centre: must be \"wall\", got " +
                                              in_quotes(name_of(s_.left.kind)));
        check_wet_ends(root);
        read_friction(root.sub("friction"));
        read_source(root.sub("source"));
        check_linear4(root);
        read_output(root.sub("output"));
    }

private:
    static std::string kind_text(const section& sec, std::string_view kind) {
        return sec.key() + " kind " + in_quotes(kind);
    }

    void inside_grid(const section& sec, std::string_view k, double x) const {
        if (!(x >= 0 && x <= length_))
            sec.fail(k, "must be inside the grid [0, " + shortest_text(length_) + "], got " + shortest_text(x));
    }

    void read_model(const section& m) {
        m.refuse_unknown();
        const model_settings defaults;
        model_settings& md = s_.model;
        md.kind = m.choice("kind", model_kind_names, defaults.kind);
        md.g = m.real("g", bound::positive, defaults.g);
        md.dry_limit = m.real("dry_limit", bound::positive,
                              md.kind == model_kind::fv ? fv_dry_limit : defaults.dry_limit);
        // The keys of one solver are read and checked whichever solver runs,
        // and used by theirs alone: one file serves both solvers side by
        // side (--set model.kind="fv" on a runup scenario).
        const int passes = static_cast<int>(m.whole("shoreline_passes", 1, defaults.shoreline_passes, 2));
        const int order = static_cast<int>(m.whole("order", 1, defaults.order, 2));
        const std::string limiter = m.word("limiter", limiter_names, defaults.limiter);
        const auto cfl = m.number("cfl");
        if (cfl && !(*cfl > 0 && *cfl <= 0.9)) m.fail("cfl", "must be > 0 and <= 0.9, got " + shortest_text(*cfl));
        const double alpha = m.real("dispersion_alpha", bound::positive, defaults.dispersion_alpha);
        if (!(alpha >= 1.0 && alpha <= 2.0)) m.fail("dispersion_alpha", "must lie in [1, 2], got " + shortest_text(alpha));
        const double fade = m.real("dispersion_depth", bound::positive, defaults.dispersion_depth);
        const breaking_settings breaking = read_breaking(m.sub("breaking"));
        if (md.kind == model_kind::runup) {
            md.shoreline_passes = passes;
            md.cfl = cfl;
        }
        if (md.kind == model_kind::fv || md.kind == model_kind::sgn) {
            md.order = order;
            md.limiter = limiter;
            md.cfl = cfl;
        }
        if (md.kind == model_kind::sgn) {
            md.dispersion_alpha = alpha;
            md.dispersion_depth = fade;
            md.breaking = breaking;
        }
    }

    static breaking_settings read_breaking(const section& b) {
        b.refuse_unknown();
        const breaking_settings defaults;
        breaking_settings r;
        r.enabled = b.flag("enabled").value_or(defaults.enabled);
        r.onset = b.real("onset", bound::positive, defaults.onset);
        r.stop = b.real("stop", bound::non_negative, defaults.stop);
        if (!(r.stop <= r.onset))
            b.fail("stop", "must not exceed onset (" + shortest_text(r.onset) + "), got " + shortest_text(r.stop));
        r.reach = b.real("reach", bound::non_negative, defaults.reach);
        return r;
    }

    void read_grid(const section& g) {
        g.refuse_unknown();
        grid_settings& gr = s_.grid;
        gr.geometry = g.choice("geometry", grid_geometry_names, grid_geometry::plane);
        if (gr.geometry == grid_geometry::radial && s_.model.kind != model_kind::fv)
            g.fail("geometry", "\"radial\" needs model kind \"fv\", got " + in_quotes(name_of(s_.model.kind)));
        gr.spacing = g.choice("spacing", grid_spacing_names, grid_spacing::uniform);
        if (gr.spacing != grid_spacing::uniform) {
            if (s_.model.kind != model_kind::fv)
                g.fail("spacing", in_quotes(name_of(gr.spacing)) + " needs model kind \"fv\", got " +
                                      in_quotes(name_of(s_.model.kind)));
            if (gr.geometry == grid_geometry::radial)
                g.fail("spacing", in_quotes(name_of(gr.spacing)) + " needs geometry \"plane\": a radial grid is uniform");
        }
        const std::string kind = "grid spacing " + in_quotes(name_of(gr.spacing));
        switch (gr.spacing) {
        case grid_spacing::uniform:
            g.refuse_inapplicable({"nodes", "dx", "geometry", "spacing"}, kind);
            gr.nodes = static_cast<int>(g.whole("nodes", 5, std::nullopt, INT_MAX));
            gr.dx = g.real("dx", bound::positive, std::nullopt);
            break;
        case grid_spacing::edges: {
            g.refuse_inapplicable({"spacing", "edges", "file"}, kind);
            if (g.has("file") && g.has("edges")) g.fail_key("edges", "not with grid.file: give the edges in one place");
            if (g.has("file")) {
                const auto name = g.text("file");
                if (name->empty()) g.fail("file", "empty file name");
                gr.file = base_ / *name;
                const std::string key = g.dotted("file");
                csv_table table = read_csv_table(gr.file, {"x"}, key);
                gr.edges = std::move(table.columns[0]);
                check_edges(gr.edges, [&](std::size_t i, const std::string& why) {
                    const std::size_t row = std::min(i, table.lines.size() - 1);
                    throw scenario_error(gr.file.string() + ":" + std::to_string(table.lines[row]) + ": " + key + ": " + why);
                });
            } else {
                if (!g.has("edges")) g.missing("edges", "an array of the cells' edges, or grid.file");
                gr.edges = g.numbers("edges");
                const array& xs = *g.find("edges")->as_array();
                check_edges(gr.edges, [&](std::size_t i, const std::string& why) {
                    if (i >= xs.size()) g.fail("edges", why);
                    g.fail_at(*xs.get(i), g.element_key("edges", i), why);
                });
            }
            break;
        }
        case grid_spacing::generated:
            g.refuse_inapplicable({"spacing", "dx_min", "shallow_depth", "max_ratio", "length"}, kind);
            gr.dx_min = g.real("dx_min", bound::positive, std::nullopt);
            gr.shallow_depth = g.real("shallow_depth", bound::positive, std::nullopt);
            gr.max_ratio = g.real("max_ratio", bound::positive, grid_settings{}.max_ratio);
            if (!(gr.max_ratio > 1.0 && gr.max_ratio <= 2.0))
                g.fail("max_ratio", "must be > 1 and <= 2, got " + shortest_text(gr.max_ratio));
            gr.length = g.real("length", bound::positive, std::nullopt);
            if (!(gr.length / gr.dx_min <= 1e8))
                g.fail("length", "more than 1e8 cells of grid.dx_min: " + shortest_text(gr.length / gr.dx_min));
            break;
        }
        if (gr.spacing == grid_spacing::edges) set_cells(gr);
        length_ = gr.spacing == grid_spacing::generated ? gr.length : geometry::grid_length(gr);
        if (!(length_ <= largest_number))
            g.fail("dx", "makes the grid " + shortest_text(length_) + " m long, longer than " +
                             shortest_text(largest_number) + " m (a single-precision number of centimetres)");
    }

    // Edges rise strictly from 0, at least 6 of them (5 cells).
    static void check_edges(const std::vector<double>& e, const std::function<void(std::size_t, const std::string&)>& fail) {
        if (e.size() < 6) fail(e.size(), "fewer than 6 edges (5 cells): " + std::to_string(e.size()));
        if (e.front() != 0) fail(0, "the first edge must be at 0, got " + shortest_text(e.front()));
        for (std::size_t i = 1; i < e.size(); ++i)
            if (!(e[i] > e[i - 1]))
                fail(i, "edges must increase strictly: " + shortest_text(e[i]) + " follows " + shortest_text(e[i - 1]));
    }

    // The cells of a grid of edges: their count, the narrowest (the grid's
    // dx) and their centres.
    static void set_cells(grid_settings& gr) {
        gr.nodes = static_cast<int>(gr.edges.size()) - 1;
        gr.dx = gr.edges[1] - gr.edges[0];
        for (std::size_t i = 1; i < gr.edges.size(); ++i) gr.dx = std::min(gr.dx, gr.edges[i] - gr.edges[i - 1]);
        gr.centres = geometry::centres_of(gr.edges);
    }

    // A generated grid, once the bed is known.
    void generate_grid(const section& g) {
        grid_settings& gr = s_.grid;
        if (gr.spacing != grid_spacing::generated) return;
        gr.edges = geometry::generated_edges(gr, s_.bathymetry);
        if (gr.edges.size() < 6)
            g.fail("length", "gives " + std::to_string(gr.edges.size() - 1) + " cells, fewer than 5");
        set_cells(gr);
    }

    void read_time(const section& t) {
        t.refuse_unknown();
        time_settings& tm = s_.time;
        const bool cells = s_.model.kind == model_kind::fv || s_.model.kind == model_kind::sgn;
        if (!t.has("dt") && cells) {
            // The finite volumes (and the SGN solver on them) choose their
            // own steps: the record step is the duration cut into time.steps.
            if (!t.has("duration") || !t.has("steps"))
                t.missing("dt", "a number > 0, s; or, for the adaptive step of model kind \"fv\" or \"sgn\", "
                                "time.duration with time.steps, the number of record steps it is cut into");
            const double duration = t.real("duration", bound::positive, std::nullopt);
            tm.steps = t.whole("steps", 1, std::nullopt);
            tm.duration = duration;
            tm.dt = duration / static_cast<double>(tm.steps);
            if (!(tm.dt >= smallest_positive))
                t.fail("steps", "cuts time.duration into record steps of " + shortest_text(tm.dt) +
                                    " s, shorter than the smallest normal single-precision number");
            if (!s_.model.cfl) s_.model.cfl = default_cfl;
            return;
        }
        tm.dt = t.real("dt", bound::positive, std::nullopt);
        if (t.has("steps") && t.has("duration")) t.fail_key("duration", "give time.steps or time.duration, not both");
        if (t.has("duration")) {
            const double duration = t.real("duration", bound::positive, std::nullopt);
            const double steps = duration / tm.dt;
            if (!(steps < 1e18)) t.fail("duration", "makes more steps than a count can hold");
            const double whole = std::nearbyint(steps);
            if (!(std::fabs(steps - whole) <= 1e-9 * steps))
                t.fail("duration", shortest_text(duration) + " s is not a whole number of steps of " +
                                       shortest_text(tm.dt) + " s (" + shortest_text(steps) + ")");
            if (whole < 1) t.fail("duration", "shorter than one step of " + shortest_text(tm.dt) + " s");
            tm.duration = duration;
            tm.steps = static_cast<std::int64_t>(whole);
        } else {
            if (!t.has("steps")) t.missing("steps", "an integer >= 1, or time.duration in s");
            tm.steps = t.whole("steps", 1, std::nullopt);
        }
        const double lasts = static_cast<double>(tm.steps) * tm.dt;
        if (!(lasts <= static_cast<double>(FLT_MAX)))
            t.fail(t.has("steps") ? "steps" : "duration",
                   "the run would last " + shortest_text(lasts) + " s, longer than a single-precision time can hold");
    }

    // The columns of a profile over the grid, from a CSV file or from inline
    // arrays; the first column is x. Returns the file as found (empty when
    // inline).
    std::filesystem::path read_profile(const section& sec, const std::vector<std::string>& columns,
                                       const std::vector<std::vector<double>*>& out) {
        return read_table(sec, columns, out, {length_, "the profile must cover the grid", ""}, columns.size());
    }

    // The same for any table whose first column must reach over `sp`; the
    // columns past `required` may be left out, and stay empty then.
    std::filesystem::path read_table(const section& sec, const std::vector<std::string>& columns,
                                     const std::vector<std::vector<double>*>& out, const span& sp,
                                     std::size_t required) {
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
            for (std::size_t c = 0; c < table.columns.size(); ++c)
                for (std::size_t row = 0; row < table.columns[c].size(); ++row)
                    if (const std::string why = single_precision_fault(table.columns[c][row]); !why.empty())
                        throw scenario_error(file.string() + ":" + std::to_string(table.lines[row]) + ": " + key +
                                             ": " + columns[c] + " " + why);
            check_abscissa(columns[0], table.columns[0], sp, [&](std::size_t row, const std::string& why) {
                throw scenario_error(file.string() + ":" + std::to_string(table.lines[row]) + ": " + key + ": " + why);
            });
            for (std::size_t c = 0; c < columns.size(); ++c) *out[c] = std::move(table.columns[c]);
            return file;
        }
        if (!sec.has(columns[0]))
            sec.missing("file", "a CSV file of " + columns_text(columns, required) + ", or inline arrays of them");
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c >= required && !sec.has(columns[c])) continue;
            if (!sec.has(columns[c])) sec.missing(columns[c], "an array of numbers beside " + sec.dotted(columns[0]));
            *out[c] = sec.numbers(columns[c]);
            if (out[c]->size() != out[0]->size())
                sec.fail(columns[c], std::to_string(out[c]->size()) + " values, " + sec.dotted(columns[0]) + " has " +
                                         std::to_string(out[0]->size()));
        }
        if (out[0]->size() < 2) sec.fail(columns[0], "fewer than 2 values (" + std::to_string(out[0]->size()) + ")");
        const array& xs = *sec.find(columns[0])->as_array();
        check_abscissa(columns[0], *out[0], sp, [&](std::size_t i, const std::string& why) {
            sec.fail_at(*xs.get(i), sec.element_key(columns[0], i), why);
        });
        return {};
    }

    void read_bathymetry(const section& b) {
        b.refuse_unknown();
        bathymetry_settings& bt = s_.bathymetry;
        bt.kind = b.choice("kind", bathymetry_kind_names, std::nullopt);
        const std::string kind = kind_text(b, name_of(bt.kind));
        switch (bt.kind) {
        case bathymetry_kind::plane_beach:
            b.refuse_inapplicable({"kind", "offshore_depth", "flat_length", "slope"}, kind);
            bt.offshore_depth = b.real("offshore_depth", bound::positive, std::nullopt);
            bt.flat_length = b.real("flat_length", bound::non_negative, 0.0);
            bt.slope = b.real("slope", bound::positive, std::nullopt);
            break;
        case bathymetry_kind::parabolic_bay:
            b.refuse_inapplicable({"kind", "centre_depth", "half_width", "centre"}, kind);
            bt.centre_depth = b.real("centre_depth", bound::positive, std::nullopt);
            bt.half_width = b.real("half_width", bound::positive, std::nullopt);
            bt.centre = b.real("centre", bound::any, 0.5 * length_);
            break;
        case bathymetry_kind::flat:
            b.refuse_inapplicable({"kind", "depth"}, kind);
            bt.depth = b.real("depth", bound::positive, std::nullopt);
            break;
        case bathymetry_kind::profile:
            b.refuse_inapplicable({"kind", "file", "x", "z"}, kind);
            bt.file = read_profile(b, {"x", "z"}, {&bt.profile_x, &bt.profile_value});
            break;
        }
    }

    void read_initial(const section& i) {
        i.refuse_unknown();
        initial_settings& in = s_.initial;
        in.kind = i.choice("kind", initial_kind_names, initial_kind::rest);
        const std::string kind = kind_text(i, name_of(in.kind));
        switch (in.kind) {
        case initial_kind::rest:
            i.refuse_inapplicable({"kind", "level"}, kind);
            in.level = i.real("level", bound::any, 0.0);
            break;
        case initial_kind::solitary: {
            i.refuse_inapplicable({"kind", "height", "crest", "direction", "velocity_law"}, kind);
            in.height = i.real("height", bound::positive, std::nullopt);
            in.crest = i.real("crest", bound::any, std::nullopt);
            inside_grid(i, "crest", in.crest);
            const double depth = geometry::still_depth(s_.bathymetry, in.crest);
            if (!(depth > 0))
                i.fail("crest", "the still depth there is " + shortest_text(depth) +
                                    " m: a solitary wave needs water under its crest");
            in.direction = i.word("direction", direction_names, in.direction);
            in.velocity_law = i.word("velocity_law", velocity_law_names, in.velocity_law);
            break;
        }
        case initial_kind::tilted:
            i.refuse_inapplicable({"kind", "amplitude"}, kind);
            if (s_.bathymetry.kind != bathymetry_kind::parabolic_bay)
                i.fail("kind", "\"tilted\" needs bathymetry.kind = \"parabolic_bay\", got " +
                                   in_quotes(name_of(s_.bathymetry.kind)));
            in.amplitude = i.real("amplitude", bound::positive, std::nullopt);
            break;
        case initial_kind::profile:
            i.refuse_inapplicable({"kind", "file", "x", "level", "velocity"}, kind);
            in.file = read_profile(i, {"x", "level", "velocity"}, {&in.profile_x, &in.profile_level, &in.profile_velocity});
            break;
        }
    }

    void read_boundary(const section& e, boundary_settings& bd) {
        e.refuse_unknown();
        bd.kind = e.choice("kind", boundary_kind_names, boundary_kind::wall);
        const std::string kind = kind_text(e, name_of(bd.kind));
        // Read for every solver, used by sgn alone (one file serves all).
        const auto relaxation = [&] {
            if (!e.has("relaxation_width")) return;
            const double width = e.real("relaxation_width", bound::non_negative, std::nullopt);
            if (s_.model.kind == model_kind::sgn) bd.relaxation_width = width;
        };
        switch (bd.kind) {
        case boundary_kind::wall: e.refuse_inapplicable({"kind"}, kind); return;
        case boundary_kind::radiating:
            e.refuse_inapplicable({"kind", "relaxation_width"}, kind);
            relaxation();
            return;
        case boundary_kind::sine:
            e.refuse_inapplicable({"kind", "amplitude", "period", "relaxation_width"}, kind);
            relaxation();
            break;
        case boundary_kind::pulse: e.refuse_inapplicable({"kind", "amplitude", "period", "periods"}, kind); break;
        case boundary_kind::series:
            e.refuse_inapplicable({"kind", "file", "t", "level", "velocity"}, kind);
            // Both solvers look at the end up to the end of the last step.
            bd.file = read_table(e, {"t", "level", "velocity"}, {&bd.series_t, &bd.series_level, &bd.series_velocity},
                                 {static_cast<double>(s_.time.steps) * s_.time.dt, "the series must cover the run", " s"},
                                 2);
            return;
        }
        bd.amplitude = e.real("amplitude", bound::any, std::nullopt);
        bd.period = e.real("period", bound::positive, std::nullopt);
        if (bd.kind == boundary_kind::pulse) bd.periods = e.real("periods", bound::positive, boundary_settings{}.periods);
    }

    void read_friction(const section& f) {
        f.refuse_unknown();
        friction_settings& fr = s_.friction;
        fr.kind = f.choice("kind", friction_kind_names, friction_kind::none);
        const std::string kind = kind_text(f, name_of(fr.kind));
        switch (fr.kind) {
        case friction_kind::none: f.refuse_inapplicable({"kind"}, kind); return;
        case friction_kind::quadratic:
            f.refuse_inapplicable({"kind", "cf", "min_depth", "x", "file"}, kind);
            read_coefficient(f, "cf", fr.cf);
            break;
        case friction_kind::manning:
            f.refuse_inapplicable({"kind", "n", "min_depth", "x", "file"}, kind);
            read_coefficient(f, "n", fr.n);
            break;
        }
        // The water column below which a node or cell counts dry is the one
        // bound that means the same at every scale; the drag of both solvers
        // stays within the velocity at any bound (the runup solver's is held
        // to it, the finite volumes' is semi-implicit).
        fr.min_depth = f.real("min_depth", bound::positive, s_.model.dry_limit);
    }

    // The law's coefficient: one number, or a profile along the transect
    // (inline x and coefficient arrays, or a CSV file of x and it), each
    // value >= 0.
    void read_coefficient(const section& f, const char* key, double& uniform) {
        const node* value = f.find(key);
        const bool along = f.has("file") || f.has("x") || (value != nullptr && value->is_array());
        if (!along) {
            uniform = f.real(key, bound::non_negative, std::nullopt);
            return;
        }
        friction_settings& fr = s_.friction;
        fr.file = read_profile(f, {"x", key}, {&fr.profile_x, &fr.profile_value});
        for (std::size_t i = 0; i < fr.profile_value.size(); ++i)
            if (!(fr.profile_value[i] >= 0.0)) {
                const std::string why = "must be >= 0, got " + shortest_text(fr.profile_value[i]) + " at x = " +
                                        shortest_text(fr.profile_x[i]);
                if (fr.file.empty()) f.fail_at(*value->as_array()->get(i), f.element_key(key, i), why);
                throw scenario_error(fr.file.string() + ": " + f.dotted(key) + ": " + why);
            }
        uniform = 0.0;
    }

    void read_source(const section& q) {
        q.refuse_unknown();
        source_settings& sr = s_.seafloor;
        sr.kind = q.choice("kind", source_kind_names, source_kind::none);
        const std::string kind = kind_text(q, name_of(sr.kind));
        if (sr.kind != source_kind::none && s_.model.kind != model_kind::fv)
            q.fail("kind", "a moving seafloor needs model kind \"fv\", got " + in_quotes(name_of(s_.model.kind)));
        switch (sr.kind) {
        case source_kind::none: q.refuse_inapplicable({"kind"}, kind); return;
        case source_kind::table:
            q.refuse_inapplicable({"kind", "file", "t", "x", "dz"}, kind);
            read_displacement_table(q, sr);
            return;
        case source_kind::okada: {
            q.refuse_inapplicable({"kind", "top_x", "top_depth", "dip", "width", "slip", "rake", "dips_towards",
                                   "rise_time"}, kind);
            const source_settings defaults;
            sr.top_x = q.real("top_x", bound::any, std::nullopt);
            sr.top_depth = q.real("top_depth", bound::positive, std::nullopt);
            sr.dip = q.real("dip", bound::positive, std::nullopt);
            if (sr.dip > 90) q.fail("dip", "must be > 0 and <= 90 degrees, got " + shortest_text(sr.dip));
            sr.width = q.real("width", bound::positive, std::nullopt);
            sr.slip = q.real("slip", bound::any, std::nullopt);
            sr.rake = q.real("rake", bound::any, defaults.rake);
            if (!(sr.rake >= -180 && sr.rake <= 180))
                q.fail("rake", "must be from -180 to 180 degrees, got " + shortest_text(sr.rake));
            sr.dips_towards = q.word("dips_towards", direction_names, defaults.dips_towards);
            sr.rise_time = q.real("rise_time", bound::non_negative, defaults.rise_time);
            return;
        }
        }
    }

    // A table of the bed's displacement over times and abscissae: a CSV file
    // of t, x, dz whose rows of one time stand together, every time over the
    // same x; or inline arrays t, x and dz (one array of x.size() values per
    // time).
    void read_displacement_table(const section& q, source_settings& sr) {
        const auto rising = [](const std::vector<double>& v, std::size_t i) { return i == 0 || v[i] > v[i - 1]; };
        if (q.has("file")) {
            for (const auto* c : {"t", "x", "dz"})
                if (q.has(c)) q.fail_key(c, "not with " + q.dotted("file") + ": give the table in one place");
            const auto name = q.text("file");
            if (name->empty()) q.fail("file", "empty file name");
            const std::filesystem::path file = base_ / *name;
            const std::string key = q.dotted("file");
            const csv_table table = read_csv_table(file, {"t", "x", "dz"}, key);
            const auto& t = table.columns[0];
            const auto& x = table.columns[1];
            const auto fail = [&](std::size_t row, const std::string& why) {
                throw scenario_error(file.string() + ":" + std::to_string(table.lines[row]) + ": " + key + ": " + why);
            };
            std::size_t in_time = 0;  // the row's place among those of its time
            for (std::size_t r = 0; r < t.size(); ++r) {
                const bool new_time = r == 0 || t[r] != t[r - 1];
                if (r > 0 && t[r] < t[r - 1])
                    fail(r, "t must not decrease: " + shortest_text(t[r]) + " follows " + shortest_text(t[r - 1]));
                if (new_time) {
                    sr.t.push_back(t[r]);
                    in_time = 0;
                }
                if (sr.t.size() == 1) {
                    sr.x.push_back(x[r]);
                    if (!rising(sr.x, in_time))
                        fail(r, "x must increase strictly within a time: " + shortest_text(x[r]) + " follows " +
                                    shortest_text(sr.x[in_time - 1]));
                } else if (in_time >= sr.x.size() || x[r] != sr.x[in_time]) {
                    fail(r, "every time must have the x of the first (t = " + shortest_text(sr.t.front()) +
                                "): t = " + shortest_text(t[r]) + " has x = " + shortest_text(x[r]) +
                                (in_time < sr.x.size() ? " where that has " + shortest_text(sr.x[in_time])
                                                       : " beyond its " + std::to_string(sr.x.size()) + " points"));
                }
                const bool last_of_time = r + 1 == t.size() || t[r + 1] != t[r];
                if (last_of_time && sr.t.size() == 1 && sr.x.size() < 2)
                    fail(r, "each time needs 2 or more x, t = " + shortest_text(t[r]) + " has 1");
                if (last_of_time && in_time + 1 != sr.x.size())
                    fail(r, "t = " + shortest_text(t[r]) + " has " + std::to_string(in_time + 1) +
                                " x, the first time " + std::to_string(sr.x.size()));
                sr.dz.push_back(table.columns[2][r]);
                ++in_time;
            }
            if (sr.t.size() < 2) fail(t.size() - 1, "the table needs 2 or more times, it has 1");
            sr.file = file;
            return;
        }
        if (!q.has("t")) q.missing("file", "a CSV file of t, x, dz, or inline arrays t, x and dz");
        for (const auto* c : {"x", "dz"})
            if (!q.has(c)) q.missing(c, "an array beside " + q.dotted("t"));
        sr.t = q.numbers("t");
        sr.x = q.numbers("x");
        const array& ts = *q.find("t")->as_array();
        const array& xs = *q.find("x")->as_array();
        if (sr.t.size() < 2) q.fail("t", "fewer than 2 values (" + std::to_string(sr.t.size()) + ")");
        if (sr.x.size() < 2) q.fail("x", "fewer than 2 values (" + std::to_string(sr.x.size()) + ")");
        for (std::size_t i = 1; i < sr.t.size(); ++i)
            if (!rising(sr.t, i))
                q.fail_at(*ts.get(i), q.element_key("t", i), "t must increase strictly: " + shortest_text(sr.t[i]) +
                                                                " follows " + shortest_text(sr.t[i - 1]));
        for (std::size_t i = 1; i < sr.x.size(); ++i)
            if (!rising(sr.x, i))
                q.fail_at(*xs.get(i), q.element_key("x", i), "x must increase strictly: " + shortest_text(sr.x[i]) +
                                                                " follows " + shortest_text(sr.x[i - 1]));
        const array& rows = q.list("dz", "arrays of numbers, one for each time");
        if (rows.size() != sr.t.size())
            q.fail("dz", std::to_string(rows.size()) + " rows, " + q.dotted("t") + " has " + std::to_string(sr.t.size()) +
                             " times");
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const node& row = *rows.get(j);
            const std::string key = q.element_key("dz", j);
            const array* a = row.as_array();
            if (!a) q.fail_at(row, key, "expected an array of numbers, got " + type_text(row));
            if (a->size() != sr.x.size())
                q.fail_at(row, key, std::to_string(a->size()) + " values, " + q.dotted("x") + " has " +
                                        std::to_string(sr.x.size()));
            for (std::size_t i = 0; i < a->size(); ++i)
                sr.dz.push_back(q.number_of(*a->get(i), key + "[" + std::to_string(i + 1) + "]"));
        }
    }

    // The fourth-order linear scheme has no friction term and drives its
    // right end with nothing but a wall or a radiating condition.
    // The water of the initial state at x (m above the datum), as far as
    // the reader can tell without the solver: a solitary wave's and the
    // tilted bay's count as still water.
    double initial_level(double x) const {
        const initial_settings& in = s_.initial;
        switch (in.kind) {
        case initial_kind::rest: return in.level;
        case initial_kind::profile: return geometry::interpolate(in.profile_x, in.profile_level, x);
        case initial_kind::solitary:
        case initial_kind::tilted: return 0.0;
        }
        return 0.0;
    }

    // A wave enters or leaves through an open or driven end: it needs water
    // there. A dry end is most often a bed given as depths, so the message
    // names the sign convention; and a grid with no water at all is refused
    // for the same reason.
    void check_wet_ends(const section& root) const {
        const std::string convention =
            s_.bathymetry.kind == bathymetry_kind::profile
                ? "; bathymetry.z is the bed's elevation, positive up and negative under water: was it given as a depth?"
                : "; the depths of bathymetry kind " + in_quotes(name_of(s_.bathymetry.kind)) +
                      " are positive under water and negative on land";
        for (const bool left : {true, false}) {
            const boundary_settings& end = left ? s_.left : s_.right;
            if (!end_needs_water(s_, left)) continue;
            const double x = left ? 0.0 : length_;
            const double z = 0.0 - geometry::still_depth(s_.bathymetry, x), level = initial_level(x);
            if (level - z > s_.model.dry_limit) continue;
            root.sub(left ? "left" : "right")
                .fail("kind", std::string("the ") + (left ? "left" : "right") + " end (x = " + shortest_text(x) +
                                  " m) is dry: the bed there lies at z = " + shortest_text(z) +
                                  " m, the water at " + shortest_text(level) + " m, and a " +
                                  in_quotes(name_of(end.kind)) + " end needs water over its bed" + convention);
        }
        if (s_.initial.kind == initial_kind::solitary) return;  // its crest stands in water, checked above
        for (int i = 0; i < s_.grid.nodes; ++i) {
            const double x = static_cast<double>(i) * s_.grid.dx;
            if (initial_level(x) + geometry::still_depth(s_.bathymetry, x) > s_.model.dry_limit) return;
        }
        root.sub("bathymetry").fail("kind", "no node of the grid is under water at the start" + convention);
    }

    void check_linear4(const section& root) const {
        if (s_.model.kind != model_kind::linear4) return;
        if (s_.friction.kind != friction_kind::none)
            root.sub("friction").fail("kind", "model kind \"linear4\" has no friction: must be \"none\"");
        if (s_.right.kind != boundary_kind::wall && s_.right.kind != boundary_kind::radiating)
            root.sub("right").fail("kind", "model kind \"linear4\" takes \"wall\" or \"radiating\" here, got " +
                                               in_quotes(name_of(s_.right.kind)));
        if (s_.left.kind == boundary_kind::series)
            root.sub("left").fail("kind", "model kind \"linear4\" takes \"wall\", \"radiating\", \"sine\" or "
                                          "\"pulse\" here, got \"series\"");
    }

    void read_formats(const section& o, output_settings& out) const {
        out.text_enabled = out.netcdf_enabled = false;
        std::vector<std::pair<std::string, const node*>> given;
        const node* n = o.find("format");
        if (n->is_string()) {
            given.emplace_back(*o.text("format"), n);
        } else {
            const array& a = o.list("format", "strings");
            if (a.empty()) o.fail("format", "empty: give " + alternatives(format_names) + ", or both");
            for (std::size_t i = 0; i < a.size(); ++i) {
                const node& e = *a.get(i);
                if (!e.is_string()) o.fail_at(e, o.element_key("format", i), "expected a string, got " + type_text(e));
                given.emplace_back(*e.value<std::string>(), &e);
            }
        }
        for (std::size_t i = 0; i < given.size(); ++i) {
            const auto& [name, where] = given[i];
            bool& enabled = name == "text" ? out.text_enabled : out.netcdf_enabled;
            const std::string key = n->is_string() ? o.dotted("format") : o.element_key("format", i);
            if (name != "text" && name != "netcdf")
                o.fail_at(*where, key, "unknown value " + in_quotes(name) + " (expected " + alternatives(format_names) + ")");
            if (enabled) o.fail_at(*where, key, in_quotes(name) + " given twice");
            enabled = true;
        }
    }

    void read_snapshots(const section& o, output_settings& out) const {
        const output_settings defaults;
        if (o.has("snapshot_steps")) {
            for (const auto k : {"snapshot_interval", "snapshot_first"})
                if (o.has(k)) o.fail_key(k, "does not apply with output.snapshot_steps");
            const array& a = o.list("snapshot_steps", "steps");
            if (a.empty()) o.fail("snapshot_steps", "empty: give at least one step, or leave the key out");
            for (std::size_t i = 0; i < a.size(); ++i) {
                const node& e = *a.get(i);
                const std::string key = o.element_key("snapshot_steps", i);
                const std::int64_t m = o.integer_of(e, key);
                if (m < 1 || m > s_.time.steps)
                    o.fail_at(e, key, "must be a step from 1 to " + std::to_string(s_.time.steps) + ", got " +
                                          std::to_string(m));
                if (!out.snapshot_steps.empty() && m <= out.snapshot_steps.back())
                    o.fail_at(e, key, "steps must increase: " + std::to_string(m) + " follows " +
                                          std::to_string(out.snapshot_steps.back()));
                out.snapshot_steps.push_back(m);
            }
            return;
        }
        out.snapshot_interval = o.whole("snapshot_interval", 1, defaults.snapshot_interval);
        out.snapshot_first = o.whole("snapshot_first", 1, out.snapshot_interval);
    }

    void read_gauges(const section& o, output_settings& out) const {
        if (!o.has("gauges")) return;
        const array& a = o.list("gauges", "tables");
        std::map<std::string, std::string> taken;  // name -> the gauge that has it
        for (std::size_t i = 0; i < a.size(); ++i) {
            const node& e = *a.get(i);
            const std::string key = o.element_key("gauges", i);
            const table* t = e.as_table();
            if (!t) o.fail_at(e, key, "expected a table such as { x = 500.0, name = \"offshore\" }, got " + type_text(e));
            o.ctx().note(key, t->source());
            const section g(o.ctx(), t, key);
            g.refuse_unknown({"x", "name"});
            gauge_settings gauge;
            gauge.x = g.real("x", bound::any, std::nullopt);
            inside_grid(g, "x", gauge.x);
            gauge.name = g.text("name").value_or("gauge" + std::to_string(i + 1));
            if (const std::string why = gauge_name_fault(gauge.name); !why.empty()) g.fail("name", why);
            if (const auto it = taken.find(gauge.name); it != taken.end())
                g.fail("name", "the name " + in_quotes(gauge.name) + " is taken by " + it->second);
            taken.emplace(gauge.name, key);
            out.gauges.push_back(std::move(gauge));
        }
    }

    void read_output(const section& o) {
        o.refuse_unknown();
        const output_settings defaults;
        output_settings& out = s_.output;
        if (o.has("format")) read_formats(o, out);
        out.text = o.choice("text", text_layout_names, defaults.text);
        out.exact = o.flag("exact").value_or(defaults.exact);
        if (out.exact && s_.bathymetry.kind != bathymetry_kind::parabolic_bay)
            o.fail("exact", "needs bathymetry.kind = \"parabolic_bay\", got " + in_quotes(name_of(s_.bathymetry.kind)));
        if (out.exact && s_.initial.kind != initial_kind::tilted)
            o.fail("exact", "needs initial.kind = \"tilted\", got " + in_quotes(name_of(s_.initial.kind)));
        if (out.text == text_layout::level_exact && !out.exact)
            o.fail("text", "\"level_exact\" needs output.exact = true");
        out.log = o.choice("log", run_log_names, s_.model.kind == model_kind::linear4 ? run_log::channel : run_log::beach);
        if (out.log == run_log::bay && !out.exact) o.fail("log", "\"bay\" needs output.exact = true");
        read_snapshots(o, out);
        if (out.text == text_layout::level_list)
            out.node_stride = static_cast<int>(o.whole("node_stride", 1, defaults.node_stride, INT_MAX));
        else if (o.has("node_stride"))
            o.fail_key("node_stride", "does not apply to output.text = " + in_quotes(name_of(out.text)));
        read_gauges(o, out);
        out.gauge_interval = o.whole("gauge_interval", 1, defaults.gauge_interval);
        out.progress_interval = o.whole("progress_interval", 1, defaults.progress_interval);
        out.extremes_after = o.real("extremes_after", bound::non_negative, defaults.extremes_after);
        out.runup_depth = o.real("runup_depth", bound::positive, runup_depth_per_dry_limit * s_.model.dry_limit);
        out.arrival_level = o.real("arrival_level", bound::positive, defaults.arrival_level);
        out.probe_x = 0.5 * length_;
        if (out.log == run_log::bay) {
            out.probe_x = o.real("probe_x", bound::any, out.probe_x);
            inside_grid(o, "probe_x", out.probe_x);
        } else if (o.has("probe_x")) {
            o.fail_key("probe_x", "does not apply to output.log = " + in_quotes(name_of(out.log)));
        }
    }

    context c_;
    const table& doc_;
    std::filesystem::path base_;
    scenario& s_;
    double length_ = 0;
};

}  // namespace

scenario parse_scenario(std::string_view text, const std::string& name, const std::filesystem::path& base_dir,
                        const std::vector<std::string>& sets) {
    check_toml_nesting(text, name);
    table doc;
    try {
        doc = toml::parse(text, std::string(name));
    } catch (const toml::parse_error& e) {
        throw scenario_error(place_text(e.source(), name) + ": " + std::string(e.description()));
    }
    for (const auto& set : sets) apply_assignment(doc, set);
    scenario s;
    s.source = name;
    reader(doc, name, base_dir, s).read();
    return s;
}

scenario read_scenario(const std::filesystem::path& file, const std::vector<std::string>& sets) {
    return parse_scenario(read_text_file(file), file.string(), file.parent_path(), sets);
}

scenario_error error_at(const scenario& s, const std::string& key, const std::string& what) {
    // A key a default filled in is placed at the nearest table the file gave.
    std::string k = key;
    auto it = s.positions.find(k);
    while (it == s.positions.end()) {
        const auto cut = k.find_last_of(".[");
        if (cut == std::string::npos) break;
        k.resize(cut);
        it = s.positions.find(k);
    }
    std::string place = s.source.string();
    if (it != s.positions.end()) {
        const source_position& p = it->second;
        if (!p.assignment.empty())
            place = p.assignment;
        else if (p.line > 0)
            place += ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
    }
    return scenario_error(place + ": " + key + ": " + what);
}

bool same_case(const scenario& a, const scenario& b) {
    auto settings = [](scenario s) {
        s.source.clear();
        s.positions.clear();
        s.bathymetry.file.clear();
        s.initial.file.clear();
        s.left.file.clear();
        s.right.file.clear();
        s.friction.file.clear();
        s.seafloor.file.clear();
        s.grid.file.clear();
        return s;
    };
    return settings(a) == settings(b);
}

bool end_needs_water(const scenario& s, bool left) {
    const boundary_kind end = left ? s.left.kind : s.right.kind, other = left ? s.right.kind : s.left.kind;
    if (end == boundary_kind::wall) return false;
    return end != boundary_kind::radiating || other == boundary_kind::wall;
}

}  // namespace longwave::scenario
