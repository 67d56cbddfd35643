#include "runup_core.hpp"

#include "float_discipline.hpp"
#include "portable_math.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace longwave::runup {
namespace {

// The first and the last wet node; first > last when every node is dry.
// Outside first..last every face has a dry node, so no rule that needs two
// wet nodes applies there, and the passes need not visit it.
struct wet_extent {
    int first;
    int last;
};

wet_extent find_wet_extent(const runup_state& s, int N) {
    int first = 1;
    while (first <= N && s.wet[first] != 1) ++first;
    int last = N;
    while (last >= first && s.wet[last] != 1) --last;
    return {first, last};
}

}  // namespace

// The passes are written as selects over whole index ranges, without
// branches in their loops, so that the compiler can run them on vectors;
// each lane does the same IEEE operations as the scalar code would.

LONGWAVE_VECTOR_PASS void classify_wet_dry(runup_state& s, const solver_constants& c) {
    // Each node's classification reads only its own sum, so forming the sum
    // and classifying in one loop is the same as two loops in turn.
    const int N = c.N;  // a local: the flag stores could otherwise alias it
    const float dry_limit = c.dry_limit;
    for (int i = 1; i <= N; ++i) {
        const float td = f32(d(s.eta[i]) + d(s.depth[i]));
        s.total_depth[i] = td;
        const bool dry = td < dry_limit;
        const bool wet = td >= dry_limit;  // both false for a NaN sum
        const float ground = -s.depth[i];
        const std::int32_t flag = wet ? 1 : s.wet[i];
        s.eta[i] = pick(dry, ground, s.eta[i]);
        s.wet[i] = dry ? 0 : flag;
    }
}

LONGWAVE_VECTOR_PASS void cont(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    // Faces outside first+1..last carry no flux, and a node outside
    // first..last has two such faces: its level stays exactly as it is,
    // since eta - dt_dx * (0 - 0) is eta.
    const wet_extent w = find_wet_extent(s, N);
    const int lo = std::max(2, w.first + 1);
    const int hi = std::min(N, w.last);
    for (int i = 1; i <= N; ++i) s.flux[i] = 0.0f;
    for (int i = lo; i <= hi; ++i) {
        const double v = d(s.u_new[i]);
        const double p = 0.5 * (v + std::fabs(v));
        const double q = 0.5 * (v - std::fabs(v));
        const float flux = f32(p * d(s.eta[i - 1]) + q * d(s.eta[i]) + v * d(s.depth_face[i]));
        s.flux[i] = pick((s.wet[i] == 1) & (s.wet[i - 1] == 1), flux, 0.0f);
    }
    const double dt_dx = d(c.dt_dx);
    const int level_lo = std::max(2, w.first);
    const int level_hi = std::min(N - 1, w.last);
    for (int i = 2; i < std::min(level_lo, N); ++i) s.eta_new[i] = s.eta[i];
    for (int i = level_lo; i <= level_hi; ++i)
        s.eta_new[i] = f32(d(s.eta[i]) - dt_dx * (d(s.flux[i + 1]) - d(s.flux[i])));
    for (int i = std::max(level_lo, level_hi + 1); i <= N - 1; ++i) s.eta_new[i] = s.eta[i];
}

