// The longwave program's command line: what it answers to a mistake (one
// line, status 2, nothing written), to a failing run (status 1, the records
// before it kept) and to a good one.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using longwave::testing::read_file;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

// What one run of the tool leaves behind. A status of -1 stands for a command that did not exit
// normally, so it can't be mistaken for the 0, 1 or 2 the tests expect.
struct outcome {
    int status;
    std::string out, err;
};

// Goes through the shell: the cd lets the tests use bare names such as small.toml and run, and
// args is pasted in as it stands, so a value with spaces or braces needs its own single quotes.
// The two output files land in the same folder and each further call overwrites them; the outcome
// holds their text, so an earlier one stays valid.
outcome run_tool(const temp_dir& dir, const std::string& args) {
    const std::string command = "cd '" + dir.path() + "' && " + LONGWAVE_EXE + " " + args + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir.file("out.txt")), read_file(dir.file("err.txt"))};
}

// Still water 1 m deep moves waves at about 3.132 m/s, so dt = 0.1 over dx = 1.0 gives a Courant
// number of 0.3132. The time step cases below depend on these numbers: change depth, dx or dt and
// their limits and expected texts shift too.
const char* const small = R"(
[grid]
nodes = 11
dx = 1.0
[time]
dt = 0.1
steps = 20
[bathymetry]
kind = "flat"
depth = 1.0
[output]
format = ["text"]
snapshot_interval = 10
)";

// A beach 280 km long at 100 m: the closing line's positions, and the
// sheet's, to the digits that tell one node from the next (four digits
// would print 2.6e+05 for every node from 259 950 m to 260 050 m).
TEST(Cli, PositionsOnALongGridTellNeighbouringNodesApart) {
    temp_dir dir;
    write_file(dir.file("long.toml"), R"(
[grid]
nodes = 2801
dx = 100.0
[time]
dt = 0.5
steps = 4
[bathymetry]
kind = "plane_beach"
offshore_depth = 3000.0
flat_length = 200000.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.1
period = 600.0
[output]
format = ["text"]
snapshot_interval = 4
gauges = [{ x = 257150.0, name = "shelf" }]
)");
    const outcome run = run_tool(dir, "run long.toml --out run");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("; run-up 0 m at x = 259900 m, t = 0.5 s; run-down 0 m at x = 259900 m, t = 0.5 s;"),
              std::string::npos)
        << run.out;
    const outcome sheet = run_tool(dir, "check long.toml");
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    EXPECT_NE(sheet.out.find("# gauge shelf at x = 257150 m: between nodes 2572 and 2573 (x = 257100 m and 257200 m)"),
              std::string::npos)
        << sheet.out;
}

TEST(Cli, MistakesEndWithOneLineStatusTwoAndNothingWritten) {
    struct bad_case {
        const char* what;
        std::string args;
        std::string message;  // a part of the one line
    };
    // Each case must go wrong in one way alone, or the message could come from another mistake.
    // For the time step, dt = 1.0 gives a Courant number of about 3.13, well over 1.
    const std::vector<bad_case> cases{
        {"missing file", "run absent.toml --out run", "absent.toml: cannot be read"},
        {"unknown option", "run small.toml --out run --speed 2", "--speed"},
        {"no --out", "run small.toml", "--out"},
        {"bad --set value", "run small.toml --out run --set grid.nodes=2", "grid.nodes"},
        {"unknown --set key", "run small.toml --out run --set grid.node=20", "grid.node"},
        {"bad --format", "run small.toml --out run --format text,pdf", "--format: unknown format \"pdf\""},
        {"time step too long", "run small.toml --out run --set time.dt=1.0", "time.dt"},
        {"check of a bad file", "check absent.toml", "absent.toml"},
    };
    for (const bad_case& c : cases) {
        // A new folder for each case, so a run folder made by one case can't upset the check that
        // the next one made none.
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        const outcome o = run_tool(dir, c.args);
        EXPECT_EQ(o.status, 2) << c.what;
        // Counting line ends also proves that the message is ended by one; a message without it
        // would count 0.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.what << ": " << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
        // Either form will do: the program's own prefix, or a text that names an option.
        EXPECT_TRUE(o.err.starts_with("longwave: ") || o.err.find("--") != std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(dir.file("run"))) << c.what << ": a folder was made";
    }
}

