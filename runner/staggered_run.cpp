// The steppers of the solvers on a staggered grid (runup and linear4), for
// the one loop of every solver: their steps, their ends, the adaptive steps
// of runup, the guard of a fixed step.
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

// The runup solver's steps: the passes in the programs' order. With
// model.cfl each step of time.dt (a record step: the schedules, the log and
// the ends' record times count them) is taken in as many equal shorter steps
// as the flow's Courant number asks, the last one ending on its time.
struct runup_stepper {
    const scenario::scenario& sc;
    runup_setup r;
    runup_state& s;
    solver_constants& c;
    const int N;
    const bool log_over_wet;
    const std::optional<double> cfl;
    const double dt;
    std::vector<float> eta_exact;
    std::span<const float> exact_level_cm;
    std::optional<courant_guard> guard;
    std::int64_t taken = 0;

    explicit runup_stepper(const scenario::scenario& run_scenario)
        : sc(run_scenario), r(set_up_runup(run_scenario)), s(r.state), c(r.constants), N(c.N),
          log_over_wet(run_scenario.output.log != scenario::run_log::bay), cfl(run_scenario.model.cfl),
          dt(static_cast<double>(run_scenario.time.dt)) {}

    writers::run_grid grid() const { return grid_of(sc, s.depth, c.dx, true); }
    std::span<const float> eta() const { return nodes_of(s.eta, N); }
    std::span<const float> u() const { return nodes_of(s.u, N); }
    std::span<const std::int32_t> wet() const { return nodes_of(s.wet, N); }
    std::span<const float> exact() const { return exact_level_cm; }

    // The flow's fastest face of the state as it stands, for dt / dx.
    courant_peak fastest(double dt_dx) const {
        return fastest_face(s.eta.data(), s.depth.data(), s.u.data(), s.wet.data(), N, d(c.g), dt_dx);
    }

    void start(run_outputs& out) {
        eta_exact.assign(r.bay ? static_cast<std::size_t>(N + 1) : 0, 0.0f);
        exact_level_cm = r.bay ? nodes_of(eta_exact, N) : std::span<const float>();
        // The wet flags of the initial state, as the first step will find them.
        classify_wet_dry(s, c);
        out.summary.max_courant = fastest(d(c.dt_dx)).courant;
        if (cfl) out.summary.max_courant = 0.0;
        out.summary.smallest_dt = std::numeric_limits<double>::infinity();
        guard.emplace(s.depth, N, d(c.dt_dx), d(c.g));
    }

    // One step of the programs' passes, its ends set at time t (the end of
    // the step); m is the record step it belongs to. Its new state is left
    // to the records' pass of the outputs where they raise records at t.
    void one_step(std::int64_t m, double t, bool fixed, level_extremes& log_extremes, run_outputs* records) {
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
        if (records == nullptr || !records->records_at(t)) {
            commit_new_state(s, c);
            return;
        }
        const auto nodes = [this](std::vector<float>& v) {
            return std::span<float>(v).subspan(1, static_cast<std::size_t>(N));
        };
        records->uncommitted =
            run_outputs::new_state{nodes_of(s.eta_new, N), nodes_of(s.u_new, N), nodes(s.eta), nodes(s.u)};
    }

    void advance(std::int64_t m, double t, run_outputs& out, level_extremes& log_extremes) {
        if (r.bay) exact::exact_level(*r.bay, s, t, eta_exact);
        if (!cfl) {
            one_step(m, t, true, log_extremes, &out);
            ++taken;
            return;
        }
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
            one_step(m, t_end, false, log_extremes, nullptr);
            ++taken;
            t_now = t_end;
        }
    }

    void check(std::int64_t m, double t, run_outputs& out) const {
        if (!cfl && m < sc.time.steps && !guard->holds(s.eta.data(), s.depth.data(), s.u.data(), s.wet.data())) {
            const courant_peak p = fastest(d(c.dt_dx));
            // The summary's largest Courant number is the one that stopped the run.
            out.summary.max_courant = std::max(out.summary.max_courant, p.courant);
            out.fail(run_status::unstable, courant_exceeded(m, t, p.node, p.courant, sc.time.dt / p.courant, sc), m, t);
        }
        if (!cfl && out.schedule.due(m))
            out.summary.max_courant = std::max(out.summary.max_courant, fastest(d(c.dt_dx)).courant);
    }

    void finish(run_outputs& out) const {
        if (!cfl) out.summary.smallest_dt = out.summary.largest_dt = dt;
    }
    std::int64_t steps() const { return taken; }
    double simulated() const { return static_cast<double>(sc.time.steps) * dt; }
};

// The fourth-order linear solver's steps.
struct linear4_stepper {
    const scenario::scenario& sc;
    linear4_setup r;
    linear4::channel_state& s;
    const int N;
    // The channel's own log reports no extremes; the others do, over
    // every interior node (the channel has no dry ones).
    const bool log_has_extremes;
    const double g, dt, dx;
    std::optional<courant_guard> guard;

    explicit linear4_stepper(const scenario::scenario& run_scenario)
        : sc(run_scenario), r(set_up_linear4(run_scenario)), s(r.state), N(r.constants.N),
          log_has_extremes(run_scenario.output.log != scenario::run_log::channel), g(d(f32(run_scenario.model.g * 100.0))),
          dt(d(f32(run_scenario.time.dt))), dx(d(f32(run_scenario.grid.dx * 100.0))) {}

    writers::run_grid grid() const { return grid_of(sc, s.depth, f32(sc.grid.dx * 100.0), true); }
    std::span<const float> eta() const { return nodes_of(s.eta, N); }
    std::span<const float> u() const { return nodes_of(s.u, N); }
    std::span<const std::int32_t> wet() const { return {}; }
    std::span<const float> exact() const { return {}; }

    courant_peak fastest() const {
        return fastest_face(s.eta.data(), s.depth.data(), s.u.data(), nullptr, N, g, dt / dx);
    }

    void start(run_outputs& out) {
        out.summary.max_courant = fastest().courant;
        guard.emplace(s.depth, N, dt / dx, g);
    }

    void advance(std::int64_t m, double, run_outputs&, level_extremes& log_extremes) {
        linear4::channel_step(s, r.constants, m);
        if (log_has_extremes) log_extremes.raise(level_extremes::levels_of(s.eta.data(), nullptr, 2, N - 1), m);
    }

    void check(std::int64_t m, double t, run_outputs& out) const {
        if (m < sc.time.steps && !guard->holds(s.eta.data(), s.depth.data(), s.u.data(), nullptr)) {
            const courant_peak p = fastest();
            out.summary.max_courant = std::max(out.summary.max_courant, p.courant);
            out.fail(run_status::unstable, courant_exceeded(m, t, p.node, p.courant, sc.time.dt / p.courant, sc), m, t);
        }
        if (out.schedule.due(m)) out.summary.max_courant = std::max(out.summary.max_courant, fastest().courant);
    }

    void finish(run_outputs& out) const { out.summary.smallest_dt = out.summary.largest_dt = sc.time.dt; }
    std::int64_t steps() const { return sc.time.steps; }
    double simulated() const { return static_cast<double>(sc.time.steps) * sc.time.dt; }
};

}  // namespace

void run_runup(const scenario::scenario& sc, const folder_opener& open) {
    runup_stepper stepper(sc);
    run_steps(sc, open, stepper);
}

void run_linear4(const scenario::scenario& sc, const folder_opener& open) {
    linear4_stepper stepper(sc);
    run_steps(sc, open, stepper);
}

}  // namespace longwave::runner
