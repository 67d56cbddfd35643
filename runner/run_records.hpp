// What a run keeps of every step beside its snapshots: per node the highest
// and lowest level while wet, the largest water depth, speed and momentum
// flux h u^2, and the time the wave arrived; and the landward shoreline,
// followed from step to step, with the run-up and run-down it reached.
// Values are the solver's own floats in cm and cm/s, as the writers take
// them; the records are plain functions of the state, with no I/O.
#pragma once

#include "result_sink.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace longwave::runner {

// A node's velocity: its cell's own (the finite volumes), or the mean of its
// two faces' on a staggered grid, whose end nodes have one face inside it.
enum class velocity_points { nodes, faces };

// One pass over the state after step m, at time t: raises every node's
// records and tells whether every level and velocity is finite. wet null:
// every node counts as wet for the highest and lowest level. A node's wave
// arrives when its level stands more than level_cm from the datum (under a
// moving seafloor the run passes an infinite level_cm, and leading_wave
// times the arrivals).
struct node_records {
    std::vector<float> highest, lowest;             // cm, while wet
    std::vector<std::int64_t> step_high, step_low;  // the step that first reached each; 0: never wet
    std::vector<float> depth, speed, flux;          // cm, cm/s, cm^3/s^2
    std::vector<double> arrival_s;                  // -1 until the wave arrives

    explicit node_records(int N);

    // Arrays as long as eta and u that the pass copies them into as it
    // reads them (both empty: none): a solver's new state made its state
    // in the pass that raises the records, where a pass of its own would
    // read it once more.
    struct state_copy {
        std::span<float> eta, u;
    };

    bool observe(std::span<const float> eta, std::span<const float> u, std::span<const std::int32_t> wet,
                 std::span<const float> bed, velocity_points at, double depth_cm, double level_cm, std::int64_t m,
                 double t, const state_copy& commit = {});

    // Where a node was never wet, its highest and lowest level is its ground.
    void settle(std::span<const float> bed);

    writers::node_extremes view() const {
        return {highest, lowest, depth, speed, flux, arrival_s};
    }
};

// A place and time of the shoreline, for the summary.
struct shoreline_record {
    bool seen = false;
    float z_cm = 0.0f;          // the water level at the shoreline node
    double x_m = 0.0;
    double time_s = 0.0;
    std::int64_t step = 0;
    double inundation_m = 0.0;  // landward of the still shoreline, negative seaward of it
    int node = 0;               // 0-based
};

// The shoreline on the landward side of the grid (the end whose ground is
// the higher; the right one where both are alike): the last node, going
// landward, of the water that the previous step's shoreline stood in, where
// a node holds water when its column is at least depth_cm deep (at the
// first step: the still shoreline's water). Followed from the last place, it
// costs a few nodes a step, and water left in a hollow further up the beach
// is not taken for the sea's edge.
class landward_shoreline {
public:
    // x_m: the nodes' abscissae.
    landward_shoreline(std::span<const float> bed_cm, double depth_cm, std::span<const double> x_m);

    // The still water has a shoreline with dry land beyond it.
    bool exists() const { return exists_; }
    // +1: the land is at the right end, -1: at the left.
    int landward() const { return landward_; }
    double still_x_m() const { return node_x(still_); }

    // Finds the shoreline of the state after step m (the initial state: m 0).
    void follow(std::span<const float> eta_cm);
    // The shoreline as follow() last found it: x NaN where there is none.
    bool found() const { return found_; }
    double x_m() const;
    float z_cm() const { return z_; }

    // Raises the run-up and lowers the run-down with the present shoreline.
    void record(std::int64_t m, double t);
    const shoreline_record& runup() const { return runup_; }
    const shoreline_record& rundown() const { return rundown_; }

private:
    bool holds_water(std::span<const float> eta, int k) const;
    bool inside(int k) const { return k >= 0 && k < n_; }
    double node_x(int k) const { return x_m_[static_cast<std::size_t>(k)]; }

    std::span<const float> bed_;
    double depth_;
    std::span<const double> x_m_;
    int n_;
    int landward_;  // +1: land at the right end, -1: at the left
    int still_ = 0;
    bool exists_ = false;
    int node_ = 0;
    bool found_ = false;
    float z_ = 0.0f;
    shoreline_record runup_, rundown_;
};

}  // namespace longwave::runner
