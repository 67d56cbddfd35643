// The stepper of the solvers on the finite-volume cells (fv, and sgn on its
// cells), for the one loop of every solver: their steps, fixed or adaptive,
// the bed's motion, their state as the writers see it.
#include "run_loop.hpp"

#include "float_discipline.hpp"
#include "run_log.hpp"
#include "seafloor_motion.hpp"
#include "solver_setup.hpp"
#include "texts.hpp"

#include <algorithm>
#include <bit>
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
// wet() give cell by cell. The same pass gives the log the highest and
// lowest level of the interior cells (wet ones alone where only_wet), as
// level_extremes::levels_of finds them: a NaN never counts, and of two
// equal zeros the one kept may differ, which no later comparison and no
// number text can tell apart. The levels are compared as integers of the
// same order as the floats (for every float but NaN), whose maxima and
// minima run on vectors, where float ones with their rules for NaN and
// signed zeros do not.
LONGWAVE_VECTOR_PASS level_extremes::step_levels
fv_state_in_cm(const double* __restrict w, const double* __restrict z, const double* __restrict h,
               const double* __restrict u, double tol, float* __restrict eta_cm, float* __restrict u_cm,
               std::int32_t* __restrict wet, std::size_t n, bool only_wet) {
    const auto cell = [&](std::size_t k) __attribute__((always_inline)) {
        const bool dry = h[k] < tol;
        const float level = f32(pick(dry, z[k], w[k]) * 100.0);
        eta_cm[k] = level;
        u_cm[k] = f32(u[k] * 100.0);
        wet[k] = static_cast<std::int32_t>(!dry);
        return level;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::int32_t below = ordered_bits(std::bit_cast<std::int32_t>(-inf)),
                       above = ordered_bits(std::bit_cast<std::int32_t>(inf));
    const std::int32_t every_cell = only_wet ? 0 : 1;
    std::int32_t highest = below, lowest = above;
    if (n > 0) cell(0);
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const std::int32_t bits = std::bit_cast<std::int32_t>(cell(k));
        const bool counts = ((wet[k] | every_cell) != 0) & ((bits & 0x7fffffff) <= 0x7f800000);  // NaN: no
        const std::int32_t up = counts ? ordered_bits(bits) : below, down = counts ? ordered_bits(bits) : above;
        highest = highest > up ? highest : up;
        lowest = lowest < down ? lowest : down;
    }
    if (n > 1) cell(n - 1);
    const auto from_ordered = [](std::int32_t k) { return std::bit_cast<float>(ordered_bits(k)); };
    return {from_ordered(highest), from_ordered(lowest)};
}

// The steps of a solver on the finite-volume cells (fv, and sgn on its
// cells). Its state is double; what the writers see is its level and cell
// velocity in cm rounded to float. With a Courant number in the scenario,
// each step of time.dt is taken in as many shorter steps as stability asks,
// ending on the step's time exactly; without one, a step whose Courant
// number exceeds 1 stops the run.
template <class Setup>
struct cells_stepper {
    const scenario::scenario& sc;
    Setup r;
    decltype(Setup::solver)& fv;
    const int N;
    std::vector<float> level_cm, velocity_cm;
    std::vector<std::int32_t> wet_flags;
    std::vector<float> depth_cm;
    const bool log_over_wet;
    const std::optional<double> cfl;
    const double interval, dx;
    std::vector<float> eta_exact;
    std::span<const float> exact_level_cm;
    std::vector<double> cell_x, rise;
    std::vector<double> risen;  // the bed's rise in each cell since the start, where it moves
    bool moved = false;         // since the last record step
    std::optional<sources::seafloor_motion> seafloor;
    std::int64_t substeps = 0;

    cells_stepper(const scenario::scenario& run_scenario, Setup (*set_up)(const scenario::scenario&))
        : sc(run_scenario), r(set_up(run_scenario)), fv(r.solver), N(run_scenario.grid.nodes),
          level_cm(static_cast<std::size_t>(N + 1)), velocity_cm(level_cm.size()), wet_flags(level_cm.size()),
          depth_cm(level_cm.size()),
          log_over_wet(run_scenario.output.log != scenario::run_log::bay), cfl(run_scenario.model.cfl),
          interval(run_scenario.time.dt), dx(run_scenario.grid.dx) {
        take_state();
        for (int i = 1; i <= N; ++i) depth_cm[static_cast<std::size_t>(i)] = f32(-fv.bed()[static_cast<std::size_t>(i - 1)] * 100.0);
    }

