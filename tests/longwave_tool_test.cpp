// The longwave tool: its set-up gives the programs' own constants, its runs
// keep the physics a user relies on (volume, wave speed, run-up, open ends),
// and it fails the way a user needs (refused before anything is written,
// stopped with the step and node of a NaN, earlier results kept).
#include "nc_reader.hpp"
#include "number_format.hpp"
#include "ocean_channel.hpp"
#include "parabolic_bay.hpp"
#include "plane_beach.hpp"
#include "pre_run_sheet.hpp"
#include "progress_bar.hpp"
#include "geometry.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "seafloor_motion.hpp"
#include "solver_setup.hpp"
#include "solvers.hpp"
#include "stability.hpp"
#include "stop_request.hpp"
#include "test_support.hpp"
#include "texts.hpp"
#include "writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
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
        if (line.starts_with("#")) continue;  // the header line of the tool's own files
        std::istringstream fields(line);
        std::vector<double> row;
        std::string word;
        while (fields >> word) row.push_back(std::strtod(word.c_str(), nullptr));
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

void expect_same_constants(const longwave::runup::solver_constants& a, const longwave::runup::solver_constants& b,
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

// Every scenario the project ships, beside the presets and in each
// validation case's folder, reads and derives on its own: what check does
// with it, the files it names beside it.
TEST(Presets, EveryShippedScenarioChecksOnItsOwn) {
    std::vector<fs::path> files;
    for (const fs::path& folder : {presets, fs::path(LONGWAVE_SOURCE_DIR) / "validation"})
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().extension() == ".toml") files.push_back(e.path());
    ASSERT_NE(std::find(files.begin(), files.end(),
                        fs::path(LONGWAVE_SOURCE_DIR) / "validation/04_carrier_greenspan/carrier_greenspan.toml"),
              files.end());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_NO_THROW(runner::pre_run_sheet(scenario::read_scenario(file)));
    }
}

TEST(Presets, PlaneBeachSetUpIsTheProgramsOwn) {
    const runner::runup_setup r = runner::set_up_runup(preset("plane_beach"));
    expect_same_constants(r.constants, longwave::beach::constants, true);
    EXPECT_EQ(r.left.forcing_height, longwave::beach::forcing_height);
    EXPECT_EQ(r.left.omega, longwave::beach::omega);
    longwave::runup::runup_state program;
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
    longwave::runup::runup_state program(161);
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

// ------------------------------------------------------------ set-up

const char* const solitary_on_the_flat = R"(
[grid]
nodes = 41
dx = 0.5
[time]
dt = 0.05
steps = 1
[bathymetry]
kind = "flat"
depth = 1.0
[initial]
kind = "solitary"
height = 0.05
crest = 10.0
)";

// The runup and fourth-order solvers hold the level at the nodes and the
// velocity u[i] on the face between nodes i-1 and i, at x_i - dx/2. A
// solitary wave starts with eta = H sech^2(gamma (x - crest) / d) at each
// node and u = +/- sqrt(g / d) eta of each face's own x (half a spacing
// off, its velocity would lead or lag its level by a cell and send part of
// it the other way).
TEST(SetUp, SolitaryVelocityStandsOnTheFacesOfTheStaggeredGrid) {
    struct wave_case {
        const char* name;
        std::vector<std::string> sets;
        double direction;
    };
    const std::vector<wave_case> cases{
        {"runup, to the right", {}, 1.0},
        {"runup, to the left", {"initial.direction=left"}, -1.0},
        {"linear4, to the right", {"model.kind=linear4"}, 1.0},
        {"linear4, to the left", {"model.kind=linear4", "initial.direction=left"}, -1.0},
    };
    const double H = 0.05, d = 1.0, crest = 10.0, dx = 0.5, gamma = std::sqrt(3.0 * H / (4.0 * d));
    const auto level_cm = [&](double x) { return 100.0 * H / std::pow(std::cosh(gamma * (x - crest) / d), 2.0); };
    for (const wave_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scenario::scenario sc = from_text(solitary_on_the_flat, c.sets);
        std::vector<float> eta, u;
        if (sc.model.kind == scenario::model_kind::linear4) {
            const runner::linear4_setup r = runner::set_up_linear4(sc);
            eta = r.state.eta;
            u = r.state.u;
        } else {
            const runner::runup_setup r = runner::set_up_runup(sc);
            eta = r.state.eta;
            u = r.state.u;
        }
        EXPECT_EQ(u[1], 0.0f) << "node 1 has no face before it";
        for (int i = 1; i <= sc.grid.nodes; ++i) {
            const double x = static_cast<double>(i - 1) * dx, face = x - 0.5 * dx;
            const double eta_cm = level_cm(x), u_cm = c.direction * std::sqrt(9.81 / d) * level_cm(face);
            EXPECT_NEAR(eta[static_cast<std::size_t>(i)], eta_cm, 1e-6 * eta_cm) << "level at node " << i;
            if (i >= 2) {
                EXPECT_NEAR(u[static_cast<std::size_t>(i)], u_cm, 1e-6 * std::fabs(u_cm)) << "velocity at face " << i;
            }
        }
    }
}

// The cell solvers hold level and velocity at the cell centres. By the
// long-wave law u = +/- sqrt(g / d) eta; by the law of a wave of permanent
// form u = +/- c eta / (d + eta), c = sqrt(g (d + H)), whose mass flux
// (d + eta) u is c eta: slower under the crest by about H / (2 d).
TEST(SetUp, SolitaryVelocityOfTheCellSolversFollowsTheChosenLaw) {
    struct law_case {
        const char* name;
        std::vector<std::string> sets;
        bool permanent;
        double direction;
    };
    const std::vector<law_case> cases{
        {"fv, long wave (the default)", {"model.kind=fv"}, false, 1.0},
        {"fv, permanent form", {"model.kind=fv", "initial.velocity_law=permanent_form"}, true, 1.0},
        {"sgn, long wave (the default)", {"model.kind=sgn"}, false, 1.0},
        {"sgn, permanent form, to the left",
         {"model.kind=sgn", "initial.velocity_law=permanent_form", "initial.direction=left"}, true, -1.0},
    };
    const double H = 0.05, d = 1.0, crest = 10.0, dx = 0.5, g = 9.81, gamma = std::sqrt(3.0 * H / (4.0 * d));
    for (const law_case& c : cases) {
        SCOPED_TRACE(c.name);
        const runner::cell_state cells = runner::initial_cells(from_text(solitary_on_the_flat, c.sets));
        ASSERT_EQ(cells.u.size(), 41u);
        for (std::size_t k = 0; k < cells.u.size(); ++k) {
            const double x = static_cast<double>(k) * dx;
            const double eta = H / std::pow(std::cosh(gamma * (x - crest) / d), 2.0);
            const double u = c.direction * (c.permanent ? std::sqrt(g * (d + H)) * eta / (d + eta) : std::sqrt(g / d) * eta);
            EXPECT_NEAR(cells.eta[k], eta, 1e-12) << "level of cell " << k;
            EXPECT_NEAR(cells.u[k], u, 1e-12) << "velocity of cell " << k;
        }
    }
}

// A solver the reader accepts but the engine has no entry for would pass
// every check of the scenario and fail only once it runs; its entry's
// description is the one its run's files carry.
TEST(SetUp, EverySolverTheReaderAcceptsHasItsEntry) {
    for (const auto& [kind, name] : scenario::model_kind_names) {
        const runner::solver_entry& entry = runner::solver_of(kind);
        EXPECT_EQ(entry.kind, kind) << name;
        EXPECT_EQ(entry.description.substr(0, name.size() + 2), std::string(name) + ": ") << name;
    }
}

// ------------------------------------------------------------ physics

// Runs a scenario of text into a folder of dir, with every --set given.
runner::run_summary run_into(const temp_dir& dir, const std::string& name, const std::string& text,
                             const std::vector<std::string>& sets = {}) {
    runner::run_request request;
    request.out = dir.file(name);
    return runner::run(from_text(text, sets), request);
}

// The water over the bed of nodes first..last (0-based) of snapshot t, in
// cm of column summed, from the lossless values of results.nc.
double water(const longwave::testing::nc_file& nc, std::size_t t, std::size_t first, std::size_t last) {
    const std::vector<float> eta = nc.floats("eta"), bed = nc.floats("bed");
    const std::size_t N = bed.size();
    double v = 0.0;
    for (std::size_t k = first; k <= last; ++k) v += std::max(0.0, double(eta[t * N + k]) - double(bed[k]));
    return v;
}

const char* const basin = R"(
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
format = ["netcdf"]
snapshot_steps = [1, 10000]
)";

// A flat basin between two walls, no shoreline: over 10 000 steps its
// water changes by float rounding alone (measured 1.8e-10 of it for the
// runup solver, whose walls stand inside the end nodes, and 1.3e-11 for the
// finite volumes, whose walls are the outer faces). A fault in a flux or a
// wall shows at 1e-6 and more.
TEST(Physics, ClosedBasinKeepsItsVolume) {
    temp_dir dir;
    run_into(dir, "runup", basin);
    run_into(dir, "fv", basin, {"model.kind=fv"});
    run_into(dir, "sgn", basin, {"model.kind=sgn"});
    const longwave::testing::nc_file runup(dir.file("runup/results.nc")), fv(dir.file("fv/results.nc")),
        sgn(dir.file("sgn/results.nc"));
    const double runup_start = water(runup, 0, 1, 199), fv_start = water(fv, 0, 0, 200);
    EXPECT_NEAR(water(runup, 1, 1, 199) / runup_start, 1.0, 1e-8);
    EXPECT_NEAR(water(fv, 1, 0, 200) / fv_start, 1.0, 1e-9);
    EXPECT_NEAR(water(sgn, 1, 0, 200) / water(sgn, 0, 0, 200), 1.0, 1e-9);
}

const char* const channel = R"(
[model]
g = 9.81
[grid]
nodes = 1001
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
format = ["netcdf"]
snapshot_steps = [3000]
gauges = [{ x = 3000.0, name = "a" }, { x = 7000.0, name = "b" }, { x = 8000.0, name = "c" }]
)";

// A long wave over a flat bed travels at sqrt(g h); a radiating end lets it
// leave. The crest passes gauge c (8 km) at about 600 s and the right end
// (10 km) at about 810 s; a reflection would pass c again after 1 000 s.
// Measured: speed 1.0009 sqrt(g h) (runup) and 0.9984 (finite volumes);
// reflected 0.53 % and 0.012 % of the height; a wall in its place 100 %.
TEST(Physics, WaveSpeedAndRadiatingEnd) {
    temp_dir dir;
    struct end_case {
        const char* name;
        std::vector<std::string> sets;
        double reflected_at_least, reflected_below;
    };
    const std::vector<end_case> cases{
        {"runup", {}, 0.0, 0.02},
        {"fv", {"model.kind=fv"}, 0.0, 0.02},
        {"sgn", {"model.kind=sgn"}, 0.0, 0.02},
        {"wall", {"right.kind=wall"}, 0.9, 1.1},
    };
    for (const end_case& c : cases) {
        run_into(dir, c.name, channel, c.sets);
        const longwave::testing::nc_file nc(dir.file(std::string(c.name) + "/results.nc"));
        const std::vector<float> g = nc.floats("gauge_eta");
        const std::size_t records = nc.dim("gauge_time");
        const auto time = [](std::size_t r) { return 0.5 * double(r + 1); };
        std::size_t crest_a = 0, crest_b = 0;
        double incident = 0.0, reflected = 0.0;
        for (std::size_t r = 0; r < records; ++r) {
            if (g[3 * r] > g[3 * crest_a]) crest_a = r;
            if (g[3 * r + 1] > g[3 * crest_b + 1]) crest_b = r;
            if (time(r) < 900.0) incident = std::max(incident, double(g[3 * r + 2]));
            else reflected = std::max(reflected, std::fabs(double(g[3 * r + 2])));
        }
        const double speed = 4000.0 / (time(crest_b) - time(crest_a));
        EXPECT_NEAR(speed / std::sqrt(9.81 * 10.0), 1.0, 0.005) << c.name << ": speed " << speed;
        EXPECT_GE(reflected / incident, c.reflected_at_least) << c.name;
        EXPECT_LT(reflected / incident, c.reflected_below) << c.name << ": reflected " << reflected / incident;
    }
}

const char* const one_way_channel = R"(
[model]
g = 9.81
[grid]
nodes = 301
dx = 1.0
[time]
dt = 0.05
steps = 400
[bathymetry]
kind = "flat"
depth = 1.0
[initial]
kind = "solitary"
height = 0.01
crest = 150.0
[output]
format = ["netcdf"]
snapshot_steps = [400]
)";

// A solitary wave started on a flat bed runs one way. After 20 s its crest
// is 63 m on; what a wrong start sends back runs as far the other way.
// Behind the wave (beyond 20 m on the side it left, 83 m from its crest,
// where its own sech^2 is down to 1e-6 of it) the level stays within 1 %
// of its height. Measured: 3.2e-3 (runup) and 2.6e-3 (fourth order); with
// the velocities half a spacing downstream of their faces (at x + dx/2)
// 3.1e-2 for a wave running right and 3.6e-2 to 3.7e-2 running left.
TEST(Physics, SolitaryWaveRunsOneWay) {
    temp_dir dir;
    struct way_case {
        const char* name;
        std::vector<std::string> sets;
        double direction;
    };
    const std::vector<way_case> cases{
        {"runup_right", {}, 1.0},
        {"runup_left", {"initial.direction=left"}, -1.0},
        {"linear4_right", {"model.kind=linear4"}, 1.0},
        {"linear4_left", {"model.kind=linear4", "initial.direction=left"}, -1.0},
    };
    const double height_cm = 1.0;
    for (const way_case& c : cases) {
        SCOPED_TRACE(c.name);
        run_into(dir, c.name, one_way_channel, c.sets);
        const longwave::testing::nc_file nc(dir.file(std::string(c.name) + "/results.nc"));
        const std::vector<float> eta = nc.floats("eta");
        double behind = 0.0, ahead = 0.0;
        for (std::size_t k = 0; k < 301; ++k) {
            const double along = c.direction * (double(k) - 150.0);  // from the start, the way it runs
            if (along < -20.0) behind = std::max(behind, std::fabs(double(eta[k])));
            if (along > 10.0) ahead = std::max(ahead, double(eta[k]));
        }
        std::printf("%s: the wave %.4f of its height ahead, %.2e behind\n", c.name, ahead / height_cm, behind / height_cm);
        EXPECT_GT(ahead, 0.9 * height_cm);
        EXPECT_LT(behind, 0.01 * height_cm);
    }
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
    ASSERT_TRUE(s.runup.seen);
    const double runup = static_cast<double>(s.runup.z_cm) / 100.0;
    EXPECT_NEAR(runup / 0.091, 1.0, 0.05) << "R/d " << runup;
    // On this beach the highest wet level is the shoreline's.
    EXPECT_EQ(s.highest.value_cm, s.runup.z_cm);
}

