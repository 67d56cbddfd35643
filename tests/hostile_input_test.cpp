// Hostile input, the smallest case of each class of fault: texts nested
// past what a parser's recursion survives, files that never end or never
// open, names that leave the run folder, numbers that single precision
// cannot hold, counts past 32 bits, grids past the machine's memory, and
// messages that break their line. Each is refused in one line (status 2)
// before anything is written, or, where it is a good input written oddly,
// read as it means.
#include "csv_table.hpp"
#include "output_folder.hpp"
#include "pre_run_sheet.hpp"
#include "progress_bar.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "runup_core.hpp"
#include "solver_setup.hpp"
#include "test_support.hpp"
#include "text_results.hpp"
#include "texts.hpp"
#include "unit_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sc = longwave::scenario;
using longwave::testing::read_file;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

// Five nodes 10 m apart over 2 m of water, four steps: lines 1-9.
const std::string base =
    "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 4\n[bathymetry]\nkind = \"flat\"\ndepth = 2.0\n";

// Reserves the whole length first, so that a text of 50000 parts grows without moving. The count
// is of repeats, not of key parts: repeated("b.", 17) followed by "b" is a key of 18 parts.
std::string repeated(const std::string& part, std::size_t n) {
    std::string s;
    s.reserve(part.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += part;
    return s;
}

// A scenario in a folder of its own, with the files beside it.
struct case_folder {
    // Declared before anything is written, as the constructor's body puts case.toml and the other
    // files into it.
    temp_dir dir;
    // case.toml is written first, then the files in their order, so an entry named case.toml would
    // replace the scenario.
    explicit case_folder(const std::string& scenario,
                         const std::vector<std::pair<std::string, std::string>>& files = {}) {
        write_file(dir.file("case.toml"), scenario);
        for (const auto& [name, text] : files) write_file(dir.file(name), text);
    }
    // The text of the error without the folder's path, which differs from run to run, so that a
    // case can state "case.toml:1:32" as a fixed start. It loops because one message may hold the
    // path more than once; each turn erases one occurrence, so the loop ends.
    std::string message(const std::exception& e) const {
        std::string m = e.what();
        const std::string folder = dir.path() + "/";
        for (auto at = m.find(folder); at != std::string::npos; at = m.find(folder)) m.erase(at, folder.size());
        return m;
    }
};

// One row of the tables below: a scenario text, the assignments on top of it, and how the error
// must begin. The name is also the test's name, so it must be unique in its table and made of
// letters and digits.
struct refusal {
    std::string name;
    std::string scenario;
    std::vector<std::string> sets;
    std::string message;  // the start of the one line
    // Runs once case.toml exists and before it is read, so it can add files beside the scenario or
    // put something else in its place. Empty for a case that needs neither.
    std::function<void(const case_folder&)> prepare = {};
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as raw bytes, which tells nothing about the case.
void PrintTo(const refusal& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<refusal> {};

// Joins the tables to the reader: build the folder, prepare it, read, compare the error. Only
// scenario_error is caught; any other exception leaves the body and GoogleTest reports it as a
// failure, so a refusal of the wrong type does not pass.
TEST_P(Refused, InOneLineAtThePlace) {
    const refusal& c = GetParam();
    const case_folder folder(c.scenario);
    if (c.prepare) c.prepare(folder);
    try {
        sc::read_scenario(folder.dir.file("case.toml"), c.sets);
        FAIL() << "read; expected " << c.message;
    } catch (const sc::scenario_error& e) {
        const std::string m = folder.message(e);
        // Checked over the whole message, since the comparison below sees only its start and would
        // miss a line break further on.
        EXPECT_EQ(m.find_first_of("\n\r"), std::string::npos) << m;
        // Compares a prefix, so a case may stop where the wording no longer matters. substr cuts
        // at the end of a shorter message, which then fails the comparison and does not throw.
        EXPECT_EQ(m.substr(0, c.message.size()), c.message) << m;
    }
}

std::string case_name(const ::testing::TestParamInfo<refusal>& p) { return p.param.name; }

// The parser follows dotted keys, headers and brackets by recursion.
const std::vector<refusal> nesting = {
    {"DottedKeyInTheFile", "a" + repeated(".a", 50000) + " = 1\n", {}, "case.toml:1:32: a key of more than 16 dotted parts"},
    {"TableHeader", base + "[" + repeated("a.", 50000) + "a]\n", {}, "case.toml:10:33: a key of more than 16 dotted parts"},
    {"HeaderOfAnArrayOfTables", "[[" + repeated("a.", 17) + "a]]\n", {}, "case.toml:1:34: a key of more than 16"},
    {"KeyInAnInlineTable", "x = { " + repeated("b.", 17) + "b = 1 }\n", {}, "case.toml:1:38: a key of more than 16"},
    {"NestedArrays", "x = " + repeated("[", 50000) + "\n", {}, "case.toml:1:21: a value nested more than 16 levels"},
    {"NestedInlineTables", "x = " + repeated("{ y = ", 17) + "1" + repeated(" }", 17) + "\n", {},
     "case.toml:1:101: a value nested more than 16 levels"},
    {"DottedKeyOfAnAssignment", base, {"a" + repeated(".a", 50000) + "=1"},
     "--set a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a....: a key of more than 16"},
    // A literal string keeps its backslash: the string ends at the quote
    // after it, and the nesting after that is seen.
    {"NestedArraysAfterALiteralStringEndingInABackslash", "title = 'C:\\'\nx = " + repeated("[", 50000) + "\n", {},
     "case.toml:2:21: a value nested more than 16 levels"},
    {"NestedArraysAfterAMultiLineLiteralString", "title = \'\'\'a\\\'\'\'\nx = " + repeated("[", 50000) + "\n", {},
     "case.toml:2:21: a value nested more than 16 levels"},
    {"NestedValueOfAnAssignment", base, {"output.x=" + repeated("[", 50000)},
     "--set output.x=[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[...: a value nested more than 16"},
};
// The columns in this table point at the first thing past the limit of 16. In "a.a.a..." part k
// starts at column 2k-1, so part 17 is at 33 and the dot that leads to it at 32. In "x = [[[..."
// bracket k is at column 4+k, the 17th at 21. With "{ y = " repeated, brace k is at 5+6(k-1), the
// 17th at 101.
INSTANTIATE_TEST_SUITE_P(Nesting, Refused, ::testing::ValuesIn(nesting), case_name);

// A profile file is a regular file of bounded size; so is the scenario.
const std::string bed_from_file = base.substr(0, base.find("kind")) + "kind = \"profile\"\nfile = \"bed.csv\"\n";
const std::vector<refusal> files = {
    {"Fifo", bed_from_file, {}, "bed.csv: bathymetry.file: cannot be read: not a regular file",
     [](const case_folder& f) { ASSERT_EQ(::mkfifo(f.dir.file("bed.csv").c_str(), 0600), 0); }},
    {"EndlessDevice", base.substr(0, base.find("kind")) + "kind = \"profile\"\nfile = \"/dev/zero\"\n", {},
     "/dev/zero: bathymetry.file: cannot be read: not a regular file"},
    {"Folder", bed_from_file, {}, "bed.csv: bathymetry.file: cannot be read: not a regular file",
     [](const case_folder& f) { fs::create_directory(f.dir.file("bed.csv")); }},
    {"LargerThanTheBound", bed_from_file, {}, "bed.csv: bathymetry.file: cannot be read: larger than 256 MiB",
     [](const case_folder& f) {
         write_file(f.dir.file("bed.csv"), "0,-1\n");
         fs::resize_file(f.dir.file("bed.csv"), sc::max_input_file_bytes + 1);  // sparse: no disk used
     }},
    {"ScenarioItselfAFifo", "", {}, "case.toml: cannot be read: not a regular file",
     [](const case_folder& f) {
         fs::remove(f.dir.file("case.toml"));
         ASSERT_EQ(::mkfifo(f.dir.file("case.toml").c_str(), 0600), 0);
     }},
    // A first point the number reader refuses is a point, not a header.
    {"FirstPointOutOfRangeIsNoHeader", bed_from_file, {}, "bed.csv:1: bathymetry.file: x (field 1) is not a finite number",
     [](const case_folder& f) { write_file(f.dir.file("bed.csv"), "1e400,-1\n0,-1\n40,-1\n"); }},
    {"StrayByteBeforeTheFirstPoint", bed_from_file, {}, "bed.csv:1: bathymetry.file: x (field 1) is not a decimal number",
     [](const case_folder& f) { write_file(f.dir.file("bed.csv"), "\x01" "0,-1\n40,-1\n"); }},
};
INSTANTIATE_TEST_SUITE_P(Files, Refused, ::testing::ValuesIn(files), case_name);

// A gauge's name becomes a file name inside the run folder.
std::string gauge_named(const std::string& name) {
    // toml_string quotes and escapes the name, so a tab or an empty name arrives at the check of
    // names as a valid TOML string and is not stopped earlier as a syntax error.
    return base + "[output]\ngauges = [{ x = 10.0, name = " + sc::toml_string(name) + " }]\n";
}
const std::string bad_gauge_name = "case.toml:11:30: output.gauges[1].name: ";
// The length of 65 is one past the limit; GoodTextsNearTheBoundsRead holds the other side with a
// name of 64. Keep the two together if the limit moves.
const std::vector<refusal> gauge_names = {
    {"Separator", gauge_named("a/b"), {}, bad_gauge_name + "must be made of letters, digits, '_', '-' and '.' only, got \"a/b\""},
    {"OutOfTheFolder", gauge_named("x/../../victim"), {}, bad_gauge_name + "must be made of letters"},
    {"Blank", gauge_named("a b"), {}, bad_gauge_name + "must be made of letters"},
    {"ControlCharacter", gauge_named("a\tb"), {}, bad_gauge_name + "must be made of letters, digits, '_', '-' and '.' only, got \"a\\tb\""},
    {"TooLong", gauge_named(std::string(65, 'g')), {}, bad_gauge_name + "longer than 64 characters (65)"},
    {"Empty", gauge_named(""), {}, bad_gauge_name + "must not be empty"},
};
INSTANTIATE_TEST_SUITE_P(GaugeNames, Refused, ::testing::ValuesIn(gauge_names), case_name);

// Every number on its way into single precision, in cm and s.
const std::string largest = "3.4028234663852885e+36";
// Lengths are given in metres but held in centimetres, so their bound is a hundredth of the
// largest float: 3.4028e38 cm is 3.4028e36 m. Times in seconds keep the full range, and at the low
// end they must reach the smallest normal float, which 1e-40 does not although a subnormal float
// could hold it roughly.
const std::vector<refusal> precision = {
    {"StepBelowTheSmallestDouble", base, {"time.dt=5e-324"},
     "--set time.dt=5e-324: time.dt: must be at least 1.1754943508222875e-38 (the smallest normal single-precision number)"},
    {"StepBelowTheSmallestNormalFloat", base, {"time.dt=1e-40"}, "--set time.dt=1e-40: time.dt: must be at least"},
    {"RecordStepsOfAnAdaptiveRunBelowFloat", base.substr(0, base.find("[time]")) + "[time]\nduration = 1e-30\nsteps = 1000000000\n" +
     base.substr(base.find("[bathymetry]")), {"model.kind=fv"},
     "case.toml:6:9: time.steps: cuts time.duration into record steps of 1.0000000000000001e-39 s, shorter than the "
     "smallest normal"},
    {"SpacingBeyondFloat", base, {"grid.dx=1e39"},
     "--set grid.dx=1e39: grid.dx: larger in magnitude than " + largest + " (a single-precision number of centimetres)"},
    {"GridLongerThanFloat", base, {"grid.dx=1e36"}, "--set grid.dx=1e36: grid.dx: makes the grid 4e+36 m long, longer than"},
    {"RunLongerThanFloat", base, {"time.dt=1e30", "time.steps=1000000000"},
     "--set time.steps=1000000000: time.steps: the run would last 1.0000000000000001e+39 s, longer than a "
     "single-precision time"},
    {"HugePeriods", base, {"left={ kind = \"pulse\", amplitude = 1.0, period = 10.0, periods = 1e300 }"},
     "--set left={ kind = \"pulse\", amplitude = 1.0, period = 10.0, periods = 1e300 }: left.periods: larger in magnitude"},
    {"NegativeHugeLevel", base, {"initial.level=-1e37"}, "--set initial.level=-1e37: initial.level: larger in magnitude"},
    {"InlineProfileElement",
     base.substr(0, base.find("kind")) + "kind = \"profile\"\nx = [0.0, 40.0]\nz = [-1.0, -1e300]\n", {},
     "case.toml:10:12: bathymetry.z[2]: larger in magnitude"},
    {"ProfileFileValue", bed_from_file, {}, "bed.csv:2: bathymetry.file: z larger in magnitude than " + largest,
     [](const case_folder& f) { write_file(f.dir.file("bed.csv"), "x,z\n0,-1e300\n40,-1\n"); }},
};
// Some of these inputs are fine one by one and fail only when combined. A spacing of 1e36 m fits,
// but four of them make 4e36 m, past 3.4e36. A step of 1e30 s fits, but 1e9 of them last 1e39 s. A
// duration of 1e-30 s cut into 1e9 record steps leaves 1e-39 s, below 1.18e-38.
INSTANTIATE_TEST_SUITE_P(SinglePrecision, Refused, ::testing::ValuesIn(precision), case_name);

// Whatever a user typed stays on one line of the message.
const std::vector<refusal> one_line = {
    {"AssignmentWithANewline", base, {"time.dt=0.1\nrm -rf x"},
     "--set time.dt=0.1\\nrm -rf x: time.dt: the value must be on one line"},
    {"ValueWithANewline", base + "[model]\nkind = \"run\\nup\"\n", {},
     "case.toml:11:8: model.kind: unknown value \"run\\nup\" (expected"},
    {"KeyWithATerminalEscape", "\"\\u001b[2J\" = 1\n" + base, {}, "case.toml:1:1: \\x1b[2J: unknown key"},
    {"VeryLongUnknownKey", base + "[output]\n" + std::string(100000, 'k') + " = 1\n", {},
     "case.toml:11:1: output.kkkkkkkk"},
};
// The expected texts hold a backslash and a letter where the input held the control character
// itself. In KeyWithATerminalEscape the TOML escape is decoded by the parser into a real ESC byte,
// which the message must then show as \x1b.
INSTANTIATE_TEST_SUITE_P(OneLine, Refused, ::testing::ValuesIn(one_line), case_name);

// Inputs near the bounds that are good: read as they mean.
TEST(HostileInput, GoodTextsNearTheBoundsRead) {
    // Dots in values, strings, quoted keys and comments are no key parts;
    // a profile of many numbers on one line is no nesting.
    std::string x = "[0.0", z = "[-1.0";
    // Gives 1001 points with the one already in the text, from 0 to 0.04 * 1000 = 40 m, the full
    // length of the five nodes 10 m apart. The comma operator keeps both lists at the same length.
    for (int i = 1; i <= 1000; ++i) x += ", " + std::to_string(0.04 * i), z += ", -1.5";
    // The title comes before [grid] because in TOML a key after a table header belongs to that
    // table. Its 100 dots and those of the comment would trip a check that counted dots without
    // regard to quotes.
    const std::string text = "title = \"" + repeated("a.", 100) + "\" # " + repeated(".", 100) + "\n" +
                             base.substr(0, base.find("kind")) + "kind = \"profile\"\nx = " + x + "]\nz = " + z +
                             "]\n[output]\ngauges = [{ x = 10.0, name = \"x0.25_1195\" }, { x = 20.0, name = \"" +
                             std::string(64, 'g') + "\" }]\n";
    const sc::scenario s = sc::parse_scenario(text, "case.toml", "");
    EXPECT_EQ(s.bathymetry.profile_x.size(), 1001u);
    EXPECT_EQ(s.output.gauges[0].name, "x0.25_1195");
    // The extremes single precision holds.
    const sc::scenario edge = sc::parse_scenario(base, "case.toml", "", {"time.dt=1.1754943508222875e-38", "initial.level=3.4e36"});
    // Exact equality is meant: the text is the shortest decimal for the smallest normal float, and
    // the bound includes it. The level of 3.4e36 m lies just under the 3.4028e36 m of the upper
    // bound.
    EXPECT_EQ(edge.time.dt, static_cast<double>(FLT_MIN));
}

TEST(HostileInput, ByteOrderMarkBeforeACsvIsSkipped) {
    // Both shapes matter: without a header the mark stands directly before the first number, with
    // one it stands before the column names.
    for (const std::string header : {"", "x,z\n"}) {
        SCOPED_TRACE(header);
        const case_folder f(bed_from_file, {{"bed.csv", "\xEF\xBB\xBF" + header + "0,-1\n40,-2\n"}});
        const sc::scenario s = sc::read_scenario(f.dir.file("case.toml"));
        EXPECT_EQ(s.bathymetry.profile_x, (std::vector<double>{0.0, 40.0}));
        EXPECT_EQ(s.bathymetry.profile_value, (std::vector<double>{-1.0, -2.0}));
    }
    // The same mark before the scenario itself, where the parser would otherwise meet it ahead of
    // the first table header.
    const case_folder bom_scenario("\xEF\xBB\xBF" + base);
    EXPECT_EQ(sc::read_scenario(bom_scenario.dir.file("case.toml")).grid.nodes, 5);
}

// What only the set-up state tells: the bed and the initial state in the
// solver's precision, the memory of the grid.
TEST(HostileInput, SetUpStateBeyondSinglePrecisionIsRefused) {
    struct state_case {
        std::string name;
        std::vector<std::string> sets;
        std::string message;
    };
    // Every figure here passes the reader's own limits; only the bed worked out from them does not
    // fit. For the beach, 1e30 * 4000000 m is 4e36 m, or 4e38 cm, past the largest float of
    // 3.4e38. The fifth node is named because it lies four spacings of 1000000 m from the first.
    const std::vector<state_case> cases = {
        // 1 m deep at the shore, 1e30 * 4000000 m higher at the far end.
        {"BeachRisingPastFloat",
         {"grid.dx=1000000.0", "bathymetry={ kind = \"plane_beach\", offshore_depth = 1.0, slope = 1e30 }"},
         "--set bathymetry={ kind = \"plane_beach\", offshore_depth = 1.0, slope = 1e30 }: bathymetry: the still depth at node 5 (x = 4000000 m) is not a finite single-precision number"},
        {"BayPastFloatAtItsEnds",
         {"bathymetry={ kind = \"parabolic_bay\", centre_depth = 1e36, half_width = 1e-20 }"},
         "--set bathymetry={ kind = \"parabolic_bay\", centre_depth = 1e36, half_width = 1e-20 }: bathymetry: the still "
         "depth at node 1 (x = 0 m) is not a finite"},
    };
    for (const std::string model : {"runup", "linear4", "fv"})
        for (const state_case& c : cases) {
            SCOPED_TRACE(model + " " + c.name);
            std::vector<std::string> sets = c.sets;
            sets.push_back("model.kind=" + model);
            // Kept outside the try block: the scenario must be read without complaint, so that the
            // refusal can only come from derive. An error thrown here fails the test.
            const sc::scenario s = sc::parse_scenario(base, "case.toml", "", sets);
            try {
                longwave::runner::derive(s);
                ADD_FAILURE() << "derived";
            } catch (const sc::scenario_error& e) {
                EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
            }
        }
}

TEST(HostileInput, MemoryOfTheGridIsCheckedBeforeAnythingIsAllocated) {
    // The spacing is cut to 1 mm so that the grid is only about 2147 km long. With the 10 m of
    // base it would still fit a float, but the small spacing leaves no doubt that the node count
    // is what is refused.
    sc::scenario s = sc::parse_scenario(base, "case.toml", "", {"grid.nodes=2147483647", "grid.dx=0.001"});
    EXPECT_GT(longwave::runner::memory_needed(s), std::uint64_t{2147483647} * 100);
    try {
        // 8 * 2^30 bytes are 8589934592, the 8.6 GB of the message, which counts in powers of ten.
        // Passing the limit in makes the text the same on every machine.
        longwave::runner::check_memory(s, std::uint64_t{8} << 30);
        ADD_FAILURE() << "accepted";
    } catch (const sc::scenario_error& e) {
        EXPECT_STREQ(e.what(), "--set grid.nodes=2147483647: grid.nodes: a run of 2147483647 nodes needs about 515.5 GB of memory, more "
                               "than the 8.6 GB this machine allows");
    }
    // With the machine's own memory: refused by derive before the solver is set up.
    EXPECT_THROW(longwave::runner::derive(s), sc::scenario_error);
    // The same scenario and the same limit with five nodes, so the pass shows that the node count
    // alone caused the refusal.
    s.grid.nodes = 5;
    EXPECT_NO_THROW(longwave::runner::check_memory(s, std::uint64_t{8} << 30));
}

// Everything a run holds counts in its estimate, and the refusal names the
// key that made it large: each gauge's text buffer of 1 MiB (6 000 gauges
// failed after the folder was made where 4 000 ran), a seafloor table held
// as read and as the resolved text.
TEST(HostileInput, MemoryOfGaugesAndTablesCountsBeforeTheRun) {
    const std::uint64_t gib = std::uint64_t{1} << 30;
    const struct {
        const char* name;
        std::string text;
        std::size_t gauges, table_values;
        std::uint64_t available;
        std::string message;  // empty: accepted
    } cases[] = {
        {"ThousandsOfGauges", base + "[output]\nformat = \"text\"\n", 6000, 0, 4 * gib,
         "case.toml:10:1: output.gauges: a run of 5 nodes, 6000 gauges needs about 6.4 GB of memory, more than the 4.3 GB "
         "this machine allows"},
        {"GaugesWithoutTextFiles", base + "[output]\nformat = \"netcdf\"\n", 6000, 0, 4 * gib, ""},
        {"FewGauges", base + "[output]\nformat = \"text\"\n", 40, 0, 4 * gib, ""},
        {"ALongSeafloorTable",
         base + "[model]\nkind = \"fv\"\n[source]\nkind = \"table\"\nt = [0, 1]\nx = [0, 40]\ndz = [[0, 0], [0, 1]]\n", 0,
         10000000, gib / 4,
         "case.toml:14:5: source.t: a run of 5 nodes, a seafloor table of 10000000 values needs about 0.6 GB of memory, "
         "more than the 0.3 GB this machine allows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sc::scenario s = sc::parse_scenario(c.text, "case.toml", "", {});
        for (std::size_t k = 0; k < c.gauges; ++k) s.output.gauges.push_back({std::to_string(k), 10.0});
        if (c.table_values > 0) s.seafloor.dz.resize(c.table_values);
        if (c.message.empty()) {
            EXPECT_NO_THROW(longwave::runner::check_memory(s, c.available));
            continue;
        }
        try {
            longwave::runner::check_memory(s, c.available);
            ADD_FAILURE() << "accepted";
        } catch (const sc::scenario_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A pulse of more periods than the run has steps drives every step, and its
// count never leaves the range of an integer.
TEST(HostileInput, PulseLongerThanTheRunDrivesEveryStep) {
    // The pulse lasts 1e30 * 1e6 = 1e36 s, which at 1.2e-38 s a step is about 8e73 steps, far past
    // what 64 bits hold. The count must therefore be limited before it is converted to an integer.
    const sc::scenario s = sc::parse_scenario(
        base, "case.toml", "",
        {"left={ kind = \"pulse\", amplitude = 0.01, period = 1e30, periods = 1e6 }", "time.dt=1.2e-38"});
    // The cap depends on the run's length, not on the pulse: with 4 steps it is 5 here, and 6 for
    // linear4 below.
    EXPECT_EQ(longwave::runner::set_up_runup(s).left.last_driven_step, s.time.steps + 1);
    sc::scenario channel = s;
    // Changes a copy, since s is the runup scenario checked above.
    channel.model.kind = sc::model_kind::linear4;
    EXPECT_EQ(longwave::runner::set_up_linear4(channel).constants.last_forced_step, s.time.steps + 2);
}

// Steps past 2^31 keep their value in the solvers and in every file.
TEST(HostileInput, StepsPastThirtyTwoBits) {
    // 2147483655. Cut to 32 bits it would turn into -2147483641, and as a float it would round to
    // 2147483648, so either loss shows in the checks below.
    constexpr std::int64_t m = (std::int64_t{1} << 31) + 7;
    // The driving sine of step m, not of a wrapped negative step.
    const sc::scenario s = sc::parse_scenario(base, "case.toml", "", {"left={ kind = \"sine\", amplitude = 0.5, period = 60.0 }"});
    longwave::runner::runup_setup r = longwave::runner::set_up_runup(s);
    longwave::runup::drive_left(r.state, r.constants, r.left.forcing_height, r.left.omega, m);
    // Repeats the solver's arithmetic in the same order: the product in double, one rounding of
    // the sine to float, then the height. The comparison is exact, so a different grouping or an
    // earlier rounding could fail it in the last bit.
    const float w = static_cast<float>(std::sin((static_cast<double>(r.left.omega) * static_cast<double>(m)) *
                                                 static_cast<double>(r.constants.dt)));
    EXPECT_EQ(r.state.eta[1], static_cast<float>(static_cast<double>(r.left.forcing_height) * static_cast<double>(w)));

    // A list record of a 64-bit count.
    const auto record = [](std::initializer_list<longwave::list_item> items) {
        // The bound sizes the buffer before anything is written into it; the assembler returns the
        // length it used, and the string is cut to that.
        std::string out(longwave::list_record_bound(items), '\0');
        out.resize(longwave::assemble_list_record(items, out.data()));
        return out;
    };
    EXPECT_EQ(record({m}), " 2147483655");
    // The longest 64-bit count, a sign and 19 digits, and the one value whose magnitude has no
    // positive counterpart in the type, so code that negates first and then prints would overflow.
    EXPECT_EQ(record({INT64_MIN}), " -9223372036854775808");

    // snapshots.txt and shoreline.dat.
    const temp_dir dir;
    {
        longwave::unit_table units(-1, false, longwave::unit_table::failure_mode::throw_error);
        // The smallest grid that serves: two nodes, with each array of that length. The spacing is
        // given twice, 1 m and 100 cm, and the two must agree.
        longwave::writers::run_grid grid;
        grid.N = 2;
        grid.dx_m = 1.0;
        grid.dx_cm = 100.0f;
        grid.x_m = {0.0, 1.0};
        grid.bed_cm = {-100.0f, -100.0f};
        const longwave::output_folder folder(dir.path());
        longwave::writers::text_results text(units, folder, grid, sc::text_layout::level_velocity, 1);
        const std::vector<float> eta{0.0f, 0.0f};
        const std::vector<double> arrival{-1.0, -1.0};
        // The step comes first in the record. One array of zeros stands for several fields, as
        // only the step's digits are looked at.
        text.snapshot({m, 1.0, eta, eta, eta, {}, {}, {}});
        text.finish({eta, eta, eta, eta, eta, arrival});
        // The records must be in the files before they are read back: first the results are
        // finished, then the units, and the block ends before the first read.
        units.finish();
    }
    // The first record after the files' header lines.
    const auto first_record = [](const std::string& text) {
        std::size_t at = 0;
        while (at < text.size() && text[at] == '#') at = text.find('\n', at) + 1;
        // Eleven characters are the leading blank and the ten digits of 2147483655, so a wrapped
        // step with its sign could not match.
        return text.substr(at, 11);
    };
    EXPECT_EQ(first_record(read_file(dir.file("snapshots.txt"))), " 2147483655");
    EXPECT_EQ(first_record(read_file(dir.file("shoreline.dat"))), " 2147483655");

    // summary.json.
    longwave::runner::run_summary summary;
    summary.steps = m;
    summary.highest = {true, 1.0f, m, 1.0, 2.0};
    const std::string json = longwave::runner::summary_json(summary);
    // The comma belongs to the search: without it a longer number that begins with the same digits
    // would also be found.
    EXPECT_NE(json.find("\"steps\": 2147483655,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"step\": 2147483655,"), std::string::npos) << json;
}

// A small reader of the JSON grammar: true when the whole text is one value.
class json_check {
public:
    // Keeps a view, not a copy, so the text must outlive the checker.
    explicit json_check(std::string_view s) : s_(s) {}
    // The position must have reached the end as well: without that test "1 2" or an object
    // followed by a stray brace would pass on its valid beginning.
    bool whole() {
        const bool ok = value();
        space();
        return ok && i_ == s_.size();
    }

private:
    void space() {
        while (i_ < s_.size() && std::string_view(" \t\r\n").find(s_[i_]) != std::string_view::npos) ++i_;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool digits() {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }
    bool number() {
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0') ++i_;
        else if (!digits()) return false;
        if (i_ < s_.size() && s_[i_] == '.' && (++i_, !digits())) return false;
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!word("\"")) return false;
        while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
        return word("\"");
    }
    bool value() {
        space();
        if (word("null") || word("true") || word("false")) return true;
        if (i_ < s_.size() && s_[i_] == '"') return string();
        if (word("{")) {
            space();
            if (word("}")) return true;
            do {
                space();
                if (!string()) return false;
                space();
                if (!word(":") || !value()) return false;
                space();
            } while (word(","));
            return word("}");
        }
        if (word("[")) {
            space();
            if (word("]")) return true;
            do {
                if (!value()) return false;
                space();
            } while (word(","));
            return word("]");
        }
        return number();
    }
    std::string_view s_;
    std::size_t i_ = 0;
};

TEST(HostileInput, SummaryIsJsonWhateverItsFigures) {
    const double inf = std::numeric_limits<double>::infinity();
    // Zeros of both signs, figures below the normal range of a float, figures past its largest
    // value, and the infinities and NaN, which JSON has no way to write as numbers.
    for (const double v : {0.0, -0.0, 1e-45, 1e-40, 3.4e38, 1e39, -1e300, inf, -inf, std::nan(""), 123.456, -7.0}) {
        SCOPED_TRACE(v);
        longwave::runner::run_summary s;
        const float inf_f = std::numeric_limits<float>::infinity();
        // Converting a double outside the range of float is undefined behaviour, so 1e39 and
        // -1e300 are turned into infinities by hand. NaN needs its own test, since it compares
        // false with every bound.
        const float f = std::fabs(v) <= static_cast<double>(FLT_MAX) || std::isnan(v) ? static_cast<float>(v)
                        : v > 0                                                       ? inf_f
                                                                                      : -inf_f;
        s.highest = {true, f, 3, v, v};
        s.lowest = {true, -f, 4, v, v};
        s.max_courant = s.simulated_s = s.wall_s = s.smallest_dt = s.largest_dt = v;
        const std::string json = longwave::runner::summary_json(s);
        EXPECT_TRUE(json_check(json).whole()) << json;
    }
}

// The bar's figures, whatever their size, are text, never stray bytes.
TEST(HostileInput, ProgressBarOfAHugeTime) {
    // In fixed notation 1e63 takes 64 digits and 1e300 takes 301, more than a buffer meant for
    // ordinary times would hold.
    for (const double t : {1e63, 1e300, -1e300}) {
        SCOPED_TRACE(t);
        const std::string bar = longwave::runner::progress_bar::line(5, 10, t, 1e300, -1, "step");
        // Printable ASCII only. A byte of 0x80 or more fails whether char is signed, where it is
        // negative, or unsigned, where it exceeds the upper end.
        for (const char c : bar) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c) << " in " << bar;
        // The exponent shows that the time was written in scientific form and not cut short.
        EXPECT_NE(bar.find("e+"), std::string::npos) << bar;
    }
}

// The program itself: one line, status 2, nothing written, no hang.
struct outcome {
    // -1 when the shell did not exit normally, which no expected status equals.
    int status;
    std::string out, err;
};

// The arguments are shell text, so each case does its own quoting. A hang is ended by timeout with
// status 124, which fails the comparison with 2 and does not stall the suite. The redirections
// follow the cd, so both files land in dir.
outcome run_tool(const temp_dir& dir, const std::string& args) {
    const std::string command =
        "cd '" + dir.path() + "' && timeout 60 " + LONGWAVE_EXE + " " + args + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir.file("out.txt")), read_file(dir.file("err.txt"))};
}

TEST(HostileInput, ProgramRefusesInOneLineWritingNothing) {
    struct tool_case {
        std::string name;
        std::string args;
        std::string message;
    };
    const std::vector<tool_case> cases = {
        {"DeepKeyOfAnAssignment", "run case.toml --out run --set " + repeated("a.", 30000) + "a=1", "a key of more than 16"},
        {"GridPastTheMemory", "run case.toml --out run --set grid.nodes=2147483647 --set grid.dx=0.001",
         "grid.nodes: a run of 2147483647 nodes needs about"},
        {"CheckOfAGridPastTheMemory", "check case.toml --set grid.nodes=2147483647 --set grid.dx=0.001",
         "grid.nodes: a run of 2147483647 nodes needs about"},
        {"ProfileFifo", "run case.toml --out run --set 'bathymetry={ kind = \"profile\", file = \"fifo.csv\" }'",
         "fifo.csv: bathymetry.file: cannot be read: not a regular file"},
        {"ProfileFromDevUrandom", "run case.toml --out run --set 'bathymetry={ kind = \"profile\", file = \"/dev/urandom\" }'",
         "/dev/urandom: bathymetry.file: cannot be read: not a regular file"},
        {"SpacingThatMakesAnInfiniteFloat", "run case.toml --out run --set grid.dx=1e39", "grid.dx: larger in magnitude"},
        {"NewlineInAnAssignment", "run case.toml --out run --set \"$(printf 'time.dt=0.1\\nx')\"", "the value must be on one line"},
        {"EmptyFormat", "run case.toml --out run --format ''", "--format: unknown format \"\""},
        {"FormatPastedIntoToml", "run case.toml --out run --format 'text\"] # '", "--format: unknown format \"text\\\"] # \""},
        {"FormatTwice", "run case.toml --out run --format text,text", "--format: the format \"text\" is given twice"},
    };
    for (const tool_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("case.toml"), base.substr(0, base.find("depth")) + "depth = 1.0\n[output]\nformat = \"text\"\n");
        ASSERT_EQ(::mkfifo(dir.file("fifo.csv").c_str(), 0600), 0);
        const outcome r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("run")));
    }
}

// A generated grid past what the machine allows is refused on its count of
// cells, before they are laid out: 2e7 cells (320 MB of edges and centres)
// under a limit of 200 MB, refused at grid.nodes and not "out of memory".
TEST(HostileInput, GeneratedGridPastAResourceLimitIsRefusedBeforeItsCellsAreLaidOut) {
    if (longwave::testing::under_address_sanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    temp_dir dir;
    write_file(dir.file("case.toml"), "[model]\nkind = \"fv\"\n[grid]\nspacing = \"generated\"\ndx_min = 0.01\n"
                                      "shallow_depth = 1.0\nlength = 2e5\n[time]\ndt = 0.001\nsteps = 1\n"
                                      "[bathymetry]\nkind = \"flat\"\ndepth = 0.5\n");
    const std::string command = "cd '" + dir.path() + "' && (ulimit -v 200000 && " + LONGWAVE_EXE +
                                " check case.toml) >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(read_file(dir.file("err.txt")),
              "longwave: case.toml:3:1: grid.nodes: a run of 20000000 nodes needs about 9.8 GB of memory, "
              "more than the 0.3 GB this machine allows\n");
}

// A sweep and a convergence study read their runs' scenarios as run does:
// a generated grid past the machine is refused on its count of cells, in
// one line, with nothing made (they laid out its cells first, and failed
// out of memory with status 1).
TEST(HostileInput, SweepAndStudyRefuseAGeneratedGridPastTheMachineBeforeLayingItOut) {
    if (longwave::testing::under_address_sanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    temp_dir dir;
    write_file(dir.file("case.toml"), "[model]\nkind = \"fv\"\n[grid]\nspacing = \"generated\"\ndx_min = 0.01\n"
                                      "shallow_depth = 1.0\nlength = 2e5\n[time]\ndt = 0.001\nsteps = 1\n"
                                      "[bathymetry]\nkind = \"flat\"\ndepth = 0.5\n");
    for (const std::string command : {"sweep case.toml --vary time.dt=0.001,0.002 --out made --quiet",
                                      "converge case.toml --out made --quiet"}) {
        SCOPED_TRACE(command);
        const std::string shell = "cd '" + dir.path() + "' && (ulimit -v 200000 && " + LONGWAVE_EXE + " " + command +
                                  ") >out.txt 2>err.txt";
        const int status = std::system(shell.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string err = read_file(dir.file("err.txt"));
        EXPECT_NE(err.find("case.toml:3:1: grid.nodes: a run of 20000000 nodes needs about 9.8 GB of memory"),
                  std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(dir.file("made")));
    }
}

// A resource limit is part of what the machine allows: a grid past it is
// refused, not started and left to fail half-way.

TEST(HostileInput, GridPastAResourceLimitIsRefused) {
#ifdef LONGWAVE_UNDER_ASAN
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#else
    temp_dir dir;
    write_file(dir.file("case.toml"), base + "[output]\nformat = \"text\"\n");
    // ulimit -v counts in KiB, so 2000000 is 2048000000 bytes, given as 2.1 GB in the message. The
    // limit applies to the subshell and the tool it starts, not to the test program.
    const std::string command = "cd '" + dir.path() + "' && (ulimit -v 2000000 && " + LONGWAVE_EXE +
                                " run case.toml --out run --set grid.nodes=20000000 --set grid.dx=0.001) >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The whole text is compared, final line break included, so a second line or an allocation
    // failure reported on the way would show.
    EXPECT_EQ(read_file(dir.file("err.txt")),
              "longwave: --set grid.nodes=20000000: grid.nodes: a run of 20000000 nodes needs about 4.9 GB of memory, "
              "more than the 2.1 GB this machine allows\n");
    EXPECT_FALSE(fs::exists(dir.file("run")));
#endif
}

// A varied value that single precision cannot hold: the sweep refuses it
// in one line before it makes anything (it once crashed on the run's summary).
TEST(HostileInput, SweepOverANumberPastSinglePrecision) {
    temp_dir dir;
    write_file(dir.file("case.toml"), base + "[output]\nformat = \"text\"\n");
    // The first value is good and only the second is refused, so a sweep that checked each run as
    // it came to it would already have made the folder.
    const outcome o = run_tool(dir, "sweep case.toml --vary grid.dx=10.0,1e39 --out sweep --quiet");
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("the value 1e39 is refused"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("grid.dx: larger in magnitude"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dir.file("sweep")));
}

// The same value refused wherever its axis stands among several: each
// value of each axis is checked in the first run that holds it, so that the
// sweep refuses it before it makes anything.
TEST(HostileInput, SweepOfSeveralAxesChecksEveryValueOfEach) {
    const char* const cases[] = {
        "--vary grid.dx=10.0,1e39 --vary time.dt=0.1,0.2 --vary left.kind=wall,radiating",
        "--vary time.dt=0.1,0.2 --vary grid.dx=10.0,1e39 --vary left.kind=wall,radiating",
        "--vary time.dt=0.1,0.2 --vary left.kind=wall,radiating --vary grid.dx=10.0,1e39",
    };
    for (const char* vary : cases) {
        SCOPED_TRACE(vary);
        temp_dir dir;
        write_file(dir.file("case.toml"), base + "[output]\nformat = \"text\"\n");
        const outcome o = run_tool(dir, std::string("sweep case.toml ") + vary + " --out sweep --quiet");
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("--vary grid.dx=10.0,1e39: the value 1e39 is refused"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(dir.file("sweep")));
    }
}

// A name that would leave --out, with --overwrite on a folder of earlier
// results: refused before the folder is touched.
TEST(HostileInput, GaugeNameOutOfTheFolderTouchesNothing) {
    temp_dir dir;
    write_file(dir.file("case.toml"), base + "[output]\nformat = \"text\"\n");
    ASSERT_EQ(run_tool(dir, "run case.toml --out runs/a --quiet").status, 0);
    // Taken before the second run, so that the comparison shows whether --overwrite cleared or
    // rewrote the results before the name was refused.
    const std::string earlier = read_file(dir.file("runs/a/LEVEL.dat"));
    write_file(dir.file("victim"), "mine");
    // From runs/a the name steps into x and climbs three levels: back to runs/a, to runs, and to
    // the folder that holds victim.
    const outcome o = run_tool(dir, "run case.toml --out runs/a --overwrite --quiet "
                                    "--set 'output.gauges=[{ x = 10.0, name = \"x/../../../victim\" }]'");
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("output.gauges[1].name: must be made of letters"), std::string::npos) << o.err;
    EXPECT_EQ(read_file(dir.file("runs/a/LEVEL.dat")), earlier);
    EXPECT_EQ(read_file(dir.file("victim")), "mine");
}

// A folder that another run or sweep is writing (its lock held here, as that
// run holds it while it goes on): a run, with or without --overwrite, and a
// sweep are refused in one line, and what the folder holds stays as it was.
TEST(HostileInput, FolderAnotherRunIsWritingIsRefused) {
    const std::string message = "--out: another run or sweep is writing in this folder";
    const struct {
        const char* name;
        bool earlier_run;
        std::string args;
    } cases[] = {
        {"RunOverEarlierResults", true, "run case.toml --out held --overwrite --quiet"},
        {"RunIntoAnEmptyFolder", false, "run case.toml --out held --quiet"},
        {"SweepIntoAnEmptyFolder", false, "sweep case.toml --vary grid.dx=10.0,20.0 --out held --quiet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("case.toml"), base + "[output]\nformat = \"text\"\n");
        if (c.earlier_run) {
            ASSERT_EQ(run_tool(dir, "run case.toml --out held --quiet --set time.steps=2").status, 0);
        }
        fs::create_directories(dir.file("held"));
        const auto listing = [&] {
            std::vector<std::pair<std::string, std::string>> held;
            for (const auto& e : fs::directory_iterator(dir.file("held")))
                held.emplace_back(e.path().filename().string(), read_file(e.path().string()));
            std::sort(held.begin(), held.end());
            return held;
        };
        const auto before = listing();
        const int fd = ::open(dir.file("held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const outcome o = run_tool(dir, c.args);
        ::close(fd);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
        EXPECT_EQ(listing(), before);
    }
}

// A table that moves the seafloor far beyond what the depth beside it can
// represent: the run fails in one line naming the moment and the place
// (every wet cell turned dry and the run said nothing, status 0). A fault's
// slip that would do it (1e22 m) is refused by the reader.
TEST(HostileInput, SeafloorMovedBeyondTheDepthFailsTheRun) {
    temp_dir dir;
    write_file(dir.file("case.toml"), base + "[model]\nkind = \"fv\"\n[source]\nkind = \"table\"\nt = [0, 1]\n"
                                             "x = [0, 40]\ndz = [[0, 0], [0, 1e22]]\n[output]\nformat = \"text\"\n");
    const outcome o = run_tool(dir, "run case.toml --out run --quiet");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find("at t = 0 s the seafloor's rise of "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("is too large beside its water for the depth to be kept (source)"), std::string::npos) << o.err;
    // Its partial summary says it failed, and why, as every run that fails
    // on its way does; console.txt ends with the same line.
    const std::string summary = read_file(dir.file("run/summary.json"));
    EXPECT_NE(summary.find("\"status\": \"failed\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"reason\": \"at t = 0 s the seafloor's rise of "), std::string::npos) << summary;
    EXPECT_NE(read_file(dir.file("run/console.txt")).find("longwave: at t = 0 s the seafloor's rise"), std::string::npos);
    EXPECT_EQ(run_tool(dir, "run case.toml --out slip1 --quiet --set 'source.dz=[[0, 0], [0, 1]]'").status, 0);
}

// check's estimate of the result files of a long run of a large grid: far
// beyond 2^64 bytes, shown, not wrapped.
TEST(HostileInput, CheckEstimatesHugeResultsWithoutWrapping) {
    temp_dir dir;
    write_file(dir.file("case.toml"), base + "[output]\nformat = [\"text\", \"netcdf\"]\nsnapshot_interval = 1\n");
    // 1e6 nodes at each of 1e17 steps are 1e23 node values per field, while 2^64 is about 1.8e19.
    // The step count itself fits 64 bits, so the input is good and the status is 0.
    const outcome o = run_tool(dir, "check case.toml --set grid.nodes=1000000 --set time.steps=100000000000000000");
    EXPECT_EQ(o.status, 0) << o.err;
    // 4.8e18 MB are 4.8e24 bytes, or 48 for each node and step. A product formed in 64-bit
    // integers could not reach that figure.
    EXPECT_NE(o.out.find("text files about 4.8e+18 MB; results.nc about 9e+17 MB"), std::string::npos) << o.out;
}

}  // namespace
