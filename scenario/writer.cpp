/*
 * Builds the TOML text of a resolved scenario in one pass, section by section, into a single
 * string. resolved_toml picks the keys that belong to each chosen kind, and toml_text formats them
 * through texts.hpp, so numbers keep their exact value and strings are escaped. The order of calls
 * matters: in TOML a key belongs to the last table header above it, so a section's keys must
 * follow its table() call and come before the next one.
 */
#include "writer.hpp"

#include "texts.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace longwave::scenario {

namespace {

// An append-only buffer of TOML lines. It does not check for repeated keys or tables, which TOML
// forbids, so the caller must write each one once. Keys and table names go out as they are, so
// they must be valid bare or dotted keys; only values passed to text() are quoted here.
class toml_text {
public:
    void comment(const std::string& text) { out_ += "# " + text + "\n"; }
    // A blank line separates a table from what stands above it, except at the very start of the
    // text.
    void table(const char* name) { out_ += std::string(out_.empty() ? "" : "\n") + "[" + name + "]\n"; }
    // The value must already be valid TOML: the typed methods format theirs and end up here, and
    // list() does so for short arrays.
    void raw(const char* key, const std::string& value) { out_ += std::string(key) + " = " + value + "\n"; }
    void number(const char* key, double v) { raw(key, toml_float(v)); }
    void integer(const char* key, std::int64_t v) { raw(key, std::to_string(v)); }
    void text(const char* key, std::string_view v) { raw(key, toml_string(v)); }
    void flag(const char* key, bool v) { raw(key, v ? "true" : "false"); }

    // Long arrays a few values a line, so that a profile stays readable.
    void numbers(const char* key, const std::vector<double>& v) {
        std::vector<std::string> items;
        items.reserve(v.size());
        for (const double x : v) items.push_back(toml_float(x));
        list(key, items);
    }
    void integers(const char* key, const std::vector<std::int64_t>& v) {
        std::vector<std::string> items;
        items.reserve(v.size());
        for (const std::int64_t m : v) items.push_back(std::to_string(m));
        list(key, items);
    }
    // Takes items already formatted as TOML. Up to per_line of them go on one line, and an empty
    // vector gives "[]"; more are broken into indented rows. With 9 items and the default of 8,
    // the first row holds eight and ends in a comma, and the second holds the ninth without one.
    void list(const char* key, const std::vector<std::string>& items, std::size_t per_line = 8) {
        if (items.size() <= per_line) {
            std::string line;
            for (const auto& item : items) line += (line.empty() ? "" : ", ") + item;
            raw(key, "[" + line + "]");
            return;
        }
        out_ += std::string(key) + " = [\n";
        for (std::size_t i = 0; i < items.size(); i += per_line) {
            out_ += "  ";
            // Three cases for the separator: none after the last item of all, a bare comma at the
            // end of a row so that no trailing space is left, and a comma with a space within a
            // row.
            for (std::size_t j = i; j < items.size() && j < i + per_line; ++j)
                out_ += items[j] + (j + 1 < items.size() ? (j + 1 < i + per_line ? ", " : ",") : "");
            out_ += "\n";
        }
        out_ += "]\n";
    }

