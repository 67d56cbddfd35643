// The passes of the runup core on grids of five nodes. Where a result
// depends on the order of evaluation, the case is chosen so that the other
// orders (or float arithmetic) give other bits, and the test shows it.
#include "grid_fixture.hpp"
#include "plane_beach.hpp"
#include "runup_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using longwave::runup::runup_state;
using longwave::runup::solver_constants;

double d(float x) { return static_cast<double>(x); }
float f32(double x) { return static_cast<float>(x); }

// The plane beach's coefficients on a grid of five nodes.
constexpr solver_constants five = [] {
    solver_constants c = longwave::beach::constants;
    c.N = 5;
    return c;
}();

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

runup_state grid(std::initializer_list<float> depth, std::initializer_list<float> eta = {},
                 std::initializer_list<int> wet = {}) {
    return longwave::testing::small_grid(depth, eta, wet, five.N);
}

// ---------------------------------------------------------------- classify

TEST(ClassifyWetDry, ThresholdIsStrictAndDryNodesSitOnTheirGround) {
    const float below = std::nextafter(five.dry_limit, 0.0f);
    runup_state s = grid({0.0f, 0.0f, -1000.0f, 10.0f, 0.0f}, {five.dry_limit, below, 0.0f, -10.0f, 2.0f},
                         {0, 1, 1, 1, 0});
    longwave::runup::classify_wet_dry(s, five);
    EXPECT_EQ(s.wet[1], 1);  // exactly dry_limit: wet
    EXPECT_EQ(s.wet[2], 0);
    EXPECT_EQ(s.eta[2], 0.0f);
    EXPECT_EQ(s.total_depth[2], below);  // the sum that made it dry is kept
    EXPECT_EQ(s.wet[3], 0);              // land, as node 401 of the beach in step 1
    EXPECT_EQ(s.eta[3], 1000.0f);
    EXPECT_EQ(s.total_depth[3], -1000.0f);
    EXPECT_EQ(s.wet[4], 0);
    EXPECT_EQ(s.eta[4], -10.0f);
    EXPECT_EQ(s.wet[5], 1);
    EXPECT_EQ(s.eta[5], 2.0f);
}

TEST(ClassifyWetDry, NotANumberLeavesFlagAndLevelAlone) {
    runup_state s = grid({1.0f, nan, 1.0f, 1.0f, 1.0f}, {nan, 3.0f, 0.0f, 0.0f, 0.0f}, {1, 0, 1, 1, 1});
    longwave::runup::classify_wet_dry(s, five);
    EXPECT_EQ(s.wet[1], 1);
    EXPECT_TRUE(std::isnan(s.eta[1]));
    EXPECT_EQ(s.wet[2], 0);
    EXPECT_EQ(s.eta[2], 3.0f);
    EXPECT_TRUE(std::isnan(s.total_depth[2]));
}

TEST(ClassifyWetDry, TotalDepthIsTheSumRoundedOnce) {
    // 1 + 2^-24 is not a float: the sum rounds to 1 (ties to even)...
    runup_state s = grid({1.0f, 1.0f}, {0x1p-24f, 0x1.8p-24f});
    longwave::runup::classify_wet_dry(s, five);
    EXPECT_EQ(s.total_depth[1], 1.0f);
    // ...and 1 + 1.5 * 2^-24 to the next float above 1.
    EXPECT_EQ(s.total_depth[2], 1.0f + 0x1p-23f);
}

TEST(CommitNewState, CopiesBothPairsExactly) {
    runup_state s;
    for (int i = 1; i <= 5; ++i) {
        s.eta_new[i] = 0.1f * static_cast<float>(i);
        s.u_new[i] = -static_cast<float>(i);
    }
    s.eta_new[3] = nan;
    longwave::runup::commit_new_state(s, five);
    for (int i = 1; i <= 5; ++i) {
        if (i != 3) {
            EXPECT_EQ(s.eta[i], s.eta_new[i]);
        }
        EXPECT_EQ(s.u[i], s.u_new[i]);
    }
    EXPECT_TRUE(std::isnan(s.eta[3]));
}

// -------------------------------------------------------------------- cont