// An N-wave (a crest ahead of a trough) of 0.69 m in 5 m of water breaks
// into a bore over the flat bottom and climbs a 1:50 beach with Manning's
// drag: the highest level of the run stands offshore (the wave before it
// reaches the beach), far above the shoreline's. The run-up is the
// shoreline's: landward of the still shoreline, on a node with next to no
// water over it, and the highest level of the run-up series.
// Measured: run-up 0.258 m at x = 1260 m (runup solver) and 0.513 m at
// 1270 m (finite volumes), highest wet level 0.965 m at x = 775 m and
// 0.683 m at x = 440 m.
std::string n_wave_beach(const std::string& kind) {
    std::ostringstream x, level, velocity;
    x.precision(17);
    level.precision(17);
    velocity.precision(17);
    for (int k = 0; k <= 100; ++k) {
        const double at = 20.0 * k, s = (at - 500.0) / 80.0;
        const double eta = -1.6 * s * std::exp(-s * s);
        x << (k ? ", " : "") << at;
        level << (k ? ", " : "") << eta;
        velocity << (k ? ", " : "") << std::sqrt(9.81 / 5.0) * eta;
    }
    return "[model]\nkind = \"" + kind + "\"\n" + (kind == "runup" ? "shoreline_passes = 2\n" : "") +
           "[grid]\nnodes = 401\ndx = 5.0\n[time]\ndt = 0.05\nduration = 250\n"
           "[bathymetry]\nkind = \"plane_beach\"\noffshore_depth = 5.0\nflat_length = 1000.0\nslope = 0.02\n"
           "[initial]\nkind = \"profile\"\nx = [" + x.str() + "]\nlevel = [" + level.str() + "]\nvelocity = [" +
           velocity.str() + "]\n[friction]\nkind = \"manning\"\nn = 0.03\n[left]\nkind = \"radiating\"\n"
           "[output]\nsnapshot_interval = 500\ngauge_interval = 1\n";
}

class NWave : public ::testing::TestWithParam<const char*> {};

TEST_P(NWave, RunUpIsTheShorelinesNotAnOffshoreBores) {
    temp_dir dir;
    runner::run_request request;
    request.out = dir.file("run");
    const runner::run_summary s = runner::run(from_text(n_wave_beach(GetParam())), request);
    ASSERT_TRUE(s.runup.seen && s.rundown.seen && s.highest.seen);
    const double still_shoreline = 1245.0;  // the last node under 1 mm of still water
    const double runup = static_cast<double>(s.runup.z_cm) / 100.0;
    EXPECT_LT(s.highest.x_m, still_shoreline - 100.0);
    EXPECT_GT(static_cast<double>(s.highest.value_cm) / 100.0, runup + 0.15);
    EXPECT_GT(s.runup.x_m, still_shoreline);
    EXPECT_EQ(s.runup.inundation_m, s.runup.x_m - still_shoreline);
    // Under at least runup_depth of water, and less than the ground rises to
    // the next node (0.1 m): the water's edge.
    const double ground = (s.runup.x_m - 1250.0) * 0.02;
    EXPECT_GE(runup - ground, 0.001);
    EXPECT_LT(runup - ground, 0.02 * 5.0 + 0.02) << "the run-up's node is under " << runup - ground << " m of water";
    EXPECT_EQ(s.runup.time_s, static_cast<double>(s.runup.step) * 0.05);
    EXPECT_LT(s.rundown.z_cm, 0.0f);
    EXPECT_LE(s.rundown.x_m, still_shoreline);
    EXPECT_EQ(s.rundown.inundation_m, s.rundown.x_m - still_shoreline);

    // The series holds the shoreline at every step: its highest record is
    // the run-up, in the same place.
    const auto series = numbers(dir.file("run/runup.dat"));
    ASSERT_EQ(series.size(), 5001u);  // the initial state's and one a step
    const auto top = std::max_element(series.begin(), series.end(),
                                      [](const auto& a, const auto& b) { return a[2] < b[2]; });
    EXPECT_EQ((*top)[2], std::strtod(longwave::format_list_real(static_cast<float>(runup)).c_str(), nullptr));
    EXPECT_EQ((*top)[1], s.runup.x_m);

    // A dry node shows its ground, in the file as in the summary's solver.
    const longwave::testing::nc_file nc(dir.file("run/results.nc"));
    const std::vector<float> eta = nc.floats("eta"), bed = nc.floats("bed");
    const std::vector<signed char> wet = nc.bytes("wet");
    std::size_t dry = 0;
    for (std::size_t k = 0; k < eta.size(); ++k)
        if (wet[k] == 0) {
            ++dry;
            ASSERT_EQ(eta[k], bed[k % bed.size()]) << "snapshot " << k / bed.size() << " node " << k % bed.size();
        }
    EXPECT_GT(dry, 10 * 100u);
}

// The run-down on the N-wave beach under the finite volumes with Manning's
// n = 0.025, against the depth that counts as water (output.runup_depth):
// the water the backwash leaves on the beach, a centimetre or two, holds the
// shoreline up; the run-down of water ten times as deep beside it tells how
// far. Measured: -0.0911, -0.0911, -0.163 and -0.219 m at x = 1245, 1245,
// 1240 and 1235 m; in ten times deeper water at 1245, 1240, 1230 and 1205 m.
TEST(RunDown, TheResultSaysWhatTheDepthOfWaterDecides) {
    struct depth_case {
        const char* depth;
        double elevation, x, deep_x;
    };
    const std::vector<depth_case> cases{
        {"0.0001", -0.0911, 1245.0, 1245.0},
        {"0.001", -0.0911, 1245.0, 1240.0},
        {"0.01", -0.1628, 1240.0, 1230.0},
        {"0.05", -0.2192, 1235.0, 1205.0},
    };
    std::string beach = n_wave_beach("fv");
    beach.replace(beach.find("n = 0.03"), 8, "n = 0.025");
    temp_dir dir;
    for (const depth_case& c : cases) {
        SCOPED_TRACE(c.depth);
        const runner::run_summary s = run_into(dir, c.depth, beach, {std::string("output.runup_depth=") + c.depth});
        ASSERT_TRUE(s.rundown.seen && s.rundown_deep.seen);
        EXPECT_NEAR(static_cast<double>(s.rundown.z_cm) / 100.0, c.elevation, 1e-4);
        EXPECT_EQ(s.rundown.x_m, c.x);
        EXPECT_EQ(s.rundown_deep.x_m, c.deep_x);
        EXPECT_LE(s.rundown_deep.z_cm, s.rundown.z_cm);
        EXPECT_EQ(s.rundown_deep_depth_m, 10.0 * std::stod(c.depth));
        const std::string json = read_file(dir.file(std::string(c.depth) + "/summary.json"));
        EXPECT_NE(json.find("\"rundown_deep_water\": {\"depth_m\": "), std::string::npos) << json;
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, NWave, ::testing::Values("runup", "fv"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// A small parabolic bay (D = 10 m, a = 1 km, B = 100 m, its axis on node
// 11 of 21) beside its exact planar surface, in steps of 1 s to 100 s.
const char* const small_bay = R"(
[model]
g = 9.81
dry_limit = 1e-5
shoreline_passes = 2
[grid]
nodes = 21
dx = 100.0
[time]
dt = 1.0
steps = 100
[bathymetry]
kind = "parabolic_bay"
centre_depth = 10.0
half_width = 1000.0
centre = 1000.0
[initial]
kind = "tilted"
amplitude = 100.0
[left]
kind = "wall"
[right]
kind = "wall"
[friction]
kind = "none"
[output]
format = ["netcdf"]
exact = true
snapshot_steps = [25, 50, 100]
)";

// The bay's exact surface (x from its axis, in m), the ground where the
// plane lies below it: E = (2 B D / a^2) (2 x cos wt - B cos 2wt - B).
double bay_exact_level(double x, double t) {
    const double D = 10.0, a = 1000.0, B = 100.0, g = 9.81;
    const double w = std::sqrt(2.0 * g * D) / a, ground = -D * (1.0 - (x / a) * (x / a));
    const double E = (2.0 * B * D / (a * a)) * (2.0 * x * std::cos(w * t) - B * std::cos(2.0 * w * t) - B);
    return std::max(E, ground);
}

class ExactBay : public ::testing::TestWithParam<const char*> {};

// The exact level of record k is that of the time k dt, whatever dt: the
// same bay in steps of 0.5 s gives, at the same times, the very floats of
// the steps of 1 s, and the plane of the textbook; the level of k seconds
// (twice the time) lies metres away.
TEST_P(ExactBay, LevelOfARecordIsThatOfItsTime) {
    temp_dir dir;
    const std::string solver = std::string("model.kind=") + GetParam();
    run_into(dir, "whole", small_bay, {solver});
    run_into(dir, "half", small_bay, {solver, "time.dt=0.5", "time.steps=200", "output.snapshot_steps=[50, 100, 200]"});
    const longwave::testing::nc_file whole(dir.file("whole/results.nc")), half(dir.file("half/results.nc"));
    const std::vector<double> times = half.doubles("time"), x = half.doubles("x");
    ASSERT_EQ(times, (std::vector<double>{25.0, 50.0, 100.0}));
    EXPECT_EQ(whole.doubles("time"), times);
    const std::vector<float> exact = half.floats("eta_exact");
    EXPECT_EQ(exact, whole.floats("eta_exact"));
    ASSERT_EQ(exact.size(), times.size() * x.size());
    for (std::size_t j = 0; j < times.size(); ++j) {
        double off_at_twice = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double level = static_cast<double>(exact[j * x.size() + i]) / 100.0;  // held in cm, scaled to m
            EXPECT_NEAR(level, bay_exact_level(x[i] - 1000.0, times[j]), 1e-4) << "t " << times[j] << " x " << x[i];
            off_at_twice = std::max(off_at_twice, std::fabs(level - bay_exact_level(x[i] - 1000.0, 2.0 * times[j])));
        }
        EXPECT_GT(off_at_twice, 0.5) << "t " << times[j];
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, ExactBay, ::testing::Values("runup", "fv", "sgn"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// A left end of kind "series" with a sine of amplitude a and period T given
// point by point every `step` seconds: the level alone, or with the velocity
// of a wave that enters, a sqrt(g / h) sin.
std::string sine_series(double a, double period, double duration, double step, bool with_velocity) {
    std::ostringstream t, level, velocity;
    t.precision(17);
    level.precision(17);
    velocity.precision(17);
    for (int k = 0; k * step <= duration + 1e-9; ++k) {
        const double time = k * step;
        const double eta = a * std::sin(2.0 * 3.141592653589793 * time / period);
        t << (k ? ", " : "") << time;
        level << (k ? ", " : "") << eta;
        velocity << (k ? ", " : "") << eta * std::sqrt(9.81 / 10.0);
    }
    return "[left]\nkind = \"series\"\nt = [" + t.str() + "]\nlevel = [" + level.str() + "]\n" +
           (with_velocity ? "velocity = [" + velocity.str() + "]\n" : "");
}

const char* const series_channel = R"(
[model]
g = 9.81
[grid]
nodes = 201
dx = 10.0
[time]
dt = 0.5
steps = 240
[bathymetry]
kind = "flat"
depth = 10.0
[right]
kind = "radiating"
[output]
format = ["netcdf"]
snapshot_steps = [240]
gauges = [{ x = 0.0, name = "end" }, { x = 500.0, name = "inside" }]
)";

// The highest level a gauge recorded, m.
double highest_at(const longwave::testing::nc_file& nc, std::size_t gauge, std::size_t gauges) {
    const std::vector<float> g = nc.floats("gauge_eta");
    double top = -1e30;
    for (std::size_t r = 0; r < nc.dim("gauge_time"); ++r) top = std::max(top, double(g[gauges * r + gauge]) / 100.0);
    return top;
}

// A series end gives the water the level it is given. Still water under a
// series of the still level stays exactly at rest. A sine of 60 s given
// every second enters a 10 m channel as a driven sine end of the same
// solver sends it: at 500 m inside (before anything comes back from the far
// end, 2 km away) its crest stands as high, for the runup solver (the level
// alone) and the finite volumes (the level alone, the velocity from the
// outgoing characteristic, or both given), and the SGN solver (both
// given). Measured: the sine ends
// give 1.004 a and 0.941 a (minmod's clipping of the crests) there; the
// series ends 0.19 % (runup), 0.07 % and 0.004 % (finite volumes) from them.
TEST(Physics, SeriesEndGivesTheLevelOfItsSeries) {
    temp_dir dir;
    struct end_case {
        const char* name;
        bool velocity;
        std::vector<std::string> sets;
    };
    const std::vector<end_case> cases{
        {"runup", false, {}},
        {"fv_level", false, {"model.kind=fv"}},
        {"fv_level_velocity", true, {"model.kind=fv"}},
        {"sgn_level_velocity", true, {"model.kind=sgn"}},
    };
    const double a = 0.05, period = 60.0;
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        run_into(dir, name + "_rest", std::string(series_channel) + "[left]\nkind = \"series\"\nt = [0, 120]\nlevel = [0, 0]\n" +
                                          (c.velocity ? "velocity = [0, 0]\n" : ""),
                 c.sets);
        const longwave::testing::nc_file still(dir.file(name + "_rest/results.nc"));
        for (const float v : still.floats("eta")) ASSERT_EQ(v, 0.0f);
        for (const float v : still.floats("u")) ASSERT_EQ(v, 0.0f);

        run_into(dir, name, std::string(series_channel) + sine_series(a, period, 120.0, 1.0, c.velocity), c.sets);
        // Without the SGN solver's relaxation zone (the others read and leave it).
        run_into(dir, name + "_sine",
                 std::string(series_channel) +
                     "[left]\nkind = \"sine\"\namplitude = 0.05\nperiod = 60\nrelaxation_width = 0\n",
                 c.sets);
        const longwave::testing::nc_file nc(dir.file(name + "/results.nc")), sine(dir.file(name + "_sine/results.nc"));
        EXPECT_NEAR(highest_at(nc, 1, 2) / highest_at(sine, 1, 2), 1.0, 0.005)
            << "crest inside " << highest_at(nc, 1, 2) << " m against " << highest_at(sine, 1, 2) << " m";
        EXPECT_GT(highest_at(nc, 1, 2), 0.9 * a);
        if (name != "runup") continue;
        // The runup solver's end node holds the series at the end of each
        // step (record 0: the initial state); a step early or late would be
        // 0.26 cm away.
        const std::vector<float> g = nc.floats("gauge_eta");
        for (std::size_t r = 0; r < nc.dim("gauge_time"); ++r) {
            const double t = 0.5 * double(r);
            ASSERT_NEAR(double(g[2 * r]), 100.0 * a * std::sin(2.0 * 3.141592653589793 * t / period), 0.02) << "t = " << t;
        }
    }
}

// A paddle pushed at a velocity that grows over 20 s to 0.1 m/s sends the
// long wave of level U h / c (0.101 m over 10 m; its own nonlinearity adds
// U^2 / 4 g, 0.25 %): the gauge 500 m in reads it once the wave's front has
// passed, for the finite volumes and the SGN solver.
TEST(Physics, PaddleSendsTheLongWaveOfItsVelocity) {
    temp_dir dir;
    const std::string paddle = "[left]\nkind = \"paddle\"\nt = [0, 5, 10, 15, 20, 120]\n"
                               "velocity = [0, 0.0146, 0.05, 0.0854, 0.1, 0.1]\n";
    const double expected = 0.1 * std::sqrt(10.0 / 9.81);
    for (const char* kind : {"fv", "sgn"}) {
        SCOPED_TRACE(kind);
        run_into(dir, kind, std::string(series_channel) + paddle, {std::string("model.kind=") + kind});
        const longwave::testing::nc_file nc(dir.file(std::string(kind) + "/results.nc"));
        const std::vector<float> g = nc.floats("gauge_eta");
        const std::size_t last = nc.dim("gauge_time") - 1;
        EXPECT_NEAR(double(g[2 * last + 1]) / 100.0, expected, 0.01 * expected);
    }
}

// A hump of water at rest on a flat bed, with gauges on it: the series
// begin with the initial state at t = 0 under every solver, the level of the
// profile at a node and between two.
TEST(Physics, GaugesRecordTheInitialStateAtTimeZero) {
    const std::string hump = R"(
[grid]
nodes = 41
dx = 5.0
[time]
dt = 0.25
steps = 4
[bathymetry]
kind = "flat"
depth = 4.0
[initial]
kind = "profile"
x = [0.0, 100.0, 200.0]
level = [0.0, 0.2, 0.0]
velocity = [0.0, 0.0, 0.0]
[output]
format = ["text", "netcdf"]
snapshot_steps = [4]
gauges = [{ x = 50.0, name = "node" }, { x = 102.5, name = "between" }]
)";
    for (const char* solver : {"runup", "linear4", "fv", "sgn"}) {
        SCOPED_TRACE(solver);
        temp_dir dir;
        run_into(dir, "run", hump, {std::string("model.kind=") + solver});
        const longwave::testing::nc_file nc(dir.file("run/results.nc"));
        ASSERT_EQ(nc.dim("gauge_time"), 5u);
        EXPECT_EQ(nc.doubles("gauge_time")[0], 0.0);
        EXPECT_EQ(nc.doubles("gauge_time")[1], 0.25);
        const std::vector<float> g = nc.floats("gauge_eta");
        // 0.1 m at x = 50 m; at 102.5 m halfway between 0.2 m and 0.19 m.
        EXPECT_NEAR(g[0], 10.0f, 1e-4f);
        EXPECT_NEAR(g[1], 19.5f, 1e-4f);
        EXPECT_NEAR(g[2], g[0], 0.2f);  // a step later the water has barely moved
        const auto text = numbers(dir.file("run/gauge_between.dat"));
        ASSERT_EQ(text.size(), 5u);
        EXPECT_EQ(text[0][0], 0.0);
        EXPECT_NEAR(text[0][1], 0.195, 1e-6);
    }
}

const char* const lifted_basin = R"(
[model]
kind = "fv"
[grid]
nodes = 201
dx = 10.0
[time]
dt = 0.5
steps = 8
[bathymetry]
kind = "flat"
depth = 10.0
[source]
kind = "table"
t = [0.0, 1.0]
x = [0.0, 490.0, 500.0, 1500.0, 1510.0, 2000.0]
dz = [[0, 0, 0, 0, 0, 0], [0, 0, 0.1, 0.1, 0, 0]]
[output]
format = ["netcdf"]
snapshot_steps = [8]
gauges = [{ x = 1000.0, name = "centre" }, { x = 200.0, name = "outside" }]
)";