TEST(Cli, NonEmptyOutFolderNeedsOverwrite) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    // Fatal on failure, since everything after it compares with the files of this run.
    ASSERT_EQ(run_tool(dir, "run small.toml --out run --quiet").status, 0);
    const std::string first = read_file(dir.file("run/LEVEL.dat"));
    write_file(dir.file("run/notes.txt"), "mine");
    // The changed initial level would give other records, so an unchanged LEVEL.dat below shows
    // that the refused run wrote nothing over it.
    const outcome refused = run_tool(dir, "run small.toml --out run --quiet --set initial.level=0.5");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(dir.file("run/LEVEL.dat")), first);
    ASSERT_EQ(run_tool(dir, "run small.toml --out run --quiet --overwrite --set initial.level=0.5").status, 0);
    // The same change of level now has to show, which proves that the file was written anew rather
    // than left in place.
    EXPECT_NE(read_file(dir.file("run/LEVEL.dat")), first);
    // What the tool did not write stays.
    EXPECT_EQ(read_file(dir.file("run/notes.txt")), "mine");
}

TEST(Cli, RunFolderHoldsTheResolvedScenarioAndTheSummary) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    const outcome o = run_tool(dir, "run small.toml --out run");
    ASSERT_EQ(o.status, 0) << o.err;
    // This run goes without --quiet on purpose: run_tool sends the error stream to a file, so the
    // tool has no terminal there.
    EXPECT_TRUE(o.err.empty()) << "no progress bar without a terminal: " << o.err;
    for (const char* name : {"scenario.toml", "summary.json", "console.txt", "LEVEL.dat", "VELOCITY.dat",
                             "snapshots.txt", "shoreline.dat", "envelope.dat"})
        EXPECT_TRUE(fs::exists(dir.file(std::string("run/") + name))) << name;
    // The resolved scenario runs the same case again, alone.
    const outcome again = run_tool(dir, "run run/scenario.toml --out again --quiet");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(dir.file("again/LEVEL.dat")), read_file(dir.file("run/LEVEL.dat")));
    // Resolving a resolved scenario must change nothing. As the two files are compared whole,
    // anything that differs between runs, such as the name of the out folder, has to stay out of
    // scenario.toml.
    EXPECT_EQ(read_file(dir.file("again/scenario.toml")), read_file(dir.file("run/scenario.toml")));
    const std::string summary = read_file(dir.file("run/summary.json"));
    // Looks for the keys and not their values, because the wall time and the commit differ from
    // run to run.
    for (const char* key : {"\"highest_wet_level\"", "\"lowest_wet_level\"", "\"max_courant\"", "\"wall_time_s\"",
                            "\"version\"", "\"commit\""})
        EXPECT_NE(summary.find(key), std::string::npos) << key;
}