TEST(Cont, UpwindLevelAndClosedFaces) {
    // All wet, flat bed of 100 cm: face 2 flows forward, face 3 back, face 4 still.
    runup_state s = grid({100.0f, 100.0f, 100.0f, 100.0f, 100.0f}, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f},
                         {1, 1, 1, 1, 0});
    s.flux[1] = 7.0f;  // stale value: reset by the pass
    s.u_new[2] = 10.0f;
    s.u_new[3] = -10.0f;
    s.u_new[4] = 0.0f;
    s.u_new[5] = 50.0f;  // node 5 dry: no flux whatever the velocity
    s.eta_new[1] = -1.0f;
    s.eta_new[5] = -5.0f;
    longwave::runup::cont(s, five);
    EXPECT_EQ(s.flux[1], 0.0f);
    EXPECT_EQ(s.flux[2], 10.0f * 1.0f + 10.0f * 100.0f);    // upstream node 1
    EXPECT_EQ(s.flux[3], -10.0f * 3.0f + -10.0f * 100.0f);  // upstream node 3
    EXPECT_EQ(s.flux[4], 0.0f);
    EXPECT_EQ(s.flux[5], 0.0f);
    EXPECT_EQ(s.eta_new[2], f32(2.0 - d(five.dt_dx) * (-1030.0 - 1010.0)));
    EXPECT_EQ(s.eta_new[3], f32(3.0 - d(five.dt_dx) * (0.0 + 1030.0)));
    EXPECT_EQ(s.eta_new[4], 4.0f);
    // The end levels belong to the boundaries.
    EXPECT_EQ(s.eta_new[1], -1.0f);
    EXPECT_EQ(s.eta_new[5], -5.0f);
}

TEST(Cont, DryNodeBetweenClosedFacesKeepsItsGround) {
    runup_state s = grid({100.0f, 100.0f, -20.0f, 100.0f, 100.0f}, {0.0f, 0.0f, 20.0f, 0.0f, 0.0f},
                         {1, 1, 0, 1, 1});
    s.u_new[3] = 30.0f;
    s.u_new[4] = -30.0f;
    longwave::runup::cont(s, five);
    EXPECT_EQ(s.flux[3], 0.0f);
    EXPECT_EQ(s.flux[4], 0.0f);
    EXPECT_EQ(s.eta_new[3], 20.0f);
}

