/*
 * Turns the text of varied keys into a list of runs, and keeps that list in a TOML file that can
 * be read back and compared. A key's text becomes an axis of value texts, and define joins the
 * axes with a base scenario and its digest. No list of runs is stored: run_values works out a
 * run's values from its index and the axes alone, and run_sets and run_name build on the same
 * index. That makes the order of axes and values part of a sweep's identity. Counts are checked by
 * checked_run_count in define and read_definition, and the later functions rely on it.
 */
#include "definition.hpp"

#include "digest.hpp"
#include "regular_file.hpp"
#include "pre_run_sheet.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "texts.hpp"
#include "writer.hpp"

#include <toml++/toml.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace longwave::sweep {
namespace {

namespace fs = std::filesystem;

// Enough for any study a folder of run folders can hold, and far from
// overflowing the product.
constexpr std::size_t most_runs = 1000000;

// sweep.toml holds at most that many values of a few keys.
constexpr std::size_t definition_limit = std::size_t{256} << 20;

// Strips spaces and tabs only, and gives an empty view for a blank text. The result points into
// the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Splits at the separator where it stands outside strings and brackets, so
// that "[1, 2]" or "\"a,b\"" stay one value.
std::vector<std::string_view> split_top_level(std::string_view s, char separator) {
    // The parts are views into s, untrimmed, one more than the separators that count. An empty
    // text therefore gives one empty part, and "1,2," gives three, the last empty, which
    // parse_vary then refuses.
    std::vector<std::string_view> parts;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            // Skips the escaped character, so that \" does not end the string. Single-quoted TOML
            // strings have no escapes, hence the test on the quote.
            if (c == '\\' && quote == '"') ++i;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        else if (c == '[' || c == '{') ++depth;
        else if (c == ']' || c == '}') --depth;
        else if (c == separator && depth == 0) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

// True only when the whole trimmed text is one number that fits T: "8s" fails because the
// conversion stops before the end. The value is to be used only after true. For doubles from_chars
// also takes "inf" and "nan", so the caller tests for finite numbers itself.
template <class T>
bool read_number(std::string_view text, T& value) {
    text = trim(text);
    if (text.empty()) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// With '=' and quotes kept out of keys, the first '=' of a KEY=VALUE text is where the value
// starts. The cast is needed because isalnum is undefined for negative char values.
bool plain_key(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Being noreturn, it can end a lambda that returns a value, as read_definition's do.
[[noreturn]] void refuse(const fs::path& file, const std::string& what) {
    throw sweep_error(file.string() + ": " + what);
}

}  // namespace

// Count must be at least 1, which parse_vary checks. A count of 1 gives start alone and would
// otherwise divide by zero. For 0, 1 and 5 the loop gives 0, 0.25, 0.5 and 0.75; stop is then
// added as it is, so that rounding cannot shift the end point.
std::vector<double> spaced_values(double start, double stop, std::int64_t count) {
    if (count == 1) return {start};
    std::vector<double> v;
    v.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i + 1 < count; ++i)
        v.push_back(start + (stop - start) * static_cast<double>(i) / static_cast<double>(count - 1));
    v.push_back(stop);
    return v;
}

axis parse_vary(std::string_view text) {
    const std::string place = "--vary " + std::string(text);
    // The first '=' divides key from value, so a value may hold others, as in an inline table.
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) throw sweep_error(place + ": expected KEY=V1,V2,... or KEY=START:STOP:COUNT");
    axis a;
    a.written = std::string(text);
    a.key = std::string(trim(text.substr(0, eq)));
    if (!plain_key(a.key))
        throw sweep_error(place + ": \"" + a.key + "\" is not a scenario key (such as left.period)");
    const std::vector<std::string_view> items = split_top_level(text.substr(eq + 1), ',');
    // Only a single item of exactly three parts is a range, and from there a bad number is an
    // error, not a list value. A quoted "a:b:c" stays one part and goes on to the list below.
    if (items.size() == 1) {
        const std::vector<std::string_view> range = split_top_level(items[0], ':');
        if (range.size() == 3) {
            double start = 0, stop = 0;
            std::int64_t count = 0;
            if (!read_number(range[0], start) || !std::isfinite(start) || !read_number(range[1], stop) ||
                !std::isfinite(stop))
                throw sweep_error(place + ": START and STOP of START:STOP:COUNT must be finite numbers");
            if (!read_number(range[2], count) || count < 1)
                throw sweep_error(place + ": COUNT of START:STOP:COUNT must be a whole number of at least 1");
            // Tested before the values are made, so that a huge COUNT is refused without first
            // filling memory.
            if (static_cast<std::uint64_t>(count) > most_runs)
                throw sweep_error(place + ": COUNT above " + std::to_string(most_runs));
            for (const double v : spaced_values(start, stop, count)) a.values.push_back(scenario::shortest_text(v));
            return a;
        }
    }
    for (const std::string_view item : items) {
        const std::string_view value = trim(item);
        if (value.empty()) throw sweep_error(place + ": an empty value in the list");
        a.values.emplace_back(value);
    }
    return a;
}

definition define(const fs::path& base, std::vector<std::string> sets, std::vector<axis> axes, bool zip) {
    // The later checks read axes.front(), so an empty list has to be refused first.
    if (axes.empty()) throw sweep_error("--vary: a sweep needs at least one varied key");
    std::set<std::string> keys;
    for (const axis& a : axes)
        if (!keys.insert(a.key).second) throw sweep_error("--vary " + a.written + ": " + a.key + " is varied twice");
    if (zip)
        for (const axis& a : axes)
            if (a.values.size() != axes.front().values.size())
                throw sweep_error("--zip: the varied lists must be as long as each other: " + axes.front().key +
                                  " has " + std::to_string(axes.front().values.size()) + " values, " + a.key +
                                  " has " + std::to_string(a.values.size()));
    // Called for its exceptions alone. Like the checks above it needs no file, so a bad command
    // line is refused before the base is read.
    checked_run_count(axes, zip, "--vary");

    definition def;
    def.base = absolute_path(base, "the base scenario").lexically_normal();
    def.sets = std::move(sets);
    def.axes = std::move(axes);
    def.zip = zip;
    // Reads through def.base and def.sets, because sets has been moved from by now. The digest
    // does not cover the axes, which is why difference compares them separately.
    def.base_digest = sha256_hex(scenario::resolved_toml(scenario::read_scenario(def.base, def.sets)));
    return def;
}

namespace {

// The assignment of a refused run that is refused by itself, over the base
// scenario with the sweep's --set alone: the value to name. None where only
// the run's combination of values is refused.
std::optional<std::size_t> refused_alone(const definition& def, const std::vector<std::string>& values,
                                         std::string& why) {
    // Tries the axes in order and stops at the first value refused alone, replacing why with that
    // refusal's text. When none is, why keeps the text of the whole run's refusal.
    for (std::size_t k = 0; k < def.axes.size(); ++k) {
        std::vector<std::string> sets = def.sets;
        sets.push_back(def.axes[k].key + "=" + values[k]);
        try {
            runner::derive(scenario::read_scenario(def.base, sets));
        } catch (const scenario::scenario_error& e) {
            why = e.what();
            return k;
        }
    }
    return std::nullopt;
}

}  // namespace

void check_values(const definition& def) {
    // Run `index` holds value j of axis k with the other axes at their
    // first values: the first run that holds it.
    std::size_t stride = 1;
    // Index 0 holds the first value of every axis and would come up once per axis; the set has it
    // read once. Zipped, the first pass covers every run and the other axes add nothing.
    std::set<std::size_t> checked;
    // Goes from the last axis back, so that stride is the product of the lengths after axis k,
    // matching run_values. With axes of 2 and 3 values the last gives runs 0, 1 and 2 and the
    // first gives 0 and 3: four of the six runs are read.
    for (std::size_t k = def.axes.size(); k-- > 0;) {
        const axis& a = def.axes[k];
        for (std::size_t j = 0; j < a.values.size(); ++j) {
            const std::size_t index = def.zip ? j : j * stride;
            if (!checked.insert(index).second) continue;
            try {
                runner::derive(scenario::read_scenario(def.base, run_sets(def, index)));
            } catch (const scenario::scenario_error& e) {
                const std::string run = "run " + run_name(index, run_count(def));
                const std::vector<std::string> v = run_values(def, index);
                std::string why = e.what();
                // The run holds the first value of every other axis: the
                // refusal may be theirs. A zipped run is named whole.
                if (const std::optional<std::size_t> wrong = def.zip ? std::nullopt : refused_alone(def, v, why))
                    throw sweep_error("--vary " + def.axes[*wrong].written + ": the value " + v[*wrong] +
                                      " is refused (" + run + "), nothing was made: " + why);
                std::string values;
                for (std::size_t i = 0; i < v.size(); ++i)
                    values += (i ? ", " : "") + def.axes[i].key + "=" + v[i];
                throw sweep_error((def.zip ? "--zip: " : "--vary: ") + run + " (" + values +
                                  ") is refused, nothing was made: " + why);
            }
        }
        stride *= a.values.size();
    }
}

// Expects at least one axis, and lists of equal length when zipped, since the count is then simply
// the last list's length. Both callers check this first.
std::size_t checked_run_count(const std::vector<axis>& axes, bool zip, const std::string& where) {
    std::size_t count = 1;
    for (const axis& a : axes) {
        // Must come before the division below, which an empty list would turn into a division by
        // zero.
        if (a.values.empty()) throw sweep_error(where + ": " + a.key + " has no values");
        if (zip) {
            count = a.values.size();
        } else {
            // Dividing the bound tests the product without forming it. After 1000 values, a list
            // of 1000 passes (1000 is not above 1000), while one of 1001 is refused (1000 is above
            // 999).
            if (count > most_runs / a.values.size())
                throw sweep_error(where + ": the product of the varied values exceeds " + std::to_string(most_runs) +
                                  " runs");
            count *= a.values.size();
        }
    }
    // Matters for zipped lists, which skip the product test above.
    if (count > most_runs) throw sweep_error(where + ": more than " + std::to_string(most_runs) + " runs");
    return count;
}

// Works on the path's text, so the path need not exist. The result is not normalized; callers that
// compare or store it do that themselves.
fs::path absolute_path(const fs::path& path, const std::string& what) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        throw sweep_error(path.string() + ": " + what + ": the working folder cannot be found (" + ec.message() +
                          "); give an absolute path");
    return absolute;
}

