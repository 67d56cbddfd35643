// The tool against a hostile world of files, folders, processes and
// scripts: names that would lead out of the run's folder, links and loops
// planted in it, a deleted working folder, a size limit, full devices,
// control characters bound for a script, and a sweep folder whose files
// lie. Each class of fault is pinned by the smallest input that shows it:
// one line, a status that says what happened, and nothing outside --out.
#include "output_folder.hpp"
#include "regular_file.hpp"
#include "test_support.hpp"
#include "unit_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using longwave::testing::read_file;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

struct outcome {
    int status = -1;  // exit status, -1 when a signal ended it
    int signal = 0;
    std::string out, err;
};

// The tool through a POSIX shell in dir, so that a case can give any
// redirection or `cd` of its own; its streams in files of dir.
outcome run_tool(const temp_dir& dir, const std::string& args, const std::string& before = "") {
    const std::string command = "cd '" + dir.path() + "' && " + before + " '" + LONGWAVE_EXE + "' " + args +
                                " >'" + dir.file("out.txt") + "' 2>'" + dir.file("err.txt") + "'";
    const int status = std::system(command.c_str());
    outcome o;
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    o.out = read_file(dir.file("out.txt"));
    o.err = read_file(dir.file("err.txt"));
    return o;
}

std::size_t lines_of(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Every entry below root, with the content of each file, links as their
// targets: what a run must leave as it was.
std::map<std::string, std::string> snapshot_of(const std::string& root) {
    std::map<std::string, std::string> all;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string rel = fs::relative(p, root).string();
        if (it->is_symlink()) all[rel] = "-> " + fs::read_symlink(p).string();
        else if (it->is_regular_file()) all[rel] = read_file(p.string());
        else all[rel] = "(folder)";
    }
    return all;
}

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

// --------------------------------------------------------------------------
// No file outside --out

// A gauge's name becomes a file name: one that would reach out of the run's
// folder (here with the folders it would pass through made, so that the
// path resolves) is refused before anything is written or taken away.
TEST(OutsideOut, AGaugeNameNeverLeadsOutOfTheFolder) {
    const char* const names[] = {"a/b", "x/../../victim", "/../victim", "x/../../../etc/victim"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        write_file(dir.file("case.toml"), std::string(small) + "gauges = [{ x = 5.0, name = \"" + name + "\" }]\n");
        write_file(dir.file("victim.dat"), "the user's file");
        ASSERT_EQ(run_tool(dir, "run small.toml --out run --quiet").status, 0);
        for (const char* folder : {"run/gauge_x", "run/gauge_", "run/gauge_a"}) fs::create_directory(dir.file(folder));
        const auto before = snapshot_of(dir.path());
        const outcome o = run_tool(dir, "run case.toml --out run --quiet --overwrite");
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(lines_of(o.err), 1u) << o.err;
        EXPECT_NE(o.err.find("output.gauges"), std::string::npos) << o.err;
        auto after = snapshot_of(dir.path());
        after.erase("out.txt");
        after.erase("err.txt");
        auto expected = before;
        expected.erase("out.txt");
        expected.erase("err.txt");
        EXPECT_EQ(after, expected) << "a file changed, or the earlier results were taken away";
    }
}

// Links planted in the folder under the names a run writes, and a link that
// loops: --overwrite takes the links away and writes its own files; what
// they pointed to is never opened, and what the run does not write stays.
TEST(OutsideOut, LinksInTheFolderAreReplacedNeverFollowed) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    fs::create_directory(dir.file("run"));
    write_file(dir.file("victim"), "the user's file");
    for (const char* name : {"LEVEL.dat", "console.txt", "scenario.toml", "summary.json", "envelope.dat",
                             "results.nc", "results.nc.partial"})
        fs::create_symlink("../victim", dir.file(std::string("run/") + name));
    fs::create_symlink("loop", dir.file("run/loop"));
    fs::create_symlink("snapshots.txt", dir.file("run/snapshots.txt"));  // a loop under a name the run writes
    const outcome o = run_tool(dir, "run small.toml --out run --quiet --overwrite --format text,netcdf");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(dir.file("victim")), "the user's file");
    for (const char* name : {"LEVEL.dat", "console.txt", "scenario.toml", "summary.json", "envelope.dat",
                             "snapshots.txt", "results.nc"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file(std::string("run/") + name)))) << name;
    EXPECT_FALSE(longwave::testing::file_exists(dir.file("run/results.nc.partial")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.file("run/loop"))));
}

