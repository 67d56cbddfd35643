#include "run.hpp"

#include "float_discipline.hpp"
#include "number_format.hpp"
#include "progress_bar.hpp"
#include "reader.hpp"
#include "result_sink.hpp"
#include "run_folder.hpp"
#include "run_log.hpp"
#include "seafloor_motion.hpp"
#include "run_records.hpp"
#include "solver_setup.hpp"
#include "stability.hpp"
#include "stop_request.hpp"
#include "text_results.hpp"
#include "texts.hpp"
#include "unit_table.hpp"
#include "version.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace longwave::runner {

using runup::classify_wet_dry;
using runup::commit_new_state;
using runup::cont;
using runup::drive_left;
using runup::drive_right;
using runup::drive_left_at;
using runup::drive_right_at;
using runup::impose_left_level;
using runup::impose_right_level;
using runup::radiate_left;
using runup::radiate_right;
using runup::runuprundown;
using runup::velocity;
using runup::velocity_frictionless;
using runup::velocity_manning;
using scenario::significant_text;
namespace {

using scenario::boundary_kind;
using scenario::model_kind;

constexpr double m_per_cm = 0.01;
constexpr double cm_per_m = 100.0;

// The steps that write a snapshot.
struct snapshot_schedule {
    const scenario::output_settings& o;
    bool due(std::int64_t m) const {
        if (!o.snapshot_steps.empty()) return std::binary_search(o.snapshot_steps.begin(), o.snapshot_steps.end(), m);
        return m >= o.snapshot_first && (m - o.snapshot_first) % o.snapshot_interval == 0;
    }
    std::int64_t count(std::int64_t steps) const {
        if (!o.snapshot_steps.empty())
            return std::count_if(o.snapshot_steps.begin(), o.snapshot_steps.end(),
                                 [steps](std::int64_t m) { return m <= steps; });
        return steps < o.snapshot_first ? 0 : (steps - o.snapshot_first) / o.snapshot_interval + 1;
    }
};

// The finite volumes' state as the writers and the observation see it:
// the level in cm (the bed where a cell is dry), the cell velocity in cm/s,
// both rounded to float, and the wet flag, per cell, in one pass that runs
// on vectors; the same values as the solver's level(), velocity() and
// wet() give cell by cell.
LONGWAVE_VECTOR_PASS void fv_state_in_cm(const double* __restrict w, const double* __restrict z,
                                         const double* __restrict h, const double* __restrict u, double tol,
                                         float* __restrict eta_cm, float* __restrict u_cm,
                                         std::int32_t* __restrict wet, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        const bool dry = h[k] < tol;
        eta_cm[k] = f32(pick(dry, z[k], w[k]) * 100.0);
        u_cm[k] = f32(u[k] * 100.0);
        wet[k] = static_cast<std::int32_t>(!dry);
    }
}

// The run's highest and lowest level of a wet interior node (nodes 2 to
// N-1), each with the first step and the first node that reached it.
void summarise_levels(const node_records& r, run_summary& s, double dt, const std::vector<double>& x_m) {
    const std::size_t N = r.highest.size();
    for (std::size_t k = 1; k + 1 < N; ++k) {
        if (r.step_high[k] == 0) continue;  // never wet
        const auto at = [&](std::int64_t step) {
            return level_record{true, 0.0f, step, static_cast<double>(step) * dt, x_m[k]};
        };
        if (!s.highest.seen || r.highest[k] > s.highest.value_cm ||
            (r.highest[k] == s.highest.value_cm && r.step_high[k] < s.highest.step)) {
            s.highest = at(r.step_high[k]);
            s.highest.value_cm = r.highest[k];
        }
        if (!s.lowest.seen || r.lowest[k] < s.lowest.value_cm ||
            (r.lowest[k] == s.lowest.value_cm && r.step_low[k] < s.lowest.step)) {
            s.lowest = at(r.step_low[k]);
            s.lowest.value_cm = r.lowest[k];
        }
    }
}

// The first node whose level or velocity is not finite.
int first_non_finite(std::span<const float> eta, std::span<const float> u) {
    for (std::size_t k = 0; k < eta.size(); ++k)
        if (!std::isfinite(eta[k]) || !std::isfinite(u[k])) return static_cast<int>(k) + 1;
    return 0;
}

writers::shoreline_pair find_shorelines(std::span<const std::int32_t> wet, std::span<const float> eta,
                                        const std::vector<double>& x_m) {
    writers::shoreline_pair p;
    if (wet.empty()) return p;
    const int N = static_cast<int>(wet.size());
    int first = 0;
    while (first < N && wet[first] != 1) ++first;
    if (first == N) return p;
    int last = N - 1;
    while (wet[last] != 1) --last;
    const auto set = [&](int side, int k) {
        p.node[side] = k + 1;
        p.x_m[side] = x_m[static_cast<std::size_t>(k)];
        p.z_cm[side] = eta[k];
    };
    if (first > 0) set(0, first);
    if (last < N - 1) set(1, last);
    return p;
}

// A Courant number above 1 with the digits that show it above 1.
std::string courant_above_one(double courant) {
    for (int digits = 6; digits < 17; ++digits) {
        const std::string text = significant_text(courant, digits);
        if (std::strtod(text.c_str(), nullptr) > 1.0) return text;
    }
    return significant_text(courant, 17);
}