TEST(Cont, SumsAreFormedInDoubleInTheWrittenOrder) {
    // Inputs found by search: float arithmetic gives other bits for both
    // the flux through face 2 and the new level of node 2.
    runup_state s = grid({0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {2.867661714553833f, 1.4247872829437256f, 0.3173028826713562f},
                         {1, 1, 1, 1, 1});
    s.depth_face[2] = 868.5482177734375f;
    s.depth_face[3] = 990.825439453125f;
    s.u_new[2] = 8.85180950164795f;
    s.u_new[3] = -80.05953216552734f;
    longwave::runup::cont(s, five);

    const double v2 = d(s.u_new[2]);
    const double v3 = d(s.u_new[3]);
    const float flux2 = f32(v2 * d(s.eta[1]) + 0.0 * d(s.eta[2]) + v2 * d(s.depth_face[2]));
    const float flux3 = f32(0.0 * d(s.eta[2]) + v3 * d(s.eta[3]) + v3 * d(s.depth_face[3]));
    EXPECT_EQ(s.flux[2], flux2);
    EXPECT_EQ(s.flux[3], flux3);
    const float flux2_in_float = s.u_new[2] * s.eta[1] + s.u_new[2] * s.depth_face[2];
    EXPECT_NE(s.flux[2], flux2_in_float) << "case does not tell float from double";
    const float expected = f32(d(s.eta[2]) - d(five.dt_dx) * (d(flux3) - d(flux2)));
    EXPECT_EQ(s.eta_new[2], expected);
    const float level_in_float = s.eta[2] - five.dt_dx * (flux3 - flux2);
    EXPECT_NE(expected, level_in_float) << "case does not tell float from double";
}

// ---------------------------------------------------------------- velocity

// Friction term of a face with velocity u over divisor h.
double friction(float u, double h) {
    return (d(five.dt_cf) * d(u)) * std::fabs(d(u)) / h;
}

TEST(Velocity, FaceTwoIsAlwaysComputedAndStoresTheBoundedDepth) {
    const struct {
        float eta1, eta2, depth1, depth2;
        int wet1, wet2;
        float stored;
    } cases[] = {
        {0.0f, 0.0f, 100.0f, 100.0f, 1, 1, 100.0f},  // deep: depth itself
        {0.0f, 0.0f, 5.0f, 5.0f, 1, 1, 5.0f},        // exactly the bound
        {0.0f, 0.0f, 4.0f, 4.0f, 1, 1, 5.0f},        // shallower: the bound
        {2.0f, 0.0f, 1.0f, 1.0f, 0, 0, 5.0f},        // both dry: computed all the same
    };
    for (const auto& c : cases) {
        runup_state s = grid({c.depth1, c.depth2, 100.0f, 100.0f, 100.0f}, {c.eta1, c.eta2}, {c.wet1, c.wet2, 1, 1, 1});
        s.u[2] = 20.0f;
        s.u_new[2] = 999.0f;
        longwave::runup::velocity(s, five);
        SCOPED_TRACE(c.depth1);
        EXPECT_EQ(s.total_depth_face[2], c.stored);
        EXPECT_EQ(s.u_new[2], f32((20.0 - d(five.g_dt_dx) * (d(c.eta2) - d(c.eta1))) - friction(20.0f, d(c.stored))));
    }
}

TEST(Velocity, InteriorFacesStoreTheUnboundedDepthButDivideByTheBound) {
    // Face 3 has 3 cm of water, face 4 exactly 5 cm, both below or at the bound.
    runup_state s = grid({100.0f, 3.0f, 3.0f, 7.0f, 100.0f}, {0.0f, 0.0f, 0.0f, -2.0f, 0.0f}, {1, 1, 1, 1, 1});
    s.u[3] = 40.0f;
    s.u[4] = 40.0f;
    s.u[2] = 40.0f;
    s.u[5] = 40.0f;
    longwave::runup::velocity(s, five);
    EXPECT_EQ(s.total_depth_face[3], 3.0f);
    EXPECT_EQ(s.total_depth_face[4], 4.0f);
    const double pressure4 = d(five.g_dt_dx) * (-2.0 - 0.0);
    EXPECT_EQ(s.u_new[3], f32((40.0 - 0.0) - 0.0 - friction(40.0f, 5.0)));
    EXPECT_EQ(s.u_new[4], f32((40.0 - 0.0) - pressure4 - friction(40.0f, 5.0)));
    // Face N divides by face 4's stored depth as it stands, without the bound.
    EXPECT_EQ(s.u_new[5], f32((40.0 - d(five.g_dt_dx) * (0.0 - -2.0)) - friction(40.0f, 4.0)));
}

TEST(Velocity, RestStaysAtRest) {
    runup_state s = grid({100.0f, 80.0f, 60.0f, 40.0f, 20.0f}, {}, {1, 1, 1, 1, 1});
    longwave::runup::velocity(s, five);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.u_new[i], 0.0f) << i;
}

TEST(Velocity, AdvectionIsUpwindAndRoundedBeforeItIsSubtracted) {
    const struct {
        float u2, u3, u4;
    } cases[] = {
        // adv nearly cancels u, so its rounding shows in the result.
        {0.25f, 5000.5f, 1.0e6f},     // u > 0: backward difference u3 - u2
        {-1.0e6f, -5000.5f, -0.25f},  // u < 0: forward difference u4 - u3
    };
    for (const auto& c : cases) {
        runup_state s = grid({100.0f, 100.0f, 100.0f, 100.0f, 100.0f}, {}, {1, 1, 1, 1, 1});
        s.u[2] = c.u2;
        s.u[3] = c.u3;
        s.u[4] = c.u4;
        longwave::runup::velocity(s, five);
        const double u = d(c.u3);
        const double difference = u > 0 ? u - d(c.u2) : d(c.u4) - u;
        const float adv = f32(d(five.dt_dx) * (u * difference));
        const float expected = f32((u - d(adv)) - 0.0 - friction(c.u3, 100.0));
        SCOPED_TRACE(c.u3);
        EXPECT_EQ(s.u_new[3], expected);
        const float unrounded = f32((u - d(five.dt_dx) * (u * difference)) - friction(c.u3, 100.0));
        EXPECT_NE(expected, unrounded) << "case does not tell a stored adv from a double one";
    }
}

