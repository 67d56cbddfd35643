// The run log (console.txt): the progress lines and the closing report in
// the form of one of the three programs, so that a preset's log is that
// program's standard output byte for byte.
#pragma once

#include "runup_core.hpp"
#include "scenario.hpp"
#include "unit_table.hpp"

#include <cstdint>
#include <span>

namespace longwave::runner {

using runup::level_extremes;

class run_log {
public:
    run_log(unit_table& console, scenario::run_log kind, std::int64_t steps, std::int64_t interval, int probe_node);

    // Before step m: the progress line when one is due. level and exact hold
    // nodes 1..N as the previous step left them (exact may be empty).
    void before_step(std::int64_t m, std::span<const float> level, std::span<const float> exact);

    // After the last step: the extremes (bay and beach logs) and the end line.
    void close(const level_extremes& extremes, std::int64_t steps);

private:
    float percent_done(std::int64_t m) const;

    unit_table& console_;
    scenario::run_log kind_;
    std::int64_t interval_;
    int probe_;
    float inv_n_steps_;
};

}  // namespace longwave::runner