// A bed raised by 0.1 m over a kilometre in the first second: the water
// over its middle rises with it, half by half in the two steps of the rise,
// and stays there while the waves from its edges (10 m/s) are still far; the
// water outside has not moved yet. The run folder's scenario.toml reads back
// as the same case.
TEST(Physics, RisingSeafloorLiftsTheWaterOverIt) {
    temp_dir dir;
    run_into(dir, "lifted", lifted_basin);
    const longwave::testing::nc_file nc(dir.file("lifted/results.nc"));
    const std::vector<float> g = nc.floats("gauge_eta");
    // Record 0 is the initial state, before the bed moves.
    ASSERT_EQ(nc.dim("gauge_time"), 9u);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(g[2], 5.0f);
    for (std::size_t r = 2; r < 9; ++r) {
        EXPECT_EQ(g[2 * r], 10.0f) << "record " << r;
        EXPECT_EQ(g[2 * r + 1], 0.0f) << "record " << r;
    }
    const scenario::scenario again = scenario::read_scenario(dir.file("lifted/scenario.toml"));
    EXPECT_TRUE(scenario::same_case(again, from_text(lifted_basin)));
}

// Cells of unequal widths through the whole run: the results file's x are
// the cells' centres, a gauge keeps its own x (its record interpolated
// between the two centres around it), the text
// files take the centres in km, and water at rest stays at rest.
TEST(Physics, UnequalCellsWriteTheirCentres) {
    temp_dir dir;
    const std::string text = R"(
[model]
kind = "fv"
[grid]
spacing = "edges"
edges = [0, 10, 15, 20, 30, 40, 80, 160]
[time]
dt = 0.5
steps = 4
[bathymetry]
kind = "flat"
depth = 10.0
[output]
snapshot_steps = [4]
gauges = [{ x = 21.4, name = "between_17_5_and_25" }, { x = 100.0, name = "between_60_and_120" }]
)";
    run_into(dir, "unequal", text);
    const longwave::testing::nc_file nc(dir.file("unequal/results.nc"));
    const std::vector<double> centres = {5, 12.5, 17.5, 25, 35, 60, 120};
    ASSERT_EQ(nc.dim("x"), centres.size());
    const std::vector<float> x = nc.floats("x");
    for (std::size_t i = 0; i < centres.size(); ++i) EXPECT_EQ(x[i], centres[i]) << i;
    EXPECT_EQ(nc.floats("gauge_x"), (std::vector<float>{21.4f, 100.0f}));
    for (const float v : nc.floats("eta")) EXPECT_EQ(v, 0.0f);
    const std::vector<std::vector<double>> level = numbers(dir.file("unequal/LEVEL.dat"));
    ASSERT_EQ(level.size(), centres.size());
    EXPECT_NEAR(level[3][0], 0.025, 1e-9);
    EXPECT_NEAR(level[6][0], 0.12, 1e-9);
}

// ------------------------------------------------------------ the sheet of check

// A beach of 41 nodes 5 m apart: 2 m deep for 100 m, then 1:20 up to dry
// land; the still shoreline at x = 140 m.
const std::string sheet_beach = R"(
title = "sheet beach"
[grid]
nodes = 41
dx = 5.0
[time]
dt = 0.5
steps = 1000
[bathymetry]
kind = "plane_beach"
offshore_depth = 2.0
flat_length = 100.0
slope = 0.05
[output]
format = ["text"]
snapshot_interval = 100
gauges = [{ x = 52.4, name = "off" }, { x = 150, name = "land" }]
)";

TEST(PreRunSheet, ShowsTheWaterTheGaugesTheWavesAndTheCost) {
    struct sheet_case {
        std::string name;
        std::vector<std::string> sets;
        std::vector<std::string> lines;  // each a line of the sheet, without "# "
    };
    const std::vector<sheet_case> cases{
        {"a small sine",
         {"left={kind=\"sine\", amplitude=0.1, period=60}"},
         {"solver runup; 41 nodes 5 m apart, x from 0 to 200 m; 1000 steps of 0.5 s, 500 s simulated",
          "still shoreline: x = 140 m",
          "depth at the left end (x = 0): 2 m deep; at the right end (x = 200 m): 3 m above the still water (dry)",
          "gauge off at x = 52.4 m: between nodes 11 and 12 (x = 50 m and 55 m), 2 m deep",
          "gauge land at x = 150 m: records node 31 (x = 150 m), 0.5 m above the still water (dry)",
          "left end: sine of amplitude 0.1 m and period 60 s in water 2 m deep: wavelength 265.8 m (sqrt(g h) T), "
          "53.2 points per wavelength",
          "left end: height 0.2 m (amplitude / depth 0.05) on its way to the still shoreline at x = 140 m: the flat "
          "from x = 0 to 100 m; the 1:20 slope from x = 100 to 140 m (surf similarity tan(beta) / sqrt(H / L0) 8.38, "
          "above 3.3, for its height 0.2 m there)",
          "left end: expected to run up the 1:20 slope from x = 100 to 140 m without breaking (surf similarity "
          "tan(beta) / sqrt(H / L0) 8.38, above 3.3, for its height 0.2 m there): no breaking expected: either "
          "solver suits",
          "largest Courant number (|u| + sqrt(g h)) dt / dx of the initial state: 0.4429 (1.129 s would give 1: still "
          "water and the initial state alone)",
          "time step: fixed, 0.5 s; a run stops with status 1 at the first step where the Courant number exceeds 1",
          "expected wall time: about 2.3 ms (41000 node-steps at 5 ns each, 10 snapshots, 1001 gauge records, at the "
          "costs measured on the development machine)",
          "10 snapshots, 2 gauges every 1 step; text files about 0.175 MB"}},
        {"a short steep sine",
         {"left={kind=\"sine\", amplitude=0.5, period=8}"},
         {"left end: sine of amplitude 0.5 m and period 8 s in water 2 m deep: wavelength 35.44 m (sqrt(g h) T), "
          "7.09 points per wavelength (coarse: fewer than 20)",
          "left end: height 1 m (amplitude / depth 0.25) on its way to the still shoreline at x = 140 m: the flat from "
          "x = 0 to 100 m; the 1:20 slope from x = 100 to 140 m (surf similarity tan(beta) / sqrt(H / L0) 0.5, below "
          "3.3, for its height 1 m there)",
          "left end: expected to break at x = 112 m, 1.401 m deep, on the 1:20 slope from x = 100 to 140 m, where its "
          "height by Green's law, H (h0 / h)^(1/4), 1.093 m, reaches 0.78 of the depth: it breaks: its bore suits the "
          "finite volumes (--set model.kind=fv); the runup solver's bores run slow (76 % of the exact bore speed in "
          "validation case 7)"}},
        {"a high solitary wave, finite volumes",
         {"initial={kind=\"solitary\", height=0.6, crest=40}", "model.kind=fv"},
         {"solitary wave: height / depth 0.3 (0.6 m over 2 m) on its way to the still shoreline at x = 140 m: the flat "
          "from x = 40 to 100 m; the 1:20 slope from x = 100 to 140 m (height / depth 0.3 at its seaward end, above "
          "0.0293, 0.818 s^(10/9))",
          "solitary wave: expected to break at x = 121.4 m, 0.9312 m deep, on the 1:20 slope from x = 100 to 140 m, "
          "where its height by Green's law, H (h0 / h)^(1/4), 0.7263 m, reaches 0.78 of the depth: it breaks: the "
          "finite volumes (this run's solver) carry its bore",
          "expected wall time: about 2.7 ms (41000 node-steps at 15 ns each, 10 snapshots, 1001 gauge records, at the "
          "costs measured on the development machine)"}},
        {"a flat channel",
         {"bathymetry={kind=\"flat\", depth=3}", "output.gauges=[]"},
         {"still shoreline: none, the grid is under water throughout",
          "depth at the left end (x = 0): 3 m deep; at the right end (x = 200 m): 3 m deep"}},
    };
    for (const sheet_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = runner::pre_run_sheet(from_text(sheet_beach, c.sets));
        EXPECT_TRUE(sheet.starts_with("# Before the run: \"sheet beach\"\n")) << sheet;
        for (const std::string& l : c.lines) EXPECT_NE(sheet.find("\n# " + l + "\n"), std::string::npos) << l << "\n" << sheet;
    }
}

// A surveyed beach: a 1:80 shelf from 22 m deep to 0.75 m at x = 1700 m,
// then a 1:15 face; a sine of 1 m and 90 s at the left end.
const std::string surveyed_beach = R"(
title = "surveyed beach"
[grid]
nodes = 1001
dx = 2.0
[time]
dt = 0.1
steps = 10
[bathymetry]
kind = "profile"
x = [0.0, 1700.0, 2000.0]
z = [-22.0, -0.75, 19.25]
[left]
kind = "sine"
amplitude = 1.0
period = 90.0
[right]
kind = "wall"
[output]
format = ["text"]
)";

// Along the whole profile: each slope the wave crosses with its criterion,
// and where it breaks by Green's law against 0.78 of the depth, by x. The
// figures by hand: on the surveyed beach 2 (22 / h)^(1/4) = 0.78 h at
// h = 3.941 m, x = (22 - 3.941) / 0.0125 = 1444.7 m; the solitary wave of
// 0.5 m over 10 m at h = (0.5 10^(1/4) / 0.78)^(4/5) = 1.110 m, x = 400 +
// 100 (5 - 1.110) = 789 m, after a 1:5 step below its limit 0.818 (1/5)^(10/9)
// = 0.137 with H/d = 0.5 (10 / 10)^(1/4) / 10 = 0.05.
TEST(PreRunSheet, FindsWhereEachWaveBreaksAlongTheProfile) {
    struct outlook_case {
        std::string name;
        std::vector<std::string> sets;
        std::vector<std::string> lines;
    };
    const std::vector<outlook_case> cases{
        {"the surveyed beach: on the shelf, not at the face",
         {},
         {"left end: height 2 m (amplitude / depth 0.0455) on its way to the still shoreline at x = 1711.2 m: the "
          "1:80 slope from x = 0 to 1700 m (surf similarity tan(beta) / sqrt(H / L0) 0.994, below 3.3, for its "
          "height 2 m there); the 1:15 slope from x = 1700 to 1711.2 m (reached broken)",
          "left end: expected to break at x = 1444.7 m, 3.941 m deep, on the 1:80 slope from x = 0 to 1700 m, where "
          "its height by Green's law, H (h0 / h)^(1/4), 3.074 m, reaches 0.78 of the depth: it breaks: its bore "
          "suits the finite volumes (--set model.kind=fv); the runup solver's bores run slow (76 % of the exact bore "
          "speed in validation case 7)"}},
        {"the same beach driven from the right end",
         {"bathymetry.x=[0.0, 300.0, 2000.0]", "bathymetry.z=[19.25, -0.75, -22.0]", "left={kind=\"wall\"}",
          "right={kind=\"sine\", amplitude=1.0, period=90.0}"},
         {"right end: expected to break at x = 555.3 m, 3.941 m deep, on the 1:80 slope from x = 2000 to 300 m, "
          "where its height by Green's law, H (h0 / h)^(1/4), 3.074 m, reaches 0.78 of the depth: it breaks: "}},
        {"a steep face: it surges",
         {"grid.nodes=521", "bathymetry.x=[0.0, 1000.0, 1040.0]", "bathymetry.z=[-10.0, -10.0, 10.0]",
          "left.amplitude=0.1", "left.period=20", "model.kind=fv"},
         {"left end: expected to run up the 1:2 slope from x = 1000 to 1020 m without breaking (surf similarity "
          "tan(beta) / sqrt(H / L0) 27.9, above 3.3, for its height 0.2 m there): no breaking expected: either "
          "solver suits"}},
        {"a flat channel to a wall",
         {"bathymetry={kind=\"flat\", depth=5.0}", "left.amplitude=0.5", "left.period=30"},
         {"left end: height 1 m (amplitude / depth 0.1) on its way to the grid's end at x = 2000 m: the flat from "
          "x = 0 to 2000 m",
          "left end: its height by Green's law stays below 0.78 of the depth as far as x = 2000 m: no breaking "
          "expected: either solver suits"}},
        // On a radial grid a wave converging on the centre grows as (r0 /
        // r)^(1/2) besides Green's law: 2 (2000 / r)^(1/2) = 7.8 at r =
        // 131.5 m, beyond the focus L / pi^2 = 60.2 m; the plane twin stays low.
        {"a sine converging on the centre of a radial grid",
         {"grid.geometry=radial", "bathymetry={kind=\"flat\", depth=10.0}", "left={kind=\"wall\"}",
          "right={kind=\"sine\", amplitude=1.0, period=60.0}", "model.kind=fv"},
         {"right end: expected to break at x = 131.5 m, 10 m deep, on the flat from x = 2000 to 0 m, where its height "
          "by Green's law and the focusing of its circles, H (h0 / h)^(1/4) (r0 / r)^(1/2), 7.8 m, reaches 0.78 of the "
          "depth: it breaks: "}},
        {"the same sine on a plane grid",
         {"bathymetry={kind=\"flat\", depth=10.0}", "left={kind=\"wall\"}",
          "right={kind=\"sine\", amplitude=1.0, period=60.0}", "model.kind=fv"},
         {"right end: its height by Green's law stays below 0.78 of the depth as far as x = 0 m: no breaking expected"}},
        {"higher than the water where it enters",
         {"bathymetry={kind=\"flat\", depth=2.0}"},
         {"left end: expected to break at once at x = 0 m: its height 2 m exceeds 0.78 of the depth 2 m: it breaks: "}},
        {"a solitary wave over a step, a shelf and a gentle beach",
         {"grid.nodes=501", "bathymetry.x=[0.0, 100.0, 125.0, 400.0, 900.0, 1000.0]",
          "bathymetry.z=[-10.0, -10.0, -5.0, -5.0, 0.0, 1.0]", "left={kind=\"wall\"}",
          "initial={kind=\"solitary\", height=0.5, crest=50.0}", "model.kind=fv"},
         {"solitary wave: height / depth 0.05 (0.5 m over 10 m) on its way to the still shoreline at x = 900 m: the "
          "flat from x = 50 to 100 m; the 1:5 slope from x = 100 to 125 m (height / depth 0.05 at its seaward end, "
          "below 0.137, 0.818 s^(10/9)); the flat from x = 125 to 400 m; the 1:100 slope from x = 400 to 900 m "
          "(height / depth 0.119 at its seaward end, above 0.0049, 0.818 s^(10/9))",
          "solitary wave: expected to break at x = 789 m, 1.11 m deep, on the 1:100 slope from x = 400 to 900 m, "
          "where its height by Green's law, H (h0 / h)^(1/4), 0.8662 m, reaches 0.78 of the depth: it breaks: the "
          "finite volumes (this run's solver) carry its bore"}},
    };
    for (const outlook_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = runner::pre_run_sheet(from_text(surveyed_beach, c.sets));
        for (const std::string& l : c.lines) EXPECT_NE(sheet.find("\n# " + l), std::string::npos) << l << "\n" << sheet;
    }
}

