/*
 * Writes progress lines during the steps and a closing report after them, both through the shared
 * unit table. The kind picks the wording, and percentages come from a single-precision reciprocal
 * of the step count fixed at construction, which must not be zero.
 */
#include "run_log.hpp"

#include "float_discipline.hpp"

namespace longwave::runner {
namespace {

constexpr float cm_to_m = 0.00999999978f;

}  // namespace

run_log::run_log(unit_table& console, scenario::run_log kind, std::int64_t steps, std::int64_t interval,
                 int probe_node)
    : console_(console), kind_(kind), interval_(interval), probe_(probe_node),
      inv_n_steps_(f32(1.0 / static_cast<double>(f32(static_cast<double>(steps))))) {}

float run_log::percent_done(std::int64_t m) const {
    // The rounded reciprocal shows: step 250 of 1000 gives about 25.000002, not 25.
    return f32(100.0 * static_cast<double>(m) * d(inv_n_steps_));
}

void run_log::before_step(std::int64_t m, std::span<const float> level, std::span<const float> exact) {
    // An interval of 100 reports steps 1, 101, 201; an interval of 1 makes both sides 0 and
    // reports each step. Zero is not allowed.
    if (m % interval_ != 1 % interval_) return;
    if (kind_ == scenario::run_log::bay) {
        // probe_ counts from 1 and must lie within level.
        const std::size_t k = static_cast<std::size_t>(probe_ - 1);
        const float at_probe = exact.empty() ? 0.0f : exact[k];
        console_.write_console({percent_done(m), " % done  Slevels ", f32(d(cm_to_m) * d(level[k])),
                                f32(d(cm_to_m) * d(at_probe))});
    } else {
        console_.write_console({percent_done(m), " % done"});
    }
}

void run_log::close(const level_extremes& e, std::int64_t steps) {
    switch (kind_) {
        case scenario::run_log::beach:
            console_.write_console({"SLMAX=", e.slmax, " at time M = ", e.m_max});
            console_.write_console({"SLMIN=", e.slmin, " at time M = ", e.m_min});
            console_.write_console({"DONE"});
            break;
        case scenario::run_log::bay:
            console_.write_console({"SLMAX=", e.slmax, " at time step ", e.m_max});
            console_.write_console({"SLMIN=", e.slmin, " at time step ", e.m_min});
            console_.write_console({" DONE"});
            break;
        case scenario::run_log::channel: console_.write_console({"MO=", steps + 1, " DONE"}); break;
    }
}

}  // namespace longwave::runner
