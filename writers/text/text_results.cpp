/*
 * Writes a run's records as text through numbered units of a shared unit table. The constructor
 * opens the units the layout and grid call for and writes their headers; snapshot, gauges and
 * runup then append to those units, and finish adds the envelope and closes them. The constructor
 * and snapshot must agree on which unit serves which layout. The layout files keep the solver's cm
 * with x in km, while the others are converted to metres on the way out.
 */
#include "text_results.hpp"

#include "float_discipline.hpp"

#include <cmath>

namespace longwave::writers {
namespace {

// Unit numbers of a run's files; the layouts keep the programs' own.
constexpr std::int32_t snapshot_unit = 10;
constexpr std::int32_t level_unit = 15;
constexpr std::int32_t second_unit = 16;
constexpr std::int32_t times_unit = 20;
constexpr std::int32_t shoreline_unit = 21;
constexpr std::int32_t envelope_unit = 22;
constexpr std::int32_t runup_unit = 23;
// Gauge k, counted from 0, writes to unit 100 + k, which keeps any number of gauges clear of the
// fixed units 10 to 23.
constexpr std::int32_t gauge_unit_base = 100;

// The 32-bit float nearest to 1e-5. A double 1e-5 in its place could change the last printed
// digits of x.
constexpr float cm_to_km = 9.99999975e-06f;

// The files the tool adds beside the programs' layouts are in SI units,
// each under a header line that names its columns.
constexpr double m_per_cm = 0.01;
// The cube of 0.01, as seconds stay seconds: 2000000 cm3 s-2 becomes 2 m3 s-2.
constexpr double m3_s2_per_cm3_s2 = 1e-6;
// Serves speeds as well as lengths, since cm/s to m/s has the same factor: 250 gives 2.5 either
// way.
float metres(float cm) { return f32(d(cm) * m_per_cm); }

constexpr const char* times_header = "# step  time [s]";
constexpr const char* shoreline_header =
    "# step  time [s]  left shoreline x [m]  its level [m]  right shoreline x [m]  its level [m]  (x -1: none)";
constexpr const char* runup_header = "# time [s]  landward shoreline x [m]  its level [m]  (x -1: none)";
constexpr const char* gauge_header = "# time [s]  level [m]  velocity [m s-1]";
// The columns stand in the order in which finish writes its values, so the two change together.
constexpr const char* envelope_header =
    "# x [m]  highest level [m]  lowest level [m]  largest depth [m]  largest speed [m s-1]  "
    "largest momentum flux h u^2 [m3 s-2]  arrival time [s] (-1: never)";

struct layout_files {
    const char* first;
    const char* second;  // nullptr for a one-file layout
};

layout_files files_of(scenario::text_layout layout) {
    switch (layout) {
        case scenario::text_layout::level_velocity: return {"LEVEL.dat", "VELOCITY.dat"};
        case scenario::text_layout::level_exact: return {"LEVEL_ANALYTIC_PARAB.dat", "level_analytic.dat"};
        case scenario::text_layout::level_list: return {"f_higher.dat", nullptr};
    }
    return {"LEVEL.dat", nullptr};
}

std::string gauge_file(const std::string& name) { return "gauge_" + name + ".dat"; }

}  // namespace

// Has to match what the constructor and finish open. For level_list with one gauge A it gives
// f_higher.dat, snapshots.txt, shoreline.dat, envelope.dat, runup.dat and gauge_A.dat.
std::vector<std::string> text_results::file_names(scenario::text_layout layout,
                                                  const std::vector<std::string>& gauge_names) {
    const layout_files f = files_of(layout);
    std::vector<std::string> names{f.first};
    if (f.second != nullptr) names.emplace_back(f.second);
    // runup.dat only on a grid with a landward shoreline, but always this
    // run's name: an earlier run's is taken away with the rest.
    for (const char* n : {"snapshots.txt", "shoreline.dat", "envelope.dat", "runup.dat"}) names.emplace_back(n);
    for (const std::string& g : gauge_names) names.push_back(gauge_file(g));
    return names;
}

text_results::text_results(unit_table& units, const output_folder& folder, const run_grid& grid,
                           scenario::text_layout layout, int node_stride)
    : units_(units), folder_(folder), grid_(grid), layout_(layout), node_stride_(node_stride) {
    for (const gauge_point& g : grid_.gauges) folder_.require_single(gauge_file(g.name));
    const layout_files f = files_of(layout);
    if (layout == scenario::text_layout::level_list) {
        open(snapshot_unit, f.first);
    } else {
        open(level_unit, f.first);
        open(second_unit, f.second);
    }
    open(times_unit, "snapshots.txt");
    units_.write_text(times_unit, times_header);
    open(shoreline_unit, "shoreline.dat");
    units_.write_text(shoreline_unit, shoreline_header);
    // The run-up unit is opened only here, so runup may be called only on a grid with this flag.
    if (grid_.runup) {
        open(runup_unit, "runup.dat");
        units_.write_text(runup_unit, runup_header);
    }
    first_gauge_unit_ = gauge_unit_base;
    for (std::size_t k = 0; k < grid_.gauges.size(); ++k) {
        open(first_gauge_unit_ + static_cast<std::int32_t>(k), gauge_file(grid_.gauges[k].name));
        units_.write_text(first_gauge_unit_ + static_cast<std::int32_t>(k), gauge_header);
    }
}

void text_results::open(std::int32_t unit, const std::string& name) {
    units_.open_in(unit, folder_.fd(), name, folder_.shown(name));
}

// i counts from 0, and x_cm is ignored when the cells are unequal. Both branches give km: 250 m
// and 25000 cm both come to about 0.25.
float text_results::km_at(int i, double x_cm) const {
    if (grid_.unequal) return f32(grid_.x_m[static_cast<std::size_t>(i)] * 0.001);
    return f32(x_cm * d(cm_to_km));
}

void text_results::snapshot(const snapshot_view& v) {
    const int N = grid_.N;
    switch (layout_) {
        case scenario::text_layout::level_velocity: {
            // x is node i's abscissa in cm, raised by dx after each row: with dx 50 the third node
            // has x = 100, about 0.001 km.
            double x = 0.0;
            for (int i = 0; i < N; ++i) {
                units_.write_formatted(level_unit, {km_at(i, x), v.solver_eta_cm[i]});
                units_.write_list(second_unit, {v.u_cm_s[i]});
                x = x + d(grid_.dx_cm);
            }
            break;
        }
        // Needs an exact solution in the view, N values long; the exact level goes into both
        // files.
        case scenario::text_layout::level_exact: {
            double x = 0.0;
            for (int i = 0; i < N; ++i) {
                const float km = km_at(i, x);
                units_.write_formatted(level_unit, {km, v.solver_eta_cm[i], v.exact_cm[i]});
                units_.write_formatted(second_unit, {km, v.exact_cm[i]});
                x = x + d(grid_.dx_cm);
            }
            break;
        }
        case scenario::text_layout::level_list:
            // Takes every node_stride-th node from the first, so the stride must be at least 1.
            // With N = 10 and stride 4 it writes indices 0, 4 and 8, and the last node is left
            // out.
            for (int i = 0; i < N; i += node_stride_) units_.write_list(snapshot_unit, {v.solver_eta_cm[i]});
            break;
    }
    units_.write_list(times_unit, {v.step, f32(v.time_s)});
    const shoreline_pair& s = v.shoreline;
    // Only x tells that a side has no shoreline: the level beside a -1 is still written, from
    // whatever z_cm holds.
    const auto x_of = [&s](int side) { return s.node[side] == 0 ? -1.0f : f32(s.x_m[side]); };
    units_.write_list(shoreline_unit, {v.step, f32(v.time_s), x_of(0), metres(s.z_cm[0]), x_of(1), metres(s.z_cm[1])});
    // Every file holds each record up to the last snapshot, even after a
    // SIGKILL; snapshots.txt, written out last, never names a snapshot that
    // another file lacks.
    units_.flush_all(times_unit);
}

// Both spans hold one value per gauge in the grid's order, the order in which the constructor
// numbered the units.
void text_results::gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s) {
    for (std::size_t k = 0; k < grid_.gauges.size(); ++k)
        units_.write_list(first_gauge_unit_ + static_cast<std::int32_t>(k),
                          {f32(time_s), metres(eta_cm[k]), metres(u_cm_s[k])});
}

