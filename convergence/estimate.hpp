// A grid-convergence estimate from the values of one quantity on three grids,
// each finer than the last by the same ratio r: the observed order p, the
// Richardson-extrapolated value, and the grid convergence index (GCI) of the
// finest grid, Roache's band about it, with the safety factor of three grids.
//
// With e21 = f2 - f1 (medium less fine) and e32 = f3 - f2 (coarse less
// medium), r^p = e32 / e21, the extrapolation is f1 - e21 / (r^p - 1) and
// the GCI Fs |e21| / (r^p - 1) / |f1|. The verdict, in this order:
//   - a value missing on any grid (not finite): undefined;
//   - both differences negligible (at most `noise` of the largest |f|: the
//     values are single-precision figures), or the finest one alone:
//     converged (the two finest grids agree);
//   - differences of opposite signs: no order, and a band of Fs times half
//     the range of the three values: converged when that band is at most
//     the tolerance (a settled value's noise), else oscillating;
//   - the coarser difference negligible and the finer not, |e21| >= |e32|
//     (p <= 0) or an order below least_order, whose changes hardly shrink
//     and whose extrapolation would run far off, but all three values within
//     a band of Fs times their range that is at most the tolerance: no order,
//     converged (a settled value's noise, as an oscillation's);
//   - the same beyond the tolerance: diverging (p given where there is one);
//   - else monotone: converged when the GCI is at most the tolerance,
//     converging slowly with order p when it is above it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace longwave::convergence {

enum class verdict { converged, converging_slowly, oscillating, diverging, undefined };

std::string_view verdict_name(verdict v);  // "converged", "converging_slowly", ...

struct rules {
    double ratio = 2.0;          // > 1: the spacing of each grid over the next finer one's
    double safety_factor = 1.25;  // of three grids
    double tolerance = 0.01;     // GCI (a fraction of |f1|) up to which a monotone quantity is converged
    double noise = 1e-6;         // a difference up to this fraction of the largest |f| counts as none
    double least_order = 0.1;    // below it a monotone sequence does not converge
};

// What a converged verdict rests on: an observed order and its index, the
// finest pair agreeing, an oscillation within the tolerance, or three
// values within it whose changes do not shrink.
enum class agreement { none, order, finest_pair, swing, range };

struct estimate {
    verdict kind = verdict::undefined;
    agreement basis = agreement::none;   // of a converged verdict
    std::optional<double> order;         // observed p: monotone (converging or diverging) sequences
    std::optional<double> extrapolated;  // converging and converged sequences
    std::optional<double> band;          // the GCI in the quantity's unit (half-width about f1)
    std::optional<double> gci;           // band / |f1| (/ the largest |f| where f1 is 0)
};

// coarse, medium, fine: f3, f2, f1.
estimate estimate_of(double coarse, double medium, double fine, const rules& r);

// The spread of the solvers' values of a quantity on their finest grids:
// largest less smallest, over the mean of their magnitudes (0 where all are
// 0); nullopt with fewer than two finite values.
struct spread {
    double range = 0;     // in the quantity's unit
    double relative = 0;  // of the mean magnitude
};
std::optional<spread> spread_of(const double* values, int count);

}  // namespace longwave::convergence
