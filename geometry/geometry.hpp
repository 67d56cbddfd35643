// The scenario's geometry evaluated at a point: the grid's abscissae, the
// still-water depth of the bed, a profile between its points and the
// initial wave, all in SI units and double precision. Every solver's set-up
// and the reader's checks take their values from here, so that one rule puts
// a bed or a wave onto any grid. Uses the scenario model only: no file, no
// TOML, no solver.
#pragma once

#include "scenario.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace longwave::geometry {

// The abscissa of node i (1-based), m.
inline double node_x(const scenario::grid_settings& grid, int i) { return static_cast<double>(i - 1) * grid.dx; }

// The abscissa of face i of a staggered grid (2..nodes), half a spacing
// before node i: face i lies between nodes i-1 and i.
inline double face_x(const scenario::grid_settings& grid, int i) { return node_x(grid, i) - 0.5 * grid.dx; }

// The node (1-based) nearest x, within the grid: the node a probe at x
// records.
inline int nearest_node(const scenario::grid_settings& grid, double x) {
    const long k = std::lround(x / grid.dx) + 1;
    return static_cast<int>(std::clamp<long>(k, 1, grid.nodes));
}

// Where a position p (in spacings from the first of n evenly spaced points,
// 0-based) falls: the point (1-based) at or before it and the weight of the
// next one, 0 on a point (within 1e-9 spacings) and held within the row.
struct bracketing {
    int point;      // 1-based
    double weight;  // of point + 1
};
inline bracketing bracket(double p, int n) {
    const double nearest = std::round(p);
    if (std::fabs(p - nearest) <= 1e-9) return {std::clamp(static_cast<int>(nearest), 0, n - 1) + 1, 0.0};
    const int lo = std::clamp(static_cast<int>(std::floor(p)), 0, n - 2);
    return {lo + 1, std::clamp(p - static_cast<double>(lo), 0.0, 1.0)};
}

// The two nodes around x that a gauge at x interpolates between.
inline bracketing nodes_around(const scenario::grid_settings& grid, double x) { return bracket(x / grid.dx, grid.nodes); }

// The abscissa of the last node, (nodes - 1) * dx, m: the grid is [0, this].
inline double grid_length(const scenario::grid_settings& grid) { return node_x(grid, grid.nodes); }

// A profile's value at x, interpolated linearly between the points of
// increasing xs, and held at the first or last value beyond them: the one
// rule that puts a transect, an initial profile or a time series onto a grid.
double interpolate(const std::vector<double>& xs, const std::vector<double>& values, double x);

// The still-water depth (m, negative on land) of the bathymetry at x.
double still_depth(const scenario::bathymetry_settings& bathymetry, double x);

// The solitary wave of the initial state: its level (m) at x over the still
// depth at its crest, and the velocity that carries it, sqrt(g / d) times the
// level, with the sign of its direction.
struct solitary_wave {
    double crest_depth;  // still depth at the crest, m
    double speed_per_level;  // velocity per metre of level, 1/s, signed

    solitary_wave(const scenario::scenario& sc);
    double level(const scenario::initial_settings& w, double x) const;
};

}  // namespace longwave::geometry
