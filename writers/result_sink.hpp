// What a run hands its writers: the grid once, then each snapshot, each
// gauge record with the landward shoreline's place, and at the end every
// node's extremes. Text files and NetCDF files are two such writers of the
// same values, the solver's own floats in cm and cm/s; each writer presents
// them in m and m/s.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace longwave::writers {

// A gauge anywhere on the grid: its level interpolated linearly between the
// two nodes around it, its velocity between the two points around it where
// the solver holds the velocity (faces or nodes). A gauge on a node or a
// velocity point records that point's own value.
struct gauge_point {
    std::string name;
    int node;     // 1-based: the node at or before the gauge
    double x_m;   // the gauge's abscissa
    double weight = 0.0;     // of node + 1 in the level, 0 on a node
    int velocity_point = 1;  // 1-based element of the velocity array at or before the gauge
    double velocity_weight = 0.0;
};

// Nodes 1..N at x = (i-1) dx, face i between node i-1 and node i. Every
// span below holds elements 1..N of a state array (element 0 left out).
struct run_grid {
    int N = 0;
    float dx_cm = 0;       // as the solver holds it
    double dx_m = 0;
    std::vector<double> x_m;    // the nodes' abscissae, m (a grid of unequal cells: its centres)
    bool unequal = false;       // whether the cells differ in width (the text files then take x_m)
    std::vector<float> bed_cm;  // bed elevation above the datum, = -depth
    std::vector<gauge_point> gauges;
    bool exact = false;
    bool runup = false;  // the grid has a landward shoreline: the run-up series is written
    bool moving_bed = false;  // the seafloor moves: a node's arrival is its leading wave's peak
};

// The first and the last wet node next to a dry one: the two shorelines.
// node 0 where a side has none.
struct shoreline_pair {
    std::array<int, 2> node{0, 0};
    std::array<double, 2> x_m{0.0, 0.0};
    std::array<float, 2> z_cm{0.0f, 0.0f};
};

struct snapshot_view {
    std::int64_t step;
    double time_s;
    std::span<const float> eta_cm;         // the ground at every dry node
    std::span<const float> solver_eta_cm;  // as the solver holds it, for the programs' own layouts
    std::span<const float> u_cm_s;
    std::span<const std::int32_t> wet;
    std::span<const float> exact_cm;  // empty without an exact solution
    shoreline_pair shoreline;
};

// Per node, over the steps the run's extremes count.
struct node_extremes {
    std::span<const float> eta_max_cm, eta_min_cm;  // while wet; the ground where never wet
    std::span<const float> depth_max_cm;            // of the water column
    std::span<const float> speed_max_cm_s;          // |u| at the node
    std::span<const float> flux_max_cm3_s2;         // h u^2 at the node
    std::span<const double> arrival_s;              // -1 where the wave never arrived
};

class result_sink {
public:
    virtual ~result_sink() = default;
    virtual void snapshot(const snapshot_view& v) = 0;
    // One level and one velocity per gauge, in the grid's order.
    virtual void gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s) = 0;
    // The landward shoreline at a gauge record (grids with run_grid::runup):
    // x NaN where the step has none.
    virtual void runup(double time_s, double x_m, float z_cm) = 0;
    virtual void finish(const node_extremes& e) = 0;
    // What is known of the run only at its end (how it ended, its warnings)
    // as named texts, before finish; a writer without room for them keeps
    // none (the text files: summary.json says it).
    virtual void annotate(const std::vector<std::pair<std::string, std::string>>& facts) { (void)facts; }
};

}  // namespace longwave::writers
