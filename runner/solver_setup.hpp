// From a scenario in SI units to the solvers' own: centimetres, seconds and
// the 32-bit coefficients formed once in single precision, the way the
// programs hold theirs. A preset scenario gives a program's very constants.
#pragma once

#include "fv_solver.hpp"
#include "geometry.hpp"
#include "linear4_core.hpp"
#include "planar_bay.hpp"
#include "runup_core.hpp"
#include "sgn_solver.hpp"
#include "scenario.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace longwave::runner {

using runup::runup_state;
using runup::solver_constants;

// How one end of the runup grid behaves in a step.
struct runup_end {
    scenario::boundary_kind kind = scenario::boundary_kind::wall;
    float forcing_height = 0.0f;  // cm: twice the incident wave's amplitude
    float omega = 0.0f;           // 2 pi / period, with pi as 3.141593
    std::int64_t last_driven_step = 0;  // pulse: driven while m is at most this
    double driven_until_s = 0;          // pulse: driven while the step ends no later (steps of varying length)
    std::vector<double> series_t, series_level;  // series: the end node's level (m) at times t (s)
};

// The level (cm, as the solver holds it) that a series end holds at time t.
float series_level_cm(const runup_end& e, double t);

enum class momentum_law { quadratic, manning, frictionless };

struct runup_setup {
    solver_constants constants{};
    runup_state state;
    runup_end left, right;
    momentum_law momentum = momentum_law::frictionless;
    // Where the friction varies along the transect: its coefficient (cf, or
    // n in SI) at each face, and dt k per face (element i for face i) formed
    // from it as the uniform dt_cf or dt_manning is; both empty without a
    // profile.
    std::vector<double> friction_along;
    std::vector<float> drag_along;
    int shoreline_passes = 1;
    std::optional<exact::planar_bay> bay;  // the exact solution, where the scenario has one

    explicit runup_setup(int nodes) : state(nodes) {}
};

struct linear4_setup {
    linear4::channel_constants constants{};
    linear4::channel_state state;
    explicit linear4_setup(int nodes) : state(nodes) {}
};

// The finite-volume solver in SI units and double precision, with its
// exact bay (in the runup solver's float form, for the exact level beside
// it) where the scenario has one.
struct fv_setup {
    fv::solver solver;
    std::optional<exact::planar_bay> bay;
    runup_state bay_depths;  // the bay's depths in cm, for its exact level
};

// The Serre-Green-Naghdi solver on the same cells, with its exact bay.
struct sgn_setup {
    sgn::solver solver;
    std::optional<exact::planar_bay> bay;
    runup_state bay_depths;
};

// The bed, level and velocity of the cells at the start (SI, double).
struct cell_state {
    std::vector<double> bed, eta, u;
};

runup_setup set_up_runup(const scenario::scenario& sc);
// The constants of a runup step of dt seconds (dt and what is formed from
// it), the rule set_up_runup forms the scenario's own step with.
void set_runup_step(solver_constants& c, const scenario::scenario& sc, double dt);
// dt k per face of a friction profile for the step the constants hold, after
// set_runup_step; nothing without a profile.
void set_drag_along(runup_setup& r, const scenario::scenario& sc);
fv::settings flow_settings(const scenario::scenario& sc);
cell_state initial_cells(const scenario::scenario& sc);
fv_setup set_up_fv(const scenario::scenario& sc);
sgn::settings sgn_settings(const scenario::scenario& sc, const cell_state& cells);
sgn_setup set_up_sgn(const scenario::scenario& sc);

// An sgn end's relaxation zone as the solver lays it: which end, towards
// the incident wave (generating) or still water (a sponge), the x range of
// its cells, where its weight reaches 0, and the width asked where it was
// shortened to stay in water at least half as deep as at the end.
struct relaxation_zone {
    bool left = true;
    bool generating = false;
    double x_from = 0, x_to = 0;  // m
    double x_zero = 0;            // m
    int cells = 0;
    sgn::zone_extent extent;
};
// The zones of an sgn scenario's ends (none for another solver).
std::vector<relaxation_zone> relaxation_zones(const scenario::scenario& sc);
// The sentence that says a zone was shortened, and why.
std::string shortened_zone_text(const relaxation_zone& z);
// The sentence that says a zone as laid is less than two still depths of
// the end cell wide, where the wave it sends may be off; empty otherwise.
std::string narrow_zone_text(const relaxation_zone& z);

linear4_setup set_up_linear4(const scenario::scenario& sc);

// The bed elevation in cm (= -depth) at nodes 1..N, as the solver holds it.
std::vector<float> bed_elevation_cm(const std::vector<float>& depth_cm, int N);

// The abscissa of node i (1-based), m.
inline double node_x_m(const scenario::scenario& sc, int i) { return geometry::node_x(sc.grid, i); }

}  // namespace longwave::runner
