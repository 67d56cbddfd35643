// A run's results.nc holds the very values behind its text files, and a run
// killed part way leaves a file that opens with every complete snapshot.
#include "nc_reader.hpp"
#include "number_format.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <type_traits>
#include <vector>

namespace {

namespace fs = std::filesystem;
using longwave::format_e_field;
using longwave::format_list_real;
using longwave::testing::nc_file;
using longwave::testing::read_file;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

// " " and a number's text: a list-directed item after its separator.
std::string item(float v) {
    std::string text(1, ' ');
    text += format_list_real(v);
    return text;
}

// A run of the tool's program, its status.
int run_tool(const std::vector<std::string>& args) {
    // Each argument is wrapped in single quotes so that the shell passes a path with blanks as one
    // word; an argument must therefore hold no single quote of its own.
    std::string command = LONGWAVE_EXE;
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. An exit of 0 comes back as 0, and a
    // program ended by a signal gives -1, so a check against 0 fails for a crash as well as for an
    // error exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits a file at its newlines and drops one trailing carriage return from each line, so the
// comparisons hold for either line ending. A last line without a newline still counts, blank lines
// are kept, and an empty file gives no lines.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A wave on a 1:30 beach with a gauge: every kind of record a run writes.
const char* const beach = R"(
title = "Wave on a 1:30 beach"
[model]
g = 9.81
[grid]
nodes = 121
dx = 1.0
[time]
dt = 0.05
steps = 600
[bathymetry]
kind = "plane_beach"
offshore_depth = 2.0
flat_length = 40.0
slope = 0.0333333333
[initial]
kind = "solitary"
height = 0.2
crest = 20.0
[left]
kind = "radiating"
[friction]
kind = "manning"
n = 0.02
[output]
format = ["text", "netcdf"]
snapshot_interval = 50
gauges = [{ x = 30.0, name = "offshore" }, { x = 95.0, name = "beach" }]
gauge_interval = 5
)";

// The tool's own files give levels in m and velocities in m/s: the stored
// cm and cm/s times 0.01, rounded once.
std::string metres(float cm) { return item(static_cast<float>(static_cast<double>(cm) * 0.01)); }

// The records of one of the tool's files: its header line first.
std::vector<std::string> records_of(const std::string& path, const std::string& header_start) {
    std::vector<std::string> lines = lines_of(path);
    // EXPECT and an early return stand here because a fatal ASSERT needs a function that returns
    // void. Without the return, front() and erase below would act on an empty vector.
    EXPECT_FALSE(lines.empty()) << path;
    if (lines.empty()) return lines;
    EXPECT_TRUE(lines.front().starts_with(header_start)) << path << ": " << lines.front();
    // With the header gone, element k is record k, which the callers rely on when they index
    // beside the netCDF arrays.
    lines.erase(lines.begin());
    return lines;
}

TEST(NetcdfRun, EveryValueIsTheOneBehindTheText) {
    temp_dir dir;
    write_file(dir.file("beach.toml"), beach);
    ASSERT_EQ(run_tool({"run", dir.file("beach.toml"), "--out", dir.file("run"), "--quiet"}), 0);
    const nc_file nc(dir.file("run/results.nc"));
    const std::size_t N = nc.dim("x"), T = nc.dim("time");
    ASSERT_EQ(N, 121u);
    ASSERT_EQ(T, 12u);

    // The programs' layout holds the solver's own levels; the file the same,
    // but the ground at every dry node (the runup solver leaves its dry
    // landward end node at 0).
    const std::vector<float> eta = nc.floats("eta"), u = nc.floats("u"), bed = nc.floats("bed");
    const std::vector<signed char> wet = nc.bytes("wet");
    const std::vector<std::string> level = lines_of(dir.file("run/LEVEL.dat"));
    const std::vector<std::string> velocity = lines_of(dir.file("run/VELOCITY.dat"));
    ASSERT_EQ(level.size(), N * T);
    ASSERT_EQ(velocity.size(), N * T);
    std::size_t shown_as_ground = 0;
    for (std::size_t k = 0; k < N * T; ++k) {
        if (wet[k] == 0) {
            ASSERT_EQ(eta[k], bed[k % N]) << "snapshot " << k / N << " node " << k % N;
            if (level[k].substr(14) != format_e_field(eta[k], 14, 4, 0)) ++shown_as_ground;
        } else {
            ASSERT_EQ(level[k].substr(14), format_e_field(eta[k], 14, 4, 0)) << "snapshot " << k / N << " node " << k % N;
        }
        ASSERT_EQ(velocity[k], item(u[k])) << "snapshot " << k / N << " face " << k % N;
    }
    EXPECT_EQ(shown_as_ground, T) << "the landward end node, once a snapshot";

    // Every node's extremes, x in m.
    const char* const per_node[] = {"eta_max", "eta_min", "depth_max", "speed_max"};
    std::vector<std::vector<float>> columns;
    for (const char* name : per_node) columns.push_back(nc.floats(name));
    const std::vector<float> flux = nc.floats("momentum_flux_max");
    const std::vector<double> arrival = nc.doubles("arrival_time");
    const std::vector<std::string> envelope = records_of(dir.file("run/envelope.dat"), "# x [m]  highest level [m]");
    ASSERT_EQ(envelope.size(), N);
    std::size_t arrived = 0;
    for (std::size_t k = 0; k < N; ++k) {
        std::string expected = item(static_cast<float>(k));
        for (const auto& column : columns) expected += metres(column[k]);
        expected += item(static_cast<float>(static_cast<double>(flux[k]) * 1e-6));
        const bool never = arrival[k] == NC_FILL_DOUBLE;
        arrived += never ? 0 : 1;
        expected += item(never ? -1.0f : static_cast<float>(arrival[k]));
        ASSERT_EQ(envelope[k], expected) << "node " << k;
    }
    EXPECT_GT(arrived, N / 2);
    EXPECT_LT(arrived, N);  // the dry land above the run-up

    const std::vector<float> gauge_eta = nc.floats("gauge_eta"), gauge_u = nc.floats("gauge_u");
    const std::size_t G = nc.dim("gauge"), records = nc.dim("gauge_time");
    ASSERT_EQ(G, 2u);
    ASSERT_EQ(records, 121u);  // t = 0 and one a step
    const char* const names[] = {"offshore", "beach"};
    for (std::size_t g = 0; g < G; ++g) {
        const std::vector<std::string> series =
            records_of(dir.file(std::string("run/gauge_") + names[g] + ".dat"), "# time [s]  level [m]  velocity [m s-1]");
        ASSERT_EQ(series.size(), records);
        for (std::size_t r = 0; r < records; ++r) {
            const std::string tail = metres(gauge_eta[r * G + g]) + metres(gauge_u[r * G + g]);
            ASSERT_TRUE(series[r].ends_with(tail)) << names[g] << " record " << r << ": " << series[r];
        }
    }

    // The landward shoreline at every gauge record.
    const std::vector<double> runup_time = nc.doubles("runup_time"), runup_x = nc.doubles("runup_x");
    const std::vector<float> runup_z = nc.floats("runup_z");
    const std::vector<std::string> runup = records_of(dir.file("run/runup.dat"), "# time [s]  landward shoreline x [m]");
    ASSERT_EQ(runup.size(), records);
    ASSERT_EQ(runup_time.size(), records);
    for (std::size_t r = 0; r < records; ++r)
        ASSERT_EQ(runup[r], item(static_cast<float>(runup_time[r])) + item(static_cast<float>(runup_x[r])) +
                                metres(runup_z[r]))
            << "record " << r;

    const std::vector<float> shore_z = nc.floats("shoreline_z");
    const std::vector<std::string> shoreline = records_of(dir.file("run/shoreline.dat"), "# step  time [s]");
    ASSERT_EQ(shoreline.size(), T);
    std::size_t with_shoreline = 0;
    for (std::size_t t = 0; t < T; ++t) {
        std::istringstream fields(shoreline[t]);
        std::string word[6];
        for (std::string& w : word) fields >> w;
        if (word[4] == "-1.00000000") continue;  // no right shoreline
        ++with_shoreline;
        EXPECT_TRUE(shoreline[t].ends_with(metres(shore_z[2 * t + 1]))) << shoreline[t];
    }
    EXPECT_EQ(with_shoreline, T);
}

// Killed after some snapshots, a run leaves a file that opens and holds
// every snapshot it completed, each one whole.
TEST(NetcdfRun, KilledRunLeavesTheCompleteSnapshots) {
    temp_dir dir;
    write_file(dir.file("long.toml"), R"(
[grid]
nodes = 20001
dx = 1.0
[time]
dt = 0.1
steps = 1000000
[bathymetry]
kind = "flat"
depth = 2.0
[initial]
kind = "solitary"
height = 0.1
crest = 5000.0
[output]
format = ["netcdf"]
snapshot_interval = 20
progress_interval = 100
)");
    const pid_t child = ::fork();
    // This check has to come before the kill further down: a failed fork gives -1, and kill with a
    // pid of -1 signals every process the user may signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string exe = LONGWAVE_EXE, file = dir.file("long.toml"), out = dir.file("run");
        ::execl(exe.c_str(), exe.c_str(), "run", file.c_str(), "--out", out.c_str(), "--quiet",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The run log shows how far the run is: a progress line every 100
    // steps, that is every five snapshots.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t progress = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // The overload with an error code reports a failed look-up as false instead of throwing
        // while the run folder is still being made.
        std::error_code ec;
        if (fs::exists(dir.file("run/console.txt"), ec)) {
            const std::string log = read_file(dir.file("run/console.txt"));
            // Newlines are counted, not lines, so a line the run is still writing does not count
            // as progress yet.
            progress = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
            if (progress >= 4) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked after the kill and the wait, not inside the loop, so that a run that was too slow is
    // not left behind when the test stops here.
    ASSERT_GE(progress, 4u) << "the run did not get far enough within a minute";

    const nc_file nc(dir.file("run/results.nc"));
    const std::size_t T = nc.dim("time");
    // Three progress lines after the first mean 300 steps: 15 snapshots.
    EXPECT_GE(T, 15u);
    const std::vector<float> eta = nc.floats("eta");
    ASSERT_EQ(eta.size(), T * 20001u);
    // The levels are in cm and the wave is 10 cm high, so 100 leaves ample room. A value that was
    // never written reads as netCDF's fill of about 1e37 and fails, and so does a NaN, for which
    // the comparison is false.
    for (std::size_t k = 0; k < eta.size(); ++k)
        ASSERT_LT(std::fabs(eta[k]), 100.0f) << "snapshot " << k / 20001 << " is not whole";
}

// Killed at random moments (SIGKILL: no handler runs), a run leaves, once it
// has a results.nc at all, a file that opens and holds the first snapshots
// of the complete run, each bit for bit, and the gauges' and the run-up's
// records: each one whole (a record whose time is not fill holds the
// complete run's values), one unbroken run of them from the first, at
// least up to the last snapshot. After its last moment the file is the
// complete, compressed one. The cases: snapshots often, and two snapshots
// with a gauge record every step, so that the series are written in many
// blocks between them. LONGWAVE_KILL_LOOP sets the number of kills of each
// case (default 20).
TEST(NetcdfRun, KilledAtAnyMomentLeavesAReadablePrefix) {
    const char* env = std::getenv("LONGWAVE_KILL_LOOP");
    const int kills = env != nullptr ? std::atoi(env) : 20;
    struct kill_case {
        const char* name;
        const char* snapshots_at;  // the output key that places the snapshots
        const char* gauge_interval;
        std::size_t snapshots;
        bool blocks_between;  // some kills must find records past the last snapshot
    };
    const kill_case cases[] = {
        {"snapshots every 10 steps", "output.snapshot_interval=10", "5", 600, false},
        // The first snapshot early, so that most of the run lies between
        // the two: a kill before the first finds no promise to check.
        {"series in blocks between two snapshots", "output.snapshot_steps=[300, 6000]", "1", 2, true},
    };
    constexpr double fill = NC_FILL_DOUBLE;
    struct series {
        int format = 0;
        std::size_t snapshots = 0, gauge_records = 0, runup_records = 0;
        std::vector<std::uint32_t> eta, u;
        std::vector<double> time, gauge_time, runup_time, runup_x;
        std::vector<std::uint32_t> gauge_eta, gauge_u, runup_z;
    };
    const auto read_series = [](const std::string& path, series& s) {
        int id = -1;
        const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
        if (status != NC_NOERR) return std::string(nc_strerror(status));
        nc_inq_format(id, &s.format);
        const auto length = [&](const char* name) {
            int d = -1;
            std::size_t n = 0;
            nc_inq_dimid(id, name, &d);
            nc_inq_dimlen(id, d, &n);
            return n;
        };
        const auto get = [&](const char* name, auto& values, std::size_t count) {
            int v = -1;
            values.resize(count);
            if (nc_inq_varid(id, name, &v) != NC_NOERR) return false;
            if (count == 0) return true;
            if constexpr (std::is_same_v<std::decay_t<decltype(values)>, std::vector<double>>)
                return nc_get_var_double(id, v, values.data()) == NC_NOERR;
            else
                return nc_get_var_float(id, v, reinterpret_cast<float*>(values.data())) == NC_NOERR;
        };
        s.snapshots = length("time");
        s.gauge_records = length("gauge_time");
        s.runup_records = length("runup_time");
        const bool ok = get("time", s.time, s.snapshots) && get("eta", s.eta, s.snapshots * 1201) &&
                        get("u", s.u, s.snapshots * 1201) && get("gauge_time", s.gauge_time, s.gauge_records) &&
                        get("gauge_eta", s.gauge_eta, s.gauge_records * 2) &&
                        get("gauge_u", s.gauge_u, s.gauge_records * 2) &&
                        get("runup_time", s.runup_time, s.runup_records) &&
                        get("runup_x", s.runup_x, s.runup_records) && get("runup_z", s.runup_z, s.runup_records);
        nc_close(id);
        return ok ? std::string() : std::string("a variable does not read");
    };
    const auto prefix = [](const auto& all, std::size_t n) {
        return std::vector<typename std::decay_t<decltype(all)>::value_type>(
            all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
    };
    // The records a killed file holds: those before the first time that
    // is fill, with fill in every one after it.
    const auto written = [&](const std::vector<double>& times) {
        const auto first_fill = std::find(times.begin(), times.end(), fill);
        const bool fill_after = std::all_of(first_fill, times.end(), [&](double t) { return t == fill; });
        return fill_after ? static_cast<std::size_t>(first_fill - times.begin()) : SIZE_MAX;
    };

    temp_dir dir;
    write_file(dir.file("beach.toml"), beach);
    for (const kill_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> sets{"--set", "grid.nodes=1201", "--set", "grid.dx=0.1", "--set",
                                            "time.dt=0.005", "--set", "time.steps=6000", "--set",
                                            c.snapshots_at,
                                            "--set", std::string("output.gauge_interval=") + c.gauge_interval,
                                            "--set", "initial.crest=20.0", "--format", "netcdf"};
        const auto start_run = [&](const std::string& out) {
            const pid_t child = ::fork();
            if (child == 0) {
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 1);
                ::dup2(null, 2);
                std::vector<std::string> args{LONGWAVE_EXE, "run", dir.file("beach.toml"), "--out", out, "--quiet"};
                args.insert(args.end(), sets.begin(), sets.end());
                std::vector<char*> argv;
                for (std::string& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            return child;
        };

        const auto begun = std::chrono::steady_clock::now();
        int status = 0;
        ::waitpid(start_run(dir.file("whole")), &status, 0);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        series whole;
        ASSERT_EQ(read_series(dir.file("whole/results.nc"), whole), "");
        ASSERT_EQ(whole.format, NC_FORMAT_NETCDF4);
        ASSERT_EQ(whole.snapshots, c.snapshots);
        ASSERT_EQ(whole.gauge_records, whole.runup_records);
        ASSERT_GT(whole.gauge_records, 1000u);

        std::mt19937 random(20);
        // The moments are drawn over the run's span as the whole run took
        // it; a loaded machine makes the killed runs slower or faster, so
        // the span follows what the kills find.
        std::uniform_real_distribution<double> moment(0.0, 1.0);
        double span = 1.1 * wall;
        int no_file = 0, growing = 0, complete = 0;
        std::size_t between_snapshots = 0;  // kills that found records past the last snapshot
        // Until some kill finds the file growing (and, where the case asks,
        // records past its last snapshot), more kills, up to four times as
        // many.
        const auto seen_enough = [&] { return growing > 0 && (!c.blocks_between || between_snapshots > 0); };
        for (int k = 0; k < kills || (!seen_enough() && k < 4 * kills); ++k) {
            const std::string out = dir.file("killed" + std::to_string(k));
            const pid_t child = start_run(out);
            std::this_thread::sleep_for(std::chrono::duration<double>(moment(random) * span));
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            const std::string file = out + "/results.nc";
            if (!longwave::testing::file_exists(file)) {
                ++no_file;
                span *= 1.25;
            } else {
                series s;
                const std::string failure = read_series(file, s);
                ASSERT_EQ(failure, "") << "kill " << k << ": " << file;
                ASSERT_LE(s.snapshots, whole.snapshots);
                ASSERT_EQ(s.time, prefix(whole.time, s.snapshots)) << "kill " << k;
                ASSERT_EQ(s.eta, prefix(whole.eta, s.snapshots * 1201)) << "kill " << k;
                ASSERT_EQ(s.u, prefix(whole.u, s.snapshots * 1201)) << "kill " << k;
                // The growing file holds a complete run's length of each
                // series, fill past the records written.
                ASSERT_EQ(s.gauge_records, whole.gauge_records) << "kill " << k;
                ASSERT_EQ(s.runup_records, whole.runup_records) << "kill " << k;
                const std::size_t gauges = written(s.gauge_time), runups = written(s.runup_time);
                ASSERT_NE(gauges, SIZE_MAX) << "kill " << k << ": a gauge record after one not written";
                ASSERT_NE(runups, SIZE_MAX) << "kill " << k << ": a run-up record after one not written";
                // Before the first snapshot nothing is promised, not even the
                // initial state's record at t = 0.
                const double last = s.snapshots == 0 ? -1.0 : s.time.back();
                std::size_t upto = 0;
                while (upto < whole.gauge_records && whole.gauge_time[upto] <= last) ++upto;
                ASSERT_GE(gauges, upto) << "kill " << k;
                ASSERT_GE(runups, upto) << "kill " << k;
                ASSERT_EQ(prefix(s.gauge_time, gauges), prefix(whole.gauge_time, gauges)) << "kill " << k;
                ASSERT_EQ(prefix(s.gauge_eta, 2 * gauges), prefix(whole.gauge_eta, 2 * gauges)) << "kill " << k;
                ASSERT_EQ(prefix(s.gauge_u, 2 * gauges), prefix(whole.gauge_u, 2 * gauges)) << "kill " << k;
                ASSERT_EQ(prefix(s.runup_time, runups), prefix(whole.runup_time, runups)) << "kill " << k;
                ASSERT_EQ(prefix(s.runup_x, runups), prefix(whole.runup_x, runups)) << "kill " << k;
                ASSERT_EQ(prefix(s.runup_z, runups), prefix(whole.runup_z, runups)) << "kill " << k;
                if (s.format == NC_FORMAT_NETCDF4) {
                    ASSERT_EQ(s.snapshots, whole.snapshots);
                    ++complete;
                    span *= 0.8;
                } else {
                    ASSERT_EQ(s.format, NC_FORMAT_64BIT_OFFSET);
                    ++growing;
                    if (gauges > upto) ++between_snapshots;
                }
            }
            fs::remove_all(out);
        }
        fs::remove_all(dir.file("whole"));
        std::cout << "kill loop (" << c.name << "): " << no_file + growing + complete << " kills in a run of " << wall << " s: " << no_file
                  << " before results.nc existed, " << growing << " while it grew (" << between_snapshots
                  << " with records past the last snapshot), " << complete << " once complete; every file read\n";
        EXPECT_GT(growing, 0);
        if (c.blocks_between) {
            EXPECT_GT(between_snapshots, 0u) << "the series waited for the next snapshot";
        }
    }
    RecordProperty("kills", kills);
}

}  // namespace

// The solvers of cells hold the velocity at the cells' centres, the nodes:
// each node's largest speed is the largest of its own velocity, not of an
// average of two neighbours' as on a staggered grid's faces.
TEST(NetcdfRun, CellSolversTakeEachNodesLargestSpeedFromItsOwnVelocity) {
    for (const char* solver : {"fv", "sgn"}) {
        SCOPED_TRACE(solver);
        temp_dir dir;
        write_file(dir.file("case.toml"), std::string(R"(
[grid]
nodes = 81
dx = 0.25
[time]
dt = 0.02
steps = 40
[bathymetry]
kind = "flat"
depth = 1.0
[initial]
kind = "solitary"
height = 0.2
crest = 8.0
[model]
kind = ")") + solver + R"("
[output]
format = ["netcdf"]
snapshot_interval = 1
)");
        ASSERT_EQ(run_tool({"run", dir.file("case.toml"), "--out", dir.file("run")}), 0);
        const nc_file nc(dir.file("run/results.nc"));
        const std::vector<float> u = nc.floats("u"), speed_max = nc.floats("speed_max");
        const std::size_t N = speed_max.size(), T = u.size() / N;
        ASSERT_EQ(T, 40u);
        for (std::size_t k = 0; k < N; ++k) {
            float largest = 0.0f;
            for (std::size_t n = 0; n < T; ++n) largest = std::max(largest, std::fabs(u[n * N + k]));
            ASSERT_EQ(speed_max[k], largest) << "node " << k;
        }
    }
}