// A step that holds, in six digits rounded down: the text is never above it.
std::string step_that_holds(double dt) { return significant_text(dt * (1.0 - 5e-6), 6); }

std::string at_step(std::int64_t m, double t) {
    return "step " + std::to_string(m) + " (t = " + significant_text(t) + " s)";
}

std::string at_node(const scenario::scenario& sc, int node) {
    return "node " + std::to_string(node) + " (x = " + significant_text(node_x_m(sc, node)) + " m)";
}

[[noreturn]] void non_finite(std::int64_t m, double t, int node, const scenario::scenario& sc,
                             std::span<const std::int32_t> wet) {
    throw run_failure(at_step(m, t) + ": the level or velocity at " + at_node(sc, node) +
                      " is not a finite number; " + likely_cause_of_non_finite(sc, wet));
}

// The stability guard of a fixed step: the flow's Courant number at the end
// of step m exceeds 1 at `node`, where a step of `held` seconds would hold.
[[noreturn]] void courant_exceeded(std::int64_t m, double t, int node, double courant, double held,
                                   const scenario::scenario& sc) {
    throw run_failure(at_step(m, t) + ": the flow's Courant number (|u| + sqrt(g h)) dt / dx reached " +
                      courant_above_one(courant) + " at " + at_node(sc, node) + ", above 1: a step of " +
                      significant_text(sc.time.dt, 6) + " s is too long for this flow; at most " + step_that_holds(held) +
                      " s would have held there (model.cfl takes an adaptive step)");
}

// The value at 1-based element i, or weight of the way to element i + 1.
float between(float a, float next, double weight) {
    if (weight == 0.0) return a;
    return f32((1.0 - weight) * d(a) + weight * d(next));
}
float between(std::span<const float> values, int i, double weight) {
    const float a = values[static_cast<std::size_t>(i - 1)];
    return weight == 0.0 ? a : between(a, values[static_cast<std::size_t>(i)], weight);
}

// Everything a run writes, and the figures it keeps.
struct run_outputs {
    const scenario::scenario& sc;
    writers::run_grid grid;
    std::vector<std::unique_ptr<writers::result_sink>> sinks;
    velocity_points velocity_at;
    double runup_depth_cm, arrival_level_cm;
    node_records nodes;
    landward_shoreline shore;
    std::vector<float> gauge_eta, gauge_u, shown_eta;
    run_summary summary;
    snapshot_schedule schedule;
    std::int64_t last_snapshot = 0;

    run_outputs(const scenario::scenario& s, writers::run_grid g)
        : sc(s), grid(std::move(g)),
          velocity_at(s.model.kind == model_kind::fv ? velocity_points::nodes : velocity_points::faces),
          runup_depth_cm(s.output.runup_depth * cm_per_m), arrival_level_cm(s.output.arrival_level * cm_per_m),
          nodes(grid.N), shore(grid.bed_cm, runup_depth_cm, grid.x_m),
          gauge_eta(grid.gauges.size()), gauge_u(grid.gauges.size()), shown_eta(static_cast<std::size_t>(grid.N)),
          schedule{s.output} {
        grid.runup = shore.exists();
    }

    // A dry node's level is its ground, whatever the solver left there.
    float shown(std::span<const float> eta, std::span<const std::int32_t> wet, std::size_t k) const {
        return wet.empty() ? eta[k] : pick(wet[k] == 0, grid.bed_cm[k], eta[k]);
    }

    void after_step(std::int64_t m, double t, std::span<const float> eta, std::span<const float> u,
                    std::span<const std::int32_t> wet, std::span<const float> exact) {
        const bool counted = t > sc.output.extremes_after;
        if (counted) {
            if (!nodes.observe(eta, u, wet, grid.bed_cm, velocity_at, runup_depth_cm, arrival_level_cm, m, t))
                non_finite(m, t, first_non_finite(eta, u), sc, wet);
        } else if (const int node = first_non_finite(eta, u); node != 0) {
            non_finite(m, t, node, sc, wet);
        }
        if (grid.runup) {
            shore.follow(eta);
            if (counted) shore.record(m, t);
        }
        if (m % sc.output.gauge_interval == 0) {
            if (!grid.gauges.empty()) {
                for (std::size_t k = 0; k < grid.gauges.size(); ++k) {
                    const writers::gauge_point& g = grid.gauges[k];
                    const auto i = static_cast<std::size_t>(g.node - 1);
                    gauge_eta[k] = g.weight == 0.0 ? shown(eta, wet, i)
                                                   : between(shown(eta, wet, i), shown(eta, wet, i + 1), g.weight);
                    gauge_u[k] = between(u, g.velocity_point, g.velocity_weight);
                }
                for (auto& sink : sinks) sink->gauges(t, gauge_eta, gauge_u);
            }
            if (grid.runup)
                for (auto& sink : sinks) sink->runup(t, shore.x_m(), shore.z_cm());
        }
        if (schedule.due(m)) {
            for (std::size_t k = 0; k < shown_eta.size(); ++k) shown_eta[k] = shown(eta, wet, k);
            const writers::snapshot_view v{m, t, shown_eta, eta, u, wet, exact, find_shorelines(wet, eta, grid.x_m)};
            for (auto& sink : sinks) sink->snapshot(v);
            ++summary.snapshots;
            last_snapshot = m;
        }
        if (const int signal = stop_signal(); signal != 0) stopped(signal, m, t);
    }