TEST(Velocity, FaceNDividesByTheDepthStoredForFaceNMinusOne) {
    runup_state s = grid({100.0f, 100.0f, 100.0f, 100.0f, 100.0f}, {}, {1, 1, 0, 1, 1});
    s.eta[4] = 1.0f;  // node 3 dry: face 4 is not computed in this call
    s.total_depth_face[4] = 2.0f;  // left by an earlier step
    s.u[5] = 50.0f;
    longwave::runup::velocity(s, five);
    EXPECT_EQ(s.u_new[5], f32((50.0 - d(five.g_dt_dx) * (0.0 - 1.0)) - friction(50.0f, 2.0)));
    EXPECT_EQ(s.total_depth_face[4], 2.0f);
    EXPECT_EQ(s.total_depth_face[5], 0.0f);  // never written
}

TEST(Velocity, FaceNBeforeFaceNMinusOneCarriedWaterDividesByTheBoundNotZero) {
    runup_state s = grid({100.0f, 100.0f, 100.0f, 100.0f, 100.0f}, {}, {1, 1, 0, 1, 1});
    s.u[5] = 50.0f;
    longwave::runup::velocity(s, five);
    EXPECT_TRUE(std::isfinite(s.u_new[5]));
    EXPECT_EQ(s.u_new[5], f32(50.0 - friction(50.0f, 5.0)));
}

TEST(Velocity, DryAndWetDryFacesAreClosedAfterTheComputedOnes) {
    // Nodes: 1 wet, 2 wet, 3 dry (ground 5 cm above the datum), 4 dry, 5 wet.
    // Face 3: node 2's water stands at 5 cm, exactly the ground of node 3: closed.
    // Face 4: two dry nodes: zero. Face 5: node 5 wet, node 4 dry with ground above.
    const struct {
        float eta2;
        float u3_expected;
    } cases[] = {
        {5.0f, 0.0f},   // level equal to the dry ground: closed
        {6.0f, 33.0f},  // water above the ground, not flooded: keeps its velocity
    };
    for (const auto& c : cases) {
        runup_state s = grid({100.0f, 100.0f, -5.0f, -5.0f, 100.0f}, {0.0f, c.eta2, 5.0f, 5.0f, 0.0f},
                             {1, 1, 0, 0, 1});
        s.u[3] = s.u_new[3] = 33.0f;
        s.u[4] = s.u_new[4] = 44.0f;
        s.u[5] = s.u_new[5] = 55.0f;
        longwave::runup::velocity(s, five);
        SCOPED_TRACE(c.eta2);
        EXPECT_EQ(s.u_new[3], c.u3_expected);
        EXPECT_EQ(s.u_new[4], 0.0f);
        EXPECT_EQ(s.u_new[5], 55.0f);  // wet(5)=1, wet(4)=0: rule 3 does not apply, nothing closes it
        EXPECT_EQ(s.u_new[1], 0.0f);
    }
}

TEST(Velocity, FaceTwoIsClosedWhenNodeOneIsDryBelowTheWater) {
    // Node 1 dry with its ground at 10 cm, node 2 wet with its level at 10 cm.
    runup_state s = grid({-10.0f, 100.0f, 100.0f, 100.0f, 100.0f}, {10.0f, 10.0f, 0.0f, 0.0f, 0.0f},
                         {0, 1, 1, 1, 1});
    s.u[2] = 5.0f;
    longwave::runup::velocity(s, five);
    EXPECT_EQ(s.u_new[2], 0.0f);
    EXPECT_EQ(s.total_depth_face[2], f32(10.0 + d(s.depth_face[2])));
}

