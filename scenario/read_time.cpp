// [time]: a fixed step and the run's length in steps or seconds, or the adaptive
// step of the finite volumes: a duration cut into record steps.
#include "reading.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>

namespace longwave::scenario::reading {

// Settles the step and the number of steps, and for the adaptive step also the model's cfl, so the
// model must be read first.
void reader::read_time(const section& t) {
    t.refuse_unknown();
    time_settings& tm = s_.time;
    const bool cells = s_.model.kind == model_kind::fv || s_.model.kind == model_kind::sgn;
    // A given dt selects the fixed step under every solver, fv and sgn included; only without it
    // do these two take the adaptive branch.
    if (!t.has("dt") && cells) {
        // The finite volumes (and the SGN solver on them) choose their
        // own steps: the record step is the duration cut into time.steps.
        if (!t.has("duration") || !t.has("steps"))
            t.missing("dt", "a number > 0, s; or, for the adaptive step of model kind \"fv\" or \"sgn\", "
                            "time.duration with time.steps, the number of record steps it is cut into");
        const double duration = t.real("duration", bound::positive, std::nullopt);
        tm.steps = t.whole("steps", 1, std::nullopt);
        tm.duration = duration;
        // A duration of 60 s with 120 steps gives record steps of 0.5 s.
        tm.dt = duration / static_cast<double>(tm.steps);
        if (!(tm.dt >= smallest_positive))
            t.fail("steps", "cuts time.duration into record steps of " + shortest_text(tm.dt) +
                                " s, shorter than the smallest normal single-precision number");
        // Filled in only when no cfl was given.
        if (!s_.model.cfl) s_.model.cfl = default_cfl;
        return;
    }
    tm.dt = t.real("dt", bound::positive, std::nullopt);
    if (t.has("steps") && t.has("duration")) t.fail_key("duration", "give time.steps or time.duration, not both");
    if (t.has("duration")) {
        const double duration = t.real("duration", bound::positive, std::nullopt);
        const double steps = duration / tm.dt;
        // Must come before the cast to int64_t below, whose range ends near 9.2e18; the negated
        // test also stops an infinite quotient.
        if (!(steps < 1e18)) t.fail("duration", "makes more steps than a count can hold");
        const double whole = std::nearbyint(steps);
        // The tolerance is relative and absorbs the rounding of the division: 60 s at 0.1 s may
        // miss 600 by up to 6e-7. A run of 1 s at 0.3 s gives 3.33, which is 0.33 from 3, and is
        // refused.
        if (!(std::fabs(steps - whole) <= 1e-9 * steps))
            t.fail("duration", shortest_text(duration) + " s is not a whole number of steps of " +
                                   shortest_text(tm.dt) + " s (" + shortest_text(steps) + ")");
        // A fraction such as 0.4 has already failed above; what reaches this test is a quotient so
        // small that it became 0.
        if (whole < 1) t.fail("duration", "shorter than one step of " + shortest_text(tm.dt) + " s");
        tm.duration = duration;
        tm.steps = static_cast<std::int64_t>(whole);
    } else {
        if (!t.has("steps")) t.missing("steps", "an integer >= 1, or time.duration in s");
        tm.steps = t.whole("steps", 1, std::nullopt);
    }
    // Checked for both ways of giving the length, and blamed on the key that was used.
    const double lasts = static_cast<double>(tm.steps) * tm.dt;
    if (!(lasts <= static_cast<double>(FLT_MAX)))
        t.fail(t.has("steps") ? "steps" : "duration",
               "the run would last " + shortest_text(lasts) + " s, longer than a single-precision time can hold");
}

}  // namespace longwave::scenario::reading
