#include "pre_run_sheet.hpp"

#include "breaking_outlook.hpp"
#include "error.hpp"
#include "geometry.hpp"
#include "pre_run_checks.hpp"
#include "run_loop.hpp"
#include "seafloor_motion.hpp"
#include "solver_setup.hpp"
#include "solvers.hpp"
#include "texts.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

namespace longwave::runner {
namespace {

using scenario::boundary_kind;
using scenario::initial_kind;
using scenario::model_kind;
using scenario::significant_text;

// What the writers add, measured on the solitary beach (2 601 nodes, 86
// snapshots, 3 467 records of 2 gauges): per node and snapshot 0.22 µs of
// text and 0.59 µs of compressed NetCDF; per gauge and record 1 µs of text;
// per record of every gauge 17 µs of NetCDF; 26 ms to load the NetCDF
// writer and make its file.
constexpr double text_s_per_node_snapshot = 0.22e-6;
constexpr double netcdf_s_per_node_snapshot = 0.59e-6;
constexpr double text_s_per_gauge_record = 1e-6;
constexpr double netcdf_s_per_record = 17e-6;
constexpr double netcdf_s_to_open = 26e-3;

// Fewer points per wavelength than this, and the grid damps and slows the
// wave noticeably.
constexpr double fine_points_per_wavelength = 20.0;

// A figure to `digits` significant digits, without an exponent between a
// thousandth and a thousand million.
std::string number(double v, int digits = 4) {
    // Minus infinity and NaN both fail v > 0 and read "none".
    if (!std::isfinite(v)) return v > 0 ? "infinite" : "none";
    char buf[64];
    const double size = std::fabs(v);
    // Zero leaves here too, so the logarithm below gets a positive, finite size.
    if (size == 0.0 || size < 1e-3 || size >= 1e9) return significant_text(v, digits);
    const int magnitude = static_cast<int>(std::floor(std::log10(size)));
    // Decimals needed after the leading digit: 123.456 to 4 digits has magnitude 2, hence 1
    // decimal and "123.5"; 0.012346 has magnitude -2, hence 5 decimals and "0.01235".
    const int decimals = std::max(0, digits - 1 - magnitude);
    const double unit = std::pow(10.0, magnitude - digits + 1);
    // With no decimals to_chars would print every whole digit, so the value is first rounded to
    // its unit: 12346 to 4 digits has unit 10 and becomes 12350. With decimals, to_chars does the
    // rounding itself.
    const double rounded = decimals > 0 ? v : std::nearbyint(v / unit) * unit;
    auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    std::string text(buf, r.ptr);
    // Trailing zeros of the decimals say nothing.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        // A figure left without a fraction loses its point as well, so "2.000" ends as "2". Whole
        // numbers skip this block and keep their zeros: 1200 stays 1200.
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string metres(double v) { return number(v) + " m"; }

// A position on the grid, to the digits that tell its nodes apart.
std::string place(const scenario::scenario& sc, double x) { return scenario::position_text(x, sc.grid.dx) + " m"; }

// Each unit is kept until the figure reads well in the next one: 0.045 s gives "45 ms", 90 s stays
// "90 s" and 130 s gives "2.2 min". Two digits round coarsely, so 119 s shows as "120 s".
std::string duration_text(double s) {
    if (s < 1.0) return number(s * 1000.0, 2) + " ms";
    if (s < 120.0) return number(s, 2) + " s";
    if (s < 7200.0) return number(s / 60.0, 2) + " min";
    return number(s / 3600.0, 3) + " h";
}

double depth_at(const scenario::scenario& sc, double x) { return geometry::still_depth(sc.bathymetry, x); }

// "1 m deep" or "0.25 m above the still water (dry)".
std::string depth_text(double depth) {
    if (depth > 0) return metres(depth) + " deep";
    if (depth == 0) return "at the still-water line";
    return metres(-depth) + " above the still water (dry)";
}

double ns_per_node_step(const scenario::scenario& sc) { return solver_of(sc.model.kind).ns_per_node_step(sc); }

std::string line(const std::string& text) { return "# " + text + "\n"; }

// Which solver suits a wave that breaks, or that none does.
std::string breaking_advice(const scenario::scenario& sc, bool breaks) {
    if (!breaks) return "no breaking expected: either solver suits";
    return std::string(solver_of(sc.model.kind).on_breaking);
}

// "1:80", "flat" or "deepening 1:200".
std::string slope_text(double slope) {
    if (slope == 0.0) return "flat";
    return std::string(slope < 0 ? "deepening " : "") + "1:" + number(1.0 / std::fabs(slope), 4);
}

// "the 1:80 slope from x = 0 to 1700 m".
std::string stretch_text(const scenario::scenario& sc, const slope_stretch& st) {
    const std::string span = "from x = " + scenario::position_text(st.from, sc.grid.dx) + " to " + place(sc, st.to);
    return st.slope == 0.0 ? "the flat " + span : "the " + slope_text(st.slope) + " slope " + span;
}

// "surf similarity tan(beta) / sqrt(H / L0) 0.994, below 3.3, for its
// height 2 m there" or a solitary wave's height against its limit.
std::string criterion_text(const slope_stretch& st, bool solitary) {
    if (solitary)
        return "height / depth " + number(st.criterion, 3) + " at its seaward end, " +
               (st.breaks ? "above " : "below ") + number(st.limit, 3) + ", 0.818 s^(10/9)";
    return "surf similarity tan(beta) / sqrt(H / L0) " + number(st.criterion, 3) + ", " +
           (st.breaks ? "below" : "above") + " 3.3, for its height " + metres(st.height) + " there";
}

// The slopes a wave crosses on its way, each with its criterion, at most
// six of them named.
std::string path_text(const scenario::scenario& sc, const breaking_outlook& o, bool solitary) {
    std::string t = " on its way to " + std::string(o.to_shore ? "the still shoreline" : "the grid's end") +
                    " at x = " + place(sc, o.end) + ":";
    const std::size_t named = std::min<std::size_t>(o.stretches.size(), 6);
    const bool broken = o.verdict == breaking_verdict::at_once || o.verdict == breaking_verdict::breaks;
    for (std::size_t k = 0; k < named; ++k) {
        const slope_stretch& st = o.stretches[k];
        t += std::string(k ? ";" : "") + " " + stretch_text(sc, st);
        if (broken && (o.verdict == breaking_verdict::at_once || k > o.stretch))
            t += " (reached broken)";
        else if (st.slope > 0 && st.depth > 0)
            t += " (" + criterion_text(st, solitary) + ")";
    }
    if (o.stretches.size() > named) t += "; and " + std::to_string(o.stretches.size() - named) + " more slopes";
    return t;
}

// Where the wave is expected to break, by x, and which solver suits it then.
std::string verdict_text(const scenario::scenario& sc, const breaking_outlook& o, bool solitary) {
    const std::string law = o.focusing ? "Green's law and the focusing of its circles, H (h0 / h)^(1/4) (r0 / r)^(1/2),"
                                       : "Green's law, H (h0 / h)^(1/4),";
    const std::string green = "its height by " + law + " " + metres(o.x_height) + ", reaches 0.78 of the depth";
    switch (o.verdict) {
        case breaking_verdict::at_once:
            return "expected to break at once at x = " + place(sc, o.x) + ": its height " + metres(o.height) +
                   " exceeds 0.78 of the depth " + metres(o.depth) + ": " + breaking_advice(sc, true);
        case breaking_verdict::breaks:
            return "expected to break at x = " + place(sc, o.x) + ", " + metres(o.x_depth) + " deep, on " +
                   stretch_text(sc, o.stretches[o.stretch]) + ", where " + green + ": " + breaking_advice(sc, true);
        case breaking_verdict::surges:
            return "expected to run up " + stretch_text(sc, o.stretches[o.stretch]) + " without breaking (" +
                   criterion_text(o.stretches[o.stretch], solitary) + "): " + breaking_advice(sc, false);
        case breaking_verdict::none: break;
    }
    return "its height by " + std::string(o.focusing ? "Green's law and the focusing of its circles" : "Green's law") +
           " stays below 0.78 of the depth as far as x = " + place(sc, o.end) + ": " + breaking_advice(sc, false);
}

void driven_end(std::string& sheet, const scenario::scenario& sc, const scenario::boundary_settings& end,
                const char* side, double x_end) {
    const std::string name = std::string(side) + " end";
    if (end.kind != boundary_kind::sine && end.kind != boundary_kind::pulse) {
        if (end.kind == boundary_kind::series)
            sheet += line(name + ": driven by a series of levels (" + std::to_string(end.series_t.size()) +
                          " points over " + number(end.series_t.back() - end.series_t.front()) + " s)");
        if (end.kind == boundary_kind::paddle) {
            double fastest = 0.0;
            for (const double u : end.series_velocity) fastest = std::max(fastest, std::fabs(u));
            const double h = depth_at(sc, x_end);
            const std::string level = h > 0 ? ", the long wave of level " + metres(fastest * std::sqrt(h / sc.model.g)) +
                                                  " (U h / c) at its fastest"
                                            : "";
            sheet += line(name + ": a paddle moved by a series of velocities (" + std::to_string(end.series_t.size()) +
                          " points over " + number(end.series_t.back() - end.series_t.front()) + " s), at most " +
                          number(fastest) + " m/s" + level);
        }
        return;
    }
    const double h = depth_at(sc, x_end);
    if (!(h > 0)) {
        sheet += line(name + ": driven, but dry at the still water");
        return;
    }
    const double g = sc.model.g;
    const double wavelength = std::sqrt(g * h) * end.period;
    const double points = wavelength / sc.grid.dx;
    sheet += line(name + ": " + std::string(scenario::name_of(end.kind)) + " of amplitude " + metres(end.amplitude) +
                  " and period " + number(end.period) + " s in water " + metres(h) + " deep: wavelength " +
                  metres(wavelength) + " (sqrt(g h) T), " + number(points, 3) + " points per wavelength" +
                  (points < fine_points_per_wavelength ? " (coarse: fewer than 20)" : ""));
    const double height = 2.0 * std::fabs(end.amplitude);
    const breaking_outlook o = periodic_outlook(sc, x_end, x_end > 0 ? -1 : 1, height, end.period);
    sheet += line(name + ": height " + metres(height) + " (amplitude / depth " +
                  number(std::fabs(end.amplitude) / h, 3) + ")" + path_text(sc, o, false));
    sheet += line(name + ": " + verdict_text(sc, o, false));
}

// The largest rise and fall of a profile along the nodes, where they are,
// and the hinge between them: where the profile changes sign on the way
// from the one to the other, linear between the nodes.
struct swing {
    double peak = 0, peak_x = 0, trough = 0, trough_x = 0;
    std::optional<double> hinge;
};

swing swing_of(const scenario::scenario& sc, const std::vector<double>& v) {
    swing s;
    std::size_t hi = 0, lo = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] > v[hi]) hi = i;
        if (v[i] < v[lo]) lo = i;
    }
    const auto x_of = [&](std::size_t i) { return geometry::node_x(sc.grid, static_cast<int>(i) + 1); };
    s.peak = v[hi];
    s.peak_x = x_of(hi);
    s.trough = v[lo];
    s.trough_x = x_of(lo);
    if (s.peak > 0 && s.trough < 0) {
        const int step = lo > hi ? 1 : -1;
        for (std::size_t i = hi; i != lo; i = static_cast<std::size_t>(static_cast<long>(i) + step)) {
            const std::size_t j = static_cast<std::size_t>(static_cast<long>(i) + step);
            if (v[j] <= 0) {
                s.hinge = x_of(i) + (x_of(j) - x_of(i)) * v[i] / (v[i] - v[j]);
                break;
            }
        }
    }
    return s;
}