    // A stop asked for: the run ends after step m, its records written.
    [[noreturn]] void stopped(int signal, std::int64_t m, double t) const {
        std::string held = std::to_string(summary.snapshots) + " snapshot" + (summary.snapshots == 1 ? "" : "s");
        if (summary.snapshots > 0) held += ", the last at step " + std::to_string(last_snapshot);
        if (!grid.gauges.empty()) held += ", the gauges to step " + std::to_string(m - m % sc.output.gauge_interval);
        throw run_stopped(signal, std::string("stopped by ") + signal_name(signal) + " after step " + std::to_string(m) +
                                      " of " + std::to_string(sc.time.steps) + " (t = " + format_list_real(f32(t)) +
                                      " s): its files hold every record up to that step (" + held +
                                      "), and no envelope.dat and no summary.json");
    }

    // The end of a run that took `steps` steps of smallest..largest seconds
    // over simulated seconds: the writers finish, the log closes, the
    // summary is written.
    void complete(run_log& log, const level_extremes& log_extremes, run_context& ctx, std::int64_t steps,
                  double simulated, double smallest, double largest) {
        finish();
        log.close(log_extremes, sc.time.steps);
        summary.steps = steps;
        summary.simulated_s = simulated;
        summary.smallest_dt = smallest;
        summary.largest_dt = largest;
        ctx.complete(summary);
    }

    void finish() {
        summarise_levels(nodes, summary, sc.time.dt, grid.x_m);
        summary.runup = shore.runup();
        summary.rundown = shore.rundown();
        nodes.settle(grid.bed_cm);
        for (auto& sink : sinks) sink->finish(nodes.view());
    }
};

// velocity_at_faces: the solver holds velocity i at face i, half a spacing
// before node i (the runup and linear4 grids; face 1 carries none); else at
// the nodes (the finite volumes).
writers::run_grid grid_of(const scenario::scenario& sc, const std::vector<float>& depth_cm, float dx_cm,
                          bool velocity_at_faces) {
    writers::run_grid g;
    g.N = sc.grid.nodes;
    g.dx_cm = dx_cm;
    g.dx_m = sc.grid.dx;
    g.unequal = !sc.grid.centres.empty();
    for (int i = 1; i <= g.N; ++i) g.x_m.push_back(node_x_m(sc, i));
    g.bed_cm = bed_elevation_cm(depth_cm, g.N);
    g.exact = sc.output.exact;
    for (const scenario::gauge_settings& gs : sc.output.gauges) {
        writers::gauge_point p{gs.name, 1, gs.x};
        const geometry::bracketing nodes = geometry::nodes_around(sc.grid, gs.x);
        p.node = nodes.point;
        p.weight = nodes.weight;
        if (velocity_at_faces) {
            // Faces 2..N lie at (i - 1.5) dx; before face 2 the gauge takes face 2's.
            const geometry::bracketing faces = geometry::bracket(gs.x / sc.grid.dx + 0.5 - 1.0, g.N - 1);
            p.velocity_point = faces.point + 1;
            p.velocity_weight = faces.weight;
        } else {
            p.velocity_point = p.node;
            p.velocity_weight = p.weight;
        }
        g.gauges.push_back(p);
    }
    return g;
}

int probe_node(const scenario::scenario& sc) {
    return geometry::nearest_node(sc.grid, sc.output.probe_x);
}

template <class T>
std::span<const T> nodes_of(const std::vector<T>& v, int N) {
    return std::span<const T>(v).subspan(1, static_cast<std::size_t>(N));
}

// The ends at the end of step m, at time t.
void drive_end(runup_state& s, const solver_constants& c, const runup_end& e, bool left, std::int64_t m, double t) {
    if (e.kind == boundary_kind::series) {
        const float level = series_level_cm(e, t);
        if (left) impose_left_level(s, c, level);
        else impose_right_level(s, c, level);
        return;
    }
    const bool driven = e.kind == boundary_kind::sine || (e.kind == boundary_kind::pulse && m <= e.last_driven_step);
    if (driven) {
        if (left) drive_left(s, c, e.forcing_height, e.omega, m);
        else drive_right(s, c, e.forcing_height, e.omega, m);
    } else if (e.kind != boundary_kind::wall) {
        if (left) radiate_left(s, c);
        else radiate_right(s, c);
    }
}

// The same at the end of a step of varying length, at time t.
void drive_end_at(runup_state& s, const solver_constants& c, const runup_end& e, bool left, double t) {
    const bool driven = e.kind == boundary_kind::sine ||
                        (e.kind == boundary_kind::pulse && t <= e.driven_until_s * (1.0 + 1e-12));
    if (e.kind == boundary_kind::series) {
        drive_end(s, c, e, left, 0, t);
    } else if (driven) {
        if (left) drive_left_at(s, c, e.forcing_height, e.omega, t);
        else drive_right_at(s, c, e.forcing_height, e.omega, t);
    } else if (e.kind != boundary_kind::wall) {
        if (left) radiate_left(s, c);
        else radiate_right(s, c);
    }
}

// Splits what remains of a record step into equal steps, each within the
// stable one: no sliver of a step at its end. Returns the next step.
double next_step(double remaining, double stable) {
    const double pieces = std::ceil(remaining / stable * (1.0 - 1e-12));
    return pieces <= 1.0 ? remaining : remaining / pieces;
}

