// The scenario's geometry evaluated at a point: the grid's abscissae, the
// still-water depth of the bed, a profile between its points and the
// initial wave, all in SI units and double precision. Every solver's set-up
// and the reader's checks take their values from here, so that one rule puts
// a bed or a wave onto any grid. Uses the scenario model only: no file, no
// TOML, no solver.
#pragma once

#include "float_discipline.hpp"
#include "scenario.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace longwave::geometry {

// The abscissa of node i (1-based), m: the centre of cell i on a grid of
// edges.
inline double node_x(const scenario::grid_settings& grid, int i) {
    if (!grid.centres.empty()) return grid.centres[static_cast<std::size_t>(i - 1)];
    return static_cast<double>(i - 1) * grid.dx;
}

// The abscissa of face i of a staggered grid (2..nodes), half a spacing
// before node i: face i lies between nodes i-1 and i.
inline double face_x(const scenario::grid_settings& grid, int i) { return node_x(grid, i) - 0.5 * grid.dx; }

// The two edges of node i's cell (1-based), m: its own edges on a grid of
// edges; else half a spacing either side of the node (for the staggered
// solvers, the faces around it), except that the first cell of a radial
// grid is the half cell from the centre, r = 0.
struct cell_edges {
    double left, right;
};
inline cell_edges cell_of(const scenario::grid_settings& grid, int i) {
    if (!grid.edges.empty())
        return {grid.edges[static_cast<std::size_t>(i - 1)], grid.edges[static_cast<std::size_t>(i)]};
    const double x = node_x(grid, i);
    const double left = i == 1 && grid.geometry == scenario::grid_geometry::radial ? 0.0 : x - 0.5 * grid.dx;
    return {left, x + 0.5 * grid.dx};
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
    if (std::fabs(p - nearest) <= 1e-9) return {whole_within(nearest, 0, n - 1) + 1, 0.0};
    const int lo = whole_within(std::floor(p), 0, n - 2);
    return {lo + 1, std::clamp(p - static_cast<double>(lo), 0.0, 1.0)};
}

// The two nodes around x that a gauge at x interpolates between (the two
// cells' centres around x on unequal cells; on a centre within 1e-9 of the
// distance to the next, that centre alone).
bracketing nodes_around(const scenario::grid_settings& grid, double x);

// The abscissa of the last node, (nodes - 1) * dx, m, or the last edge of a
// grid of edges: the grid is [0, this].
inline double grid_length(const scenario::grid_settings& grid) {
    if (!grid.edges.empty()) return grid.edges.back();
    return node_x(grid, grid.nodes);
}

// The node (1-based) nearest x, within the grid: the node a gauge or a
// probe at x records (the cell whose centre is nearest on unequal cells).
int nearest_node(const scenario::grid_settings& grid, double x);

// The edges of a generated grid over [0, length] (the rule of
// grid_settings): the wanted width at each point, limited so that it changes
// by at most (max_ratio - 1) / max_ratio per metre of distance, laid cell by
// cell from x = 0 at the width wanted at each cell's left edge, then scaled
// so that the last edge falls on length.
std::vector<double> generated_edges(const scenario::grid_settings& grid, const scenario::bathymetry_settings& bed);

// The same, with the count of cells handed to before_layout first, before
// any edge is held (it may throw to refuse the count).
std::vector<double> generated_edges(const scenario::grid_settings& grid, const scenario::bathymetry_settings& bed,
                                    const std::function<void(std::size_t cells)>& before_layout);

// The centres of the cells between edges.
std::vector<double> centres_of(const std::vector<double>& edges);

// A profile's value at x, interpolated linearly between the points of
// increasing xs, and held at the first or last value beyond them: the one
// rule that puts a transect, an initial profile or a time series onto a grid.
double interpolate(const std::vector<double>& xs, const std::vector<double>& values, double x);

// The still-water depth (m, negative on land) of the bathymetry at x.
double still_depth(const scenario::bathymetry_settings& bathymetry, double x);

// The solitary wave of the initial state: its level (m) at x over the still
// depth at its crest, and the velocity under a level, with the sign of its
// direction: by the long-wave law sqrt(g / d) times the level (the
// laboratory benchmark's), or by the law of a wave of permanent form that
// travels at c = sqrt(g (d + H)), whose mass flux is c times the level:
// c eta / (d + eta). The dispersive solver carries the second on unchanged;
// the first, faster under the crest by about H / (2 d), lifts it and sheds
// a tail.
struct solitary_wave {
    double crest_depth;  // still depth at the crest, m
    double speed_per_level;  // long-wave law: velocity per metre of level, 1/s, signed
    double speed;            // permanent form: c, m/s, signed
    bool permanent_form;

    solitary_wave(const scenario::scenario& sc);
    double level(const scenario::initial_settings& w, double x) const;
    double velocity(double level) const;
};

}  // namespace longwave::geometry
