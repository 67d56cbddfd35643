// What every run loop shares: the outputs each step hands its state to
// (observation, gauges, snapshots, the stop asked for, the summary's
// figures), the grid the writers see, the messages of a run that fails, and
// the one loop of every solver (run_steps), its stepping held by a stepper.
#pragma once

#include "float_discipline.hpp"
#include "leading_wave.hpp"
#include "number_format.hpp"
#include "result_sink.hpp"
#include "run_folder.hpp"
#include "run_log.hpp"
#include "run_records.hpp"
#include "run_summary.hpp"
#include "run_warnings.hpp"
#include "solver_setup.hpp"
#include "solvers.hpp"
#include "stop_request.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace longwave::runner {

using scenario::boundary_kind;
using scenario::model_kind;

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

// The run's highest and lowest level of a wet interior node, into s.
void summarise_levels(const node_records& r, run_summary& s, double dt, const std::vector<double>& x_m);
// The first node (1-based) whose level or velocity is not finite, or 0.
int first_non_finite(std::span<const float> eta, std::span<const float> u);
// The wet region's first and last node where dry land lies beyond it.
writers::shoreline_pair find_shorelines(std::span<const std::int32_t> wet, std::span<const float> eta,
                                        const std::vector<double>& x_m);
// A level or velocity that is not a number at the end of step m: the
// message that names the node and what the run can see of the cause.
std::string non_finite(std::int64_t m, double t, int node, const scenario::scenario& sc,
                       std::span<const std::int32_t> wet);
// The stability guard of a fixed step: its message.
std::string courant_exceeded(std::int64_t m, double t, int node, double courant, double held,
                             const scenario::scenario& sc);
// How the run ended and what its result warns of, for the writers that
// keep them beside the values (results.nc's global attributes).
std::vector<std::pair<std::string, std::string>> closing_facts(const run_summary& s);
// The value at 1-based element i, or weight of the way to element i + 1.
float between(float a, float next, double weight);
float between(std::span<const float> values, int i, double weight);

// Everything a run writes, and the figures it keeps.
struct run_outputs {
    const scenario::scenario& sc;
    writers::run_grid grid;
    std::vector<std::unique_ptr<writers::result_sink>> sinks;
    velocity_points velocity_at;
    double runup_depth_cm, arrival_level_cm;
    node_records nodes;
    // The ground under every node now (cm): the grid's bed, as the seafloor
    // moved it where it moves. What stands on it, dry or wet, is measured
    // from it: the shown level of a dry node, the water a node holds.
    std::vector<float> ground;
    landward_shoreline shore;
    // The same shoreline in water ten times as deep, for the run-down alone.
    landward_shoreline deep_shore;
    std::vector<float> gauge_eta, gauge_u, shown_eta;
    run_summary summary;
    snapshot_schedule schedule;
    std::int64_t last_snapshot = 0;
    run_context* context = nullptr;
    std::int64_t taken = 0;  // the solver's steps so far
    // The largest wave the inputs bring: the initial surface's, the ends'
    // and the moved bed's (m).
    double input_wave_m = 0.0;
    front_watch fronts;
    bool solver_flags = false;  // the solver breaks by a flag of its own (sgn), which it hands to fronts
    // Per node, the still surface as the seafloor moved it (cm), and the
    // leading wave whose peak is the node's arrival; empty where nothing
    // moves (the arrival is then the first step the level leaves the datum).
    std::vector<float> still;
    leading_wave leading;
    double largest_rise_cm = 0.0;  // of the bed under water at rest, so far
    // A step whose new state the records' pass makes the solver's state as
    // it reads it (the runup solver's fixed steps), in place of a pass of
    // the solver's own: the new levels and velocities, nodes 1 to N, and
    // where they go. Set by the step, taken by after_step.
    struct new_state {
        std::span<const float> eta_new, u_new;
        std::span<float> eta, u;
    };
    std::optional<new_state> uncommitted;

