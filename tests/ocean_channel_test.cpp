// The ocean channel: the fourth-order step against its known values, the
// built program end to end, and the wave where the long-wave speed puts it.
#include "ocean_channel.hpp"
#include "number_format.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ocean = longwave::ocean;
using longwave::testing::crlf_lines;
using longwave::testing::read_file;
using longwave::testing::run_program;
using longwave::testing::temp_dir;

double d(float x) { return static_cast<double>(x); }
float f32(double x) { return static_cast<float>(x); }

// The channel after the given number of steps.
std::unique_ptr<ocean::channel_state> after_steps(int steps) {
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    for (int mo = 1; mo <= steps; ++mo) ocean::channel_step(*s, mo);
    return s;
}

void expect_all_zero(const ocean::channel_state& s) {
    for (int i = 1; i <= ocean::nodes; ++i) {
        ASSERT_EQ(s.eta[i], 0.0f) << i;
        ASSERT_EQ(s.u[i], 0.0f) << i;
    }
}

TEST(ChannelStep, FirstThreeSteps) {
    auto s = after_steps(1);
    expect_all_zero(*s);  // phase 0: nothing moves

    ocean::channel_step(*s, 2);
    EXPECT_EQ(s->eta[1], f32(100.0 * d(f32(std::sin((d(ocean::two_pi_dt) * 1.0) * d(ocean::inv_period))))));
    EXPECT_NEAR(s->eta[1], 5.2335958f, 1e-6f);
    for (int i = 2; i <= ocean::nodes; ++i) {
        ASSERT_EQ(s->eta[i], 0.0f) << i;
        ASSERT_EQ(s->u[i], 0.0f) << i;
    }

    ocean::channel_step(*s, 3);
    EXPECT_NEAR(s->u[2], 0.0256708f, 1e-7f);
    EXPECT_NEAR(s->u[3], -0.0010696f, 1e-7f);  // the -1/24 term reaches back to node 1
    EXPECT_NEAR(s->eta[2], 0.0545103f, 1e-7f);
}

TEST(ChannelStep, EndOfTheDrivenPeriodAndTheFirstRadiatingStep) {
    auto s = after_steps(120);
    ocean::channel_step(*s, 121);
    // 2*pi only to 32-bit rounding: a small residue, not 0.
    EXPECT_NE(s->eta[1], 0.0f);
    EXPECT_NEAR(s->eta[1], 4.2e-05f, 0.5e-05f);
    const float u2 = s->u[2];
    EXPECT_NEAR(u2, -1.40685f, 1e-5f);
    ocean::channel_step(*s, 122);
    const float r = f32(std::sqrt(407700.0 * d(0.00101936795f)));
    EXPECT_NEAR(r, 20.386179f, 1e-5f);
    EXPECT_EQ(s->eta[1], f32(-(d(u2) * d(r))));
    EXPECT_NEAR(s->eta[1], 28.68f, 0.01f);
}

TEST(ChannelStep, OutsideNodesStayZeroThroughTheRun) {
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    // Through the last step, when the wave is at the right end.
    for (int mo = 1; mo <= ocean::n_steps; ++mo) {
        ocean::channel_step(*s, mo);
        ASSERT_EQ(s->eta[ocean::nodes], 0.0f) << mo;
        ASSERT_EQ(s->eta_new[ocean::nodes], 0.0f) << mo;
        ASSERT_EQ(s->u[1], 0.0f) << mo;
        ASSERT_EQ(s->u_new[1], 0.0f) << mo;
    }
}

TEST(ChannelStep, UniformLevelAtRestChangesNoVelocity) {
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    for (int i = 1; i <= 1000; ++i) s->eta[i] = 3.25f;
    ocean::channel_step(*s, 200);  // radiating left end: u(2) = 0 gives level 0 there
    for (int i = 2; i <= 1000; ++i) ASSERT_EQ(s->u[i], 0.0f) << i;
    // Levels up to node 998 see no flux; 999 and 1000 feel the radiating right end.
    for (int i = 2; i <= 998; ++i) ASSERT_EQ(s->eta[i], 3.25f) << i;
    EXPECT_EQ(s->eta[1], 0.0f);
    EXPECT_EQ(s->u[1001], f32(d(s->right_admittance) * 3.25));
}

