// The longwave tool: its set-up gives the programs' own constants, its runs
// keep the physics a user relies on (volume, wave speed, run-up, open ends),
// and it fails the way a user needs (refused before anything is written,
// stopped with the step and node of a NaN, earlier results kept).
#include "ocean_channel.hpp"
#include "parabolic_bay.hpp"
#include "plane_beach.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "solver_setup.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using longwave::testing::read_file;
using longwave::testing::temp_dir;
namespace runner = longwave::runner;
namespace scenario = longwave::scenario;

const fs::path presets = fs::path(LONGWAVE_SOURCE_DIR) / "scenarios";

scenario::scenario preset(const std::string& name) { return scenario::read_scenario(presets / (name + ".toml")); }

scenario::scenario from_text(const std::string& text, const std::vector<std::string>& sets = {}) {
    return scenario::parse_scenario(text, "case.toml", fs::current_path(), sets);
}

// Numbers of a text file of list-directed records, line by line.
std::vector<std::vector<double>> numbers(const std::string& path) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        std::string word;
        while (fields >> word) row.push_back(std::strtod(word.c_str(), nullptr));
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

void expect_same_constants(const longwave::solver_constants& a, const longwave::solver_constants& b,
                           bool with_drag) {
    EXPECT_EQ(a.N, b.N);
    EXPECT_EQ(a.dt, b.dt);
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.g, b.g);
    EXPECT_EQ(a.dt_dx, b.dt_dx);
    EXPECT_EQ(a.g_dt_dx, b.g_dt_dx);
    EXPECT_EQ(a.dry_limit, b.dry_limit);
    if (with_drag) {
        EXPECT_EQ(a.dt_cf, b.dt_cf);
        EXPECT_EQ(a.inv_g, b.inv_g);
        EXPECT_EQ(a.min_friction_depth, b.min_friction_depth);
    }
}

// ------------------------------------------------------------ presets

TEST(Presets, PlaneBeachSetUpIsTheProgramsOwn) {
    const runner::runup_setup r = runner::set_up_runup(preset("plane_beach"));
    expect_same_constants(r.constants, longwave::beach::constants, true);
    EXPECT_EQ(r.left.forcing_height, longwave::beach::forcing_height);
    EXPECT_EQ(r.left.omega, longwave::beach::omega);
    longwave::runup_state program;
    longwave::beach::beach1(program);
    EXPECT_EQ(r.state.depth, program.depth);
    EXPECT_EQ(r.state.depth_face, program.depth_face);
}

TEST(Presets, ParabolicBaySetUpIsTheProgramsOwn) {
    const runner::runup_setup r = runner::set_up_runup(preset("parabolic_bay"));
    expect_same_constants(r.constants, longwave::bay::constants, false);
    ASSERT_TRUE(r.bay.has_value());
    const longwave::exact::planar_bay& b = *r.bay;
    const longwave::exact::planar_bay& p = longwave::bay::geometry;
    EXPECT_EQ(b.axis, p.axis);
    EXPECT_EQ(b.bay_depth, p.bay_depth);
    EXPECT_EQ(b.inv_half_width, p.inv_half_width);
    EXPECT_EQ(b.amplitude_b, p.amplitude_b);
    EXPECT_EQ(b.twice_amplitude_b, p.twice_amplitude_b);
    EXPECT_EQ(b.slope_coefficient, p.slope_coefficient);  // one step above the correctly rounded value
    EXPECT_EQ(b.twice_g_bay_depth, p.twice_g_bay_depth);
    longwave::runup_state program(161);
    longwave::bay::parabolic(program);
    EXPECT_EQ(r.state.depth, program.depth);
    EXPECT_EQ(r.state.eta, program.eta);
}

