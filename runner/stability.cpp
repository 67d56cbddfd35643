#include "stability.hpp"

#include "float_discipline.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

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

namespace {

// The bits of a float as an integer of the same order (for every float but
// NaN): the integer maxima below are the float maxima, and run on vectors,
// where a float maximum with its rules for NaN and signed zeros does not.
inline std::int32_t ordered(float x) {
    const auto bits = std::bit_cast<std::int32_t>(x);
    return bits ^ ((bits >> 31) & 0x7fffffff);
}

inline float from_ordered(std::int32_t k) { return std::bit_cast<float>(k ^ ((k >> 31) & 0x7fffffff)); }

}  // namespace

LONGWAVE_VECTOR_PASS flow_extremes flow_extremes_of(const float* __restrict eta, const float* __restrict u,
                                                    const std::int32_t* __restrict wet, int N) {
    const std::int32_t none = ordered(-std::numeric_limits<float>::infinity());
    std::int32_t highest = none, fastest = 0;
    if (wet == nullptr) {
        for (int k = 1; k <= N; ++k) highest = std::max(highest, ordered(eta[k]));
    } else {
        for (int k = 1; k <= N; ++k) highest = std::max(highest, wet[k] == 1 ? ordered(eta[k]) : none);
    }
    // |u| is the bits without the sign; NaN lies above every number and
    // sends the guard to the faces, where it fails no test.
    for (int i = 2; i <= N; ++i) fastest = std::max(fastest, std::bit_cast<std::int32_t>(u[i]) & 0x7fffffff);
    return {from_ordered(highest), std::bit_cast<float>(fastest)};
}

courant_guard::courant_guard(const std::vector<float>& depth, int N, double dt_dx, double g)
    : N_(N), dt_dx_(dt_dx), g_(g), deepest_(-std::numeric_limits<double>::infinity()) {
    for (int k = 1; k <= N; ++k) deepest_ = d(depth[static_cast<std::size_t>(k)]) > deepest_ ? d(depth[static_cast<std::size_t>(k)]) : deepest_;
}

bool courant_guard::holds(const float* eta, const float* depth, const float* u, const std::int32_t* wet) const {
    const flow_extremes e = flow_extremes_of(eta, u, wet, N_);
    const double a = d(e.fastest_face) * dt_dx_, room = 1.0 - a;
    const double h = d(e.highest_wet_level) + deepest_;
    if (a <= 1.0 && ((g_ * dt_dx_) * dt_dx_) * h <= room * room) return true;
    return within_courant_limit(eta, depth, u, wet, N_, dt_dx_, g_);
}

courant_peak fastest_face(const float* eta, const float* depth, const float* u, const std::int32_t* wet, int N,
                          double g, double dt_dx) {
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
    p.courant = p.speed * dt_dx;
    return p;
}

}  // namespace longwave::runner