// The right end: face 1001 carries out the wave that node 1000 holds at the
// start of the step; face 1000 and node 1000 take second-order differences,
// which reach no further than node 1001's fixed zero level and face 1001;
// face 999 and node 999 still take the fourth-order ones. Levels and
// velocities differ from node to node, so that a difference taken over
// other nodes, or a level of the step's end in place of its start, gives
// other values.
TEST(ChannelStep, RightEndNodesAndFaces) {
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    const float level[] = {1.5f, -2.25f, 4.0f, 7.5f, -3.0f};    // nodes 996..1000
    const float velocity[] = {0.5f, -1.25f, 2.0f, 0.75f, -0.5f};  // faces 997..1001
    for (int k = 0; k < 5; ++k) {
        s->eta[996 + k] = level[k];
        s->u[997 + k] = velocity[k];
    }
    const auto before = std::make_unique<ocean::channel_state>(*s);
    ocean::channel_step(*s, 300);

    const auto& e = before->eta;
    const double mf = d(ocean::momentum_factor), w24 = d(ocean::inv_24), cf = d(ocean::continuity_factor);
    EXPECT_EQ(s->u[1001], f32(d(before->right_admittance) * d(e[1000])));
    EXPECT_EQ(s->right_admittance, f32(std::sqrt(981.0 / 407700.0)));
    EXPECT_EQ(s->u[1000], f32(d(before->u[1000]) - (d(e[1000]) - d(e[999])) * mf));
    EXPECT_EQ(s->u[999],
              f32(d(before->u[999]) - ((27.0 * (d(e[999]) - d(e[998])) - (d(e[1000]) - d(e[997]))) * mf) * w24));
    const auto F = [&](int j) { return (407700.0 + 407700.0) * d(s->u[j]); };
    EXPECT_EQ(s->eta[1000], f32(d(e[1000]) + ((F(1000) - F(1001)) * 0.5) * cf));
    EXPECT_EQ(s->eta[999],
              f32(d(e[999]) - (((((F(1000) - F(999)) * 0.5) * 27.0) - ((F(1001) - F(998)) * 0.5)) * cf) * w24));
    EXPECT_EQ(s->eta[1001], 0.0f);
    EXPECT_EQ(s->eta_new[1001], 0.0f);
}

// Inputs found by search: the fourth-order sums give other bits when they
// are formed in float, or with the two factors of a line combined into one
// 32-bit constant beforehand.
TEST(ChannelStep, FourthOrderSumsInDoubleInTheWrittenOrder) {
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    // Momentum at face 4 from levels at nodes 2..5.
    const float levels[] = {8.018010139465332f, -7.7358808517456055f, -0.6186190247535706f, -5.068543434143066f};
    for (int i = 2; i <= 5; ++i) s->eta[i] = levels[i - 2];
    s->u[4] = 0.17504343390464783f;
    // Continuity at node 10 from the velocities of faces 9..12, under a flat
    // level at nodes 7..13 so that the step leaves those velocities as they are.
    const float velocities[] = {-0.07512645423412323f, 0.8186765313148499f, -1.771996259689331f, 1.9003982543945312f};
    const float flat = -9.542688369750977f;
    for (int i = 7; i <= 13; ++i) s->eta[i] = flat;
    for (int j = 9; j <= 12; ++j) s->u[j] = velocities[j - 9];
    const auto before = std::make_unique<ocean::channel_state>(*s);
    ocean::channel_step(*s, 300);

    const double mf = d(ocean::momentum_factor), w24 = d(ocean::inv_24), cf = d(ocean::continuity_factor);
    {
        const auto& e = before->eta;
        const int i = 4;
        const float expected =
            f32(d(before->u[i]) - ((27.0 * (d(e[i]) - d(e[i - 1])) - (d(e[i + 1]) - d(e[i - 2]))) * mf) * w24);
        EXPECT_EQ(s->u[i], expected);
        const float in_float = before->u[i] - ((27.0f * (e[i] - e[i - 1]) - (e[i + 1] - e[i - 2])) *
                                               ocean::momentum_factor) * ocean::inv_24;
        const float combined = f32(d(before->u[i]) - (27.0 * (d(e[i]) - d(e[i - 1])) - (d(e[i + 1]) - d(e[i - 2]))) *
                                                         d(ocean::momentum_factor * ocean::inv_24));
        EXPECT_NE(expected, in_float) << "case does not tell float from double";
        EXPECT_NE(expected, combined) << "case does not tell the orders apart";
    }
    {
        for (int j = 9; j <= 12; ++j) ASSERT_EQ(s->u[j], velocities[j - 9]);
        const auto F = [&](int j) { return (407700.0 + 407700.0) * d(s->u[j]); };
        const int i = 10;
        const float expected =
            f32(d(flat) - (((((F(i + 1) - F(i)) * 0.5) * 27.0) - ((F(i + 2) - F(i - 1)) * 0.5)) * cf) * w24);
        EXPECT_EQ(s->eta[i], expected);
        const auto Ff = [&](int j) { return (407700.0f + 407700.0f) * s->u[j]; };
        const float in_float =
            flat - (((((Ff(i + 1) - Ff(i)) * 0.5f) * 27.0f) - ((Ff(i + 2) - Ff(i - 1)) * 0.5f)) *
                    ocean::continuity_factor) * ocean::inv_24;
        const float combined = f32(d(flat) - ((((F(i + 1) - F(i)) * 0.5) * 27.0) - ((F(i + 2) - F(i - 1)) * 0.5)) *
                                                 d(ocean::continuity_factor * ocean::inv_24));
        EXPECT_NE(expected, in_float) << "case does not tell float from double";
        EXPECT_NE(expected, combined) << "case does not tell the orders apart";
    }
}