// The sheet's step figures against the runs of the shipped scenarios: an
// adaptive run's expected steps within the factor the sheet states (the
// runs take 0.67 to 1.0 times them), its Courant number its own rather than
// the record step's, and a chosen step longer than the largest one said so.
TEST(PreRunSheet, StepFiguresHoldOnTheShippedScenarios) {
    temp_dir dir;
    for (const char* name : {"circular_hump_fv", "dam_break_fv", "parabolic_bay_fv", "seafloor_strip_fv",
                             "thrust_fault_fv"}) {
        SCOPED_TRACE(name);
        scenario::scenario sc = preset(name);
        sc.output.text_enabled = false;
        const runner::derived_figures f = runner::derive(sc);
        ASSERT_TRUE(f.adaptive);
        const double expected = static_cast<double>(f.steps) * f.steps_per_record;
        runner::run_request request;
        request.out = dir.file(name);
        const runner::run_summary s = runner::run(sc, request);
        EXPECT_GE(static_cast<double>(s.steps), 0.66 * expected) << s.steps << " steps against " << expected;
        EXPECT_LE(static_cast<double>(s.steps), 1.0 * expected) << s.steps << " steps against " << expected;
        const std::string sheet = runner::pre_run_sheet(sc);
        EXPECT_EQ(sheet.find("largest Courant number (|u| + sqrt(g h)) dt / dx of the initial state"), std::string::npos);
        EXPECT_NE(sheet.find("# the initial state's fastest wave |u| + sqrt(g h): "), std::string::npos) << sheet;
        EXPECT_NE(sheet.find("steps expected (the runs of the shipped scenarios took 0.67 to 1.0 times the steps so "
                             "counted)"),
                  std::string::npos)
            << sheet;
    }
    // The fixed-step beaches and bays: the step a Courant number of 1 allows
    // for the run's own fastest wave lies 1.2 to 1.5 times the sheet's step
    // for water that stays wet, as the sheet says, and above its bound.
    for (const char* name : {"plane_beach", "solitary_beach", "surveyed_beach", "parabolic_bay"}) {
        SCOPED_TRACE(name);
        scenario::scenario sc = preset(name);
        sc.output.text_enabled = false;
        const runner::derived_figures f = runner::derive(sc);
        runner::run_request request;
        request.out = dir.file(name);
        const runner::run_summary s = runner::run(sc, request);
        const double allowed = sc.time.dt / s.max_courant;
        EXPECT_GE(allowed, 1.2 * f.wet_dt) << allowed << " s against " << f.wet_dt;
        EXPECT_LE(allowed, 1.5 * f.wet_dt) << allowed << " s against " << f.wet_dt;
        EXPECT_GT(allowed, f.largest_dt);
        EXPECT_NE(runner::pre_run_sheet(sc).find("and the runs of the shipped beaches and bays allowed 1.2 to 1.5 times "
                                                 "that)"),
                  std::string::npos);
    }
    // The dam break's front runs onto the dry bed: its first step is model.cfl
    // of the initial state's, its bound that of 2 sqrt(g h).
    const std::string dam = runner::pre_run_sheet(preset("dam_break_fv"));
    EXPECT_NE(dam.find("# the initial state's fastest wave |u| + sqrt(g h): 3.132 m/s, a Courant number of 1 at 0.3193 "
                       "s; the adaptive step starts near 0.2873 s, model.cfl of it\n"),
              std::string::npos)
        << dam;
    struct step_case {
        const char* name;
        const char* said;
    };
    for (const step_case& c : {step_case{"submerged_bar_sgn", "# the chosen step, 0.008 s, is longer than that largest "
                                                              "step\n"},
                               step_case{"surveyed_beach", "# the chosen step, 0.1 s, is longer than that largest step "
                                                           "and than the one for water that stays wet\n"}}) {
        SCOPED_TRACE(c.name);
        const std::string sheet = runner::pre_run_sheet(preset(c.name));
        EXPECT_NE(sheet.find(c.said), std::string::npos) << sheet;
    }
    // Within both: nothing said.
    EXPECT_EQ(runner::pre_run_sheet(preset("plane_beach")).find("the chosen step"), std::string::npos);
}

// The source and the initial surface on the sheet: how far the bed rises
// and sinks and where, the hinge between, and the initial water's height
// and extent; the dam break's water on a bed the still water leaves dry.
TEST(PreRunSheet, StatesTheSourceAndTheInitialSurface) {
    struct surface_case {
        std::string name;
        scenario::scenario sc;
        std::vector<std::string> lines;
    };
    const std::string flat = R"(
[grid]
nodes = 81
dx = 5.0
[time]
dt = 0.25
steps = 10
[bathymetry]
kind = "flat"
depth = 10.0
[model]
kind = "fv"
)";
    const std::vector<surface_case> cases{
        {"the dam break",
         preset("dam_break_fv"),
         {"still shoreline: none, the bed stands at or above the still water throughout (water only where the "
          "initial state puts it)",
          "initial surface: up to 1 m above the still water at x = 0 m; off it by more than 1 % of the most from "
          "x = 0 to 500 m; water on 501 nodes that the still water leaves dry, from x = 0 to 500 m"}},
        // Level 0.5 m at 100 m and -0.25 m at 200 m, linear between: more
        // than 5 mm off from x = 1 to 298 m, the nodes 5 m apart.
        {"a crest and a trough",
         from_text(flat, {"initial={kind=\"profile\", x=[0.0, 100.0, 200.0, 300.0, 400.0], level=[0.0, 0.5, "
                          "-0.25, 0.0, 0.0], velocity=[0.0, 0.0, 0.0, 0.0, 0.0]}"}),
         {"initial surface: up to 0.5 m above the still water at x = 100 m and down to 0.25 m below it at x = 200 m; "
          "off it by more than 1 % of the most from x = 5 to 295 m"}},
        // The table's last row against its first: 1 m up at 100 m, 0.5 m
        // down at 200 m, zero between at 100 + 100 (1 / 1.5) m.
        {"a table of the bed's motion",
         from_text(flat, {"source={kind=\"table\", t=[0.0, 10.0], x=[0.0, 100.0, 200.0, 300.0], dz=[[0.0, 0.0, "
                          "0.0, 0.0], [0.0, 1.0, -0.5, 0.0]]}"}),
         {"source: a table of the bed's displacement over t = 0 to 10 s: by its end the bed rises by up to 1 m at "
          "x = 100 m and sinks by up to 0.5 m at x = 200 m, the hinge (no motion) at x = 166.7 m between them"}},
    };
    for (const surface_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sheet = runner::pre_run_sheet(c.sc);
        for (const std::string& l : c.lines) EXPECT_NE(sheet.find("\n# " + l + "\n"), std::string::npos) << l << "\n" << sheet;
    }

    // The shipped thrust fault: the peak and the trough of its uplift over
    // the nodes (the cells the run moves), with the hinge where it vanishes.
    const scenario::scenario fault = preset("thrust_fault_fv");
    const std::string sheet = runner::pre_run_sheet(fault);
    const longwave::sources::fault f = longwave::sources::fault_of(fault.seafloor);
    double peak = 0, trough = 0, peak_x = 0, trough_x = 0;
    for (int i = 1; i <= fault.grid.nodes; ++i) {
        const double x = 250.0 * (i - 1), dz = longwave::sources::fault_uplift(f, x);
        if (dz > peak) peak = dz, peak_x = x;
        if (dz < trough) trough = dz, trough_x = x;
    }
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(trough, -0.5);
    const std::string said = "# source: a fault slipping 5 m at a rake of 90 degrees, its up-dip edge 5000 m below the "
                             "bed at x = 60000 m, dipping 12 degrees towards larger x over 60000 m, in 30 s: the bed ";
    ASSERT_NE(sheet.find(said), std::string::npos) << sheet;
    // The figures of the line, each after its phrase, in turn.
    std::size_t at = sheet.find(said);
    const auto next = [&](const std::string& before) {
        at = sheet.find(before, at);
        if (at == std::string::npos) {
            ADD_FAILURE() << before << "\n" << sheet;
            at = 0;
            return 0.0;
        }
        at += before.size();
        return std::stod(sheet.substr(at));
    };
    EXPECT_NEAR(next("rises by up to "), peak, 5e-4 * peak);
    EXPECT_EQ(next(" m at x = "), peak_x);
    EXPECT_NEAR(next("sinks by up to "), -trough, 5e-4 * -trough);
    EXPECT_EQ(next(" m at x = "), trough_x);
    const double hinge = next("the hinge (no motion) at x = ");
    EXPECT_GT(hinge, peak_x);
    EXPECT_LT(hinge, trough_x);
    EXPECT_LT(std::fabs(longwave::sources::fault_uplift(f, hinge)), 1e-3 * peak);
}

// What check prints, the sheet and the resolved scenario after it, is a
// TOML file that reads back as the same case whatever bytes the title holds:
// the sheet quotes the title as scenario.toml does.
TEST(PreRunSheet, ReadsBackAsTheScenarioWhateverTheTitleHolds) {
    const std::vector<std::string> titles{"line\\nbreak", "carriage\\rreturn", "\\r\\n", "bell\\u0007 and escape \\u001b[2J",
                                          "delete\\u007f", "\\\"quoted\\\" \\\\ back", "# not a comment", "tab\\tstop",
                                          "\\u0000nul", "unicode \\u00e9\\u2028", "]\\n[grid]\\nnodes = 7"};
    for (const std::string& t : titles) {
        SCOPED_TRACE(t);
        const scenario::scenario sc = from_text(sheet_beach, {"title=\"" + t + "\""});
        const std::string printed = runner::pre_run_sheet(sc) + "\n" + scenario::resolved_toml(sc);
        const scenario::scenario again = from_text(printed);
        EXPECT_EQ(again.title, sc.title);
        EXPECT_TRUE(scenario::same_case(again, sc));
        EXPECT_EQ(printed.substr(0, printed.find('\n')), "# Before the run: " + scenario::toml_string(sc.title));
    }
}

// A small wave over 500 m of water that shoals onto a 2 m shelf: generated
// cells 5 m wide on the shelf and 79 m over the deep water, and the uniform
// grid of 5 m.
const std::string deep_to_shelf = R"(
[model]
kind = "fv"
cfl = 0.9
[grid]
spacing = "generated"
dx_min = 5.0
shallow_depth = 2.0
max_ratio = 1.2
length = 8000.0
[time]
dt = 5.0
steps = 8
[bathymetry]
kind = "profile"
x = [0.0, 5000.0, 7000.0, 8000.0]
z = [-500.0, -500.0, -2.0, -2.0]
[initial]
kind = "profile"
x = [0.0, 1500.0, 2000.0, 2500.0, 8000.0]
level = [0.0, 0.0, 0.01, 0.0, 0.0]
velocity = [0.0, 0.0, 0.0, 0.0, 0.0]
[left]
kind = "wall"
[right]
kind = "wall"
[output]
format = ["text"]
)";

// The expected wall time counts the solver's steps as the run takes them:
// on unequal cells each step is set by the tightest cell against its own
// width, not by the deep water's fast wave at the narrowest width (which
// overstated the steps of a generated grid twenty-fold).
// The sheet's wall time in its own unit is the node-steps it quotes at their
// cost (no snapshot, no gauge: nothing else to add), whatever the unit, and
// an adaptive run's node-steps count the steps it cuts each record step into.
TEST(PreRunSheet, WallTimeIsTheNodeStepsAtTheirCostInEveryUnit) {
    const auto wall_of = [](const std::string& sheet, double& node_steps, double& ns) {
        const std::string head = "# expected wall time: about ";
        const std::size_t at = sheet.find(head);
        EXPECT_NE(at, std::string::npos) << sheet;
        std::istringstream in(sheet.substr(at + head.size()));
        double value = 0;
        std::string unit, steps_word, at_word;
        char paren = 0;
        in >> value >> unit >> paren >> node_steps >> steps_word >> at_word >> ns;
        const double scale = unit == "ms" ? 1e-3 : unit == "s" ? 1.0 : unit == "min" ? 60.0 : unit == "h" ? 3600.0 : 0.0;
        EXPECT_GT(scale, 0.0) << unit;
        return value * scale;
    };
    const std::vector<std::string> quiet{"output.gauges=[]", "output.snapshot_first=2000000000000"};
    for (const char* steps : {"1000", "100000000", "1000000000", "10000000000", "100000000000"}) {
        SCOPED_TRACE(steps);
        std::vector<std::string> sets = quiet;
        sets.push_back(std::string("time.steps=") + steps);
        double node_steps = 0, ns = 0;
        const double wall = wall_of(runner::pre_run_sheet(from_text(sheet_beach, sets)), node_steps, ns);
        EXPECT_EQ(node_steps, 41.0 * std::stod(steps));
        EXPECT_NEAR(wall, node_steps * ns * 1e-9, 0.03 * wall);  // shown to two digits
    }
    const scenario::scenario adaptive = from_text(deep_to_shelf, quiet);
    const runner::derived_figures f = runner::derive(adaptive);
    ASSERT_GT(f.steps_per_record, 1.0);
    double node_steps = 0, ns = 0;
    const double wall = wall_of(runner::pre_run_sheet(adaptive), node_steps, ns);
    const double expected = static_cast<double>(f.nodes) * static_cast<double>(f.steps) * f.steps_per_record;
    EXPECT_NEAR(node_steps, expected, 5e-4 * expected);
    EXPECT_NEAR(wall, node_steps * ns * 1e-9, 0.03 * wall);  // shown to two digits
}

TEST(PreRunSheet, AdaptiveStepsAreCountedAsTheRunTakesThem) {
    struct steps_case {
        const char* name;
        std::string text;
        bool exact;  // the estimate is the run's count; else a bound above it
    };
    std::string uniform = deep_to_shelf;
    const std::string generated_grid = "spacing = \"generated\"\ndx_min = 5.0\nshallow_depth = 2.0\nmax_ratio = 1.2\n"
                                       "length = 8000.0\n";
    uniform.replace(uniform.find(generated_grid), generated_grid.size(), "nodes = 1601\ndx = 5.0\n");
    const steps_case cases[] = {
        {"generated cells", deep_to_shelf, true},
        {"uniform cells of the narrowest width", uniform, false},
    };
    for (const steps_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scenario::scenario sc = from_text(c.text);
        const runner::derived_figures f = runner::derive(sc);
        temp_dir dir;
        const runner::run_summary s = run_into(dir, "run", c.text);
        const double estimated = static_cast<double>(f.steps) * f.steps_per_record;
        if (c.exact) {
            EXPECT_GT(f.steps_per_record, 1.0);
            EXPECT_EQ(estimated, static_cast<double>(s.steps));
            // The deep water's wave at the narrowest cell would ask for many more.
            EXPECT_GT(f.wave_speed * sc.time.dt / sc.grid.dx / *sc.model.cfl, 5.0 * f.steps_per_record);
        } else {
            EXPECT_GE(estimated, static_cast<double>(s.steps));
        }
    }
}

