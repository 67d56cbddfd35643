/*
 * Drives a wave along a channel of constant depth and records its level at four chosen steps. run
 * sets up a channel at rest, then advances it through linear4 with this program's constants,
 * writing snapshots after the step they belong to.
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
    linear4::set_right_admittance(s, g);
}

void channel_step(channel_state& s, std::int32_t mo) { linear4::channel_step(s, constants, mo); }

float percent_done(std::int32_t mo) {
    return f32((100.0 * static_cast<double>(mo)) * d(inv_n_steps));
}

void run() {
    static channel_state s;
    start_run();
    open_unit(snapshot_unit, snapshot_file, unit_status::unknown);
    channel_setup(s);

    // Declared outside the loop because the last line prints it: after the final step it holds
    // n_steps + 1, so 10002 appears.
    std::int32_t mo = 1;
    for (; mo <= n_steps; ++mo) {
        if (mo % progress_interval == 1) write_list(console, {percent_done(mo), " % done"});
        channel_step(s, mo);
        // Each snapshot adds 501 records, the odd nodes 1 to 1001, with no step number between
        // snapshots.
        if (std::find(snapshot_steps.begin(), snapshot_steps.end(), mo) != snapshot_steps.end())
            for (int i = 1; i <= nodes; i += 2) write_list(snapshot_unit, {s.eta[i]});
    }

    close_unit(snapshot_unit);
    write_list(console, {"MO=", mo, " DONE"});
    end_run();
}

}  // namespace longwave::ocean