// --format overrides output.format whatever the file and the --set
// assignments give it: it is applied after them.
TEST(Cli, FormatOverridesTheFormatOfTheAssignments) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    const struct {
        const char* args;
        const char* format;
    } cases[] = {
        {"check small.toml --format netcdf --set 'output.format=[\"text\"]'", "format = [\"netcdf\"]"},
        {"check small.toml --set 'output.format=[\"netcdf\"]' --format text", "format = [\"text\"]"},
        {"check small.toml --set 'output={format=[\"netcdf\"], snapshot_interval=5}' --format text,netcdf",
         "format = [\"text\", \"netcdf\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const outcome o = run_tool(dir, c.args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(std::string("\n") + c.format + "\n"), std::string::npos) << o.out;
    }
    const outcome run = run_tool(dir, "run small.toml --out run --quiet --format netcdf --set 'output.format=[\"text\"]'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir.file("run/results.nc")));
    EXPECT_FALSE(fs::exists(dir.file("run/LEVEL.dat")));
}

// The node a cell solver's Courant failure names is the one whose wave was
// too fast, counted from 1 as every message counts: the deep last cell of
// five, raised by the end's wave.
TEST(Cli, CourantFailureNamesTheFastNode) {
    temp_dir dir;
    write_file(dir.file("deep.toml"), R"(
[grid]
nodes = 5
dx = 10.0
[time]
dt = 0.58
steps = 200
[bathymetry]
kind = "profile"
x = [0.0, 30.0, 40.0]
z = [-1.0, -1.0, -30.0]
[right]
kind = "sine"
amplitude = 0.5
period = 20.0
[output]
format = ["text"]
)");
    for (const char* model : {"fv", "sgn"}) {
        SCOPED_TRACE(model);
        const outcome o = run_tool(dir, std::string("run deep.toml --quiet --out ") + model + " --set model.kind=" + model);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("above 1"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(" at node 5 (x = 40 m), "), std::string::npos) << o.err;
    }
}

TEST(Cli, FailingRunEndsWithStatusOne) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    // Still water allows 0.319 s; the wave the sine drives in does not.
    const outcome o = run_tool(dir, "run small.toml --out run --quiet --set time.dt=0.3 --set output.snapshot_interval=1 "
                                    "--set 'left={ kind = \"sine\", amplitude = 0.5, period = 10.0 }'");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(o.err.starts_with("longwave: step 1 (t = 0.3 s): the flow's Courant number")) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(read_file(dir.file("run/summary.json")).find("\"status\": \"unstable\""), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("run/LEVEL.dat")));
    // The run's log ends with the line the terminal showed.
    const std::string log = read_file(dir.file("run/console.txt"));
    ASSERT_FALSE(o.err.empty());
    EXPECT_TRUE(log.ends_with("\r\n" + o.err.substr(0, o.err.size() - 1) + "\r\n")) << log;
}

// check says what its largest time step rests on, and whether it holds for
// the scenario's own wave: on a flat bed it does; on a beach no step can be
// promised.
TEST(Cli, CheckStatesWhatTheLargestStepRestsOn) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    const std::string sine = " --set 'left={ kind = \"sine\", amplitude = 0.5, period = 10.0 }'";
    const outcome flat = run_tool(dir, "check small.toml" + sine);
    ASSERT_EQ(flat.status, 0) << flat.err;
    for (const char* part :
         {"# largest Courant number (|u| + sqrt(g h)) dt / dx of the initial state: 0.3132 (0.3193 s would give 1: "
          "still water and the initial state alone)\n",
          "# largest time step for the scenario's own wave: 0.1623 s, a Courant number of 1 for the fastest wave that "
          "still water, the initial state and the driven ends' waves can make on a flat bed (|u| + sqrt(g h) up to "
          "6.161 m/s); the bed is flat and no wave is trapped, so it holds\n",
          "# time step: fixed, 0.1 s; a run stops with status 1 at the first step where the Courant number exceeds 1\n"})
        EXPECT_NE(flat.out.find(part), std::string::npos) << part << "\n" << flat.out;
    const outcome beach = run_tool(dir, "check small.toml" + sine +
                                            " --set 'bathymetry={ kind = \"plane_beach\", offshore_depth = 1.0, "
                                            "slope = 0.2 }' --set right.kind=radiating --set model.cfl=0.5");
    ASSERT_EQ(beach.status, 0) << beach.err;
    for (const char* part :
         {"; but the bed is not flat, and a wave that shoals or runs up it can move faster: no step can be promised\n",
          "# time step: adaptive, at a Courant number of 0.5 (model.cfl), within each record step of 0.1 s; about 40 "
          "steps expected (the runs of the shipped scenarios took 0.67 to 1.0 times the steps so counted)\n"})
        EXPECT_NE(beach.out.find(part), std::string::npos) << part << "\n" << beach.out;
}