TEST(PreRunSheet, StillShorelinesLieWhereTheStillDepthIsZero) {
    // 1 m deep at x = 0 rising 1:20: zero at 20 m, between nodes 3 and 4 of a 7.5 m grid.
    const scenario::scenario beach = from_text(sheet_beach, {"grid.dx=7.5", "bathymetry.flat_length=0",
                                                             "bathymetry.offshore_depth=1", "output.gauges=[]"});
    const std::vector<double> shores = runner::still_shorelines(beach);
    ASSERT_EQ(shores.size(), 1u);
    EXPECT_NEAR(shores[0], 20.0, 1e-12);
    // The bay: both shores, where the parabola crosses the still water.
    const std::vector<double> bay = runner::still_shorelines(preset("parabolic_bay"));
    ASSERT_EQ(bay.size(), 2u);
    EXPECT_NEAR(bay[0], 16000.0, 1.0);
    EXPECT_NEAR(bay[1], 142000.0, 1.0);
}


// A gauge between nodes records the level interpolated between the two
// nodes around it, and the velocity between the two points around it where
// the solver holds the velocity: the faces, half a spacing before each node,
// for the runup solver; the nodes for the finite volumes. A gauge on a node
// (or on a face) records its own value, to the bit.
TEST(Gauges, InterpolatedBetweenNodesAnywhereOnTheGrid) {
    temp_dir dir;
    const std::string gauged = std::string(series_channel).replace(
        std::string(series_channel).find("gauges = "), std::string::npos,
        "gauges = [{ x = 400.0, name = \"n40\" }, { x = 410.0, name = \"n41\" }, { x = 420.0, name = \"n42\" },"
        " { x = 402.5, name = \"q\" }, { x = 405.0, name = \"half\" }, { x = 415.0, name = \"next\" }]\n");
    for (const bool fv : {false, true}) {
        SCOPED_TRACE(fv ? "fv" : "runup");
        const std::string name = fv ? "fv" : "runup";
        run_into(dir, name, gauged + "[left]\nkind = \"sine\"\namplitude = 0.05\nperiod = 60\n",
                 fv ? std::vector<std::string>{"model.kind=fv"} : std::vector<std::string>{});
        const longwave::testing::nc_file nc(dir.file(name + "/results.nc"));
        const std::vector<float> eta = nc.floats("gauge_eta"), u = nc.floats("gauge_u");
        const std::vector<double> x = nc.doubles("gauge_x");
        EXPECT_EQ(x, (std::vector<double>{400.0, 410.0, 420.0, 402.5, 405.0, 415.0}));
        const std::size_t g = 6;
        const auto at = [](float a, float b, double w) { return static_cast<float>((1.0 - w) * double(a) + w * double(b)); };
        double largest = 0.0;
        for (std::size_t r = 0; r < nc.dim("gauge_time"); ++r) {
            const float* e = &eta[g * r];
            const float* v = &u[g * r];
            largest = std::max(largest, std::fabs(double(e[4])));
            ASSERT_EQ(e[3], at(e[0], e[1], 0.25)) << r;
            ASSERT_EQ(e[4], at(e[0], e[1], 0.5)) << r;
            ASSERT_EQ(e[5], at(e[1], e[2], 0.5)) << r;
            if (fv) {
                ASSERT_EQ(v[4], at(v[0], v[1], 0.5)) << r;
            } else {
                // Faces at 405 and 415 m: the gauges there record them, and
                // the node between them their mean.
                ASSERT_EQ(v[1], at(v[4], v[5], 0.5)) << r;
                // 402.5 m is three quarters of the way from the face at 395 m.
                ASSERT_NEAR(double(v[3]), double(at(v[0], v[4], 0.5)), 1e-6 * std::fabs(double(v[3])) + 1e-30) << r;
            }
        }
        EXPECT_GT(largest, 1.0);  // cm: the wave has passed the gauges
    }
}

// A gauge between two nodes over dry ground, on a beach whose ground the
// seafloor's motion lifts under the finite volumes: it reads what the
// nodes' own gauges read, the interpolation of their ground, not the level
// the solver keeps over that ground.
TEST(Gauges, BetweenNodesOverLiftedDryGroundReadWhatTheNodesRead) {
    temp_dir dir;
    run_into(dir, "lifted", R"(
[model]
kind = "fv"
[grid]
nodes = 41
dx = 10.0
[time]
dt = 0.5
steps = 6
[bathymetry]
kind = "plane_beach"
offshore_depth = 2.0
flat_length = 100.0
slope = 0.02
[source]
kind = "table"
t = [0.0, 1.0]
x = [0.0, 400.0]
dz = [[0, 0], [0.5, 0.5]]
[output]
format = ["netcdf"]
gauges = [{ x = 300.0 }, { x = 305.0 }, { x = 310.0 }, { x = 352.5 }, { x = 350.0 }, { x = 360.0 }]
)");
    const longwave::testing::nc_file nc(dir.file("lifted/results.nc"));
    const std::vector<float> eta = nc.floats("gauge_eta");
    const auto at = [](float a, float b, double w) { return static_cast<float>((1.0 - w) * double(a) + w * double(b)); };
    ASSERT_EQ(nc.dim("gauge_time"), 7u);
    for (std::size_t r = 0; r < 7; ++r) {
        const float* e = &eta[6 * r];
        EXPECT_EQ(e[1], at(e[0], e[2], 0.5)) << "record " << r;
        EXPECT_EQ(e[3], at(e[4], e[5], 0.25)) << "record " << r;
    }
}

// Ground that the seafloor's motion lifts or sinks is measured as it now
// lies: a dry node shows its moved ground in the snapshots, its gauge and
// its envelope, holds no water there, and the sea's edge stays where the
// water is (a beach lifted by 0.5 m read as 0.5 m of water on all its land,
// and ran the run-up to the grid's end).
TEST(MovingSeafloor, DryGroundIsShownAndMeasuredAsItMoved) {
    const std::string beach = R"(
[grid]
nodes = 41
dx = 10.0
[time]
dt = 0.5
steps = 6
[bathymetry]
kind = "plane_beach"
offshore_depth = 2.0
flat_length = 100.0
slope = 0.02
[source]
kind = "table"
t = [0.0, 1.0]
x = [0.0, 400.0]
[output]
format = ["text"]
snapshot_steps = [6]
gauges = [{ x = 310.0 }]
)";
    for (const std::string kind : {"fv", "sgn"})
        for (const double rise : {0.5, -0.5}) {
            SCOPED_TRACE(kind + " " + std::to_string(rise));
            temp_dir dir;
            const std::string dz = scenario::significant_text(rise);
            const runner::run_summary s =
                run_into(dir, "moved", beach,
                         {"model.kind=" + kind, "source.dz=[[0, 0], [" + dz + ", " + dz + "]]"});
            const double ground = 2.2 + rise;  // at x = 310 m
            const std::vector<std::vector<double>> gauge = numbers(dir.file("moved/gauge_gauge1.dat"));
            ASSERT_EQ(gauge.size(), 7u);
            EXPECT_NEAR(gauge[0][1], 2.2, 1e-6);
            EXPECT_NEAR(gauge[6][1], ground, 1e-6);
            const std::vector<std::vector<double>> level = numbers(dir.file("moved/LEVEL.dat"));
            ASSERT_EQ(level.size(), 41u);
            EXPECT_NEAR(level[31][1], 100.0 * ground, 1e-4);  // cm, in the programs' layout
            const std::vector<std::vector<double>> envelope = numbers(dir.file("moved/envelope.dat"));
            ASSERT_EQ(envelope.size(), 41u);
            EXPECT_NEAR(envelope[31][1], ground, 1e-6);
            EXPECT_NEAR(envelope[31][2], ground, 1e-6);
            EXPECT_EQ(envelope[31][3], 0.0);
            ASSERT_TRUE(s.runup.seen);
            EXPECT_LT(s.runup.x_m, 250.0);
            EXPECT_TRUE(s.warnings.empty()) << runner::warnings_text(s.warnings);
        }
}

// A bore's front is looked for in the water as it stands over the moved
// ground: a channel 0.6 m deep sunk by 0.5 m as a whole carries a wave as
// the channel built there does, a gentle one with no bore (the water over
// the ground before it sank, 0.1 m, made a fall of 0.04 m across two cells
// a bore's), a steep one breaking where and when it breaks there.
TEST(MovingSeafloor, ABoreIsLookedForInTheWaterOverTheMovedGround) {
    const std::string sunk_channel = R"(
[model]
kind = "fv"
[grid]
nodes = 101
dx = 0.5
[time]
dt = 0.05
steps = 400
[bathymetry]
kind = "flat"
depth = 0.6
[source]
kind = "table"
t = [0.0, 0.5]
x = [0.0, 50.0]
[left]
kind = "sine"
period = 5.0
[right]
kind = "radiating"
[output]
format = ["text"]
)";
    for (const std::string sink : {"0", "-0.5"})
        for (const double amplitude : {0.08, 0.3}) {
            SCOPED_TRACE("sunk by " + sink + ", amplitude " + std::to_string(amplitude));
            temp_dir dir;
            const runner::run_summary s =
                run_into(dir, "channel", sunk_channel,
                         {"source.dz=[[0, 0], [" + sink + ", " + sink + "]]",
                          "left.amplitude=" + scenario::significant_text(amplitude)});
            const auto bore = std::find_if(s.warnings.begin(), s.warnings.end(),
                                           [](const runner::run_warning& w) { return w.code == "breaking"; });
            ASSERT_EQ(bore != s.warnings.end(), amplitude > 0.1) << runner::warnings_text(s.warnings);
            if (bore == s.warnings.end()) continue;
            EXPECT_EQ(*bore->x_m, 7.5);
            EXPECT_NEAR(*bore->time_s, 2.8, 1e-9);
        }
}

// Friction that varies along the transect: a profile of one value gives
// the bits of that value given alone, under both solvers and both laws; a
// rougher shore half lowers the wave there against the smooth channel.
TEST(FrictionAlong, OneValueAlongIsThatValueAndRoughnessActsWhereItIs) {
    temp_dir dir;
    const std::string driven = std::string(series_channel) + "[left]\nkind = \"sine\"\namplitude = 0.05\nperiod = 60\n";
    struct law_case {
        const char* name;
        const char* law;
        const char* key;
        const char* value;
        const char* rough;
    };
    const law_case laws[] = {{"quadratic", "quadratic", "cf", "0.004", "0.2"}, {"manning", "manning", "n", "0.03", "0.3"}};
    for (const bool fv : {false, true})
        for (const law_case& law : laws) {
            const std::string name = std::string(fv ? "fv_" : "runup_") + law.name;
            SCOPED_TRACE(name);
            std::vector<std::string> sets{std::string("friction.kind=") + law.law};
            if (fv) sets.push_back("model.kind=fv");
            const auto with = [&](const std::string& extra) {
                std::vector<std::string> all = sets;
                all.push_back(extra);
                return all;
            };
            run_into(dir, name + "_value", driven, with(std::string("friction.") + law.key + "=" + law.value));
            run_into(dir, name + "_along", driven + "[friction]\nx = [0, 700, 2000]\n" + law.key + " = [" +
                                              law.value + ", " + law.value + ", " + law.value + "]\n", sets);
            run_into(dir, name + "_rough", driven + "[friction]\nx = [0, 1000, 1000.001, 2000]\n" + law.key + " = [" +
                                              law.value + ", " + law.value + ", " + law.rough + ", " + law.rough + "]\n",
                     sets);
            const longwave::testing::nc_file value(dir.file(name + "_value/results.nc")),
                along(dir.file(name + "_along/results.nc")), rough(dir.file(name + "_rough/results.nc"));
            EXPECT_EQ(value.floats("eta"), along.floats("eta"));
            EXPECT_EQ(value.floats("u"), along.floats("u"));
            // The same with adaptive steps, whose dt k is formed again at
            // every step that changes.
            run_into(dir, name + "_value_cfl", driven,
                     {sets[0], fv ? "model.kind=fv" : "model.kind=runup", "model.cfl=0.3",
                      std::string("friction.") + law.key + "=" + law.value});
            std::vector<std::string> adaptive = sets;
            adaptive.push_back("model.cfl=0.3");
            run_into(dir, name + "_along_cfl", driven + "[friction]\nx = [0, 700, 2000]\n" + law.key + " = [" +
                                                   law.value + ", " + law.value + ", " + law.value + "]\n",
                     adaptive);
            const longwave::testing::nc_file value_cfl(dir.file(name + "_value_cfl/results.nc")),
                along_cfl(dir.file(name + "_along_cfl/results.nc"));
            EXPECT_EQ(value_cfl.floats("eta"), along_cfl.floats("eta"));
            EXPECT_NE(value_cfl.floats("eta"), value.floats("eta"));  // the steps did change
            // Gauge 1 at 500 m: the smooth half, where the wave has not yet
            // met the rough one (it reaches 1 km at 100 s, the run ends at
            // 120 s, and a reflection would take as long again).
            const std::vector<float> g_value = value.floats("gauge_eta"), g_rough = rough.floats("gauge_eta");
            const std::size_t records = value.dim("gauge_time");
            for (std::size_t r = 0; r < records; ++r) ASSERT_EQ(g_value[2 * r + 1], g_rough[2 * r + 1]) << r;
            // Beyond 1 km the rough bed takes the wave down (by a few
            // hundredths of a millimetre in the 20 s it has been there).
            const std::vector<float> e_value = value.floats("eta"), e_rough = rough.floats("eta");
            const std::size_t nodes = value.dim("x");
            double top_value = 0.0, top_rough = 0.0;
            for (std::size_t i = 105; i < 120; ++i) {
                top_value = std::max(top_value, std::fabs(double(e_value[e_value.size() - nodes + i])));
                top_rough = std::max(top_rough, std::fabs(double(e_rough[e_rough.size() - nodes + i])));
            }
            EXPECT_LT(top_rough, top_value - 0.002) << top_rough << " cm against " << top_value << " cm";
        }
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
        EXPECT_NE(m.find("9.905"), std::string::npos) << m;
        EXPECT_NE(m.find("at most 0.101 s"), std::string::npos) << m;
    }
}

