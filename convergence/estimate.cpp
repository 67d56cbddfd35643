#include "estimate.hpp"

#include <algorithm>
#include <cmath>

namespace longwave::convergence {

std::string_view verdict_name(verdict v) {
    switch (v) {
    case verdict::converged: return "converged";
    case verdict::converging_slowly: return "converging_slowly";
    case verdict::oscillating: return "oscillating";
    case verdict::diverging: return "diverging";
    case verdict::undefined: break;
    }
    return "undefined";
}

estimate estimate_of(double coarse, double medium, double fine, const rules& r) {
    estimate e;
    if (!std::isfinite(coarse) || !std::isfinite(medium) || !std::isfinite(fine)) return e;
    const double largest = std::max({std::fabs(coarse), std::fabs(medium), std::fabs(fine)});
    const double noise = r.noise * largest;
    const double e21 = medium - fine;
    const double e32 = coarse - medium;
    // Relative to the finest value, as the index is defined; a finest value
    // of 0 leaves the largest one as the scale.
    const double scale = fine != 0.0 ? std::fabs(fine) : largest;
    const auto relative = [&](double band) { return scale > 0.0 ? band / scale : 0.0; };
    const bool fine_agrees = std::fabs(e21) <= noise;
    const bool coarse_agrees = std::fabs(e32) <= noise;
    if (fine_agrees) {
        // Equal values, or the finest pair agreeing where the coarser did
        // not: p is beyond measure and the band is the finest change itself.
        e.kind = verdict::converged;
        e.basis = agreement::finest_pair;
        e.extrapolated = fine;
        e.band = r.safety_factor * std::fabs(e21);
        e.gci = relative(*e.band);
        return e;
    }
    const double range = std::max({coarse, medium, fine}) - std::min({coarse, medium, fine});
    // Changes that do not shrink give no order, and no extrapolation; where
    // all three values lie within the tolerance they are a settled value's
    // noise (a figure that moves by a rounding at each level), as a swing is.
    const auto without_order = [&](verdict beyond) {
        const double band = r.safety_factor * range;
        if (relative(band) <= r.tolerance) {
            e.kind = verdict::converged;
            e.basis = agreement::range;
            e.order.reset();
            e.band = band;
            e.gci = relative(band);
        } else {
            e.kind = beyond;
        }
        return e;
    };
    if (coarse_agrees) return without_order(verdict::diverging);
    const double q = e32 / e21;
    if (q < 0.0) {
        e.band = r.safety_factor * range / 2.0;
        e.gci = relative(*e.band);
        // A swing within the tolerance is the noise of a settled value.
        e.kind = *e.gci <= r.tolerance ? verdict::converged : verdict::oscillating;
        if (e.kind == verdict::converged) e.basis = agreement::swing;
        return e;
    }
    e.order = std::log(q) / std::log(r.ratio);
    if (q <= 1.0 || *e.order < r.least_order) return without_order(verdict::diverging);
    e.extrapolated = fine - e21 / (q - 1.0);
    e.band = r.safety_factor * std::fabs(e21) / (q - 1.0);
    e.gci = relative(*e.band);
    e.kind = *e.gci <= r.tolerance ? verdict::converged : verdict::converging_slowly;
    if (e.kind == verdict::converged) e.basis = agreement::order;
    return e;
}

std::optional<spread> spread_of(const double* values, int count) {
    int finite = 0;
    double low = 0, high = 0, magnitude = 0;
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) continue;
        low = finite == 0 ? v : std::min(low, v);
        high = finite == 0 ? v : std::max(high, v);
        magnitude += std::fabs(v);
        ++finite;
    }
    if (finite < 2) return std::nullopt;
    spread s;
    s.range = high - low;
    const double mean = magnitude / static_cast<double>(finite);
    s.relative = mean > 0.0 ? s.range / mean : 0.0;
    return s;
}

}  // namespace longwave::convergence