// check states every SGN relaxation zone, its x range and its weight; a
// generating zone asked to reach a beach (a wavelength of 62.5 m before a
// shore 10 m away) is laid up to the water half as deep as at the end, and both
// check and the run say so, the run on its standard error, and the run
// completes.
TEST(Cli, CheckStatesTheSgnZonesAndARunWarnsOfAShortenedOne) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    const std::string sgn = " --set model.kind=sgn --set 'left={ kind = \"sine\", amplitude = 0.05, period = 20.0 }'"
                            " --set 'right={ kind = \"radiating\", relaxation_width = 3.0 }'";
    const outcome flat = run_tool(dir, "check small.toml" + sgn);
    ASSERT_EQ(flat.status, 0) << flat.err;
    for (const char* part :
         {"# left end: relaxation zone from x = -0.5 m to 10.5 m (11 cells), the water relaxed at every step towards "
          "the incident wave with the weight (e^(s^3.5) - 1) / (e - 1), 1 at the end and 0 at x = 62.04 m (beyond the "
          "grid)\n",
          "# right end: relaxation zone from x = 7.5 m to 10.5 m (3 cells), the water relaxed at every step towards "
          "still water with the weight (e^(s^3.5) - 1) / (e - 1), 1 at the end and 0 at x = 7.5 m\n"})
        EXPECT_NE(flat.out.find(part), std::string::npos) << part << "\n" << flat.out;
    EXPECT_EQ(flat.out.find("warning"), std::string::npos) << flat.out;
    const std::string beach = " --set 'bathymetry={ kind = \"plane_beach\", offshore_depth = 1.0, slope = 0.1 }'";
    const outcome sheet = run_tool(dir, "check small.toml" + sgn + beach);
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    const std::string shortened =
        "the left end's relaxation zone is shortened from 62.54 m to 6 m (x from -0.5 to 5.5 m): beyond it the water "
        "is shallower than 0.5 m, half the end's depth, where relaxing it towards the end's incident wave would reach "
        "the shore (left.relaxation_width sets the width asked)";
    EXPECT_NE(sheet.out.find("(6 cells)"), std::string::npos) << sheet.out;
    EXPECT_NE(sheet.out.find("; warning: " + shortened + "\n"), std::string::npos) << sheet.out;
    const outcome run = run_tool(dir, "run small.toml --out run --quiet" + sgn + beach);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "longwave: warning: " + shortened + "\n");
    // The result carries it among its warnings.
    const std::string summary = read_file(dir.file("run/summary.json"));
    EXPECT_NE(summary.find("{\"code\": \"relaxation_zone\", \"text\": \"" + shortened + "\", \"x_m\": 5.50000000}"),
              std::string::npos)
        << summary;
}

