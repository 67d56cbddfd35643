// The parabolic bay: set-up and exact solution against their known values,
// the bay's momentum variant on small grids, the double shoreline pass, and
// the built program beside its exact solution.
#include "grid_fixture.hpp"
#include "parabolic_bay.hpp"
#include "number_format.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace bay = longwave::bay;
using longwave::runup::runup_state;
using longwave::runup::solver_constants;
using longwave::testing::crlf_lines;
using longwave::testing::read_file;
using longwave::testing::run_program;
using longwave::testing::temp_dir;

std::string list_text(float x) { return longwave::format_list_real(x); }

runup_state built_bay() {
    runup_state s;
    bay::parabolic(s);
    return s;
}

// Indices of the first and last node with flag 1.
std::pair<int, int> wet_range(const runup_state& s) {
    int first = 0, last = 0;
    for (int i = 1; i <= bay::constants.N; ++i)
        if (s.wet[i] == 1) {
            if (first == 0) first = i;
            last = i;
        }
    return {first, last};
}

TEST(BaySetUp, DepthsLevelsAndFaceDepths) {
    const runup_state s = built_bay();
    EXPECT_EQ(s.depth[80], 200000.0f);
    EXPECT_EQ(list_text(s.depth[79]), "199949.609");
    EXPECT_EQ(s.depth[81], s.depth[79]);
    EXPECT_EQ(list_text(s.depth[1]), "-114487.281");
    EXPECT_EQ(list_text(s.depth[161]), "-130612.250");
    EXPECT_EQ(list_text(s.depth[143]), "-2.40070233E-03");
    EXPECT_EQ(s.depth[17], s.depth[143]);
    EXPECT_EQ(list_text(s.eta[80]), "-5039.05322");
    EXPECT_EQ(list_text(s.eta[1]), "-84656.0938");
    EXPECT_EQ(list_text(s.eta[161]), "76593.6094");
    EXPECT_EQ(s.depth_face[2], -110531.625f);
    for (int i = 1; i <= 161; ++i) EXPECT_EQ(s.eta_new[i], s.eta[i]);
}

TEST(BaySetUp, ThirtyTwoBitSumsDecideTheFirstWetRange) {
    runup_state s = built_bay();
    longwave::runup::classify_wet_dry(s, bay::constants);
    EXPECT_EQ(s.total_depth[27], -0.0078125f);
    EXPECT_EQ(s.total_depth[153], 0.0078125f);
    EXPECT_EQ(wet_range(s), std::make_pair(28, 153));
    for (int i = 28; i <= 153; ++i) EXPECT_EQ(s.wet[i], 1) << i;
}

std::pair<int, int> analytic_wet_range(const bay::exact_solution& e, const runup_state& s) {
    int first = 0, last = 0;
    for (int i = 1; i <= 161; ++i)
        if (e.eta_analytic[i] != -s.depth[i]) {
            if (first == 0) first = i;
            last = i;
        }
    return {first, last};
}

TEST(BayExactSolution, WetRangesAndLevels) {
    const runup_state s = built_bay();
    bay::exact_solution e;
    bay::analytic(e, s, 1);
    EXPECT_EQ(analytic_wet_range(e, s), std::make_pair(27, 152));
    EXPECT_EQ(e.eta_analytic[1], 114487.28125f);
    EXPECT_EQ(e.eta_analytic[161], 130612.25f);
    EXPECT_NEAR(e.eta_analytic[50], -35273.2f, 0.1f);
    EXPECT_NEAR(e.eta_analytic[80], -5039.0f, 0.5f);

    bay::analytic(e, s, 500);
    EXPECT_NEAR(e.eta_analytic[80], -0.01f, 0.05f);
    bay::analytic(e, s, 1000);
    EXPECT_EQ(analytic_wet_range(e, s), std::make_pair(8, 133));
    EXPECT_NEAR(e.eta_analytic[80], -5039.0f, 1.0f);
    EXPECT_NEAR(e.phase, 3.14159f, 0.01f);
    for (int m = 1; m <= 3000; m += 37) {
        bay::analytic(e, s, m);
        ASSERT_EQ(e.eta_analytic[1], -s.depth[1]) << m;
        ASSERT_EQ(e.eta_analytic[161], -s.depth[161]) << m;
    }
}

