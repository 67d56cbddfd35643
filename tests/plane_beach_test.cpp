// The plane beach: set-up, boundaries, the driver's step, and the built
// program run end to end in an empty directory.
#include "plane_beach.hpp"
#include "number_format.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace beach = longwave::beach;
using longwave::runup::level_extremes;
using longwave::runup::runup_state;
using longwave::testing::crlf_lines;
using longwave::testing::read_file;
using longwave::testing::run_program;
using longwave::testing::temp_dir;

runup_state built_beach() {
    runup_state s;
    beach::beach1(s);
    return s;
}

TEST(Beach, ProfileAndFaceDepths) {
    const runup_state s = built_beach();
    EXPECT_EQ(s.depth[1], 1000.0f);
    EXPECT_EQ(s.depth[200], 5.0f);
    EXPECT_EQ(s.depth[201], 0.0f);
    EXPECT_EQ(s.depth[202], -5.0f);
    EXPECT_EQ(s.depth[401], -1000.0f);
    EXPECT_EQ(s.depth_face[2], 997.5f);
    EXPECT_EQ(s.depth_face[201], 2.5f);
    EXPECT_EQ(s.depth_face[401], -997.5f);
    EXPECT_EQ(s.depth_face[1], 0.0f);
    for (int i = 1; i <= 401; ++i) EXPECT_EQ(s.eta[i], 0.0f);
}

TEST(Beach, AtRestNodesUpTo200AreWet) {
    runup_state s = built_beach();
    longwave::runup::classify_wet_dry(s, beach::constants);
    EXPECT_EQ(s.wet[200], 1);
    EXPECT_EQ(s.wet[201], 0);  // depth 0, level 0: below dry_limit
    longwave::runup::runuprundown(s, beach::constants);
    EXPECT_EQ(s.wet[201], 0);  // 0 + 0 is not above dry_limit
    EXPECT_EQ(s.eta[202], 5.0f);
}

TEST(Boundaries, SeawardSineLessTheOutgoingWave) {
    runup_state s = built_beach();
    beach::left_forcing(s, 1);
    EXPECT_EQ(s.eta[1], s.eta_new[1]);
    EXPECT_EQ(longwave::format_list_real(s.eta[1]), "0.209439501");  // 200 sin(0.00104719765)
    // Quarter period (1500 steps): the crest of the sine.
    beach::left_forcing(s, 1500);
    EXPECT_NEAR(s.eta[1], 200.0f, 1e-3f);
    // The outgoing wave lowers the level by u(2) * sqrt(h/g).
    s.eta[1] = 5.0f;
    s.u[2] = 10.0f;
    beach::left_forcing(s, 3000);  // sine near zero
    const float r = static_cast<float>(std::sqrt((5.0 + 995.0) * static_cast<double>(beach::constants.inv_g)));
    const float w = static_cast<float>(std::sin((static_cast<double>(beach::omega) * 3000.0) * static_cast<double>(0.100000001f)));
    EXPECT_EQ(s.eta[1], static_cast<float>(200.0 * static_cast<double>(w) - 10.0 * static_cast<double>(r)));
}

TEST(Boundaries, LandwardLevelStaysZeroOverDryLandAndRadiatesOverWater) {
    runup_state s = built_beach();
    s.eta[400] = 0.0f;  // sum -995 clamps to 0
    s.u[401] = 3.0f;
    beach::right_radiating(s);
    EXPECT_EQ(s.eta[401], 0.0f);
    EXPECT_EQ(s.eta_new[401], 0.0f);
    s.eta[400] = 1015.0f;  // 20 cm of water over node 400
    beach::right_radiating(s);
    const float r = static_cast<float>(std::sqrt(20.0 * static_cast<double>(beach::constants.inv_g)));
    EXPECT_EQ(s.eta[401], static_cast<float>(3.0 * static_cast<double>(r)));
}

TEST(Driver, ProgressPercentages) {
    EXPECT_EQ(longwave::format_list_real(beach::percent_done(1)), "3.33333341E-03");
    EXPECT_EQ(longwave::format_list_real(beach::percent_done(101)), "0.336666673");
    EXPECT_EQ(longwave::format_list_real(beach::percent_done(29901)), "99.6699982");
}

TEST(Driver, FirstStepFromRest) {
    runup_state s = built_beach();
    level_extremes extremes;
    beach::step(s, extremes, 1);
    // All interior levels are 0 at the start: slmin drops to 0, slmax stays.
    EXPECT_EQ(extremes.slmin, 0.0f);
    EXPECT_EQ(extremes.m_min, 1);
    EXPECT_EQ(extremes.slmax, 0.0f);
    EXPECT_EQ(extremes.m_max, 0);
    // The committed landward level is the radiated 0, not the ground.
    EXPECT_EQ(s.eta[401], 0.0f);
    EXPECT_EQ(s.eta[202], 5.0f);
    EXPECT_EQ(s.u[1], 0.0f);
    EXPECT_EQ(s.flux[1], 0.0f);
    EXPECT_GT(s.eta[1], 0.0f);
}

