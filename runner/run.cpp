#include "run.hpp"

#include "float_discipline.hpp"
#include "number_format.hpp"
#include "progress_bar.hpp"
#include "reader.hpp"
#include "result_sink.hpp"
#include "run_folder.hpp"
#include "run_log.hpp"
#include "solver_setup.hpp"
#include "text_results.hpp"
#include "unit_table.hpp"
#include "version.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace longwave::runner {

using runup::classify_wet_dry;
using runup::commit_new_state;
using runup::cont;
using runup::drive_left;
using runup::drive_right;
using runup::impose_left_level;
using runup::impose_right_level;
using runup::radiate_left;
using runup::radiate_right;
using runup::runuprundown;
using runup::velocity;
using runup::velocity_frictionless;
using runup::velocity_manning;
namespace {

using scenario::boundary_kind;
using scenario::model_kind;

constexpr double m_per_cm = 0.01;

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

// The largest sqrt(g h) dt / dx over wet nodes; h and g in cm and cm/s^2.
template <class Wet>
double courant(std::span<const float> eta, std::span<const float> depth, Wet wet, double g, double dt, double dx) {
    double worst = 0.0;
    for (std::size_t k = 0; k < eta.size(); ++k) {
        if (!wet(k)) continue;
        const double h = d(eta[k]) + d(depth[k]);
        if (h > 0.0) worst = std::max(worst, std::sqrt(g * h) * dt / dx);
    }
    return worst;
}

// One pass over the state after step m: raises the envelope (the highest
// and lowest level of every node while it was wet, with the step that first
// reached it; wet null: every node counts) and tells whether every level
// and velocity is finite. x - x is 0 for a finite x and NaN otherwise, so
// the test has no branch and the loop runs on vectors.
// The arrays never overlap (__restrict says so, so that no check for it is
// needed before the vector loop).
LONGWAVE_VECTOR_PASS bool observe_levels(const float* __restrict eta, const float* __restrict u,
                                         const std::int32_t* __restrict wet, float* __restrict highest,
                                         float* __restrict lowest, std::int32_t* __restrict step_high,
                                         std::int32_t* __restrict step_low, std::size_t n, std::int32_t m) {
    std::int32_t bad = 0;
    // One loop for each case, with no test of wet inside: the form that
    // compilers turn into vector code.
    const auto node = [&](std::size_t k, bool counts) {
        const bool raised = counts & (eta[k] > highest[k]);
        const bool lowered = counts & (eta[k] < lowest[k]);
        highest[k] = pick(raised, eta[k], highest[k]);
        lowest[k] = pick(lowered, eta[k], lowest[k]);
        const std::int32_t up = -static_cast<std::int32_t>(raised), down = -static_cast<std::int32_t>(lowered);
        step_high[k] = (m & up) | (step_high[k] & ~up);
        step_low[k] = (m & down) | (step_low[k] & ~down);
        bad |= static_cast<std::int32_t>((eta[k] - eta[k]) != 0.0f) | static_cast<std::int32_t>((u[k] - u[k]) != 0.0f);
    };
    if (wet == nullptr)
        for (std::size_t k = 0; k < n; ++k) node(k, true);
    else
        for (std::size_t k = 0; k < n; ++k) node(k, wet[k] == 1);
    return bad == 0;
}

struct envelope {
    std::vector<float> highest, lowest;
    std::vector<std::int32_t> step_high, step_low;  // the step that first reached each
    explicit envelope(int N)
        : highest(static_cast<std::size_t>(N), -std::numeric_limits<float>::infinity()),
          lowest(static_cast<std::size_t>(N), std::numeric_limits<float>::infinity()),
          step_high(static_cast<std::size_t>(N), 0), step_low(static_cast<std::size_t>(N), 0) {}

