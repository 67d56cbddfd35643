#include "stability.hpp"

#include "float_discipline.hpp"

#include <cmath>

namespace longwave::runner {
namespace {

// The water column of node k, none where it is dry.
inline double column(const float* eta, const float* depth, bool wet, int k) {
    const double h = d(eta[k]) + d(depth[k]);
    return wet ? h : 0.0;
}

}  // namespace

LONGWAVE_VECTOR_PASS bool within_courant_limit(const float* __restrict eta, const float* __restrict depth,
                                               const float* __restrict u, const std::int32_t* __restrict wet, int N,
                                               double dt_dx, double g) {
    const double g_r2 = (g * dt_dx) * dt_dx;
    std::int32_t exceeded = 0;
    const auto face = [&](int i, bool wet_behind, bool wet_ahead) {
        const double behind = column(eta, depth, wet_behind, i - 1), ahead = column(eta, depth, wet_ahead, i);
        const double h = behind > ahead ? behind : ahead;
        const double a = std::fabs(d(u[i])) * dt_dx;
        const double room = 1.0 - a;
        exceeded |= static_cast<std::int32_t>(a > 1.0) | static_cast<std::int32_t>(g_r2 * h > room * room);
    };
    // One loop for each case, with no test of wet inside: the form that
    // compilers turn into vector code.
    if (wet == nullptr)
        for (int i = 2; i <= N; ++i) face(i, true, true);
    else
        for (int i = 2; i <= N; ++i) face(i, wet[i - 1] == 1, wet[i] == 1);
    return exceeded == 0;
}

courant_peak fastest_face(const float* eta, const float* depth, const float* u, const std::int32_t* wet, int N,
                          double g, double dt, double dx) {
    courant_peak p;
    for (int i = 2; i <= N; ++i) {
        const bool wet_behind = wet == nullptr || wet[i - 1] == 1, wet_ahead = wet == nullptr || wet[i] == 1;
        if (!wet_behind && !wet_ahead) continue;
        const double behind = column(eta, depth, wet_behind, i - 1), ahead = column(eta, depth, wet_ahead, i);
        const bool deeper_behind = behind > ahead;
        const double h = deeper_behind ? behind : ahead;
        const double speed = std::fabs(d(u[i])) + std::sqrt(h > 0.0 ? g * h : 0.0);
        if (speed > p.speed || p.node == 0) {
            p.speed = speed;
            p.node = deeper_behind ? i - 1 : i;
        }
    }
    p.courant = p.speed * dt / dx;
    return p;
}

}  // namespace longwave::runner
