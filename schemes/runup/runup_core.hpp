// Runup solver core: a staggered one-dimensional long-wave grid whose nodes
// fall dry and are flooded again. Node i and face i are numbered 1..N as in
// the model's equations; face i lies between node i-1 and node i, and
// element 0 of every array is unused. Every pass is a plain function of the
// state and the constants, with no I/O and no allocation.
//
// Arithmetic: state is float; each expression is evaluated in double in the
// order written and rounded to float only where a value is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace longwave::runup {

// The largest grid of the three programs, and the size a state has unless
// it is given another.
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
    float dt_manning;          // dt g n^2 for Manning's drag, in cm and s (0 without it)
};

// The arrays of a grid of any size, fixed at construction: element i of a
// node or face array belongs to node or face i (1..N), element 0 to nothing.
// Every element starts at zero.
struct runup_state {
    using node_array = std::vector<float>;
    explicit runup_state(int nodes = max_nodes)
        : eta(slots(nodes)), eta_new(slots(nodes)), u(slots(nodes)), u_new(slots(nodes)),
          depth(slots(nodes)), depth_face(slots(nodes)), total_depth(slots(nodes)),
          total_depth_face(slots(nodes)), flux(slots(nodes)), wet(slots(nodes)) {}

    // Nodes the arrays have room for.
    int nodes() const { return static_cast<int>(eta.size()) - 1; }

    node_array eta;               // level at the start of the step, cm
    node_array eta_new;           // level after the step, cm
    node_array u;                 // velocity at the start of the step, cm/s
    node_array u_new;             // velocity after the step, cm/s
    node_array depth;             // still-water depth at nodes, cm (negative on land)
    node_array depth_face;        // still-water depth at faces, cm
    node_array total_depth;       // eta + depth as classified, cm
    node_array total_depth_face;  // water column at faces as the momentum step left it, cm
    node_array flux;              // volume flux per unit width, cm^2/s
    std::vector<std::int32_t> wet;  // 1 wet, 0 dry

private:
    static std::size_t slots(int nodes) { return static_cast<std::size_t>(nodes) + 1; }
};

// total_depth = eta + depth; nodes below dry_limit become dry with their
// level on the ground, the others wet. A NaN total depth changes nothing.
void classify_wet_dry(runup_state& s, const solver_constants& c);

// New levels at nodes 2..N-1 from upwind fluxes through wet faces.
void cont(runup_state& s, const solver_constants& c);

// New velocities at faces 2..N: pressure gradient, upwind advection and
// quadratic friction, then the closing of dry and wet/dry faces.
void velocity(runup_state& s, const solver_constants& c);

// The same step with Manning's drag, dt_manning u |u| / Hd^(4/3), in place
// of the quadratic one.
void velocity_manning(runup_state& s, const solver_constants& c);

// The same two with a coefficient per face, dt_k[i] for face i (dt cf, or dt
// g n^2 in cm and s): friction that varies along the transect. A profile of
// one value gives the bits of the uniform pass.
void velocity_along(runup_state& s, const solver_constants& c, const float* dt_k);
void velocity_manning_along(runup_state& s, const solver_constants& c, const float* dt_k);

// The momentum step without drag, as the closed bay runs it: faces 2 and N
// from the level difference alone, closed while a node beside them is dry.
void velocity_frictionless(runup_state& s, const solver_constants& c);

// The last two momentum rules, shared by every variant of the momentum step:
// zero velocity between two dry nodes (faces 3..N-1), and zero velocity at a
// wet/dry face where the wet node's water does not reach over the dry ground.
void close_dry_faces(runup_state& s, const solver_constants& c);

// Floods dry nodes beside water that stands more than dry_limit above their
// ground, in place, and gives the opened faces a starting velocity.
void runuprundown(runup_state& s, const solver_constants& c);

// Open ends. The level of an end node is set in both the old and the new
// level array. A driven end holds forcing_height sin(omega m dt) less the
// wave that leaves through it, u sqrt(h/g), with h the water column of the
// end node over the depth of its neighbour; an incident wave of amplitude a
// is driven with forcing_height 2a. A radiating end holds the wave that
// leaves alone, over the water column of its neighbour (none where that is
// dry).
void drive_left(runup_state& s, const solver_constants& c, float forcing_height, float omega, std::int64_t m);
void drive_right(runup_state& s, const solver_constants& c, float forcing_height, float omega, std::int64_t m);
// The same at time t (s) of a run whose steps vary in length: the sine is
// sin(omega t) in place of sin(omega m dt).
void drive_left_at(runup_state& s, const solver_constants& c, float forcing_height, float omega, double t);
void drive_right_at(runup_state& s, const solver_constants& c, float forcing_height, float omega, double t);
void radiate_left(runup_state& s, const solver_constants& c);
void radiate_right(runup_state& s, const solver_constants& c);

// An end whose level is given from outside (a measured or computed series):
// the end node holds that level, set in both level arrays like the others.
void impose_left_level(runup_state& s, const solver_constants& c, float level);
void impose_right_level(runup_state& s, const solver_constants& c, float level);

// The new values become the old ones.
void commit_new_state(runup_state& s, const solver_constants& c);

}  // namespace longwave::runup

namespace longwave::runup {

// Highest and lowest level seen, with the first step at which each was
// reached: the comparisons are strict, so an equal later value changes nothing.
struct level_extremes {
    float slmax = 0.0f;
    std::int64_t m_max = 0;
    float slmin = 1000.0f;
    std::int64_t m_min = 0;

    // The extremes of one step over nodes first..last, only where wet is 1
    // when only_wet is set. Same result as observe() node by node: a step
    // raises slmax exactly when the highest level it sees lies above it.
    void observe_step(const runup_state& s, int first, int last, bool only_wet, std::int64_t m);

    // The same in two halves, so that one look at a step can raise more
    // than one record: the highest and lowest counted level of the step
    // (-inf and +inf when none counts), then the rule applied to them.
    struct step_levels {
        float highest;
        float lowest;
    };
    static step_levels levels_of_step(const runup_state& s, int first, int last, bool only_wet);
    // The same over any level array indexed from 1 (elements first..last),
    // counting only where wet_flags holds 1, or every node when it is null.
    static step_levels levels_of(const float* eta, const std::int32_t* wet_flags, int first, int last);
    void raise(const step_levels& levels, std::int64_t m);

    // The rule itself, for one level at a time.
    void observe(float level, std::int64_t m) {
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

}  // namespace longwave::runup