// The folder's own rule, below the run: one name, inside, never a link.
TEST(OutsideOut, TheFolderOpensOnlyItsOwnEntries) {
    temp_dir dir;
    fs::create_directory(dir.file("run"));
    write_file(dir.file("victim"), "kept");
    fs::create_symlink("../victim", dir.file("run/link"));
    const longwave::output_folder folder(dir.file("run"));
    for (const char* name : {"", ".", "..", "../victim", "a/b", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(folder.open_file(name, O_WRONLY | O_CREAT | O_TRUNC), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_THROW(folder.write_file(name, "x"), longwave::output_failure);
    }
    EXPECT_EQ(folder.open_file("link", O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_THROW(folder.write_file("link", "x"), longwave::output_failure);
    EXPECT_EQ(folder.remove_file("link"), 0);
    EXPECT_EQ(read_file(dir.file("victim")), "kept");
}

// Links planted in a sweep's folder, under the names the sweep writes or
// reads: the sweep replaces them or refuses, and what they point to stays
// as it was.
TEST(SweepFolder, LinksPlantedInItAreNeverFollowed) {
    struct plant_case {
        const char* what;
        const char* link;    // in the sweep's folder
        const char* target;  // relative to the link
        const char* extra;   // more to the command
        int status;
    };
    const std::vector<plant_case> cases{
        {"the table", "sweep/sweep.csv", "../victim", "", 0},
        {"the plan's jobs", "sweep/jobs.txt", "../victim", "--plan", 0},
        {"the plan's script", "sweep/sweep.sbatch", "../victim", "--plan", 0},
        {"a run's folder", "sweep/runs/0001", "../../elsewhere", "", 0},
        {"the runs' folder", "sweep/runs", "../elsewhere", "", 2},
    };
    for (const plant_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        const std::string sweep = "sweep small.toml --vary time.steps=10,20 --out sweep --quiet ";
        ASSERT_EQ(run_tool(dir, sweep + c.extra).status, 0);
        write_file(dir.file("victim"), "the user's file");
        // Elsewhere: a copy of run 0001, complete, that a resumed sweep
        // would keep if it followed the link.
        fs::copy(dir.file("sweep/runs/0001"), dir.file("elsewhere"));
        fs::remove_all(dir.file(c.link));
        fs::create_symlink(c.target, dir.file(c.link));
        const auto before_victim = read_file(dir.file("victim"));
        const auto before_elsewhere = snapshot_of(dir.file("elsewhere"));
        const outcome o = run_tool(dir, sweep + c.extra);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(read_file(dir.file("victim")), before_victim);
        EXPECT_EQ(snapshot_of(dir.file("elsewhere")), before_elsewhere);
        if (c.status == 0) {
            EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.file(c.link))));
        }
    }
}

// --------------------------------------------------------------------------
// --overwrite replaces the results of the run before, nothing else

TEST(Overwrite, KeepsWhatOtherRunsAndTheUserWrote) {
    temp_dir dir;
    write_file(dir.file("small.toml"), small);
    ASSERT_EQ(run_tool(dir, "run small.toml --out run --quiet").status, 0);
    const std::map<std::string, std::string> kept = {{"gauge_tide.dat", "a gauge of another scenario"},
                                                     {"notes.txt", "mine"}};
    for (const auto& [name, text] : kept) write_file(dir.file("run/" + name), text);
    write_file(dir.file("run/LEVEL.dat"), "stale");
    const outcome o = run_tool(dir, "run small.toml --out run --quiet --overwrite --set initial.level=0.5");
    ASSERT_EQ(o.status, 0) << o.err;
    for (const auto& [name, text] : kept) EXPECT_EQ(read_file(dir.file("run/" + name)), text) << name;
    EXPECT_NE(read_file(dir.file("run/LEVEL.dat")), "stale");
}

// The scenario, or a profile it reads, lying in --out under a result's name:
// refused with its name, the file as it was.
TEST(Overwrite, NeverReplacesAFileTheRunReads) {
    const struct {
        const char* input;  // in the folder run/
        const char* scenario;
        const char* args;
    } cases[] = {
        {"scenario.toml", "run/scenario.toml", ""},
        {"runup.dat", "small.toml", ""},
        {"runup.dat", "small.toml", " --format netcdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + c.args);
        temp_dir dir;
        ASSERT_EQ(fs::create_directory(dir.file("run")), true);
        const std::string bed = "[bathymetry]\nkind = \"profile\"\nfile = \"run/runup.dat\"\n";
        std::string text = small;
        text.replace(text.find("[bathymetry]"), std::string("[bathymetry]\nkind = \"flat\"\ndepth = 1.0\n").size(), bed);
        const std::string mine = std::string(c.input) == "scenario.toml" ? std::string(small) : "x,z\n0,-1\n10,-1\n";
        write_file(dir.file("small.toml"), text);
        write_file(dir.file(std::string("run/") + c.input), mine);
        if (std::string(c.input) == "runup.dat") write_file(dir.file("run/notes.txt"), "mine");
        const outcome o = run_tool(dir, std::string("run ") + c.scenario + " --out run --quiet --overwrite" + c.args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find(std::string(c.input) + ": --out: the run would replace this file, which it reads"),
                  std::string::npos) << o.err;
        EXPECT_EQ(read_file(dir.file(std::string("run/") + c.input)), mine);
        EXPECT_FALSE(fs::exists(dir.file("run/summary.json")));
    }
}

// The run before wrote another format or layout: its files go too, or the
// folder would hold its results beside this run's scenario.toml and
// summary.json (the reader, taking results.nc first, gave the run before's).
TEST(Overwrite, TakesAwayTheRunBeforesFilesOfAnotherFormatOrLayout) {
    const std::string gauged = std::string(small) + "gauges = [{ x = 5.0, name = \"mid\" }]\n";
    const struct {
        const char* before;  // --format of the run before
        const char* now;     // and of this one
        std::vector<std::string> gone;
    } cases[] = {
        {"text,netcdf", "text", {"results.nc"}},
        {"text", "netcdf", {"LEVEL.dat", "VELOCITY.dat", "envelope.dat", "snapshots.txt", "shoreline.dat",
                            "gauge_mid.dat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        temp_dir dir;
        write_file(dir.file("small.toml"), gauged);
        ASSERT_EQ(run_tool(dir, std::string("run small.toml --out run --quiet --format ") + c.before).status, 0);
        write_file(dir.file("run/f_higher.dat"), "a channel layout's file");
        write_file(dir.file("run/notes.txt"), "mine");
        const outcome o = run_tool(dir, std::string("run small.toml --out run --quiet --overwrite --format ") + c.now);
        ASSERT_EQ(o.status, 0) << o.err;
        for (const std::string& name : c.gone) EXPECT_FALSE(fs::exists(dir.file("run/" + name))) << name;
        EXPECT_FALSE(fs::exists(dir.file("run/f_higher.dat")));
        EXPECT_EQ(read_file(dir.file("run/notes.txt")), "mine");
        EXPECT_TRUE(fs::exists(dir.file("run/summary.json")));
    }
}

// --------------------------------------------------------------------------
// --out that names nothing, and a working folder that is gone

TEST(OutFolder, NothingToNameIsBadInput) {
    struct out_case {
        const char* what;
        std::string args;
        std::string message;
    };
    const std::vector<out_case> cases{
        {"empty", "--out ''", "--out: an empty path"},
        {"a link to nothing", "--out dangling", "a symbolic link to nothing"},
        {"a link to itself", "--out loop", "cannot be reached"},
        {"below a file", "--out small.toml/run", "cannot be reached"},
    };
    for (const out_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        fs::create_symlink("nowhere/run", dir.file("dangling"));
        fs::create_symlink("loop", dir.file("loop"));
        const outcome o = run_tool(dir, "run small.toml --quiet " + c.args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(lines_of(o.err), 1u) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(longwave::testing::file_exists(dir.file("nowhere")));
    }
}

// Started from a folder that was deleted, with relative paths: every
// command ends with one line and a status, never an uncaught exception.
TEST(OutFolder, ADeletedWorkingFolderIsOneLine) {
    const std::vector<std::string> commands{
        "run small.toml --out run --quiet",
        "run ../small.toml --out run --quiet",
        "check small.toml",
        "sweep ../small.toml --vary time.steps=10,20 --out sweep --quiet",
        "sweep ../small.toml --vary time.steps=10,20 --out sweep --plan",
        "sweep --collect sweep",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        fs::create_directory(dir.file("gone"));
        const outcome o = run_tool(dir, command, "cd gone && rmdir \"$PWD\" &&");
        EXPECT_EQ(o.signal, 0) << o.err;
        EXPECT_TRUE(o.status == 1 || o.status == 2) << o.status << ": " << o.err;
        EXPECT_EQ(lines_of(o.err), 1u) << o.err;
        EXPECT_EQ(o.err.find("terminate"), std::string::npos) << o.err;
    }
}

// --------------------------------------------------------------------------
// Limits and full devices: a failed write, named, never a silent death

// A size limit (ulimit -f) on every file: the write that meets it is
// reported with the file's name, status 1, not ended by SIGXFSZ. The limit
// lies above the resolved scenario, so the log meets it first in the first
// case and a result file in the others.
TEST(Limits, AFileSizeLimitIsAReportedWriteFailure) {
    struct limit_case {
        const char* what;
        std::string sets;
        std::string file;  // that the one line names
    };
    const std::vector<limit_case> cases{
        {"the run log", "--set time.steps=4000 --set output.progress_interval=1 --set output.snapshot_interval=4000",
         "run/console.txt"},
        {"text results", "--set time.steps=4000 --set output.snapshot_interval=1", "run/"},
        {"NetCDF", "--set time.steps=4000 --set output.snapshot_interval=1 --format netcdf", "run/results.nc"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        // sh counts ulimit -f in blocks of 512 bytes: 32 KiB.
        const outcome o = run_tool(dir, "run small.toml --out run --quiet " + c.sets, "ulimit -f 64 &&");
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_EQ(lines_of(o.err), 1u) << o.err;
        EXPECT_NE(o.err.find(c.file), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
        EXPECT_FALSE(longwave::testing::file_exists(dir.file("run/summary.json")));
    }
}

// The three programs alike: their unit's line, not a death by signal.
TEST(Limits, TheProgramsReportTheSizeLimitToo) {
    for (const char* exe : {PLANE_BEACH_EXE, PARABOLIC_BAY_EXE, OCEAN_CHANNEL_EXE}) {
        SCOPED_TRACE(exe);
        temp_dir dir;
        const auto r = longwave::testing::run_program(exe, dir.path(), [] {
            const rlimit limit{16 * 1024, 16 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_NE(r.err.find("write failed: File too large"), std::string::npos) << r.err;
    }
}

// Standard output on a full device: the command's closing line or its
// listing is lost, which it says, with status 1.
TEST(Limits, AFullStandardOutputIsAFailure) {
    const std::vector<std::string> commands{
        "run small.toml --out run",
        "check small.toml",
        "sweep small.toml --vary time.steps=10,20 --out sweep --quiet",
        "sweep small.toml --vary time.steps=10,20 --out plan --plan",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        const std::string line = "cd '" + dir.path() + "' && '" + LONGWAVE_EXE + "' " + command +
                                 " >/dev/full 2>'" + dir.file("err.txt") + "'";
        const int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = read_file(dir.file("err.txt"));
        EXPECT_EQ(err, "longwave: standard output: write failed: No space left on device\n");
    }
}

// The log of a run is console.txt, and a failure to write it names it.
TEST(Limits, AFailedLogWriteNamesTheLog) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    longwave::unit_table units(full, false, longwave::unit_table::failure_mode::throw_error);
    units.name_console("run/console.txt");
    try {
        units.write_console({std::string_view("a line")});
        ADD_FAILURE() << "the write to a full device went through";
    } catch (const longwave::output_failure& e) {
        EXPECT_EQ(std::string(e.what()), "run/console.txt: write failed: No space left on device");
    }
    ::close(full);
}

// --------------------------------------------------------------------------
// Scripts: no line of jobs.txt or sweep.sbatch can be broken

TEST(Plan, ControlCharactersNeverReachAScript) {
    struct plan_case {
        const char* what;
        std::string args;  // after the base; shell words, $'...' allowed (bash)
        std::string message;
    };
    const std::vector<plan_case> cases{
        {"a line end in a value", "--vary $'output.title=a\\ntouch pwned'", "--vary output.title value"},
        {"a carriage return in a value", "--vary $'time.steps=10,20\\r'", "byte 0x0d"},
        {"a line end in --out", "--vary time.steps=10,20 --out $'plan\\ntouch pwned'", "--out"},
        {"a tab in --out", "--vary time.steps=10,20 --out $'plan\\tx'", "byte 0x09"},
        {"an escape in a value", "--vary $'time.steps=10,\\e[2J20'", "byte 0x1b"},
    };
    for (const plan_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        const std::string args = "sweep small.toml " + c.args +
                                 (c.args.find("--out") == std::string::npos ? " --out plan" : "") + " --plan";
        const std::string line = "cd '" + dir.path() + "' && bash -c \"'" + LONGWAVE_EXE + "' " + args +
                                 "\" >'" + dir.file("out.txt") + "' 2>'" + dir.file("err.txt") + "'";
        const int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        const std::string err = read_file(dir.file("err.txt"));
        EXPECT_EQ(WEXITSTATUS(status), 2) << err;
        EXPECT_EQ(lines_of(err), 1u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("control character"), std::string::npos) << err;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "out.txt", "small.toml"})) << "a plan was written";
    }
}

// --------------------------------------------------------------------------
// --collect: the folder's files are input like any other

// A sweep.toml whose lists multiply past every bound (65 536^3 runs, and
// 65 536^4, which wraps a 64-bit count to 0): refused, never allocated.
TEST(Collect, ARunCountPastTheBoundIsRefused) {
    std::string values;
    for (int k = 0; k < 65536; ++k) values += (k ? ", \"" : "\"") + std::to_string(k) + "\"";
    for (const int keys : {3, 4}) {
        SCOPED_TRACE(keys);
        temp_dir dir;
        fs::create_directory(dir.file("sweep"));
        std::string toml = "base = \"/nowhere.toml\"\nbase_digest = \"0\"\nset = []\nzip = false\nruns = 0\n";
        for (int k = 0; k < keys; ++k)
            toml += "\n[[vary]]\nkey = \"k" + std::to_string(k) + "\"\nwritten = \"k\"\nvalues = [" + values + "]\n";
        write_file(dir.file("sweep/sweep.toml"), toml);
        const outcome o = run_tool(dir, "sweep --collect sweep");
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_EQ(lines_of(o.err), 1u) << o.err;
        EXPECT_NE(o.err.find("exceeds 1000000 runs"), std::string::npos) << o.err;
        EXPECT_FALSE(longwave::testing::file_exists(dir.file("sweep/sweep.csv")));
    }
}

// FIFOs where the files of a sweep should be: read as missing, never
// waited on (the shell's timeout would end a hang with status 124).
TEST(Collect, AFifoIsNeverWaitedOn) {
    struct fifo_case {
        const char* file;
        int status;
        std::string message;
    };
    const std::vector<fifo_case> cases{
        {"sweep/runs/0001/summary.json", 1, "run 0001: no complete result"},
        {"sweep/runs/0001/scenario.toml", 1, "run 0001: no complete result"},
        {"sweep/sweep.toml", 2, "not a regular file"},
    };
    for (const fifo_case& c : cases) {
        SCOPED_TRACE(c.file);
        temp_dir dir;
        write_file(dir.file("small.toml"), small);
        ASSERT_EQ(run_tool(dir, "sweep small.toml --vary time.steps=10,20 --out sweep --plan").status, 0);
        write_file(dir.file("sweep/runs/0001/scenario.toml"), "");
        fs::remove(dir.file(c.file));
        ASSERT_EQ(::mkfifo(dir.file(c.file).c_str(), 0644), 0);
        const outcome o = run_tool(dir, "sweep --collect sweep", "timeout 20");
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

// The one reading of a file that may be anything, for the scenario reader
// and the sweep's: each kind of file a bound of 8 bytes meets, refused at
// once (a FIFO without a writer would block an open that waits), with the
// reason text the sweep shows.
TEST(RegularFile, ReadsARegularFileWithinItsBoundAndRefusesTheRestAtOnce) {
    temp_dir dir;
    write_file(dir.file("eight"), "12345678");
    write_file(dir.file("nine"), "123456789");
    write_file(dir.file("empty"), "");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    fs::create_directory(dir.file("folder"));
    fs::create_symlink(dir.file("eight"), dir.file("link"));
    struct file_case {
        std::string path;
        bool follow_link;
        longwave::file_refusal refusal;
        std::string text_or_reason;
    };
    using longwave::file_refusal;
    const std::vector<file_case> cases{
        {dir.file("eight"), true, file_refusal::none, "12345678"},
        {dir.file("empty"), true, file_refusal::none, ""},
        {dir.file("nine"), true, file_refusal::too_long, "longer than 8 bytes"},
        {dir.file("fifo"), true, file_refusal::not_regular, "not a regular file"},
        {"/dev/zero", true, file_refusal::not_regular, "not a regular file"},
        {dir.file("folder"), true, file_refusal::folder, "is a folder, not a file"},
        {dir.file("link"), true, file_refusal::none, "12345678"},
        {dir.file("link"), false, file_refusal::system, std::strerror(ELOOP)},
        {dir.file("missing"), true, file_refusal::system, std::strerror(ENOENT)},
        // Its size says 0 and it holds more: a file that grows past the
        // bound while it is read is refused, not cut at it.
        {"/proc/self/status", true, file_refusal::too_long, "longer than 8 bytes"},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.path + (c.follow_link ? "" : " (links refused)"));
        const longwave::file_read r = longwave::read_bounded_file(c.path, 8, c.follow_link);
        EXPECT_EQ(r.refusal, c.refusal);
        std::string why;
        const std::optional<std::string> text = longwave::read_regular_file(c.path, 8, &why, c.follow_link);
        EXPECT_EQ(text.has_value(), c.refusal == file_refusal::none);
        EXPECT_EQ(text ? *text : why, c.text_or_reason);
        if (c.refusal == file_refusal::none) {
            EXPECT_EQ(r.text, c.text_or_reason);
        }
    }
}

}  // namespace
