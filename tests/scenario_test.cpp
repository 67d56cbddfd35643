// Scenarios: tables of small scenario files, each either read into the
// values it resolves to or refused with its one-line message; the --set
// assignments; the resolved TOML read back into the same case; and errors
// placed after the reading.
#include "csv_table.hpp"
#include "geometry.hpp"
#include "reader.hpp"
#include "texts.hpp"
#include "test_support.hpp"
#include "writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace sc = longwave::scenario;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

// Lines 1-6: a grid of five nodes 10 m apart (x from 0 to 40 m), four steps.
const std::string grid_time = "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 4\n";
// Lines 7-9.
const std::string flat = "[bathymetry]\nkind = \"flat\"\ndepth = 2.0\n";
const std::string base = grid_time + flat;
// Lines 7-10: a 1:20 beach, 2 m deep offshore, dry beyond x = 40 m.
const std::string beach = "[bathymetry]\nkind = \"plane_beach\"\noffshore_depth = 2.0\nslope = 0.05\n";
// Lines 7-10: a bay 20 m deep on its axis at x = 20 m, dry at both ends.
const std::string bay = "[bathymetry]\nkind = \"parabolic_bay\"\ncentre_depth = 20.0\nhalf_width = 20.0\n";

using file_list = std::vector<std::pair<std::string, std::string>>;

// The scenario as case.toml in a folder of its own, with the files beside
// it; messages are compared with the folder left out.
struct case_folder {
    temp_dir dir;
    // Writes the scenario first and then the files it names. Names are relative to the folder,
    // which is where a relative file key in case.toml is looked up. The object has to outlive the
    // reading, and it also outlives the checks that compare a stored path with dir.file().
    explicit case_folder(const std::string& scenario, const file_list& files = {}) {
        write_file(dir.file("case.toml"), scenario);
        for (const auto& [name, text] : files) {
            // A name such as "start/state.csv" needs its subfolder before it can be written. For a
            // plain name the parent is the temporary folder itself, and create_directories accepts
            // a folder that already exists without an error.
            std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
            write_file(dir.file(name), text);
        }
    }
    std::string scenario_file() const { return dir.file("case.toml"); }
    // Takes the folder with its slash out of the text, so that a message can be compared whole
    // although the folder's name differs from run to run: "<folder>/bed.csv:2: ..." becomes
    // "bed.csv:2: ...".
    std::string message(const std::exception& e) const {
        std::string m = e.what();
        const std::string folder = dir.path() + "/";
        // One message can hold the path more than once, so the search starts again after each
        // removal. It ends because the text gets shorter each time.
        for (auto at = m.find(folder); at != std::string::npos; at = m.find(folder)) m.erase(at, folder.size());
        return m;
    }
};

// One row of the refusal tables. The fields are filled by position, so a row gives them in this
// order, with {} for no files or no assignments.
struct error_case {
    // Becomes the last part of the test's name. GoogleTest takes letters, digits and underscores
    // there, and wants the names unique within one instantiated table.
    std::string name;
    std::string scenario;
    // Pairs of file name and text, written beside case.toml. A CSV file that is left out here is
    // how the "cannot be read" cases are made.
    file_list files;
    // What would follow --set on a command line, in order; where two assignments give the same
    // key, the later one holds.
    std::vector<std::string> sets;
    std::string message;  // the whole line; one ending in "..." is compared up to there
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name with a
// failing test. Without it the parameter would be shown as a dump of the object's bytes.
void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }
// Name generator passed to the INSTANTIATE lines below: tests end in the row's name instead of its
// index, so a row inserted in the middle of a table does not rename the ones after it.
std::string case_name(const ::testing::TestParamInfo<error_case>& param) { return param.param.name; }

// Empty fixture that carries the row as its parameter; the tables below are tied to it by the
// INSTANTIATE lines further down, and one test body serves them all.
class RefusedScenario : public ::testing::TestWithParam<error_case> {};

// Three outcomes: the reader accepts the scenario and FAIL reports it; it throws scenario_error
// and the text is compared; or it throws something else, which is not caught here and which
// GoogleTest reports as a failure of the test.
TEST_P(RefusedScenario, OneLineNamesThePlaceTheKeyAndTheFault) {
    const error_case& c = GetParam();
    const case_folder folder(c.scenario, c.files);
    try {
        const sc::scenario s = sc::read_scenario(folder.scenario_file(), c.sets);
        // Reached when nothing was thrown. FAIL records the failure and returns from the test, and
        // the expected text shows which refusal has gone missing.
        FAIL() << "read without error; expected: " << c.message;
    } catch (const sc::scenario_error& e) {
        const std::string m = folder.message(e);
        // Checked apart from the comparison, because a message given with "..." is compared at its
        // head alone and a line break in its tail would otherwise pass.
        EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        // The dots are cut off and the rest must open the message: "case.toml:11:..." asks for the
        // 13 characters "case.toml:11:" and leaves the column and the parser's own wording open.
        // The size test keeps a bare "..." from matching everything, since its head would be
        // empty.
        if (c.message.size() > 3 && c.message.ends_with("...")) {
            const std::string head = c.message.substr(0, c.message.size() - 3);
            // substr stops at the end of the text, so a message shorter than the head compares
            // unequal instead of throwing.
            EXPECT_EQ(m.substr(0, head.size()), head) << m;
        } else {
            EXPECT_EQ(m, c.message);
        }
    }
}

const std::vector<error_case> syntax_and_keys = {
    {"TomlSyntax", base + "[model]\nkind = \"fv\n", {}, {}, "case.toml:11:..."},
    {"UnknownSection", base + "[gird]\nnodes = 5\n", {}, {}, "case.toml:10:2: gird: unknown key (did you mean \"grid\"?)"},
    {"UnknownKeySuggestsTheNearest", grid_time + beach.substr(0, beach.size() - 13) + "slop = 0.05\n", {}, {},
     "case.toml:10:1: bathymetry.slop: unknown key (did you mean \"slope\"?)"},
    {"UnknownKeyFarFromAllListsThem", base + "[left]\nkind = \"wall\"\nwavelength = 3\n", {}, {},
     "case.toml:12:1: left.wavelength: unknown key (known here: kind, amplitude, period, periods, file, t, level, velocity, relaxation_width)"},
    {"KeyOfAnotherKind", base + "slope = 0.1\n", {}, {}, "case.toml:10:1: bathymetry.slope: does not apply to bathymetry kind \"flat\""},
    {"SectionNotATable", "model = \"fv\"\n" + base, {}, {}, "case.toml:1:9: model: expected a table, got a string"},
    {"MissingRequiredInTable", "[grid]\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 4\n" + flat, {}, {},
     "case.toml:1:1: grid.nodes: missing (an integer >= 5)"},
    {"MissingSection", grid_time, {}, {},
     "case.toml: bathymetry.kind: missing (\"plane_beach\", \"parabolic_bay\", \"flat\" or \"profile\")"},
    {"UnknownKindValue", base + "[model]\nkind = \"runnup\"\n", {}, {},
     "case.toml:11:8: model.kind: unknown value \"runnup\" (expected \"runup\", \"linear4\", \"fv\" or \"sgn\")"},
};

// Several rows stop after [grid], with no [time] or bed: the grid's own fault must be reported
// before the missing tables. An integer is accepted where a number is expected, so dx = 0 fails on
// its range and not on its type. The relaxation rows separate two bounds: 4 m fails against a 10 m
// cell, while with 0.5 m cells 1.5 m passes that test and fails against 2 m of water. An initial
// level of 0.5 m makes the water 2.5 m deep, so 2.2 m is refused too.
const std::vector<error_case> types_and_ranges = {
    {"NumberGotString", "[grid]\nnodes = 5\ndx = \"10\"\n", {}, {}, "case.toml:3:6: grid.dx: expected a number, got the string \"10\""},
    {"IntegerGotFloat", "[grid]\nnodes = 5.0\n", {}, {}, "case.toml:2:9: grid.nodes: expected an integer, got a floating-point number"},
    {"BooleanGotString", base + "[output]\nexact = \"yes\"\n", {}, {},
     "case.toml:11:9: output.exact: expected a boolean (true or false), got a string"},
    {"Infinite", "[grid]\nnodes = 5\ndx = inf\n", {}, {}, "case.toml:3:6: grid.dx: not a finite number: inf"},
    {"NotANumber", base + "[initial]\nlevel = nan\n", {}, {}, "case.toml:11:9: initial.level: not a finite number: nan"},
    {"TooFewNodes", "[grid]\nnodes = 4\ndx = 10.0\n", {}, {}, "case.toml:2:9: grid.nodes: must be >= 5, got 4"},
    {"ZeroSpacing", "[grid]\nnodes = 5\ndx = 0\n", {}, {}, "case.toml:3:6: grid.dx: must be > 0, got 0"},
    {"NegativeStep", "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = -0.5\nsteps = 4\n", {}, {},
     "case.toml:5:6: time.dt: must be > 0, got -0.5"},
    {"ZeroGravity", base + "[model]\ng = 0.0\n", {}, {}, "case.toml:11:5: model.g: must be > 0, got 0"},
    {"ShorelinePasses", base + "[model]\nshoreline_passes = 3\n", {}, {},
     "case.toml:11:20: model.shoreline_passes: must be 1 or 2, got 3"},
    {"Limiter", base + "[model]\nkind = \"fv\"\nlimiter = \"superbee\"\n", {}, {},
     "case.toml:12:11: model.limiter: unknown value \"superbee\" (expected \"minmod\", \"mc\" or \"vanleer\")"},
    {"CourantAboveLimit", base + "[model]\nkind = \"fv\"\ncfl = 0.95\n", {}, {},
     "case.toml:12:7: model.cfl: must be > 0 and <= 0.9, got 0.95"},
    {"DispersionParameterOutOfRange", base + "[model]\nkind = \"sgn\"\ndispersion_alpha = 2.5\n", {}, {},
     "case.toml:12:20: model.dispersion_alpha: must lie in [1, 2], got 2.5"},
    {"BreakingStopAboveOnset", base + "[model.breaking]\nonset = 0.3\nstop = 0.5\n", {}, {},
     "case.toml:12:8: model.breaking.stop: must not exceed onset (0.3), got 0.5"},
    {"BreakingUnknownKey", base + "[model.breaking]\ngamma = 0.5\n", {}, {},
     "case.toml:11:1: model.breaking.gamma: unknown key (known here: enabled, onset, stop, reach)"},
    {"RelaxationOnAWall", base + "[left]\nkind = \"wall\"\nrelaxation_width = 2.0\n", {}, {},
     "case.toml:12:1: left.relaxation_width: does not apply to left kind \"wall\""},
    {"NegativeRelaxation", base + "[left]\nkind = \"radiating\"\nrelaxation_width = -2.0\n", {}, {},
     "case.toml:12:20: left.relaxation_width: must be >= 0, got -2"},
    // The runup and linear4 solvers' open ends hold their level about the
    // datum: a rest level other than 0 would drain through them.
    {"RestLevelBesideARunupOpenEnd", base + "[initial]\nkind = \"rest\"\nlevel = 0.1\n[left]\nkind = \"radiating\"\n", {}, {},
     "case.toml:12:9: initial.level: under model kind \"runup\" the left end (\"radiating\") holds its level about the "
     "datum, 0 m: water at rest at 0.1 m would drain through it towards 0 m (fv and sgn hold the water's own still "
     "level); put the datum at the still water (the bed 0.1 m lower) or make that end a wall"},
    {"RestLevelBesideALinear4DrivenEnd", base + "[initial]\nkind = \"rest\"\nlevel = -0.25\n[left]\nkind = \"wall\"\n",
     {}, {"model.kind=linear4", "right.kind=radiating"},
     "case.toml:12:9: initial.level: under model kind \"linear4\" the right end (\"radiating\") holds its level about "
     "the datum, 0 m: water at rest at -0.25 m would drain through it..."},
    // An SGN zone spans at least one cell and the water's depth at its end;
    // the solvers that ignore the key do not judge it.
    {"RelaxationUnderOneCell",
     base + "[model]\nkind = \"sgn\"\n[left]\nkind = \"sine\"\namplitude = 0.1\nperiod = 10\nrelaxation_width = 4.0\n",
     {}, {},
     "case.toml:16:20: left.relaxation_width: a relaxation zone 4 m wide is narrower than the end cell (10 m): it holds "
     "no cell to blend, and the end is driven through its ghost cells alone, absorbing nothing; give at least 10 m, or "
     "0 for an end without a zone"},
    {"RelaxationSpongeUnderOneCell", base + "[model]\nkind = \"sgn\"\n[right]\nkind = \"radiating\"\nrelaxation_width = 4.0\n",
     {}, {},
     "case.toml:14:20: right.relaxation_width: a relaxation zone 4 m wide is narrower than the end cell (10 m): it "
     "holds no cell to blend, and is no sponge; give at least 10 m, or 0 for an end without a zone"},
    {"RelaxationUnderTheDepth",
     "[grid]\nnodes = 5\ndx = 0.5\n[time]\ndt = 0.05\nsteps = 4\n" + flat +
         "[model]\nkind = \"sgn\"\n[right]\nkind = \"radiating\"\nrelaxation_width = 1.5\n",
     {}, {},
     "case.toml:14:20: right.relaxation_width: a relaxation zone 1.5 m wide is narrower than the water at the end (2 m "
     "deep): blended over less than the depth, the sponge stirs the water it should calm (sponges of 0.12 to 0.5 "
     "depths stopped their runs unstable); give at least 2 m, or 0 for an end without a zone"},
    {"RelaxationGeneratingUnderTheDepth",
     "[grid]\nnodes = 5\ndx = 0.5\n[time]\ndt = 0.05\nsteps = 4\n" + flat +
         "[model]\nkind = \"sgn\"\n[left]\nkind = \"sine\"\namplitude = 0.1\nperiod = 10\nrelaxation_width = 1\n",
     {}, {},
     "case.toml:16:20: left.relaxation_width: a relaxation zone 1 m wide is narrower than the water at the end (2 m "
     "deep): blended over less than the depth, the zone sends a wrong wave (crests up to 10 times the amplitude, or a "
     "run that blows up); give at least 2 m, or 0 for an end without a zone"},
    {"RelaxationUnderTheDepthOfAnInitialLevel",
     "[grid]\nnodes = 5\ndx = 0.5\n[time]\ndt = 0.05\nsteps = 4\n" + flat +
         "[initial]\nkind = \"rest\"\nlevel = 0.5\n[model]\nkind = \"sgn\"\n[right]\nkind = \"radiating\"\n",
     {}, {"right.relaxation_width=2.2"},
     "--set right.relaxation_width=2.2: right.relaxation_width: a relaxation zone 2.2 m wide is narrower than the water "
     "at the end (2.5 m deep)..."},
    {"NegativeFlatLength", grid_time + beach + "flat_length = -1\n", {}, {},
     "case.toml:11:15: bathymetry.flat_length: must be >= 0, got -1"},
    {"NegativeDrag", base + "[friction]\nkind = \"quadratic\"\ncf = -0.003\n", {}, {},
     "case.toml:12:6: friction.cf: must be >= 0, got -0.003"},
    {"MissingDrag", base + "[friction]\nkind = \"quadratic\"\n", {}, {}, "case.toml:10:1: friction.cf: missing (a number >= 0)"},
    {"NegativeDragAlong", base + "[friction]\nkind = \"quadratic\"\nx = [0, 40]\ncf = [0.003, -0.001]\n", {}, {},
     "case.toml:13:14: friction.cf[2]: must be >= 0, got -0.001 at x = 40"},
    {"DragAlongShort", base + "[friction]\nkind = \"manning\"\nx = [0, 30]\nn = [0.02, 0.03]\n", {}, {},
     "case.toml:12:9: friction.x[2]: the profile must cover the grid [0, 40]: x ends at 30"},
    {"DragAlongWithoutX", base + "[friction]\nkind = \"manning\"\nn = [0.02, 0.03]\n", {}, {},
     "case.toml:10:1: friction.file: missing (a CSV file of x, n, or inline arrays of them)"},
    {"DragAlongLengths", base + "[friction]\nkind = \"quadratic\"\nx = [0, 20, 40]\ncf = [0.02, 0.03]\n", {}, {},
     "case.toml:13:6: friction.cf: 2 values, friction.x has 3"},
    {"MinDepthWithoutFriction", base + "[friction]\nmin_depth = 0.1\n", {}, {},
     "case.toml:11:1: friction.min_depth: does not apply to friction kind \"none\""},
    {"ManningKeyOnQuadratic", base + "[friction]\nkind = \"quadratic\"\ncf = 0.003\nn = 0.02\n", {}, {},
     "case.toml:13:1: friction.n: does not apply to friction kind \"quadratic\""},
};