// "rises by up to 1.2 m at x = 170000 m and sinks by up to 0.4 m at x =
// 210000 m, the hinge (no motion) at x = 195000 m between them".
std::string swing_text(const scenario::scenario& sc, const swing& s, const char* up, const char* down) {
    std::string t;
    if (s.peak > 0) t += std::string(up) + " by up to " + metres(s.peak) + " at x = " + place(sc, s.peak_x);
    if (s.trough < 0)
        t += (t.empty() ? "" : " and ") + std::string(down) + " by up to " + metres(-s.trough) + " at x = " +
             place(sc, s.trough_x);
    if (t.empty()) return "does not move";
    if (s.hinge) t += ", the hinge (no motion) at x = " + place(sc, *s.hinge) + " between them";
    return t;
}

// The moving seafloor: what moves it, and how far the bed rises and sinks
// by the end of its motion, along the grid's nodes.
std::string source_text(const scenario::scenario& sc) {
    const scenario::source_settings& s = sc.seafloor;
    std::vector<double> dz(static_cast<std::size_t>(sc.grid.nodes));
    std::string what;
    if (s.kind == scenario::source_kind::okada) {
        const sources::fault f = sources::fault_of(s);
        for (int i = 1; i <= sc.grid.nodes; ++i)
            dz[static_cast<std::size_t>(i - 1)] = sources::fault_uplift(f, geometry::node_x(sc.grid, i));
        what = "a fault slipping " + metres(s.slip) + " at a rake of " + number(s.rake) + " degrees, its up-dip edge " +
               metres(s.top_depth) + " below the bed at x = " + place(sc, s.top_x) + ", dipping " + number(s.dip) +
               " degrees towards " + (f.dips_right ? "larger" : "smaller") + " x over " + metres(s.width) +
               (s.rise_time > 0 ? ", in " + number(s.rise_time) + " s" : ", at once") + ": the bed ";
    } else {
        const double t0 = 0.0, t1 = s.t.back();
        for (int i = 1; i <= sc.grid.nodes; ++i) {
            const double x = geometry::node_x(sc.grid, i);
            dz[static_cast<std::size_t>(i - 1)] =
                sources::table_displacement(s, t1, x) - sources::table_displacement(s, t0, x);
        }
        what = "a table of the bed's displacement over t = " + number(s.t.front()) + " to " + number(t1) +
               " s: by its end the bed ";
    }
    return "source: " + what + swing_text(sc, swing_of(sc, dz), "rises", "sinks");
}