TEST(Driver, ExtremesAreTheFirstStepToReachThem) {
    level_extremes e;
    e.observe(3.0f, 5);
    e.observe(3.0f, 6);   // equal: not a new maximum
    e.observe(-1.0f, 7);
    e.observe(-1.0f, 8);  // equal: not a new minimum
    EXPECT_EQ(e.m_max, 5);
    EXPECT_EQ(e.m_min, 7);
    e.observe(std::nanf(""), 9);
    EXPECT_EQ(e.slmax, 3.0f);
    EXPECT_EQ(e.slmin, -1.0f);
}

// One run of the built program, shared by the end-to-end checks.
class PlaneBeachRun : public ::testing::Test {
protected:
    const longwave::testing::program_run& run_ = longwave::testing::shared_run(PLANE_BEACH_EXE);
};

TEST_F(PlaneBeachRun, ConsoleAndExitStatus) {
    EXPECT_EQ(run_.result.exit_status, 0);
    EXPECT_EQ(run_.result.err, longwave::testing::end_message);
    const auto lines = crlf_lines(run_.result.out);
    ASSERT_EQ(lines.size(), 303u);
    EXPECT_EQ(lines[0], "3.33333341E-03  % done");
    EXPECT_EQ(lines[1], "0.336666673  % done");
    EXPECT_EQ(lines[299], "99.6699982  % done");
    EXPECT_EQ(lines[300], "SLMAX= 306.502167  at time M =  9351");
    EXPECT_EQ(lines[301], "SLMIN= -306.593872  at time M =  11961");
    EXPECT_EQ(lines[302], "DONE");
    for (std::size_t k = 0; k < 300; ++k) {
        const float percent = beach::percent_done(static_cast<std::int32_t>(100 * k + 1));
        EXPECT_EQ(lines[k], longwave::format_list_real(percent) + "  % done");
    }
}

TEST_F(PlaneBeachRun, LevelFile) {
    const auto lines = crlf_lines(read_file(run_.dir.file("LEVEL.dat")));
    ASSERT_EQ(lines.size(), 120300u);
    for (const std::string& line : lines) ASSERT_EQ(line.size(), 28u) << line;
    // Snapshot 1 is step 100: the forcing level of step 100 at node 1.
    runup_state s = built_beach();
    level_extremes extremes;
    for (int m = 1; m <= 100; ++m) beach::step(s, extremes, m);
    const std::string forcing100 = longwave::format_e_field(s.eta[1], 14, 4, 0);
    EXPECT_EQ(lines[0], "    0.0000E+00" + forcing100);
    EXPECT_EQ(lines[201], "    0.1005E+01    0.5000E+01");  // node 202, dry
    for (std::size_t snap = 0; snap < 300; ++snap) {
        EXPECT_EQ(lines[401 * snap].substr(0, 14), "    0.0000E+00");
        EXPECT_EQ(lines[401 * snap + 400], "    0.2000E+01    0.0000E+00");  // node 401
    }
}

TEST_F(PlaneBeachRun, VelocityFile) {
    const auto lines = crlf_lines(read_file(run_.dir.file("VELOCITY.dat")));
    ASSERT_EQ(lines.size(), 120300u);
    for (std::size_t snap = 0; snap < 300; ++snap) EXPECT_EQ(lines[401 * snap], " 0.00000000E+00");
    for (const std::string& line : lines) {
        ASSERT_GE(line.size(), 2u);
        ASSERT_EQ(line[0], ' ');
        ASSERT_NE(line[1], ' ');
        ASSERT_NE(line.back(), ' ');
    }
}

// The wave runs up the beach and down again: the highest wet node of the
// snapshots rises above the still-water shoreline (node 201) and falls
// back below it, and the run-up stays within a plausible multiple of the
// incident amplitude.
TEST_F(PlaneBeachRun, ShorelineClimbsAndRecedes) {
    const auto lines = crlf_lines(read_file(run_.dir.file("LEVEL.dat")));
    ASSERT_EQ(lines.size(), 120300u);
    const runup_state s = built_beach();
    int highest = 0, lowest = 401;
    for (std::size_t snap = 0; snap < 300; ++snap) {
        int shore = 0;
        for (int i = 2; i <= 400; ++i) {
            const double level = std::strtod(lines[401 * snap + static_cast<std::size_t>(i - 1)].c_str() + 14, nullptr);
            // A wet node's water column is at least dry_limit; E14.4 keeps
            // four digits, so a node counts as wet above 1 cm of water.
            if (level + static_cast<double>(s.depth[i]) > 1.0) shore = i;
        }
        highest = std::max(highest, shore);
        lowest = std::min(lowest, shore);
    }
    EXPECT_GT(highest, 210);  // at least 50 cm above the still-water line
    EXPECT_LT(lowest, 195);   // at least 25 cm below it
    const auto console = crlf_lines(run_.result.out);
    ASSERT_EQ(console.size(), 303u);
    const double slmax = std::strtod(console[300].c_str() + 6, nullptr);
    EXPECT_GT(slmax, 100.0);
    EXPECT_LT(slmax, 500.0);
}

}  // namespace
