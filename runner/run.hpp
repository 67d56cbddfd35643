// One run of the longwave tool: a checked scenario in, a run folder out.
// The solvers are the programs' own passes; this room sets them up from the
// scenario, drives their steps and hands the state to the writers.
#pragma once

#include "pre_run_checks.hpp"
#include "run_summary.hpp"
#include "run_warnings.hpp"
#include "scenario.hpp"
#include "stop_request.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace longwave::runner {

// The records of each gauge and of the run-up series: the initial state's
// at t = 0, then one every gauge_interval steps.
inline std::int64_t series_records(const scenario::scenario& sc) {
    return sc.time.steps / sc.output.gauge_interval + 1;
}

struct run_request {
    std::filesystem::path out;
    bool overwrite = false;
    bool progress = false;     // a bar on standard error, when it is a terminal
    std::string command_line;  // recorded in the NetCDF history
};

// A run that failed after its folder was made (NaN, a write that failed):
// one line, status 1. The files keep every complete record before it; one
// that ended at a step of its own (the stability guard, a value not finite)
// leaves its summary.json too, with that status, step and time.
struct run_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
    run_failure(const std::string& what, run_status s, std::int64_t m, double t)
        : std::runtime_error(what), status(s), step(m), time_s(t) {}
    run_status status = run_status::failed;
    std::int64_t step = -1;  // -1: not at a step of the run
    double time_s = 0.0;
};

// Runs the scenario into request.out. Throws scenario::scenario_error before
// anything is written (status 2), run_failure once the folder exists
// (status 1), run_stopped after the step at which a stop was asked for
// (status 128 + the signal).
run_summary run(const scenario::scenario& sc, const run_request& request);

}  // namespace longwave::runner