const std::vector<error_case> time_and_models = {
    {"BothStepsAndDuration", "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 4\nduration = 2.0\n", {}, {},
     "case.toml:7:1: time.duration: give time.steps or time.duration, not both"},
    {"NeitherStepsNorDuration", "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\n", {}, {},
     "case.toml:4:1: time.steps: missing (an integer >= 1, or time.duration in s)"},
    {"DurationNotWholeSteps", "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.1\nduration = 1000.05\n", {}, {},
     "case.toml:6:12: time.duration: 1000.05 s is not a whole number of steps of 0.1 s (10000.499999999998)"},
    {"DurationBelowHalfAStep", "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nduration = 0.2\n", {}, {},
     "case.toml:6:12: time.duration: 0.2 s is not a whole number of steps of 0.5 s (0.4)"},
    {"ZeroSteps", "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 0\n", {}, {},
     "case.toml:6:9: time.steps: must be >= 1, got 0"},
    {"NoStepForRunup", "[grid]\nnodes = 5\ndx = 10.0\n[time]\nduration = 2.0\nsteps = 4\n", {}, {},
     "case.toml:4:1: time.dt: missing (a number > 0)"},
    {"AdaptiveFvWithoutRecordSteps", "[model]\nkind = \"fv\"\n[grid]\nnodes = 5\ndx = 10.0\n[time]\nduration = 2.0\n", {}, {},
     "case.toml:6:1: time.dt: missing (a number > 0, s; or, for the adaptive step of model kind \"fv\" or \"sgn\", time.duration "
     "with time.steps, the number of record steps it is cut into)"},
    {"FvKeyOutOfRangeForRunup", base + "[model]\norder = 3\n", {}, {}, "case.toml:11:9: model.order: must be 1 or 2, got 3"},
    {"CourantOutOfRangeForLinear4", base + "[model]\nkind = \"linear4\"\ncfl = 1.5\n", {}, {},
     "case.toml:12:7: model.cfl: must be > 0 and <= 0.9, got 1.5"},
    {"Linear4WithFriction", base + "[model]\nkind = \"linear4\"\n[friction]\nkind = \"manning\"\nn = 0.02\n", {}, {},
     "case.toml:13:8: friction.kind: model kind \"linear4\" has no friction: must be \"none\""},
    {"Linear4DrivenRightEnd", base + "[model]\nkind = \"linear4\"\n[right]\nkind = \"sine\"\namplitude = 1\nperiod = 60\n", {}, {},
     "case.toml:13:8: right.kind: model kind \"linear4\" takes \"wall\" or \"radiating\" here, got \"sine\""},
    {"SineWithoutPeriod", base + "[left]\nkind = \"sine\"\namplitude = 0.5\n", {}, {},
     "case.toml:10:1: left.period: missing (a number > 0)"},
    {"PeriodsOnSine", base + "[left]\nkind = \"sine\"\namplitude = 0.5\nperiod = 60\nperiods = 2\n", {}, {},
     "case.toml:14:1: left.periods: does not apply to left kind \"sine\""},
    {"PulseOfNoPeriods", base + "[right]\nkind = \"pulse\"\namplitude = 0.5\nperiod = 60\nperiods = 0\n", {}, {},
     "case.toml:14:11: right.periods: must be > 0, got 0"},
};

// The beach's still depth is 2 - 0.05 x, so a crest at x = 40 stands over exactly 0 m and is
// refused like dry land; with slope 0.1 the depth at x = 30 is 2 - 3 = -1 m. A crest at 45 is
// reported as outside the grid, not as being on land. The last row has two faults, a tilted
// surface over a flat bed and a key that does not belong, and the key is the one named.
const std::vector<error_case> initial_states = {
    {"SolitaryCrestOutsideGrid", grid_time + beach + "[initial]\nkind = \"solitary\"\nheight = 0.1\ncrest = 45\n", {}, {},
     "case.toml:14:9: initial.crest: must be inside the grid [0, 40], got 45"},
    {"SolitaryCrestOnLand",
     grid_time + "[bathymetry]\nkind = \"plane_beach\"\noffshore_depth = 2.0\nslope = 0.1\n[initial]\nkind = \"solitary\"\nheight = 0.1\ncrest = 30\n",
     {}, {}, "case.toml:14:9: initial.crest: the still depth there is -1 m: a solitary wave needs water under its crest"},
    {"SolitaryCrestAtTheDryEnd", grid_time + beach + "[initial]\nkind = \"solitary\"\nheight = 0.1\ncrest = 40\n", {}, {},
     "case.toml:14:9: initial.crest: the still depth there is 0 m: a solitary wave needs water under its crest"},
    {"SolitaryDirection", base + "[initial]\nkind = \"solitary\"\nheight = 0.1\ncrest = 20\ndirection = \"up\"\n", {}, {},
     "case.toml:14:13: initial.direction: unknown value \"up\" (expected \"right\" or \"left\")"},
    {"SolitaryVelocityLaw", base + "[initial]\nkind = \"solitary\"\nheight = 0.1\ncrest = 20\nvelocity_law = \"linear\"\n", {}, {},
     "case.toml:14:16: initial.velocity_law: unknown value \"linear\" (expected \"long_wave\" or \"permanent_form\")"},
    {"SolitaryOfNoHeight", base + "[initial]\nkind = \"solitary\"\nheight = 0\ncrest = 20\n", {}, {},
     "case.toml:12:10: initial.height: must be > 0, got 0"},
    {"TiltedNeedsTheBay", base + "[initial]\nkind = \"tilted\"\namplitude = 1.0\n", {}, {},
     "case.toml:11:8: initial.kind: \"tilted\" needs bathymetry.kind = \"parabolic_bay\", got \"flat\""},
    {"LevelOfAnotherKind", base + "[initial]\nkind = \"tilted\"\nlevel = 1.0\n", {}, {},
     "case.toml:12:1: initial.level: does not apply to initial kind \"tilted\""},
};

// A wave enters or leaves only through water: a dry open or driven end, and
// a grid with no water at all, are refused, most often a bed given as
// depths where it is an elevation.
const std::vector<error_case> wrong_beds = {
    {"BedGivenAsDepthsUnderASine",
     grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, 40]\nz = [2, -1]\n[left]\nkind = \"sine\"\namplitude = 0.5\n"
                 "period = 60\n",
     {}, {},
     "case.toml:12:8: left.kind: the left end (x = 0 m) is dry: the bed there lies at z = 2 m, the water at 0 m, and a "
     "\"sine\" end needs water over its bed; bathymetry.z is the bed's elevation, positive up and negative under "
     "water: was it given as a depth?"},
    {"SeawardRadiatingEndOnLand",
     grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, 40]\nz = [1, -2]\n[left]\nkind = \"radiating\"\n", {}, {},
     "case.toml:12:8: left.kind: the left end (x = 0 m) is dry: the bed there lies at z = 1 m, the water at 0 m, and a "
     "\"radiating\" end needs water over its bed; ..."},
    {"SeriesEndAboveItsWater",
     grid_time + beach + "[right]\nkind = \"series\"\nt = [0, 2]\nlevel = [0, 0]\n", {}, {},
     "case.toml:12:8: right.kind: the right end (x = 40 m) is dry: the bed there lies at z = 0 m, the water at 0 m, and "
     "a \"series\" end needs water over its bed; the depths of bathymetry kind \"plane_beach\" are positive under water "
     "and negative on land"},
    {"LevelBelowTheRadiatingEnd", grid_time + beach + "[initial]\nlevel = -2.5\n[left]\nkind = \"radiating\"\n", {}, {},
     "case.toml:14:8: left.kind: the left end (x = 0 m) is dry: the bed there lies at z = -2 m, the water at -2.5 m, "
     "and a \"radiating\" end needs water over its bed; ..."},
    {"ProfileOfDryInitialLevel",
     base + "[initial]\nkind = \"profile\"\nx = [0, 40]\nlevel = [-3, 0]\nvelocity = [0, 0]\n[left]\nkind = \"pulse\"\n"
            "amplitude = 1\nperiod = 10\n",
     {}, {}, "case.toml:16:8: left.kind: the left end (x = 0 m) is dry: the bed there lies at z = -2 m, the water at -3 m, ..."},
    {"NoWaterAnywhere", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, 40]\nz = [1, 2]\n", {}, {},
     "case.toml:8:8: bathymetry.kind: no node of the grid is under water at the start; bathymetry.z is the bed's "
     "elevation, positive up and negative under water: was it given as a depth?"},
};

// The smallest bed that is accepted: a header and two points that just cover the grid from 0 to 40
// m.
const std::string bed_csv = "x,z\n0,-2\n40,-1\n";

const std::vector<error_case> profiles = {
    {"InlineNotIncreasing", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, 20, 20, 40]\nz = [-2, -2, -2, -1]\n", {}, {},
     "case.toml:9:13: bathymetry.x[3]: x must increase strictly: 20 follows 20"},
    {"InlineShortOfTheStart", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [5, 40]\nz = [-2, -1]\n", {}, {},
     "case.toml:9:6: bathymetry.x[1]: the profile must cover the grid [0, 40]: x starts at 5"},
    {"InlineShortOfTheEnd", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, 39.5]\nz = [-2, -1]\n", {}, {},
     "case.toml:9:9: bathymetry.x[2]: the profile must cover the grid [0, 40]: x ends at 39.5"},
    {"InlineLengthsDiffer", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, 40]\nz = [-2, -1, 0]\n", {}, {},
     "case.toml:10:5: bathymetry.z: 3 values, bathymetry.x has 2"},
    {"InlineOnePoint", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0]\nz = [-2]\n", {}, {},
     "case.toml:9:5: bathymetry.x: fewer than 2 values (1)"},
    {"InlineElementNotANumber", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, \"40\"]\nz = [-2, -1]\n", {}, {},
     "case.toml:9:9: bathymetry.x[2]: expected a number, got the string \"40\""},
    {"InlineWithoutBed", grid_time + "[bathymetry]\nkind = \"profile\"\nx = [0, 40]\n", {}, {},
     "case.toml:7:1: bathymetry.z: missing (an array of numbers beside bathymetry.x)"},
    {"FileAndInline", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\nx = [0, 40]\n", {{"bed.csv", bed_csv}}, {},
     "case.toml:10:1: bathymetry.x: not with bathymetry.file: give the profile in one place"},
    {"NeitherFileNorInline", grid_time + "[bathymetry]\nkind = \"profile\"\n", {}, {},
     "case.toml:7:1: bathymetry.file: missing (a CSV file of x, z, or inline arrays of them)"},
    {"CsvMissing", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {}, {},
     "bed.csv: bathymetry.file: cannot be read: No such file or directory"},
    {"CsvOneRow", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "x,z\n# only\n0,-2\n\n"}}, {},
     "bed.csv: bathymetry.file: fewer than 2 rows of numbers (1)"},
    {"CsvFieldNotANumber", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n",
     {{"bed.csv", "x,z\n0,-2\n\n20,deep\n40,-1\n"}}, {}, "bed.csv:4: bathymetry.file: z (field 2) is not a decimal number: \"deep\""},
    {"CsvFieldInfinite", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "0,-2\n40,-inf\n"}}, {},
     "bed.csv:2: bathymetry.file: z (field 2) is not a finite number: \"-inf\""},
    {"CsvFieldEmpty", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "0,-2\n40,\n"}}, {},
     "bed.csv:2: bathymetry.file: z (field 2) is empty"},
    // A hexadecimal field (which TOML reads as an integer) is no decimal
    // number, nor a decimal number past the largest double a finite one.
    {"CsvFieldHexadecimal", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "x,z\n0,-2\n0x10,-1\n"}}, {},
     "bed.csv:3: bathymetry.file: x (field 1) is not a decimal number: \"0x10\""},
    {"CsvFieldPastTheLargestDouble", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "0,-2\n40,-1e999\n"}}, {},
     "bed.csv:2: bathymetry.file: z (field 2) is not a finite number: \"-1e999\""},
    {"CsvFieldSignTwice", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "0,-2\n40,+-1\n"}}, {},
     "bed.csv:2: bathymetry.file: z (field 2) is not a decimal number: \"+-1\""},
    {"CsvColumns", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "0,-2\n20,-2,7\n40,-1\n"}}, {},
     "bed.csv:2: bathymetry.file: 3 fields, expected 2 (x, z) (a decimal comma? the file must separate its fields with "
     "commas and write numbers with a decimal point)"},
    {"CsvSemicolons", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "x;z\n0;-2\n40;-1\n"}}, {},
     "bed.csv:1: bathymetry.file: 1 field, expected 2 (x, z) (the line is separated by ';': the file must separate its "
     "fields with commas and write numbers with a decimal point)"},
    {"CsvTabs", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "0\t-2\n40\t-1\n"}}, {},
     "bed.csv:1: bathymetry.file: 1 field, expected 2 (x, z) (the line is separated by tabs: the file must separate its "
     "fields with commas and write numbers with a decimal point)"},
    {"CsvInitialColumns", base + "[initial]\nkind = \"profile\"\nfile = \"start.csv\"\n", {{"start.csv", "x,level\n0,0\n40,0\n"}}, {},
     "start.csv:1: initial.file: 2 fields, expected 3 (x, level, velocity)"},
    {"CsvNotIncreasing", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n",
     {{"bed.csv", "# bed\nx,z\n0,-2\n30,-2\n25,-2\n40,-1\n"}}, {},
     "bed.csv:5: bathymetry.file: x must increase strictly: 25 follows 30"},
    {"CsvShortOfTheEnd", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n", {{"bed.csv", "0,-2\n30,-1\n"}}, {},
     "bed.csv:2: bathymetry.file: the profile must cover the grid [0, 40]: x ends at 30"},
    {"CsvShortOfTheStart", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n",
     {{"bed.csv", "\n\n0.5,-2\n40,-1\n"}}, {}, "bed.csv:3: bathymetry.file: the profile must cover the grid [0, 40]: x starts at 0.5"},
    {"CsvInSubfolderMissing", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"data/bed.csv\"\n", {}, {},
     "data/bed.csv: bathymetry.file: cannot be read: No such file or directory"},
};

// A series end over the run of four steps of 0.5 s: t must reach 2 s.
const std::string series_end = base + "[left]\nkind = \"series\"\n";

