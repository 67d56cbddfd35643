// The checks made before a run, on the scenario and on the state its solver
// is set up with: the memory it needs, an initial state that single
// precision cannot hold, the fastest wave a flat bed allows (the step's
// bound), and the wet ends a run's NaN is traced to.
#pragma once

#include "scenario.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace longwave::runner {

// The bytes of memory a run of the scenario needs, from its grid and
// solver, its gauges' buffers and a seafloor table (an upper estimate), and
// the most this process may have: the machine's memory, or less under a
// resource limit.
std::uint64_t memory_needed(const scenario::scenario& sc);
std::uint64_t memory_available();

// Refuses, as a scenario_error at the key of its largest part (grid.nodes,
// output.gauges or source.t), a run that needs more memory
// than `available`: one line before anything is allocated or written, in
// place of running out of memory half-way.
void check_memory(const scenario::scenario& sc, std::uint64_t available);

// What a run can see of the cause of a NaN, for its message: an end that
// needs water fallen dry (wet: the state's flags, node by node; empty where
// the solver has none), or else the stability guard that held every step.
std::string likely_cause_of_non_finite(const scenario::scenario& sc, std::span<const std::int32_t> wet);

// The water of the initial state as the solver holds it, per node in m and
// m/s: the depth (none where dry) and the speed (a staggered node takes the
// faster of its two faces).
struct initial_water {
    std::vector<double> h, u;
};

// Sets the solver up, refuses a state it cannot hold (a scenario_error at
// bathymetry or initial) and returns its water.
initial_water initial_water_of(const scenario::scenario& sc);
// The same for each solver, as its entry in solvers.cpp names it.
initial_water runup_water(const scenario::scenario& sc);
initial_water linear4_water(const scenario::scenario& sc);
initial_water fv_water(const scenario::scenario& sc);
initial_water sgn_water(const scenario::scenario& sc);
// m/s: the fastest wave that still water, the initial state and the waves
// the ends drive in can make on a flat bed (from the range of the Riemann
// invariants). Where some of the grid is dry, a front running onto the dry
// bed reaches u + 2 sqrt(g h) of the water behind it (a dam break's); without
// dry_fronts the bound of water that stays wet, which a wave running up a
// beach keeps to far more nearly.
double fastest_possible_wave(const scenario::scenario& sc, const initial_water& w, bool dry_fronts = true);
// The two conditions under which that bound holds: the bed is level
// throughout, and no wave can be caught between a wall and an end that holds
// its level.
bool flat_bed(const scenario::scenario& sc);
bool wave_trapped(const scenario::scenario& sc);

}  // namespace longwave::runner
