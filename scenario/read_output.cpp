// [output]: the formats, the snapshots, the gauges, the log and the figures
// recorded.
#include "reading.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace longwave::scenario::reading {

namespace {

// What is wrong with a gauge's name, or nothing. The name becomes part of a
// file name, gauge_NAME.dat, inside the run's folder, and of the NetCDF
// file, so it is a plain word: no folder separator, no control character,
// no blank, and short enough for any file system.
std::string gauge_name_fault(std::string_view name) {
    // The limit counts bytes, not characters as a reader sees them: a name of 64 bytes passes, one
    // of 65 is refused with its length in the message.
    constexpr std::size_t longest = 64;
    if (name.empty()) return "must not be empty";
    if (name.size() > longest)
        return "longer than " + std::to_string(longest) + " characters (" + std::to_string(name.size()) + ")";
    // The ranges are spelled out instead of using isalnum, so the answer does not hang on the
    // locale, and the bytes of an accented letter fail the test whether char is signed or not.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
    if (!plain) return "must be made of letters, digits, '_', '-' and '.' only, got " + toml_string(name);
    return {};
}

}  // namespace

// Gathers a lone string or a list of strings into pairs of name and node, so one loop checks both
// forms and each error points at the value to blame. The result of find is used without a null
// test, so the caller must have seen that the key is there, as read_output does.
void reader::read_formats(const section& o, output_settings& out) const {
    // Both flags are cleared because the key replaces the defaults and does not add to them. The
    // loop below also uses them as marks of what was already named.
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
        // Any name but "text" lands on the netcdf flag here, even an unknown one; the unknown name
        // is refused below before the flag is read or set, so that test must stay ahead of the
        // other two lines.
        bool& enabled = name == "text" ? out.text_enabled : out.netcdf_enabled;
        const std::string key = n->is_string() ? o.dotted("format") : o.element_key("format", i);
        if (name != "text" && name != "netcdf")
            o.fail_at(*where, key, "unknown value " + in_quotes(name) + " (expected " + alternatives(format_names) + ")");
        // For ["text", "text"] the second pass finds text_enabled already true and stops at the
        // second element.
        if (enabled) o.fail_at(*where, key, in_quotes(name) + " given twice");
        enabled = true;
    }
}

// Takes either an explicit list of steps or an interval with a first step, not both. The list is
// checked against s_.time.steps, so the run's length must have been read before this.
void reader::read_snapshots(const section& o, output_settings& out) const {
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
            // Comparing with the last accepted step is enough to keep the whole list sorted and
            // free of duplicates: in 10, 20, 20 the third entry fails, since 20 <= 20.
            if (!out.snapshot_steps.empty() && m <= out.snapshot_steps.back())
                o.fail_at(e, key, "steps must increase: " + std::to_string(m) + " follows " +
                                      std::to_string(out.snapshot_steps.back()));
            out.snapshot_steps.push_back(m);
        }
        return;
    }
    out.snapshot_interval = o.whole("snapshot_interval", 1, defaults.snapshot_interval);
    // The first snapshot falls back on the interval just read, not on a fixed default: an interval
    // of 50 alone gives a first step of 50. The interval must therefore be read first.
    out.snapshot_first = o.whole("snapshot_first", 1, out.snapshot_interval);
}

// Without the key the gauges stay as they were, and an empty array adds none. Each table becomes a
// section of its own, so that its errors carry the gauge's element key.
void reader::read_gauges(const section& o, output_settings& out) const {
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
        // Unnamed gauges are numbered by their place in the array, from 1. The default goes
        // through the same checks as a given name: if the first gauge is called "gauge2" and the
        // second has no name, the second is refused as a duplicate.
        gauge.name = g.text("name").value_or("gauge" + std::to_string(i + 1));
        if (const std::string why = gauge_name_fault(gauge.name); !why.empty()) g.fail("name", why);
        if (const auto it = taken.find(gauge.name); it != taken.end())
            g.fail("name", "the name " + in_quotes(gauge.name) + " is taken by " + it->second);
        // The name is copied into the map before the next line moves the gauge away; swapped, the
        // map could record an emptied name and miss later duplicates.
        taken.emplace(gauge.name, key);
        out.gauges.push_back(std::move(gauge));
    }
}

// Several defaults and checks depend on the model, bathymetry, initial and time settings and on
// length_, so those must be filled in before this runs. Within the table, exact comes before the
// checks of text and log, text before node_stride, and log before probe_x.
void reader::read_output(const section& o) {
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
    // The default follows the solver: channel for linear4, beach for the others. The bay log has
    // to be asked for, and only goes with the exact solution.
    out.log = o.choice("log", run_log_names, s_.model.kind == model_kind::linear4 ? run_log::channel : run_log::beach);
    if (out.log == run_log::bay && !out.exact) o.fail("log", "\"bay\" needs output.exact = true");
    read_snapshots(o, out);
    // The upper bound INT_MAX is what lets the cast to int keep the value. Under other layouts a
    // given stride is refused instead of being silently ignored.
    if (out.text == text_layout::level_list)
        out.node_stride = static_cast<int>(o.whole("node_stride", 1, defaults.node_stride, INT_MAX));
    else if (o.has("node_stride"))
        o.fail_key("node_stride", "does not apply to output.text = " + in_quotes(name_of(out.text)));
    read_gauges(o, out);
    out.gauge_interval = o.whole("gauge_interval", 1, defaults.gauge_interval);
    out.progress_interval = o.whole("progress_interval", 1, defaults.progress_interval);
    out.extremes_after = o.real("extremes_after", bound::non_negative, defaults.extremes_after);
    // The default is a multiple of the dry limit in force, so changing model.dry_limit moves it
    // too unless runup_depth is given.
    out.runup_depth = o.real("runup_depth", bound::positive, runup_depth_per_dry_limit * s_.model.dry_limit);
    out.arrival_level = o.real("arrival_level", bound::positive, defaults.arrival_level);
    // The middle of the grid, 500 m for a length of 1000 m, is stored whatever the log; only the
    // bay log lets the key override it.
    out.probe_x = 0.5 * length_;
    if (out.log == run_log::bay) {
        out.probe_x = o.real("probe_x", bound::any, out.probe_x);
        inside_grid(o, "probe_x", out.probe_x);
    } else if (o.has("probe_x")) {
        o.fail_key("probe_x", "does not apply to output.log = " + in_quotes(name_of(out.log)));
    }
}

}  // namespace longwave::scenario::reading
