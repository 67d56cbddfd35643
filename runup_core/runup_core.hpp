// Runup solver core: a staggered one-dimensional long-wave grid whose nodes
// fall dry and are flooded again. Node i and face i are numbered 1..N as in
// the model's equations; face i lies between node i-1 and node i, and
// element 0 of every array is unused. Every pass is a plain function of the
// state and the constants, with no I/O and no allocation.
//
// Arithmetic: state is float; each expression is evaluated in double in the
// order written and rounded to float only where a value is stored.
#pragma once

#include <array>
#include <cstdint>

namespace longwave {

// Capacity of the state arrays: the largest grid of the programs.
inline constexpr int max_nodes = 401;

struct solver_constants {
    int N;                     // number of nodes (and of face slots)
    float dt;                  // time step, s
    float dx;                  // grid spacing, cm
    float g;                   // gravitational acceleration, cm/s^2
    float dt_dx;               // dt/dx, s/cm
    float g_dt_dx;             // g*dt/dx, cm/s
    float dt_cf;               // dt times the quadratic drag coefficient, s
    float inv_g;               // 1/g, s^2/cm
    float dry_limit;           // wet/dry threshold, cm
    float min_friction_depth;  // lower bound of the depth in the friction term, cm
};

struct runup_state {
    using node_array = std::array<float, max_nodes + 1>;
    node_array eta{};               // level at the start of the step, cm
    node_array eta_new{};           // level after the step, cm
    node_array u{};                 // velocity at the start of the step, cm/s
    node_array u_new{};             // velocity after the step, cm/s
    node_array depth{};             // still-water depth at nodes, cm (negative on land)
    node_array depth_face{};        // still-water depth at faces, cm
    node_array total_depth{};       // eta + depth as classified, cm
    node_array total_depth_face{};  // water column at faces as the momentum step left it, cm
    node_array flux{};              // volume flux per unit width, cm^2/s
    std::array<std::int32_t, max_nodes + 1> wet{};  // 1 wet, 0 dry
};

// total_depth = eta + depth; nodes below dry_limit become dry with their
// level on the ground, the others wet. A NaN total depth changes nothing.
void classify_wet_dry(runup_state& s, const solver_constants& c);

// New levels at nodes 2..N-1 from upwind fluxes through wet faces.
void cont(runup_state& s, const solver_constants& c);

// New velocities at faces 2..N: pressure gradient, upwind advection and
// quadratic friction, then the closing of dry and wet/dry faces.
void velocity(runup_state& s, const solver_constants& c);

// The last two momentum rules, shared by every variant of the momentum step:
// zero velocity between two dry nodes (faces 3..N-1), and zero velocity at a
// wet/dry face where the wet node's water does not reach over the dry ground.
void close_dry_faces(runup_state& s, const solver_constants& c);

// Floods dry nodes beside water that stands more than dry_limit above their
// ground, in place, and gives the opened faces a starting velocity.
void runuprundown(runup_state& s, const solver_constants& c);

// The new values become the old ones.
void commit_new_state(runup_state& s, const solver_constants& c);

}  // namespace longwave

namespace longwave {

// Highest and lowest level seen, with the first step at which each was
// reached: the comparisons are strict, so an equal later value changes nothing.
struct level_extremes {
    float slmax = 0.0f;
    std::int32_t m_max = 0;
    float slmin = 1000.0f;
    std::int32_t m_min = 0;

    // The extremes of one step over nodes first..last, only where wet is 1
    // when only_wet is set. Same result as observe() node by node: a step
    // raises slmax exactly when the highest level it sees lies above it.
    void observe_step(const runup_state& s, int first, int last, bool only_wet, std::int32_t m);

    // The rule itself, for one level at a time.
    void observe(float level, std::int32_t m) {
        if (level > slmax) {
            slmax = level;
            m_max = m;
        }
        if (level < slmin) {
            slmin = level;
            m_min = m;
        }
    }
};

}  // namespace longwave