// The initial state's water: how far it stands off the still water, over
// what stretch, and where it stands on ground the still water leaves dry.
std::string initial_surface_text(const scenario::scenario& sc) {
    const cell_state cells = initial_cells(sc);
    const std::size_t n = cells.eta.size();
    const double still = sc.initial.kind == initial_kind::rest ? sc.initial.level : 0.0;
    std::vector<double> off(n, 0.0);
    double largest = 0.0;
    std::size_t new_water = 0, first_new = n, last_new = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(cells.eta[i] > cells.bed[i])) continue;
        off[i] = cells.eta[i] - still;
        largest = std::max(largest, std::fabs(off[i]));
        if (!(still > cells.bed[i])) {
            ++new_water;
            first_new = std::min(first_new, i);
            last_new = i;
        }
    }
    const auto x_of = [&](std::size_t i) {
        return scenario::position_text(geometry::node_x(sc.grid, static_cast<int>(i) + 1), sc.grid.dx);
    };
    if (largest == 0.0 && new_water == 0) return {};
    const swing s = swing_of(sc, off);
    std::string t = "initial surface:";
    if (s.peak > 0) t += " up to " + metres(s.peak) + " above the still water at x = " + place(sc, s.peak_x);
    if (s.trough < 0)
        t += std::string(s.peak > 0 ? " and" : "") + " down to " + metres(-s.trough) + " below it at x = " +
             place(sc, s.trough_x);
    if (s.peak <= 0 && s.trough >= 0) t += " at the still water";
    std::size_t first = n, last = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(off[i]) > 0.01 * largest) {
            first = std::min(first, i);
            last = i;
        }
    if (largest > 0)
        t += "; off it by more than 1 % of the most from x = " + x_of(first) + " to " + x_of(last) + " m";
    if (new_water > 0)
        t += "; water on " + std::to_string(new_water) + " node" + (new_water > 1 ? "s" : "") +
             " that the still water leaves dry, from x = " + x_of(first_new) + " to " + x_of(last_new) + " m";
    return t;
}

