#include "geometry.hpp"

#include "portable_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace longwave::geometry {
namespace {

// sech^2 from one exponential, exact in form for either sign of y.
double sech2(double y) {
    const double e = exponential(-2.0 * std::fabs(y));
    return 4.0 * e / ((1.0 + e) * (1.0 + e));
}

}  // namespace

double interpolate(const std::vector<double>& xs, const std::vector<double>& values, double x) {
    if (xs.empty()) return 0;
    if (x <= xs.front()) return values.front();
    if (x >= xs.back()) return values.back();
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
    return values[i - 1] + (values[i] - values[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

double still_depth(const scenario::bathymetry_settings& b, double x) {
    using scenario::bathymetry_kind;
    switch (b.kind) {
    case bathymetry_kind::plane_beach:
        return x < b.flat_length ? b.offshore_depth : b.offshore_depth - b.slope * (x - b.flat_length);
    case bathymetry_kind::parabolic_bay: {
        const double r = (x - b.centre) / b.half_width;
        return b.centre_depth * (1.0 - r * r);
    }
    case bathymetry_kind::flat: return b.depth;
    case bathymetry_kind::profile: return -interpolate(b.profile_x, b.profile_value, x);
    }
    return 0;
}

int nearest_node(const scenario::grid_settings& grid, double x) {
    if (grid.centres.empty()) {
        return whole_within(std::round(x / grid.dx), 0, grid.nodes - 1) + 1;
    }
    const auto& c = grid.centres;
    const auto above = std::lower_bound(c.begin(), c.end(), x);
    if (above == c.begin()) return 1;
    if (above == c.end()) return grid.nodes;
    const auto i = static_cast<int>(above - c.begin());  // 0-based index of the first centre >= x
    return (*above - x) < (x - *(above - 1)) ? i + 1 : i;
}

bracketing nodes_around(const scenario::grid_settings& grid, double x) {
    if (grid.centres.empty()) return bracket(x / grid.dx, grid.nodes);
    const auto& c = grid.centres;
    const auto above = std::lower_bound(c.begin(), c.end(), x);
    if (above == c.begin()) return {1, 0.0};
    if (above == c.end()) return {grid.nodes, 0.0};
    const auto i = static_cast<int>(above - c.begin());  // 0-based index of the first centre >= x
    const double gap = *above - *(above - 1);
    const double weight = (x - *(above - 1)) / gap;
    if (weight <= 1e-9) return {i, 0.0};
    if (weight >= 1.0 - 1e-9) return {i + 1, 0.0};
    return {i, weight};
}

std::vector<double> centres_of(const std::vector<double>& edges) {
    std::vector<double> c;
    for (std::size_t i = 1; i < edges.size(); ++i) c.push_back(0.5 * (edges[i - 1] + edges[i]));
    return c;
}

std::vector<double> generated_edges(const scenario::grid_settings& grid, const scenario::bathymetry_settings& bed) {
    // The wanted width on points dx_min / 4 apart, then limited from both
    // sides so that it grows or shrinks by at most `slope` per metre: a
    // cell's neighbour then differs from it by at most the ratio.
    const double step = 0.25 * grid.dx_min;
    const auto points = static_cast<std::size_t>(std::ceil(grid.length / step)) + 1;
    std::vector<double> wanted(points);
    for (std::size_t j = 0; j < points; ++j) {
        const double h = still_depth(bed, static_cast<double>(j) * step);
        wanted[j] = h > grid.shallow_depth ? grid.dx_min * std::sqrt(h / grid.shallow_depth) : grid.dx_min;
    }
    const double slope = (grid.max_ratio - 1.0) / grid.max_ratio;
    for (std::size_t j = 1; j < points; ++j) wanted[j] = std::min(wanted[j], wanted[j - 1] + slope * step);
    for (std::size_t j = points - 1; j-- > 0;) wanted[j] = std::min(wanted[j], wanted[j + 1] + slope * step);
    const auto width_at = [&](double x) {
        const double at = x / step;
        const auto j = std::min(static_cast<std::size_t>(at), points - 2);
        const double f = std::min(at - static_cast<double>(j), 1.0);
        return wanted[j] + f * (wanted[j + 1] - wanted[j]);
    };
    std::vector<double> edges{0.0};
    while (edges.back() < grid.length) edges.push_back(edges.back() + width_at(edges.back()));
    // The last edge passes the end by less than a cell: scale it back onto it.
    if (edges.size() > 2 && edges.back() - grid.length > 0.5 * (edges.back() - edges[edges.size() - 2])) edges.pop_back();
    const double scale = grid.length / edges.back();
    for (double& e : edges) e = e * scale;
    edges.back() = grid.length;
    return edges;
}

solitary_wave::solitary_wave(const scenario::scenario& sc)
    : crest_depth(still_depth(sc.bathymetry, sc.initial.crest)),
      speed_per_level(std::sqrt(sc.model.g / crest_depth) * (sc.initial.direction == "left" ? -1.0 : 1.0)),
      speed(std::sqrt(sc.model.g * (crest_depth + sc.initial.height)) * (sc.initial.direction == "left" ? -1.0 : 1.0)),
      permanent_form(sc.initial.velocity_law == "permanent_form") {}

double solitary_wave::level(const scenario::initial_settings& w, double x) const {
    const double gamma = std::sqrt(3.0 * w.height / (4.0 * crest_depth));
    return w.height * sech2(gamma * (x - w.crest) / crest_depth);
}

double solitary_wave::velocity(double level) const {
    return permanent_form ? (speed * level) / (crest_depth + level) : speed_per_level * level;
}

}  // namespace longwave::geometry
