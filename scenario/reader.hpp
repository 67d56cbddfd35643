// Reading and checking a scenario: TOML text, the --set assignments of the
// command line on top of it, defaults filled in, CSV profiles read, and every
// value checked alone and against the others. A failure is one line, a
// scenario_error: "FILE:LINE:COLUMN: KEY: what is wrong".
#pragma once

#include "ends.hpp"
#include "error.hpp"
#include "scenario.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace longwave::scenario {

// Reads the file, applies the assignments ("time.dt=0.05",
// "initial.kind=\"solitary\"", a bare word such as initial.kind=solitary is a
// string) in order, later ones over earlier ones, and checks the result.
// Profile files are found relative to the scenario's folder.
scenario read_scenario(const std::filesystem::path& file, const std::vector<std::string>& sets = {});

// The same from text; `name` stands for the file in messages and in
// scenario::source, and its stem is the default title. Profile files are
// found relative to base_dir.
scenario parse_scenario(std::string_view text, const std::string& name, const std::filesystem::path& base_dir,
                        const std::vector<std::string>& sets = {});

// The check a generated grid's count of cells meets before the cells are
// laid out (their edges and centres, 16 bytes a cell, the bulk of a reading):
// called with the scenario as read so far, grid.nodes the count, and throws
// to refuse it. The tool sets its memory check here once, before any command
// reads; none by default.
void check_generated_grids_with(void (*check)(const scenario&));

// Equal settings: the same run, whatever file or assignment gave each value
// and whichever file a profile was read from (source, positions and the
// profiles' file names are left out).
bool same_case(const scenario& a, const scenario& b);

}  // namespace longwave::scenario