    // The run's highest and lowest level of a wet interior node (nodes 2 to
    // N-1), each with the first step and the first node that reached it.
    void summarise(run_summary& s, double dt, double dx_m) const {
        const std::size_t N = highest.size();
        for (std::size_t k = 1; k + 1 < N; ++k) {
            if (step_high[k] == 0) continue;  // never wet
            const auto at = [&](std::int32_t step) {
                return level_record{true, 0.0f, step, static_cast<double>(step) * dt, static_cast<double>(k) * dx_m};
            };
            if (!s.highest.seen || highest[k] > s.highest.value_cm ||
                (highest[k] == s.highest.value_cm && step_high[k] < s.highest.step)) {
                s.highest = at(step_high[k]);
                s.highest.value_cm = highest[k];
            }
            if (!s.lowest.seen || lowest[k] < s.lowest.value_cm ||
                (lowest[k] == s.lowest.value_cm && step_low[k] < s.lowest.step)) {
                s.lowest = at(step_low[k]);
                s.lowest.value_cm = lowest[k];
            }
        }
    }

    // Where a node was never wet: its ground.
    void settle(std::span<const float> bed) {
        for (std::size_t k = 0; k < highest.size(); ++k)
            if (std::isinf(highest[k])) highest[k] = lowest[k] = bed[k];
    }
};

// The first node whose level or velocity is not finite.
int first_non_finite(std::span<const float> eta, std::span<const float> u) {
    for (std::size_t k = 0; k < eta.size(); ++k)
        if (!std::isfinite(eta[k]) || !std::isfinite(u[k])) return static_cast<int>(k) + 1;
    return 0;
}

writers::shoreline_pair find_shorelines(std::span<const std::int32_t> wet, std::span<const float> eta, double dx_m) {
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
        p.x_m[side] = static_cast<double>(k) * dx_m;
        p.z_cm[side] = eta[k];
    };
    if (first > 0) set(0, first);
    if (last < N - 1) set(1, last);
    return p;
}

// The NaN of a run, in one line.
[[noreturn]] void non_finite(std::int64_t m, double t, int node, const scenario::scenario& sc) {
    throw run_failure("step " + std::to_string(m) + " (t = " + format_list_real(f32(t)) +
                      " s): the level or velocity at node " + std::to_string(node) + " (x = " +
                      format_list_real(f32(node_x_m(sc, node))) + " m) is not a finite number; the time step " +
                      "may be too long for the grid, or the scenario unstable");
}


// Everything a run writes, and the figures it keeps.
struct run_outputs {
    const scenario::scenario& sc;
    writers::run_grid grid;
    std::vector<std::unique_ptr<writers::result_sink>> sinks;
    envelope env;
    std::vector<float> gauge_eta, gauge_u;
    run_summary summary;
    snapshot_schedule schedule;

    run_outputs(const scenario::scenario& s, writers::run_grid g)
        : sc(s), grid(std::move(g)), env(grid.N), gauge_eta(grid.gauges.size()), gauge_u(grid.gauges.size()),
          schedule{s.output} {}

    void after_step(std::int64_t m, double t, std::span<const float> eta, std::span<const float> u,
                    std::span<const std::int32_t> wet, std::span<const float> exact) {
        if (t > sc.output.extremes_after) {
            if (!observe_levels(eta.data(), u.data(), wet.empty() ? nullptr : wet.data(), env.highest.data(),
                                env.lowest.data(), env.step_high.data(), env.step_low.data(), eta.size(),
                                static_cast<std::int32_t>(m)))
                non_finite(m, t, first_non_finite(eta, u), sc);
        } else if (const int node = first_non_finite(eta, u); node != 0) {
            non_finite(m, t, node, sc);
        }
        if (!grid.gauges.empty() && m % sc.output.gauge_interval == 0) {
            for (std::size_t k = 0; k < grid.gauges.size(); ++k) {
                const std::size_t i = static_cast<std::size_t>(grid.gauges[k].node - 1);
                gauge_eta[k] = eta[i];
                gauge_u[k] = u[i];
            }
            for (auto& sink : sinks) sink->gauges(t, gauge_eta, gauge_u);
        }
        if (schedule.due(m)) {
            const writers::snapshot_view v{m, t, eta, u, wet, exact, find_shorelines(wet, eta, grid.dx_m)};
            for (auto& sink : sinks) sink->snapshot(v);
            ++summary.snapshots;
        }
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
        env.summarise(summary, sc.time.dt, grid.dx_m);
        env.settle(grid.bed_cm);
        for (auto& sink : sinks) sink->finish(env.highest, env.lowest);
    }
};