const std::vector<error_case> series = {
    {"SeriesNotIncreasing", series_end + "t = [0, 1, 1, 2]\nlevel = [0, 0.1, 0.2, 0.1]\n", {}, {},
     "case.toml:12:12: left.t[3]: t must increase strictly: 1 follows 1"},
    {"SeriesStartsLate", series_end + "t = [0.5, 2]\nlevel = [0, 0.1]\n", {}, {},
     "case.toml:12:6: left.t[1]: the series must cover the run [0, 2] s: t starts at 0.5"},
    {"SeriesEndsEarly", series_end + "t = [0, 1.5]\nlevel = [0, 0.1]\n", {}, {},
     "case.toml:12:9: left.t[2]: the series must cover the run [0, 2] s: t ends at 1.5"},
    {"SeriesEndsEarlyAfterAnAssignment", series_end + "t = [0, 2]\nlevel = [0, 0.1]\n", {}, {"time.steps=5"},
     "case.toml:12:9: left.t[2]: the series must cover the run [0, 2.5] s: t ends at 2"},
    {"SeriesLevelsShort", series_end + "t = [0, 1, 2]\nlevel = [0, 0.1]\n", {}, {},
     "case.toml:13:9: left.level: 2 values, left.t has 3"},
    {"SeriesVelocitiesShort", series_end + "t = [0, 2]\nlevel = [0, 0.1]\nvelocity = [0]\n", {}, {},
     "case.toml:14:12: left.velocity: 1 value, left.t has 2"},
    // A --set that makes the columns' lengths differ is named, not the
    // file's column it no longer matches.
    {"SeriesTimesShortenedByAnAssignment", series_end + "t = [0, 2]\nlevel = [0, 0.1]\n", {}, {"left.t=[0]"},
     "--set left.t=[0]: left.t: 1 value, left.level has 2"},
    {"SeriesLevelsShortenedByAnAssignment", series_end + "t = [0, 1, 2]\nlevel = [0, 0.1, 0]\n", {}, {"left.level=[0, 1]"},
     "--set left.level=[0, 1]: left.level: 2 values, left.t has 3"},
    {"SeriesWithoutLevel", series_end + "t = [0, 2]\n", {}, {},
     "case.toml:10:1: left.level: missing (an array of numbers beside left.t)"},
    {"SeriesOfNothing", series_end, {}, {},
     "case.toml:10:1: left.file: missing (a CSV file of t, level, velocity (optional), or inline arrays of them)"},
    {"SeriesAmplitude", series_end + "t = [0, 2]\nlevel = [0, 0.1]\namplitude = 1\n", {}, {},
     "case.toml:14:1: left.amplitude: does not apply to left kind \"series\""},
    {"SeriesFileAndInline", series_end + "file = \"end.csv\"\nlevel = [0, 0.1]\n", {{"end.csv", "0,0\n2,0\n"}}, {},
     "case.toml:13:1: left.level: not with left.file: give the series in one place"},
    {"SeriesCsvOfOneColumn", series_end + "file = \"end.csv\"\n", {{"end.csv", "t\n0\n2\n"}}, {},
     "end.csv:1: left.file: 1 field, expected 2 or 3 (t, level, velocity)"},
    {"SeriesCsvRowsDiffer", series_end + "file = \"end.csv\"\n", {{"end.csv", "0,0,0\n1,0\n2,0,0\n"}}, {},
     "end.csv:2: left.file: 2 fields, expected 3 (t, level, velocity)"},
    {"SeriesCsvEndsEarly", series_end + "file = \"end.csv\"\n", {{"end.csv", "t,level\n0,0\n1.9,0.1\n"}}, {},
     "end.csv:3: left.file: the series must cover the run [0, 2] s: t ends at 1.9"},
    {"SeriesCsvNotANumber", series_end + "file = \"end.csv\"\n", {{"end.csv", "0,0\n2,high\n"}}, {},
     "end.csv:2: left.file: level (field 2) is not a decimal number: \"high\""},
    {"SeriesForLinear4", base + "[model]\nkind = \"linear4\"\n[left]\nkind = \"series\"\nt = [0, 2]\nlevel = [0, 0]\n", {}, {},
     "case.toml:13:8: left.kind: model kind \"linear4\" takes \"wall\", \"radiating\", \"sine\" or \"pulse\" here, got \"series\""},
    // A paddle's velocity is a series of its own: t and velocity.
    {"PaddleUnderRunup", base + "[left]\nkind = \"paddle\"\nt = [0, 2]\nvelocity = [0, 0.1]\n", {}, {},
     "case.toml:11:8: left.kind: a paddle end needs model kind \"fv\" or \"sgn\", got \"runup\""},
    {"PaddleForLinear4", base + "[model]\nkind = \"linear4\"\n[left]\nkind = \"paddle\"\nt = [0, 2]\nvelocity = [0, 0]\n", {}, {},
     "case.toml:13:8: left.kind: a paddle end needs model kind \"fv\" or \"sgn\", got \"linear4\""},
    {"PaddleWithALevel",
     base + "[model]\nkind = \"sgn\"\n[left]\nkind = \"paddle\"\nt = [0, 2]\nvelocity = [0, 0.1]\nlevel = [0, 0]\n", {}, {},
     "case.toml:16:1: left.level: does not apply to left kind \"paddle\""},
    {"PaddleWithoutVelocity", base + "[model]\nkind = \"fv\"\n[right]\nkind = \"paddle\"\nt = [0, 2]\n", {}, {},
     "case.toml:12:1: right.velocity: missing (an array of numbers beside right.t)"},
    {"PaddleEndsEarly", base + "[model]\nkind = \"fv\"\n[left]\nkind = \"paddle\"\nfile = \"paddle.csv\"\n",
     {{"paddle.csv", "t,velocity\n0,0\n1.5,0.1\n"}}, {},
     "paddle.csv:3: left.file: the series must cover the run [0, 2] s: t ends at 1.5"},
};

const std::vector<error_case> outputs = {
    {"FormatUnknown", base + "[output]\nformat = [\"text\", \"hdf5\"]\n", {}, {},
     "case.toml:11:19: output.format[2]: unknown value \"hdf5\" (expected \"text\" or \"netcdf\")"},
    {"FormatTwice", base + "[output]\nformat = [\"netcdf\", \"netcdf\"]\n", {}, {},
     "case.toml:11:21: output.format[2]: \"netcdf\" given twice"},
    {"FormatEmpty", base + "[output]\nformat = []\n", {}, {},
     "case.toml:11:10: output.format: empty: give \"text\" or \"netcdf\", or both"},
    {"LevelExactWithoutExact", base + "[output]\ntext = \"level_exact\"\n", {}, {},
     "case.toml:11:8: output.text: \"level_exact\" needs output.exact = true"},
    {"ExactNeedsTheBay", base + "[output]\nexact = true\n", {}, {},
     "case.toml:11:9: output.exact: needs bathymetry.kind = \"parabolic_bay\", got \"flat\""},
    {"ExactNeedsTheTiltedSurface", grid_time + bay + "[output]\nexact = true\n", {}, {},
     "case.toml:12:9: output.exact: needs initial.kind = \"tilted\", got \"rest\""},
    {"BayLogNeedsExact", base + "[output]\nlog = \"bay\"\n", {}, {}, "case.toml:11:7: output.log: \"bay\" needs output.exact = true"},
    {"SnapshotStepsNotIncreasing", base + "[output]\nsnapshot_steps = [1, 3, 3]\n", {}, {},
     "case.toml:11:25: output.snapshot_steps[3]: steps must increase: 3 follows 3"},
    {"SnapshotStepBeyondTheRun", base + "[output]\nsnapshot_steps = [2, 5]\n", {}, {},
     "case.toml:11:22: output.snapshot_steps[2]: must be a step from 1 to 4, got 5"},
    {"SnapshotStepsWithInterval", base + "[output]\nsnapshot_interval = 2\nsnapshot_steps = [2]\n", {}, {},
     "case.toml:11:1: output.snapshot_interval: does not apply with output.snapshot_steps"},
    {"SnapshotIntervalZero", base + "[output]\nsnapshot_interval = 0\n", {}, {},
     "case.toml:11:21: output.snapshot_interval: must be >= 1, got 0"},
    {"NodeStrideForLevelVelocity", base + "[output]\nnode_stride = 2\n", {}, {},
     "case.toml:11:1: output.node_stride: does not apply to output.text = \"level_velocity\""},
    {"GaugeOutsideGrid", base + "[output]\ngauges = [{ x = 10 }, { x = 41, name = \"far\" }]\n", {}, {},
     "case.toml:11:29: output.gauges[2].x: must be inside the grid [0, 40], got 41"},
    {"GaugeNamesUnique", base + "[output]\ngauges = [{ x = 10, name = \"a\" }, { x = 20, name = \"a\" }]\n", {}, {},
     "case.toml:11:52: output.gauges[2].name: the name \"a\" is taken by output.gauges[1]"},
    {"GaugeDefaultNameTaken", base + "[output]\ngauges = [{ x = 10, name = \"gauge2\" }, { x = 20 }]\n", {}, {},
     "case.toml:11:40: output.gauges[2].name: the name \"gauge2\" is taken by output.gauges[1]"},
    {"GaugeUnknownKey", base + "[[output.gauges]]\nx = 10\nnmae = \"a\"\n", {}, {},
     "case.toml:12:1: output.gauges[1].nmae: unknown key (did you mean \"name\"?)"},
    {"GaugeNotATable", base + "[output]\ngauges = [10.0]\n", {}, {},
     "case.toml:11:11: output.gauges[1]: expected a table such as { x = 500.0, name = \"offshore\" }, got a floating-point number"},
    {"RunupDepthZero", base + "[output]\nrunup_depth = 0.0\n", {}, {},
     "case.toml:11:15: output.runup_depth: must be > 0, got 0"},
    {"ArrivalLevelNegative", base + "[output]\narrival_level = -0.01\n", {}, {},
     "case.toml:11:17: output.arrival_level: must be > 0, got -0.01"},
    {"ProbeWithoutBayLog", base + "[output]\nprobe_x = 20\n", {}, {},
     "case.toml:11:1: output.probe_x: does not apply to output.log = \"beach\""},
    {"ProbeOutsideGrid",
     grid_time + bay + "[initial]\nkind = \"tilted\"\namplitude = 1\n[output]\nexact = true\nlog = \"bay\"\nprobe_x = -1\n", {}, {},
     "case.toml:17:11: output.probe_x: must be inside the grid [0, 40], got -1"},
};

const std::vector<error_case> assignments = {
    {"SetNotAnAssignment", base, {}, {"time.dt"}, "--set time.dt: expected KEY=VALUE"},
    {"SetBadValue", base, {}, {"time.dt=0.0.5"}, "--set time.dt=0.0.5: time.dt: expected a number, got the string \"0.0.5\""},
    {"SetUnknownKey", base, {}, {"time.dtt=0.1"}, "--set time.dtt=0.1: time.dtt: unknown key (did you mean \"dt\"?)"},
    {"SetUnknownSection", base, {}, {"frictoin.kind=manning"},
     "--set frictoin.kind=manning: frictoin: unknown key (did you mean \"friction\"?)"},
    {"SetWrongType", base, {}, {"time.dt=fast"}, "--set time.dt=fast: time.dt: expected a number, got the string \"fast\""},
    {"SetDecimalComma", base, {}, {"time.dt=0,5"},
     "--set time.dt=0,5: time.dt: expected a number, got the string \"0,5\" (numbers take a decimal point: 0.5)"},
    {"SetKeyOfAnotherTable", base, {}, {"left.n=0.03"},
     "--set left.n=0.03: left.n: unknown key in [left]; n belongs to [friction] (friction.n)"},
    {"SetKeyOfSeveralTables", base, {}, {"grid.amplitude=1"},
     "--set grid.amplitude=1: grid.amplitude: unknown key in [grid]; amplitude belongs to [initial] (initial.amplitude), "
     "[left] (left.amplitude) or [right] (right.amplitude)"},
    {"SetTableAtTheTopLevel", base, {}, {"dt=0.1"}, "--set dt=0.1: dt: unknown key at the top level; dt belongs to [time] (time.dt)"},
    {"SetBareWordWhereANumberBelongs", base, {}, {"grid.dx=ten.5"},
     "--set grid.dx=ten.5: grid.dx: expected a number, got the string \"ten.5\""},
    {"SetBrokenArrayKeepsTomlSyntax", base, {}, {"output.format=[text"},
     "--set output.format=[text: output.format: not a TOML key and value (..."},
    {"SetKindOfATableTheFileFills", base + "[friction]\nkind = \"manning\"\nn = 0.03\n", {}, {"friction.kind=none"},
     "case.toml:12:1: friction.n: does not apply to friction kind \"none\" (the scenario file gives it; --set "
     "friction.kind keeps the file's other friction keys: give the table whole with --set 'friction={kind=\"none\"}')"},
    {"SetOutOfRange", base, {}, {"grid.nodes=3"}, "--set grid.nodes=3: grid.nodes: must be >= 5, got 3"},
    {"SetIntoAValue", base, {}, {"bathymetry.kind.x=1"},
     "--set bathymetry.kind.x=1: bathymetry.kind: the scenario gives a string here, not a table"},
    {"SetKeyOfAnotherKind", base, {}, {"bathymetry.slope=0.1"},
     "--set bathymetry.slope=0.1: bathymetry.slope: does not apply to bathymetry kind \"flat\" (the kind comes from the "
     "scenario file; --set bathymetry.slope keeps the file's other bathymetry keys: give the table whole with --set "
     "'bathymetry={kind=\"...\", slope=...}')"},
    {"SetKindLeavesTheOldKeys", base, {}, {"bathymetry.kind=plane_beach"},
     "case.toml:9:1: bathymetry.depth: does not apply to bathymetry kind \"plane_beach\" (the scenario file gives it; --set "
     "bathymetry.kind keeps the file's other bathymetry keys: give the table whole with --set "
     "'bathymetry={kind=\"plane_beach\", ...}')"},
    {"SetMissingValueOfNewKind", base, {}, {"left.kind=sine", "left.period=60"},
     "--set left.kind=sine: left.amplitude: missing (a finite number)"},
    // The same where the file has the table: the kind's assignment asks for
    // the key, not the file's table.
    {"SetMissingValueOfNewKindOverTheFilesTable", base + "[left]\nkind = \"radiating\"\n", {}, {"left.kind=sine"},
     "--set left.kind=sine: left.amplitude: missing (a finite number)"},
    {"MissingValueOfTheFilesKind", base + "[left]\nkind = \"sine\"\namplitude = 0.1\n", {}, {},
     "case.toml:10:1: left.period: missing (a number > 0)"},
};

// A moving seafloor under the finite volumes: lines 10-11 are [model] and
// its kind, [source] starts on line 12.
const std::string fv_base = base + "[model]\nkind = \"fv\"\n";
const std::string fault = fv_base + "[source]\nkind = \"okada\"\ntop_x = 10\ntop_depth = 5\ndip = 30\nwidth = 20\nslip = 1\n";
const std::string motion = fv_base + "[source]\nkind = \"table\"\n";

