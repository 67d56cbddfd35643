// What a run reports: its extremes, its Courant number and steps, its
// times, how it ended and what its result warns of, and summary.json, which
// holds them.
#pragma once

#include "run_records.hpp"
#include "run_warnings.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace longwave::runner {

struct level_record {
    bool seen = false;
    float value_cm = 0.0f;
    std::int64_t step = 0;
    double time_s = 0.0;
    double x_m = 0.0;
};

struct run_summary {
    // The landward shoreline's highest and lowest level, null (seen false)
    // where the grid has no dry land beyond its still shoreline.
    shoreline_record runup, rundown;
    // The run-down again, of the shoreline of water at least ten times as
    // deep: where the two differ, the water left on the beach between the
    // two depths (a film, a draining sheet) decides the first, and the
    // run-down depends on output.runup_depth.
    shoreline_record rundown_deep;
    double rundown_deep_depth_m = 0.0;
    level_record highest, lowest;   // of wet interior nodes over every step
    // The flow's Courant number (|u| + sqrt(g h)) dt / dx: with model.cfl of
    // every step taken; with a fixed step of the start and every snapshot
    // (the runup and linear solvers) or of every step (the finite volumes),
    // and at most 1 at every step, which the run checks.
    double max_courant = 0.0;
    std::int64_t steps = 0;
    double simulated_s = 0.0;
    double wall_s = 0.0;
    std::int64_t snapshots = 0;
    double smallest_dt = 0.0, largest_dt = 0.0;  // the time steps taken
    // How the run ended: a run that did not complete has the reason, the
    // record step and time it ended at, and every figure above is of the
    // steps it took (partial).
    run_status status = run_status::complete;
    std::string reason;
    std::int64_t stopped_step = 0;
    double stopped_s = 0.0;
    std::vector<run_warning> warnings;
};

// summary.json of a run: complete, or partial where it did not complete.
std::string summary_json(const run_summary& s);

// The project's version and the commit it was built from.
std::string version_text();

}  // namespace longwave::runner