// The bay's constants on a grid of five nodes.
constexpr solver_constants five = [] {
    solver_constants c = bay::constants;
    c.N = 5;
    return c;
}();

runup_state grid(std::initializer_list<float> depth, std::initializer_list<float> eta, std::initializer_list<int> wet) {
    return longwave::testing::small_grid(depth, eta, wet, five.N);
}

double d(float x) { return static_cast<double>(x); }
float f32(double x) { return static_cast<float>(x); }

TEST(BayVelocity, EndFacesCloseWhileANodeBesideThemIsDry) {
    const struct {
        int wet1, wet2, wet4, wet5;
        bool face2_open, face5_open;
    } cases[] = {
        {1, 1, 1, 1, true, true},
        {0, 1, 1, 1, false, true},
        {1, 0, 1, 1, false, true},
        {1, 1, 0, 1, true, false},
        {1, 1, 1, 0, true, false},
    };
    for (const auto& c : cases) {
        // Deep water everywhere, so rule 5 never closes a face here.
        runup_state s = grid({1e5f, 1e5f, 1e5f, 1e5f, 1e5f}, {10.0f, 20.0f, 0.0f, 40.0f, 50.0f},
                             {c.wet1, c.wet2, 1, c.wet4, c.wet5});
        s.u[2] = 3.0f;
        s.u[5] = -3.0f;
        bay::velocity(s, five);
        const float face2 = f32(3.0 - d(five.g_dt_dx) * (20.0 - 10.0));
        const float face5 = f32(-3.0 - d(five.g_dt_dx) * (50.0 - 40.0));
        SCOPED_TRACE(testing::Message() << c.wet1 << c.wet2 << c.wet4 << c.wet5);
        EXPECT_EQ(s.u_new[2], c.face2_open ? face2 : 0.0f);
        EXPECT_EQ(s.u_new[5], c.face5_open ? face5 : 0.0f);
    }
}

TEST(BayVelocity, NoFrictionAndNoDepthInTheMomentumStep) {
    // A face between two wet nodes whose water column is negative is
    // computed like any other; the core would divide by a depth there.
    runup_state s = grid({-50.0f, -50.0f, -50.0f, -50.0f, -50.0f}, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, {1, 1, 1, 1, 1});
    s.u[3] = 100.0f;
    s.u[4] = 100.0f;
    bay::velocity(s, five);
    const float adv3 = f32(d(five.dt_dx) * (100.0 * (100.0 - 0.0)));
    EXPECT_EQ(s.u_new[3], f32((100.0 - d(adv3)) + d(five.g_dt_dx) * (0.0 - 1.0)));
    EXPECT_EQ(s.u_new[4], f32((100.0 - 0.0) + d(five.g_dt_dx) * (1.0 - 0.0)));
}