// The model kind is judged before the source's own keys: the first row lacks every fault value and
// is refused for running under runup. The lower and upper bounds of dip give different messages,
// as 0 and 91 show. A CSV table is read as blocks of equal t, each with the same x as the first
// block: a block that differs is refused at the line that differs, a block that stops short at its
// last line.
const std::vector<error_case> sources = {
    {"SourceUnderRunup", base + "[source]\nkind = \"okada\"\n", {}, {},
     "case.toml:11:8: source.kind: a moving seafloor needs model kind \"fv\" or \"sgn\", got \"runup\""},
    {"SourceUnknownKind", fv_base + "[source]\nkind = \"landslide\"\n", {}, {},
     "case.toml:13:8: source.kind: unknown value \"landslide\" (expected \"none\", \"table\" or \"okada\")"},
    {"FaultWithoutWidth", fv_base + "[source]\nkind = \"okada\"\ntop_x = 1\ntop_depth = 5\ndip = 30\nslip = 1\n", {}, {},
     "case.toml:12:1: source.width: missing (a number > 0)"},
    {"FaultDipBeyondVertical", fault, {}, {"source.dip=91"},
     "--set source.dip=91: source.dip: must be > 0 and <= 90 degrees, got 91"},
    {"FaultDipZero", fault, {}, {"source.dip=0"}, "--set source.dip=0: source.dip: must be > 0, got 0"},
    // A fault beyond any of the Earth's, whose figures would take the bed's
    // digits away, is refused; the bounds themselves are faults enough.
    {"FaultSlipBeyondAnyEarthquake", fault, {}, {"source.slip=1e30"},
     "--set source.slip=1e30: source.slip: must be at most 100 m in magnitude (above the largest slips inferred for "
     "any earthquake, 50 to 80 m off Tohoku in 2011), got 1e+30"},
    {"FaultSlipNegativeBeyondAnyEarthquake", fault, {}, {"source.slip=-100.5"},
     "--set source.slip=-100.5: source.slip: must be at most 100 m in magnitude..."},
    {"FaultWiderThanAnyRupture", fault, {}, {"source.width=1.5e6"},
     "--set source.width=1.5e6: source.width: must be at most 1000000 m (five times the widest ruptures known, about "
     "200 km down the dip), got 1500000"},
    {"FaultDeeperThanAnyEarthquake", fault, {}, {"source.top_depth=8e5"},
     "--set source.top_depth=8e5: source.top_depth: must be at most 700000 m (no earthquake is known deeper than about "
     "700 km), got 800000"},
    {"FaultFartherThanTheEarthAllows", fault, {}, {"source.top_x=-3e7"},
     "--set source.top_x=-3e7: source.top_x: must be at most 20000000 m in magnitude (half the Earth's circumference: "
     "no place on it lies farther along its surface), got -30000000"},
    {"FaultAtTheSurface", fault, {}, {"source.top_depth=0"},
     "--set source.top_depth=0: source.top_depth: must be > 0, got 0"},
    {"FaultRakeOutOfRange", fault + "rake = 270\n", {}, {},
     "case.toml:19:8: source.rake: must be from -180 to 180 degrees, got 270"},
    {"FaultDipsDown", fault + "dips_towards = \"down\"\n", {}, {},
     "case.toml:19:16: source.dips_towards: unknown value \"down\" (expected \"right\" or \"left\")"},
    {"FaultNegativeRiseTime", fault + "rise_time = -1\n", {}, {},
     "case.toml:19:13: source.rise_time: must be >= 0, got -1"},
    {"TableKeyOnAFault", fault + "t = [0, 1]\n", {}, {}, "case.toml:19:1: source.t: does not apply to source kind \"okada\""},
    {"FaultKeyOnATable", motion + "slip = 1\n", {}, {}, "case.toml:14:1: source.slip: does not apply to source kind \"table\""},
    {"TableOfNothing", motion, {}, {},
     "case.toml:12:1: source.file: missing (a CSV file of t, x, dz, or inline arrays t, x and dz)"},
    {"TableWithoutDz", motion + "t = [0, 1]\nx = [0, 40]\n", {}, {},
     "case.toml:12:1: source.dz: missing (an array beside source.t)"},
    {"TableOneTime", motion + "t = [0]\nx = [0, 40]\ndz = [[0, 0]]\n", {}, {},
     "case.toml:14:5: source.t: fewer than 2 values (1)"},
    {"TableTimesNotRising", motion + "t = [0, 1, 1]\nx = [0, 40]\ndz = [[0, 0], [1, 1], [1, 1]]\n", {}, {},
     "case.toml:14:12: source.t[3]: t must increase strictly: 1 follows 1"},
    {"TableXNotRising", motion + "t = [0, 1]\nx = [0, 40, 30]\ndz = [[0, 0, 0], [1, 1, 1]]\n", {}, {},
     "case.toml:15:13: source.x[3]: x must increase strictly: 30 follows 40"},
    {"TableRowsShort", motion + "t = [0, 1, 2]\nx = [0, 40]\ndz = [[0, 0], [1, 1]]\n", {}, {},
     "case.toml:16:6: source.dz: 2 rows, source.t has 3 times"},
    {"TableRowLength", motion + "t = [0, 1]\nx = [0, 40]\ndz = [[0, 0], [1, 1, 1]]\n", {}, {},
     "case.toml:16:15: source.dz[2]: 3 values, source.x has 2"},
    {"TableRowNotAnArray", motion + "t = [0, 1]\nx = [0, 40]\ndz = [[0, 0], 1]\n", {}, {},
     "case.toml:16:15: source.dz[2]: expected an array of numbers, got an integer"},
    {"TableValueNotANumber", motion + "t = [0, 1]\nx = [0, 40]\ndz = [[0, 0], [1, \"up\"]]\n", {}, {},
     "case.toml:16:19: source.dz[2][2]: expected a number, got the string \"up\""},
    {"TableFileAndInline", motion + "file = \"dz.csv\"\nt = [0, 1]\n", {{"dz.csv", "0,0,0\n0,1,0\n"}}, {},
     "case.toml:15:1: source.t: not with source.file: give the table in one place"},
    {"TableCsvColumns", motion + "file = \"dz.csv\"\n", {{"dz.csv", "t,x\n0,0\n1,0\n"}}, {},
     "dz.csv:1: source.file: 2 fields, expected 3 (t, x, dz)"},
    {"TableCsvTimeGoesBack", motion + "file = \"dz.csv\"\n", {{"dz.csv", "0,0,0\n0,40,0\n2,0,1\n2,40,1\n1,0,1\n"}}, {},
     "dz.csv:5: source.file: t must not decrease: 1 follows 2"},
    {"TableCsvOtherAbscissae", motion + "file = \"dz.csv\"\n", {{"dz.csv", "t,x,dz\n0,0,0\n0,40,0\n1,0,1\n1,30,1\n"}}, {},
     "dz.csv:5: source.file: every time must have the x of the first (t = 0): t = 1 has x = 30 where that has 40"},
    {"TableCsvFewerAbscissae", motion + "file = \"dz.csv\"\n", {{"dz.csv", "0,0,0\n0,20,0\n0,40,0\n1,0,1\n1,20,1\n"}}, {},
     "dz.csv:5: source.file: t = 1 has 2 x, the first time 3"},
    {"TableCsvMoreAbscissae", motion + "file = \"dz.csv\"\n", {{"dz.csv", "0,0,0\n0,40,0\n1,0,1\n1,40,1\n1,50,1\n"}}, {},
     "dz.csv:5: source.file: every time must have the x of the first (t = 0): t = 1 has x = 50 beyond its 2 points"},
    {"TableCsvXNotRising", motion + "file = \"dz.csv\"\n", {{"dz.csv", "0,0,0\n0,0,0\n1,0,1\n1,0,1\n"}}, {},
     "dz.csv:2: source.file: x must increase strictly within a time: 0 follows 0"},
    {"TableCsvOneAbscissa", motion + "file = \"dz.csv\"\n", {{"dz.csv", "0,0,0\n1,0,1\n"}}, {},
     "dz.csv:1: source.file: each time needs 2 or more x, t = 0 has 1"},
    {"TableCsvOneTime", motion + "file = \"dz.csv\"\n", {{"dz.csv", "0,0,0\n0,40,1\n"}}, {},
     "dz.csv:2: source.file: the table needs 2 or more times, it has 1"},
};

// A radial grid: lines 1-3 the grid with its geometry, 4-6 the time, 7-9 the
// bed, 10-11 the model.
const std::string radial_grid = "[grid]\nnodes = 5\ndx = 10.0\ngeometry = \"radial\"\n[time]\ndt = 0.5\nsteps = 4\n" + flat;

// One value, two places: a table's value from its CSV file is refused as the
// same value inline is, the file's refusal naming its line.
const std::string big = "larger in magnitude than 3.4028234663852885e+36 (a single-precision number of centimetres), got 1e+300";
const std::vector<error_case> file_or_inline = {
    {"SourceDzInline", motion + "t = [0, 1]\nx = [0, 40]\ndz = [[0, 0], [1e300, 0]]\n", {}, {},
     "case.toml:16:16: source.dz[2][1]: " + big},
    {"SourceDzFromAFile", motion + "file = \"dz.csv\"\n", {{"dz.csv", "t,x,dz\n0,0,0\n0,40,0\n1,0,1e300\n1,40,0\n"}}, {},
     "dz.csv:4: source.file: dz " + big},
    {"SourceTimeFromAFile", motion + "file = \"dz.csv\"\n", {{"dz.csv", "0,0,0\n0,40,0\n1e300,0,1\n1e300,40,1\n"}}, {},
     "dz.csv:3: source.file: t " + big},
    {"FrictionInline", base + "[friction]\nkind = \"manning\"\nx = [0, 40]\nn = [0.03, -0.03]\n", {}, {},
     "case.toml:13:12: friction.n[2]: must be >= 0, got -0.03 at x = 40"},
    {"FrictionFromAFile", base + "[friction]\nkind = \"manning\"\nfile = \"n.csv\"\n",
     {{"n.csv", "x,n\n0,0.03\n\n40,-0.03\n"}}, {}, "n.csv:4: friction.file: n must be >= 0, got -0.03 at x = 40"},
    {"FrictionBeyondSinglePrecisionFromAFile", base + "[friction]\nkind = \"quadratic\"\nfile = \"cf.csv\"\n",
     {{"cf.csv", "0,0.003\n40,1e300\n"}}, {}, "cf.csv:2: friction.file: cf " + big},
    {"EdgesFromAFile", "[grid]\nspacing = \"edges\"\nfile = \"edges.csv\"\n[time]\ndt = 0.5\nsteps = 4\n" + flat +
                           "[model]\nkind = \"fv\"\n",
     {{"edges.csv", "0\n10\n20\n30\n40\n1e300\n"}}, {}, "edges.csv:6: grid.file: x " + big},
};

const std::vector<error_case> geometries = {
    {"RadialUnderRunup", radial_grid, {}, {},
     "case.toml:4:12: grid.geometry: \"radial\" needs model kind \"fv\" or \"sgn\", got \"runup\""},
    {"RadialUnderLinear4", radial_grid + "[model]\nkind = \"linear4\"\n", {}, {},
     "case.toml:4:12: grid.geometry: \"radial\" needs model kind \"fv\" or \"sgn\", got \"linear4\""},
    {"UnknownGeometry", base + "[model]\nkind = \"fv\"\n", {}, {"grid.geometry=spherical"},
     "--set grid.geometry=spherical: grid.geometry: unknown value \"spherical\" (expected \"plane\" or \"radial\")"},
    {"RadialCentreNotAWall", radial_grid + "[model]\nkind = \"fv\"\n[left]\nkind = \"radiating\"\n", {}, {},
     "case.toml:14:8: left.kind: a radial grid's left end is its centre: must be \"wall\", got \"radiating\""},
};

// Grids of unequal cells: lines 1-3 the grid, 4-6 the time, 7-9 the bed,
// 10-11 the model.
const std::string edges_grid = "[grid]\nspacing = \"edges\"\nedges = [0, 10, 15, 20, 30, 40]\n[time]\ndt = 0.5\nsteps = 4\n" + flat;
const std::string generated_grid =
    "[grid]\nspacing = \"generated\"\ndx_min = 1.0\nshallow_depth = 0.5\nlength = 40.0\n[time]\ndt = 0.5\nsteps = 4\n" +
    std::string("[bathymetry]\nkind = \"plane_beach\"\noffshore_depth = 2.0\nslope = 0.05\n");

// Six edges make the five cells that are the least allowed. With length = 3 the water is about 2 m
// deep, so cells want about 1 x sqrt(2 / 0.5) = 2 m and two of them fill the grid: too few. The
// row with a file and inline edges has just two edges in the file, yet it is the conflict that is
// reported. Radial geometry given by assignment is refused at the file's spacing value, the one
// that cannot go with it.
const std::vector<error_case> spacings = {
    {"EdgesUnderRunup", edges_grid, {}, {}, "case.toml:2:11: grid.spacing: \"edges\" needs model kind \"fv\" or \"sgn\", got \"runup\""},
    {"EdgesWithNodes", edges_grid + "[model]\nkind = \"fv\"\n", {}, {"grid.nodes=5"},
     "--set grid.nodes=5: grid.nodes: does not apply to grid spacing \"edges\""},
    {"EdgesNotFromZero", edges_grid + "[model]\nkind = \"fv\"\n", {}, {"grid.edges=[1, 2, 3, 4, 5, 6]"},
     "--set grid.edges=[1, 2, 3, 4, 5, 6]: grid.edges[1]: the first edge must be at 0, got 1"},
    {"EdgesNotRising", edges_grid + "[model]\nkind = \"fv\"\n", {}, {"grid.edges=[0, 2, 2, 4, 5, 6]"},
     "--set grid.edges=[0, 2, 2, 4, 5, 6]: grid.edges[3]: edges must increase strictly: 2 follows 2"},
    {"EdgesTooFew", edges_grid + "[model]\nkind = \"fv\"\n", {}, {"grid.edges=[0, 2, 3]"},
     "--set grid.edges=[0, 2, 3]: grid.edges: fewer than 6 edges (5 cells): 3"},
    {"EdgesCsvNotRising", "[grid]\nspacing = \"edges\"\nfile = \"edges.csv\"\n[time]\ndt = 0.5\nsteps = 4\n" + flat +
         "[model]\nkind = \"fv\"\n", {{"edges.csv", "x\n0\n1\n3\n2\n5\n6\n"}}, {},
     "edges.csv:5: grid.file: edges must increase strictly: 2 follows 3"},
    {"EdgesFileAndInline", "[grid]\nspacing = \"edges\"\nfile = \"edges.csv\"\nedges = [0, 1]\n[time]\ndt = 0.5\nsteps = 4\n" +
         flat + "[model]\nkind = \"fv\"\n", {{"edges.csv", "0\n1\n"}}, {},
     "case.toml:4:1: grid.edges: not with grid.file: give the edges in one place"},
    {"EdgesRadial", edges_grid + "[model]\nkind = \"fv\"\n", {}, {"grid.geometry=radial"},
     "case.toml:2:11: grid.spacing: \"edges\" needs geometry \"plane\": a radial grid is uniform"},
    {"GeneratedRatioOne", generated_grid + "[model]\nkind = \"fv\"\n", {}, {"grid.max_ratio=1"},
     "--set grid.max_ratio=1: grid.max_ratio: must be > 1 and <= 2, got 1"},
    {"GeneratedWithoutLength", "[grid]\nspacing = \"generated\"\ndx_min = 1.0\nshallow_depth = 0.5\n[model]\nkind = \"fv\"\n", {}, {},
     "case.toml:1:1: grid.length: missing (a number > 0)"},
    {"GeneratedTooShort", generated_grid + "[model]\nkind = \"fv\"\n", {}, {"grid.length=3"},
     "--set grid.length=3: grid.length: gives 2 cells, fewer than 5"},
    {"GaugeBeyondTheEdges", edges_grid + "[model]\nkind = \"fv\"\n[output]\ngauges = [{ x = 41 }]\n", {}, {},
     "case.toml:13:17: output.gauges[1].x: must be inside the grid [0, 40], got 41"},
};

// Rows become tests named like
// Spacings/RefusedScenario.OneLineNamesThePlaceTheKeyAndTheFault/EdgesUnderRunup. A table that has
// no such line compiles and is never run, so a new table needs its own, with a prefix not yet used
// for this fixture.
INSTANTIATE_TEST_SUITE_P(Spacings, RefusedScenario, ::testing::ValuesIn(spacings), case_name);

INSTANTIATE_TEST_SUITE_P(Geometries, RefusedScenario, ::testing::ValuesIn(geometries), case_name);

INSTANTIATE_TEST_SUITE_P(Sources, RefusedScenario, ::testing::ValuesIn(sources), case_name);
INSTANTIATE_TEST_SUITE_P(FileOrInline, RefusedScenario, ::testing::ValuesIn(file_or_inline), case_name);
INSTANTIATE_TEST_SUITE_P(SyntaxAndKeys, RefusedScenario, ::testing::ValuesIn(syntax_and_keys),
                         case_name);
INSTANTIATE_TEST_SUITE_P(TypesAndRanges, RefusedScenario, ::testing::ValuesIn(types_and_ranges),
                         case_name);
INSTANTIATE_TEST_SUITE_P(TimeAndModels, RefusedScenario, ::testing::ValuesIn(time_and_models),
                         case_name);
INSTANTIATE_TEST_SUITE_P(InitialStates, RefusedScenario, ::testing::ValuesIn(initial_states),
                         case_name);
INSTANTIATE_TEST_SUITE_P(WrongBeds, RefusedScenario, ::testing::ValuesIn(wrong_beds), case_name);
INSTANTIATE_TEST_SUITE_P(Profiles, RefusedScenario, ::testing::ValuesIn(profiles),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Series, RefusedScenario, ::testing::ValuesIn(series),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Outputs, RefusedScenario, ::testing::ValuesIn(outputs),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Assignments, RefusedScenario, ::testing::ValuesIn(assignments),
                         case_name);

// One row of the tables of accepted scenarios. It has the same first four fields as error_case; a
// function that inspects the result stands in the place of the message.
struct good_case {
    std::string name;
    std::string scenario;
    file_list files;
    std::vector<std::string> sets;
    // Called once the scenario has been read without error. The folder comes along so that a check
    // can compare a stored path with the one the file was written to.
    std::function<void(const sc::scenario&, const case_folder&)> check;
};

void PrintTo(const good_case& c, std::ostream* os) { *os << c.name; }
// A second generator is needed because TestParamInfo is typed by the row, so case_name cannot
// serve both tables.
std::string good_case_name(const ::testing::TestParamInfo<good_case>& param) { return param.param.name; }

// Fixture for all the accepted scenarios. Several tables are tied to it below, and whatever a row
// checks, it also goes through the round trip in the test body.
class ReadScenario : public ::testing::TestWithParam<good_case> {};

// Every good case also goes through its resolved text: read back with no
// file beside it, it is the same case and writes the same text again.
TEST_P(ReadScenario, ResolvesAndReadsBackFromItsResolvedText) {
    const good_case& c = GetParam();
    const case_folder folder(c.scenario, c.files);
    // Declared outside the try block because the checks and the round trip need it after the
    // catch. A failed read returns through FAIL, so nothing below sees a scenario that was not
    // filled.
    sc::scenario s;
    try {
        s = sc::read_scenario(folder.scenario_file(), c.sets);
    } catch (const sc::scenario_error& e) {
        FAIL() << folder.message(e);
    }
    // A failed check does not stop the test: an EXPECT goes on, and an ASSERT inside the function
    // returns from that function alone. The round trip below still runs and may show a second
    // cause.
    c.check(s, folder);
    const std::string text = sc::resolved_toml(s);
    sc::scenario again;
    try {
        // The folder given for relative names does not exist, so a resolved text that still
        // pointed to a CSV file could not be read. Profiles, series and tables must therefore have
        // been written inline.
        again = sc::parse_scenario(text, "resolved.toml", "/nonexistent");
    } catch (const sc::scenario_error& e) {
        FAIL() << e.what() << "\n" << text;
    }
    // Compares the values, leaving out where they came from: positions and file names necessarily
    // differ between the two reads. The text is printed because the difference is easiest to find
    // there.
    EXPECT_TRUE(sc::same_case(s, again)) << text;
    // The second writing must match the first to the character, so that storing and reading a case
    // repeatedly cannot make it drift.
    EXPECT_EQ(sc::resolved_toml(again), text);
}