// Multiplies without a bound, relying on checked_run_count having passed these axes.
std::size_t run_count(const definition& def) {
    if (def.axes.empty()) return 0;
    if (def.zip) return def.axes.front().values.size();
    std::size_t count = 1;
    for (const axis& a : def.axes) count *= a.values.size();
    return count;
}

std::vector<std::string> run_values(const definition& def, std::size_t index) {
    std::vector<std::string> values(def.axes.size());
    // Reads the index as a number whose digits are the axes, the last axis lowest, so the loop has
    // to run backwards. With axes of 2 and 3 values, index 4 gives 4 % 3 = 1 for the last, then 4
    // / 3 = 1 and 1 % 2 = 1 for the first: the second value of both. Zipped, the index picks the
    // same place in each list and must be below their length.
    for (std::size_t k = def.axes.size(); k-- > 0;) {
        const std::vector<std::string>& v = def.axes[k].values;
        if (def.zip) {
            values[k] = v[index];
        } else {
            values[k] = v[index % v.size()];
            index /= v.size();
        }
    }
    return values;
}

// Lets the TOML parser undo quotes and escapes. A number, a list or a text that does not parse
// falls through to the last line unchanged.
std::string plain_value(std::string_view value) {
    try {
        const toml::table t = toml::parse("v = " + std::string(value));
        if (const auto text = t["v"].value<std::string>()) return *text;
    } catch (const toml::parse_error&) {
    }
    return std::string(value);
}

