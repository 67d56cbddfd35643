#include "breaking_outlook.hpp"

#include "geometry.hpp"
#include "pre_run_sheet.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace longwave::runner {
namespace {

using scenario::bathymetry_kind;

double depth_at(const scenario::scenario& sc, double x) { return geometry::still_depth(sc.bathymetry, x); }

// Where the bed's slope may change between a and b (a < b): the corners of
// the bathymetry, or every node where it is curved.
std::vector<double> corners(const scenario::scenario& sc, double a, double b) {
    std::vector<double> c;
    const auto keep = [&](double x) {
        if (x > a && x < b) c.push_back(x);
    };
    const scenario::bathymetry_settings& bed = sc.bathymetry;
    switch (bed.kind) {
        case bathymetry_kind::flat: break;
        case bathymetry_kind::plane_beach: keep(bed.flat_length); break;
        case bathymetry_kind::profile:
            for (const double x : bed.profile_x) keep(x);
            break;
        case bathymetry_kind::parabolic_bay:
            for (int i = 1; i <= sc.grid.nodes; ++i) keep(geometry::node_x(sc.grid, i));
            break;
    }
    std::sort(c.begin(), c.end());
    return c;
}

// Two slopes that a survey's rounding alone tells apart are one.
bool same_slope(double a, double b) {
    const double tiny = 1e-9;
    if (std::fabs(a) <= tiny && std::fabs(b) <= tiny) return true;
    return std::fabs(a - b) <= 0.02 * std::max(std::fabs(a), std::fabs(b));
}

// The stretches of one slope from x_start to x_end, in the order of travel.
std::vector<slope_stretch> stretches_between(const scenario::scenario& sc, double x_start, double x_end) {
    const double a = std::min(x_start, x_end), b = std::max(x_start, x_end);
    std::vector<double> points{a};
    for (const double x : corners(sc, a, b)) points.push_back(x);
    points.push_back(b);
    if (x_end < x_start) std::reverse(points.begin(), points.end());
    const auto slope = [&](double p, double q) { return (depth_at(sc, p) - depth_at(sc, q)) / std::fabs(q - p); };
    std::vector<slope_stretch> out;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const double p = points[k], q = points[k + 1];
        if (p == q) continue;
        const double s = slope(p, q);
        if (!out.empty() && same_slope(slope(out.back().from, out.back().to), s)) {
            out.back().to = q;
            continue;
        }
        slope_stretch st;
        st.from = p;
        st.to = q;
        out.push_back(st);
    }
    for (slope_stretch& st : out) st.slope = slope(st.from, st.to);
    return out;
}

// The still shoreline the wave meets first, travelling from x in the
// direction, or the grid's end.
double path_end(const scenario::scenario& sc, double x, int direction, bool& to_shore) {
    std::optional<double> ahead;
    for (const double s : still_shorelines(sc))
        if ((direction > 0 ? s > x : s < x) && (!ahead || std::fabs(s - x) < std::fabs(*ahead - x))) ahead = s;
    to_shore = ahead.has_value();
    return ahead ? *ahead : (direction > 0 ? geometry::grid_length(sc.grid) : 0.0);
}

// The height of the wave over the still depth h by Green's law, H0 (h0 /
// h)^(1/4); infinite where the bed is dry.
double green_height(double h0_height, double h0, double h) {
    return h > 0 ? h0_height * std::pow(h0 / h, 0.25) : std::numeric_limits<double>::infinity();
}

// Where in the stretch the wave's height by Green's law (and focusing)
// first reaches 0.78 of the depth, if it does: the stretch shoals, or the
// wave converges on a radial grid's centre, so the excess only grows.
std::optional<double> depth_limited_point(const scenario::scenario& sc, const slope_stretch& st, double H0,
                                          double h0, const std::function<double(double)>& focus, bool converging) {
    const auto excess = [&](double x) {
        const double h = depth_at(sc, x);
        return green_height(H0, h0, h) * focus(x) - breaking_height_over_depth * h;
    };
    if ((!(st.slope > 0) && !converging) || excess(st.to) < 0) return std::nullopt;
    double lo = st.from, hi = st.to;
    for (int k = 0; k < 80; ++k) {
        const double mid = 0.5 * (lo + hi);
        (excess(mid) < 0 ? lo : hi) = mid;
    }
    return hi;
}

