// Writing a scenario back as TOML.
#pragma once

#include "scenario.hpp"

#include <string>

namespace longwave::scenario {

// The resolved scenario: every key that applies to the chosen kinds, with the
// value the run uses, and the profiles inline, so that the text alone runs the
// case again. parse_scenario(resolved_toml(s), ...) gives a scenario s2 with
// same_case(s, s2). Numbers are written as the shortest text that reads back
// as the same double.
std::string resolved_toml(const scenario& s);

}  // namespace longwave::scenario