// The SGN solver generates a sine end's wave by its own dispersion
// relation; a wave too short for it is refused before anything is written,
// naming the key.
TEST(Failures, SgnGeneratingEndRefusesAWaveTooShortForTheModel) {
    const scenario::scenario sc = from_text(R"(
[model]
kind = "sgn"
dispersion_alpha = 1.0
[grid]
nodes = 101
dx = 1.0
[time]
dt = 0.1
steps = 10
[bathymetry]
kind = "flat"
depth = 1.0
[left]
kind = "sine"
amplitude = 0.01
period = 0.2
)");
    try {
        runner::derive(sc);
        FAIL() << "a period of 0.2 s over 1 m was accepted";
    } catch (const scenario::scenario_error& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("left.period"), std::string::npos) << m;
        EXPECT_NE(m.find("too short"), std::string::npos) << m;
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

// ------------------------------------------------------------ gauges

// A gauge of the staggered grid takes its velocity at the faces around it
// (face i at (i - 1.5) dx): on a face, that face's own, as VELOCITY.dat
// holds it at the same step; on a node, the mean of the node's two faces.
TEST(Gauges, VelocityOfTheStaggeredGridIsThatOfTheFacesAroundIt) {
    temp_dir dir;
    const char* const driven = R"(
[grid]
nodes = 21
dx = 10.0
[time]
dt = 0.5
steps = 40
[bathymetry]
kind = "flat"
depth = 2.0
[left]
kind = "sine"
amplitude = 0.1
period = 8.0
[output]
format = ["text"]
snapshot_interval = 10
gauges = [{ x = 75.0, name = "face" }, { x = 80.0, name = "node" }]
)";
    run_into(dir, "run", driven);
    const std::vector<std::vector<double>> velocity = numbers(dir.file("run/VELOCITY.dat"));
    const std::vector<std::vector<double>> face = numbers(dir.file("run/gauge_face.dat"));
    const std::vector<std::vector<double>> node = numbers(dir.file("run/gauge_node.dat"));
    ASSERT_EQ(velocity.size(), 4u * 21u);
    for (std::size_t snap = 0; snap < 4; ++snap) {
        SCOPED_TRACE(snap);
        const std::size_t record = 10 * (snap + 1);  // the records start with t = 0
        const auto u = [&](std::size_t i) { return velocity[snap * 21 + i - 1][0] * 0.01; };  // face i, cm/s
        ASSERT_LT(record, face.size());
        EXPECT_NEAR(face[record][2], u(9), 1e-6 * std::fabs(u(9)) + 1e-9);  // 75 m = (9 - 1.5) 10 m
        EXPECT_NEAR(node[record][2], 0.5 * (u(9) + u(10)), 1e-6 * std::fabs(u(9) + u(10)) + 1e-9);
        EXPECT_NE(u(9), u(10));
    }
}

// The runup solver's drag acts on its faces: a friction profile along the
// transect is taken at each face (face i at (i - 1.5) dx), not at the nodes.
TEST(FrictionAlong, TheRunupSolversProfileIsTakenAtItsFaces) {
    const scenario::scenario sc = from_text(
        "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 4\n[bathymetry]\nkind = \"flat\"\ndepth = 2.0\n"
        "[friction]\nkind = \"manning\"\nx = [0.0, 40.0]\nn = [0.0, 0.04]\n");
    const runner::runup_setup r = runner::set_up_runup(sc);
    ASSERT_EQ(r.friction_along.size(), 6u);
    const double at_faces[] = {0.005, 0.015, 0.025, 0.035};  // faces 2..5 at 5, 15, 25, 35 m
    for (std::size_t i = 2; i <= 5; ++i) EXPECT_DOUBLE_EQ(r.friction_along[i], at_faces[i - 2]) << i;
}

// The finite volumes' drag acts on their cells: the same profile is taken
// at each cell's centre (cell i at (i - 1) dx), half a spacing from where
// the runup solver takes it.
TEST(FrictionAlong, TheFiniteVolumesProfileIsTakenAtTheCellCentres) {
    const scenario::scenario sc = from_text(
        "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 4\n[bathymetry]\nkind = \"flat\"\ndepth = 2.0\n"
        "[friction]\nkind = \"manning\"\nx = [0.0, 40.0]\nn = [0.0, 0.04]\n");
    const longwave::fv::settings f = runner::flow_settings(sc);
    const std::vector<double> at_centres{0.0, 0.01, 0.02, 0.03, 0.04};  // cells 1..5 at 0, 10, 20, 30, 40 m
    ASSERT_EQ(f.friction_along.size(), at_centres.size());
    for (std::size_t i = 0; i < at_centres.size(); ++i) EXPECT_DOUBLE_EQ(f.friction_along[i], at_centres[i]) << i;
}

// ------------------------------------------------------------ stop signals

// A stop asked for before the first step ends the run after it; with a
// record every 3rd step, the gauges then reach the initial state's record,
// step 0, and the line says so, under both solvers.
TEST(StopRequest, TheLineNamesTheLastStepTheGaugesRecorded) {
    for (const char* kind : {"runup", "fv"}) {
        SCOPED_TRACE(kind);
        temp_dir dir;
        runner::run_request request;
        request.out = dir.file("run");
        std::string text = std::string(series_channel) + "gauge_interval = 3\n";
        text.replace(text.find("[model]\n"), 8, "[model]\nkind = \"" + std::string(kind) + "\"\n");
        const scenario::scenario sc = from_text(text);
        runner::request_stop(SIGINT);
        std::string what;
        try {
            runner::run(sc, request);
        } catch (const runner::run_stopped& stop) {
            what = stop.what();
        }
        runner::request_stop(0);
        EXPECT_NE(what.find("stopped by SIGINT after step 1 of 240 (t = 0.5 s): "), std::string::npos) << what;
        EXPECT_NE(what.find(", the gauges to step 0)"), std::string::npos) << what;
    }
}

// The first SIGINT or SIGTERM asks the run to stop at the end of its step;
// the second is not asked: it ends the process (a run that hangs in its
// last write can still be stopped).
TEST(StopRequestDeathTest, TheSecondSignalEndsTheProcess) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                runner::install_stop_handlers();
                std::raise(signal);
                if (runner::stop_signal() != signal) std::_Exit(3);
                std::raise(signal);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

// ------------------------------------------------------------ stability guard

// The guard's passes on five nodes with dt / dx = 1 and g = 1, so that a
// face's Courant number is |u| + sqrt(h): the bound-first guard, the pass
// over every face and the peak agree, dry nodes hold no water whatever their
// bed, and a NaN is left to the NaN check.
TEST(CourantGuard, AgreesWithTheFastestFaceOnEveryCase) {
    struct guard_case {
        const char* what;
        std::vector<float> eta, depth, u;  // element 0 unused
        std::vector<std::int32_t> wet;
        bool holds;
        double courant;
        int node;
    };
    const float nan = std::nanf("");
    const std::vector<float> still{0, 0, 0, 0, 0, 0}, shallow{0, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    const std::vector<std::int32_t> all_wet{0, 1, 1, 1, 1, 1};
    const std::vector<guard_case> cases{
        {"still water", still, shallow, still, all_wet, true, 0.5, 1},
        {"a fast face", still, shallow, {0, 0, 0, 0.6f, 0, 0}, all_wet, false, 1.1, 3},
        {"exactly 1 holds", still, shallow, {0, 0, 0.5f, 0, 0, 0}, all_wet, true, 1.0, 2},
        {"a deeper node beside it", {0, 0, 0, 0.75f, 0, 0}, shallow, {0, 0, 0, 0.1f, 0, 0}, all_wet, false, 1.1, 3},
        {"a dry deep bed holds no water", still, {0, 0.25f, 0.25f, 100, 0.25f, 0.25f}, still, {0, 1, 1, 0, 1, 1}, true,
         0.5, 1},
        {"a face between dry nodes", still, shallow, {0, 0, 0, 0.6f, 0, 0}, {0, 1, 0, 0, 1, 1}, true, 0.5, 1},
        {"a fast face at a shoreline", still, shallow, {0, 0, 0, 1.2f, 0, 0}, {0, 1, 1, 0, 1, 1}, false, 1.7, 2},
        {"a NaN is the NaN check's", {0, 0, nan, 0, 0, 0}, shallow, still, all_wet, true, 0.5, 1},
        {"the first face fast", still, shallow, {0, 0, 0.6f, 0, 0, 0}, all_wet, false, 1.1, 2},
        {"the last face fast", still, shallow, {0, 0, 0, 0, 0, 0.6f}, all_wet, false, 1.1, 5},
    };
    for (const guard_case& c : cases) {
        const runner::courant_guard guard(c.depth, 5, 1.0, 1.0);
        EXPECT_EQ(guard.holds(c.eta.data(), c.depth.data(), c.u.data(), c.wet.data()), c.holds) << c.what;
        EXPECT_EQ(runner::within_courant_limit(c.eta.data(), c.depth.data(), c.u.data(), c.wet.data(), 5, 1.0, 1.0),
                  c.holds)
            << c.what;
        // A grid wet throughout takes the pass without flags: the same faces.
        if (c.wet == all_wet) {
            EXPECT_EQ(runner::within_courant_limit(c.eta.data(), c.depth.data(), c.u.data(), nullptr, 5, 1.0, 1.0), c.holds)
                << c.what;
        }
        const runner::courant_peak p =
            runner::fastest_face(c.eta.data(), c.depth.data(), c.u.data(), c.wet.data(), 5, 1.0, 1.0);
        EXPECT_NEAR(p.courant, c.courant, 1e-6) << c.what;
        if (c.courant != 0.5) {
            EXPECT_EQ(p.node, c.node) << c.what;
        }
    }
}

// A flat channel 1 m deep at 1 m spacing, closed on the right: still water
// allows dx / sqrt(g h) = 0.319 s. The sine of 0.5 m driven in at the left
// moves water faster than still water's waves: a step of 0.3 s (a Courant
// number of 0.94 on still water) no longer holds once it does.
const char* const driven_channel = R"(
[grid]
nodes = 101
dx = 1.0
[time]
dt = 0.3
steps = 300
[bathymetry]
kind = "flat"
depth = 1.0
[left]
kind = "sine"
amplitude = 0.5
period = 10.0
[right]
kind = "wall"
[output]
format = ["text"]
snapshot_interval = 1
gauges = [{ x = 50.0, name = "middle" }]
)";

double summary_number(const std::string& summary, const std::string& key) {
    const std::size_t at = summary.find("\"" + key + "\": ");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(summary.c_str() + at + key.size() + 4, nullptr);
}

// The number after `word` in a message.
double number_after(const std::string& m, const std::string& word) {
    const std::size_t at = m.find(word);
    return at == std::string::npos ? std::nan("") : std::strtod(m.c_str() + at + word.size(), nullptr);
}

class FixedStepGuard : public ::testing::TestWithParam<std::string> {};

// Every solver stops at the first state whose Courant number exceeds 1,
// with one line naming the step, the time, the node and its x, the Courant
// number and the step that would have held there; every record before it
// stays, and the summary is marked unstable, never complete.
TEST_P(FixedStepGuard, StopsAtTheFirstCourantNumberAboveOneKeepingTheRecords) {
    temp_dir dir;
    const scenario::scenario sc = from_text(driven_channel, {"model.kind=" + GetParam()});
    EXPECT_LT(runner::derive(sc).max_courant, 1.0);  // still water holds the step
    runner::run_request request;
    request.out = dir.file("run");
    try {
        runner::run(sc, request);
        FAIL() << "a run whose Courant number passed 1 completed";
    } catch (const runner::run_failure& e) {
        const std::string m = e.what();
        ASSERT_TRUE(m.starts_with("step ")) << m;
        const double step = number_after(m, "step "), courant = number_after(m, "reached ");
        const double held = number_after(m, "at most ");
        EXPECT_NE(m.find("(t = "), std::string::npos) << m;
        EXPECT_NEAR(number_after(m, "(t = "), 0.3 * step, 1e-3) << m;
        EXPECT_NE(m.find("the flow's Courant number (|u| + sqrt(g h)) dt / dx reached"), std::string::npos) << m;
        EXPECT_GT(courant, 1.0) << m;
        EXPECT_LT(courant, 1.5) << m;  // the first step above 1, not a blown-up state
        const double node = number_after(m, " at node ");
        EXPECT_NEAR(number_after(m, "(x = "), node - 1.0, 1e-9) << m;
        EXPECT_NE(m.find("above 1: a step of 0.3 s is too long for this flow"), std::string::npos) << m;
        EXPECT_NEAR(held, 0.3 / courant, 1e-3) << m;
        EXPECT_NE(m.find("model.cfl"), std::string::npos) << m;
        // A record for each step up to the state that was found, the gauge's
        // after the initial state's.
        EXPECT_EQ(numbers(dir.file("run/snapshots.txt")).size(), static_cast<std::size_t>(step));
        EXPECT_EQ(numbers(dir.file("run/gauge_middle.dat")).size(), static_cast<std::size_t>(step) + 1);
        EXPECT_EQ(e.status, runner::run_status::unstable);
        // The summary is the partial one of an unstable run, at the step found.
        const std::string summary = read_file(dir.file("run/summary.json"));
        EXPECT_NE(summary.find("\"status\": \"unstable\""), std::string::npos) << summary;
        EXPECT_EQ(summary_number(summary, "stopped_at\": {\"step"), step) << summary;
        EXPECT_NE(summary.find("\"partial\": true"), std::string::npos) << summary;
        // Its largest Courant number is the one that stopped it, above 1.
        EXPECT_NEAR(summary_number(summary, "max_courant"), courant, 1e-5 * courant) << summary;
    }
}

INSTANTIATE_TEST_SUITE_P(EverySolver, FixedStepGuard, ::testing::Values("runup", "linear4", "fv"),
                         [](const auto& p) { return p.param; });

// The step that check promises for the scenario's own wave holds: 95 % of
// it runs the driven channel through the wave's reflection from the wall
// and back, with every Courant number within 1. (The linear solver holds
// its driven end's level, and the wall would trap the wave: its far end
// lets it leave.)
TEST_P(FixedStepGuard, TheStepCheckPromisesHolds) {
    temp_dir dir;
    std::vector<std::string> sets{"model.kind=" + GetParam()};
    if (GetParam() == "linear4") sets.push_back("right.kind=radiating");
    const runner::derived_figures f = runner::derive(from_text(driven_channel, sets));
    ASSERT_TRUE(f.promised);
    EXPECT_NEAR(f.largest_dt, 0.1623, 1e-4);
    sets.push_back("time.dt=" + std::to_string(0.95 * f.largest_dt));
    sets.push_back("time.steps=700");  // 108 s: the wave goes to the wall and back
    runner::run_request request;
    request.out = dir.file("run");
    const runner::run_summary s = runner::run(from_text(driven_channel, sets), request);
    EXPECT_LE(s.max_courant, 1.0);
    EXPECT_GT(s.max_courant, 0.75);
}

struct adaptive_case {
    std::string name;
    std::vector<std::string> sets;
    double cfl;
};

class AdaptiveStep : public ::testing::TestWithParam<adaptive_case> {};