enum class wave_kind { periodic, solitary };

breaking_outlook outlook(const scenario::scenario& sc, double x_start, int direction, double height, wave_kind kind,
                         double period) {
    breaking_outlook o;
    o.start = x_start;
    o.height = height;
    o.depth = depth_at(sc, x_start);
    o.end = path_end(sc, x_start, direction, o.to_shore);
    if (!(o.depth > 0)) return o;
    o.stretches = stretches_between(sc, x_start, o.end);
    const double deep_wavelength = sc.model.g * period * period / (2.0 * std::numbers::pi);
    // On a radial grid the crests are circles: the energy flux through each,
    // H^2 sqrt(h) r, is kept, so the height grows as (r0 / r)^(1/2) towards
    // the centre (and falls away from it), up to the focus of a wavelength
    // L, the standing J0(k r) whose height at r = 0 is the converging
    // wave's at r = L / pi^2. L: the periodic wave's sqrt(g h) T where it
    // starts, a solitary wave's 2 pi sqrt(4 d^3 / (3 H)).
    o.focusing = sc.grid.geometry == scenario::grid_geometry::radial;
    const double length = kind == wave_kind::periodic
                              ? period * std::sqrt(sc.model.g * o.depth)
                              : 2.0 * std::numbers::pi * std::sqrt(4.0 * o.depth * o.depth * o.depth / (3.0 * height));
    const double r_focus = length / (std::numbers::pi * std::numbers::pi);
    const double r0 = std::max(x_start, r_focus);
    const std::function<double(double)> focus = [&](double x) {
        return o.focusing ? std::sqrt(r0 / std::max(x, r_focus)) : 1.0;
    };
    const bool converging = o.focusing && direction < 0;
    for (slope_stretch& st : o.stretches) {
        st.depth = depth_at(sc, st.from);
        st.height = green_height(height, o.depth, st.depth) * focus(st.from);
        if (!(st.slope > 0) || !(st.depth > 0)) continue;
        if (kind == wave_kind::periodic) {
            st.criterion = st.slope / std::sqrt(st.height / deep_wavelength);
            st.limit = surging_surf_similarity;
            st.breaks = st.criterion < st.limit;
        } else {
            st.criterion = st.height / st.depth;
            st.limit = solitary_breaking_coefficient * std::pow(st.slope, 10.0 / 9.0);
            st.breaks = st.criterion > st.limit;
        }
    }
    if (height > breaking_height_over_depth * o.depth) {
        o.verdict = breaking_verdict::at_once;
        o.x = x_start;
        o.x_depth = o.depth;
        o.x_height = height;
        return o;
    }
    for (std::size_t k = 0; k < o.stretches.size(); ++k) {
        const slope_stretch& st = o.stretches[k];
        if (const std::optional<double> x = depth_limited_point(sc, st, height, o.depth, focus, converging)) {
            // Converging over a flat bed, no slope's criterion: it breaks.
            o.verdict = st.breaks || !(st.slope > 0) ? breaking_verdict::breaks : breaking_verdict::surges;
            o.stretch = k;
            o.x = *x;
            o.x_depth = depth_at(sc, *x);
            o.x_height = green_height(height, o.depth, o.x_depth) * focus(*x);
            return o;
        }
    }
    return o;
}

}  // namespace

breaking_outlook periodic_outlook(const scenario::scenario& sc, double x_start, int direction, double height,
                                  double period) {
    return outlook(sc, x_start, direction, height, wave_kind::periodic, period);
}

breaking_outlook solitary_outlook(const scenario::scenario& sc) {
    const scenario::initial_settings& w = sc.initial;
    return outlook(sc, w.crest, w.direction == "left" ? -1 : 1, w.height, wave_kind::solitary, 0.0);
}

}  // namespace longwave::runner
