// The run loop of the solvers on a staggered grid (runup and linear4): their
// steps, their ends, the adaptive steps of runup, the guard of a fixed step.
#include "run_loop.hpp"

#include "float_discipline.hpp"
#include "run_log.hpp"
#include "run_records.hpp"
#include "solver_setup.hpp"
#include "stability.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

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

namespace {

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

}  // namespace

// The runup solver's steps: the passes in the programs' order. With
// model.cfl each step of time.dt (a record step: the schedules, the log and
// the ends' record times count them) is taken in as many equal shorter steps
// as the flow's Courant number asks, the last one ending on its time.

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

}  // namespace longwave::runner
