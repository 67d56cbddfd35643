// Every solver the tool runs, one entry each: what the run engine needs to
// know of a solver beyond its own folder under schemes/, its set-up
// (solver_setup) and its keys in the reader. A new solver is one more entry
// here; the run, the checks before it, the sheet and the run folder read
// their differences from its entry.
#pragma once

#include "pre_run_checks.hpp"
#include "scenario.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace longwave::runner {

class run_context;

// Makes the run's folder and its first files. Every solver's set-up and its
// observers' arrays are allocated before a loop calls it: a run that cannot
// get its memory leaves no folder behind.
using folder_opener = std::function<run_context&()>;

struct solver_entry {
    scenario::model_kind kind;
    // Sets the solver up and runs every step of the scenario into the
    // folder that open() makes.
    void (*run)(const scenario::scenario& sc, const folder_opener& open);
    // The initial state as the set-up solver holds it, refused (a
    // scenario_error) where single precision cannot hold it.
    initial_water (*water)(const scenario::scenario& sc);
    // Bytes of memory per node, an upper estimate: the state and work
    // arrays, the per-node records and the writers' copies of the grid.
    std::uint64_t bytes_per_node;
    // The cost of a step per node without its files, for the sheet's time.
    double (*ns_per_node_step)(const scenario::scenario& sc);
    // Whether an end of this kind holds its level whatever comes back to it,
    // so that a wave caught between it and a wall can grow at each round trip.
    bool (*holds_level)(scenario::boundary_kind end);
    // The velocity lies at the cells' centres, the nodes (else half a spacing
    // before each node, on the faces of a staggered grid).
    bool velocity_at_nodes;
    // The solver in a few words, for the run's files.
    std::string_view description;
    // What the sheet says of a wave that breaks when this solver runs it.
    std::string_view on_breaking;
};

// The entry of the scenario's solver.
const solver_entry& solver_of(scenario::model_kind kind);

}  // namespace longwave::runner