// The runup solver's steps: the passes in the programs' order. With
// model.cfl each step of time.dt (a record step: the schedules, the log and
// the ends' record times count them) is taken in as many equal shorter steps
// as the flow's Courant number asks, the last one ending on its time.
// Every solver's set-up and its observers' arrays are allocated before
// open() makes the folder and its first files: a run that cannot get its
// memory leaves no folder behind.
using folder_opener = std::function<run_context&()>;

void run_runup(const scenario::scenario& sc, const folder_opener& open) {
    runup_setup r = set_up_runup(sc);
    runup_state& s = r.state;
    solver_constants& c = r.constants;
    const int N = c.N;
    run_outputs out(sc, grid_of(sc, s.depth, c.dx, true));
    run_context& ctx = open();
    ctx.attach_writers(out.sinks, out.grid);
    run_log log(ctx.console(), sc.output.log, sc.time.steps, sc.output.progress_interval, probe_node(sc));
    std::vector<float> eta_exact(r.bay ? static_cast<std::size_t>(N + 1) : 0);
    const std::span<const float> exact = r.bay ? nodes_of(eta_exact, N) : std::span<const float>();
    const bool log_over_wet = sc.output.log != scenario::run_log::bay;
    level_extremes log_extremes;
    const std::optional<double> cfl = sc.model.cfl;

    // The flow's fastest face of the state as it stands, for dt / dx.
    const auto fastest = [&](double dt_dx) {
        return fastest_face(s.eta.data(), s.depth.data(), s.u.data(), s.wet.data(), N, d(c.g), dt_dx);
    };
    // The wet flags of the initial state, as the first step will find them.
    classify_wet_dry(s, c);
    out.summary.max_courant = fastest(d(c.dt_dx)).courant;
    if (cfl) out.summary.max_courant = 0.0;
    out.summary.smallest_dt = std::numeric_limits<double>::infinity();

    // One step of the programs' passes, its ends set at time t (the end of
    // the step); m is the record step it belongs to.
    const auto one_step = [&](std::int64_t m, double t, bool fixed) {
        if (fixed) {
            drive_end(s, c, r.left, true, m, t);
            drive_end(s, c, r.right, false, m, t);
        } else {
            drive_end_at(s, c, r.left, true, t);
            drive_end_at(s, c, r.right, false, t);
        }
        classify_wet_dry(s, c);
        for (int pass = 0; pass < r.shoreline_passes; ++pass) runuprundown(s, c);
        log_extremes.observe_step(s, 2, N - 1, log_over_wet, m);
        switch (r.momentum) {
            case momentum_law::quadratic:
                if (r.drag_along.empty()) velocity(s, c);
                else velocity_along(s, c, r.drag_along.data());
                break;
            case momentum_law::manning:
                if (r.drag_along.empty()) velocity_manning(s, c);
                else velocity_manning_along(s, c, r.drag_along.data());
                break;
            case momentum_law::frictionless: velocity_frictionless(s, c); break;
        }
        if (r.left.kind == boundary_kind::wall) s.u_new[2] = 0.0f;
        if (r.right.kind == boundary_kind::wall) s.u_new[N] = 0.0f;
        cont(s, c);
        commit_new_state(s, c);
    };

    const double dt = static_cast<double>(sc.time.dt);
    const courant_guard guard(s.depth, N, d(c.dt_dx), d(c.g));
    std::int64_t steps = 0;
    for (std::int64_t m = 1; m <= sc.time.steps; ++m) {
        log.before_step(m, nodes_of(s.eta, N), exact);
        const double t = static_cast<double>(m) * dt;
        if (r.bay) exact::exact_level(*r.bay, s, t, eta_exact);
        if (!cfl) {
            one_step(m, t, true);
            ++steps;
        } else {
            double t_now = static_cast<double>(m - 1) * dt;
            while (t_now < t) {
                // The water as the last step left it: a node that the
                // step floods starts at rest or at its own wave speed.
                const courant_peak p = fastest(1.0 / d(c.dx));
                const double h = next_step(t - t_now, *cfl * d(c.dx) / p.speed);
                set_runup_step(c, sc, h);
                set_drag_along(r, sc);
                out.summary.max_courant = std::max(out.summary.max_courant, p.speed * d(c.dt_dx));
                out.summary.smallest_dt = std::min(out.summary.smallest_dt, h);
                out.summary.largest_dt = std::max(out.summary.largest_dt, h);
                const double t_end = h == t - t_now ? t : t_now + h;
                one_step(m, t_end, false);
                ++steps;
                t_now = t_end;
            }
        }
        out.after_step(m, t, nodes_of(s.eta, N), nodes_of(s.u, N), nodes_of(s.wet, N), exact);
        if (!cfl && m < sc.time.steps && !guard.holds(s.eta.data(), s.depth.data(), s.u.data(), s.wet.data())) {
            const courant_peak p = fastest(d(c.dt_dx));
            courant_exceeded(m, t, p.node, p.courant, sc.time.dt / p.courant, sc);
        }
        if (!cfl && out.schedule.due(m))
            out.summary.max_courant = std::max(out.summary.max_courant, fastest(d(c.dt_dx)).courant);
        ctx.progress(m, t);
    }
    if (!cfl) out.summary.smallest_dt = out.summary.largest_dt = dt;
    out.complete(log, log_extremes, ctx, steps, static_cast<double>(sc.time.steps) * dt, out.summary.smallest_dt,
                 out.summary.largest_dt);
}