writers::run_grid grid_of(const scenario::scenario& sc, const std::vector<float>& depth_cm, float dx_cm) {
    writers::run_grid g;
    g.N = sc.grid.nodes;
    g.dx_cm = dx_cm;
    g.dx_m = sc.grid.dx;
    g.bed_cm = bed_elevation_cm(depth_cm, g.N);
    g.exact = sc.output.exact;
    for (const scenario::gauge_settings& gs : sc.output.gauges) {
        const int node = std::clamp(static_cast<int>(std::lround(gs.x / sc.grid.dx)) + 1, 1, g.N);
        g.gauges.push_back({gs.name, node, node_x_m(sc, node)});
    }
    return g;
}

int probe_node(const scenario::scenario& sc) {
    return std::clamp(static_cast<int>(std::lround(sc.output.probe_x / sc.grid.dx)) + 1, 1, sc.grid.nodes);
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
    const auto m32 = static_cast<std::int32_t>(m);
    const bool driven = e.kind == boundary_kind::sine || (e.kind == boundary_kind::pulse && m <= e.last_driven_step);
    if (driven) {
        if (left) drive_left(s, c, e.forcing_height, e.omega, m32);
        else drive_right(s, c, e.forcing_height, e.omega, m32);
    } else if (e.kind != boundary_kind::wall) {
        if (left) radiate_left(s, c);
        else radiate_right(s, c);
    }
}

// The runup solver's steps: the passes in the programs' order.
void run_runup(const scenario::scenario& sc, run_context& ctx) {
    runup_setup r = set_up_runup(sc);
    runup_state& s = r.state;
    const solver_constants& c = r.constants;
    const int N = c.N;
    run_outputs out(sc, grid_of(sc, s.depth, c.dx));
    ctx.attach_writers(out.sinks, out.grid);
    run_log log(ctx.console(), sc.output.log, sc.time.steps, sc.output.progress_interval, probe_node(sc));
    std::vector<float> eta_exact(r.bay ? static_cast<std::size_t>(N + 1) : 0);
    const std::span<const float> exact = r.bay ? nodes_of(eta_exact, N) : std::span<const float>();
    const bool log_over_wet = sc.output.log != scenario::run_log::bay;
    level_extremes log_extremes;

    const auto wet_k = [&s](std::size_t k) { return s.wet[k + 1] == 1; };
    // The wet flags of the initial state, as the first step will find them.
    classify_wet_dry(s, c);
    out.summary.max_courant = courant(nodes_of(s.eta, N), nodes_of(s.depth, N), wet_k, d(c.g), d(c.dt), d(c.dx));

    const double dt = static_cast<double>(sc.time.dt);
    for (std::int64_t m = 1; m <= sc.time.steps; ++m) {
        log.before_step(m, nodes_of(s.eta, N), exact);
        const auto m32 = static_cast<std::int32_t>(m);
        if (r.bay) exact::exact_level(*r.bay, s, m32, eta_exact);
        drive_end(s, c, r.left, true, m, static_cast<double>(m) * dt);
        drive_end(s, c, r.right, false, m, static_cast<double>(m) * dt);
        classify_wet_dry(s, c);
        for (int pass = 0; pass < r.shoreline_passes; ++pass) runuprundown(s, c);
        log_extremes.observe_step(s, 2, N - 1, log_over_wet, m32);
        const double t = static_cast<double>(m) * dt;
        switch (r.momentum) {
            case momentum_law::quadratic: velocity(s, c); break;
            case momentum_law::manning: velocity_manning(s, c); break;
            case momentum_law::frictionless: velocity_frictionless(s, c); break;
        }
        if (r.left.kind == boundary_kind::wall) s.u_new[2] = 0.0f;
        if (r.right.kind == boundary_kind::wall) s.u_new[N] = 0.0f;
        cont(s, c);
        commit_new_state(s, c);
        out.after_step(m, t, nodes_of(s.eta, N), nodes_of(s.u, N), nodes_of(s.wet, N), exact);
        if (out.schedule.due(m))
            out.summary.max_courant = std::max(
                out.summary.max_courant, courant(nodes_of(s.eta, N), nodes_of(s.depth, N), wet_k, d(c.g), d(c.dt), d(c.dx)));
        ctx.progress(m, t);
    }
    out.complete(log, log_extremes, ctx, sc.time.steps, static_cast<double>(sc.time.steps) * dt, dt, dt);
}

