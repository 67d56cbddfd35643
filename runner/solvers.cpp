/*
 * Holds one table row per solver and looks rows up by model kind, so callers reach a solver's run,
 * its starting water, its costs and its texts through function pointers and plain values. Rows are
 * filled by position, so their order must match the fields of solver_entry. The lambdas capture
 * nothing, which lets them convert to those pointers; what they need comes in as the argument.
 */
#include "solvers.hpp"

#include "pre_run_sheet.hpp"
#include "run_loop.hpp"

#include <stdexcept>

namespace longwave::runner {

namespace {

using scenario::boundary_kind;
using scenario::model_kind;

// The memory of each solver per node is a third above the peaks measured
// on a million nodes with NetCDF and text written: 179 bytes a node for
// runup, 167 for linear4, 363 for fv, 547 for sgn.
const solver_entry solvers[] = {
    {model_kind::runup, run_runup, runup_water, 240, [](const scenario::scenario&) { return runup_ns_per_node_step; },
     [](boundary_kind k) { return k == boundary_kind::series; }, false,
     "runup: moving-shoreline staggered long-wave solver",
     "it breaks: its bore suits the finite volumes (--set model.kind=fv); the runup solver's bores run slow "
     "(76 % of the exact bore speed in validation case 7)"},
    {model_kind::linear4, run_linear4, linear4_water, 240,
     [](const scenario::scenario&) { return linear4_ns_per_node_step; },
     [](boundary_kind k) { return k == boundary_kind::sine || k == boundary_kind::pulse; }, false,
     "linear4: fourth-order linear long-wave solver", "it breaks: the linear solver cannot represent that"},
    {model_kind::fv, run_fv, fv_water, 484,
     [](const scenario::scenario& sc) {
         // An order other than 1 is costed as second order.
         return sc.model.order == 1 ? fv_first_order_ns_per_node_step : fv_second_order_ns_per_node_step;
     },
     [](boundary_kind) { return false; }, true, "fv: well-balanced finite-volume shallow-water solver",
     "it breaks: the finite volumes (this run's solver) carry its bore"},
    {model_kind::sgn, run_sgn, sgn_water, 730, [](const scenario::scenario&) { return sgn_ns_per_node_step; },
     [](boundary_kind) { return false; }, true, "sgn: Serre-Green-Naghdi dispersive solver with wave breaking",
     "it breaks: the SGN solver (this run's) turns its breaking front into the finite volumes' bore"},
};

}  // namespace

// The reference points into the static table, so it stays valid for the whole run and the caller
// owns nothing.
const solver_entry& solver_of(model_kind kind) {
    for (const solver_entry& s : solvers)
        if (s.kind == kind) return s;
    // Reached when a model kind has no row above, which is a mistake in the program and not in the
    // scenario, hence a logic_error.
    throw std::logic_error("a solver without its entry in runner/solvers.cpp");
}

}  // namespace longwave::runner