// The fourth-order linear solver's steps.
void run_linear4(const scenario::scenario& sc, const folder_opener& open) {
    linear4_setup r = set_up_linear4(sc);
    linear4::channel_state& s = r.state;
    const int N = r.constants.N;
    run_outputs out(sc, grid_of(sc, s.depth, f32(sc.grid.dx * 100.0), true));
    run_context& ctx = open();
    ctx.attach_writers(out.sinks, out.grid);
    run_log log(ctx.console(), sc.output.log, sc.time.steps, sc.output.progress_interval, probe_node(sc));
    level_extremes log_extremes;
    const bool log_has_extremes = sc.output.log != scenario::run_log::channel;
    const double g = d(f32(sc.model.g * 100.0)), dt = d(f32(sc.time.dt)), dx = d(f32(sc.grid.dx * 100.0));
    const auto fastest = [&] { return fastest_face(s.eta.data(), s.depth.data(), s.u.data(), nullptr, N, g, dt / dx); };
    out.summary.max_courant = fastest().courant;
    const courant_guard guard(s.depth, N, dt / dx, g);
    const double step_s = sc.time.dt;
    for (std::int64_t m = 1; m <= sc.time.steps; ++m) {
        log.before_step(m, nodes_of(s.eta, N), {});
        linear4::channel_step(s, r.constants, m);
        // The channel's own log reports no extremes; the others do, over
        // every interior node (the channel has no dry ones).
        if (log_has_extremes) log_extremes.raise(level_extremes::levels_of(s.eta.data(), nullptr, 2, N - 1), m);
        const double t = static_cast<double>(m) * step_s;
        out.after_step(m, t, nodes_of(s.eta, N), nodes_of(s.u, N), {}, {});
        if (m < sc.time.steps && !guard.holds(s.eta.data(), s.depth.data(), s.u.data(), nullptr)) {
            const courant_peak p = fastest();
            courant_exceeded(m, t, p.node, p.courant, sc.time.dt / p.courant, sc);
        }
        if (out.schedule.due(m)) out.summary.max_courant = std::max(out.summary.max_courant, fastest().courant);
        ctx.progress(m, t);
    }
    out.complete(log, log_extremes, ctx, sc.time.steps, static_cast<double>(sc.time.steps) * step_s, step_s, step_s);
}

// The steps of a solver on the finite-volume cells (fv, and sgn on its
// cells). Its state is double; what the writers see is its level and cell
// velocity in cm rounded to float. With a Courant number in the scenario,
// each step of time.dt is taken in as many shorter steps as stability asks,
// ending on the step's time exactly; without one, a step whose Courant
// number exceeds 1 stops the run. The caller sets the solver up before the
// folder is opened.
template <class Setup>
void run_cells(const scenario::scenario& sc, const folder_opener& open, Setup r) {
    auto& fv = r.solver;
    const int N = sc.grid.nodes;
    std::vector<float> eta(static_cast<std::size_t>(N + 1)), u(eta.size());
    std::vector<std::int32_t> wet(eta.size());
    const auto take_state = [&] {
        fv_state_in_cm(fv.surface().data(), fv.bed().data(), fv.h().data(), fv.velocities().data(),
                       fv.dry_tolerance(), eta.data() + 1, u.data() + 1, wet.data() + 1,
                       static_cast<std::size_t>(N));
    };
    take_state();
    std::vector<float> depth_cm(eta.size());
    for (int i = 1; i <= N; ++i) depth_cm[static_cast<std::size_t>(i)] = f32(-fv.bed()[static_cast<std::size_t>(i - 1)] * 100.0);
    run_outputs out(sc, grid_of(sc, depth_cm, f32(sc.grid.dx * 100.0), false));
    run_context& ctx = open();
    ctx.attach_writers(out.sinks, out.grid);
    run_log log(ctx.console(), sc.output.log, sc.time.steps, sc.output.progress_interval, probe_node(sc));
    std::vector<float> eta_exact(r.bay ? eta.size() : 0);
    const std::span<const float> exact = r.bay ? nodes_of(eta_exact, N) : std::span<const float>();
    const bool log_over_wet = sc.output.log != scenario::run_log::bay;
    level_extremes log_extremes;
    const std::optional<double> cfl = sc.model.cfl;
    out.summary.smallest_dt = std::numeric_limits<double>::infinity();

    const double interval = sc.time.dt, dx = sc.grid.dx;
    std::int64_t substeps = 0;
    std::vector<double> cell_x(static_cast<std::size_t>(N)), rise;
    for (int i = 1; i <= N; ++i) cell_x[static_cast<std::size_t>(i - 1)] = node_x_m(sc, i);
    const sources::seafloor_motion seafloor(sc.seafloor, cell_x);
    // The bed moves by its rise over a step before the step is taken.
    const auto step_from = [&](double t0, double h) {
        if (seafloor.increments(t0, t0 + h, rise)) fv.move_bed(rise);
        fv.step(h);
    };
    for (std::int64_t m = 1; m <= sc.time.steps; ++m) {
        log.before_step(m, nodes_of(eta, N), exact);
        const double target = static_cast<double>(m) * interval;
        if (r.bay) exact::exact_level(*r.bay, r.bay_depths, target, eta_exact);
        if (!cfl) {
            const fv::solver::wave_peak p = fv.fastest_wave();  // the same for sgn: its shallow-water part's
            const double courant = (interval * p.speed) / dx;
            out.summary.max_courant = std::max(out.summary.max_courant, courant);
            if (courant > 1.0)
                courant_exceeded(m - 1, static_cast<double>(m - 1) * interval, p.cell + 1, courant, dx / p.speed, sc);
            step_from(static_cast<double>(m - 1) * interval, interval);
            ++substeps;
            out.summary.smallest_dt = std::min(out.summary.smallest_dt, interval);
            out.summary.largest_dt = std::max(out.summary.largest_dt, interval);
        } else {
            double t_now = static_cast<double>(m - 1) * interval;
            while (t_now < target) {
                const double speed = fv.fastest_wave().speed;
                const double stable = speed > 0.0 ? (*cfl * dx) / speed : std::numeric_limits<double>::infinity();
                const double h = next_step(target - t_now, stable);
                out.summary.max_courant = std::max(out.summary.max_courant, (h * speed) / dx);
                step_from(t_now, h);
                ++substeps;
                out.summary.smallest_dt = std::min(out.summary.smallest_dt, h);
                out.summary.largest_dt = std::max(out.summary.largest_dt, h);
                t_now = h == target - t_now ? target : t_now + h;
            }
        }
        take_state();
        const double t = target;
        log_extremes.raise(level_extremes::levels_of(eta.data(), log_over_wet ? wet.data() : nullptr, 2, N - 1), m);
        out.after_step(m, t, nodes_of(eta, N), nodes_of(u, N), nodes_of(wet, N), exact);
        ctx.progress(m, t);
    }
    out.complete(log, log_extremes, ctx, substeps, fv.time(), out.summary.smallest_dt, out.summary.largest_dt);
}

}  // namespace

