// The sheet a user reads before a run (`longwave check`): where the water
// stands still, how deep it is at the ends and at each gauge, how well the
// grid resolves each driven wave, whether a wave will break and which solver
// suits it, and how long the run will take and how much it will write.
#pragma once

#include "run.hpp"
#include "scenario.hpp"

#include <string>
#include <vector>

namespace longwave::runner {

// Nanoseconds per node and step of each solver without its files, as the
// development machine runs them: the runup solver on the solitary beach
// without snapshots (43 ms for 9.02 million node-steps), the linear one as
// tools/bench-tool times the ocean channel, the finite volumes as
// bench/fv_bench.cpp does.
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
