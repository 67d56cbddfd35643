// Where a wave is expected to break on its way along the profile, before any
// run: the bed cut into slopes, the wave's height carried over them by
// Green's law, and on each slope the criterion of its kind of wave. For the
// pre-run sheet; no I/O.
#pragma once

#include "scenario.hpp"

#include <vector>

namespace longwave::runner {

// Depth-limited breaking: a wave higher than 0.78 of the depth breaks
// (McCowan's limit).
inline constexpr double breaking_height_over_depth = 0.78;
// A solitary wave breaks on a plane beach of slope s when H/d exceeds
// 0.818 s^(10/9) (Synolakis 1987).
inline constexpr double solitary_breaking_coefficient = 0.818;
// A periodic wave surges up a beach without breaking when the surf
// similarity tan(beta) / sqrt(H / L0) exceeds about 3.3 (Battjes 1974).
inline constexpr double surging_surf_similarity = 3.3;

// A stretch of the bed of one slope, in the wave's direction of travel.
struct slope_stretch {
    double from = 0, to = 0;  // m: where the wave enters it and leaves it
    double slope = 0;         // depth lost per metre travelled: > 0 shoaling, 0 flat, < 0 deepening
    double height = 0;        // m: the wave's height where it enters, by Green's law
    double depth = 0;         // m: the still depth there
    // The slope's criterion for this wave, where the stretch shoals: the surf
    // similarity (periodic) or height / depth at its seaward end against
    // 0.818 s^(10/9) (solitary, `limit`); breaks: the criterion says so.
    double criterion = 0;
    double limit = 0;
    bool breaks = false;
};

enum class breaking_verdict {
    at_once,  // higher than 0.78 of the depth where it starts
    breaks,   // where its height by Green's law reaches 0.78 of the depth, on a slope whose criterion says it breaks
    surges,   // it would reach that height on a slope whose criterion says it does not break: it runs up or reflects
    none,     // it never reaches it before the path ends
};

struct breaking_outlook {
    double start = 0;      // m: where the wave starts (the driven end, the crest)
    double end = 0;        // m: where its path ends, the still shoreline ahead or the grid's end
    bool to_shore = false;  // the path ends at a still shoreline
    double height = 0, depth = 0;  // m, at the start
    std::vector<slope_stretch> stretches;  // from the start to the end, in the order the wave meets them
    breaking_verdict verdict = breaking_verdict::none;
    std::size_t stretch = 0;  // at_once, breaks, surges: the stretch it happens on
    double x = 0;             // breaks, surges: where the height by Green's law reaches 0.78 of the depth
    double x_depth = 0;       // the still depth there
    double x_height = 0;      // its height there by Green's law
    bool focusing = false;    // radial: the height also by (r0 / r)^(1/2), the crests' circles
};

// A periodic wave of height `height` (m) and period (s) entering at x_start
// and travelling towards larger x (direction +1) or smaller (-1).
breaking_outlook periodic_outlook(const scenario::scenario& sc, double x_start, int direction, double height,
                                  double period);

// The initial solitary wave of the scenario, from its crest in its direction.
breaking_outlook solitary_outlook(const scenario::scenario& sc);

}  // namespace longwave::runner