// Expected numbers are written as ordinary literals and compared with ==. That works because a
// decimal text and the same literal in C++ give the same nearest double; a tolerance would hide a
// value that had been converted on its way in.
const std::vector<good_case> good_cases = {
    {"RunupDepthFollowsTheDryLimitUnlessGiven", base + "[model]\ndry_limit = 0.002\n", {}, {"output.arrival_level=0.2"},
     [](const sc::scenario& s, const case_folder&) {
         // runup_depth is not given, so it is ten times the dry limit, 10 x 0.002 = 0.02 m. The
         // assignment creates an [output] table the file does not have, and that must not turn the
         // default off.
         EXPECT_EQ(s.output.runup_depth, 10 * 0.002);
         EXPECT_EQ(s.output.arrival_level, 0.2);
     }},
    {"RunupDepthGiven", base + "[model]\ndry_limit = 0.002\n[output]\nrunup_depth = 0.005\n", {}, {},
     [](const sc::scenario& s, const case_folder&) { EXPECT_EQ(s.output.runup_depth, 0.005); }},
    {"DefaultsFilledIn", base, {}, {},
     [](const sc::scenario& s, const case_folder&) {
         // No title in the file: it is taken from the file's name without its extension, case.toml
         // giving "case".
         EXPECT_EQ(s.title, "case");
         EXPECT_EQ(s.model.kind, sc::model_kind::runup);
         EXPECT_EQ(s.model.g, 9.81);
         EXPECT_EQ(s.model.dry_limit, 1e-4);
         EXPECT_EQ(s.model.shoreline_passes, 1);
         EXPECT_EQ(s.grid.nodes, 5);
         EXPECT_EQ(s.grid.dx, 10.0);
         EXPECT_EQ(s.time.dt, 0.5);
         EXPECT_EQ(s.time.steps, 4);
         // Holds a value when the scenario gave a duration. Here the steps were given, and the
         // absence is kept so that the resolved text can repeat the form that was used.
         EXPECT_FALSE(s.time.duration);
         EXPECT_EQ(s.bathymetry.kind, sc::bathymetry_kind::flat);
         EXPECT_EQ(s.bathymetry.depth, 2.0);
         EXPECT_EQ(s.initial.kind, sc::initial_kind::rest);
         EXPECT_EQ(s.initial.level, 0.0);
         EXPECT_EQ(s.left.kind, sc::boundary_kind::wall);
         EXPECT_EQ(s.right.kind, sc::boundary_kind::wall);
         EXPECT_EQ(s.friction.kind, sc::friction_kind::none);
         const sc::output_settings& o = s.output;
         EXPECT_TRUE(o.text_enabled && o.netcdf_enabled);
         EXPECT_EQ(o.text, sc::text_layout::level_velocity);
         EXPECT_EQ(o.snapshot_interval, 100);
         // Follows snapshot_interval when it is not given: 100 here, and 2 in the next case, whose
         // interval is 2.
         EXPECT_EQ(o.snapshot_first, 100);
         EXPECT_TRUE(o.snapshot_steps.empty());
         EXPECT_TRUE(o.gauges.empty());
         EXPECT_EQ(o.gauge_interval, 1);
         EXPECT_FALSE(o.exact);
         // The default log depends on the model: "beach" here under runup and in the fv case
         // below, "channel" in the linear4 case.
         EXPECT_EQ(o.log, sc::run_log::beach);
         EXPECT_EQ(o.progress_interval, 100);
         EXPECT_EQ(o.probe_x, 20.0);
         // Again ten times the dry limit, now with the default limit: 10 x 0.0001 = 0.001 m.
         EXPECT_EQ(o.runup_depth, 10 * 1e-4);
         EXPECT_EQ(o.arrival_level, 0.01);
         // A value is placed at the value itself, column 9 after the eight characters "nodes = ",
         // and a table at its header. The last field holds an assignment and is empty for what
         // came from the file.
         EXPECT_EQ(s.positions.at("grid.nodes"), (sc::source_position{2, 9, ""}));
         EXPECT_EQ(s.positions.at("bathymetry"), (sc::source_position{7, 1, ""}));
         // A default has no entry in positions. An error about such a key has to fall back on the
         // place of its table or on the file, as the ErrorAt test below shows.
         EXPECT_EQ(s.positions.count("model.g"), 0u);
     }},
    {"BeachWithASine",
     "title = \"A 1:20 beach\"\n[model]\nshoreline_passes = 2\n" + std::string("[grid]\nnodes = 5\ndx = 10.0\n") +
         "[time]\ndt = 0.1\nduration = 0.3\n" + beach + "flat_length = 10\n" +
         "[left]\nkind = \"sine\"\namplitude = -0.25\nperiod = 60\n[right]\nkind = \"radiating\"\n"
         "[output]\nsnapshot_interval = 2\ngauges = [{ x = 0 }, { x = 40, name = \"shore\" }, { x = 12.5 }]\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.title, "A 1:20 beach");
         EXPECT_EQ(s.model.shoreline_passes, 2);
         // 0.3 / 0.1 is 2.9999999999999996 in doubles: three steps.
         EXPECT_EQ(s.time.steps, 3);
         // The duration is kept exactly as given beside the count of steps derived from it; the
         // steps do not replace it.
         EXPECT_EQ(s.time.duration, 0.3);
         EXPECT_EQ(s.bathymetry.kind, sc::bathymetry_kind::plane_beach);
         EXPECT_EQ(s.bathymetry.offshore_depth, 2.0);
         EXPECT_EQ(s.bathymetry.flat_length, 10.0);
         EXPECT_EQ(s.bathymetry.slope, 0.05);
         EXPECT_EQ(s.left.kind, sc::boundary_kind::sine);
         EXPECT_EQ(s.left.amplitude, -0.25);
         EXPECT_EQ(s.left.period, 60.0);
         EXPECT_EQ(s.right.kind, sc::boundary_kind::radiating);
         EXPECT_EQ(s.output.snapshot_interval, 2);
         EXPECT_EQ(s.output.snapshot_first, 2);
         ASSERT_EQ(s.output.gauges.size(), 3u);
         // Default names count all gauges, not just the unnamed ones: the third is "gauge3"
         // although a single unnamed gauge comes before it. Both ends of the grid, 0 and 40 m,
         // count as inside.
         EXPECT_EQ(s.output.gauges[0], (sc::gauge_settings{"gauge1", 0.0}));
         EXPECT_EQ(s.output.gauges[1], (sc::gauge_settings{"shore", 40.0}));
         EXPECT_EQ(s.output.gauges[2], (sc::gauge_settings{"gauge3", 12.5}));
     }},
    {"SolitaryOnABeachOf1In19_85",
     grid_time + "[bathymetry]\nkind = \"plane_beach\"\noffshore_depth = 1.0\nflat_length = 20\nslope = 0.05037783375314861\n"
                 "[initial]\nkind = \"solitary\"\nheight = 0.019\ncrest = 10\ndirection = \"left\"\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         // 0.05037783375314861 is the shortest decimal that reads back as the double 1 / 19.85, so
         // the two are equal to the last bit.
         EXPECT_EQ(s.bathymetry.slope, 1 / 19.85);
         EXPECT_EQ(s.initial.kind, sc::initial_kind::solitary);
         EXPECT_EQ(s.initial.height, 0.019);
         EXPECT_EQ(s.initial.crest, 10.0);
         EXPECT_EQ(s.initial.direction, "left");
         // Not in the file, so the default applies. The other law the reader knows is
         // "permanent_form", as the refusal above lists.
         EXPECT_EQ(s.initial.velocity_law, "long_wave");
     }},
    {"BayWithItsExactSolution",
     grid_time + bay + "[initial]\nkind = \"tilted\"\namplitude = 2.5\n"
                       "[output]\nexact = true\ntext = \"level_exact\"\nlog = \"bay\"\nsnapshot_first = 1\nsnapshot_interval = 2\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.bathymetry.centre_depth, 20.0);
         EXPECT_EQ(s.bathymetry.half_width, 20.0);
         // No centre in the file: the axis is put at 20 m, in the middle of the grid, so that with
         // a half width of 20 m the water's edges fall on the two ends, 0 and 40 m.
         EXPECT_EQ(s.bathymetry.centre, 20.0);
         EXPECT_EQ(s.initial.kind, sc::initial_kind::tilted);
         EXPECT_EQ(s.initial.amplitude, 2.5);
         EXPECT_TRUE(s.output.exact);
         EXPECT_EQ(s.output.text, sc::text_layout::level_exact);
         EXPECT_EQ(s.output.log, sc::run_log::bay);
         // Given here, so it does not follow the interval: the first snapshot is at step 1
         // although the interval is 2.
         EXPECT_EQ(s.output.snapshot_first, 1);
         EXPECT_EQ(s.output.snapshot_interval, 2);
         EXPECT_EQ(s.output.probe_x, 20.0);
     }},
    {"BayProbeAndCentreGiven",
     grid_time + bay + "centre = 15\n[initial]\nkind = \"tilted\"\namplitude = 2.5\n[output]\nexact = true\nlog = \"bay\"\nprobe_x = 0\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.bathymetry.centre, 15.0);
         // exact = true does not change the text layout. "level_exact" has to be asked for, as the
         // case before this one does.
         EXPECT_EQ(s.output.text, sc::text_layout::level_velocity);
         // Zero is a valid position, the first node, and must not be taken for "not given", which
         // would lead to the default of 20 m.
         EXPECT_EQ(s.output.probe_x, 0.0);
     }},
    {"Linear4Channel",
     base + "[model]\nkind = \"linear4\"\n[left]\nkind = \"pulse\"\namplitude = 1.0\nperiod = 600\n[right]\nkind = \"radiating\"\n"
            "[output]\nformat = \"text\"\ntext = \"level_list\"\nnode_stride = 2\nsnapshot_steps = [1, 4]\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.model.kind, sc::model_kind::linear4);
         EXPECT_EQ(s.left.kind, sc::boundary_kind::pulse);
         // A pulse without periods lasts one of them.
         EXPECT_EQ(s.left.periods, 1.0);
         EXPECT_EQ(s.right.kind, sc::boundary_kind::radiating);
         // The format may be one string instead of an array; naming "text" alone switches the
         // netCDF output off.
         EXPECT_TRUE(s.output.text_enabled);
         EXPECT_FALSE(s.output.netcdf_enabled);
         EXPECT_EQ(s.output.text, sc::text_layout::level_list);
         EXPECT_EQ(s.output.node_stride, 2);
         // Step 4 is the last of the run and is allowed. With steps listed, no interval is given,
         // since the two forms exclude each other.
         EXPECT_EQ(s.output.snapshot_steps, (std::vector<std::int64_t>{1, 4}));
         // Default of the linear4 model; the other models tested here get "beach".
         EXPECT_EQ(s.output.log, sc::run_log::channel);
     }},
    // The keys of both solvers in one file: each solver takes its own, and
    // the resolved scenario keeps only the running solver's.
    {"OneFileForBothSolvers", base + "[model]\nshoreline_passes = 2\norder = 1\nlimiter = \"mc\"\ncfl = 0.5\n", {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.model.kind, sc::model_kind::runup);
         EXPECT_EQ(s.model.shoreline_passes, 2);
         EXPECT_EQ(s.model.cfl, 0.5);  // the runup solver's adaptive step too
         const std::string resolved = sc::resolved_toml(s);
         EXPECT_NE(resolved.find("shoreline_passes = 2"), std::string::npos) << resolved;
         EXPECT_NE(resolved.find("cfl = 0.5"), std::string::npos) << resolved;
         // The limiter was read and accepted, but the runup solver does not use it, so it must not
         // appear in the text of the case as run. cfl does appear, because both solvers use it.
         EXPECT_EQ(resolved.find("limiter"), std::string::npos) << resolved;
     }},
    {"OneFileForBothSolversRunAsFv",
     base + "[model]\nshoreline_passes = 2\norder = 1\nlimiter = \"mc\"\ncfl = 0.5\n",
     {}, {"model.kind=fv"},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.model.kind, sc::model_kind::fv);
         EXPECT_EQ(s.model.order, 1);
         EXPECT_EQ(s.model.limiter, "mc");
         EXPECT_EQ(s.model.cfl, 0.5);
         const std::string resolved = sc::resolved_toml(s);
         // The same file under fv: now the runup solver's key is the one left out of the resolved
         // text. The file needed no edit, just the one assignment of the kind.
         EXPECT_EQ(resolved.find("shoreline_passes"), std::string::npos) << resolved;
         EXPECT_NE(resolved.find("cfl = 0.5"), std::string::npos) << resolved;
     }},
    // Without time.dt the finite volumes step adaptively, at the default
    // Courant number, within record steps of the duration cut into steps.
    {"FvWithoutAStepIsAdaptive",
     "[model]\nkind = \"fv\"\n[grid]\nnodes = 5\ndx = 10.0\n[time]\nduration = 2.0\nsteps = 8\n" + flat, {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.model.cfl, sc::default_cfl);
         // Without a step of its own the scenario stores the record step in dt, the duration cut
         // into steps: 2.0 / 8 = 0.25 s.
         EXPECT_EQ(s.time.dt, 0.25);
         EXPECT_EQ(s.time.steps, 8);
         EXPECT_EQ(s.time.duration, 2.0);
     }},
    {"FvWithoutAStepKeepsItsCourantNumber",
     "[model]\nkind = \"fv\"\ncfl = 0.4\n[grid]\nnodes = 5\ndx = 10.0\n[time]\nduration = 3.0\nsteps = 7\n" + flat, {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.model.cfl, 0.4);
         // Written as a division because 3/7 has no exact decimal; the single division in doubles
         // gives the very bits the reader stores.
         EXPECT_EQ(s.time.dt, 3.0 / 7.0);
     }},
    // The plane beach's landward end radiates on dry land: a wave that
    // reaches it leaves, and the sea is at the other end.
    {"RadiatingEndBehindTheBeach",
     grid_time + beach + "[left]\nkind = \"sine\"\namplitude = 0.5\nperiod = 60\n[right]\nkind = \"radiating\"\n", {}, {},
     [](const sc::scenario& s, const case_folder&) { EXPECT_EQ(s.right.kind, sc::boundary_kind::radiating); }},
    {"SgnKeysReadForEverySolverUsedBySgn",
     base + "[model]\nkind = \"sgn\"\ncfl = 0.8\ndispersion_alpha = 1.0\ndispersion_depth = 0.02\n"
            "[model.breaking]\nenabled = false\nonset = 0.5\nstop = 0.2\nreach = 0\n"
            "[left]\nkind = \"sine\"\namplitude = 0.01\nperiod = 2.0\n"
            "[right]\nkind = \"radiating\"\nrelaxation_width = 12.5\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.model.kind, sc::model_kind::sgn);
         EXPECT_EQ(s.model.cfl, 0.8);
         EXPECT_EQ(s.model.dispersion_alpha, 1.0);
         EXPECT_EQ(s.model.dispersion_depth, 0.02);
         EXPECT_FALSE(s.model.breaking.enabled);
         EXPECT_EQ(s.model.breaking.onset, 0.5);
         EXPECT_EQ(s.model.breaking.stop, 0.2);
         EXPECT_EQ(s.model.breaking.reach, 0.0);
         // Absent, not zero: the left end gave no width, and the optional keeps "not given" apart
         // from an explicit 0.
         EXPECT_FALSE(s.left.relaxation_width.has_value());
         // 12.5 m passes both tests for a relaxation zone, at least one 10 m cell and at least the
         // 2 m of water at the end.
         EXPECT_EQ(s.right.relaxation_width, 12.5);
         const std::string resolved = sc::resolved_toml(s);
         // The numbers are looked for with their ".0": TOML tells 1.0 from the integer 1, and the
         // writer keeps a floating-point value recognisable even when it is whole.
         for (const char* line : {"dispersion_alpha = 1.0", "[model.breaking]", "enabled = false", "reach = 0.0",
                                  "relaxation_width = 12.5"})
             EXPECT_NE(resolved.find(line), std::string::npos) << line << "\n" << resolved;
         // Repeats the round trip the test body makes, but compares the model and the right end
         // separately, so that a lost key shows up in the part it belongs to.
         const sc::scenario again = sc::parse_scenario(resolved, "resolved.toml", ".", {});
         EXPECT_EQ(again.model, s.model);
         EXPECT_EQ(again.right, s.right);
     }},
    {"SgnKeysIgnoredByTheShallowWaterSolvers",
     base + "[model]\nkind = \"fv\"\ndispersion_alpha = 1.0\n[model.breaking]\nonset = 0.5\n"
            "[right]\nkind = \"radiating\"\nrelaxation_width = 3.5\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         // The file gives 1.0, which the fv solver ignores, so the setting stays at its default.
         // The expected value is taken from a fresh model_settings and keeps up if that default
         // changes.
         EXPECT_EQ(s.model.dispersion_alpha, sc::model_settings{}.dispersion_alpha);
         EXPECT_EQ(s.model.breaking, sc::breaking_settings{});
         // 3.5 m is narrower than the 10 m cell and would be refused under sgn. Under fv the key
         // is dropped without being judged.
         EXPECT_FALSE(s.right.relaxation_width.has_value());
         const std::string resolved = sc::resolved_toml(s);
         EXPECT_EQ(resolved.find("dispersion"), std::string::npos) << resolved;
         EXPECT_EQ(resolved.find("relaxation"), std::string::npos) << resolved;
     }},
    {"FvDamBreak",
     base + "[model]\nkind = \"fv\"\norder = 1\nlimiter = \"vanleer\"\ncfl = 0.45\n"
            "[initial]\nkind = \"profile\"\nx = [0, 19.999, 20, 40]\nlevel = [1, 1, 0, 0]\nvelocity = [0, 0, 0, 0]\n"
            "[friction]\nkind = \"manning\"\nn = 0.02\n[output]\nformat = [\"netcdf\"]\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.model.kind, sc::model_kind::fv);
         EXPECT_EQ(s.model.order, 1);
         EXPECT_EQ(s.model.limiter, "vanleer");
         EXPECT_EQ(s.model.cfl, 0.45);
         EXPECT_EQ(s.initial.kind, sc::initial_kind::profile);
         // x must increase strictly, so a jump cannot be two points at 20 m. The dam is a drop
         // from 1 m to 0 over the last millimetre before it.
         EXPECT_EQ(s.initial.profile_x, (std::vector<double>{0, 19.999, 20, 40}));
         EXPECT_EQ(s.initial.profile_level, (std::vector<double>{1, 1, 0, 0}));
         EXPECT_EQ(s.initial.profile_velocity, (std::vector<double>{0, 0, 0, 0}));
         EXPECT_TRUE(s.initial.file.empty());
         EXPECT_EQ(s.friction.kind, sc::friction_kind::manning);
         EXPECT_EQ(s.friction.n, 0.02);
         // Friction without min_depth takes the model's dry limit as its bound.
         EXPECT_EQ(s.friction.min_depth, s.model.dry_limit);
         EXPECT_FALSE(s.output.text_enabled);
         EXPECT_TRUE(s.output.netcdf_enabled);
         EXPECT_EQ(s.output.log, sc::run_log::beach);
     }},
    {"FrictionDepthBoundDefaultsToTheDryLimit",
     base + "[model]\ndry_limit = 0.002\n[friction]\nkind = \"quadratic\"\ncf = 0.003\n",
     {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.friction.min_depth, 0.002);
         // The bound is written out although the file did not give it, so that a stored case does
         // not depend on the default staying what it is.
         EXPECT_NE(sc::resolved_toml(s).find("min_depth = 0.002"), std::string::npos);
     }},
    {"FrictionAlongFromCsv",
     base + "[friction]\nkind = \"manning\"\nfile = \"roughness.csv\"\n",
     {{"roughness.csv", "x,n\n0,0.02 # sand\n25,0.035\n40,0.06 # vegetation\n"}},
     {},
     [](const sc::scenario& s, const case_folder& folder) {
         EXPECT_EQ(s.friction.file, std::filesystem::path(folder.dir.file("roughness.csv")));
         // A comment after the numbers on a row, as in "0,0.02 # sand", is cut off before the
         // fields are read.
         EXPECT_EQ(s.friction.profile_x, (std::vector<double>{0, 25, 40}));
         EXPECT_EQ(s.friction.profile_value, (std::vector<double>{0.02, 0.035, 0.06}));
         // The resolved scenario holds the profile inline.
         const std::string resolved = sc::resolved_toml(s);
         EXPECT_NE(resolved.find("n = [0.02, 0.035, 0.06]"), std::string::npos) << resolved;
     }},
    {"ProfilesFromCsvFiles",
     grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n"
                 "[initial]\nkind = \"profile\"\nfile = \"start/state.csv\"\n"
                 "[friction]\nkind = \"quadratic\"\ncf = 0\nmin_depth = 0.01\n",
     {{"bed.csv", "x , z\r\n# surveyed\r\n-5, -2\r\n\r\n20,-2 # shelf\r\n+40, -1.0\r\n"},
      {"start/state.csv", "0,0.5,0\n40,0,-1e-1"}},
     {},
     [](const sc::scenario& s, const case_folder& folder) {
         EXPECT_EQ(s.bathymetry.file, std::filesystem::path(folder.dir.file("bed.csv")));
         // bed.csv mixes what real files contain: CRLF line ends, blanks around commas, a comment
         // line, an empty line, a comment after a row and a plus sign. Its x starts at -5, before
         // the grid does; a profile must cover the grid but may reach beyond it.
         EXPECT_EQ(s.bathymetry.profile_x, (std::vector<double>{-5, 20, 40}));
         EXPECT_EQ(s.bathymetry.profile_value, (std::vector<double>{-2, -2, -1}));
         EXPECT_EQ(s.initial.file, std::filesystem::path(folder.dir.file("start/state.csv")));
         // state.csv has neither a header nor a line break at its end, and its last row must still
         // be read.
         EXPECT_EQ(s.initial.profile_x, (std::vector<double>{0, 40}));
         EXPECT_EQ(s.initial.profile_level, (std::vector<double>{0.5, 0}));
         EXPECT_EQ(s.initial.profile_velocity, (std::vector<double>{0, -0.1}));
         // Zero drag is allowed and differs from a missing cf, which is refused.
         EXPECT_EQ(s.friction.cf, 0.0);
         EXPECT_EQ(s.friction.min_depth, 0.01);
     }},
    {"SeriesEndsInlineAndFromAFile",
     base + "[left]\nkind = \"series\"\nt = [-1, 0.5, 2]\nlevel = [0, 0.25, -0.125]\nvelocity = [0, 0.5, 1]\n"
            "[right]\nkind = \"series\"\nfile = \"end.csv\"\n",
     {{"end.csv", "# the far end\nt, level\n0, 0.1\n2.5, -0.1\n"}},
     {},
     [](const sc::scenario& s, const case_folder& folder) {
         EXPECT_EQ(s.left.kind, sc::boundary_kind::series);
         // The series starts a second before the run and ends exactly at 2 s, the end of the four
         // steps. It must cover the run, and touching its end is enough.
         EXPECT_EQ(s.left.series_t, (std::vector<double>{-1, 0.5, 2}));
         EXPECT_EQ(s.left.series_level, (std::vector<double>{0, 0.25, -0.125}));
         EXPECT_EQ(s.left.series_velocity, (std::vector<double>{0, 0.5, 1}));
         EXPECT_TRUE(s.left.file.empty());
         EXPECT_EQ(s.right.kind, sc::boundary_kind::series);
         EXPECT_EQ(s.right.file, std::filesystem::path(folder.dir.file("end.csv")));
         EXPECT_EQ(s.right.series_t, (std::vector<double>{0, 2.5}));
         EXPECT_EQ(s.right.series_level, (std::vector<double>{0.1, -0.1}));
         // The file has two columns, t and level. The missing velocity stays an empty vector,
         // which tells it apart from a series of zeros.
         EXPECT_TRUE(s.right.series_velocity.empty());
     }},
    {"PaddlesInlineAndFromAFile",
     base + "[model]\nkind = \"sgn\"\n[left]\nkind = \"paddle\"\nt = [-1, 0.5, 2]\nvelocity = [0, 0.05, 0.1]\n"
            "[right]\nkind = \"paddle\"\nfile = \"end.csv\"\n",
     {{"end.csv", "# the far paddle\nt, velocity\n0, 0\n2.5, -0.1\n"}},
     {},
     [](const sc::scenario& s, const case_folder& folder) {
         EXPECT_EQ(s.left.kind, sc::boundary_kind::paddle);
         EXPECT_EQ(s.left.series_t, (std::vector<double>{-1, 0.5, 2}));
         EXPECT_EQ(s.left.series_velocity, (std::vector<double>{0, 0.05, 0.1}));
         // A paddle is driven by its velocity alone, so the level stays empty.
         EXPECT_TRUE(s.left.series_level.empty());
         EXPECT_EQ(s.right.kind, sc::boundary_kind::paddle);
         EXPECT_EQ(s.right.file, std::filesystem::path(folder.dir.file("end.csv")));
         EXPECT_EQ(s.right.series_t, (std::vector<double>{0, 2.5}));
         // The second column of a paddle's file is its velocity, while in the two-column file of a
         // series end it is the level. The kind of the end decides how the same shape of file is
         // read.
         EXPECT_EQ(s.right.series_velocity, (std::vector<double>{0, -0.1}));
     }},
    {"AssignmentsOverTheFile", base + "[left]\nkind = \"pulse\"\namplitude = 1\nperiod = 60\nperiods = 3\n", {},
     {"time.dt=0.25", "initial.kind=solitary", "initial.height = 0.05", "initial.crest=20", "friction.kind=\"quadratic\"",
      "friction.cf=0.003", "time.dt=0.125", "left={ kind = \"sine\", amplitude = 0.5, period = 30 }", "title=\"Run 2\""},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.title, "Run 2");
         // Given twice among the assignments, first 0.25 and then 0.125: the later one holds.
         EXPECT_EQ(s.time.dt, 0.125);
         EXPECT_EQ(s.initial.kind, sc::initial_kind::solitary);
         // Blanks around the = in an assignment are allowed.
         EXPECT_EQ(s.initial.height, 0.05);
         EXPECT_EQ(s.initial.crest, 20.0);
         // The quoted "quadratic" and the bare solitary above are both read as strings, so quotes
         // are optional for a word.
         EXPECT_EQ(s.friction.kind, sc::friction_kind::quadratic);
         EXPECT_EQ(s.friction.cf, 0.003);
         // An inline table replaces the section: the pulse's periods are gone.
         EXPECT_EQ(s.left.kind, sc::boundary_kind::sine);
         EXPECT_EQ(s.left.amplitude, 0.5);
         EXPECT_EQ(s.left.period, 30.0);
         // A value from an assignment has no line or column, both 0, and carries the assignment's
         // text instead. It is the second time.dt that is quoted, the one that took effect.
         EXPECT_EQ(s.positions.at("time.dt"), (sc::source_position{0, 0, "--set time.dt=0.125"}));
         EXPECT_EQ(s.positions.at("initial.kind").assignment, "--set initial.kind=solitary");
         // Keys that no assignment touched keep their place in the file.
         EXPECT_EQ(s.positions.at("time.steps"), (sc::source_position{6, 9, ""}));
     }},
    {"AssignmentTakesTheOtherFormAway", base + "[output]\nsnapshot_interval = 2\nsnapshot_first = 1\n", {},
     {"time.duration=1.5", "output.snapshot_steps=[1, 3]"},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.time.duration, 1.5);
         // The file gives steps = 4. The assigned duration takes its place, 1.5 / 0.5 = 3 steps,
         // where both together in one file would be refused.
         EXPECT_EQ(s.time.steps, 3);
         // Likewise the listed steps push out the file's interval and first snapshot, which do not
         // apply beside a list.
         EXPECT_EQ(s.output.snapshot_steps, (std::vector<std::int64_t>{1, 3}));
     }},
    // An adaptive step (no dt) needs both: each assignment keeps the other.
    {"AssignmentKeepsTheAdaptiveRunsLengthAndRecords",
     "[model]\nkind = \"fv\"\n[grid]\nnodes = 5\ndx = 10.0\n[time]\nduration = 2.0\nsteps = 4\n"
     "[bathymetry]\nkind = \"flat\"\ndepth = 2.0\n",
     {},
     {"time.steps=8", "time.duration=3.0"},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.time.duration, 3.0);
         EXPECT_EQ(s.time.steps, 8);
         // Both assignments apply, so the record step is 3.0 / 8 = 0.375 s. Had each removed the
         // other's key, as it does in the case above, no dt would be left to step by and the
         // scenario would be refused.
         EXPECT_EQ(s.time.dt, 3.0 / 8.0);
     }},
    // Values as a user types them: a file name or a title is a string
    // without TOML's quotes; quoted, it is the same string.
    {"AssignmentOfBareText", grid_time + "[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n",
     {{"bed.csv", bed_csv}, {"transect.csv", "x,z\n0,-3\n40,-1\n"}},
     {"bathymetry.file=transect.csv", "title=A beach, 1:20 (my own)", "output.gauges=[{x = 10, name = \"a.b\"}]"},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.bathymetry.file.filename(), "transect.csv");
         // -3 is the first value of transect.csv; bed.csv, which the scenario names, starts at -2.
         // The assigned file is therefore the one that was read.
         EXPECT_EQ(s.bathymetry.profile_value.front(), -3.0);
         // Commas, a colon and brackets do not make the text TOML, so the whole of it becomes the
         // title.
         EXPECT_EQ(s.title, "A beach, 1:20 (my own)");
         ASSERT_EQ(s.output.gauges.size(), 1u);
         // The dot is inside a quoted value within an inline table and must not be split the way
         // the dots of a key are.
         EXPECT_EQ(s.output.gauges[0].name, "a.b");
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ReadScenario, ::testing::ValuesIn(good_cases),
                         good_case_name);

