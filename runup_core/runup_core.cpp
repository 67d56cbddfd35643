#include "runup_core.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace longwave {
namespace {

inline double d(float x) { return static_cast<double>(x); }
inline float f32(double x) { return static_cast<float>(x); }

// On x86-64 the vector passes are also built for AVX2 and the wider build is
// chosen at load time where the processor has it. Both builds do the same
// IEEE operations on each element (contraction is off), so they give the
// same bits; LONGWAVE_NO_CLONES leaves the baseline build alone, which the
// reproducibility check runs too.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(LONGWAVE_NO_CLONES)
#define LONGWAVE_VECTOR_PASS __attribute__((target_clones("avx2", "default")))
#else
#define LONGWAVE_VECTOR_PASS
#endif

// c ? a : b on the bits, so that choosing a result is never a branch around
// the floating-point work that produced it.
inline float pick(bool c, float a, float b) {
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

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

LONGWAVE_VECTOR_PASS void velocity(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    const double g_dt_dx = d(c.g_dt_dx);
    const double dt_cf = d(c.dt_cf);
    const double min_depth = d(c.min_friction_depth);
    // A NaN water column passes through as the divisor.
    const auto bounded = [min_depth](double H) { return ((H > min_depth) | (H != H)) ? H : min_depth; };

    // Face 2: no advection; the bounded depth is stored and then divided by.
    {
        const double u = d(s.u[2]);
        const double H = 0.5 * (d(s.eta[1]) + d(s.eta[2])) + d(s.depth_face[2]);
        s.total_depth_face[2] = f32(bounded(H));
        s.u_new[2] = f32((u - g_dt_dx * (d(s.eta[2]) - d(s.eta[1]))) -
                         (dt_cf * u) * std::fabs(u) / d(s.total_depth_face[2]));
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
                                (dt_cf * u) * a / bounded(H));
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
                         (dt_cf * u) * std::fabs(u) / divisor);
    }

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

LONGWAVE_VECTOR_PASS void commit_new_state(runup_state& s, const solver_constants& c) {
    for (int i = 1; i <= c.N; ++i) {
        s.eta[i] = s.eta_new[i];
        s.u[i] = s.u_new[i];
    }
}

namespace {

// A key whose integer order is the IEEE order of non-NaN floats, with the
// two zeros equal, so that the extremes of a step reduce as integers.
inline std::int32_t order_key(float x) {
    const auto b = std::bit_cast<std::int32_t>(x);
    const std::int32_t key = b ^ ((b >> 31) & 0x7fffffff);
    return (b & 0x7fffffff) == 0 ? 0 : key;
}

inline float from_order_key(std::int32_t key) {
    return key >= 0 ? std::bit_cast<float>(key)
                    : std::bit_cast<float>(static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(-1 - key)));
}

}  // namespace

void level_extremes::observe_step(const runup_state& s, int first, int last, bool only_wet,
                                  std::int32_t m) {
    // Node by node, slmax is raised in this step exactly when the highest
    // counted level lies above it, and then holds that level; likewise
    // slmin. A NaN never compares. Of two equal zeros the one kept may
    // differ, which no later comparison and no number text can tell apart.
    constexpr std::int32_t none_high = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t none_low = std::numeric_limits<std::int32_t>::max();
    std::int32_t hi = none_high, lo = none_low;
    const std::int32_t every_node = only_wet ? 0 : 1;
    for (int i = first; i <= last; ++i) {
        const auto bits = std::bit_cast<std::int32_t>(s.eta[i]);
        const bool number = (bits & 0x7fffffff) <= 0x7f800000;  // not a NaN
        const bool counts = ((s.wet[i] | every_node) == 1) & number;
        const std::int32_t key = order_key(s.eta[i]);
        const std::int32_t high = counts ? key : none_high;
        const std::int32_t low = counts ? key : none_low;
        hi = std::max(hi, high);
        lo = std::min(lo, low);
    }
    if (hi != none_high && hi > order_key(slmax)) {
        slmax = from_order_key(hi);
        m_max = m;
    }
    if (lo != none_low && lo < order_key(slmin)) {
        slmin = from_order_key(lo);
        m_min = m;
    }
}

}  // namespace longwave
