// What a scenario's TOML text may hold before it is parsed: keys of a few
// dotted parts and values nested a few levels deep. The parser follows
// both by recursion, so a hostile text of thousands of parts would exhaust
// the stack; a scenario's own keys have at most three parts
// (output.gauges[1].x) and its values nest at most three deep.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace longwave::scenario {

inline constexpr std::size_t max_key_parts = 16;
inline constexpr std::size_t max_value_depth = 16;

// Throws scenario_error "PLACE:LINE:COLUMN: what" (PLACE alone when
// `located` is false, for the text of an assignment) at the first key of
// more than max_key_parts parts or the first value nested deeper than
// max_value_depth. A text that is not TOML otherwise is left to the parser.
void check_toml_nesting(std::string_view text, const std::string& place, bool located = true);

}  // namespace longwave::scenario