// Every friction law with each of its keys away from its default, under
// both solvers that have friction: the resolved text carries every one, so
// that a run repeated from its own scenario.toml is the same case.
std::vector<good_case> friction_cases() {
    // A row of the table below: the name and keys go into a scenario, and the last field is what
    // the reader must make of them.
    struct law_case {
        const char* name;
        std::string keys;
        // Filled by position: kind, cf, n, min_depth, file, profile_x, profile_value. A field
        // added to or moved within friction_settings changes what these braces mean.
        sc::friction_settings expected;
    };
    // Where a law is given along x, its single cf or n stays 0 and the values are in
    // profile_value. The min_depth values differ from the dry limit, so a key lost in the resolved
    // text would come back as another number. The manning profile runs from -5 to 45, beyond both
    // ends of the grid.
    const std::vector<law_case> laws = {
        {"None", "kind = \"none\"\n", {sc::friction_kind::none, 0.0, 0.0, sc::friction_settings{}.min_depth, {}, {}, {}}},
        {"Quadratic", "kind = \"quadratic\"\ncf = 0.0025\nmin_depth = 0.2\n",
         {sc::friction_kind::quadratic, 0.0025, 0.0, 0.2, {}, {}, {}}},
        {"Manning", "kind = \"manning\"\nn = 0.03\nmin_depth = 0.2\n", {sc::friction_kind::manning, 0.0, 0.03, 0.2, {}, {}, {}}},
        {"QuadraticAlong", "kind = \"quadratic\"\nx = [0, 20, 40]\ncf = [0.001, 0.004, 0.01]\nmin_depth = 0.3\n",
         {sc::friction_kind::quadratic, 0.0, 0.0, 0.3, {}, {0, 20, 40}, {0.001, 0.004, 0.01}}},
        {"ManningAlong", "kind = \"manning\"\nx = [-5, 45]\nn = [0.02, 0.05]\nmin_depth = 0.2\n",
         {sc::friction_kind::manning, 0.0, 0.0, 0.2, {}, {-5, 45}, {0.02, 0.05}}},
    };
    std::vector<good_case> cases;
    // Two models times five laws make ten cases, with names such as ManningAlongFrictionUnderFv;
    // the model's first letter picks the ending. linear4 is left out because it refuses friction.
    for (const char* model : {"runup", "fv"})
        for (const law_case& law : laws)
            cases.push_back({std::string(law.name) + "FrictionUnder" + (model[0] == 'f' ? "Fv" : "Runup"),
                             base + "[model]\nkind = \"" + model + "\"\n[friction]\n" + law.keys, {}, {},
                             [expected = law.expected](const sc::scenario& s, const case_folder&) {
                                 // expected is a copy held by the lambda. The table of laws is
                                 // local to this function and is gone by the time the checks run,
                                 // so a reference to it would dangle.
                                 EXPECT_EQ(s.friction.kind, expected.kind);
                                 EXPECT_EQ(s.friction.cf, expected.cf);
                                 EXPECT_EQ(s.friction.n, expected.n);
                                 EXPECT_EQ(s.friction.min_depth, expected.min_depth);
                                 EXPECT_EQ(s.friction.profile_x, expected.profile_x);
                                 EXPECT_EQ(s.friction.profile_value, expected.profile_value);
                             }});
    return cases;
}

