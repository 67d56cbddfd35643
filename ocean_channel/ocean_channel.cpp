/*
 * Steps a long wave along a one-dimensional channel on a staggered grid, where velocity i lies on
 * the face between levels i - 1 and i. run sets up the state and then calls channel_step once per
 * step in ascending order. Each call reads eta and u, fills eta_new and u_new and copies them back
 * at its end. Velocities come first, because the new levels are built from the fluxes of the new
 * velocities.
 */
#include "ocean_channel.hpp"

#include "float_discipline.hpp"
#include "record_output.hpp"

#include <algorithm>
#include <cmath>

namespace longwave::ocean {

void channel_setup(channel_state& s) {
    for (int i = 1; i <= nodes; ++i) {
        s.depth[i] = still_depth;
        s.eta[i] = 0.0f;
        s.eta_new[i] = 0.0f;
        s.u[i] = 0.0f;
        s.u_new[i] = 0.0f;
    }
    // A wave leaving to the right has u = eta * sqrt(g / depth), so this factor lets channel_step
    // pass it out through the last face.
    s.right_admittance = f32(std::sqrt(d(g) / d(s.depth[nodes - 1])));
}

LONGWAVE_VECTOR_PASS void channel_step(channel_state& s, std::int32_t mo) {
    constexpr int last = nodes - 1;  // node 1000, the last computed level
    if (mo <= last_forced_step) {
        const float w = f32(std::sin((d(two_pi_dt) * static_cast<double>(mo - 1)) * d(inv_period)));
        s.eta_new[1] = f32(d(forcing_amplitude) * d(w));
    } else {
        const float r = f32(std::sqrt(d(s.depth[2]) * d(inv_g)));
        // Once the forcing ends, level 1 comes from the relation for a wave leaving to the left, u
        // = -eta * sqrt(g / depth), solved for eta.
        s.eta_new[1] = f32(-(d(s.u[2]) * d(r)));
    }
    s.u_new[nodes] = f32(d(s.right_admittance) * d(s.eta[last]));

    const double mf = d(momentum_factor);
    const double w27 = d(weight_27);
    const double w24 = d(inv_24);
    s.u_new[2] = f32(d(s.u[2]) - (d(s.eta[2]) - d(s.eta[1])) * mf);
    // The four-point difference needs two levels on either side of the face, so faces 2 and last,
    // too near the ends, use the two-point one.
    for (int i = 3; i <= last - 1; ++i)
        s.u_new[i] = f32(d(s.u[i]) - ((w27 * (d(s.eta[i]) - d(s.eta[i - 1])) -
                                        (d(s.eta[i + 1]) - d(s.eta[i - 2]))) * mf) * w24);
    s.u_new[last] = f32(d(s.u[last]) - (d(s.eta[last]) - d(s.eta[last - 1])) * mf);

    // Twice the volume flux through face j, held in double only (never
    // rounded to float); each is formed once and used by four levels.
    double flux2[nodes + 1];
    for (int j = 2; j <= nodes; ++j) flux2[j] = (d(s.depth[j - 1]) + d(s.depth[j])) * d(s.u_new[j]);
    const auto F = [&flux2](int j) { return flux2[j]; };
    const double half = d(face_mean);
    const double cf = d(continuity_factor);
    s.eta_new[2] = f32(d(s.eta[2]) + ((F(2) - F(3)) * half) * cf);
    for (int i = 3; i <= last - 1; ++i)
        s.eta_new[i] = f32(d(s.eta[i]) - (((((F(i + 1) - F(i)) * half) * w27) -
                                            ((F(i + 2) - F(i - 1)) * half)) * cf) * w24);
    s.eta_new[last] = f32(d(s.eta[last]) + ((F(last) - F(nodes)) * half) * cf);

    std::copy(s.u_new.begin() + 1, s.u_new.end(), s.u.begin() + 1);
    std::copy(s.eta_new.begin() + 1, s.eta_new.end(), s.eta.begin() + 1);
}

float percent_done(std::int32_t mo) {
    return f32((100.0 * static_cast<double>(mo)) * d(inv_n_steps));
}

void run() {
    static channel_state s;
    start_run();
    open_unit(snapshot_unit, snapshot_file, unit_status::unknown);
    channel_setup(s);

    std::int32_t mo = 1;
    for (; mo <= n_steps; ++mo) {
        if (mo % progress_interval == 1) write_list(console, {percent_done(mo), " % done"});
        channel_step(s, mo);
        if (std::find(snapshot_steps.begin(), snapshot_steps.end(), mo) != snapshot_steps.end())
            for (int i = 1; i <= nodes; i += 2) write_list(snapshot_unit, {s.eta[i]});
    }

    close_unit(snapshot_unit);
    // The loop leaves mo at n_steps + 1, and that is the number printed.
    write_list(console, {"MO=", mo, " DONE"});
    end_run();
}

}  // namespace longwave::ocean