namespace {

// A figure as the text files hold it (single precision), or null where
// single precision cannot hold it: the summary is JSON whatever the run.
std::string json_number(double v) {
    const float f = f32(v);
    if (!std::isfinite(f)) return "null";
    return format_list_real(f);
}

std::string json_level(const level_record& r) {
    if (!r.seen) return "null";
    return "{\"value_m\": " + json_number(d(r.value_cm) * m_per_cm) + ", \"step\": " + std::to_string(r.step) +
           ", \"time_s\": " + json_number(r.time_s) + ", \"x_m\": " + json_number(r.x_m) + "}";
}

std::string json_shoreline(const shoreline_record& r) {
    if (!r.seen) return "null";
    return "{\"elevation_m\": " + json_number(d(r.z_cm) * m_per_cm) + ", \"x_m\": " + json_number(r.x_m) +
           ", \"time_s\": " + json_number(r.time_s) + ", \"step\": " + std::to_string(r.step) +
           ", \"inundation_m\": " + json_number(r.inundation_m) + "}";
}

// The water of the initial state as the solver holds it, per node in m and
// m/s: the depth (none where dry) and the speed (a staggered node takes the
// faster of its two faces).
struct initial_water {
    std::vector<double> h, u;
};

template <class State>
initial_water staggered_water(const State& s, int N, const std::int32_t* wet) {
    initial_water w;
    for (int k = 1; k <= N; ++k) {
        const bool is_wet = wet == nullptr || wet[k] == 1;
        const double h = (d(s.eta[k]) + d(s.depth[k])) / 100.0;
        const double behind = k >= 2 ? std::fabs(d(s.u[k])) : 0.0, ahead = k < N ? std::fabs(d(s.u[k + 1])) : 0.0;
        w.h.push_back(is_wet && h > 0.0 ? h : 0.0);
        w.u.push_back((behind > ahead ? behind : ahead) / 100.0);
    }
    return w;
}

// A state the solver cannot hold, as one line at the key that made it: the
// bed of every node, the level and velocity of the initial state (in cm and
// cm/s, single precision, as the text files hold them).
template <class Depth, class Level, class Velocity>
void check_initial_state(const scenario::scenario& sc, int N, Depth depth, Level level, Velocity velocity) {
    for (int i = 1; i <= N; ++i) {
        const auto where = [&] {
            return " at node " + std::to_string(i) + " (x = " + scenario::shortest_text(node_x_m(sc, i)) + " m)";
        };
        if (!std::isfinite(depth(i)))
            throw scenario::error_at(sc, "bathymetry", "the still depth" + where() +
                                                           " is not a finite single-precision number of centimetres");
        if (!std::isfinite(level(i)) || !std::isfinite(velocity(i)))
            throw scenario::error_at(sc, "initial", "the initial level or velocity" + where() +
                                                        " is not a finite single-precision number of centimetres");
    }
}

template <class State>
void check_float_state(const scenario::scenario& sc, int N, const State& s) {
    check_initial_state(sc, N, [&s](int i) { return s.depth[static_cast<std::size_t>(i)]; },
                        [&s](int i) { return s.eta[static_cast<std::size_t>(i)]; },
                        [&s](int i) { return s.u[static_cast<std::size_t>(i)]; });
}

// The water of a solver on cells, after refusing a state it cannot hold.
template <class Solver>
initial_water cell_water(const scenario::scenario& sc, const Solver& solver, int cells) {
    check_initial_state(sc, cells,
                        [&solver](int i) { return f32(-solver.bed()[static_cast<std::size_t>(i - 1)] * 100.0); },
                        [&solver](int i) { return f32(solver.level(i - 1) * 100.0); },
                        [&solver](int i) { return f32(solver.velocity(i - 1) * 100.0); });
    initial_water w;
    for (int i = 0; i < cells; ++i) {
        w.h.push_back(solver.wet(i) ? solver.h()[static_cast<std::size_t>(i)] : 0.0);
        w.u.push_back(std::fabs(solver.velocity(i)));
    }
    return w;
}

initial_water initial_water_of(const scenario::scenario& sc) {
    switch (sc.model.kind) {
        case model_kind::linear4: {
            const linear4_setup r = set_up_linear4(sc);
            check_float_state(sc, r.constants.N, r.state);
            return staggered_water(r.state, r.constants.N, nullptr);
        }
        case model_kind::fv: return cell_water(sc, set_up_fv(sc).solver, sc.grid.nodes);
        case model_kind::sgn:
            // What only the set-up state tells, refused as a scenario's fault.
            try {
                return cell_water(sc, set_up_sgn(sc).solver, sc.grid.nodes);
            } catch (const std::invalid_argument& e) {
                throw scenario::error_at(sc, "model.kind", e.what());
            }
        case model_kind::runup: {
            runup_setup r = set_up_runup(sc);
            check_float_state(sc, r.constants.N, r.state);
            classify_wet_dry(r.state, r.constants);
            return staggered_water(r.state, r.constants.N, r.state.wet.data());
        }
    }
    return {};
}

// The range of the Riemann invariants u + 2c and 2c - u (c = sqrt(g h))
// over still water, the initial state and the waves the ends drive in. On a
// flat bed each is carried unchanged along its characteristics and a wall
// turns one into the other, so |u| + c never exceeds (3 high - low) / 4 of
// that range over water alone, nor the high end where dry ground lets the
// water spread (at a front c falls to 0).
struct invariant_range {
    double high = 0, low = std::numeric_limits<double>::infinity();
    bool dry = false;
    void take(double u, double h, double g) {
        if (!(h > 0.0)) {
            dry = true;
            return;
        }
        const double c = std::sqrt(g * h);
        for (const double r : {u + 2.0 * c, 2.0 * c - u}) {
            high = std::max(high, r);
            low = std::min(low, r);
        }
    }
    // An incident simple wave of level eta (m above the end's still water
    // of depth h0) enters: its invariant is 4 c - 2 c0.
    void take_incident(double eta, double h0, double g) {
        if (!(h0 > 0.0) || !(h0 + eta > 0.0)) {
            dry = true;
            return;
        }
        const double c0 = std::sqrt(g * h0), c = std::sqrt(g * (h0 + eta));
        take((2.0 * (c - c0)), h0 + eta, g);
    }
    double bound() const {
        if (!(high > 0.0)) return 0.0;
        return dry ? high : (3.0 * high - low) / 4.0;
    }
};

double fastest_possible_wave(const scenario::scenario& sc, const initial_water& w) {
    const double g = sc.model.g;
    invariant_range range;
    for (std::size_t k = 0; k < w.h.size(); ++k) range.take(w.u[k], w.h[k], g);
    for (const bool left : {true, false}) {
        const scenario::boundary_settings& end = left ? sc.left : sc.right;
        const double h0 = left ? w.h.front() : w.h.back();
        const double x = left ? 0.0 : geometry::grid_length(sc.grid);
        switch (end.kind) {
            case boundary_kind::wall:
            case boundary_kind::radiating: break;
            case boundary_kind::sine:
            case boundary_kind::pulse:
                range.take_incident(std::fabs(end.amplitude), h0, g);
                range.take_incident(-std::fabs(end.amplitude), h0, g);
                break;
            case boundary_kind::series:
                for (std::size_t i = 0; i < end.series_t.size(); ++i) {
                    const double h = end.series_level[i] + geometry::still_depth(sc.bathymetry, x);
                    if (end.series_velocity.empty()) range.take_incident(h - h0, h0, g);
                    else range.take(std::fabs(end.series_velocity[i]), h, g);
                }
                break;
        }
    }
    return range.bound();
}

// Whether the bed is level throughout: the first condition of the bound.
bool flat_bed(const scenario::scenario& sc) {
    const scenario::bathymetry_settings& b = sc.bathymetry;
    if (b.kind == scenario::bathymetry_kind::flat) return true;
    return b.kind == scenario::bathymetry_kind::profile &&
           std::all_of(b.profile_value.begin(), b.profile_value.end(),
                       [&](double z) { return z == b.profile_value.front(); });
}

// Whether a wave can be caught between a wall and an end that holds its
// level whatever comes back to it (the linear solver's driven end, the
// runup solver's series), and grow at each round trip: the second.
bool wave_trapped(const scenario::scenario& sc) {
    const auto holds_level = [&sc](boundary_kind k) {
        if (sc.model.kind == model_kind::linear4) return k == boundary_kind::sine || k == boundary_kind::pulse;
        return sc.model.kind == model_kind::runup && k == boundary_kind::series;
    };
    return (holds_level(sc.left.kind) && sc.right.kind == boundary_kind::wall) ||
           (holds_level(sc.right.kind) && sc.left.kind == boundary_kind::wall);
}

}  // namespace

