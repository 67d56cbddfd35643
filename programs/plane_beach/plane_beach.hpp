// The plane-beach program: a sine wave of 600 s period enters a 2 km channel
// at its seaward end, climbs a 1:100 beach over dry land and runs back.
#pragma once

#include "runup_core.hpp"

#include <cstdint>

namespace longwave::beach {

using runup::level_extremes;
using runup::runup_state;
using runup::solver_constants;

// Derived coefficients are the single-precision products and quotients of
// the base values, held exactly as formed (dt/dx is 0.000200000009, not the
// float nearest 0.0002).
inline constexpr solver_constants constants{
    .N = 401,
    .dt = 0.100000001f,
    .dx = 500.0f,
    .g = 980.0f,
    .dt_dx = 0.000200000009f,
    .g_dt_dx = 0.19600001f,
    .dt_cf = 0.000300000014f,
    .inv_g = 0.00102040812f,
    .dry_limit = 0.00999999978f,
    .min_friction_depth = 5.0f,
    .dt_manning = 0.0f,
};

inline constexpr float cf = 0.003f;
inline constexpr std::int32_t n_steps = 30000;
inline constexpr float omega = 0.0104719764f;  // 2*pi/600 s with pi as 3.141593
inline constexpr float forcing_height = 200.0f;
inline constexpr float inv_n_steps = 3.33333337e-05f;
inline constexpr float cm_to_km = 9.99999975e-06f;
inline constexpr std::int32_t output_interval = 100;

inline constexpr std::int32_t level_unit = 15;
inline constexpr std::int32_t velocity_unit = 16;
inline constexpr const char* level_file = "LEVEL.dat";
inline constexpr const char* velocity_file = "VELOCITY.dat";

// Bottom profile 1005 - 5i cm and its face depths.
void beach1(runup_state& s);

// Seaward level: the prescribed sine less the outgoing wave u*sqrt(h/g).
void left_forcing(runup_state& s, std::int32_t m);

// Landward level: u*sqrt(h/g), letting a wave leave towards larger x.
void right_radiating(runup_state& s);

// Percentage printed on the progress line of step m.
float percent_done(std::int32_t m);

// One time step after the progress line: boundaries, classification,
// shoreline, extremes of wet interior levels, momentum, continuity, commit.
void step(runup_state& s, level_extremes& extremes, std::int32_t m);

// Snapshot of levels and velocities on units 15 and 16 every 100 steps.
void writer_beach(const runup_state& s, std::int32_t m);

// The whole program, from start_run to end_run.
[[noreturn]] void run();

}  // namespace longwave::beach