// What check says of the time step: the initial state's Courant number,
// and the step that holds for the scenario's own wave, or that none can be
// promised.
std::string time_step_text(const scenario::scenario& sc, const derived_figures& f) {
    // An adaptive run's Courant number is its own: against the record step
    // it would say nothing of the steps it takes.
    std::string t =
        f.adaptive ? "# the initial state's fastest wave |u| + sqrt(g h): " + significant_text(f.initial_speed) +
                         " m/s, a Courant number of 1 at " + significant_text(f.initial_dt) +
                         " s; the adaptive step starts near " + significant_text(*sc.model.cfl * f.initial_dt) +
                         " s, model.cfl of it\n"
                   : "# largest Courant number (|u| + sqrt(g h)) dt / dx of the initial state: " +
                         significant_text(f.max_courant) + " (" + significant_text(f.initial_dt) +
                         " s would give 1: still water and the initial state alone)\n";
    std::string bound = "# largest time step for the scenario's own wave: " + significant_text(f.largest_dt) +
                        " s, a Courant number of 1 for the fastest wave that still water, the initial state and " +
                        "the driven ends' waves can make on a flat bed (|u| + sqrt(g h) up to " +
                        significant_text(f.wave_speed) + " m/s";
    if (f.wet_dt > f.largest_dt)
        bound += ", a front running onto the dry bed at u + 2 sqrt(g h) of the water behind it; the fastest wave of "
                 "water that stays wet, up to " +
                 significant_text(f.wet_wave_speed) + " m/s, asks for " + significant_text(f.wet_dt) +
                 " s, and the runs of the shipped beaches and bays allowed 1.2 to 1.5 times that";
    bound += ")";
    if (f.promised)
        t += bound + "; the bed is flat and no wave is trapped, so it holds\n";
    else
        t += bound + "; but " + (f.flat ? "a wave caught between a wall and an end that holds its level can grow at "
                                          "each round trip"
                                        : "the bed is not flat, and a wave that shoals or runs up it can move faster") +
             ": no step can be promised\n";
    if (!f.adaptive && sc.time.dt > f.largest_dt)
        t += "# the chosen step, " + significant_text(sc.time.dt) + " s, is longer than that largest step" +
             (sc.time.dt <= f.wet_dt ? " (within the one for water that stays wet)"
                                     : (f.wet_dt > f.largest_dt ? " and than the one for water that stays wet" : "")) +
             "\n";
    if (f.adaptive)
        t += "# time step: adaptive, at a Courant number of " + significant_text(*sc.model.cfl) +
             " (model.cfl), within each record step of " + significant_text(sc.time.dt) + " s; about " +
             number(static_cast<double>(f.steps) * f.steps_per_record, 4) +
             " steps expected (the runs of the shipped scenarios took 0.67 to 1.0 times the steps so counted)\n";
    else
        t += "# time step: fixed, " + significant_text(sc.time.dt) +
             " s; a run stops with status 1 at the first step where the Courant number exceeds 1\n";
    return t;
}

}  // namespace