TEST(BayVelocity, AdvectionIsRoundedBeforeItIsSubtracted) {
    runup_state s = grid({1e5f, 1e5f, 1e5f, 1e5f, 1e5f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {1, 1, 1, 1, 1});
    // adv nearly cancels u, so the rounding of adv shows in the result.
    s.u[2] = 0.5f;
    s.u[3] = 100000.0f;
    s.u[4] = 0.0f;
    bay::velocity(s, five);
    const double u = d(s.u[3]);
    const float adv = f32(d(five.dt_dx) * (u * (u - 0.5)));
    EXPECT_EQ(s.u_new[3], f32((u - d(adv)) + 0.0));
    EXPECT_NE(s.u_new[3], f32(u - d(five.dt_dx) * (u * (u - 0.5)))) << "case does not tell a stored adv from a double one";
}

TEST(BayVelocity, RestAndTheCoreClosing) {
    // A level the same everywhere and no motion: nothing moves.
    runup_state rest = grid({1e5f, 1e5f, 1e5f, 1e5f, 1e5f}, {7.0f, 7.0f, 7.0f, 7.0f, 7.0f}, {1, 1, 1, 1, 1});
    bay::velocity(rest, five);
    longwave::runup::cont(rest, five);
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(rest.u_new[i], 0.0f);
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(rest.eta_new[i], 7.0f);

    // Node 3 dry at 5 cm; node 2's water exactly at that ground: face 3
    // closed; node 4 dry too: face 4 closed between two dry nodes.
    runup_state s = grid({1e5f, 1e5f, -5.0f, -5.0f, 1e5f}, {0.0f, 5.0f, 5.0f, 5.0f, 0.0f}, {1, 1, 0, 0, 1});
    s.u[3] = s.u_new[3] = 9.0f;
    s.u[4] = s.u_new[4] = 9.0f;
    bay::velocity(s, five);
    EXPECT_EQ(s.u_new[3], 0.0f);
    EXPECT_EQ(s.u_new[4], 0.0f);
    s.eta[2] = 6.0f;  // above the ground: face 3 keeps its velocity
    s.u_new[3] = 9.0f;
    bay::velocity(s, five);
    EXPECT_EQ(s.u_new[3], 9.0f);
}

TEST(BayShoreline, ThresholdAndFloodingSpeed) {
    // Node 3's water stands 0.0011 cm, then exactly dry_limit, above the ground of node 4.
    runup_state above = grid({1e5f, 1e5f, 0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, 0.0011f, 0.0f, 100.0f}, {0, 0, 1, 0, 0});
    above.depth[2] = -5.0f;  // node 2 out of reach: only face 4 opens
    above.eta[2] = 5.0f;
    longwave::runup::runuprundown(above, five);
    EXPECT_EQ(above.wet[4], 1);
    EXPECT_EQ(above.u[4], f32(std::sqrt(981.0 * d(0.0011f))));
    EXPECT_NEAR(above.u[4], 1.04f, 0.01f);

    runup_state exact = grid({1e5f, 1e5f, 0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, five.dry_limit, 0.0f, 100.0f}, {0, 0, 1, 0, 0});
    exact.depth[2] = -5.0f;
    exact.eta[2] = 5.0f;
    longwave::runup::runuprundown(exact, five);
    EXPECT_EQ(exact.wet[4], 0);
}

TEST(BayShoreline, SecondPassFloodsTheNeighbourOfANodeFloodedBackwards) {
    // Water at node 4 over a bed that falls away towards node 1: the first
    // pass floods node 3 from node 4 (rule 2 of i = 4), already past node 3,
    // so node 2 is flooded from node 3 only by the second pass.
    runup_state s = grid({-100.0f, 3.0f, 2.0f, 10.0f, -100.0f}, {100.0f, -3.0f, -2.0f, 0.0f, 100.0f}, {0, 0, 0, 1, 0});
    runup_state once = s;
    longwave::runup::runuprundown(once, five);
    EXPECT_EQ(once.wet[3], 1);
    EXPECT_EQ(once.wet[2], 0);
    runup_state twice = once;
    longwave::runup::runuprundown(twice, five);
    EXPECT_EQ(twice.wet[2], 1);
    // Node 3's level is its ground (-2), 1 cm above node 2's ground (-3).
    EXPECT_EQ(twice.u[3], twice.u[4]);  // node 4 beyond is wet: copies its face
    EXPECT_EQ(twice.u[4], once.u[4]);   // faces opened by the first pass stay as they are
    EXPECT_EQ(once.u[4], -f32(std::sqrt(981.0 * 2.0)));

}

// The bay's whole grid as land one metre high, with the water and the bed
// of the five-node case above at nodes 80 to 82.
runup_state pond_on_land() {
    runup_state s;
    const int N = bay::constants.N;
    for (int i = 1; i <= N; ++i) {
        s.depth[i] = -100.0f;
        s.eta[i] = 100.0f;
    }
    const float depth[] = {3.0f, 2.0f, 10.0f}, level[] = {-3.0f, -2.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        s.depth[80 + k] = depth[k];
        s.eta[80 + k] = level[k];
    }
    for (int i = 2; i <= N; ++i) s.depth_face[i] = f32(0.5 * (d(s.depth[i]) + d(s.depth[i - 1])));
    for (int i = 1; i <= N; ++i) s.eta_new[i] = s.eta[i];
    return s;
}

TEST(BayStep, TheSecondShorelinePassFloodsWhatTheFirstCouldNotReach) {
    // One pass from the classification floods node 81 from node 82 and
    // leaves node 80 dry: the case needs the second pass.
    runup_state once = pond_on_land();
    longwave::runup::classify_wet_dry(once, bay::constants);
    longwave::runup::runuprundown(once, bay::constants);
    ASSERT_EQ(once.wet[81], 1);
    ASSERT_EQ(once.wet[80], 0);

    runup_state s = pond_on_land();
    longwave::runup::level_extremes extremes;
    bay::step(s, extremes, 1);
    for (int i = 1; i <= bay::constants.N; ++i) EXPECT_EQ(s.wet[i], i >= 80 && i <= 82 ? 1 : 0) << i;
    // Node 80 is wet in this step's momentum and continuity: water flows
    // into it through face 81, and its level rises above its ground.
    EXPECT_LT(s.u[81], 0.0f);
    EXPECT_GT(s.eta[80], -3.0f);
    EXPECT_EQ(s.eta[79], 100.0f);
}

// One run of the built program, shared by the end-to-end checks.
class ParabolicBayRun : public ::testing::Test {
protected:
    const longwave::testing::program_run& run_ = longwave::testing::shared_run(PARABOLIC_BAY_EXE);
};

TEST_F(ParabolicBayRun, Console) {
    EXPECT_EQ(run_.result.exit_status, 0);
    EXPECT_EQ(run_.result.err, longwave::testing::end_message);
    const auto lines = crlf_lines(run_.result.out);
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "3.33333313E-02  % done  Slevels  -352.733704 0.00000000E+00");
    EXPECT_EQ(lines[29].substr(0, 19), "96.6999969  % done ");
    EXPECT_EQ(lines[30], "SLMAX= 122499.375  at time step  1");
    EXPECT_EQ(lines[31], "SLMIN= -58453.0078  at time step  1");
    EXPECT_EQ(lines[32], " DONE");
}