namespace {

// The two bottom-drag laws of the momentum step, each the drag of one step
// at velocity u (|u| = a) over the bounded water column Hd: quadratic,
// (dt cf u) a / Hd, and Manning's, (dt g n^2 u) a / Hd^(4/3). The drag is
// explicit, so each is held to at most the velocity itself: a drag that
// would take more (dt k a / Hd^p > 1, in water far thinner than any depth
// bound of the presets reaches) stops the flow and does not turn it round.
// Wherever that bound does not act, the bits are those of the drag alone.
// Where the coefficient dt k comes from: one value, or one per face.
struct uniform_coefficient {
    double k;
    double at(int) const { return k; }
};
struct coefficient_along {
    const float* k;  // per face, element i for face i
    double at(int i) const { return d(k[i]); }
};

template <class K>
struct quadratic_drag {
    K coefficient;
    double operator()(int i, double u, double a, double Hd) const {
        const double k = coefficient.at(i);
        const double drag = (k * u) * a / Hd;
        return pick(k * a > Hd, u, drag);
    }
};
template <class K>
struct manning_drag {
    K coefficient;
    double operator()(int i, double u, double a, double Hd) const {
        const double share = (coefficient.at(i) * a) * inverse_four_thirds_power(Hd);
        return u * pick(share < 1.0, share, 1.0);
    }
};

template <class Drag>
[[gnu::always_inline]] inline void momentum_step(runup_state& s, const solver_constants& c, Drag drag) {
    const int N = c.N;
    const double g_dt_dx = d(c.g_dt_dx);
    const double min_depth = d(c.min_friction_depth);
    // A NaN water column passes through as the divisor.
    const auto bounded = [min_depth](double H) { return ((H > min_depth) | (H != H)) ? H : min_depth; };

    // Face 2: no advection; the bounded depth is stored and then divided by.
    {
        const double u = d(s.u[2]);
        const double H = 0.5 * (d(s.eta[1]) + d(s.eta[2])) + d(s.depth_face[2]);
        s.total_depth_face[2] = f32(bounded(H));
        s.u_new[2] = f32((u - g_dt_dx * (d(s.eta[2]) - d(s.eta[1]))) -
                         drag(2, u, std::fabs(u), d(s.total_depth_face[2])));
    }

    const double dt_dx = d(c.dt_dx);
    const wet_extent w = find_wet_extent(s, N);
    const int last_face = std::min(N - 1, w.last);
    for (int i = std::max(3, w.first + 1); i <= last_face; ++i) {
        const double u = d(s.u[i]);
        const double a = std::fabs(u);
        const double p = 0.5 * (u + a);
        const double q = 0.5 * (u - a);
        const double H = 0.5 * (d(s.eta[i - 1]) + d(s.eta[i])) + d(s.depth_face[i]);
        const float adv = f32(dt_dx * (p * (u - d(s.u[i - 1])) + q * (d(s.u[i + 1]) - u)));
        const float u_new = f32(((u - d(adv)) - g_dt_dx * (d(s.eta[i]) - d(s.eta[i - 1]))) -
                                drag(i, u, a, bounded(H)));
        const float H32 = f32(H);
        const bool open = (s.wet[i] == 1) & (s.wet[i - 1] == 1);
        s.total_depth_face[i] = pick(open, H32, s.total_depth_face[i]);
        s.u_new[i] = pick(open, u_new, s.u_new[i]);
    }

    if (s.wet[N] == 1 && s.wet[N - 1] == 1) {
        const double u = d(s.u[N]);
        // Face N divides by the depth stored for face N-1; before that face has
        // carried water it holds zero, and the friction bound stands in.
        const float stored = s.total_depth_face[N - 1];
        const double divisor = stored == 0.0f ? min_depth : d(stored);
        s.u_new[N] = f32((u - g_dt_dx * (d(s.eta[N]) - d(s.eta[N - 1]))) -
                         drag(N, u, std::fabs(u), divisor));
    }

    close_dry_faces(s, c);
}

}  // namespace

LONGWAVE_VECTOR_PASS void velocity(runup_state& s, const solver_constants& c) {
    momentum_step(s, c, quadratic_drag<uniform_coefficient>{{d(c.dt_cf)}});
}

LONGWAVE_VECTOR_PASS void velocity_manning(runup_state& s, const solver_constants& c) {
    momentum_step(s, c, manning_drag<uniform_coefficient>{{d(c.dt_manning)}});
}

LONGWAVE_VECTOR_PASS void velocity_along(runup_state& s, const solver_constants& c, const float* dt_k) {
    momentum_step(s, c, quadratic_drag<coefficient_along>{{dt_k}});
}

LONGWAVE_VECTOR_PASS void velocity_manning_along(runup_state& s, const solver_constants& c, const float* dt_k) {
    momentum_step(s, c, manning_drag<coefficient_along>{{dt_k}});
}

LONGWAVE_VECTOR_PASS void velocity_frictionless(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    const double g_dt_dx = d(c.g_dt_dx);

    s.u_new[2] = f32(d(s.u[2]) - g_dt_dx * (d(s.eta[2]) - d(s.eta[1])));
    if (s.wet[1] == 0 || s.wet[2] == 0) s.u_new[2] = 0.0f;

    const double dt_dx = d(c.dt_dx);
    for (int i = 3; i <= N - 1; ++i) {
        const double u = d(s.u[i]);
        const double a = std::fabs(u);
        const double p = 0.5 * (u + a);
        const double q = 0.5 * (u - a);
        const float adv = f32(dt_dx * (p * (u - d(s.u[i - 1])) + q * (d(s.u[i + 1]) - u)));
        const float u_new = f32((u - d(adv)) + g_dt_dx * (d(s.eta[i - 1]) - d(s.eta[i])));
        s.u_new[i] = pick((s.wet[i] == 1) & (s.wet[i - 1] == 1), u_new, s.u_new[i]);
    }

    s.u_new[N] = f32(d(s.u[N]) - g_dt_dx * (d(s.eta[N]) - d(s.eta[N - 1])));
    if (s.wet[N] == 0 || s.wet[N - 1] == 0) s.u_new[N] = 0.0f;

    close_dry_faces(s, c);
}