// The fourth-order linear solver's steps.
void run_linear4(const scenario::scenario& sc, run_context& ctx) {
    linear4_setup r = set_up_linear4(sc);
    linear4::channel_state& s = r.state;
    const int N = r.constants.N;
    run_outputs out(sc, grid_of(sc, s.depth, f32(sc.grid.dx * 100.0)));
    ctx.attach_writers(out.sinks, out.grid);
    run_log log(ctx.console(), sc.output.log, sc.time.steps, sc.output.progress_interval, probe_node(sc));
    level_extremes log_extremes;
    const bool log_has_extremes = sc.output.log != scenario::run_log::channel;
    const auto every = [](std::size_t) { return true; };
    const double g = d(f32(sc.model.g * 100.0)), dt = d(f32(sc.time.dt)), dx = d(f32(sc.grid.dx * 100.0));
    out.summary.max_courant = courant(nodes_of(s.eta, N), nodes_of(s.depth, N), every, g, dt, dx);
    const double step_s = sc.time.dt;
    for (std::int64_t m = 1; m <= sc.time.steps; ++m) {
        log.before_step(m, nodes_of(s.eta, N), {});
        linear4::channel_step(s, r.constants, static_cast<std::int32_t>(m));
        // The channel's own log reports no extremes; the others do, over
        // every interior node (the channel has no dry ones).
        if (log_has_extremes) log_extremes.raise(level_extremes::levels_of(s.eta.data(), nullptr, 2, N - 1),
                                                 static_cast<std::int32_t>(m));
        const double t = static_cast<double>(m) * step_s;
        out.after_step(m, t, nodes_of(s.eta, N), nodes_of(s.u, N), {}, {});
        ctx.progress(m, t);
    }
    out.complete(log, log_extremes, ctx, sc.time.steps, static_cast<double>(sc.time.steps) * step_s, step_s, step_s);
}

// The Courant number of the first step: of time.dt, or none yet when the
// steps come from a Courant number.
double cfl_free_start(const fv::solver& fv, const scenario::scenario& sc) {
    return sc.model.cfl ? 0.0 : fv.courant(sc.time.dt);
}

