// The checks made before a run.
#pragma once

#include "scenario.hpp"

#include <vector>

namespace longwave::runner {

// The water of the initial state as the solver holds it, per node in m and
// m/s: the depth (none where dry) and the speed (a staggered node takes the
// faster of its two faces).
struct initial_water {
    std::vector<double> h, u;
};

initial_water initial_water_of(const scenario::scenario& sc);
double fastest_possible_wave(const scenario::scenario& sc, const initial_water& w);
bool flat_bed(const scenario::scenario& sc);
bool wave_trapped(const scenario::scenario& sc);

}  // namespace longwave::runner