std::string likely_cause_of_non_finite(const scenario::scenario& sc, std::span<const std::int32_t> wet) {
    for (const bool left : {true, false}) {
        const scenario::boundary_settings& end = left ? sc.left : sc.right;
        if (!scenario::end_needs_water(sc, left) || wet.empty() || (left ? wet.front() : wet.back()) == 1) continue;
        return std::string("the ") + (left ? "left" : "right") + " end (\"" + std::string(scenario::name_of(end.kind)) +
               "\") has fallen dry, and it needs water over its bed to let waves in or out (the bed is an " +
               "elevation, negative under water)";
    }
    const std::string limit = sc.model.cfl ? "model.cfl = " + significant_text(*sc.model.cfl) : std::string("1");
    return "the flow's Courant number (|u| + sqrt(g h)) dt / dx was within " + limit +
           " at every step before, so the time step is not the cause: look at the bed and the water near that node";
}

std::uint64_t memory_needed(const scenario::scenario& sc) {
    // The solver's state and work arrays, the per-node records and the
    // writers' copies of the grid, per node, a third above the measured peaks
    // of a million nodes with NetCDF and text written: 179 bytes a node for
    // runup, 167 for linear4, 363 for fv, 547 for sgn.
    std::uint64_t per_node = 240;
    switch (sc.model.kind) {
        case model_kind::runup:
        case model_kind::linear4: per_node = 240; break;
        case model_kind::fv: per_node = 484; break;
        case model_kind::sgn: per_node = 730; break;
    }
    return static_cast<std::uint64_t>(sc.grid.nodes) * per_node + (std::uint64_t{64} << 20);
}

