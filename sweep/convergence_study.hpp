// A grid-convergence study: one scenario run on grids refined level by level
// by one ratio, as a zipped sweep (one run folder per level, in parallel,
// resumed like any sweep), and what the three finest levels say of each
// quantity: its observed order, extrapolated value, grid convergence index
// and verdict (convergence/estimate.hpp). Written beside the sweep's own
// files as convergence.csv and convergence.json.
//
// A level refines the given grid (level 1) by ratio^(level - 1): a uniform
// grid divides dx and scales its intervals (the same length), a generated
// grid divides its finest spacing, cells given by edges are each split into
// ratio^(level - 1) equal cells. A fixed time step is divided with dx, and
// the snapshots and progress lines keep their times; an adaptive step keeps
// its Courant number (nothing of time changes). The gauges' series are read
// from their text files, which every level writes.
#pragma once

#include "definition.hpp"
#include "sweep.hpp"
#include "table.hpp"

#include "estimate.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace longwave::sweep {

struct study_request {
    std::filesystem::path base;
    std::vector<std::string> sets;     // --set, every level's
    int levels = 3;                    // >= 3
    double ratio = 2.0;                // > 1
    std::vector<std::string> solvers;  // model kinds, each studied alike; empty: the scenario's own
    double tolerance = 0.01;           // GCI up to which a quantity is converged
};

// One grid of the study.
struct study_level {
    std::string solver;
    int level = 1;   // 1: the given grid
    int cells = 0;
    double dx = 0;   // m: the grid's spacing (its narrowest cell)
    std::uint64_t memory = 0;  // bytes a run of it needs
};

// A quantity that each level gives, with its unit.
struct quantity {
    std::string name;  // "runup", "gauge toe highest"
    std::string key;   // "runup_m", "gauge_toe_highest_m": its column and JSON name
    std::string unit;  // "m", "s"
};

struct study_plan {
    study_request request;
    std::vector<std::string> solvers;  // as run, in order
    std::vector<study_level> levels;   // solver by solver, coarsest first
    std::vector<quantity> quantities;
    std::vector<std::string> gauges;
    std::vector<double> gauge_x;  // m, in the order of gauges
    // The seafloor moves: a gauge arrives as the nodes around it do (their
    // leading wave's crest or trough), not by its level's first departure.
    bool moving_bed = false;
    double arrival_level = 0;    // m, of the scenario
    double extremes_after = 0;   // s
    definition def;              // the sweep: one run per level
};

// Reads the scenario with its sets at every level, checks every level as a
// run would (memory included) and makes the sweep's definition. Throws
// sweep_error (a level that cannot be made, a bad request) or the reader's
// scenario_error; nothing is written.
study_plan plan_study(const study_request& request);

struct level_outcome {
    run_status status = run_status::failed;
    std::string message;
    std::string folder;           // "runs/0003"
    std::vector<double> values;   // per quantity; NaN where the level gives none
    double wall_s = 0;            // NaN where the run did not complete
    std::vector<std::string> warnings;  // the codes of its summary.json's warnings
};

// What one solver's three finest levels say of one quantity.
struct quantity_estimate {
    std::string solver;
    std::size_t quantity = 0;  // into study_plan::quantities
    convergence::estimate estimate;
};

struct study_result {
    study_plan plan;
    outcome sweep;                             // how the runs ended
    std::vector<level_outcome> levels;         // as plan.levels
    std::vector<quantity_estimate> estimates;  // solver by solver, quantity by quantity
};

// The levels that may run at once: at most `jobs`, and no more than the
// largest ones' memory fits in `available` (each alone fits: the plan
// checked it), at least one.
int jobs_within(const study_plan& plan, int jobs, std::uint64_t available);

// Runs the plan into out (the sweep's folder), as many levels at once as
// their memory allows, and, unless the sweep was stopped, writes
// out/convergence.csv and out/convergence.json. Throws as run_sweep does.
study_result run_study(const study_plan& plan, const std::filesystem::path& out, const sweep_options& options);

// The estimates of a plan from the outcomes of its levels.
std::vector<quantity_estimate> estimates_of(const study_plan& plan, const std::vector<level_outcome>& levels);

std::string convergence_csv(const study_result& r);
std::string convergence_json(const study_result& r);

// "converged within 0.42 % (order 1.9, extrapolated 0.0912 m)" and the like.
std::string verdict_text(const convergence::estimate& e, const std::string& unit, double tolerance);

// "level 2 of 3 (fv): MESSAGE" for each level that did not complete.
std::vector<std::string> level_failures(const study_result& r);

// The closing line: the levels run (and how many failed) and the verdict
// for the run-up of each solver, with their spread where there are several.
std::string study_line(const study_result& r, const std::filesystem::path& out);

}  // namespace longwave::sweep
