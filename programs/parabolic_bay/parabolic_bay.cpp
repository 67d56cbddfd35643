/*
 * Runs the bay by joining the shared runup passes to the planar-bay solution, both fed from the
 * constants in the header. run builds the bay once, then each step evaluates the exact level,
 * advances the computed one and, on snapshot steps, writes both. Summary lines follow once the two
 * files are closed.
 */
#include "parabolic_bay.hpp"

#include "float_discipline.hpp"
#include "record_output.hpp"

#include <cmath>

namespace longwave::bay {

using runup::classify_wet_dry;
using runup::commit_new_state;
using runup::cont;
using runup::runuprundown;
using runup::velocity_frictionless;

void parabolic(runup_state& s) { exact::build_bay(s, geometry, true); }

// The time handed over is m * dt in seconds; exact_level fills eta_analytic and its result is kept
// as the phase.
void analytic(exact_solution& e, const runup_state& s, std::int32_t m) {
    e.phase = exact::exact_level(geometry, s, static_cast<double>(m) * d(constants.dt), e.eta_analytic);
}

void velocity(runup_state& s, const solver_constants& c) { velocity_frictionless(s, c); }

float percent_done(std::int32_t m) {
    return f32((100.0 * static_cast<double>(m)) * d(inv_n_steps));
}

void step(runup_state& s, level_extremes& extremes, std::int32_t m) {
    const solver_constants& c = constants;
    classify_wet_dry(s, c);
    // One pass never returns to a node it has passed, so a node flooded
    // towards smaller x floods its own neighbour only in the second pass.
    runuprundown(s, c);
    runuprundown(s, c);
    extremes.observe_step(s, 2, c.N - 1, false, m);
    bay::velocity(s, c);
    cont(s, c);
    commit_new_state(s, c);
}

void writer_beach(const runup_state& s, const exact_solution& e, std::int32_t m) {
    // Snapshots fall on steps 1, 51, and so on to 2951. Distance is counted from node 1, not from
    // the axis, so node 80 appears at about 79 km.
    if (m % snapshot_interval != 1) return;
    double x = 0.0;
    for (int i = 1; i <= constants.N; ++i) {
        const float km = f32(x * d(cm_to_km));
        write_formatted(level_unit, {km, s.eta[i], e.eta_analytic[i]});
        write_formatted(analytic_unit, {km, e.eta_analytic[i]});
        x = x + d(constants.dx);
    }
}

void run() {
    static runup_state s;
    static exact_solution exact;
    start_run();
    level_extremes extremes;
    open_unit(level_unit, level_file);
    open_unit(analytic_unit, analytic_file);
    parabolic(s);

    for (std::int32_t m = 1; m <= n_steps; ++m) {
        // The line comes before analytic and step, so its exact level is the one left by step m -
        // 1; at m = 1 it is the initial zero.
        if (m % progress_interval == 1)
            write_list(console, {percent_done(m), " % done  Slevels ",
                                 f32(d(cm_to_m) * d(s.eta[probe_node])),
                                 f32(d(cm_to_m) * d(exact.eta_analytic[probe_node]))});
        analytic(exact, s, m);
        step(s, extremes, m);
        writer_beach(s, exact, m);
    }

    close_unit(level_unit);
    close_unit(analytic_unit);
    write_list(console, {"SLMAX=", extremes.slmax, " at time step ", extremes.m_max});
    write_list(console, {"SLMIN=", extremes.slmin, " at time step ", extremes.m_min});
    write_list(console, {" DONE"});
    // run is declared noreturn, so end_run must end the process.
    end_run();
}

}  // namespace longwave::bay