    static constexpr double deep_water = 10.0;

    run_outputs(const scenario::scenario& s, writers::run_grid g)
        : sc(s), grid(std::move(g)),
          velocity_at(solver_of(s.model.kind).velocity_at_nodes ? velocity_points::nodes : velocity_points::faces),
          runup_depth_cm(s.output.runup_depth * cm_per_m), arrival_level_cm(s.output.arrival_level * cm_per_m),
          nodes(grid.N), ground(grid.bed_cm), shore(ground, runup_depth_cm, grid.x_m),
          deep_shore(ground, deep_water * runup_depth_cm, grid.x_m),
          gauge_eta(grid.gauges.size()), gauge_u(grid.gauges.size()), shown_eta(static_cast<std::size_t>(grid.N)),
          schedule{s.output}, fronts(ground, grid.x_m, runup_depth_cm, 0.0, velocity_at),
          solver_flags(s.model.kind == model_kind::sgn) {
        grid.runup = shore.exists();
        if (s.seafloor.kind != scenario::source_kind::none) {
            still.assign(static_cast<std::size_t>(grid.N), 0.0f);
            leading = leading_wave(still.size());
        }
    }

    // The run's folder open: its writers, and the initial levels (nodes
    // 1..N), whose largest departure from the still surface over water is the
    // initial surface's wave. A bore's front is looked for in water at
    // least that deep, and as deep as the ends' waves.
    void attach(run_context& c, std::span<const float> eta) {
        context = &c;
        c.attach_writers(sinks, grid);
        double initial = 0.0;
        const double rest_cm = still_level_m(sc) * cm_per_m;
        for (std::size_t k = 0; k < eta.size(); ++k)
            if (grid.bed_cm[k] < 0.0f && eta[k] > grid.bed_cm[k])
                initial = std::max(initial, std::fabs(d(eta[k]) - rest_cm));
        input_wave_m = std::max(initial / cm_per_m, driven_wave_m(sc));
        fronts = front_watch(ground, grid.x_m, runup_depth_cm, std::max(input_wave_m * cm_per_m, runup_depth_cm),
                             velocity_at);
    }

    // The seafloor has risen by rise_m (per node) since the start, to the
    // bed bed_m: the still surface of the water that stood there at rest
    // moves with it, and the ground is the bed as the solver holds it.
    void seafloor_moved(std::span<const double> rise_m, std::span<const double> bed_m) {
        for (std::size_t k = 0; k < still.size(); ++k) {
            still[k] = grid.bed_cm[k] < 0.0f ? f32(rise_m[k] * cm_per_m) : 0.0f;
            ground[k] = f32(bed_m[k] * cm_per_m);
            largest_rise_cm = std::max(largest_rise_cm, std::fabs(d(still[k])));
            input_wave_m = std::max(input_wave_m, std::fabs(rise_m[k]));
        }
    }

    // A dry node's level is its ground, whatever the solver left there.
    float shown(std::span<const float> eta, std::span<const std::int32_t> wet, std::size_t k) const {
        return wet.empty() ? eta[k] : pick(wet[k] == 0, ground[k], eta[k]);
    }

    // Whether the step ending at t raises the per-node records: a step may
    // leave its state to be committed by them (uncommitted) only then.
    bool records_at(double t) const { return t > sc.output.extremes_after; }

