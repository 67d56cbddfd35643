// The one kind of failure a scenario can have: a single line that says
// where ("FILE:LINE:COLUMN", "FILE" alone, or "--set KEY=VALUE"), which key,
// and what is wrong with it.
#pragma once

#include <stdexcept>

namespace longwave::scenario {

struct scenario_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace longwave::scenario