LONGWAVE_VECTOR_PASS void close_dry_faces(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    for (int i = 3; i <= N - 1; ++i)
        s.u_new[i] = pick((s.wet[i] == 0) & (s.wet[i - 1] == 0), 0.0f, s.u_new[i]);
    // Both tests of the wet/dry rule only ever set a face to zero, and their
    // conditions read no velocity, so the order over k does not matter:
    // face j is closed by the first test of k = j - 1 (faces 3..N) or by
    // the second test of k = j (faces 2..N-1).
    for (int j = 2; j <= N; ++j) {
        const bool behind = (j >= 3) & (s.wet[j - 1] == 1) & (s.wet[j] == 0) &
                            (d(s.depth[j]) + d(s.eta[j - 1]) <= 0.0);
        const bool ahead = (j <= N - 1) & (s.wet[j - 1] == 0) & (s.wet[j] == 1) &
                           (d(s.depth[j - 1]) + d(s.eta[j]) <= 0.0);
        s.u_new[j] = pick(behind | ahead, 0.0f, s.u_new[j]);
    }
}

void runuprundown(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    const double dry_limit = d(c.dry_limit);
    const double g = d(c.g);
    for (int i = 2; i <= N - 1; ++i) {
#if defined(__SSE2__)
        // Most nodes are dry, or wet between two wet neighbours, and no rule
        // applies to them: pass over four such nodes at a time. The flags are
        // read as they stand now, so this is the node-by-node test itself.
        const __m128i one = _mm_set1_epi32(1);
        const __m128i zero = _mm_setzero_si128();
        while (i + 3 <= N - 1) {
            const auto at = [&s](int k) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&s.wet[static_cast<std::size_t>(k)]));
            };
            const __m128i behind_dry = _mm_cmpeq_epi32(at(i - 1), zero);
            const __m128i ahead_dry = _mm_cmpeq_epi32(at(i + 1), zero);
            const __m128i here_wet = _mm_cmpeq_epi32(at(i), one);
            const __m128i applies = _mm_and_si128(here_wet, _mm_or_si128(behind_dry, ahead_dry));
            if (_mm_movemask_epi8(applies) != 0) break;
            i += 4;
        }
        if (i > N - 1) break;
#endif
        // Both rules need node i wet, and neither changes its flag.
        if (s.wet[i] != 1) continue;
        if (s.wet[i + 1] == 0) {
            const double h = d(s.depth[i + 1]) + d(s.eta[i]);
            if (h > dry_limit) {
                s.wet[i + 1] = 1;
                s.u[i + 1] = s.wet[i - 1] == 1 ? s.u[i] : f32(std::sqrt(g * h));
            }
        }
        if (s.wet[i - 1] == 0) {
            const double h = d(s.depth[i - 1]) + d(s.eta[i]);
            if (h > dry_limit) {
                s.wet[i - 1] = 1;
                s.u[i] = s.wet[i + 1] == 1 ? s.u[i + 1] : -f32(std::sqrt(g * h));
            }
        }
    }
}

namespace {

void set_end_level(runup_state& s, int i, float level) {
    s.eta[i] = level;
    s.eta_new[i] = level;
}

// The driving sine at the end of step m.
float forcing_sine(const solver_constants& c, float omega, std::int64_t m) {
    return f32(std::sin((d(omega) * static_cast<double>(m)) * d(c.dt)));
}

float admittance_root(const solver_constants& c, double h) { return f32(std::sqrt(h * d(c.inv_g))); }

// A driven end with its sine's value w at the end of the step.
void drive_left_with(runup_state& s, const solver_constants& c, float forcing_height, float w) {
    const double h = d(s.eta[1]) + d(s.depth[2]);
    const float r = admittance_root(c, h);
    set_end_level(s, 1, f32(d(forcing_height) * d(w) - d(s.u[2]) * d(r)));
}

void drive_right_with(runup_state& s, const solver_constants& c, float forcing_height, float w) {
    const int N = c.N;
    const double h = d(s.eta[N]) + d(s.depth[N - 1]);
    const float r = admittance_root(c, h);
    set_end_level(s, N, f32(d(forcing_height) * d(w) + d(s.u[N]) * d(r)));
}

}  // namespace