    // The state in cm, and the log's levels of it.
    level_extremes::step_levels take_state() {
        return fv_state_in_cm(fv.surface().data(), fv.bed().data(), fv.h().data(), fv.velocities().data(),
                              fv.dry_tolerance(), level_cm.data() + 1, velocity_cm.data() + 1, wet_flags.data() + 1,
                              static_cast<std::size_t>(N), log_over_wet);
    }

    writers::run_grid grid() const { return grid_of(sc, depth_cm, f32(sc.grid.dx * 100.0), false); }
    std::span<const float> eta() const { return nodes_of(level_cm, N); }
    std::span<const float> u() const { return nodes_of(velocity_cm, N); }
    std::span<const std::int32_t> wet() const { return nodes_of(wet_flags, N); }
    std::span<const float> exact() const { return exact_level_cm; }

    void start(run_outputs& out) {
        eta_exact.assign(r.bay ? level_cm.size() : 0, 0.0f);
        exact_level_cm = r.bay ? nodes_of(eta_exact, N) : std::span<const float>();
        out.summary.smallest_dt = std::numeric_limits<double>::infinity();
        cell_x.assign(static_cast<std::size_t>(N), 0.0);
        for (int i = 1; i <= N; ++i) cell_x[static_cast<std::size_t>(i - 1)] = node_x_m(sc, i);
        seafloor.emplace(sc.seafloor, cell_x);
    }

    // The bed moves by its rise over a step before the step is taken; a
    // rise that cannot be kept ends the run in record step m as a failure
    // (its files and partial summary as far as they go).
    void step_from(double t0, double h, std::int64_t m, run_outputs& out) {
        if (seafloor->increments(t0, t0 + h, rise)) {
            try {
                fv.move_bed(rise);
            } catch (const fv::bed_beyond_depth& e) {
                out.fail(run_status::failed,
                         "at t = " + scenario::significant_text(t0) + " s the seafloor's rise of " +
                             scenario::significant_text(e.rise) + " m at x = " +
                             scenario::position_text(cell_x[static_cast<std::size_t>(e.cell)], sc.grid.dx) +
                             " m is too large beside its water for the depth to be kept (source)",
                         m - 1, static_cast<double>(m - 1) * interval);
            }
            risen.resize(rise.size(), 0.0);
            for (std::size_t k = 0; k < rise.size(); ++k) risen[k] += rise[k];
            moved = true;
        }
        fv.step(h);
    }

    void advance(std::int64_t m, double target, run_outputs& out, level_extremes& log_extremes) {
        if (r.bay) exact::exact_level(*r.bay, r.bay_depths, target, eta_exact);
        if (!cfl) {
            const fv::solver::wave_peak p = fv.fastest_wave();  // the same for sgn: its shallow-water part's
            const double courant = (interval * p.speed) / dx;
            out.summary.max_courant = std::max(out.summary.max_courant, courant);
            if (courant > 1.0) {
                const double t0 = static_cast<double>(m - 1) * interval;
                out.fail(run_status::unstable, courant_exceeded(m - 1, t0, p.cell + 1, courant, dx / p.speed, sc),
                         m - 1, t0);
            }
            step_from(static_cast<double>(m - 1) * interval, interval, m, out);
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
                step_from(t_now, h, m, out);
                ++substeps;
                out.summary.smallest_dt = std::min(out.summary.smallest_dt, h);
                out.summary.largest_dt = std::max(out.summary.largest_dt, h);
                t_now = h == target - t_now ? target : t_now + h;
            }
        }
        const level_extremes::step_levels levels = take_state();
        if (moved) out.seafloor_moved(risen, fv.bed());
        moved = false;
        // The dispersive solver's own breaking flags, for the warnings.
        if constexpr (requires { fv.breaking(0); }) {
            if (out.fronts.due(m))
                for (int i = 0; i < N; ++i)
                    if (fv.breaking(i)) {
                        out.fronts.flagged(i, m, target);
                        break;
                    }
        }
        log_extremes.raise(levels, m);
    }

    void check(std::int64_t, double, run_outputs&) const {}
    void finish(run_outputs&) const {}
    std::int64_t steps() const { return substeps; }
    double simulated() const { return fv.time(); }
};

}  // namespace

void run_fv(const scenario::scenario& sc, const folder_opener& open) {
    cells_stepper<fv_setup> stepper(sc, set_up_fv);
    run_steps(sc, open, stepper);
}

void run_sgn(const scenario::scenario& sc, const folder_opener& open) {
    cells_stepper<sgn_setup> stepper(sc, set_up_sgn);
    run_steps(sc, open, stepper);
}

}  // namespace longwave::runner