// The finite-volume solver's steps. Its state is double; what the writers
// see is its level and cell velocity in cm rounded to float. With a Courant
// number in the scenario, each step of time.dt is taken in as many shorter
// steps as stability asks, ending on the step's time exactly.
void run_fv(const scenario::scenario& sc, run_context& ctx) {
    fv_setup r = set_up_fv(sc);
    fv::solver& fv = r.solver;
    const int N = sc.grid.nodes;
    std::vector<float> eta(static_cast<std::size_t>(N + 1)), u(eta.size());
    std::vector<std::int32_t> wet(eta.size());
    const auto take_state = [&] {
        for (int i = 1; i <= N; ++i) {
            eta[static_cast<std::size_t>(i)] = f32(fv.level(i - 1) * 100.0);
            u[static_cast<std::size_t>(i)] = f32(fv.velocity(i - 1) * 100.0);
            wet[static_cast<std::size_t>(i)] = fv.wet(i - 1) ? 1 : 0;
        }
    };
    take_state();
    std::vector<float> depth_cm(eta.size());
    for (int i = 1; i <= N; ++i) depth_cm[static_cast<std::size_t>(i)] = f32(-fv.bed()[static_cast<std::size_t>(i - 1)] * 100.0);
    run_outputs out(sc, grid_of(sc, depth_cm, f32(sc.grid.dx * 100.0)));
    ctx.attach_writers(out.sinks, out.grid);
    run_log log(ctx.console(), sc.output.log, sc.time.steps, sc.output.progress_interval, probe_node(sc));
    std::vector<float> eta_exact(r.bay ? eta.size() : 0);
    const std::span<const float> exact = r.bay ? nodes_of(eta_exact, N) : std::span<const float>();
    const bool log_over_wet = sc.output.log != scenario::run_log::bay;
    level_extremes log_extremes;
    const std::optional<double> cfl = sc.model.cfl;
    out.summary.max_courant = cfl_free_start(fv, sc);
    out.summary.smallest_dt = std::numeric_limits<double>::infinity();

    const double interval = sc.time.dt;
    std::int64_t substeps = 0;
    for (std::int64_t m = 1; m <= sc.time.steps; ++m) {
        log.before_step(m, nodes_of(eta, N), exact);
        if (r.bay) exact::exact_level(*r.bay, r.bay_depths, static_cast<std::int32_t>(m), eta_exact);
        const double target = static_cast<double>(m) * interval;
        if (!cfl) {
            out.summary.max_courant = std::max(out.summary.max_courant, fv.courant(interval));
            fv.step(interval);
            ++substeps;
            out.summary.smallest_dt = std::min(out.summary.smallest_dt, interval);
            out.summary.largest_dt = std::max(out.summary.largest_dt, interval);
        } else {
            // The interval in equal steps, each within the stable one:
            // no sliver of a step at its end.
            double t_now = static_cast<double>(m - 1) * interval;
            while (t_now < target) {
                const double remaining = target - t_now;
                const double stable = fv.stable_dt(*cfl);
                const double pieces = std::ceil(remaining / stable * (1.0 - 1e-12));
                const double h = pieces <= 1.0 ? remaining : remaining / pieces;
                out.summary.max_courant = std::max(out.summary.max_courant, fv.courant(h));
                fv.step(h);
                ++substeps;
                out.summary.smallest_dt = std::min(out.summary.smallest_dt, h);
                out.summary.largest_dt = std::max(out.summary.largest_dt, h);
                t_now = pieces <= 1.0 ? target : t_now + h;
            }
        }
        take_state();
        const double t = target;
        log_extremes.raise(level_extremes::levels_of(eta.data(), log_over_wet ? wet.data() : nullptr, 2, N - 1),
                           static_cast<std::int32_t>(m));
        out.after_step(m, t, nodes_of(eta, N), nodes_of(u, N), nodes_of(wet, N), exact);
        ctx.progress(m, t);
    }
    out.complete(log, log_extremes, ctx, substeps, fv.time(), out.summary.smallest_dt, out.summary.largest_dt);
}

}  // namespace