const std::vector<good_case> source_cases = {
    {"NoSourceByDefault", fv_base, {}, {},
     [](const sc::scenario& s, const case_folder&) { EXPECT_EQ(s.seafloor.kind, sc::source_kind::none); }},
    {"FaultWithDefaults", fault, {}, {},
     [](const sc::scenario& s, const case_folder&) {
         const sc::source_settings& q = s.seafloor;
         EXPECT_EQ(q.kind, sc::source_kind::okada);
         EXPECT_EQ(q.top_x, 10.0);
         EXPECT_EQ(q.top_depth, 5.0);
         EXPECT_EQ(q.dip, 30.0);
         EXPECT_EQ(q.width, 20.0);
         EXPECT_EQ(q.slip, 1.0);
         // The last four fields of a fault have defaults: a rake of 90 degrees, dipping to the
         // right, and no rise time. The other five were given.
         EXPECT_EQ(q.rake, 90.0);
         EXPECT_EQ(q.dips_towards, "right");
         EXPECT_EQ(q.rise_time, 0.0);
     }},
    {"FaultEveryKey", fault + "rake = -75.5\ndips_towards = \"left\"\nrise_time = 12.5\n", {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.seafloor.rake, -75.5);
         EXPECT_EQ(s.seafloor.dips_towards, "left");
         EXPECT_EQ(s.seafloor.rise_time, 12.5);
     }},
    {"TableInline", motion + "t = [0, 1.5, 3]\nx = [-10, 5, 60]\ndz = [[0, 0, 0], [0.1, 0.2, 0.3], [1, 2, 3.25]]\n", {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.seafloor.t, (std::vector<double>{0, 1.5, 3}));
         EXPECT_EQ(s.seafloor.x, (std::vector<double>{-10, 5, 60}));
         // The rows are stored one after another, x running fastest, so with three x the value for
         // time k and point i, counted from 0, is at 3k + i: dz[1][2] = 0.3 is element 5. The
         // lengths of t and x are needed to find the rows again.
         EXPECT_EQ(s.seafloor.dz, (std::vector<double>{0, 0, 0, 0.1, 0.2, 0.3, 1, 2, 3.25}));
     }},
    {"TableFromCsv", motion + "file = \"dz.csv\"\n",
     {{"dz.csv", "t,x,dz\n# at rest\n0,0,0\n0,40,0\n\n1,0,0.5\n1,40,-0.25\n"}}, {},
     [](const sc::scenario& s, const case_folder& f) {
         // Each time stands on two rows of the file and is kept once; the x are taken from the
         // first block.
         EXPECT_EQ(s.seafloor.t, (std::vector<double>{0, 1}));
         EXPECT_EQ(s.seafloor.x, (std::vector<double>{0, 40}));
         // The same layout as from inline arrays: both x of the first time, then both of the
         // second.
         EXPECT_EQ(s.seafloor.dz, (std::vector<double>{0, 0, 0.5, -0.25}));
         EXPECT_EQ(s.seafloor.file, std::filesystem::path(f.dir.file("dz.csv")));
     }},
};

const std::vector<good_case> geometry_cases = {
    {"PlaneByDefault", fv_base, {}, {},
     [](const sc::scenario& s, const case_folder&) { EXPECT_EQ(s.grid.geometry, sc::grid_geometry::plane); }},
    {"RadialUnderFv", radial_grid + "[model]\nkind = \"fv\"\n[right]\nkind = \"radiating\"\n", {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.grid.geometry, sc::grid_geometry::radial);
         // The geometry is written directly after dx in its table, and searching for the lines as
         // one piece fixes that order.
         EXPECT_NE(sc::resolved_toml(s).find("[grid]\nnodes = 5\ndx = 10.0\ngeometry = \"radial\"\n"), std::string::npos);
     }},
};

const std::vector<good_case> spacing_cases = {
    {"EdgesInline", edges_grid + "[model]\nkind = \"fv\"\n", {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.grid.spacing, sc::grid_spacing::edges);
         EXPECT_EQ(s.grid.nodes, 5);
         // The narrowest of the cells, which are 10, 5, 5, 10 and 10 m wide. With unequal cells dx
         // is no longer the distance between nodes.
         EXPECT_EQ(s.grid.dx, 5.0);
         // The nodes are midpoints: (0 + 10) / 2 = 5, (10 + 15) / 2 = 12.5, and so on. The first
         // node is not at x = 0 as it is on an equally spaced grid.
         EXPECT_EQ(s.grid.centres, (std::vector<double>{5, 12.5, 17.5, 25, 35}));
         // Nodes are numbered from 1 while the vector starts at 0, so node 2 is the second centre.
         EXPECT_EQ(longwave::geometry::node_x(s.grid, 2), 12.5);
         // The length runs from edge to edge. Neither dx times the cells, 25 m, nor the distance
         // between the outer centres, 30 m, would give it.
         EXPECT_EQ(longwave::geometry::grid_length(s.grid), 40.0);
     }},
    {"EdgesFromCsv", "[grid]\nspacing = \"edges\"\nfile = \"edges.csv\"\n[time]\ndt = 0.5\nsteps = 4\n" + flat +
         "[model]\nkind = \"fv\"\n", {{"edges.csv", "# edges\nx\n0\n1\n3\n4\n5\n6\n"}}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.grid.edges, (std::vector<double>{0, 1, 3, 4, 5, 6}));
         // The cells are 1, 2, 1, 1 and 1 m wide, so the narrowest is 1 m.
         EXPECT_EQ(s.grid.dx, 1.0);
     }},
    {"Generated", generated_grid + "[model]\nkind = \"fv\"\n", {}, {},
     [](const sc::scenario& s, const case_folder&) {
         EXPECT_EQ(s.grid.spacing, sc::grid_spacing::generated);
         EXPECT_EQ(s.grid.max_ratio, 1.1);
         EXPECT_EQ(s.grid.edges.front(), 0.0);
         EXPECT_EQ(s.grid.edges.back(), 40.0);
         // Five or more nodes, whatever number the rule produces: a grid always has one edge more
         // than it has cells.
         EXPECT_EQ(s.grid.nodes + 1, static_cast<int>(s.grid.edges.size()));
     }},
};

INSTANTIATE_TEST_SUITE_P(Spacings, ReadScenario, ::testing::ValuesIn(spacing_cases), good_case_name);

// The rule of a generated grid: dx_min in shallow water and on land, dx_min
// sqrt(h / shallow_depth) in deep water where the ratio bound lets it, no two
// neighbours further apart than max_ratio, the last edge on the length.
TEST(GeneratedGrid, FollowsTheBedWithinTheRatioBound) {
    // The settings are filled in directly and do not pass through the reader, so its range checks
    // and defaults play no part here.
    sc::grid_settings grid;
    grid.spacing = sc::grid_spacing::generated;
    grid.dx_min = 5.0;
    grid.shallow_depth = 10.0;
    grid.max_ratio = 1.1;
    grid.length = 100000.0;
    sc::bathymetry_settings bed;
    bed.kind = sc::bathymetry_kind::profile;
    bed.profile_x = {0.0, 60000.0, 61000.0, 100000.0};
    // Elevations, so -4000 is 4000 m of water. The bed climbs to -5 m between 60 and 61 km and
    // then rises 25 m over 39 km, which takes it through the datum at 68.8 km. From 61 km on the
    // depth stays below shallow_depth, or there is land, and cells should be dx_min wide.
    bed.profile_value = {-4000.0, -4000.0, -5.0, 20.0};  // a cliff onto a shallow shelf that rises to land
    const std::vector<double> e = longwave::geometry::generated_edges(grid, bed);
    // An ASSERT, because front(), back() and e[1] below would be undefined on an empty result.
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e.front(), 0.0);
    EXPECT_EQ(e.back(), 100000.0);
    double widest = 0.0;
    for (std::size_t i = 1; i < e.size(); ++i) {
        const double w = e[i] - e[i - 1];
        widest = std::max(widest, w);
        // A ratio needs two cells, so it starts with the second, whose neighbour begins at e[i -
        // 2].
        if (i >= 2) {
            const double ratio = w / (e[i - 1] - e[i - 2]);
            // The bound holds in both directions, for cells that grow and cells that shrink. The
            // small margin allows for the widths being differences of edges as large as 1e5, each
            // rounded to a double.
            ASSERT_LE(ratio, 1.1 * (1.0 + 1e-9)) << i;
            ASSERT_GE(ratio, 1.0 / 1.1 * (1.0 - 1e-9)) << i;
        }
        const double mid = 0.5 * (e[i] + e[i - 1]);
        // A kilometre past the foot of the cliff every cell wants dx_min. What can still move a
        // width off 5 m is the scaling that puts the last edge on the length, and 0.01 m leaves
        // room for that.
        if (mid > 62000.0) {
            ASSERT_NEAR(w, 5.0, 0.01) << "shallow, x = " << mid;
        }
    }
    // 5 sqrt(4000 / 10) = 100 m far out in the ocean, scaled onto the length.
    EXPECT_NEAR(widest, 100.0, 0.5);
    EXPECT_NEAR(e[1] - e[0], 100.0, 0.5);
    // Cells of 5 m throughout would need 20 000 of them; fewer than 10 000 edges shows that the
    // deep water really is covered with wide cells.
    EXPECT_LT(e.size(), 100000 / 5 / 2);
}

