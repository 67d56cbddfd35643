// The run loop of the solvers on the finite-volume cells (fv, and sgn on its
// cells): their steps, fixed or adaptive, the bed's motion, their state as
// the writers see it.
#include "run_loop.hpp"

#include "float_discipline.hpp"
#include "run_log.hpp"
#include "seafloor_motion.hpp"
#include "solver_setup.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace longwave::runner {

namespace {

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
        if (seafloor.increments(t0, t0 + h, rise)) {
            try {
                fv.move_bed(rise);
            } catch (const fv::bed_beyond_depth& e) {
                throw run_failure("at t = " + scenario::significant_text(t0) + " s the seafloor's rise of " +
                                  scenario::significant_text(e.rise) + " m at x = " +
                                  scenario::significant_text(cell_x[static_cast<std::size_t>(e.cell)]) +
                                  " m is too large beside its water for the depth to be kept (source)");
            }
        }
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

void run_fv(const scenario::scenario& sc, const folder_opener& open) { run_cells(sc, open, set_up_fv(sc)); }

void run_sgn(const scenario::scenario& sc, const folder_opener& open) { run_cells(sc, open, set_up_sgn(sc)); }

}  // namespace longwave::runner
