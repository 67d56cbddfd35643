// The parabolic-bay program: water rocks in a closed bay whose depth is a
// parabola, with a moving shoreline at both ends, beside the exact
// planar-surface solution for the same bay.
#pragma once

#include "planar_bay.hpp"
#include "runup_core.hpp"

#include <vector>
#include <cstdint>

namespace longwave::bay {

using runup::level_extremes;
using runup::runup_state;
using runup::solver_constants;

// The bay has no bottom drag and no open boundary: dt_cf, inv_g and
// min_friction_depth have no meaning here and no pass of the bay reads them.
inline constexpr solver_constants constants{
    .N = 161,
    .dt = 1.0f,
    .dx = 100000.0f,
    .g = 981.0f,
    .dt_dx = 9.99999975e-06f,
    .g_dt_dx = 0.00980999973f,
    .dt_cf = 0.0f,
    .inv_g = 0.0f,
    .dry_limit = 0.00100000005f,
    .min_friction_depth = 0.0f,
    .dt_manning = 0.0f,
};

inline constexpr std::int32_t n_steps = 3000;
inline constexpr float bay_depth = 200000.0f;
inline constexpr float inv_half_width = 1.5873016e-07f;
inline constexpr float amplitude_b = 500000.0f;
inline constexpr float twice_amplitude_b = 1000000.0f;
inline constexpr float slope_coefficient = 0.00503905304f;
inline constexpr float twice_g_bay_depth = 392400000.0f;
inline constexpr float first_node_counter = -79.0f;  // x_bay of node 1 in units of dx
inline constexpr std::int32_t probe_node = 50;
inline constexpr std::int32_t progress_interval = 100;
inline constexpr std::int32_t snapshot_interval = 50;
inline constexpr float inv_n_steps = 0.00033333333f;
inline constexpr float cm_to_m = 0.00999999978f;
inline constexpr float cm_to_km = 9.99999975e-06f;

inline constexpr std::int32_t level_unit = 15;
inline constexpr std::int32_t analytic_unit = 16;
inline constexpr const char* level_file = "LEVEL_ANALYTIC_PARAB.dat";
inline constexpr const char* analytic_file = "level_analytic.dat";

// The bay as the exact solution and the set-up see it: node 80 on the axis.
inline constexpr exact::planar_bay geometry{
    .N = constants.N,
    .dx = constants.dx,
    .axis = -static_cast<double>(first_node_counter) * static_cast<double>(constants.dx),
    .bay_depth = bay_depth,
    .inv_half_width = inv_half_width,
    .amplitude_b = amplitude_b,
    .twice_amplitude_b = twice_amplitude_b,
    .slope_coefficient = slope_coefficient,
    .twice_g_bay_depth = twice_g_bay_depth,
};

// The exact level of the current step, for comparison only.
struct exact_solution {
    std::vector<float> eta_analytic = std::vector<float>(constants.N + 1);
    float phase = 0.0f;
};

// Parabolic depths, face depths and the initial tilted surface.
void parabolic(runup_state& s);

// The exact solution at time m*dt, with the ground level at dry points.
void analytic(exact_solution& e, const runup_state& s, std::int32_t m);

// The bay's momentum step: no friction, no depth, end faces closed while a
// node beside them is dry; the core's closing of dry and wet/dry faces.
void velocity(runup_state& s, const solver_constants& c = constants);

// Progress-line percentage of step m.
float percent_done(std::int32_t m);

// One step after the progress line and analytic: classification, the
// shoreline pass twice, extremes over all interior nodes, momentum,
// continuity and commit.
void step(runup_state& s, level_extremes& extremes, std::int32_t m);

// Snapshot of computed and exact levels when mod(m, 50) = 1.
void writer_beach(const runup_state& s, const exact_solution& e, std::int32_t m);

[[noreturn]] void run();

}  // namespace longwave::bay