// A zone from one to two depths of the water at its end wide sends a
// wave a little off: check's sheet, the run's standard error and its
// summary say so; a zone of two depths is silent.
TEST(Cli, AZoneUnderTwoDepthsWideIsWarnedOf) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    const std::string sgn = " --set model.kind=sgn --set 'left={ kind = \"sine\", amplitude = 0.05, period = 20.0 }'"
                            " --set right.kind=radiating";
    const std::string narrow =
        "the right end's relaxation zone is 1.5 m wide, less than twice the water's depth at the end (1 m): zones from "
        "one to two depths wide sent waves up to 2 % higher than a zone a wavelength wide (right.relaxation_width sets "
        "the width asked)";
    const outcome sheet = run_tool(dir, "check small.toml" + sgn + " --set right.relaxation_width=1.5");
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    // Its weight reaches 0 past its one cell, on the grid.
    EXPECT_NE(sheet.out.find("# right end: relaxation zone from x = 9.5 m to 10.5 m (1 cell), the water relaxed at every "
                             "step towards still water with the weight (e^(s^3.5) - 1) / (e - 1), 1 at the end and 0 at "
                             "x = 9 m; warning: " + narrow + "\n"),
              std::string::npos)
        << sheet.out;
    const outcome run = run_tool(dir, "run small.toml --out run --quiet" + sgn + " --set right.relaxation_width=1.5");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "longwave: warning: " + narrow + "\n");
    const std::string summary = read_file(dir.file("run/summary.json"));
    EXPECT_NE(summary.find("{\"code\": \"relaxation_zone\", \"text\": \"" + narrow + "\", \"x_m\": 9.50000000}"),
              std::string::npos)
        << summary;
    const outcome wide = run_tool(dir, "check small.toml" + sgn + " --set right.relaxation_width=2.0");
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_NE(wide.out.find("# right end: relaxation zone"), std::string::npos) << wide.out;
    EXPECT_EQ(wide.out.find("warning"), std::string::npos) << wide.out;
    const outcome wide_run = run_tool(dir, "run small.toml --out wide --quiet" + sgn + " --set right.relaxation_width=2.0");
    ASSERT_EQ(wide_run.status, 0) << wide_run.err;
    EXPECT_EQ(wide_run.err, "");
    EXPECT_EQ(read_file(dir.file("wide/summary.json")).find("relaxation_zone"), std::string::npos);
}

TEST(Cli, VersionNamesTheCommit) {
    temp_dir dir;
    const outcome o = run_tool(dir, "--version");
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out.starts_with("longwave ")) << o.out;
    EXPECT_NE(o.out.find("(commit "), std::string::npos) << o.out;
}

}  // namespace

namespace stops {

using longwave::testing::run_program_until;
using longwave::testing::run_result;

// A long run of a beach of 60 nodes: a million steps (about a second and a
// half), a snapshot every 20 000 steps, two gauges.
const char* const long_beach = R"(
[grid]
nodes = 60
dx = 5.0
[time]
dt = 0.1
steps = 1000000
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.1
period = 10.0
[output]
format = ["text"]
snapshot_interval = 20000
gauge_interval = 7
gauges = [{ x = 10, name = "off" }, { x = 50, name = "shore" }]
)";

// A line counts once its line end is there: "a\r\nb" gives just "a\r", with the CR kept and the
// unfinished "b" dropped. An empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Every line of a record file whole: ended by CR LF, the text after the last
// line end empty.
// The records of a text, its header line (the tool's own files) left out.
std::size_t records_in(const std::string& text) {
    const auto lines = split_lines(text);
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                  [](const std::string& l) { return !l.starts_with("#"); }));
}

// The check does not end the test, so the caller still gets a count to compare. An empty text
// passes with 0 records.
std::size_t whole_records(const std::string& path) {
    const std::string text = read_file(path);
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << path << " ends in the middle of a record";
    return records_in(text);
}

run_result run_stopped(const temp_dir& dir, int signal, std::size_t snapshots_before) {
    // Built before the call, so that the lambda with execl has nothing left to do but pass
    // pointers.
    const std::string exe = LONGWAVE_EXE, scenario = dir.file("long.toml"), out = dir.file("run");
    const std::string times = dir.file("run/snapshots.txt");
    return run_program_until(
        exe, dir.path(),
        [&] {
            ::execl(exe.c_str(), exe.c_str(), "run", scenario.c_str(), "--out", out.c_str(), "--quiet",
                    static_cast<char*>(nullptr));
        },
        signal,
        [&] {
            // Until the file exists, file_size sets ec and returns the largest value of its type,
            // which is above 0; the test of ec, made after the call, is what keeps the wait going.
            // A record still being written has no line end and is not counted.
            std::error_code ec;
            return fs::file_size(times, ec) > 0 && !ec &&
                   records_in(read_file(times)) >= snapshots_before;
        });
}