// Walks the nodes once in pairs and compares the wet side with the dry one, so a shoreline is
// found only where two neighbouring nodes differ. The result ascends in x.
std::vector<double> still_shorelines(const scenario::scenario& sc) {
    std::vector<double> shores;
    double previous = depth_at(sc, geometry::node_x(sc.grid, 1));
    for (int i = 2; i <= sc.grid.nodes; ++i) {
        const double x = geometry::node_x(sc.grid, i);
        const double d = depth_at(sc, x);
        // A depth of exactly 0 counts as dry. A node at 0 is thus a crossing beside a wet
        // neighbour but not beside a dry one, and a bed passing through 0 at a node yields one
        // shoreline, not two.
        if ((previous > 0) != (d > 0)) {
            const double x0 = geometry::node_x(sc.grid, i - 1);
            // Linear interpolation to zero depth: 0.5 m at x = 100 and -1.5 m at x = 110 give 100
            // + 10 * 0.5 / 2 = 102.5.
            shores.push_back(previous == d ? x0 : x0 + (x - x0) * previous / (previous - d));
        }
        previous = d;
    }
    return shores;
}

std::string pre_run_sheet(const scenario::scenario& sc) {
    const derived_figures f = derive(sc);
    const double length = geometry::grid_length(sc.grid);
    // Quoted as scenario.toml holds it: a title's line end or control byte
    // would otherwise end the comment and leave the sheet not TOML.
    std::string sheet = line("Before the run: " + scenario::toml_string(sc.title));
    std::string cells = std::to_string(f.nodes) + " nodes " + metres(sc.grid.dx) + " apart";
    if (!sc.grid.centres.empty()) {
        double widest = 0.0;
        for (std::size_t i = 1; i < sc.grid.edges.size(); ++i) widest = std::max(widest, sc.grid.edges[i] - sc.grid.edges[i - 1]);
        cells = std::to_string(f.nodes) + " cells " + metres(sc.grid.dx) + " to " + metres(widest) + " wide";
    }
    if (sc.grid.geometry == scenario::grid_geometry::radial) cells += " (radial: x is the distance from the centre)";
    sheet += line("solver " + std::string(scenario::name_of(sc.model.kind)) + "; " + cells + ", x from 0 to " +
                  metres(length) + "; " +
                  std::to_string(f.steps) + " steps of " + number(sc.time.dt) + " s, " +
                  number(static_cast<double>(f.steps) * sc.time.dt) + " s simulated");

    const std::vector<double> shores = still_shorelines(sc);
    if (shores.empty()) {
        sheet += line(std::string("still shoreline: none, ") +
                      (depth_at(sc, 0.0) > 0 ? "the grid is under water throughout"
                                             : "the bed stands at or above the still water throughout (water only "
                                               "where the initial state puts it)"));
    } else {
        std::string text = "still shoreline" + std::string(shores.size() > 1 ? "s" : "") + ": x = ";
        for (std::size_t k = 0; k < shores.size() && k < 6; ++k) text += (k ? ", " : "") + place(sc, shores[k]);
        if (shores.size() > 6) text += " and " + std::to_string(shores.size() - 6) + " more";
        sheet += line(text);
    }
    sheet += line("depth at the left end (x = 0): " + depth_text(depth_at(sc, 0.0)) + "; at the right end (x = " +
                  place(sc, length) + "): " + depth_text(depth_at(sc, length)));
    for (const scenario::gauge_settings& g : sc.output.gauges) {
        const geometry::bracketing around = geometry::nodes_around(sc.grid, g.x);
        const double x = geometry::node_x(sc.grid, around.point);
        const std::string where =
            around.weight == 0.0
                ? "records node " + std::to_string(around.point) + " (x = " + place(sc, x) + ")"
                : "between nodes " + std::to_string(around.point) + " and " + std::to_string(around.point + 1) +
                      " (x = " + place(sc, x) + " and " + place(sc, geometry::node_x(sc.grid, around.point + 1)) + ")";
        sheet += line("gauge " + g.name + " at x = " + place(sc, g.x) + ": " + where + ", " +
                      depth_text(depth_at(sc, g.x)));
    }

    if (const std::string surface = initial_surface_text(sc); !surface.empty()) sheet += line(surface);
    if (sc.seafloor.kind != scenario::source_kind::none) sheet += line(source_text(sc));
    if (sc.initial.kind == initial_kind::solitary) {
        const breaking_outlook o = solitary_outlook(sc);
        sheet += line("solitary wave: height / depth " + number(sc.initial.height / o.depth, 3) + " (" +
                      metres(sc.initial.height) + " over " + metres(o.depth) + ")" + path_text(sc, o, true));
        sheet += line("solitary wave: " + verdict_text(sc, o, true));
    }
    driven_end(sheet, sc, sc.left, "left", 0.0);
    driven_end(sheet, sc, sc.right, "right", length);
    // A zone's weight reaches 0 at its width from the end: inside its last
    // cell, past it on the grid, or beyond the grid's far end.
    const double grid_from = geometry::cell_of(sc.grid, 1).left, grid_to = geometry::cell_of(sc.grid, sc.grid.nodes).right;
    for (const relaxation_zone& z : relaxation_zones(sc)) {
        const std::string side = z.left ? "left" : "right";
        std::string text = side + " end: relaxation zone from x = " + place(sc, z.x_from) + " to " + place(sc, z.x_to) +
                           " (" + std::to_string(z.cells) + (z.cells == 1 ? " cell" : " cells") +
                           "), the water relaxed at every step towards " +
                           (z.generating ? "the incident wave" : "still water") +
                           " with the weight (e^(s^3.5) - 1) / (e - 1), 1 at the end and 0 at x = " +
                           place(sc, z.x_zero) + (z.x_zero < grid_from || z.x_zero > grid_to ? " (beyond the grid)" : "");
        if (z.extent.shortened) text += "; warning: " + shortened_zone_text(z);
        if (const std::string narrow = narrow_zone_text(z); !narrow.empty()) text += "; warning: " + narrow;
        sheet += line(text);
    }

    sheet += time_step_text(sc, f);
    // An adaptive run cuts each record step into as many as its fastest
    // wave asks for.
    const double node_steps = static_cast<double>(f.nodes) * static_cast<double>(f.steps) * f.steps_per_record;
    double wall = node_steps * ns_per_node_step(sc) * 1e-9;
    const double node_snapshots = static_cast<double>(f.nodes) * static_cast<double>(f.snapshots);
    const double records =
        sc.output.gauges.empty() ? 0.0 : static_cast<double>(series_records(sc));
    if (sc.output.text_enabled)
        wall += node_snapshots * text_s_per_node_snapshot +
                records * static_cast<double>(sc.output.gauges.size()) * text_s_per_gauge_record;
    if (sc.output.netcdf_enabled)
        wall += netcdf_s_to_open + node_snapshots * netcdf_s_per_node_snapshot + records * netcdf_s_per_record;
    sheet += line("expected wall time: about " + duration_text(wall) + " (" + number(node_steps, 4) +
                  " node-steps at " + number(ns_per_node_step(sc)) + " ns each, " + std::to_string(f.snapshots) +
                  " snapshots" + (records > 0 ? ", " + std::to_string(series_records(sc)) + " gauge records" : "") +
                  ", at the costs measured on the development machine)");
    std::string files = std::to_string(f.snapshots) + " snapshots";
    if (!sc.output.gauges.empty())
        files += ", " + std::to_string(sc.output.gauges.size()) + " gauge" + (sc.output.gauges.size() > 1 ? "s" : "") +
                 " every " + std::to_string(sc.output.gauge_interval) + " step" + (sc.output.gauge_interval > 1 ? "s" : "");
    if (sc.output.text_enabled) files += "; text files about " + number(static_cast<double>(f.text_bytes) / 1e6, 3) + " MB";
    if (sc.output.netcdf_enabled)
        files += "; results.nc about " + number(static_cast<double>(f.netcdf_bytes) / 1e6, 3) + " MB uncompressed";
    sheet += line(files);
    return sheet;
}

