// The fourth-order linear long-wave scheme on a staggered grid of any size:
// levels at nodes 1..N, velocities at faces 2..N (face i between node i-1
// and node i). Node N lies outside the computed part of the grid: its level
// is never computed, and the right end acts through face N. No I/O and no
// allocation in a step.
//
// Arithmetic: state is float; each expression is evaluated in double in the
// order written and rounded to float only where a value is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace longwave::linear4 {

// How each end behaves. The left end is driven by a sine of the level while
// the step counter is at most last_forced_step and lets waves leave after
// it (a pulse; never driven: radiating from the start, always: a sine), or
// is a wall. The right end lets waves leave, or is a wall.
enum class left_end { driven_then_radiating, wall };
enum class right_end { radiating, wall };

// The weights of the fourth-order differences, as floats: 27 and 1/24.
inline constexpr float weight_27 = 27.0f;
inline constexpr float inv_24 = 0.0416666679f;
inline constexpr float face_mean = 0.5f;

inline constexpr std::int64_t always_driven = std::numeric_limits<std::int64_t>::max();

struct channel_constants {
    int N;                        // nodes
    float momentum_factor;        // g dt / dx, cm/s
    float continuity_factor;      // dt / dx, s/cm
    float inv_g;                  // 1/g, s^2/cm
    float forcing_amplitude;      // cm
    float two_pi_dt;              // 2 pi dt, s
    float inv_period;             // 1 / period, 1/s
    std::int64_t last_forced_step;
    left_end left;
    right_end right;
};

struct channel_state {
    using array = std::vector<float>;
    explicit channel_state(int nodes)
        : eta(slots(nodes)), eta_new(slots(nodes)), u(slots(nodes)), u_new(slots(nodes)), depth(slots(nodes)),
          flux2(slots(nodes)) {}

    int nodes() const { return static_cast<int>(eta.size()) - 1; }

    array eta, eta_new;  // level, cm
    array u, u_new;      // velocity, cm/s; element 1 belongs to no face
    array depth;         // still-water depth, cm
    float right_admittance = 0.0f;  // sqrt(g/h) at node N-1, fixed for the run
    // Twice the volume flux through each face, in double only (never rounded
    // to float): formed once per step, used by four levels.
    std::vector<double> flux2;

private:
    static std::size_t slots(int nodes) { return static_cast<std::size_t>(nodes) + 1; }
};

// sqrt(g / depth(N-1)) for the radiating right end; call once the depths are
// set.
void set_right_admittance(channel_state& s, float g);

// Advances the state by step mo (1 for the first).
void channel_step(channel_state& s, const channel_constants& c, std::int64_t mo);

}  // namespace longwave::linear4