std::vector<std::string> run_sets(const definition& def, std::size_t index) {
    std::vector<std::string> sets = def.sets;
    const std::vector<std::string> values = run_values(def, index);
    for (std::size_t k = 0; k < def.axes.size(); ++k) sets.push_back(def.axes[k].key + "=" + values[k]);
    return sets;
}

// The width depends on count, so every caller must pass the whole sweep's count or it will name
// another folder. Up to 9999 runs the names have four digits; from 10000 the first is "00001".
// Equal widths make the names sort in run order. The limit on width ends the loop before an
// overflowed c could keep it going.
std::string run_name(std::size_t index, std::size_t count) {
    std::size_t width = 4;
    for (std::size_t c = 10000; c <= count && width < 20; c *= 10) ++width;
    std::string n = std::to_string(index + 1);
    return std::string(width > n.size() ? width - n.size() : 0, '0') + n;
}

std::string definition_toml(const definition& def) {
    using scenario::toml_string;
    std::string t =
        "# The sweep this folder holds. longwave sweep refuses another sweep here and\n"
        "# resumes this one; longwave sweep --collect reads the runs from it.\n";
    t += "base = " + toml_string(def.base.string()) + "\n";
    t += "base_digest = " + toml_string(def.base_digest) + "\n";
    t += "set = [";
    for (std::size_t i = 0; i < def.sets.size(); ++i) t += (i ? ", " : "") + toml_string(def.sets[i]);
    t += "]\n";
    t += std::string("zip = ") + (def.zip ? "true" : "false") + "\n";
    // For people reading the file: read_definition ignores it and counts from the lists.
    t += "runs = " + std::to_string(run_count(def)) + "\n";
    // The [[vary]] tables must come last, since in TOML a plain key after such a header would
    // belong to that table.
    for (const axis& a : def.axes) {
        t += "\n[[vary]]\nkey = " + toml_string(a.key) + "\nwritten = " + toml_string(a.written) + "\nvalues = [";
        for (std::size_t i = 0; i < a.values.size(); ++i) t += (i ? ", " : "") + toml_string(a.values[i]);
        t += "]\n";
    }
    return t;
}

