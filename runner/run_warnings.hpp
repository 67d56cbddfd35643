// How a run ended, and what a result says about how far to trust it. Every
// run's summary.json, closing line and results.nc carry both: the status
// ("complete", "stopped", "unstable", "failed") with the reason, step and
// time of a run that did not complete, and a list of warnings, each a code,
// one sentence, and where and when it applies. The warnings are plain
// functions of what the run already keeps (its per-node records, its
// shoreline, its Courant number) and of the scenario: they cost nothing per
// step but the front watch, which looks at the state every few steps until
// it first finds a bore.
#pragma once

#include "run_records.hpp"
#include "scenario.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace longwave::runner {

enum class run_status { complete, stopped, unstable, failed };

// "complete", "stopped", "unstable", "failed".
std::string_view status_name(run_status s);

struct run_warning {
    std::string code;  // a fixed word: relaxation_zone, landward_end, seaward_end, breaking, resolution, courant, level_rise
    std::string text;  // one sentence for a reader
    std::optional<double> x_m, time_s;
    std::optional<std::int64_t> step;
};

// Where and when a bore first showed.
struct bore_record {
    bool seen = false;
    double x_m = 0.0;
    double time_s = 0.0;
    std::int64_t step = 0;
};

// A bore's front, on the grids of the solvers without a breaking switch of
// their own: the level falls by more than this share of the water's depth
// at a node, and by more than the ground falls, across the node's two
// neighbours, the way the water flows there. Their fronts are steps a few
// cells wide, while a wave resolved by 20 points or more falls by at most
// a third of its height across two cells, and a thin sheet of water by
// the ground's fall.
inline constexpr double bore_drop = 0.3;
// The front watch looks at the state after every this many record steps:
// a bore's first time is that of the first look that finds it.
inline constexpr std::int64_t bore_watch_every = 8;

// Looks for the first bore: at a node whose level falls by more than
// bore_drop of its column (beyond the fall of the ground) across its two
// neighbours, in the direction of
// its velocity (the mean of its faces' on the staggered grids), where the
// node and its neighbours hold water and the node's still depth is at
// least least_depth_cm (so that a swash tip over dry ground, where the
// column falls to nothing, is no bore).
class front_watch {
public:
    front_watch(std::span<const float> bed_cm, std::span<const double> x_m, double wet_depth_cm,
                double least_depth_cm, velocity_points at);

    bool due(std::int64_t m) const { return !first_.seen && m % bore_watch_every == 0; }
    // Looks at the state after record step m (levels and velocities in cm
    // and cm/s, nodes 1..N).
    void look(std::span<const float> eta, std::span<const float> u, std::int64_t m, double t);
    // A solver's own flag raised at node k (0-based).
    void flagged(int k, std::int64_t m, double t);
    const bore_record& first() const { return first_; }

private:
    std::span<const float> bed_;
    std::span<const double> x_;
    double wet_cm_;
    velocity_points at_;
    bore_record first_;
    std::vector<float> share_;  // per node: bore_drop, or infinite where too shallow at rest
};

// What the warnings look at, at the end of a run (or where it stopped).
struct warning_facts {
    std::span<const double> x_m;
    std::span<const float> bed_cm;    // at the start
    std::span<const float> still_cm;  // the still surface as the seafloor moved it; empty: the datum everywhere
    const node_records* nodes = nullptr;
    bool shoreline = false;           // the still water has a landward shoreline
    int landward = 1;                 // +1: land at the right end, -1: at the left
    shoreline_record runup;
    int runup_node = 0;               // 0-based node of the run-up
    double max_courant = 0.0;
    double largest_input_wave_m = 0.0;
    bore_record bore;
    bool solver_flag = false;         // the bore is the solver's own breaking flag
};

// The warnings of a run of sc, in a fixed order.
std::vector<run_warning> result_warnings(const scenario::scenario& sc, const warning_facts& f);

// The largest wave that the ends drive in (m): a sine's or pulse's
// amplitude, a series' largest level from the datum.
double driven_wave_m(const scenario::scenario& sc);

// The still surface of the water at the start (m above the datum): a rest
// state's level, which is no wave; the datum under any other initial state.
double still_level_m(const scenario::scenario& sc);

// A figure as the text files hold it (single precision), or null where
// single precision cannot hold it.
std::string json_figure(double v);
// A JSON string, quoted and escaped.
std::string json_string(std::string_view text);

// The warnings as a JSON array: "[]", or one object per line at the given
// indent.
std::string warnings_json(const std::vector<run_warning>& w, std::string_view indent = "  ");
// For the closing line: "; 2 warnings: landward_end (TEXT); courant (TEXT)", or "".
std::string warnings_text(const std::vector<run_warning>& w);

}  // namespace longwave::runner