// Laying out a generated grid holds memory of its cells, not of its points
// dx_min / 4 apart: deep water over 100 km at dx_min = 1 cm is 4e7 points
// (320 MB as one array) for some 160 000 cells. Measured in a child of its
// own, by the growth of its largest resident size.
TEST(GeneratedGrid, LayingOutHoldsMemoryOfTheCellsNotOfThePoints) {
    // 4000 m of water over shallow_depth = 1 wants cells of 0.01 x sqrt(4000) = 0.63 m, so 100 km
    // takes about 158 000. Their edges as doubles need little more than 1 MB.
    sc::grid_settings grid;
    grid.dx_min = 0.01;
    grid.shallow_depth = 1.0;
    grid.max_ratio = 1.5;
    grid.length = 1e5;
    sc::bathymetry_settings bed;
    bed.kind = sc::bathymetry_kind::flat;
    bed.depth = 4000.0;
    // ru_maxrss is a peak that never falls, so a large earlier test in the same process could hide
    // the growth measured here. The child also keeps its own use of memory out of the tests that
    // follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const std::vector<double> e = longwave::geometry::generated_edges(grid, bed);
        ::getrusage(RUSAGE_SELF, &after);
        // Linux gives ru_maxrss in kilobytes, so the limit of 64 * 1024 below is 64 MB: far above
        // what the edges need and far below the 320 MB of the points held as one array.
        const long grown_kb = after.ru_maxrss - before.ru_maxrss;
        // The verdict leaves the child as its exit status. _Exit skips destructors and exit
        // handlers, so the child neither flushes the parent's buffered output a second time nor
        // goes on to run the remaining tests.
        std::_Exit(e.size() > 100000 && e.size() < 300000 && grown_kb < 64 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because WEXITSTATUS means nothing for a child that a signal ended, for
    // instance after running out of memory.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "more memory than the cells hold, or not their count";
}

TEST(GeneratedGrid, NearestNodeOfUnequalCells) {
    sc::grid_settings grid;
    grid.edges = {0, 10, 15, 20, 30, 40};
    grid.centres = longwave::geometry::centres_of(grid.edges);
    grid.nodes = 5;
    grid.dx = 5.0;
    // Nearest means nearest centre, not the cell that holds the point. With centres 5, 12.5, 17.5,
    // 25 and 35 the changes fall halfway between them, at 8.75, 15, 21.25 and 30: 8.8 lies in the
    // first cell, which ends at 10, but belongs to node 2, and 21.2 lies in the fourth cell but
    // belongs to node 3. Points outside go to the end nodes.
    const std::pair<double, int> points[] = {{-3, 1}, {0, 1}, {8.7, 1}, {8.8, 2}, {12.5, 2}, {15.1, 3}, {21.2, 3},
                                             {21.3, 4}, {40, 5}, {99, 5}};
    for (const auto& [x, node] : points) EXPECT_EQ(longwave::geometry::nearest_node(grid, x), node) << x;
}

// A profile between its points, held beyond them, and on its last point
// its last value read from the points alone: the storage past the end
// holds a repeated abscissa and a NaN, which any read of it would show.
TEST(ProfileBetweenPoints, OnAndBeyondItsPointsReadsOnlyThem) {
    std::vector<double> xs{0.0, 10.0, 40.0, 40.0}, values{1.0, 3.0, -3.0, std::numeric_limits<double>::quiet_NaN()};
    // pop_back shortens the vectors without giving their storage back, so the extra point still
    // lies just behind the last valid one. Interpolating at 40 between it and the last point would
    // divide by 40 - 40 = 0.
    xs.pop_back();
    values.pop_back();
    const struct {
        double x, value;
    } cases[] = {{-5.0, 1.0}, {0.0, 1.0}, {5.0, 2.0}, {10.0, 3.0}, {25.0, 0.0}, {40.0, -3.0}, {1e300, -3.0}};
    // Worked through: x = 5 is halfway from 1 to 3 and gives 2; x = 25 is halfway between 10 and
    // 40 and gives (3 - 3) / 2 = 0. Beyond either end the end's value is held, however far away x
    // is.
    for (const auto& c : cases) EXPECT_EQ(longwave::geometry::interpolate(xs, values, c.x), c.value) << c.x;
}

// A position scaled by the spacing into a node's index: beyond every integer
// it is the grid's end, never a number an int cannot hold (the same index
// whatever the compiler makes of an overflowing conversion).
TEST(EqualSpacing, NodesOfPositionsFarBeyondTheGridAreItsEnds) {
    sc::grid_settings grid;
    grid.nodes = 5;
    grid.dx = 10.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 14 / 10 = 1.4 spacings, so the nearest node is 2 and the lower one is also 2, with weight
    // 0.4 towards node 3. At 40, on the last node, the answer is node 5 with weight 0 and not node
    // 4 with weight 1, so a caller need not look past the point it is given. 3e10 / 10 is already
    // more than a 32-bit int holds.
    const struct {
        double x;
        int nearest, lower;
        double weight;
    } cases[] = {{-1e300, 1, 1, 0.0}, {-3e10, 1, 1, 0.0}, {14.0, 2, 2, 0.4}, {40.0, 5, 5, 0.0},
                 {3e10, 5, 5, 0.0},   {1e300, 5, 5, 0.0}, {nan, 1, 1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(longwave::geometry::nearest_node(grid, c.x), c.nearest);
        const longwave::geometry::bracketing b = longwave::geometry::nodes_around(grid, c.x);
        EXPECT_EQ(b.point, c.lower);
        // For a position that is not a number just the node is fixed, node 1; its weight is left
        // open.
        if (!std::isnan(c.x)) {
            // Compared within a few units in the last place, since 1.4 - 1 in doubles is not
            // exactly the double 0.4.
            EXPECT_DOUBLE_EQ(b.weight, c.weight);
        }
    }
}

// A gauge between two cells' centres of unequal widths interpolates between
// those two centres (centres 5, 12.5, 17.5, 25, 35); on a centre, or beyond
// the first or last, it takes that cell alone.
TEST(GeneratedGrid, GaugeBetweenCentresOfUnequalCells) {
    sc::grid_settings grid;
    grid.edges = {0, 10, 15, 20, 30, 40};
    grid.centres = longwave::geometry::centres_of(grid.edges);
    grid.nodes = 5;
    grid.dx = 5.0;
    // The weight belongs to the next centre: 0 is the named node alone, and values towards 1 lean
    // to the one after it.
    struct point {
        double x;
        int node;
        double weight;
    };
    // 16.25 is 3.75 m past the centre 12.5 in a gap of 5 m, so its weight is 0.75; 8.75 is as far
    // past the centre 5, but in a gap of 7.5 m, and gets 0.5. Dividing by dx = 5 would be wrong in
    // each gap that is not 5 m wide.
    const point points[] = {{-3, 1, 0.0},  {5, 1, 0.0},   {8.75, 1, 0.5}, {12.5, 2, 0.0}, {16.25, 2, 0.75},
                            {21.4, 3, 3.9 / 7.5}, {34, 4, 0.9}, {35, 5, 0.0}, {99, 5, 0.0}};
    for (const point& p : points) {
        const longwave::geometry::bracketing b = longwave::geometry::nodes_around(grid, p.x);
        EXPECT_EQ(b.point, p.node) << p.x;
        // A tolerance is needed because 21.4 - 17.5 in doubles is not exactly 3.9.
        EXPECT_NEAR(b.weight, p.weight, 1e-12) << p.x;
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, ReadScenario, ::testing::ValuesIn(geometry_cases), good_case_name);

INSTANTIATE_TEST_SUITE_P(Sources, ReadScenario, ::testing::ValuesIn(source_cases), good_case_name);

// The cases are built by a call, not kept in a constant; ValuesIn copies them, so the temporary
// vector may go.
INSTANTIATE_TEST_SUITE_P(FrictionLaws, ReadScenario, ::testing::ValuesIn(friction_cases()), good_case_name);

TEST(ResolvedToml, EveryKeyOfTheChosenKindsAndTheProfileInline) {
    // Nine bed points, one more than fit on a line of the resolved text, so that the wrapping
    // after eight values shows. The gauge's name has a hyphen and a dot, which must survive the
    // quoting.
    const case_folder folder(
        "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.1\nduration = 0.4\n[bathymetry]\nkind = \"profile\"\nfile = \"bed.csv\"\n"
        "[output]\ngauges = [{ x = 12.5, name = \"tide-1.a\" }]\n",
        {{"bed.csv", "0,-2\n5,-2\n10,-1.5\n15,-1.25\n20,-1\n25,-0.75\n30,-0.5\n35,-0.25\n40,0.1\n"}});
    const sc::scenario s = sc::read_scenario(folder.scenario_file());
    // The whole text, so a key added, dropped, renamed or moved in the writer fails here and this
    // string has to follow. The duration is written and the steps it gives, 0.4 / 0.1 = 4, stand
    // in a comment, since both as keys would be refused on reading. Keys that do not apply are
    // left out: there is no node_stride or probe_x.
    const std::string expected = "# The scenario as run: every value that applies, defaults filled in, profiles inline.\n"
                                 "title = \"case\"\n"
                                 "\n[model]\nkind = \"runup\"\ng = 9.81\ndry_limit = 0.0001\nshoreline_passes = 1\n"
                                 "\n[grid]\nnodes = 5\ndx = 10.0\n"
                                 "\n[time]\ndt = 0.1\nduration = 0.4\n# 4 steps\n"
                                 "\n[bathymetry]\nkind = \"profile\"\n"
                                 "x = [\n  0.0, 5.0, 10.0, 15.0, 20.0, 25.0, 30.0, 35.0,\n  40.0\n]\n"
                                 "z = [\n  -2.0, -2.0, -1.5, -1.25, -1.0, -0.75, -0.5, -0.25,\n  0.1\n]\n"
                                 "\n[initial]\nkind = \"rest\"\nlevel = 0.0\n"
                                 "\n[left]\nkind = \"wall\"\n"
                                 "\n[right]\nkind = \"wall\"\n"
                                 "\n[friction]\nkind = \"none\"\n"
                                 "\n[output]\nformat = [\"text\", \"netcdf\"]\ntext = \"level_velocity\"\n"
                                 "snapshot_interval = 100\nsnapshot_first = 100\n"
                                 "gauges = [{ name = \"tide-1.a\", x = 12.5 }]\n"
                                 "gauge_interval = 1\nexact = false\nlog = \"beach\"\nprogress_interval = 100\n"
                                 "extremes_after = 0.0\nrunup_depth = 0.001\narrival_level = 0.01\n";
    EXPECT_EQ(sc::resolved_toml(s), expected);
}

TEST(ResolvedToml, NumbersReadBackToTheSameBits) {
    // Values whose shortest text is long, tiny or huge.
    // The smallest and largest a scenario holds: the single-precision range.
    for (const double v : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-7, static_cast<double>(FLT_MIN),
                           static_cast<double>(FLT_MAX) / 100.0, 123456789.0123456, 1e22, 0.30000000000000004}) {
        SCOPED_TRACE(v);
        sc::scenario s = sc::parse_scenario(base, "case.toml", "");
        // The numbers are put straight into the scenario, so the first text that holds them is the
        // writer's. Equality after the second reading then depends on the writer giving enough
        // digits: 0.30000000000000004 needs all 17.
        s.model.g = v;
        s.left.kind = sc::boundary_kind::sine;
        // Gravity and the period must be positive, so the amplitude is the field that can carry
        // the negative values.
        s.left.amplitude = -v;
        s.left.period = v;
        const sc::scenario again = sc::parse_scenario(sc::resolved_toml(s), "resolved.toml", "");
        EXPECT_EQ(again.model.g, v);
        EXPECT_EQ(again.left.amplitude, -v);
        EXPECT_EQ(again.left.period, v);
    }
}

TEST(ResolvedToml, TitleWithEveryKindOfCharacter) {
    sc::scenario s = sc::parse_scenario(base, "case.toml", "");
    // A tab, quotes, a backslash, a line break, the control characters 01 and 7f, and a letter of
    // two UTF-8 bytes. TOML forbids raw control characters other than the tab in a quoted string,
    // so the writer has to escape them. The space after each \x escape ends it; a hex digit there
    // would be taken as part of it.
    s.title = std::string("tab\there \"quoted\" back\\slash\nnew line \x01 \x7f \xc3\xa9");
    const sc::scenario again = sc::parse_scenario(sc::resolved_toml(s), "resolved.toml", "");
    EXPECT_EQ(again.title, s.title);
}

TEST(SameCase, TellsApartEveryDifferenceButWhereValuesCameFrom) {
    const sc::scenario a = sc::parse_scenario(base, "a.toml", "");
    // Two blank lines in front move every position by two, and the name and folder differ as well,
    // so the comparison has to ignore all three.
    sc::scenario b = sc::parse_scenario("\n\n" + base, "b.toml", "elsewhere");
    // The title comes from the name when it is not given, "a" against "b". It is part of the case,
    // so it is made equal before the comparison.
    b.title = a.title;
    EXPECT_TRUE(sc::same_case(a, b));
    // Where a profile was read from does not matter as long as its points are the same; a resolved
    // text has them inline and names no file.
    b.bathymetry.file = "bed.csv";
    EXPECT_TRUE(sc::same_case(a, b));
    // One change per entry, among them the smallest possible change of a number and a key the
    // runup model has a default for. A field added to the scenario but forgotten in same_case is
    // caught here if it gets an entry of its own.
    const std::vector<std::function<void(sc::scenario&)>> changes = {
        [](sc::scenario& s) { s.title = "other"; },
        [](sc::scenario& s) { s.time.dt = std::nextafter(s.time.dt, 1.0); },
        [](sc::scenario& s) { s.output.gauges.push_back({"g", 1.0}); },
        [](sc::scenario& s) { s.bathymetry.profile_x.push_back(0.0); },
        [](sc::scenario& s) { s.model.cfl = 0.5; },
        [](sc::scenario& s) { s.output.log = sc::run_log::channel; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A new copy each time, so that a change that goes unnoticed is not covered by the one
        // before it.
        sc::scenario c = a;
        changes[i](c);
        EXPECT_FALSE(sc::same_case(a, c)) << "change " << i;
    }
}

TEST(ErrorAt, PlacesALaterCheckAtTheKeyTheFileOrAnAssignmentGave) {
    const sc::scenario s = sc::parse_scenario(base + "[friction]\nkind = \"quadratic\"\ncf = 0.1\n", "case.toml", "",
                                              {"time.dt=5"});
    // The place is looked for in steps: the assignment or the position that gave the key, then the
    // header of its table, then the file's name alone. The five checks go down these steps in that
    // order.
    EXPECT_STREQ(sc::error_at(s, "grid.dx", "too coarse").what(), "case.toml:3:6: grid.dx: too coarse");
    EXPECT_STREQ(sc::error_at(s, "time.dt", "Courant number 1.4 above 1").what(),
                 "--set time.dt=5: time.dt: Courant number 1.4 above 1");
    // Filled in by default: the place of its table, or the file alone.
    EXPECT_STREQ(sc::error_at(s, "friction.min_depth", "too small").what(), "case.toml:10:1: friction.min_depth: too small");
    // The file has no [model] table at all, so no line can be named, and the message keeps just
    // the file and the key.
    EXPECT_STREQ(sc::error_at(s, "model.g", "odd").what(), "case.toml: model.g: odd");
    EXPECT_STREQ(sc::error_at(s, "output.gauges[2].x", "between nodes").what(), "case.toml: output.gauges[2].x: between nodes");
}

TEST(ParseScenario, NameStandsForTheFileInMessagesAndTitle) {
    // Folder and extension are dropped from the name for the title, while a message would quote
    // the name in full.
    EXPECT_EQ(sc::parse_scenario(base, "runs/stored.toml", "").title, "stored");
    try {
        // The name need not look like a file: it stands in front of the position exactly as given,
        // blank included.
        sc::parse_scenario("[grid]\nnodes = 4\n", "stored run", "");
        FAIL();
    } catch (const sc::scenario_error& e) {
        EXPECT_STREQ(e.what(), "stored run:2:9: grid.nodes: must be >= 5, got 4");
    }
}

// A plain TEST may use this name beside the fixture ReadScenario: the instantiated suites are
// called Scenarios/ReadScenario and so on, so GoogleTest does not see two kinds of fixture in one
// suite.
TEST(ReadScenario, UnreadableFileNamedWithTheReason) {
    const temp_dir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.file("none.toml"), ": cannot be read: No such file or directory"},
        {dir.path(), ": cannot be read: not a regular file (a device, a pipe or a folder is never read)"},
    };
    for (const auto& [file, reason] : cases) {
        try {
            sc::read_scenario(file);
            // ADD_FAILURE and not FAIL, so that the second case is tried even when the first goes
            // wrong.
            ADD_FAILURE() << file << " read";
        } catch (const sc::scenario_error& e) {
            // Here the path is left whole: the message has to start with the name the caller
            // passed.
            EXPECT_EQ(e.what(), file + reason);
        }
    }
}

// A position in a message: four significant digits at least, a tenth of
// the spacing where that is finer, plain digits; so the texts of any two
// neighbouring nodes differ, on fine grids and on long ones.
TEST(PositionText, TellsNeighbouringNodesApart) {
    struct text_case {
        double x, spacing;
        const char* text;
    };
    // At a spacing of 2 a tenth is 0.2, so one decimal is kept and 1444.73 becomes 1444.7; at a
    // spacing of 100 a tenth is coarser than four digits, and 0.123456 becomes 0.1235. Large
    // positions stay in plain digits, 2755000 and not 2.755e+06, and just the last case falls back
    // on an exponent.
    const std::vector<text_case> cases{
        {255000.0, 200.0, "255000"}, {255200.0, 200.0, "255200"}, {1000.5, 0.5, "1000.5"},
        {275500.0, 10.0, "275500"},  {0.123456, 100.0, "0.1235"}, {0.0, 1.0, "0"},
        {-12.5, 0.5, "-12.5"},       {2755000.0, 1000.0, "2755000"}, {59.75, 0.025, "59.75"},
        {1444.73, 2.0, "1444.7"},    {3.4e36, 1.0, "3.4e+36"},
    };
    for (const text_case& c : cases) EXPECT_EQ(sc::position_text(c.x, c.spacing), c.text) << c.x << " " << c.spacing;
    struct grid_case {
        double dx;
        int nodes;
    };
    // Spacings from 0.025 to 1000 m with thousands of nodes, the longest reaching 10 000 km. On
    // such a grid a fixed number of digits would give two neighbours the same text.
    for (const grid_case& g : {grid_case{0.5, 2003}, grid_case{10.0, 27901}, grid_case{200.0, 1400},
                               grid_case{0.025, 2601}, grid_case{1000.0, 10001}}) {
        std::string previous = sc::position_text(0.0, g.dx);
        for (int i = 1; i < g.nodes; ++i) {
            const std::string text = sc::position_text(i * g.dx, g.dx);
            // ASSERT stops at the first pair that agrees; with too few digits thousands of pairs
            // would, and each would be printed.
            ASSERT_NE(text, previous) << "dx " << g.dx << " node " << i;
            previous = text;
        }
    }
}

TEST(StillDepth, EachBathymetryAtAFewPoints) {
    sc::bathymetry_settings beach_bed;
    beach_bed.kind = sc::bathymetry_kind::plane_beach;
    beach_bed.offshore_depth = 2;
    beach_bed.flat_length = 10;
    beach_bed.slope = 0.05;
    sc::bathymetry_settings bay_bed;
    bay_bed.kind = sc::bathymetry_kind::parabolic_bay;
    bay_bed.centre_depth = 20;
    bay_bed.half_width = 20;
    bay_bed.centre = 15;
    sc::bathymetry_settings survey;
    survey.kind = sc::bathymetry_kind::profile;
    survey.profile_x = {0, 20, 40};
    survey.profile_value = {-2, -2, -1};
    const struct {
        // A reference, so the three beds above have to stay in place while the table is used.
        const sc::bathymetry_settings& bed;
        double x, depth;
    } points[] = {
        {beach_bed, 0, 2},    {beach_bed, 10, 2},  {beach_bed, 30, 1},   {beach_bed, 60, -0.5},
        {bay_bed, 15, 20},    {bay_bed, 25, 15},   {bay_bed, 35, 0},     {bay_bed, 40, -11.25},
        {survey, 0, 2},       {survey, 20, 2},     {survey, 30, 1.5},    {survey, 40, 1},
    };
    // The slope starts after the flat part: at 60 the beach is 2 - 0.05 x 50 = -0.5 m, negative on
    // land. The bay is 20 (1 - ((x - 15) / 20)^2), which gives 20 x 0.75 = 15 at 25 and 20 x (1 -
    // 1.5625) = -11.25 at 40. The survey holds elevations, so its sign is turned: halfway from -2
    // to -1 is a depth of 1.5 m.
    for (const auto& p : points) EXPECT_EQ(longwave::geometry::still_depth(p.bed, p.x), p.depth) << "x = " << p.x;
}

// The complete examples of docs/scenarios.md (its TOML blocks with a grid)
// read as they stand, beside the CSV blocks, each written to the file its
// first comment names.
TEST(Documentation, EveryCompleteExampleReads) {
    // The schema's examples and the README's first scenario of one's own.
    const std::string doc = longwave::testing::read_file(LONGWAVE_SOURCE_DIR "/docs/scenarios.md") +
                            longwave::testing::read_file(LONGWAVE_SOURCE_DIR "/README.md");
    const temp_dir dir;
    std::vector<std::pair<std::string, std::string>> blocks;  // language, text
    // Walks from fence to fence. Each round reads an opening fence and its closing one, so the
    // position at the top of the loop is always an opening fence.
    for (std::size_t at = doc.find("```"); at != std::string::npos;) {
        const std::size_t body = doc.find('\n', at) + 1;
        const std::size_t end = doc.find("```", body);
        // A fence that is never closed ends the test here; otherwise the rest of the document
        // would be taken as one block.
        ASSERT_NE(end, std::string::npos);
        // The language is what stands between the fence and the end of its line. For "```toml" at
        // position 0 the body starts at 8, and the language is the 8 - 1 - 3 = 4 characters from
        // position 3.
        blocks.emplace_back(doc.substr(at + 3, body - 1 - (at + 3)), doc.substr(body, end - body));
        // Continues behind the closing fence. Starting on it would read it as an opening one and
        // turn the text between two blocks into a block.
        at = doc.find("```", end + 3);
    }
    // All the CSV files are written before any scenario is read, so an example may stand in front
    // of the data it uses. Both documents share the folder: two blocks that name the same file
    // would overwrite each other.
    for (const auto& [language, text] : blocks)
        if (language == "csv") {
            ASSERT_TRUE(text.starts_with("# ")) << text;
            // The name stands between "# " and the first colon: in "# bed.csv: a survey" the colon
            // is at 9, so 9 - 2 = 7 characters are taken from position 2, "bed.csv".
            write_file(dir.file(text.substr(2, text.find(':') - 2)), text);
        }
    std::vector<std::string> titles;
    for (const auto& [language, text] : blocks) {
        // Blocks without [grid] are fragments that show a few keys and could not be read by
        // themselves.
        if (language != "toml" || text.find("[grid]") == std::string::npos) continue;
        write_file(dir.file("example.toml"), text);
        try {
            titles.push_back(sc::read_scenario(dir.file("example.toml")).title);
        } catch (const sc::scenario_error& e) {
            // Each example that fails is reported with its text, and the loop goes on to the next.
            ADD_FAILURE() << e.what() << "\n" << text;
        }
    }
    // These titles also guard the search itself: if the fences or the [grid] test stopped
    // matching, no example would be read and the loop alone would pass.
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Surveyed transect"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Dam break: 2 m of water against 1 m"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "My beach"), titles.end());
}

// The example scenarios shipped in scenarios/ (the presets among them) read
// as they stand, each with its title: an example that a change of the
// schema leaves behind fails here.
TEST(Documentation, EveryShippedScenarioReads) {
    int examples = 0;
    // Looks at the folder itself and not into subfolders, so an example placed deeper is not
    // covered. A missing folder makes the iterator throw, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(LONGWAVE_SOURCE_DIR "/scenarios")) {
        if (entry.path().extension() != ".toml") continue;
        ++examples;
        try {
            EXPECT_FALSE(sc::read_scenario(entry.path().string()).title.empty()) << entry.path();
        } catch (const sc::scenario_error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // Without this count a folder that had lost its .toml files would pass with nothing read.
    EXPECT_GT(examples, 0);
}

}  // namespace