    void after_step(std::int64_t m, double t, std::span<const float> eta, std::span<const float> u,
                    std::span<const std::int32_t> wet, std::span<const float> exact) {
        const bool counted = records_at(t);
        if (counted) {
            const double level_cm = still.empty() ? arrival_level_cm : std::numeric_limits<double>::infinity();
            std::span<const float> read_eta = eta, read_u = u;
            node_records::state_copy commit;
            if (uncommitted) {
                read_eta = uncommitted->eta_new;
                read_u = uncommitted->u_new;
                commit = {uncommitted->eta, uncommitted->u};
                uncommitted.reset();
            }
            if (!nodes.observe(read_eta, read_u, wet, ground, velocity_at, runup_depth_cm, level_cm, m, t, commit))
                fail(run_status::failed, non_finite(m, t, first_non_finite(eta, u), sc, wet), m, t);
            if (!still.empty())
                leading.follow(eta, ground, still, 0.1 * largest_rise_cm, runup_depth_cm, arrival_level_cm, t,
                               nodes.arrival_s);
        } else if (const int node = first_non_finite(eta, u); node != 0) {
            fail(run_status::failed, non_finite(m, t, node, sc, wet), m, t);
        }
        if (!solver_flags && sc.model.kind != model_kind::linear4 && fronts.due(m)) fronts.look(eta, u, m, t);
        if (grid.runup) {
            shore.follow(eta);
            deep_shore.follow(eta);
            if (counted) {
                shore.record(m, t);
                deep_shore.record(m, t);
            }
        }
        if (m % sc.output.gauge_interval == 0) record_series(t, eta, u, wet);
        if (schedule.due(m)) {
            for (std::size_t k = 0; k < shown_eta.size(); ++k) shown_eta[k] = shown(eta, wet, k);
            const writers::snapshot_view v{m, t, shown_eta, eta, u, wet, exact, find_shorelines(wet, eta, grid.x_m)};
            for (auto& sink : sinks) sink->snapshot(v);
            ++summary.snapshots;
            last_snapshot = m;
        }
        if (const int signal = stop_signal(); signal != 0) stopped(signal, m, t);
    }

    // The gauges and the shoreline of the initial state, at t = 0: the first
    // record of each series, before the first step.
    void initial_records(std::span<const float> eta, std::span<const float> u, std::span<const std::int32_t> wet) {
        if (grid.runup) {
            shore.follow(eta);
            deep_shore.follow(eta);
        }
        record_series(0.0, eta, u, wet);
    }