void drive_left(runup_state& s, const solver_constants& c, float forcing_height, float omega, std::int64_t m) {
    drive_left_with(s, c, forcing_height, forcing_sine(c, omega, m));
}

void drive_right(runup_state& s, const solver_constants& c, float forcing_height, float omega, std::int64_t m) {
    drive_right_with(s, c, forcing_height, forcing_sine(c, omega, m));
}

void drive_left_at(runup_state& s, const solver_constants& c, float forcing_height, float omega, double t) {
    drive_left_with(s, c, forcing_height, f32(std::sin(d(omega) * t)));
}

void drive_right_at(runup_state& s, const solver_constants& c, float forcing_height, float omega, double t) {
    drive_right_with(s, c, forcing_height, f32(std::sin(d(omega) * t)));
}

void radiate_left(runup_state& s, const solver_constants& c) {
    double h = d(s.eta[2]) + d(s.depth[2]);
    if (h < 0.0) h = 0.0;
    const float r = admittance_root(c, h);
    set_end_level(s, 1, f32(-(d(s.u[2]) * d(r))));
}

void radiate_right(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    double h = d(s.eta[N - 1]) + d(s.depth[N - 1]);
    if (h < 0.0) h = 0.0;
    const float r = admittance_root(c, h);
    set_end_level(s, N, f32(d(s.u[N]) * d(r)));
}

void impose_left_level(runup_state& s, const solver_constants&, float level) { set_end_level(s, 1, level); }

void impose_right_level(runup_state& s, const solver_constants& c, float level) { set_end_level(s, c.N, level); }

LONGWAVE_VECTOR_PASS void commit_new_state(runup_state& s, const solver_constants& c) {
    for (int i = 1; i <= c.N; ++i) {
        s.eta[i] = s.eta_new[i];
        s.u[i] = s.u_new[i];
    }
}

void level_extremes::observe_step(const runup_state& s, int first, int last, bool only_wet,
                                  std::int64_t m) {
    const step_levels levels = levels_of_step(s, first, last, only_wet);
    raise(levels, m);
}

void level_extremes::raise(const step_levels& levels, std::int64_t m) {
    if (levels.highest > slmax) {
        slmax = levels.highest;
        m_max = m;
    }
    if (levels.lowest < slmin) {
        slmin = levels.lowest;
        m_min = m;
    }
}

level_extremes::step_levels level_extremes::levels_of_step(const runup_state& s, int first, int last,
                                                            bool only_wet) {
    return levels_of(s.eta.data(), only_wet ? s.wet.data() : nullptr, first, last);
}

namespace {

// The step's highest and lowest counted level over eta[first..last]: a NaN
// never counts, and counts(i) tells whether node i does. Node by node,
// slmax is raised in a step exactly when the highest counted level lies
// above it, and then holds that level; likewise slmin. So the extremes of
// the step may be found in any order: the levels are compared as integers
// of the same order, whose maxima and minima the compiler runs on the
// widest vectors. Of two equal zeros the one kept may differ, which no later
// comparison and no number text can tell apart.
template <class Counts>
[[gnu::always_inline]] inline level_extremes::step_levels counted_levels(const float* __restrict eta, int first,
                                                                         int last, Counts counts) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::int32_t below = ordered_bits(std::bit_cast<std::int32_t>(-inf)),
                       above = ordered_bits(std::bit_cast<std::int32_t>(inf));
    std::int32_t highest = below, lowest = above;
    for (int i = first; i <= last; ++i) {
        const std::int32_t bits = std::bit_cast<std::int32_t>(eta[i]);
        const bool counted = counts(i) & ((bits & 0x7fffffff) <= 0x7f800000);  // NaN: no
        const std::int32_t up = counted ? ordered_bits(bits) : below, down = counted ? ordered_bits(bits) : above;
        highest = highest > up ? highest : up;
        lowest = lowest < down ? lowest : down;
    }
    return {std::bit_cast<float>(ordered_bits(highest)), std::bit_cast<float>(ordered_bits(lowest))};
}

LONGWAVE_VECTOR_PASS level_extremes::step_levels levels_over(const float* __restrict eta,
                                                             const std::int32_t* __restrict wet_flags, int first,
                                                             int last) {
    if (wet_flags == nullptr) return counted_levels(eta, first, last, [](int) { return true; });
    return counted_levels(eta, first, last, [wet_flags](int i) { return wet_flags[i] == 1; });
}

}  // namespace

level_extremes::step_levels level_extremes::levels_of(const float* eta, const std::int32_t* wet_flags, int first,
                                                       int last) {
    return levels_over(eta, wet_flags, first, last);
}

}  // namespace longwave::runup
