/*
 * Steps a one-dimensional wave channel forward in time. Each step sets the end values, forms new
 * velocities from the old levels, then new levels from the fluxes of those new velocities, and
 * finally copies both back as the current state. With a radiating right end, set_right_admittance
 * must run before the first step.
 */
#include "linear4_core.hpp"

#include "float_discipline.hpp"

#include <algorithm>
#include <cmath>

namespace longwave::linear4 {

void set_right_admittance(channel_state& s, float g) {
    // Needs a positive depth. With g = 980 and depth 245 this gives 2, so a level of 3 there
    // drives face N at 6.
    s.right_admittance = f32(std::sqrt(d(g) / d(s.depth[s.nodes() - 1])));
}

LONGWAVE_VECTOR_PASS void channel_step(channel_state& s, const channel_constants& c, std::int64_t mo) {
    const int N = c.N;
    const int last = N - 1;  // the last computed level
    if (c.left == left_end::wall) {
        // The wall stands at face 2; node 1 keeps its level.
    } else if (mo <= c.last_forced_step) {
        const float w = f32(std::sin((d(c.two_pi_dt) * static_cast<double>(mo - 1)) * d(c.inv_period)));
        s.eta_new[1] = f32(d(c.forcing_amplitude) * d(w));
    } else {
        const float r = f32(std::sqrt(d(s.depth[2]) * d(c.inv_g)));
        // A wave leaving leftward has negative velocity, so the minus sign gives a crest a
        // positive level.
        s.eta_new[1] = f32(-(d(s.u[2]) * d(r)));
    }
    s.u_new[N] = c.right == right_end::wall ? 0.0f : f32(d(s.right_admittance) * d(s.eta[last]));

    const double mf = d(c.momentum_factor);
    constexpr double w27 = d(weight_27);
    constexpr double w24 = d(inv_24);
    s.u_new[2] = c.left == left_end::wall ? 0.0f : f32(d(s.u[2]) - (d(s.eta[2]) - d(s.eta[1])) * mf);
    // A level rising by 1 per node gives 27 - 3 = 24, scaled back to 1.
    for (int i = 3; i <= last - 1; ++i)
        s.u_new[i] = f32(d(s.u[i]) - ((w27 * (d(s.eta[i]) - d(s.eta[i - 1])) -
                                        (d(s.eta[i + 1]) - d(s.eta[i - 2]))) * mf) * w24);
    s.u_new[last] = f32(d(s.u[last]) - (d(s.eta[last]) - d(s.eta[last - 1])) * mf);

    double* const flux2 = s.flux2.data();
    // Face N must already hold its new velocity here.
    for (int j = 2; j <= N; ++j) flux2[j] = (d(s.depth[j - 1]) + d(s.depth[j])) * d(s.u_new[j]);
    const auto F = [flux2](int j) { return flux2[j]; };
    constexpr double half = d(face_mean);
    const double cf = d(c.continuity_factor);
    s.eta_new[2] = f32(d(s.eta[2]) + ((F(2) - F(3)) * half) * cf);
    for (int i = 3; i <= last - 1; ++i)
        s.eta_new[i] = f32(d(s.eta[i]) - (((((F(i + 1) - F(i)) * half) * w27) -
                                            ((F(i + 2) - F(i - 1)) * half)) * cf) * w24);
    s.eta_new[last] = f32(d(s.eta[last]) + ((F(last) - F(N)) * half) * cf);

    std::copy(s.u_new.begin() + 1, s.u_new.end(), s.u.begin() + 1);
    std::copy(s.eta_new.begin() + 1, s.eta_new.end(), s.eta.begin() + 1);
}

}  // namespace longwave::linear4