// One run of the built program, shared by the end-to-end checks.
class OceanChannelRun : public ::testing::Test {
protected:
    const longwave::testing::program_run& run_ = longwave::testing::shared_run(OCEAN_CHANNEL_EXE);
    std::vector<double> snapshot(std::size_t k) const {
        const auto lines = crlf_lines(read_file(run_.dir.file("f_higher.dat")));
        std::vector<double> v;
        for (std::size_t j = 0; j < 501; ++j) v.push_back(std::strtod(lines.at(501 * k + j).c_str(), nullptr));
        return v;
    }
};

TEST_F(OceanChannelRun, ConsoleAndSnapshotFile) {
    EXPECT_EQ(run_.result.exit_status, 0);
    EXPECT_EQ(run_.result.err, longwave::testing::end_message);
    const auto lines = crlf_lines(run_.result.out);
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[0], "9.99900047E-03  % done");
    EXPECT_EQ(lines[1], "1.00989902  % done");
    EXPECT_EQ(lines[100], "100.000000  % done");
    EXPECT_EQ(lines[101], "MO= 10002  DONE");

    const auto records = crlf_lines(read_file(run_.dir.file("f_higher.dat")));
    ASSERT_EQ(records.size(), 2004u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(records[501 * k + 500], " 0.00000000E+00");
    for (const std::string& r : records) {
        ASSERT_EQ(r[0], ' ');
        ASSERT_NE(r.back(), ' ');
    }
    // After step 120 the left end is still driven: its level is the sine of step 120.
    const float driven = f32(100.0 * d(f32(std::sin((d(ocean::two_pi_dt) * 119.0) * d(ocean::inv_period)))));
    EXPECT_EQ(records[0].substr(1), longwave::format_list_real(driven));
}

// The snapshots come after steps 120, 2000, 4000 and 6000: each holds the
// levels of every other node (1, 3, ..., 1001) as the step gives them here.
TEST_F(OceanChannelRun, SnapshotsAfterSteps120And2000And4000And6000) {
    const auto records = crlf_lines(read_file(run_.dir.file("f_higher.dat")));
    ASSERT_EQ(records.size(), 4u * 501u);
    const int steps[] = {120, 2000, 4000, 6000};
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    int mo = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        while (mo < steps[k]) ocean::channel_step(*s, ++mo);
        for (std::size_t j = 0; j < 501; ++j)
            ASSERT_EQ(records[501 * k + j].substr(1), longwave::format_list_real(s->eta[2 * j + 1]))
                << "snapshot " << k + 1 << " (step " << mo << "), node " << 2 * j + 1;
    }
}

