// Which ends of a scenario need water over their bed: a rule the reader
// checks on the still water and the run names when a level stops being a
// number.
#pragma once

#include "scenario.hpp"

namespace longwave::scenario {

// Whether an end must stand in water: a driven end (sine, pulse, series),
// where the wave enters, always; a radiating end when the other end is a
// wall, since otherwise it may lie on the land behind a beach (as the plane
// beach's landward end does), where a wave that reaches it leaves.
bool end_needs_water(const scenario& s, bool left);

}  // namespace longwave::scenario
