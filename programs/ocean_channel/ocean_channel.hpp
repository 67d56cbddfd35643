// The ocean-channel program: a one-period wave generated at the left end of
// a 10 000 km channel of constant depth crosses it under the linear
// long-wave equations with fourth-order staggered differences.
#pragma once

#include "linear4_core.hpp"

#include <array>
#include <cstdint>

namespace longwave::ocean {

inline constexpr int nodes = 1001;
inline constexpr std::int32_t n_steps = 10001;
inline constexpr std::int32_t last_forced_step = 121;
inline constexpr std::array<std::int32_t, 4> snapshot_steps{120, 2000, 4000, 6000};
inline constexpr std::int32_t progress_interval = 100;

inline constexpr float still_depth = 407700.0f;       // cm
inline constexpr float g = 981.0f;                    // cm/s^2
inline constexpr float inv_g = 0.00101936795f;        // 1/g
inline constexpr float forcing_amplitude = 100.0f;    // cm
inline constexpr float inv_period = 0.00166666671f;   // 1/600 s
inline constexpr float two_pi_dt = 31.4159279f;       // 2*pi*5 s
inline constexpr float momentum_factor = 0.00490499986f;    // g*dt/dx
inline constexpr float continuity_factor = 4.99999987e-06f; // dt/dx
inline constexpr float weight_27 = linear4::weight_27;
inline constexpr float inv_24 = linear4::inv_24;
inline constexpr float face_mean = linear4::face_mean;
inline constexpr float inv_n_steps = 9.99900003e-05f;

inline constexpr std::int32_t snapshot_unit = 10;
inline constexpr const char* snapshot_file = "f_higher.dat";

// The channel's scheme with the program's constants: driven for one period,
// then radiating, at the left end; radiating at the right end.
inline constexpr linear4::channel_constants constants{
    .N = nodes,
    .momentum_factor = momentum_factor,
    .continuity_factor = continuity_factor,
    .inv_g = inv_g,
    .forcing_amplitude = forcing_amplitude,
    .two_pi_dt = two_pi_dt,
    .inv_period = inv_period,
    .last_forced_step = last_forced_step,
    .left = linear4::left_end::driven_then_radiating,
    .right = linear4::right_end::radiating,
};

// Levels at nodes 1..1001, velocities at faces 2..1001 (face i between node
// i-1 and node i); element 0 and velocity element 1 belong to nothing.
struct channel_state : linear4::channel_state {
    channel_state() : linear4::channel_state(ocean::nodes) {}
};

void channel_setup(channel_state& s);

// Advances the state by step mo (1 for the first): driven, then radiating
// left end; radiating right end; fourth-order interior.
void channel_step(channel_state& s, std::int32_t mo);

float percent_done(std::int32_t mo);

[[noreturn]] void run();

}  // namespace longwave::ocean