struct crest {
    double position_km;
    double height_cm;
};

// The highest sample with a parabola through it and its two neighbours.
crest locate_crest(const std::vector<double>& level) {
    std::size_t top = 1;
    for (std::size_t j = 1; j + 1 < level.size(); ++j)
        if (level[j] > level[top]) top = j;
    const double a = level[top - 1], b = level[top], c = level[top + 1];
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    const double spacing_km = 20.0;
    return {(static_cast<double>(top) + offset) * spacing_km, b - 0.25 * (a - c) * offset};
}

TEST_F(OceanChannelRun, CrestTravelsAtTheLongWaveSpeed) {
    const double speed_km_s = std::sqrt(981.0 * 407700.0) * 1e-5;
    const int steps[] = {120, 2000, 4000, 6000};
    std::array<crest, 4> crests{};
    for (std::size_t k = 0; k < 4; ++k) {
        crests[k] = locate_crest(snapshot(k));
        // The level after step mo is that of time (mo - 1) * 5 s at the
        // driven end; the crest left it a quarter period (150 s) after the start.
        const double travel_s = (steps[k] - 1) * 5.0 - 150.0;
        const double predicted_km = speed_km_s * travel_s;
        std::printf("after step %4d: crest at %8.2f km (predicted %8.2f km), height %7.3f cm\n", steps[k],
                    crests[k].position_km, predicted_km, crests[k].height_cm);
        if (k > 0) {
            EXPECT_NEAR(crests[k].position_km, predicted_km, 10.0) << steps[k];
        }
    }
    for (std::size_t k = 2; k < 4; ++k) {
        const double measured = (crests[k].position_km - crests[k - 1].position_km) / (2000.0 * 5.0);
        std::printf("speed between steps %d and %d: %.4f km/s (sqrt(g h) = %.4f km/s)\n", steps[k - 1], steps[k],
                    measured, speed_km_s);
        EXPECT_NEAR(measured / speed_km_s, 1.0, 0.005);
    }
}

// What the radiating right end sends back. The one-period wave of about
// 100 cm reaches the right end at about step 10 000; by step 11 500 it has
// gone out, and the wave it sent back has come 150 nodes away from the end.
// The level of a wave that leaves a uniform channel without loss is u
// sqrt(h/g), so each node's level splits into the part that runs towards
// the right end and the part that runs back; the second one, measured
// against the incident crest, is the reflection. The boundary condition
// takes the level at node 1000, half a cell from face 1001, so it
// reflects about 10 % of this wave's height (a wall would send back all of
// it); the bound keeps that from growing.
TEST(ChannelRightEnd, LetsTheWaveLeaveWithASmallReflection) {
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    const double root = std::sqrt(407700.0 / 981.0);
    // Largest part of either direction over nodes 2..999; the velocity at
    // a node is the mean of its two faces.
    const auto parts = [&](double& towards_end, double& back) {
        towards_end = back = 0.0;
        for (int i = 2; i <= 999; ++i) {
            const double carried = 0.5 * (d(s->u[i]) + d(s->u[i + 1])) * root;
            towards_end = std::max(towards_end, std::fabs(0.5 * (d(s->eta[i]) + carried)));
            back = std::max(back, std::fabs(0.5 * (d(s->eta[i]) - carried)));
        }
    };
    int mo = 0;
    while (mo < 6000) ocean::channel_step(*s, ++mo);
    double incident = 0.0, back_before = 0.0;
    parts(incident, back_before);
    while (mo < 11500) ocean::channel_step(*s, ++mo);
    double left_over = 0.0, reflected = 0.0;
    parts(left_over, reflected);
    const double ratio = reflected / incident;
    std::printf("incident crest %.2f cm (share that seems to run back: %.2f cm); after step %d: reflected %.2f cm, "
                "left towards the end %.2f cm; reflection %.3f\n",
                incident, back_before, mo, reflected, left_over, ratio);
    EXPECT_GT(incident, 90.0);
    EXPECT_LT(left_over, 0.02 * incident) << "the wave did not leave";
    EXPECT_LT(ratio, 0.15);
}

}  // namespace
