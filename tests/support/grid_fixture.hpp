// A grid of a few nodes for the tests of the solver passes.
#pragma once

#include "runup_core.hpp"

#include <initializer_list>

namespace longwave::testing {

using runup::runup_state;

// Nodes 1.. get the given depths, levels and wet flags (the rest zero); face
// i gets the mean of the depths of nodes i-1 and i, for faces 2..nodes.
inline runup_state small_grid(std::initializer_list<float> depth, std::initializer_list<float> eta = {},
                              std::initializer_list<int> wet = {}, int nodes = 5) {
    runup_state s;
    int i = 1;
    for (float v : depth) s.depth[i++] = v;
    i = 1;
    for (float v : eta) s.eta[i++] = v;
    i = 1;
    for (int v : wet) s.wet[i++] = v;
    for (i = 2; i <= nodes; ++i)
        s.depth_face[i] = static_cast<float>(0.5 * (static_cast<double>(s.depth[i]) + static_cast<double>(s.depth[i - 1])));
    return s;
}

}  // namespace longwave::testing
