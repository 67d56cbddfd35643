/*
 * Steps water through a parabolic basin and sets its level beside a closed-form tilted plane. run
 * has parabolic build the depths and starting surface, then for each m calls analytic, step and
 * writer_beach, so a snapshot pairs computed and exact levels of the same m. The exact solution
 * reads only the depths from the state and never feeds back into it.
 */
#include "parabolic_bay.hpp"

#include "float_discipline.hpp"
#include "record_output.hpp"

#include <cmath>

namespace longwave::bay {

void parabolic(runup_state& s) {
    const int N = constants.N;
    float c = first_node_counter;
    for (int i = 1; i <= N; ++i) {
        // Node 1 has counter -79, so r is about -1.254 and the depth about -114487 cm: a negative
        // depth is ground above the still level. Node 80 lies at x_bay = 0 with the full 200000
        // cm.
        const double x_bay = d(c) * d(constants.dx);
        const double r = x_bay * d(inv_half_width);
        s.depth[i] = f32(d(bay_depth) * (1.0 - r * r));
        // This equals E in analytic at phase 0, where both cosines are 1, so the run starts on the
        // exact surface.
        s.eta[i] = f32((2.0 * x_bay - d(twice_amplitude_b)) * d(slope_coefficient));
        c = f32(d(c) + 1.0);
    }
    for (int i = 1; i <= N; ++i) s.eta_new[i] = s.eta[i];
    // Face i averages nodes i - 1 and i, so the loop starts at 2 and leaves face 1 unset.
    for (int i = 2; i <= N; ++i) s.depth_face[i] = f32(0.5 * (d(s.depth[i]) + d(s.depth[i - 1])));
}

void analytic(exact_solution& e, const runup_state& s, std::int32_t m) {
    const float root = f32(std::sqrt(d(twice_g_bay_depth)));
    // With dt = 1 s, m stands directly for the time; the phase grows by about 0.00314 per step,
    // one cycle in about 1998 steps.
    e.phase = f32((d(inv_half_width) * d(root)) * static_cast<double>(m));
    const float cp = f32(std::cos(d(e.phase)));
    const float cp2 = f32(std::cos(2.0 * d(e.phase)));
    const double bc = d(amplitude_b) * d(cp2);
    // The node counter runs from -79 in steps of 1, exact in float: it is
    // i - 80, and taking it so leaves no chain from one node to the next.
    const int N = constants.N;
    const auto offset = static_cast<int>(first_node_counter) - 1;
    for (int i = 1; i <= N; ++i) {
        const double x_bay = static_cast<double>(i + offset) * d(constants.dx);
        const double E = (((2.0 * x_bay) * d(cp) - bc) - d(amplitude_b)) * d(slope_coefficient);
        const float ground = -s.depth[i];
        const float level = f32(E);
        // A negative sum puts the plane below the ground, so the ground level is stored instead.
        // At phase 0, node 1 has E near -84656 and depth near -114487, which gives +114487.
        e.eta_analytic[i] = E + d(s.depth[i]) < 0.0 ? ground : level;
    }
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
    // The extremes see the levels after flooding and before this step's momentum and continuity.
    extremes.observe_step(s, 2, c.N - 1, false, m);
    bay::velocity(s, c);
    cont(s, c);
    commit_new_state(s, c);
}

void writer_beach(const runup_state& s, const exact_solution& e, std::int32_t m) {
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
    end_run();
}

}  // namespace longwave::bay