std::uint64_t memory_available() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    std::uint64_t bytes = pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                                                : std::numeric_limits<std::uint64_t>::max();
    for (const int limit : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit r{};
        if (::getrlimit(limit, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
            bytes = std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(r.rlim_cur));
    }
    return bytes;
}

void check_memory(const scenario::scenario& sc, std::uint64_t available) {
    const std::uint64_t needed = memory_needed(sc);
    if (needed <= available) return;
    const auto gb = [](std::uint64_t bytes) {
        return scenario::shortest_text(std::ceil(static_cast<double>(bytes) / 1e8) / 10.0);
    };
    throw scenario::error_at(sc, "grid.nodes", "a run of " + std::to_string(sc.grid.nodes) + " nodes needs about " +
                                                   gb(needed) + " GB of memory, more than the " + gb(available) +
                                                   " GB this machine allows");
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
        const double speed = weighted && !sc.grid.centres.empty() ? f.initial_speed : f.wave_speed;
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
    const auto gauge_records = static_cast<double>(sc.time.steps / sc.output.gauge_interval);
    if (sc.output.text_enabled)
        f.text_bytes = snaps * (per_snapshot + 80) + N * 7 * 16 + (gauges + 1) * gauge_records * 50;
    if (sc.output.netcdf_enabled)
        f.netcdf_bytes = snaps * (N * (4 + 4 + 1 + (sc.output.exact ? 4 : 0)) + 40) + N * 64 +
                         gauge_records * (8 + gauges * 8 + 20) + 16384;
    return f;
}

std::string summary_json(const run_summary& s) {
    return "{\n  \"runup\": " + json_shoreline(s.runup) + ",\n  \"rundown\": " + json_shoreline(s.rundown) +
           ",\n  \"highest_wet_level\": " + json_level(s.highest) + ",\n  \"lowest_wet_level\": " +
           json_level(s.lowest) + ",\n  \"max_courant\": " + json_number(s.max_courant) +
           ",\n  \"steps\": " + std::to_string(s.steps) + ",\n  \"simulated_s\": " + json_number(s.simulated_s) +
           ",\n  \"smallest_dt_s\": " + json_number(s.smallest_dt) + ",\n  \"largest_dt_s\": " +
           json_number(s.largest_dt) + ",\n  \"snapshots\": " + std::to_string(s.snapshots) +
           ",\n  \"wall_time_s\": " + json_number(s.wall_s) + ",\n  \"version\": \"" + std::string(version) +
           "\",\n  \"commit\": \"" + std::string(commit) + "\"\n}\n";
}

std::string version_text() { return std::string("longwave ") + version + " (commit " + commit + ")"; }

run_summary run(const scenario::scenario& sc, const run_request& request) {
    derive(sc);
    // Every name the run writes is one file inside its folder, checked
    // before anything is written or taken away.
    for (const std::string& name : run_file_names(sc))
        if (!single_file_name(name))
            throw scenario::error_at(sc, "output.gauges",
                                     "the file \"" + name + "\" would not lie in the run's folder");
    run_summary summary;
    std::optional<run_context> ctx;
    const folder_opener open = [&]() -> run_context& {
        check_out_folder(request.out, request.overwrite);
        ctx.emplace(sc, request);
        ctx->on_complete(summary);
        return *ctx;
    };
    try {
        switch (sc.model.kind) {
            case model_kind::runup: run_runup(sc, open); break;
            case model_kind::linear4: run_linear4(sc, open); break;
            case model_kind::fv: run_cells(sc, open, set_up_fv(sc)); break;
            case model_kind::sgn: run_cells(sc, open, set_up_sgn(sc)); break;
        }
    } catch (const output_failure& e) {
        if (ctx) ctx->abandon();
        throw run_failure(e.what());
    } catch (const run_stopped& e) {
        if (ctx) ctx->abandon();
        throw run_stopped(e.signal, request.out.string() + ": " + e.what());
    } catch (...) {
        if (ctx) ctx->abandon();
        throw;
    }
    return summary;
}

}  // namespace longwave::runner