// SIGINT and SIGTERM: the run ends its step, says where in one line, exits
// with 128 + the signal; every file holds whole records up to that step, the
// envelope those of the steps taken, summary.json says it stopped there, and
// console.txt ends with the line the terminal showed.
TEST(Cli, StopSignalEndsTheRunAtAStepWithItsRecordsWhole) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        temp_dir dir;
        write_file(dir.file("long.toml"), long_beach);
        const run_result r = run_stopped(dir, signal, 1);
        EXPECT_EQ(r.exit_status, 128 + signal) << r.err;
        const std::vector<std::string> err = split_lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_TRUE(err[0].starts_with("longwave: " + dir.file("run") + ": stopped by " + name + " after step "))
            << err[0];
        EXPECT_NE(err[0].find(" of 1000000 (t = "), std::string::npos) << err[0];
        EXPECT_NE(err[0].find("its files hold every record up to that step"), std::string::npos) << err[0];
        const std::size_t step = std::stoul(err[0].substr(err[0].find("after step ") + 11));
        const std::size_t snapshots = whole_records(dir.file("run/snapshots.txt"));
        EXPECT_EQ(snapshots, step / 20000);
        EXPECT_EQ(whole_records(dir.file("run/shoreline.dat")), snapshots);
        EXPECT_EQ(whole_records(dir.file("run/LEVEL.dat")), 60 * snapshots);
        for (const char* gauge : {"run/gauge_off.dat", "run/gauge_shore.dat"})
            EXPECT_EQ(whole_records(dir.file(gauge)), step / 7 + 1) << gauge;  // and the initial state's
        // The gauges record every 7th step: the line names the last step they
        // reached, which is the stop's own only when it falls on a record.
        EXPECT_NE(err[0].find(", the gauges to step " + std::to_string(step - step % 7) + ")"), std::string::npos)
            << err[0];
        const std::string summary = read_file(dir.file("run/summary.json"));
        EXPECT_NE(summary.find("\"status\": \"stopped\""), std::string::npos) << summary;
        EXPECT_NE(summary.find("\"stopped_at\": {\"step\": " + std::to_string(step) + ","), std::string::npos)
            << summary;
        EXPECT_NE(summary.find("\"partial\": true"), std::string::npos) << summary;
        EXPECT_EQ(whole_records(dir.file("run/envelope.dat")), 60u);
        EXPECT_NE(err[0].find(std::to_string(snapshots) + " snapshot"), std::string::npos) << err[0];
        const std::string log = read_file(dir.file("run/console.txt"));
        EXPECT_TRUE(log.ends_with("\r\n" + err[0] + "\r\n")) << log;
    }
}

// Even a SIGKILL leaves every record up to the last snapshot written: each
// snapshot writes out what every file has collected.
TEST(Cli, KilledRunKeepsEveryRecordUpToItsLastSnapshot) {
    temp_dir dir;
    write_file(dir.file("long.toml"), long_beach);
    const run_result r = run_stopped(dir, SIGKILL, 3);
    // SIGKILL can't be caught, so the tool has no chance to choose an exit status or write a
    // message; the signal itself is checked instead.
    EXPECT_EQ(r.signal, SIGKILL);
    const std::size_t snapshots = whole_records(dir.file("run/snapshots.txt"));
    ASSERT_GE(snapshots, 3u);
    EXPECT_EQ(whole_records(dir.file("run/shoreline.dat")), snapshots);
    // At least, not exactly: the kill may come when this file already holds records of a snapshot
    // that snapshots.txt does not list yet.
    EXPECT_GE(whole_records(dir.file("run/LEVEL.dat")), 60 * snapshots);
    // A lower bound again, since gauges record between snapshots too: 3 snapshots call for at
    // least 60000 / 7 = 8571 records.
    for (const char* gauge : {"run/gauge_off.dat", "run/gauge_shore.dat"})
        EXPECT_GE(whole_records(dir.file(gauge)), snapshots * 20000 / 7) << gauge;
}

}  // namespace stops
