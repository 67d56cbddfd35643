// The sheet a user reads before a run (`longwave check`): where the water
// stands still, how deep it is at the ends and at each gauge, how well the
// grid resolves each driven wave, whether a wave will break and which solver
// suits it, and how long the run will take and how much it will write.
#pragma once

#include "scenario.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace longwave::runner {

// Nanoseconds per node and step of each solver without its files, as the
// development machine runs them: the runup solver on the solitary beach
// without snapshots (43 ms for 9.02 million node-steps), the linear one as
// tools/bench-tool times the ocean channel, the finite volumes as
// bench/fv_bench.cpp does.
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
    // The same for water that stays wet, without a front running onto dry
    // land (equal to the above where the grid has none): what an adaptive
    // run is expected to step by.
    double wet_wave_speed = 0.0;
    double wet_dt = 0.0;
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

// Sets the solver up and checks what only a set-up state can tell (the
// memory it needs, a bed or initial state that single precision cannot
// hold, the Courant number); throws scenario::scenario_error.
derived_figures derive(const scenario::scenario& sc);

inline constexpr double runup_ns_per_node_step = 5.0;
inline constexpr double linear4_ns_per_node_step = 2.1;
inline constexpr double fv_first_order_ns_per_node_step = 5.0;
inline constexpr double fv_second_order_ns_per_node_step = 15.0;
// The SGN solver's step (bench/fv_bench.cpp, sgn_channel: 2.6 times the
// finite volumes' second order on the same sea).
inline constexpr double sgn_ns_per_node_step = 42.0;

// The still water's shorelines: where the still depth changes sign between
// two nodes, each at the abscissa (m) where it is zero on the line between
// them.
std::vector<double> still_shorelines(const scenario::scenario& sc);

// The sheet: comment lines ("# ..."), each a figure with its unit, ending in
// a line end. Throws scenario::scenario_error where derive does.
std::string pre_run_sheet(const scenario::scenario& sc);

}  // namespace longwave::runner
