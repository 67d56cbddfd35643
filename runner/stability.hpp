// The run-time stability guard of the staggered solvers (runup, linear4):
// the flow's Courant number (|u| + sqrt(g h)) dt / dx. Face i (2..N) carries
// |u_i| beside the deeper water column of its nodes i-1 and i (eta + depth,
// none at a dry node), so that every wet node is seen with the faster of its
// two faces. Arrays are the solvers' own, indexed from 1; lengths and times
// in the solver's units (cm and s).
#pragma once

#include <cstdint>
#include <vector>

namespace longwave::runner {

// Whether every face's Courant number is at most 1, for dt_dx = dt / dx and
// gravity g; wet null counts every node as wet. No square root: the test is
// |u| r <= 1 and g h r^2 <= (1 - |u| r)^2, on vectors. A NaN fails no test
// (the NaN check reports it).
bool within_courant_limit(const float* eta, const float* depth, const float* u, const std::int32_t* wet, int N,
                          double dt_dx, double g);

// The highest level of a wet node and the fastest face of a state: choices
// among stored floats, exact, in one pass over vectors of floats.
struct flow_extremes {
    float highest_wet_level;  // -inf when no node is wet
    float fastest_face;       // the largest |u| of faces 2..N
};
flow_extremes flow_extremes_of(const float* eta, const float* u, const std::int32_t* wet, int N);

// The guard of one run: the test above, made cheap. The fastest face beside
// the highest wet level over the deepest bed bounds every face's Courant
// number from above; only where that bound passes 1 does the guard look at
// each face.
class courant_guard {
public:
    courant_guard(const std::vector<float>& depth, int N, double dt_dx, double g);
    bool holds(const float* eta, const float* depth, const float* u, const std::int32_t* wet) const;

private:
    int N_;
    double dt_dx_, g_, deepest_;
};

// The face of the largest Courant number, for the line that reports it and
// for the adaptive step.
struct courant_peak {
    double courant = 0;  // (|u| + sqrt(g h)) dt / dx
    double speed = 0;    // |u| + sqrt(g h), the grid's length unit per s
    int node = 0;        // 1-based: the node whose water column it took; 0 when no node is wet
};
// dt_dx as the guard takes it, so that the two agree.
courant_peak fastest_face(const float* eta, const float* depth, const float* u, const std::int32_t* wet, int N,
                          double g, double dt_dx);

}  // namespace longwave::runner