    // Moves the text out, so it is the last call on the object.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Writes one end of the grid; name is the table, "left" or "right". The series and paddle kinds
// return early, so the keys below them, relaxation_width included, are written only for the other
// kinds.
void write_boundary(toml_text& t, const char* name, const boundary_settings& b) {
    t.table(name);
    t.text("kind", name_of(b.kind));
    if (b.kind == boundary_kind::series) {
        t.numbers("t", b.series_t);
        t.numbers("level", b.series_level);
        // An empty velocity means that only the level was given. Leaving the key out keeps that
        // distinct from an array of values.
        if (!b.series_velocity.empty()) t.numbers("velocity", b.series_velocity);
        return;
    }
    if (b.kind == boundary_kind::paddle) {
        t.numbers("t", b.series_t);
        t.numbers("velocity", b.series_velocity);
        return;
    }
    if (b.kind == boundary_kind::sine || b.kind == boundary_kind::pulse) {
        t.number("amplitude", b.amplitude);
        t.number("period", b.period);
    }
    if (b.kind == boundary_kind::pulse) t.number("periods", b.periods);
    if (b.relaxation_width) t.number("relaxation_width", *b.relaxation_width);
}

}  // namespace

std::string resolved_toml(const scenario& s) {
    toml_text t;
    t.comment("The scenario as run: every value that applies, defaults filled in, profiles inline.");
    // The title is a top-level key, so it has to come before the first table header.
    t.text("title", s.title);

    const model_settings& m = s.model;
    t.table("model");
    t.text("kind", name_of(m.kind));
    t.number("g", m.g);
    t.number("dry_limit", m.dry_limit);
    if (m.kind == model_kind::runup) t.integer("shoreline_passes", m.shoreline_passes);
    if (m.kind == model_kind::fv || m.kind == model_kind::sgn) {
        t.integer("order", m.order);
        t.text("limiter", m.limiter);
    }
    // An unset cfl leaves the key out instead of writing a number in its place.
    if (m.cfl && m.kind != model_kind::linear4) t.number("cfl", *m.cfl);
    if (m.kind == model_kind::sgn) {
        t.number("dispersion_alpha", m.dispersion_alpha);
        t.number("dispersion_depth", m.dispersion_depth);
        // This header closes [model]: a model key written after it would land in model.breaking.
        t.table("model.breaking");
        t.flag("enabled", m.breaking.enabled);
        t.number("onset", m.breaking.onset);
        t.number("stop", m.breaking.stop);
        t.number("reach", m.breaking.reach);
    }

    t.table("grid");
    const grid_settings& gr = s.grid;
    switch (gr.spacing) {
    case grid_spacing::uniform:
        t.integer("nodes", gr.nodes);
        t.number("dx", gr.dx);
        if (gr.geometry != grid_geometry::plane) t.text("geometry", name_of(gr.geometry));
        break;
    case grid_spacing::edges:
        t.text("spacing", name_of(gr.spacing));
        t.numbers("edges", gr.edges);
        // The cell count follows from the edges, so it is told as a comment and not as a key.
        t.comment(std::to_string(gr.nodes) + " cells");
        break;
    case grid_spacing::generated:
        t.text("spacing", name_of(gr.spacing));
        // Only the rule's parameters are written here, not the edges and centres resolved from it,
        // nor dx.
        t.number("dx_min", gr.dx_min);
        t.number("shallow_depth", gr.shallow_depth);
        t.number("max_ratio", gr.max_ratio);
        t.number("length", gr.length);
        t.comment(std::to_string(gr.nodes) + " cells");
        break;
    }

    // The duration as written, when it was, reads back as the same steps.
    t.table("time");
    t.number("dt", s.time.dt);
    // Either duration or steps is written as a key, never both; with a duration the step count is
    // only a comment.
    if (s.time.duration) {
        t.number("duration", *s.time.duration);
        t.comment(std::to_string(s.time.steps) + " steps");
    } else {
        t.integer("steps", s.time.steps);
    }

    const bathymetry_settings& b = s.bathymetry;
    t.table("bathymetry");
    t.text("kind", name_of(b.kind));
    switch (b.kind) {
    case bathymetry_kind::plane_beach:
        t.number("offshore_depth", b.offshore_depth);
        t.number("flat_length", b.flat_length);
        t.number("slope", b.slope);
        break;
    case bathymetry_kind::parabolic_bay:
        t.number("centre_depth", b.centre_depth);
        t.number("half_width", b.half_width);
        t.number("centre", b.centre);
        break;
    case bathymetry_kind::flat: t.number("depth", b.depth); break;
    case bathymetry_kind::profile:
        // The points themselves are written and not the path of the CSV file, so the text does not
        // depend on that file. The values are bed elevations, positive up, hence the key z and not
        // depth.
        t.numbers("x", b.profile_x);
        t.numbers("z", b.profile_value);
        break;
    }

    const initial_settings& in = s.initial;
    t.table("initial");
    t.text("kind", name_of(in.kind));
    switch (in.kind) {
    case initial_kind::rest: t.number("level", in.level); break;
    case initial_kind::solitary:
        t.number("height", in.height);
        t.number("crest", in.crest);
        t.text("direction", in.direction);
        t.text("velocity_law", in.velocity_law);
        break;
    case initial_kind::tilted: t.number("amplitude", in.amplitude); break;
    case initial_kind::profile:
        t.numbers("x", in.profile_x);
        t.numbers("level", in.profile_level);
        t.numbers("velocity", in.profile_velocity);
        break;
    }

    write_boundary(t, "left", s.left);
    write_boundary(t, "right", s.right);

    const friction_settings& f = s.friction;
    t.table("friction");
    t.text("kind", name_of(f.kind));
    // The law decides the key of the coefficient, for a single value and a profile alike. For
    // friction none this gives "n", but the tests below keep it from being used.
    const char* coefficient = f.kind == friction_kind::quadratic ? "cf" : "n";
    // A profile takes the place of the single value, so cf or n appears once, as an array or as a
    // number.
    if (f.kind != friction_kind::none && !f.profile_x.empty()) {
        t.numbers("x", f.profile_x);
        t.numbers(coefficient, f.profile_value);
    } else if (f.kind != friction_kind::none) {
        t.number(coefficient, f.kind == friction_kind::quadratic ? f.cf : f.n);
    }
    if (f.kind != friction_kind::none) t.number("min_depth", f.min_depth);

    const source_settings& q = s.seafloor;
    // Without a moving seafloor the whole table is left out, unlike friction, which still writes
    // its kind.
    if (q.kind != source_kind::none) {
        t.table("source");
        t.text("kind", name_of(q.kind));
    }
    if (q.kind == source_kind::table) {
        t.numbers("t", q.t);
        t.numbers("x", q.x);
        // One array of dz for each time.
        std::vector<std::string> rows;
        // dz is flat with x running fastest, and must hold t.size() * x.size() values, since the
        // index is not checked. With three abscissae, dz[4] is the value at t[1], x[1], the second
        // item of the second row.
        for (std::size_t j = 0; j < q.t.size(); ++j) {
            std::string row;
            for (std::size_t i = 0; i < q.x.size(); ++i)
                row += (i == 0 ? "" : ", ") + toml_float(q.dz[j * q.x.size() + i]);
            rows.push_back("[" + row + "]");
        }
        // One row per line, so each line of the text is one time.
        t.list("dz", rows, 1);
    }
    if (q.kind == source_kind::okada) {
        t.number("top_x", q.top_x);
        t.number("top_depth", q.top_depth);
        t.number("dip", q.dip);
        t.number("width", q.width);
        t.number("slip", q.slip);
        t.number("rake", q.rake);
        t.text("dips_towards", q.dips_towards);
        t.number("rise_time", q.rise_time);
    }

    const output_settings& o = s.output;
    t.table("output");
    // With both outputs off this stays empty and is written as "[]", so the choice is still
    // explicit.
    std::vector<std::string> formats;
    if (o.text_enabled) formats.push_back(toml_string("text"));
    if (o.netcdf_enabled) formats.push_back(toml_string("netcdf"));
    t.list("format", formats);
    t.text("text", name_of(o.text));
    // Explicit steps replace the interval rule, so only the form in use is written.
    if (!o.snapshot_steps.empty()) {
        t.integers("snapshot_steps", o.snapshot_steps);
    } else {
        t.integer("snapshot_interval", o.snapshot_interval);
        t.integer("snapshot_first", o.snapshot_first);
    }
    if (o.text == text_layout::level_list) t.integer("node_stride", o.node_stride);
    // Each gauge becomes an inline table such as { name = "gauge1", x = 12.5 }. The name is
    // escaped like any other string, and a position such as 5 is written as 5.0 to stay a float.
    std::vector<std::string> gauges;
    for (const auto& g : o.gauges)
        gauges.push_back("{ name = " + toml_string(g.name) + ", x = " + toml_float(g.x) + " }");
    t.list("gauges", gauges, 1);
    t.integer("gauge_interval", o.gauge_interval);
    t.flag("exact", o.exact);
    t.text("log", name_of(o.log));
    t.integer("progress_interval", o.progress_interval);
    t.number("extremes_after", o.extremes_after);
    t.number("runup_depth", o.runup_depth);
    t.number("arrival_level", o.arrival_level);
    if (o.log == run_log::bay) t.number("probe_x", o.probe_x);
    return t.take();
}

}  // namespace longwave::scenario