// With model.cfl the same channel, with record steps of 0.3 s and longer,
// completes: every step taken is within the target Courant number (the
// runup solver's float step may round up by an ulp), the solver takes more
// steps than the records, and the records fall on their requested times.
TEST_P(AdaptiveStep, CompletesWithEveryCourantNumberAtMostTheTarget) {
    temp_dir dir;
    const scenario::scenario sc = from_text(driven_channel, GetParam().sets);
    ASSERT_EQ(sc.model.cfl, GetParam().cfl);
    runner::run_request request;
    request.out = dir.file("run");
    const runner::run_summary s = runner::run(sc, request);
    EXPECT_LE(s.max_courant, GetParam().cfl * (1.0 + 1e-6));
    EXPECT_GT(s.max_courant, 0.9 * GetParam().cfl);
    EXPECT_GT(s.steps, sc.time.steps);
    EXPECT_LT(s.smallest_dt, sc.time.dt);
    EXPECT_LE(s.largest_dt, sc.time.dt);
    const std::string summary = read_file(dir.file("run/summary.json"));
    EXPECT_EQ(static_cast<float>(summary_number(summary, "max_courant")), static_cast<float>(s.max_courant));
    const auto snapshots = numbers(dir.file("run/snapshots.txt"));
    const auto gauge = numbers(dir.file("run/gauge_middle.dat"));
    ASSERT_EQ(snapshots.size(), static_cast<std::size_t>(sc.time.steps));
    ASSERT_EQ(gauge.size(), static_cast<std::size_t>(sc.time.steps) + 1);
    EXPECT_EQ(gauge[0][0], 0.0);  // the initial state's
    for (std::size_t k = 0; k < snapshots.size(); ++k) {
        // Nine digits: the float of the record's time exactly.
        const float t = static_cast<float>(static_cast<double>(k + 1) * sc.time.dt);
        EXPECT_EQ(static_cast<float>(snapshots[k][1]), t) << "record " << k + 1;
        EXPECT_EQ(static_cast<float>(gauge[k + 1][0]), t) << "record " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RunupAndFv, AdaptiveStep,
    ::testing::Values(adaptive_case{"Runup", {"model.cfl=0.8"}, 0.8},
                      adaptive_case{"RunupLongRecordSteps", {"model.cfl=0.5", "time.dt=1.5", "time.steps=60"}, 0.5},
                      adaptive_case{"Fv", {"model.kind=fv", "model.cfl=0.8"}, 0.8},
                      // Without time.dt the finite volumes step at the default Courant number.
                      adaptive_case{"FvWithoutAStep",
                                    {"model.kind=fv", "time={ duration = 60.0, steps = 100 }"},
                                    scenario::default_cfl}),
    [](const auto& p) { return p.param.name; });

class SubSteps : public ::testing::TestWithParam<std::string> {};

// A record step cut in two is two fixed steps of half its length: a small
// wave, whose Courant number stays below 0.8 at 0.15 s but not at 0.3 s,
// gives at the gauge what a fixed step of 0.15 s gives, to the rounding of
// the sine's phase (m dt against t).
TEST_P(SubSteps, AreTheFixedStepsOfTheSameLength) {
    temp_dir dir;
    const std::vector<std::string> common{"model.kind=" + GetParam(), "left.amplitude=0.05"};
    runner::run_request adaptive, fixed;
    adaptive.out = dir.file("adaptive");
    fixed.out = dir.file("fixed");
    std::vector<std::string> a = common, f = common;
    a.push_back("model.cfl=0.8");
    for (const char* set : {"time.dt=0.15", "time.steps=600", "output.gauge_interval=2", "output.snapshot_interval=2"})
        f.push_back(set);
    const runner::run_summary sa = runner::run(from_text(driven_channel, a), adaptive);
    runner::run(from_text(driven_channel, f), fixed);
    ASSERT_EQ(sa.steps, 600);
    EXPECT_EQ(static_cast<float>(sa.smallest_dt), 0.15f);
    EXPECT_EQ(static_cast<float>(sa.largest_dt), 0.15f);
    const auto ga = numbers(dir.file("adaptive/gauge_middle.dat")), gf = numbers(dir.file("fixed/gauge_middle.dat"));
    ASSERT_EQ(ga.size(), gf.size());
    double biggest = 0.0;
    for (std::size_t k = 0; k < ga.size(); ++k) {
        EXPECT_EQ(ga[k][0], gf[k][0]);
        EXPECT_NEAR(ga[k][1], gf[k][1], 1e-5) << "record " << k + 1;  // m
        biggest = std::max(biggest, std::fabs(gf[k][1]));
    }
    EXPECT_GT(biggest, 0.05);  // m: the wave has passed the gauge
}

INSTANTIATE_TEST_SUITE_P(RunupAndFv, SubSteps, ::testing::Values("runup", "fv"), [](const auto& p) { return p.param; });

// A level that turns infinite in one step (a series end that jumps to
// 1e37 m, beyond a float in cm) stops the run at that step, naming the node;
// the guard had held every step before, so the message does not blame the
// step; every complete record before it stays.
TEST(Failures, NonFiniteLevelStopsTheRunAndKeepsTheRecords) {
    temp_dir dir;
    const scenario::scenario sc = from_text(R"(
[grid]
nodes = 21
dx = 1.0
[time]
dt = 0.1
steps = 50
[bathymetry]
kind = "flat"
depth = 1.0
[left]
kind = "series"
t = [0.0, 1.0, 1.0001, 10.0]
level = [0.0, 0.0, 3e36, 3e36]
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
        // The end's level is the largest a scenario holds; the node beside
        // it overflows single precision.
        EXPECT_TRUE(m.starts_with("step 11 (t = 1.1 s): the level or velocity at node 2 (x = 1 m) is not a finite "
                                  "number; "))
            << m;
        EXPECT_NE(m.find("so the time step is not the cause"), std::string::npos) << m;
        // One snapshot per completed step before the failing one.
        EXPECT_EQ(numbers(dir.file("run/snapshots.txt")).size(), 10u);
        EXPECT_EQ(numbers(dir.file("run/LEVEL.dat")).size(), 21u * 10u);
        EXPECT_EQ(numbers(dir.file("run/VELOCITY.dat")).size(), 21u * 10u);
        EXPECT_EQ(e.status, runner::run_status::failed);
        EXPECT_EQ(e.step, 11);
    }
    // The summary says how far the run went, and that it failed there.
    const std::string summary = read_file(dir.file("run/summary.json"));
    EXPECT_NE(summary.find("\"status\": \"failed\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"stopped_at\": {\"step\": 11, \"time_s\": 1.10000002}"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"partial\": true"), std::string::npos) << summary;
    EXPECT_EQ(numbers(dir.file("run/envelope.dat")).size(), 21u);
}

// ------------------------------------------------------------ warnings on the result

// A beach 100 m long: 1 m deep for 40 m, then 1:20 up to 2 m above the
// datum, a radiating left end and a wall on the land.
const std::string warned_beach = R"(title = "warned beach"
[model]
kind = "fv"
[grid]
nodes = 41
dx = 2.5
[time]
dt = 0.1
steps = 600
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.0
slope = 0.05
[initial]
kind = "rest"
[left]
kind = "radiating"
[right]
kind = "wall"
[output]
format = ["text"]
snapshot_interval = 600
)";

std::vector<std::string> warning_codes(const runner::run_summary& s) {
    std::vector<std::string> codes;
    for (const runner::run_warning& w : s.warnings) codes.push_back(w.code);
    return codes;
}

// Each warning fires on a small case and is silent on its clean twin, the
// same case but for one value; the summary, the closing line's text and
// the warning's place and time agree.
TEST(ResultWarnings, EachFiresOnItsCaseAndNotOnItsTwin) {
    const std::string small_sine = "left={ kind = \"sine\", amplitude = 0.02, period = 20.0 }";
    const std::string high_sine = "left={ kind = \"sine\", amplitude = 0.3, period = 20.0 }";
    const std::string fine_sgn[] = {"model.kind=sgn", "grid.nodes=201", "grid.dx=0.5", "time.dt=0.02",
                                    "time.steps=3000"};
    struct warning_case {
        std::string code, what;
        std::vector<std::string> fires, silent;
    };
    const std::vector<warning_case> cases{
        {"landward_end", "a sine that runs up to the end of a short grid",
         {"left={ kind = \"sine\", amplitude = 0.1, period = 20.0 }", "grid.nodes=27"},
         {"left={ kind = \"sine\", amplitude = 0.1, period = 20.0 }"}},
        {"seaward_end", "a solitary wave that leaves through the radiating end",
         {"initial={ kind = \"solitary\", height = 0.1, crest = 20.0, direction = \"left\" }"},
         {"initial={ kind = \"solitary\", height = 0.1, crest = 20.0, direction = \"right\" }"}},
        {"seaward_end", "the same wave against a seaward wall",
         {"initial={ kind = \"solitary\", height = 0.1, crest = 20.0, direction = \"left\" }", "left.kind=wall"},
         {"initial={ kind = \"solitary\", height = 0.1, crest = 20.0, direction = \"right\" }"}},
        {"breaking", "a high sine on the beach (fv)", {high_sine}, {small_sine}},
        {"breaking", "the same under runup", {high_sine, "model.kind=runup"}, {small_sine, "model.kind=runup"}},
        {"breaking", "the sgn solver's own flag",
         {high_sine, fine_sgn[0], fine_sgn[1], fine_sgn[2], fine_sgn[3], fine_sgn[4]},
         {small_sine, fine_sgn[0], fine_sgn[1], fine_sgn[2], fine_sgn[3], fine_sgn[4]}},
        {"resolution", "a 5 s sine on 2.5 m cells (12.5 points)",
         {"left={ kind = \"sine\", amplitude = 0.02, period = 5.0 }"}, {small_sine}},
        {"courant", "a fixed step at a Courant number of 0.95 and more",
         {small_sine, "model.kind=runup", "time.dt=0.76"}, {small_sine, "model.kind=runup", "time.dt=0.6"}},
    };
    for (const warning_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool firing : {true, false}) {
            temp_dir dir;
            runner::run_request request;
            request.out = dir.file("run");
            const runner::run_summary s = runner::run(from_text(warned_beach, firing ? c.fires : c.silent), request);
            const std::vector<std::string> codes = warning_codes(s);
            EXPECT_EQ(std::count(codes.begin(), codes.end(), c.code), firing ? 1 : 0)
                << (firing ? "fires" : "silent") << ": " << runner::warnings_text(s.warnings);
            const std::string summary = read_file(dir.file("run/summary.json"));
            EXPECT_EQ(summary.find("\"code\": \"" + c.code + "\"") != std::string::npos, firing) << summary;
            if (!firing) continue;
            const auto w = std::find_if(s.warnings.begin(), s.warnings.end(),
                                        [&](const runner::run_warning& x) { return x.code == c.code; });
            ASSERT_NE(w, s.warnings.end());
            EXPECT_NE(runner::warnings_text(s.warnings).find(c.code + " (" + w->text + ")"), std::string::npos);
            if (w->time_s) {
                EXPECT_GT(*w->time_s, 0.0);
                EXPECT_LE(*w->time_s, s.simulated_s);
            }
            if (w->x_m) {
                EXPECT_GE(*w->x_m, 0.0);
                EXPECT_LE(*w->x_m, 100.0);
            }
            if (c.code == "breaking" && c.fires.back() == "model.kind=runup") {
                EXPECT_NE(w->text.find("the runup solver does not model bores"), std::string::npos) << w->text;
            }
            if (c.code == "landward_end") {
                EXPECT_NEAR(*w->x_m, s.runup.x_m, 1e-9);
            }
        }
    }
}

// A lake at rest above or below the datum is still water, no wave: its
// level is the still surface its ends and nodes are measured from (a rest
// level of 0.1 m "struck the seaward wall" with "the largest wave the
// inputs bring, 0.1 m").
TEST(ResultWarnings, ALakeAtRestAboveOrBelowTheDatumWarnsOfNothing) {
    // (runup's open ends hold the datum: the reader refuses them a rest level.)
    const std::pair<const char*, const char*> solver_and_sea[] = {{"fv", "radiating"}, {"fv", "wall"}, {"runup", "wall"}};
    for (const auto& [kind, sea] : solver_and_sea)
        for (const char* level : {"0.1", "-0.3"}) {
            SCOPED_TRACE(std::string(kind) + ", level " + level + ", " + sea);
            temp_dir dir;
            runner::run_request request;
            request.out = dir.file("run");
            const runner::run_summary s = runner::run(
                from_text(warned_beach, {std::string("model.kind=") + kind,
                                         std::string("initial={ kind = \"rest\", level = ") + level + " }",
                                         std::string("left.kind=") + sea, "time.steps=100"}),
                request);
            EXPECT_TRUE(s.warnings.empty()) << runner::warnings_text(s.warnings);
        }
}

// A hump at the centre of a radial grid stands against its centre, which
// is no seaward end: no warning there, where the same hump against a
// plane grid's wall is a wave striking it.
TEST(ResultWarnings, TheCentreOfARadialGridIsNoSeawardEnd) {
    const std::string hump = read_file((presets / "circular_hump_fv.toml").string());
    for (const bool radial : {true, false}) {
        SCOPED_TRACE(radial ? "radial" : "plane");
        temp_dir dir;
        runner::run_request request;
        request.out = dir.file("run");
        const runner::run_summary s =
            runner::run(from_text(hump, {"time.duration=100.0", "output.format=[\"text\"]",
                                         radial ? "grid.geometry=radial" : "grid.geometry=plane"}),
                        request);
        const std::vector<std::string> codes = warning_codes(s);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "seaward_end"), radial ? 0 : 1)
            << runner::warnings_text(s.warnings);
    }
}

// A level that rises or falls by more than ten times the largest wave the
// inputs bring, on the water at rest at the start, against the still
// surface (moved by the seafloor where it moves); the dry land's level is
// not counted.
TEST(ResultWarnings, LevelTenTimesTheInputsWave) {
    const scenario::scenario sc = from_text(warned_beach, {"grid.nodes=5", "time.steps=10"});
    const std::vector<double> x{0.0, 2.5, 5.0, 7.5, 10.0};
    const std::vector<float> bed{-100.0f, -100.0f, -100.0f, -100.0f, 50.0f};
    struct level_case {
        std::string what;
        float highest, lowest, land_highest, still;
        bool fires, up;
    };
    for (const level_case& c : {
             level_case{"a rise of 1.1 m against a wave of 0.1 m", 110.0f, -5.0f, 50.0f, 0.0f, true, true},
             level_case{"a fall of 1.1 m", 5.0f, -110.0f, 50.0f, 0.0f, true, false},
             level_case{"a rise of 0.9 m", 90.0f, -5.0f, 50.0f, 0.0f, false, true},
             level_case{"1.1 m on the land, not the sea's", 5.0f, -5.0f, 400.0f, 0.0f, false, true},
             level_case{"1.1 m over a seafloor raised by 0.5 m", 110.0f, 40.0f, 50.0f, 50.0f, false, true},
         }) {
        SCOPED_TRACE(c.what);
        runner::node_records r(5);
        for (std::size_t k = 0; k < 5; ++k) {
            r.highest[k] = k == 4 ? c.land_highest : 1.0f;
            r.lowest[k] = k == 4 ? 50.0f : -1.0f;
            r.step_high[k] = r.step_low[k] = 3;
        }
        r.highest[2] = c.highest;
        r.lowest[2] = c.lowest;
        const std::vector<float> still(5, c.still);
        runner::warning_facts f;
        f.x_m = x;
        f.bed_cm = bed;
        if (c.still != 0.0f) f.still_cm = still;
        f.nodes = &r;
        f.largest_input_wave_m = 0.1;
        const std::vector<runner::run_warning> w = runner::result_warnings(sc, f);
        const auto found = std::find_if(w.begin(), w.end(), [](const runner::run_warning& one) { return one.code == "level_rise"; });
        ASSERT_EQ(found != w.end(), c.fires) << runner::warnings_text(w);
        if (!c.fires) continue;
        EXPECT_EQ(*found->x_m, 5.0);
        EXPECT_NEAR(*found->time_s, 0.3, 1e-12);
        EXPECT_NE(found->text.find(c.up ? " rose 1.1 m" : " fell 1.1 m"), std::string::npos) << found->text;
    }
}

// On a radial grid a wave converging on the centre grows as (R / r)^(1/2)
// as far as the centre's half cell: the bound of a level is the focused
// wave's there. A sine of 0.02 m from r = 5000 m stands about 0.42 m high at
// the centre (21 times), and warns of nothing; a level past ten times the
// focused wave still does.
TEST(ResultWarnings, AWaveFocusedOnARadialCentreIsNoLevelRise) {
    const std::string radial = R"(title = "radial basin"
[model]
kind = "fv"
cfl = 0.5
[grid]
nodes = 501
dx = 10.0
geometry = "radial"
[time]
dt = 0.4
duration = 800.0
[bathymetry]
kind = "flat"
depth = 10.0
[left]
kind = "wall"
[right]
kind = "sine"
amplitude = 0.02
period = 60
[output]
format = ["text"]
snapshot_interval = 1000
)";
    {
        temp_dir dir;
        runner::run_request request;
        request.out = dir.file("run");
        const runner::run_summary s = runner::run(from_text(radial), request);
        ASSERT_TRUE(s.highest.seen);
        EXPECT_GT(static_cast<double>(s.highest.value_cm) / 100.0, 0.3);
        const std::vector<std::string> codes = warning_codes(s);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "level_rise"), 0) << runner::warnings_text(s.warnings);
    }
    // By hand on five nodes 10 m apart: the centre's gain (40 / 5)^(1/2) = 2.83.
    const scenario::scenario sc = from_text(radial, {"grid.nodes=5", "time.duration=4.0"});
    const std::vector<double> x{0.0, 10.0, 20.0, 30.0, 40.0};
    const std::vector<float> bed(5, -1000.0f);
    for (const auto& [centre_cm, fires] : {std::pair{250.0f, false}, std::pair{300.0f, true}}) {
        SCOPED_TRACE(centre_cm);
        runner::node_records r(5);
        for (std::size_t k = 0; k < 5; ++k) {
            r.highest[k] = k == 0 ? centre_cm : 1.0f;
            r.lowest[k] = -1.0f;
            r.step_high[k] = r.step_low[k] = 3;
        }
        runner::warning_facts f;
        f.x_m = x;
        f.bed_cm = bed;
        f.nodes = &r;
        f.largest_input_wave_m = 0.1;
        const std::vector<runner::run_warning> w = runner::result_warnings(sc, f);
        const auto found =
            std::find_if(w.begin(), w.end(), [](const runner::run_warning& one) { return one.code == "level_rise"; });
        ASSERT_EQ(found != w.end(), fires) << runner::warnings_text(w);
        if (fires) {
            EXPECT_NE(found->text.find("the level at x = 0 m rose 3 m from the still surface, more than ten times the "
                                       "largest wave the inputs bring (0.1 m), focused on the centre by (R / r)^(1/2) "
                                       "= 2.83 there"),
                      std::string::npos)
                << found->text;
        }
    }
}

