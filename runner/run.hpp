// One run of the longwave tool: a checked scenario in, a run folder out.
// The solvers are the programs' own passes; this room sets them up from the
// scenario, drives their steps and hands the state to the writers.
#pragma once

#include "run_records.hpp"
#include "scenario.hpp"
#include "stop_request.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace longwave::runner {

struct run_request {
    std::filesystem::path out;
    bool overwrite = false;
    bool progress = false;     // a bar on standard error, when it is a terminal
    std::string command_line;  // recorded in the NetCDF history
};

// A run that failed after its folder was made (NaN, a write that failed):
// one line, status 1. The files keep every complete record before it.
struct run_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
};

// What a user wants to know before a long run.
struct derived_figures {
    int nodes = 0;
    std::int64_t steps = 0;
    double initial_speed = 0.0;  // m/s: the initial state's fastest wave, |u| + sqrt(g h)
    double max_courant = 0.0;    // its Courant number for time.dt
    double initial_dt = 0.0;     // the step of a Courant number of 1 on the initial state
    // m/s: the fastest wave that still water, the initial state and the
    // waves the ends drive in can make on a flat bed (from the range of the
    // Riemann invariants), at least initial_speed.
    double wave_speed = 0.0;
    double largest_dt = 0.0;     // the step of a Courant number of 1 for that wave
    bool flat = false;           // the bed is level throughout
    bool promised = false;       // the bound holds (a flat bed, no wave trapped), and so does largest_dt
    bool adaptive = false;       // model.cfl: the solver chooses its steps
    // An adaptive run's steps per record step (1 without model.cfl): on
    // unequal cells the initial state's, as the run sets them from the
    // tightest cell against its own width; elsewhere those of wave_speed.
    double steps_per_record = 1.0;
    std::int64_t snapshots = 0;
    double text_bytes = 0;    // expected size of the text result files
    double netcdf_bytes = 0;  // of results.nc, without compression
};

// The bytes of memory a run of the scenario needs, from its grid and
// solver (an upper estimate), and the most this process may have: the
// machine's memory, or less under a resource limit.
std::uint64_t memory_needed(const scenario::scenario& sc);
std::uint64_t memory_available();

// Refuses, as a scenario_error at grid.nodes, a run that needs more memory
// than `available`: one line before anything is allocated or written, in
// place of running out of memory half-way.
void check_memory(const scenario::scenario& sc, std::uint64_t available);

// Sets the solver up and checks what only a set-up state can tell (the
// memory it needs, a bed or initial state that single precision cannot
// hold, the Courant number); throws scenario::scenario_error.
derived_figures derive(const scenario::scenario& sc);

// Runs the scenario into request.out. Throws scenario::scenario_error before
// anything is written (status 2), run_failure once the folder exists
// (status 1), run_stopped after the step at which a stop was asked for
// (status 128 + the signal).
run_summary run(const scenario::scenario& sc, const run_request& request);

// What a run can see of the cause of a NaN, for its message: an end that
// needs water fallen dry (wet: the state's flags, node by node; empty where
// the solver has none), or else the stability guard that held every step.
std::string likely_cause_of_non_finite(const scenario::scenario& sc, std::span<const std::int32_t> wet);

// summary.json of a completed run.
std::string summary_json(const run_summary& s);

// The project's version and the commit it was built from.
std::string version_text();

}  // namespace longwave::runner