    // One record of the gauges and of the landward shoreline at time t.
    void record_series(double t, std::span<const float> eta, std::span<const float> u,
                       std::span<const std::int32_t> wet) {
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

    // A stop asked for: the run ends after step m, its records written.
    [[noreturn]] void stopped(int signal, std::int64_t m, double t) {
        std::string held = std::to_string(summary.snapshots) + " snapshot" + (summary.snapshots == 1 ? "" : "s");
        if (summary.snapshots > 0) held += ", the last at step " + std::to_string(last_snapshot);
        if (!grid.gauges.empty()) held += ", the gauges to step " + std::to_string(m - m % sc.output.gauge_interval);
        const std::string what = std::string("stopped by ") + signal_name(signal) + " after step " + std::to_string(m) +
                                 " of " + std::to_string(sc.time.steps) + " (t = " + scenario::position_text(t, sc.time.dt) +
                                 " s): its files hold every record up to that step (" + held +
                                 "), its envelope and summary.json (status \"stopped\") those of the steps taken";
        conclude(run_status::stopped, what, m, t);
        throw run_stopped(signal, what);
    }

    // A run that ends at step m without completing (unstable, or a value
    // not finite): its files as far as they go, and its partial summary.
    [[noreturn]] void fail(run_status status, const std::string& what, std::int64_t m, double t) {
        conclude(status, what, m, t);
        throw run_failure(what, status, m, t);
    }

    // The writers finish with the records of the steps taken, and the
    // partial summary waits in the run's context for the line that ends
    // the run; a writer that fails now leaves the first failure to report.
    void conclude(run_status status, const std::string& why, std::int64_t m, double t) noexcept {
        try {
            summary.status = status;
            summary.reason = why;
            summary.stopped_step = m;
            summary.stopped_s = t;
            summary.steps = sc.model.cfl ? taken : m;  // a fixed step: one per record step
            summary.simulated_s = t;
            if (!sc.model.cfl) summary.smallest_dt = summary.largest_dt = sc.time.dt;
            finish();
            if (context != nullptr) context->hold(summary);
        } catch (...) {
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
        summarise_levels(nodes, summary, sc.time.dt, grid.x_m);
        summary.runup = shore.runup();
        summary.rundown = shore.rundown();
        const warning_facts facts{grid.x_m,         grid.bed_cm,    still,         &nodes,
                                  shore.exists(),   shore.landward(), shore.runup(), shore.runup().node,
                                  summary.max_courant, input_wave_m, fronts.first(), solver_flags};
        summary.warnings = result_warnings(sc, facts);
        summary.rundown_deep = deep_shore.rundown();
        summary.rundown_deep_depth_m = deep_water * sc.output.runup_depth;
        nodes.settle(ground);
        leading.settle(nodes.arrival_s);
        for (auto& sink : sinks) sink->annotate(closing_facts(summary));
        for (auto& sink : sinks) sink->finish(nodes.view());
    }
};

// The grid as the writers see it, with the gauges' nodes and velocity
// points (faces of a staggered grid where velocity_at_faces).
writers::run_grid grid_of(const scenario::scenario& sc, const std::vector<float>& depth_cm, float dx_cm,
                          bool velocity_at_faces);
// The node the bay's log follows.
int probe_node(const scenario::scenario& sc);

template <class T>
std::span<const T> nodes_of(const std::vector<T>& v, int N) {
    return std::span<const T>(v).subspan(1, static_cast<std::size_t>(N));
}

// The next of equal steps, each within `stable`, that end on the record step.
double next_step(double remaining, double stable);

// One loop for every solver: the record steps, each handed to the outputs,
// with what differs between solvers held by the stepper:
//   grid()                 the grid as the writers see it, before the folder opens;
//   start(out)             what the solver does once the folder and the log exist;
//   eta(), u(), wet(), exact()   its state's view, nodes 1 to N (wet and exact
//                          empty where it has none);
//   advance(m, t, out, log_extremes)   record step m, ending at t, in as many
//                          steps as it takes, the summary's Courant number and
//                          steps kept, the log's extremes raised; a step whose
//                          records are raised (out.records_at) may leave its new
//                          state in out.uncommitted, which after_step commits;
//   check(m, t, out)       what a fixed step checks once step m is recorded;
//   finish(out), steps(), simulated()  what the summary counts.
// The stepper sets its solver up before the loop opens the folder: a run
// that cannot get its memory leaves no folder behind.
template <class Stepper>
void run_steps(const scenario::scenario& sc, const folder_opener& open, Stepper& st) {
    run_outputs out(sc, st.grid());
    run_context& ctx = open();
    out.attach(ctx, st.eta());
    run_log log(ctx.console(), sc.output.log, sc.time.steps, sc.output.progress_interval, probe_node(sc));
    level_extremes log_extremes;
    st.start(out);
    out.initial_records(st.eta(), st.u(), st.wet());
    for (std::int64_t m = 1; m <= sc.time.steps; ++m) {
        log.before_step(m, st.eta(), st.exact());
        const double t = static_cast<double>(m) * sc.time.dt;
        st.advance(m, t, out, log_extremes);
        out.taken = st.steps();
        out.after_step(m, t, st.eta(), st.u(), st.wet(), st.exact());
        st.check(m, t, out);
        ctx.progress(m, t);
    }
    st.finish(out);
    out.complete(log, log_extremes, ctx, st.steps(), st.simulated(), out.summary.smallest_dt, out.summary.largest_dt);
}

// Each solver's entry in solvers.cpp: its stepper in staggered_run.cpp
// (runup, linear4) or cell_run.cpp (the finite-volume cells of fv and sgn).
void run_runup(const scenario::scenario& sc, const folder_opener& open);
void run_linear4(const scenario::scenario& sc, const folder_opener& open);
void run_fv(const scenario::scenario& sc, const folder_opener& open);
void run_sgn(const scenario::scenario& sc, const folder_opener& open);

}  // namespace longwave::runner