TEST(Presets, OceanChannelSetUpIsTheProgramsOwn) {
    const runner::linear4_setup r = runner::set_up_linear4(preset("ocean_channel"));
    const longwave::linear4::channel_constants& a = r.constants;
    const longwave::linear4::channel_constants& b = longwave::ocean::constants;
    EXPECT_EQ(a.N, b.N);
    EXPECT_EQ(a.momentum_factor, b.momentum_factor);
    EXPECT_EQ(a.continuity_factor, b.continuity_factor);
    EXPECT_EQ(a.inv_g, b.inv_g);
    EXPECT_EQ(a.forcing_amplitude, b.forcing_amplitude);
    EXPECT_EQ(a.two_pi_dt, b.two_pi_dt);
    EXPECT_EQ(a.inv_period, b.inv_period);
    EXPECT_EQ(a.last_forced_step, b.last_forced_step);
    longwave::ocean::channel_state program;
    longwave::ocean::channel_setup(program);
    EXPECT_EQ(r.state.depth, program.depth);
    EXPECT_EQ(r.state.right_admittance, program.right_admittance);
}

// ------------------------------------------------------------ physics

// A flat basin between two walls: no shoreline, so the volume of the
// interior nodes changes by float rounding alone.
TEST(Physics, ClosedBasinKeepsItsVolume) {
    temp_dir dir;
    const scenario::scenario sc = from_text(R"(
[grid]
nodes = 201
dx = 10.0
[time]
dt = 0.5
steps = 10000
[bathymetry]
kind = "flat"
depth = 10.0
[initial]
kind = "solitary"
height = 0.5
crest = 600.0
[output]
format = ["text"]
snapshot_steps = [1, 10000]
)");
    runner::run_request request;
    request.out = dir.file("run");
    runner::run(sc, request);
    const std::vector<std::vector<double>> level = numbers(dir.file("run/LEVEL.dat"));
    ASSERT_EQ(level.size(), 402u);
    // Nodes 2..N-1 hold the water between the walls (the end nodes stand
    // outside them).
    const auto volume = [&level](std::size_t first) {
        double v = 0.0;
        for (std::size_t i = first + 1; i + 1 < first + 201; ++i) v += level[i][1];
        return v;
    };
    const double start = volume(0), end = volume(201);
    const double water = start + 199 * 1000.0;  // cm of water over the still depth, summed
    // E14.4 keeps four digits of each level: the sum is compared to what
    // that rounding allows, far below any loss a fault would show.
    EXPECT_NEAR(end, start, 199 * 0.005 * 50.0) << "relative drift " << (end - start) / water;
}

// A long wave over a flat bed travels at sqrt(g h), and a radiating end
// lets it leave with little of it reflected.
TEST(Physics, WaveSpeedAndRadiatingEnd) {
    temp_dir dir;
    const scenario::scenario sc = from_text(R"(
[model]
g = 9.81
[grid]
nodes = 2001
dx = 10.0
[time]
dt = 0.5
steps = 3000
[bathymetry]
kind = "flat"
depth = 10.0
[initial]
kind = "solitary"
height = 0.01
crest = 2000.0
[right]
kind = "radiating"
[output]
format = ["text"]
snapshot_steps = [3000]
gauges = [{ x = 5000.0, name = "a" }, { x = 15000.0, name = "b" }, { x = 1500.0, name = "back" }]
)");
    runner::run_request request;
    request.out = dir.file("run");
    runner::run(sc, request);
    const auto crest_time = [&dir](const std::string& name) {
        const auto rows = numbers(dir.file("run/gauge_" + name + ".dat"));
        double best = -1e30, t = 0;
        for (const auto& r : rows)
            if (r[1] > best) {
                best = r[1];
                t = r[0];
            }
        return std::pair{t, best};
    };
    const auto [ta, ha] = crest_time("a");
    const auto [tb, hb] = crest_time("b");
    const double speed = 10000.0 / (tb - ta);
    EXPECT_NEAR(speed / std::sqrt(9.81 * 10.0), 1.0, 0.005) << "speed " << speed;
    // After the crest has left through the right end (it arrives there at
    // about 1800 s), what comes back to the gauge behind the start is the
    // reflection.
    double reflected = 0.0;
    for (const auto& r : numbers(dir.file("run/gauge_a.dat")))
        if (r[0] > 1400.0) reflected = std::max(reflected, std::fabs(r[1]));
    EXPECT_LT(reflected / ha, 0.05) << "reflected fraction " << reflected / ha;
    (void)hb;
}