TEST_F(ParabolicBayRun, SnapshotsBeginAndEndWithTheDryEnds) {
    const auto level = crlf_lines(read_file(run_.dir.file("LEVEL_ANALYTIC_PARAB.dat")));
    const auto exact = crlf_lines(read_file(run_.dir.file("level_analytic.dat")));
    ASSERT_EQ(level.size(), 9660u);
    ASSERT_EQ(exact.size(), 9660u);
    for (std::size_t k = 0; k < 60; ++k) {
        EXPECT_EQ(level[161 * k], "    0.0000E+00   -0.8466E+05    0.1145E+06");
        EXPECT_EQ(level[161 * k + 160], "    0.1600E+03    0.7659E+05    0.1306E+06");
        EXPECT_EQ(exact[161 * k], "    0.0000E+00    0.1145E+06");
        EXPECT_EQ(exact[161 * k + 160], "    0.1600E+03    0.1306E+06");
    }
    for (std::size_t r = 0; r < 9660; ++r) {
        ASSERT_EQ(level[r].size(), 42u);
        ASSERT_EQ(exact[r].size(), 28u);
        // The exact level appears identically in both files.
        ASSERT_EQ(level[r].substr(0, 14), exact[r].substr(0, 14));
        ASSERT_EQ(level[r].substr(28), exact[r].substr(14));
        ASSERT_EQ(std::strtod(level[r].c_str(), nullptr), static_cast<double>(r % 161)) << r;
    }
}