definition read_definition(const fs::path& file) {
    toml::table doc;
    try {
        std::string why;
        const std::optional<std::string> text = read_regular_file(file, definition_limit, &why, false);
        if (!text) refuse(file, "cannot be read: " + why);
        doc = toml::parse(*text, file.string());
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        if (where.line == 0) refuse(file, std::string(e.description()));
        throw sweep_error(file.string() + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) +
                          ": " + std::string(e.description()));
    }
    const auto text = [&](const toml::node_view<toml::node>& n, const std::string& key) {
        if (const auto v = n.value<std::string>()) return *v;
        refuse(file, key + ": missing or not a string");
    };
    // An empty list is accepted here, as a sweep may have no shared assignments; the values of an
    // axis are tested for it separately.
    const auto texts = [&](const toml::node_view<toml::node>& n, const std::string& key) {
        const toml::array* list = n.as_array();
        if (list == nullptr) refuse(file, key + ": missing or not a list");
        std::vector<std::string> out;
        for (const toml::node& item : *list) {
            const auto v = item.value<std::string>();
            if (!v) refuse(file, key + ": an item that is not a string");
            out.push_back(*v);
        }
        return out;
    };
    definition def;
    def.base = text(doc["base"], "base");
    def.base_digest = text(doc["base_digest"], "base_digest");
    def.sets = texts(doc["set"], "set");
    const auto zip = doc["zip"].value<bool>();
    if (!zip) refuse(file, "zip: missing or not true/false");
    def.zip = *zip;
    toml::array* vary = doc["vary"].as_array();
    if (vary == nullptr || vary->empty()) refuse(file, "vary: missing");
    for (std::size_t i = 0; i < vary->size(); ++i) {
        // An item that is not a table gives empty views for its keys, so it is refused as a
        // missing key. The place in the message counts from 1.
        const toml::node_view<toml::node> v{vary->get(i)};
        const std::string where = "vary[" + std::to_string(i + 1) + "].";
        axis a;
        a.key = text(v["key"], where + "key");
        a.written = text(v["written"], where + "written");
        a.values = texts(v["values"], where + "values");
        if (a.values.empty()) refuse(file, where + "values: empty");
        def.axes.push_back(std::move(a));
    }
    // Has to precede the count below, which takes one list's length for all, and run_values, which
    // uses one index in every list.
    if (def.zip)
        for (const axis& a : def.axes)
            if (a.values.size() != def.axes.front().values.size()) refuse(file, "vary: lists of unequal length with zip");
    // The file may have been edited or damaged: its runs are counted anew,
    // within the bound of a sweep on the command line.
    checked_run_count(def.axes, def.zip, file.string() + ": vary");
    return def;
}

// The shared assignments are not compared, as the digest covers their effect. The original --vary
// text is not compared either, so a range and a list that give the same value texts are the same
// sweep.
std::string difference(const definition& held, const definition& wanted) {
    if (held.base_digest != wanted.base_digest)
        return "its base scenario differs (resolved digest " + held.base_digest.substr(0, 12) + " there, " +
               wanted.base_digest.substr(0, 12) + " now)";
    if (held.zip != wanted.zip) return std::string("it was ") + (held.zip ? "" : "not ") + "zipped";
    if (held.axes.size() != wanted.axes.size())
        return "it varies " + std::to_string(held.axes.size()) + " keys, not " + std::to_string(wanted.axes.size());
    // Compares place by place, because the same keys in another order would number the runs
    // differently. Values are compared as texts, so 1 and 1.0 differ.
    for (std::size_t k = 0; k < held.axes.size(); ++k) {
        const axis& h = held.axes[k];
        const axis& w = wanted.axes[k];
        if (h.key != w.key) return "its varied key " + std::to_string(k + 1) + " is " + h.key + ", not " + w.key;
        if (h.values != w.values) return "it varies " + h.key + " over other values (--vary " + h.written + ")";
    }
    return {};
}

}  // namespace longwave::sweep