// The standard run-up case: a solitary wave of H/d = 0.019 on a 1:19.85
// beach climbs to R/d = 0.091 (analytic), within 5 % at d/20 and finer.
// The upwind differences of the runup solver damp less as the Courant
// number nears 1: at d/40 it reaches 0.0873 with 0.95 and 0.0779 with
// about a third of it, so the case runs near the limit, as such runs should.
TEST(Physics, SolitaryWaveRunUpOnTheStandardBeach) {
    temp_dir dir;
    // d = 1 m; the still shoreline at x = 60 m, the toe of the beach 19.85 m
    // seaward of it, the crest X1 = 19.85 + arccosh(sqrt 20) / gamma from it.
    const double gamma = std::sqrt(3.0 * 0.019 / 4.0);
    const double crest = 60.0 - (19.85 + std::acosh(std::sqrt(20.0)) / gamma);
    const scenario::scenario sc = from_text(R"(
[model]
g = 9.81
[grid]
nodes = 2601
dx = 0.025
[time]
dt = 0.0075
steps = 3467
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.15
slope = 0.0503778337531486
[initial]
kind = "solitary"
height = 0.019
[left]
kind = "radiating"
[output]
format = ["text"]
snapshot_interval = 1000
)",
                                            {"initial.crest=" + std::to_string(crest)});
    runner::run_request request;
    request.out = dir.file("run");
    const runner::run_summary s = runner::run(sc, request);
    ASSERT_TRUE(s.highest.seen);
    const double runup = static_cast<double>(s.highest.value_cm) / 100.0;
    EXPECT_NEAR(runup / 0.091, 1.0, 0.05) << "R/d " << runup;
}

// ------------------------------------------------------------ failures

TEST(Failures, CourantNumberAboveOneIsRefusedWithTheLargestStep) {
    const scenario::scenario sc = from_text(R"(
[grid]
nodes = 11
dx = 1.0
[time]
dt = 1.0
steps = 10
[bathymetry]
kind = "flat"
depth = 10.0
)");
    try {
        runner::derive(sc);
        FAIL() << "a Courant number of 9.9 was accepted";
    } catch (const scenario::scenario_error& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("time.dt"), std::string::npos) << m;
        EXPECT_NE(m.find("9.90"), std::string::npos) << m;
        EXPECT_NE(m.find("at most 0.100"), std::string::npos) << m;
    }
}

TEST(Failures, OutFolderThatHoldsResultsIsKept) {
    temp_dir dir;
    const std::string out = dir.file("earlier");
    fs::create_directories(out);
    longwave::testing::write_file(out + "/LEVEL.dat", "earlier results\r\n");
    const scenario::scenario sc = preset("parabolic_bay");
    runner::run_request request;
    request.out = out;
    EXPECT_THROW(runner::run(sc, request), scenario::scenario_error);
    EXPECT_EQ(read_file(out + "/LEVEL.dat"), "earlier results\r\n");
}

// A level that grows without bound stops the run at the step it turns
// infinite, naming the node; every complete snapshot before it is kept.
TEST(Failures, NonFiniteLevelStopsTheRunAndKeepsTheRecords) {
    temp_dir dir;
    const scenario::scenario sc = from_text(R"(
[model]
kind = "linear4"
[grid]
nodes = 21
dx = 1.0
[time]
dt = 1.0
steps = 20000
[bathymetry]
kind = "flat"
depth = 0.085
[initial]
kind = "solitary"
height = 0.01
crest = 10.0
[output]
format = ["text"]
snapshot_interval = 1
)");
    runner::run_request request;
    request.out = dir.file("run");
    try {
        runner::run(sc, request);
        FAIL() << "an unstable run completed";
    } catch (const runner::run_failure& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("step "), std::string::npos) << m;
        EXPECT_NE(m.find("node "), std::string::npos) << m;
        EXPECT_NE(m.find("not a finite number"), std::string::npos) << m;
        const std::size_t step = std::stoul(m.substr(m.find("step ") + 5));
        // One snapshot per completed step before the failing one.
        EXPECT_EQ(numbers(dir.file("run/snapshots.txt")).size(), step - 1);
        EXPECT_EQ(numbers(dir.file("run/LEVEL.dat")).size(), 21 * (step - 1));
        EXPECT_EQ(numbers(dir.file("run/VELOCITY.dat")).size(), 21 * (step - 1));
    }
    EXPECT_FALSE(fs::exists(dir.file("run/summary.json")));
}

}  // namespace
