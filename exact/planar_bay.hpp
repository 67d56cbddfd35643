// The parabolic bay and the exact planar-surface oscillation of the water in
// it: a tilted plane rocking along the grid with angular frequency
// sqrt(2 g D) / a, over the depth D (1 - (x/a)^2). The programs and the tool
// build the bay and evaluate its exact level with these functions; the exact
// level is for comparison only and never flows back into the state.
#pragma once

#include "runup_core.hpp"

#include <vector>

namespace longwave::exact {

using runup::runup_state;

// Every value as the float it is held in; lengths in cm.
struct planar_bay {
    int N;                     // nodes
    float dx;                  // node spacing
    double axis;               // distance of the bay's axis from node 1 (a whole number of cm)
    float bay_depth;           // D, on the axis
    float inv_half_width;      // 1/a
    float amplitude_b;         // B of the exact solution
    float twice_amplitude_b;   // 2B
    float slope_coefficient;   // 2 B D / a^2 as formed in float steps
    float twice_g_bay_depth;   // 2 g D
};

// The bay's constants as formed from its dimensions in single precision,
// the way the parabolic-bay program holds them: 1/a, 2B, 2B ((D/a)/a) and
// 2 g D, each product or quotient rounded to float in turn.
planar_bay planar_bay_from(int N, float dx, double axis, float bay_depth, float half_width, float amplitude_b,
                           float g);

// The abscissa of node i measured from the axis, exact in double.
inline double from_axis(const planar_bay& b, int i) {
    return static_cast<double>(i - 1) * static_cast<double>(b.dx) - b.axis;
}

// Parabolic depths and face depths; with tilted, the exact surface at time
// zero (without its dry-point rule) as the level, old and new.
void build_bay(runup_state& s, const planar_bay& b, bool tilted);

// The exact level of nodes 1..N at time t_s (seconds), phase
// (1/a) sqrt(2 g D) t_s, with the ground elevation at dry points; returns
// the phase as held. The program's steps are 1 s: it passes double(m).
float exact_level(const planar_bay& b, const runup_state& s, double t_s, std::vector<float>& eta_exact);

}  // namespace longwave::exact
