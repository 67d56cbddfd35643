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

solitary_wave::solitary_wave(const scenario::scenario& sc)
    : crest_depth(still_depth(sc.bathymetry, sc.initial.crest)),
      speed_per_level(std::sqrt(sc.model.g / crest_depth) * (sc.initial.direction == "left" ? -1.0 : 1.0)) {}

double solitary_wave::level(const scenario::initial_settings& w, double x) const {
    const double gamma = std::sqrt(3.0 * w.height / (4.0 * crest_depth));
    return w.height * sech2(gamma * (x - w.crest) / crest_depth);
}

}  // namespace longwave::geometry