// The snapshots come after steps 1, 51, 101, ..., 2951: one in fifty steps,
// the first after the first step. Each holds the levels and the exact
// levels of that step as the kernels give them here.
TEST_F(ParabolicBayRun, SnapshotsAfterStepOneAndEveryFiftiethStepFromThere) {
    const auto level = crlf_lines(read_file(run_.dir.file("LEVEL_ANALYTIC_PARAB.dat")));
    const auto exact = crlf_lines(read_file(run_.dir.file("level_analytic.dat")));
    ASSERT_EQ(level.size(), 161u * 60u);
    ASSERT_EQ(exact.size(), 161u * 60u);
    runup_state s = built_bay();
    bay::exact_solution e;
    longwave::runup::level_extremes extremes;
    std::size_t snapshot = 0;
    for (std::int32_t m = 1; m <= 2951; ++m) {
        bay::analytic(e, s, m);
        bay::step(s, extremes, m);
        if (m != 1 + 50 * static_cast<std::int32_t>(snapshot)) continue;
        for (int i = 1; i <= 161; ++i) {
            const std::size_t r = 161 * snapshot + static_cast<std::size_t>(i - 1);
            const std::string e14 = longwave::format_e_field(e.eta_analytic[i], 14, 4, 0);
            ASSERT_EQ(level[r].substr(14), longwave::format_e_field(s.eta[i], 14, 4, 0) + e14)
                << "snapshot " << snapshot + 1 << " (step " << m << "), node " << i;
            ASSERT_EQ(exact[r].substr(14), e14) << "snapshot " << snapshot + 1 << " (step " << m << "), node " << i;
        }
        ++snapshot;
    }
    EXPECT_EQ(snapshot, 60u);
}

// How far the computed level lies from the exact one, per snapshot: over
// all nodes that both call wet, and over the inner ones, at least three
// nodes from either shoreline. Next to a shoreline the ground rises by up
// to 60 m per node, and a shoreline that lags the exact one by a fraction of
// a node shows there as a difference of metres. Inside the water body the
// difference grows steadily with the phase lag of the computed oscillation,
// from 0.1 m after step 1 to 13.2 m at step 2951, against a surface that
// swings by about 800 m at the shores. The bounds sit above the largest
// values of the run (26.4 m and 13.2 m) by a margin that a fault in a pass
// would exceed.
TEST_F(ParabolicBayRun, ComputedLevelFollowsTheExactOne) {
    const auto level = crlf_lines(read_file(run_.dir.file("LEVEL_ANALYTIC_PARAB.dat")));
    ASSERT_EQ(level.size(), 9660u);
    const runup_state s = built_bay();
    double largest = 0.0, largest_inner = 0.0;
    for (std::size_t k = 0; k < 60; ++k) {
        std::array<double, 162> difference{};
        std::array<bool, 162> both_wet{};
        for (int i = 2; i <= 160; ++i) {
            const std::string& rec = level[161 * k + static_cast<std::size_t>(i - 1)];
            const double computed = std::strtod(rec.substr(14, 14).c_str(), nullptr);
            const double analytic = std::strtod(rec.substr(28, 14).c_str(), nullptr);
            const double ground = -static_cast<double>(s.depth[i]);
            // E14.4 keeps four digits: wet means clearly above the ground.
            both_wet[static_cast<std::size_t>(i)] = computed - ground > 1.0 && analytic - ground > 1.0;
            difference[static_cast<std::size_t>(i)] = std::fabs(computed - analytic);
        }
        double worst = 0.0, worst_inner = 0.0;
        for (std::size_t i = 2; i <= 160; ++i) {
            if (!both_wet[i]) continue;
            worst = std::max(worst, difference[i]);
            bool inner = i >= 5 && i <= 157;
            for (std::size_t j = i - 3; inner && j <= i + 3; ++j) inner = both_wet[j];
            if (inner) worst_inner = std::max(worst_inner, difference[i]);
        }
        std::printf("snapshot %2zu (step %4zu): max |computed - exact| %7.1f cm, inner nodes %7.1f cm\n", k + 1,
                    50 * k + 1, worst, worst_inner);
        largest = std::max(largest, worst);
        largest_inner = std::max(largest_inner, worst_inner);
        if (k == 0) {
            EXPECT_LT(worst, 50.0);  // one step from the exact initial state
        }
    }
    EXPECT_LT(largest, 3000.0);
    EXPECT_LT(largest_inner, 1500.0);
}

}  // namespace
