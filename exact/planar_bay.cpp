/*
 * Forms the constants of a parabolic bay, lays its depths and starting surface into the solver's
 * state, and evaluates the exact level at a given time. The constants come first, since the other
 * two functions read them, and build_bay has to precede exact_level, which takes the ground from
 * s.depth. Arrays are used from index 1 to N and so need N + 1 elements.
 */
#include "planar_bay.hpp"

#include "float_discipline.hpp"

#include <cmath>

namespace longwave::exact {

planar_bay planar_bay_from(int N, float dx, double axis, float bay_depth, float half_width, float amplitude_b,
                           float g) {
    planar_bay b{};
    b.N = N;
    b.dx = dx;
    b.axis = axis;
    b.bay_depth = bay_depth;
    b.inv_half_width = f32(1.0 / d(half_width));
    b.amplitude_b = amplitude_b;
    b.twice_amplitude_b = f32(2.0 * d(amplitude_b));
    // Dividing by the half width twice, with a rounding after each step, fixes the bits of the
    // slope; regrouping the products could change them.
    const float depth_over_a = f32(d(bay_depth) * d(b.inv_half_width));
    const float depth_over_a2 = f32(d(depth_over_a) * d(b.inv_half_width));
    b.slope_coefficient = f32(d(b.twice_amplitude_b) * d(depth_over_a2));
    b.twice_g_bay_depth = f32(d(f32(2.0 * d(g))) * d(bay_depth));
    return b;
}

void build_bay(runup_state& s, const planar_bay& b, bool tilted) {
    const int N = b.N;
    for (int i = 1; i <= N; ++i) {
        const double x_bay = from_axis(b, i);
        const double r = x_bay * d(b.inv_half_width);
        s.depth[i] = f32(d(b.bay_depth) * (1.0 - r * r));
        // This is the formula of exact_level at phase zero, where both cosines are 1 and the two
        // terms in B add up to 2B.
        if (tilted) s.eta[i] = f32((2.0 * x_bay - d(b.twice_amplitude_b)) * d(b.slope_coefficient));
    }
    // Without tilted, the level already in s.eta is kept and copied.
    for (int i = 1; i <= N; ++i) s.eta_new[i] = s.eta[i];
    for (int i = 2; i <= N; ++i) s.depth_face[i] = f32(0.5 * (d(s.depth[i]) + d(s.depth[i - 1])));
}

float exact_level(const planar_bay& b, const runup_state& s, double t_s, std::vector<float>& eta_exact) {
    const float root = f32(std::sqrt(d(b.twice_g_bay_depth)));
    const float phase = f32((d(b.inv_half_width) * d(root)) * t_s);
    const float cp = f32(std::cos(d(phase)));
    const float cp2 = f32(std::cos(2.0 * d(phase)));
    const double bc = d(b.amplitude_b) * d(cp2);
    for (int i = 1; i <= b.N; ++i) {
        const double E = (((2.0 * from_axis(b, i)) * d(cp) - bc) - d(b.amplitude_b)) * d(b.slope_coefficient);
        const float ground = -s.depth[i];
        const float level = f32(E);
        // A level below the bed means a dry node: with E = -30 and a depth of 20 the sum is -10,
        // so the ground, -20, is stored.
        eta_exact[i] = E + d(s.depth[i]) < 0.0 ? ground : level;
    }
    return phase;
}

}  // namespace longwave::exact