// A water column that is not a number stays one through the friction
// bound: the velocity it gives is NaN, for the stability guard to report,
// never a finite value formed as if the column were the bound's.
TEST(Velocity, NotANumberWaterColumnIsPassedOnNotBounded) {
    const struct {
        const char* where;
        int face;
    } cases[] = {{"face 2", 2}, {"an interior face", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        runup_state s = grid({100.0f, 100.0f, 100.0f, 100.0f, 100.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {1, 1, 1, 1, 1});
        s.depth_face[c.face] = nan;
        s.u[c.face] = 20.0f;
        longwave::runup::velocity(s, five);
        if (c.face == 2) {
            EXPECT_TRUE(std::isnan(s.total_depth_face[2]));
        }
        EXPECT_TRUE(std::isnan(s.u_new[c.face])) << s.u_new[c.face];
    }
}

TEST(Velocity, NotANumberSumOpensNoFace) {
    runup_state s = grid({100.0f, 100.0f, nan, 100.0f, 100.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {1, 1, 0, 1, 1});
    s.u[3] = s.u_new[3] = 7.0f;
    longwave::runup::velocity(s, five);
    EXPECT_EQ(s.u_new[3], 7.0f);
}

// --------------------------------------------------------------- shoreline

TEST(RunupRundown, ThresholdIsStrict) {
    // Node 2's water stands exactly dry_limit, then one float more, above node 3's ground.
    const float levels[] = {five.dry_limit, std::nextafter(five.dry_limit, 1.0f)};
    const int flooded[] = {0, 1};
    for (int k = 0; k < 2; ++k) {
        runup_state s = grid({100.0f, 100.0f, 0.0f, -100.0f, -100.0f}, {0.0f, levels[k], 0.0f, 100.0f, 100.0f},
                             {1, 1, 0, 0, 0});
        longwave::runup::runuprundown(s, five);
        EXPECT_EQ(s.wet[3], flooded[k]) << k;
    }
}

TEST(RunupRundown, FloodingForwardCopiesTheVelocityBehind) {
    runup_state s = grid({100.0f, 100.0f, 100.0f, -1.0f, -100.0f}, {0.0f, 0.0f, 0.0f, 1.0f, 100.0f},
                         {1, 1, 1, 0, 0});
    s.u[3] = 12.5f;
    longwave::runup::runuprundown(s, five);
    EXPECT_EQ(s.wet[4], 0);  // level 0 over ground 1 cm: no water above it
    s.eta[3] = 2.0f;
    longwave::runup::runuprundown(s, five);
    EXPECT_EQ(s.wet[4], 1);
    EXPECT_EQ(s.u[4], 12.5f);  // node 2 wet: face 4 takes u(3)
    EXPECT_EQ(s.eta[4], 1.0f);
    EXPECT_EQ(s.wet[5], 0);  // node 4's level is still its ground: cannot go on
}

TEST(RunupRundown, LoneWetNodeFloodsBothNeighboursWithOneVelocity) {
    // Node 3's water (2 cm) stands 2 cm above the ground of node 4 and 8 cm
    // above the bed of node 2; node 1's bed lies deeper still, but the pass
    // never returns to node 2 to flood it from there.
    runup_state s = grid({10.0f, 6.0f, 3.0f, 0.0f, -100.0f}, {-10.0f, -6.0f, 2.0f, 0.0f, 100.0f}, {0, 0, 1, 0, 0});
    longwave::runup::runuprundown(s, five);
    const float forward = f32(std::sqrt(980.0 * 2.0));
    EXPECT_EQ(s.wet[4], 1);
    EXPECT_EQ(s.u[4], forward);
    EXPECT_EQ(s.wet[2], 1);
    EXPECT_EQ(s.u[3], forward);  // copied from face 4, not -sqrt(g * 8)
    EXPECT_EQ(s.wet[1], 0);
    EXPECT_EQ(s.u[2], 0.0f);
}

TEST(RunupRundown, BackwardFloodingStartsAnOutflow) {
    runup_state s = grid({100.0f, -1.0f, -1.0f, -5.0f, -100.0f}, {0.0f, 1.0f, 3.0f, 5.0f, 100.0f}, {0, 0, 1, 0, 0});
    longwave::runup::runuprundown(s, five);
    EXPECT_EQ(s.wet[4], 0);
    EXPECT_EQ(s.wet[2], 1);
    // The root is rounded to float, then negated.
    EXPECT_EQ(s.u[3], -f32(std::sqrt(980.0 * 2.0)));
    EXPECT_EQ(s.wet[1], 0);  // node 1 is reached by rule 2 of node 2 only, already passed
}

TEST(RunupRundown, HeightIsHeldInDoubleUnderTheRoot) {
    runup_state s = grid({100.0f, 100.0f, 741.0453491210938f, -100.0f, -100.0f},
                         {0.0f, 931.063232421875f, -741.0453491210938f, 100.0f, 100.0f}, {0, 1, 0, 0, 0});
    longwave::runup::runuprundown(s, five);
    EXPECT_EQ(s.wet[3], 1);
    EXPECT_EQ(s.u[3], 1280.10400390625f);
    // Rounding the height (or g times it) to float first gives the next float up.
    const float h = s.depth[3] + s.eta[2];
    EXPECT_NE(s.u[3], f32(std::sqrt(d(five.g * h))));
}

TEST(RunupRundown, ShorelineAdvancesOneNodePerPassOnAFlatBedAndFurtherWhereTheGroundFallsAway) {
    // Flat ground 1 cm above the datum: the flooded node sits on its own
    // ground, level with the next one, so the shoreline stops after one node.
    runup_state flat = grid({100.0f, 100.0f, -1.0f, -1.0f, -1.0f}, {0.0f, 3.0f, 1.0f, 1.0f, 1.0f}, {1, 1, 0, 0, 0});
    flat.u[2] = 7.0f;
    longwave::runup::runuprundown(flat, five);
    EXPECT_EQ(flat.wet[3], 1);
    EXPECT_EQ(flat.wet[4], 0);
    EXPECT_EQ(flat.u[3], 7.0f);

    // Ground that falls away landward: each flooded node floods the next,
    // up to node N, which only rule 1 of node N - 1 reaches.
    runup_state falling = grid({100.0f, 100.0f, -3.0f, -2.0f, -1.0f}, {0.0f, 5.0f, 3.0f, 2.0f, 1.0f}, {1, 1, 0, 0, 0});
    falling.u[2] = 7.0f;
    longwave::runup::runuprundown(falling, five);
    for (int i = 3; i <= 5; ++i) {
        EXPECT_EQ(falling.wet[i], 1) << i;
        EXPECT_EQ(falling.u[i], 7.0f) << i;
    }

    // Node 1 is never the wet node of a rule.
    runup_state from_end = grid({100.0f, -1.0f, -100.0f, -100.0f, -100.0f}, {50.0f, 1.0f, 100.0f, 100.0f, 100.0f},
                                {1, 0, 0, 0, 0});
    longwave::runup::runuprundown(from_end, five);
    EXPECT_EQ(from_end.wet[2], 0);
}

// The pass goes over nodes that no rule applies to four at a time, which
// takes a grid of six nodes or more: on twelve, the shoreline is put at every
// node in turn, so that its wet node falls in every lane of a group, with
// water on either side; last, a shoreline that runs on across groups.
TEST(RunupRundown, AShorelineAnywhereOnALongGridIsFound) {
    constexpr int N = 12;
    constexpr solver_constants twelve = [] {
        solver_constants c = longwave::beach::constants;
        c.N = N;
        return c;
    }();
    struct grid_case {
        std::string what;
        std::vector<float> depth, eta;  // nodes 1..N
        std::vector<int> wet;           // as the pass leaves them
        std::vector<float> u;           // faces 1..N, as the pass leaves them
    };
    const auto face_velocity = [](int i) { return 10.0f + static_cast<float>(i); };
    std::vector<grid_case> cases;
    // Water 2 cm above the datum over a deep bed; land 1 cm above it. The
    // dry node at `shore` has water behind it, ahead of it, or on both sides.
    enum class water { behind, ahead, both };
    for (int shore = 2; shore <= N; ++shore) {
        for (const water side : {water::behind, water::ahead, water::both}) {
            const bool behind = side != water::ahead, ahead = side != water::behind;
            if (ahead && shore == N) continue;  // nothing ahead of the last node
            grid_case c{std::string(behind && ahead ? "dry node " : behind ? "water behind node " : "water ahead of node ") +
                            std::to_string(shore),
                        {}, {}, {}, {}};
            for (int i = 1; i <= N; ++i) {
                const bool is_water = (behind && i < shore) || (ahead && i > shore);
                c.depth.push_back(is_water ? 100.0f : -1.0f);
                c.eta.push_back(is_water ? 2.0f : 1.0f);
                c.wet.push_back(is_water ? 1 : 0);
                c.u.push_back(face_velocity(i));
            }
            const auto at = [](int i) { return static_cast<std::size_t>(i - 1); };
            if (behind && shore >= 3) {
                // Flooded from the wet node behind it, whose face velocity it takes.
                c.wet[at(shore)] = 1;
                c.u[at(shore)] = face_velocity(shore - 1);
            } else if (ahead && shore <= N - 2) {
                // Flooded from the wet node ahead, whose face takes the next one's velocity.
                c.wet[at(shore)] = 1;
                c.u[at(shore + 1)] = face_velocity(shore + 2);
            }
            cases.push_back(c);
        }
    }
    {
        // Ground that falls away landward from node 4: each flooded node
        // floods the next, all the way to node N.
        grid_case c{"a shoreline that runs on", {}, {}, {}, {}};
        for (int i = 1; i <= N; ++i) {
            const bool water = i <= 3;
            const float ground = static_cast<float>(12 - i);
            c.depth.push_back(water ? 100.0f : -ground);
            c.eta.push_back(water ? 9.0f : ground);
            c.wet.push_back(1);
            c.u.push_back(i <= 3 ? face_velocity(i) : face_velocity(3));
        }
        cases.push_back(c);
    }
    for (const grid_case& c : cases) {
        SCOPED_TRACE(c.what);
        runup_state s;
        for (int i = 1; i <= N; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            s.depth[i] = c.depth[k];
            s.eta[i] = c.eta[k];
            s.wet[i] = c.depth[k] + c.eta[k] >= twelve.dry_limit ? 1 : 0;
            s.u[i] = face_velocity(i);
        }
        longwave::runup::runuprundown(s, twelve);
        for (int i = 1; i <= N; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            EXPECT_EQ(s.wet[i], c.wet[k]) << "node " << i;
            EXPECT_EQ(s.u[i], c.u[k]) << "face " << i;
        }
    }
}

// ---------------------------------------------------------------- extremes

TEST(LevelExtremes, AStepAtOnceEqualsNodeByNode) {
    // Levels over 11 nodes for several steps: ties with the running extremes,
    // equal levels within a step, NaNs, infinities, zeros of both signs, and
    // dry nodes that count only when every node does.
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> steps = {
        {0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {1.0f, 2.0f, 2.0f, nan, -3.0f, -3.0f, 0.5f, 7.0f, 7.0f, -8.0f, 1.0f},
        {7.0f, -8.0f, nan, nan, nan, 6.0f, -7.5f, 7.0f, 1.0f, 1.0f, 2.0f},
        {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan},
        {9.0f, 9.0f, -9.0f, -9.0f, 9.5f, -inf, 3.0f, 2.0f, 1.0f, 0.0f, -0.0f},
        {inf, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f},
    };
    const std::vector<int> wet = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1};
    for (const bool only_wet : {true, false}) {
        for (int first = 1; first <= 3; ++first) {
            for (int last = 5; last <= 11; last += 3) {
                longwave::runup::level_extremes at_once, one_by_one;
                runup_state s;
                for (std::size_t m = 0; m < steps.size(); ++m) {
                    for (int i = 1; i <= 11; ++i) {
                        s.eta[i] = steps[m][static_cast<std::size_t>(i - 1)];
                        s.wet[i] = wet[static_cast<std::size_t>(i - 1)];
                    }
                    const auto step = static_cast<std::int32_t>(m + 1);
                    at_once.observe_step(s, first, last, only_wet, step);
                    for (int i = first; i <= last; ++i)
                        if (!only_wet || s.wet[i] == 1) one_by_one.observe(s.eta[i], step);
                    SCOPED_TRACE(testing::Message() << only_wet << " " << first << ".." << last << " step " << step);
                    ASSERT_EQ(at_once.slmax, one_by_one.slmax);
                    ASSERT_EQ(at_once.m_max, one_by_one.m_max);
                    ASSERT_EQ(at_once.slmin, one_by_one.slmin);
                    ASSERT_EQ(at_once.m_min, one_by_one.m_min);
                }
            }
        }
    }
}

}  // namespace