derived_figures derive(const scenario::scenario& sc) {
    check_memory(sc, memory_available());
    derived_figures f;
    f.nodes = sc.grid.nodes;
    f.steps = sc.time.steps;
    const initial_water w = initial_water_of(sc);
    for (std::size_t k = 0; k < w.h.size(); ++k)
        f.initial_speed = std::max(f.initial_speed, w.h[k] > 0.0 ? w.u[k] + std::sqrt(sc.model.g * w.h[k]) : w.u[k]);
    // A radial grid's half cell at the centre and unequal cells count each
    // cell's waves against its own width: the solver's own peak.
    const bool weighted = sc.model.kind == model_kind::fv &&
                          (sc.grid.geometry == scenario::grid_geometry::radial || !sc.grid.centres.empty());
    if (weighted) f.initial_speed = set_up_fv(sc).solver.fastest_wave().speed;
    f.max_courant = f.initial_speed * sc.time.dt / sc.grid.dx;
    f.initial_dt = f.initial_speed > 0.0 ? sc.grid.dx / f.initial_speed : std::numeric_limits<double>::infinity();
    // The bound holds for unequal cells as it stands (dx is the narrowest);
    // the radial centre's half cell counts twice.
    const double centre = sc.grid.geometry == scenario::grid_geometry::radial ? 2.0 : 1.0;
    f.wave_speed = std::max(centre * fastest_possible_wave(sc, w), f.initial_speed);
    f.largest_dt = f.wave_speed > 0.0 ? sc.grid.dx / f.wave_speed : std::numeric_limits<double>::infinity();
    f.wet_wave_speed = std::max(centre * fastest_possible_wave(sc, w, false), f.initial_speed);
    f.wet_dt = f.wet_wave_speed > 0.0 ? sc.grid.dx / f.wet_wave_speed : std::numeric_limits<double>::infinity();
    f.flat = flat_bed(sc);
    f.promised = f.flat && !wave_trapped(sc);
    f.adaptive = sc.model.cfl.has_value();
    // The run steps at cfl times the tightest cell's own step. wave_speed is
    // a flat-bed bound met anywhere on the grid: taken at the narrowest of
    // unequal cells it would overstate their steps by up to the ratio of the
    // widths (25 times on a generated ocean grid), since its fast waves are
    // in the wide deep cells. A wave that shoals onto the narrow cells can
    // still ask for some more steps than the initial state.
    if (f.adaptive) {
        // A front runs onto dry land at u + 2 sqrt(g h) where the initial
        // state stands water on ground the still water leaves dry (a dam
        // break); a wave that climbs a beach from the sea keeps nearer the
        // speeds of water that stays wet.
        bool dry_front = false;
        for (std::size_t k = 0; k < w.h.size() && !dry_front; ++k)
            dry_front = w.h[k] > 0.0 && !(geometry::still_depth(sc.bathymetry, node_x_m(sc, static_cast<int>(k) + 1)) > 0.0);
        const double speed = weighted && !sc.grid.centres.empty() ? f.initial_speed
                             : dry_front                          ? f.wave_speed
                                                                  : f.wet_wave_speed;
        f.steps_per_record = std::max(1.0, std::ceil(speed * sc.time.dt / sc.grid.dx / *sc.model.cfl));
    }
    if (!f.adaptive && f.max_courant > 1.0)
        throw scenario::error_at(sc, "time.dt",
                                 "the Courant number (|u| + sqrt(g h)) dt / dx is " + significant_text(f.max_courant) +
                                     " on the initial state, above 1; the grid allows a time step of at most " +
                                     significant_text(f.initial_dt) + " s there (model.cfl takes an adaptive step)");
    const snapshot_schedule schedule{sc.output};
    f.snapshots = schedule.count(sc.time.steps);
    // In double: a count of steps near 2^63 times a large grid is far beyond
    // any integer, and the figure is an estimate.
    const auto N = static_cast<double>(sc.grid.nodes);
    const auto snaps = static_cast<double>(f.snapshots);
    // Record sizes: an E14.4 field is 14 bytes, a list-directed number at
    // most 16 with its blank, a line end 2. Every gauge record has a run-up
    // record beside it (at most: a grid without dry land has none).
    double per_snapshot = 0;
    switch (sc.output.text) {
        case scenario::text_layout::level_velocity: per_snapshot = N * (30 + 18); break;
        case scenario::text_layout::level_exact: per_snapshot = N * (44 + 30); break;
        case scenario::text_layout::level_list:
            per_snapshot = std::ceil(N / static_cast<double>(sc.output.node_stride)) * 18;
            break;
    }
    const auto gauges = static_cast<double>(sc.output.gauges.size());
    const auto gauge_records = static_cast<double>(series_records(sc));
    if (sc.output.text_enabled)
        f.text_bytes = snaps * (per_snapshot + 80) + N * 7 * 16 + (gauges + 1) * gauge_records * 50;
    if (sc.output.netcdf_enabled)
        f.netcdf_bytes = snaps * (N * (4 + 4 + 1 + (sc.output.exact ? 4 : 0)) + 40) + N * 64 +
                         gauge_records * (8 + gauges * 8 + 20) + 16384;
    return f;
}

}  // namespace longwave::runner