// A missing shoreline still gets its row, with x -1 and level 0, so the file keeps one row per
// call.
void text_results::runup(double time_s, double x_m, float z_cm) {
    const bool none = std::isnan(x_m);
    units_.write_list(runup_unit, {f32(time_s), none ? -1.0f : f32(x_m), none ? 0.0f : metres(z_cm)});
}

void text_results::finish(const node_extremes& e) {
    // Opened only now, so a run that stops before finish has written no envelope.
    open(envelope_unit, "envelope.dat");
    units_.write_text(envelope_unit, envelope_header);
    for (int i = 0; i < grid_.N; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // x comes from x_m on uniform grids too, so it must always hold N values. The arrival time
        // is already in seconds, and its -1 for never passes through unchanged.
        units_.write_list(envelope_unit, {f32(grid_.x_m[k]), metres(e.eta_max_cm[k]),
                                          metres(e.eta_min_cm[k]), metres(e.depth_max_cm[k]),
                                          metres(e.speed_max_cm_s[k]),
                                          f32(d(e.flux_max_cm3_s2[k]) * m3_s2_per_cm3_s2), f32(e.arrival_s[k])});
    }
    // One list serves every layout, so close is also called for units this run did not open, such
    // as unit 10 outside level_list.
    for (std::int32_t unit : {snapshot_unit, level_unit, second_unit, times_unit, shoreline_unit, envelope_unit,
                              runup_unit})
        units_.close(unit);
    for (std::size_t k = 0; k < grid_.gauges.size(); ++k) units_.close(first_gauge_unit_ + static_cast<std::int32_t>(k));
}

}  // namespace longwave::writers
