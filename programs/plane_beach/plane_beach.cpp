/*
 * Builds a sloping bed, advances the runup state through n_steps time steps and writes snapshots
 * and extreme levels. run() holds the state and passes it down: beach1 must fill the depths before
 * the first step, and each step ends with its commit before writer_beach reads eta and u.
 */
#include "plane_beach.hpp"

#include "float_discipline.hpp"
#include "record_output.hpp"

#include <cmath>

namespace longwave::beach {

using runup::classify_wet_dry;
using runup::commit_new_state;
using runup::cont;
using runup::drive_left;
using runup::radiate_right;
using runup::runuprundown;
using runup::velocity;

void beach1(runup_state& s) {
    const int N = constants.N;
    // Computed in double and rounded once: node 1 gets 1000 cm, node 201 exactly 0 and node 401
    // -1000 cm, dry land.
    for (int i = 1; i <= N; ++i) s.depth[i] = f32(1005.0 - 5.0 * d(static_cast<float>(i)));
    for (int i = 2; i <= N; ++i) s.depth_face[i] = f32(0.5 * (d(s.depth[i]) + d(s.depth[i - 1])));
}

void left_forcing(runup_state& s, std::int32_t m) { drive_left(s, constants, forcing_height, omega, m); }

void right_radiating(runup_state& s) { radiate_right(s, constants); }

float percent_done(std::int32_t m) {
    return f32(100.0 * static_cast<double>(m) * d(inv_n_steps));
}

void step(runup_state& s, level_extremes& extremes, std::int32_t m) {
    const solver_constants& c = constants;
    left_forcing(s, m);
    right_radiating(s);
    classify_wet_dry(s, c);
    runuprundown(s, c);
    // Placed after the shoreline pass and before velocity and cont, so step m records levels that
    // its own continuity has not yet advanced.
    extremes.observe_step(s, 2, c.N - 1, true, m);
    velocity(s, c);
    cont(s, c);
    commit_new_state(s, c);
}

void writer_beach(const runup_state& s, std::int32_t m) {
    if (m % output_interval != 0) return;
    double x = 0.0;
    for (int i = 1; i <= constants.N; ++i) {
        write_formatted(level_unit, {f32(x * d(cm_to_km)), s.eta[i]});
        write_list(velocity_unit, {s.u[i]});
        x = x + d(constants.dx);
    }
}

void run() {
    static runup_state s;  // zero at start: the driver's zeroing of every array
    start_run();
    open_unit(level_unit, level_file);
    open_unit(velocity_unit, velocity_file);
    level_extremes extremes;
    beach1(s);

    for (std::int32_t m = 1; m <= n_steps; ++m) {
        // Remainder 1 prints ahead of steps 1, 101, 201 and so on, while writer_beach writes after
        // steps 100, 200, 300.
        if (m % output_interval == 1) write_list(console, {percent_done(m), " % done"});
        step(s, extremes, m);
        writer_beach(s, m);
    }

    write_list(console, {"SLMAX=", extremes.slmax, " at time M = ", extremes.m_max});
    write_list(console, {"SLMIN=", extremes.slmin, " at time M = ", extremes.m_min});
    write_list(console, {"DONE"});
    close_unit(level_unit);
    close_unit(velocity_unit);
    end_run();
}

}  // namespace longwave::beach
