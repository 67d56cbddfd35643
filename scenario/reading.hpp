// The reader's machinery, shared by the readers of the tables: where each
// value was written (the context), the messages' places, types and key
// suggestions, the bounds of a number, the section (a table with the readers
// of its values), and the reader of a whole scenario, one member per table.
#pragma once

#include "reader.hpp"
#include "texts.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace longwave::scenario::reading {

using toml::array;
using toml::node;
using toml::table;

// "a string", "an integer", ...: what a value of the file is.
std::string type_text(const node& n);
// What was given where a number belongs: its type, and a string's text.
std::string given_text(const node& n);
// Whether the value came from a --set assignment rather than the file.
bool from_assignment(const toml::source_region& r);
// "FILE:LINE:COLUMN", or the file or the assignment alone.
std::string place_text(const toml::source_region& r, const std::string& name);
std::string in_quotes(std::string_view s);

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

// Edit distance with a swap of two neighbours as one edit.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The keys each table of a scenario may hold ("" is the file's top level).
using key_list = std::vector<std::string_view>;
const key_list& keys_of_table(std::string_view table_name);
// "[friction] (friction.n)" for a key that lives in other tables than the
// one it was given in; empty when it lives nowhere else.
std::string other_homes(std::string_view key, std::string_view given_in);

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
std::string single_precision_fault(double v);

// What is wrong with a table's value at abscissa x, or nothing.
using value_check = std::function<std::string(double value, double x)>;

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
    // A key the table's kind asks for, where a --set gave that kind, is
    // missing for the assignment's sake: it names the assignment, not the
    // file's table.
    [[noreturn]] void missing(std::string_view k, const std::string& expected) const {
        const node* kind = k == "kind" ? nullptr : find("kind");
        c_->fail(kind && from_assignment(kind->source()) ? &kind->source() : own(), dotted(k),
                 "missing (" + expected + ")");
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

// Applies one --set assignment, KEY=VALUE, to the scenario's tables.
void apply_assignment(table& doc, const std::string& assignment);

// What the first column of a table must reach over: a profile's x the
// grid, [0, grid length] m; a series' t the run, [0, duration] s.
struct span {
    double end;
    std::string_view whole;  // "the profile must cover the grid"
    std::string_view unit;   // after the interval: "" or " s"
};

// The check set by check_generated_grids_with (reader.hpp), or none.
extern void (*layout_check)(const scenario&);

class reader {
public:
    reader(const table& doc, const std::string& name, std::filesystem::path base_dir, scenario& s)
        : doc_(doc), base_(std::move(base_dir)), s_(s) {
        c_.name = name;
        c_.positions = &s.positions;
    }

    void read();


private:
    static std::string kind_text(const section& sec, std::string_view kind);
    void inside_grid(const section& sec, std::string_view k, double x) const;
    void read_model(const section& m);
    static breaking_settings read_breaking(const section& b);
    void read_grid(const section& g);
    static void check_edges(const std::vector<double>& e, const std::function<void(std::size_t, const std::string&)>& fail);
    static void set_cells(grid_settings& gr);
    void generate_grid(const section& g);
    void read_time(const section& t);
    std::filesystem::path read_profile(const section& sec, const std::vector<std::string>& columns,
                                       const std::vector<std::vector<double>*>& out, const value_check& values = {});
    std::filesystem::path read_table(const section& sec, const std::vector<std::string>& columns,
                                     const std::vector<std::vector<double>*>& out, const span& sp,
                                     std::size_t required, const value_check& values = {});
    void read_bathymetry(const section& b);
    void read_initial(const section& i);
    void read_boundary(const section& e, boundary_settings& bd);
    void check_zone_width(const section& e, double width, bool generating) const;
    void read_friction(const section& f);
    void read_coefficient(const section& f, const char* key, double& uniform);
    void read_source(const section& q);
    void read_displacement_table(const section& q, source_settings& sr);
    double initial_level(double x) const;
    void check_wet_ends(const section& root) const;
    void check_still_level(const section& root) const;
    void check_linear4(const section& root) const;
    void read_formats(const section& o, output_settings& out) const;
    void read_snapshots(const section& o, output_settings& out) const;
    void read_gauges(const section& o, output_settings& out) const;
    void read_output(const section& o);

    context c_;
    const table& doc_;
    std::filesystem::path base_;
    scenario& s_;
    double length_ = 0;
};

}  // namespace longwave::scenario::reading