// Under a moving seafloor a node's wave arrives by its level against the
// still surface as the bed moved it, not when the ground moves: on the
// thrust under a 3000 m ocean, the shelf from 180 km to the shore subsides
// with the earthquake by more than arrival_level (7-11 cm), within its 30 s
// rise; its arrivals come from the sea, each later than the one seaward of
// it, none within two and a half rise times.
TEST(SeafloorArrival, TheWaveArrivesNotTheGround) {
    const scenario::scenario sc = preset("thrust_fault_fv");
    temp_dir dir;
    runner::run_request request;
    request.out = dir.file("run");
    runner::run(scenario::read_scenario(presets / "thrust_fault_fv.toml", {"output.format=[\"text\"]"}), request);
    const std::vector<std::vector<double>> envelope = numbers(dir.file("run/envelope.dat"));
    ASSERT_EQ(envelope.size(), static_cast<std::size_t>(sc.grid.nodes));
    const longwave::sources::fault fault = longwave::sources::fault_of(sc.seafloor);
    double previous = 0.0;
    int beach = 0;
    for (const std::vector<double>& node : envelope) {
        const double x = node[0], arrival = node[6];
        const double depth = longwave::geometry::still_depth(sc.bathymetry, x);
        if (x < 180000.0 || depth < 10.0) continue;
        SCOPED_TRACE(x);
        ++beach;
        EXPECT_GT(std::fabs(longwave::sources::fault_uplift(fault, x)), sc.output.arrival_level);
        EXPECT_GT(arrival, 2.5 * sc.seafloor.rise_time);
        EXPECT_GE(arrival, previous);
        previous = arrival;
    }
    EXPECT_GT(beach, 50);
}

// The travel time of a long wave from a to b (a < b) over the scenario's
// own still depths: the integral of dx / sqrt(g h), by the midpoint rule
// on 10 m steps.
double travel_time(const scenario::scenario& sc, double a, double b) {
    const int steps = static_cast<int>(std::ceil((b - a) / 10.0));
    const double dx = (b - a) / steps;
    double t = 0.0;
    for (int i = 0; i < steps; ++i)
        t += dx / std::sqrt(sc.model.g * longwave::geometry::still_depth(sc.bathymetry, a + (i + 0.5) * dx));
    return t;
}

// Under a moving seafloor a beach node arrives with the wave from the
// fault: on the slope, from its foot to 10 m of water, wherever the ground
// moved by less than a tenth of the largest displacement, within 5 % of
// the travel time from the fault's landward edge; on the thrust fault
// example under both solvers, and on a shorter ocean of 1500 m with a
// thrust and a normal fault (a leading trough and a leading crest). Over
// the source, where the ground moved more, the wave starts with it, at the
// first record step.
TEST(SeafloorArrival, ABeachNodeArrivesAtTheTravelTimeFromTheFault) {
    const std::string ocean = R"(
[model]
kind = "fv"
cfl = 0.9
[grid]
nodes = 561
dx = 250.0
[time]
dt = 5.0
duration = 1200.0
[bathymetry]
kind = "plane_beach"
offshore_depth = 1500.0
flat_length = 100000.0
slope = 0.05
[source]
kind = "okada"
top_x = 20000.0
top_depth = 3000.0
dip = 15.0
width = 30000.0
slip = 3.0
rise_time = 20.0
[left]
kind = "radiating"
[right]
kind = "wall"
[output]
format = ["text"]
)";
    struct ocean_case {
        std::string name;
        scenario::scenario sc;
    };
    const std::vector<std::string> text_only{"output.format=[\"text\"]"};
    for (const ocean_case& c : {
             ocean_case{"thrust fault example, fv",
                        scenario::read_scenario(presets / "thrust_fault_fv.toml", text_only)},
             ocean_case{"thrust fault example, sgn",
                        scenario::read_scenario(presets / "thrust_fault_fv.toml", {text_only[0], "model.kind=sgn"})},
             ocean_case{"1500 m ocean, thrust", from_text(ocean, {"source.rake=90.0"})},
             ocean_case{"1500 m ocean, normal fault", from_text(ocean, {"source.rake=-90.0"})},
         }) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        runner::run_request request;
        request.out = dir.file("run");
        runner::run(c.sc, request);
        const std::vector<std::vector<double>> envelope = numbers(dir.file("run/envelope.dat"));
        ASSERT_EQ(envelope.size(), static_cast<std::size_t>(c.sc.grid.nodes));
        const longwave::sources::fault fault = longwave::sources::fault_of(c.sc.seafloor);
        const double edge = fault.top_x + fault.width * std::cos(fault.dip * (std::numbers::pi / 180.0));
        double largest = 0.0;
        for (const std::vector<double>& node : envelope)
            largest = std::max(largest, std::fabs(longwave::sources::fault_uplift(fault, node[0])));
        int beach = 0, source = 0;
        for (const std::vector<double>& node : envelope) {
            const double x = node[0], arrival = node[6];
            const double depth = longwave::geometry::still_depth(c.sc.bathymetry, x);
            SCOPED_TRACE(x);
            if (std::fabs(longwave::sources::fault_uplift(fault, x)) >= 0.1 * largest) {
                ++source;
                EXPECT_EQ(arrival, c.sc.time.dt);
            } else if (x >= c.sc.bathymetry.flat_length && depth >= 10.0) {
                ++beach;
                EXPECT_NEAR(arrival / travel_time(c.sc, edge, x), 1.0, 0.05);
            }
        }
        EXPECT_GT(beach, 50);
        EXPECT_GT(source, 100);
    }
}

// What a NaN's message names: an end that needs water and has fallen dry,
// or else the guard that held the step.
TEST(Failures, NonFiniteCauseNamesADryEnd) {
    const std::string flat = "[grid]\nnodes = 5\ndx = 10.0\n[time]\ndt = 0.5\nsteps = 4\n"
                             "[bathymetry]\nkind = \"flat\"\ndepth = 2.0\n";
    const std::vector<std::int32_t> left_dry{0, 1, 1, 1, 1}, wet{1, 1, 1, 1, 1};
    const std::string dry = "the left end (\"", held = "so the time step is not the cause";
    struct cause_case {
        std::vector<std::string> sets;
        const std::vector<std::int32_t>& flags;
        std::string expected;
    };
    for (const cause_case& c : {
             cause_case{{"left.kind=radiating", "right.kind=wall"}, left_dry, dry + "radiating\") has fallen dry"},
             cause_case{{"left.kind=radiating", "right.kind=wall"}, wet, held},
             // Either open end may be the land behind a beach.
             cause_case{{"left.kind=radiating", "right.kind=radiating"}, left_dry, held},
             cause_case{{"left={ kind = \"sine\", amplitude = 0.1, period = 10.0 }", "right.kind=radiating"}, left_dry,
                        dry + "sine\") has fallen dry"},
             cause_case{{}, left_dry, held},
             // The runup solver's driven end swings by twice the amplitude.
             cause_case{{"left={ kind = \"sine\", amplitude = 1.5, period = 10.0 }", "right.kind=wall"}, wet,
                        "the left end's sine holds its node at the incident wave and its reflection, up to twice the "
                        "amplitude from the datum, 3 m, and its troughs fall below the bed, 2 m down"},
             cause_case{{"left.kind=wall", "right={ kind = \"pulse\", amplitude = -1.2, period = 10.0 }"}, wet,
                        "the right end's pulse holds its node"},
             cause_case{{"left={ kind = \"sine\", amplitude = 0.9, period = 10.0 }", "right.kind=wall"}, wet, held},
             cause_case{{"left={ kind = \"sine\", amplitude = 1.5, period = 10.0 }", "right.kind=wall",
                         "model.kind=fv"},
                        wet, held},
         }) {
        const std::string cause = runner::likely_cause_of_non_finite(from_text(flat, c.sets), c.flags);
        EXPECT_NE(cause.find(c.expected), std::string::npos) << cause;
    }
    // And on a run: a 0.7 m sine over 1 m under runup.
    temp_dir dir;
    runner::run_request request;
    request.out = dir.file("run");
    std::string what;
    try {
        runner::run(from_text(flat, {"bathymetry.depth=1.0", "grid.nodes=41", "grid.dx=2.5", "time.dt=0.1",
                                     "time.steps=600", "left={ kind = \"sine\", amplitude = 0.7, period = 10.0 }",
                                     "right.kind=wall"}),
                    request);
    } catch (const runner::run_failure& e) {
        what = e.what();
    }
    EXPECT_NE(what.find("is not a finite number; the left end's sine holds its node at the incident wave and its "
                        "reflection, up to twice the amplitude from the datum, 1.4 m"),
              std::string::npos)
        << what;
}

}  // namespace

namespace {

// ------------------------------------------------------------ progress

TEST(ProgressBar, ShowsFractionStepTimeAndWhatRemains) {
    const std::string half = runner::progress_bar::line(500, 1000, 50.0, 10.0, -1, "step");
    EXPECT_NE(half.find("50.0 %"), std::string::npos) << half;
    EXPECT_NE(half.find("step 500/1000"), std::string::npos) << half;
    EXPECT_NE(half.find("t = 50.0 s"), std::string::npos) << half;
    EXPECT_NE(half.find("elapsed 10.0 s"), std::string::npos) << half;
    EXPECT_NE(half.find("remaining 10.0 s"), std::string::npos) << half;
    EXPECT_EQ(half.find("failed"), std::string::npos) << half;
    const std::string sweep = runner::progress_bar::line(3, 64, -1.0, 120.0, 1, "runs");
    EXPECT_NE(sweep.find("runs 3/64"), std::string::npos) << sweep;
    EXPECT_NE(sweep.find("failed 1"), std::string::npos) << sweep;
    EXPECT_NE(sweep.find("remaining 40.7 min"), std::string::npos) << sweep;
    EXPECT_EQ(sweep.find("t = "), std::string::npos) << sweep;
    // Nothing done yet: no estimate to give.
    EXPECT_NE(runner::progress_bar::line(0, 10, 0.0, 0.1, -1, "step").find("remaining ?"), std::string::npos);
}

}  // namespace

namespace {

// A driven wave's run-up without the start of the drive: the envelope and
// the summary count only the steps after output.extremes_after.
TEST(Physics, ExtremesAfterLeavesOutTheStartOfTheDrive) {
    temp_dir dir;
    const char* const beach = R"(
[model]
g = 9.81
[grid]
nodes = 201
dx = 5.0
[time]
dt = 0.1
steps = 6000
[bathymetry]
kind = "plane_beach"
offshore_depth = 5.0
slope = 0.01
[left]
kind = "sine"
amplitude = 0.2
period = 120.0
[right]
kind = "radiating"
[output]
format = ["text"]
snapshot_interval = 1000
)";
    const runner::run_summary all = run_into(dir, "all", beach);
    const runner::run_summary late = run_into(dir, "late", beach, {"output.extremes_after=300.0"});
    ASSERT_TRUE(all.highest.seen && late.highest.seen);
    EXPECT_GT(late.highest.time_s, 300.0);
    EXPECT_GT(late.lowest.time_s, 300.0);
    // The shoreline's run-up and run-down too.
    ASSERT_TRUE(late.runup.seen && late.rundown.seen);
    EXPECT_GT(late.runup.time_s, 300.0);
    EXPECT_GT(late.rundown.time_s, 300.0);
    EXPECT_LE(late.runup.z_cm, all.runup.z_cm);
    EXPECT_LE(late.highest.value_cm, all.highest.value_cm);
    EXPECT_GE(late.lowest.value_cm, all.lowest.value_cm);
    // The snapshots themselves are the same.
    EXPECT_EQ(read_file(dir.file("late/LEVEL.dat")), read_file(dir.file("all/LEVEL.dat")));
}

}  // namespace

namespace {

// output.extremes_after counts the steps that end after it, strictly: a
// step that ends exactly at it is left out (docs/scenarios.md). A hump of
// water 40 m wide let go at rest falls for its first 3 s (its top is
// 0.1 (1 - c t / 20 m) high until it has halved), so the highest level
// counted is that of the first step counted. Steps of 0.25 s end exactly
// at 0.5 s after two; every solver's step times land on it.
TEST(Physics, ExtremesAfterLeavesOutTheStepEndingExactlyThere) {
    temp_dir dir;
    const char* const hump = R"(
[grid]
nodes = 41
dx = 2.0
[time]
dt = 0.25
steps = 6
[bathymetry]
kind = "flat"
depth = 1.0
[initial]
kind = "profile"
x = [0, 20, 40, 60, 80]
level = [0, 0, 0.1, 0, 0]
velocity = [0, 0, 0, 0, 0]
[output]
format = ["netcdf"]
snapshot_steps = [6]
)";
    struct boundary_case {
        const char* model;
        const char* after;
        std::int64_t first_counted;
    };
    const std::vector<boundary_case> cases{
        {"runup", "0.49", 2}, {"runup", "0.5", 3}, {"fv", "0.49", 2},
        {"fv", "0.5", 3},     {"linear4", "0.49", 2}, {"linear4", "0.5", 3},
    };
    for (const boundary_case& c : cases) {
        const std::string name = std::string(c.model) + "_after_" + c.after;
        SCOPED_TRACE(name);
        const runner::run_summary s =
            run_into(dir, name, hump, {std::string("model.kind=") + c.model, std::string("output.extremes_after=") + c.after});
        ASSERT_TRUE(s.highest.seen);
        EXPECT_EQ(s.highest.step, c.first_counted);
        EXPECT_EQ(s.highest.time_s, 0.25 * double(c.first_counted));
        EXPECT_GE(s.lowest.step, c.first_counted);
    }
}

// The plane beach's log on a channel run reports the channel's extremes:
// the same highest level, and step, as its summary.
TEST(RunLog, BeachLogOfAChannelRunReportsItsExtremes) {
    temp_dir dir;
    const runner::run_summary s = run_into(dir, "run", R"(
[model]
kind = "linear4"
[grid]
nodes = 101
dx = 10.0
[time]
dt = 0.5
steps = 200
[bathymetry]
kind = "flat"
depth = 10.0
[initial]
kind = "solitary"
height = 0.2
crest = 300.0
[output]
format = ["text"]
log = "beach"
)");
    ASSERT_TRUE(s.highest.seen);
    const std::string log = read_file(dir.file("run/console.txt"));
    // List-directed: a blank before each number, two around a text.
    const std::string expected = "SLMAX= " + longwave::format_list_real(s.highest.value_cm) + "  at time M =  " +
                                 std::to_string(s.highest.step);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

}  // namespace