namespace {

std::string json_number(double v) {
    if (!std::isfinite(v)) return "null";
    std::string t = format_list_real(f32(v));
    return t;
}

std::string json_level(const level_record& r) {
    if (!r.seen) return "null";
    return "{\"value_m\": " + json_number(d(r.value_cm) * m_per_cm) + ", \"step\": " + std::to_string(r.step) +
           ", \"time_s\": " + json_number(r.time_s) + ", \"x_m\": " + json_number(r.x_m) + "}";
}

// sqrt(g h) dt / dx of the initial state, as the solver holds it.
double initial_courant(const scenario::scenario& sc) {
    switch (sc.model.kind) {
        case model_kind::linear4: {
            const linear4_setup r = set_up_linear4(sc);
            const int N = r.constants.N;
            return courant(nodes_of(r.state.eta, N), nodes_of(r.state.depth, N), [](std::size_t) { return true; },
                           d(f32(sc.model.g * 100.0)), d(f32(sc.time.dt)), d(f32(sc.grid.dx * 100.0)));
        }
        case model_kind::fv: return set_up_fv(sc).solver.courant(sc.time.dt);
        case model_kind::runup: {
            runup_setup r = set_up_runup(sc);
            classify_wet_dry(r.state, r.constants);
            const int N = r.constants.N;
            const runup_state& s = r.state;
            return courant(nodes_of(s.eta, N), nodes_of(s.depth, N), [&s](std::size_t k) { return s.wet[k + 1] == 1; },
                           d(r.constants.g), d(r.constants.dt), d(r.constants.dx));
        }
    }
    return 0.0;
}

}  // namespace

derived_figures derive(const scenario::scenario& sc) {
    derived_figures f;
    f.nodes = sc.grid.nodes;
    f.steps = sc.time.steps;
    f.max_courant = initial_courant(sc);
    f.largest_dt = f.max_courant > 0.0 ? sc.time.dt / f.max_courant : std::numeric_limits<double>::infinity();
    const bool adaptive = sc.model.kind == model_kind::fv && sc.model.cfl.has_value();
    if (!adaptive && f.max_courant > 1.0)
        throw scenario::error_at(sc, "time.dt",
                                 "the Courant number sqrt(g h) dt / dx is " + format_list_real(f32(f.max_courant)) +
                                     " on the initial state, above 1; the grid allows a time step of at most " +
                                     format_list_real(f32(f.largest_dt)) + " s");
    const snapshot_schedule schedule{sc.output};
    f.snapshots = schedule.count(sc.time.steps);
    const auto N = static_cast<std::uint64_t>(sc.grid.nodes);
    const auto snaps = static_cast<std::uint64_t>(f.snapshots);
    // Record sizes: an E14.4 field is 14 bytes, a list-directed number at
    // most 16 with its blank, a line end 2.
    std::uint64_t per_snapshot = 0;
    switch (sc.output.text) {
        case scenario::text_layout::level_velocity: per_snapshot = N * (30 + 18); break;
        case scenario::text_layout::level_exact: per_snapshot = N * (44 + 30); break;
        case scenario::text_layout::level_list:
            per_snapshot = ((N + static_cast<std::uint64_t>(sc.output.node_stride) - 1) /
                            static_cast<std::uint64_t>(sc.output.node_stride)) * 18;
            break;
    }
    const auto gauges = static_cast<std::uint64_t>(sc.output.gauges.size());
    const auto gauge_records = static_cast<std::uint64_t>(sc.time.steps / sc.output.gauge_interval);
    if (sc.output.text_enabled)
        f.text_bytes = snaps * (per_snapshot + 80) + N * 44 + gauges * gauge_records * 50;
    if (sc.output.netcdf_enabled)
        f.netcdf_bytes = snaps * (N * (4 + 4 + 1 + (sc.output.exact ? 4 : 0)) + 40) + N * 28 +
                         gauge_records * (8 + gauges * 8) + 16384;
    return f;
}

std::string summary_json(const run_summary& s) {
    return "{\n  \"highest_wet_level\": " + json_level(s.highest) + ",\n  \"lowest_wet_level\": " +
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
    check_out_folder(request.out, request.overwrite);
    run_context ctx(sc, request);
    run_summary summary;
    ctx.on_complete(summary);
    try {
        switch (sc.model.kind) {
            case model_kind::runup: run_runup(sc, ctx); break;
            case model_kind::linear4: run_linear4(sc, ctx); break;
            case model_kind::fv: run_fv(sc, ctx); break;
        }
    } catch (const output_failure& e) {
        ctx.abandon();
        throw run_failure(e.what());
    } catch (...) {
        ctx.abandon();
        throw;
    }
    return summary;
}

}  // namespace longwave::runner
