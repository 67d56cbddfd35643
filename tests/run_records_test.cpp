// What a run keeps of every step: the landward shoreline under a depth
// threshold (not a film, not a puddle up the beach, on either side), its
// run-up and run-down, and every node's largest depth, speed, momentum flux
// and arrival time (under a moving seafloor: its leading wave's peak), on
// grids of a few nodes.
#include "leading_wave.hpp"
#include "run_loop.hpp"
#include "run_records.hpp"
#include "run_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using longwave::runner::landward_shoreline;
using longwave::runner::node_records;
using longwave::runner::velocity_points;

// A beach rising to the right, 1 m a node, the still shoreline at node 2
// (node 3's ground is the datum itself: no water over it).
const std::vector<float> rising{-300.0f, -200.0f, -100.0f, 0.0f, 100.0f, 200.0f};
const std::vector<float> falling{200.0f, 100.0f, 0.0f, -100.0f, -200.0f, -300.0f};
const std::vector<double> node_x{0.0, 10.0, 20.0, 30.0, 40.0, 50.0};  // the nodes' x, 10 m apart
constexpr double depth_cm = 1.0;  // runup_depth 0.01 m

struct shoreline_case {
    const char* name;
    const std::vector<float>* bed;
    std::vector<std::vector<float>> steps;  // the level after each step
    double x_m;                             // where the last step's shoreline is; NaN: none
    float z_cm;
};

void PrintTo(const shoreline_case& c, std::ostream* os) { *os << c.name; }

class Shoreline : public ::testing::TestWithParam<shoreline_case> {};

TEST_P(Shoreline, IsTheEdgeOfTheSeaUnderTheThreshold) {
    const shoreline_case& c = GetParam();
    landward_shoreline shore(*c.bed, depth_cm, node_x);
    ASSERT_TRUE(shore.exists());
    EXPECT_EQ(shore.still_x_m(), c.bed == &rising ? 20.0 : 30.0);
    for (const auto& eta : c.steps) shore.follow(eta);
    if (std::isnan(c.x_m)) {
        EXPECT_FALSE(shore.found());
        EXPECT_TRUE(std::isnan(shore.x_m()));
        return;
    }
    ASSERT_TRUE(shore.found());
    EXPECT_EQ(shore.x_m(), c.x_m);
    EXPECT_EQ(shore.z_cm(), c.z_cm);
}

const shoreline_case shoreline_cases[] = {
    {"StillWater", &rising, {{0, 0, 0, 0, 100, 200}}, 20.0, 0.0f},
    {"WaterClimbsTwoNodesInAStep", &rising, {{0, 0, 0, 0, 100, 200}, {150, 150, 150, 150, 150, 200}}, 40.0, 150.0f},
    {"AFilmIsNotWater", &rising, {{5, 5, 5, 0.5f, 100, 200}}, 20.0, 5.0f},
    {"AtTheThresholdIsWater", &rising, {{5, 5, 5, 1.0f, 100, 200}}, 30.0, 1.0f},
    {"APuddleUpTheBeachIsNotTheSea", &rising, {{5, 5, 5, 0, 160, 200}}, 20.0, 5.0f},
    {"RunDownRetreatsSeaward", &rising, {{0, 0, 0, 0, 100, 200}, {-150, -150, -100, 0, 100, 200}}, 10.0, -150.0f},
    {"ReachesTheLandwardEnd", &rising, {{250, 250, 250, 250, 250, 250}}, 50.0, 250.0f},
    {"EveryNodeDry", &rising, {{-300, -200, -100, 0, 100, 200}}, std::numeric_limits<double>::quiet_NaN(), 0.0f},
    {"LandOnTheLeft", &falling, {{200, 100, 50, 50, 50, 50}}, 20.0, 50.0f},
    {"LandOnTheLeftRunDown", &falling, {{200, 100, 0, -150, -150, -150}}, 40.0, -150.0f},
};
INSTANTIATE_TEST_SUITE_P(Cases, Shoreline, ::testing::ValuesIn(shoreline_cases),
                         [](const ::testing::TestParamInfo<shoreline_case>& p) { return std::string(p.param.name); });

TEST(Shoreline, NoneWhereTheStillWaterReachesTheLandwardEnd) {
    const std::vector<float> channel(6, -500.0f);
    EXPECT_FALSE(landward_shoreline(channel, depth_cm, node_x).exists());
    const std::vector<float> land(6, 100.0f);
    EXPECT_FALSE(landward_shoreline(land, depth_cm, node_x).exists());
}

// The still shoreline and the landward side: the water over a node's ground
// counts from the threshold up (0.5 cm under the datum is land under a
// threshold of 1 cm), and a bed whose two ends stand equally high has its
// land on the right.
TEST(Shoreline, StillShorelineUnderTheThresholdAndTheLandwardSide) {
    const struct {
        const char* name;
        std::vector<float> bed;
        double still_x_m;
    } cases[] = {
        {"GroundJustUnderTheDatum", {-300.0f, -200.0f, -100.0f, -0.5f, 100.0f, 200.0f}, 20.0},
        {"GroundAtTheThreshold", {-300.0f, -200.0f, -100.0f, -1.0f, 100.0f, 200.0f}, 30.0},
        {"EndsEquallyHigh", {100.0f, -100.0f, -200.0f, -200.0f, -100.0f, 100.0f}, 40.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const landward_shoreline shore(c.bed, depth_cm, node_x);
        ASSERT_TRUE(shore.exists());
        EXPECT_EQ(shore.still_x_m(), c.still_x_m);
    }
}

// The run-up is the shoreline's highest level with the first step that
// reached it, the run-down its lowest; inundation is measured landward from
// the still shoreline, on either side.
TEST(Shoreline, RunUpAndRunDownKeepTheirFirstStep) {
    for (const std::vector<float>* bed : {&rising, &falling}) {
        const bool right = bed == &rising;
        landward_shoreline shore(*bed, depth_cm, node_x);
        const auto at = [&](std::vector<float> eta) { return right ? eta : std::vector<float>(eta.rbegin(), eta.rend()); };
        const std::vector<std::vector<float>> steps = {
            at({0, 0, 0, 0, 100, 200}), at({120, 120, 120, 120, 120, 200}), at({120, 120, 120, 120, 120, 200}),
            at({-150, -150, -100, 0, 100, 200}), at({0, 0, 0, 0, 100, 200})};
        for (std::size_t m = 0; m < steps.size(); ++m) {
            shore.follow(steps[m]);
            shore.record(static_cast<std::int64_t>(m + 1), 0.5 * static_cast<double>(m + 1));
        }
        SCOPED_TRACE(right ? "land on the right" : "land on the left");
        ASSERT_TRUE(shore.runup().seen && shore.rundown().seen);
        EXPECT_EQ(shore.runup().z_cm, 120.0f);
        EXPECT_EQ(shore.runup().step, 2);
        EXPECT_EQ(shore.runup().time_s, 1.0);
        EXPECT_EQ(shore.runup().x_m, right ? 40.0 : 10.0);
        EXPECT_EQ(shore.runup().inundation_m, 20.0);
        EXPECT_EQ(shore.rundown().z_cm, -150.0f);
        EXPECT_EQ(shore.rundown().step, 4);
        EXPECT_EQ(shore.rundown().inundation_m, -10.0);
    }
}

// Four nodes on a staggered grid: face k lies before node k, face 0
// outside the grid. A node's velocity is the mean of its faces', an end
// node's its one face inside.
TEST(NodeRecords, DepthSpeedFluxAndArrivalOfEveryNode) {
    const std::vector<float> bed{-200.0f, -100.0f, 0.0f, 100.0f};
    node_records r(4);
    const std::vector<std::int32_t> wet{1, 1, 1, 0};
    // Step 1: water at rest but for node 0, whose level is 3 cm.
    ASSERT_TRUE(r.observe(std::vector<float>{3, 0, 0, 100}, std::vector<float>{0, 0, 0, 0}, wet, bed,
                          velocity_points::faces, 1.0, 2.0, 1, 0.5));
    // Step 2: a wave: levels 10, 5, 1.5 cm, faces moving landward.
    const std::vector<float> eta{10.0f, 5.0f, 1.5f, 100.0f}, u{7.0f, 20.0f, 40.0f, 10.0f};
    ASSERT_TRUE(r.observe(eta, u, wet, bed, velocity_points::faces, 1.0, 2.0, 2, 1.0));
    // face 1; (20 + 40) / 2; (40 + 10) / 2; and none at the dry node 3,
    // whose face 3 still moves.
    const double v[4] = {20.0, 30.0, 25.0, 0.0};
    const double h[4] = {210.0, 105.0, 1.5, 0.0};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.depth[k], static_cast<float>(h[k]));
        EXPECT_EQ(r.speed[k], static_cast<float>(v[k]));
        EXPECT_EQ(r.flux[k], static_cast<float>(h[k] * v[k] * v[k]));
    }
    // Node 0 rose above 2 cm at step 1, nodes 1 at step 2; node 2 stands
    // 1.5 cm high (below the level) and node 3 is dry.
    EXPECT_EQ(r.arrival_s, (std::vector<double>{0.5, 1.0, -1.0, -1.0}));
    EXPECT_EQ(r.highest, (std::vector<float>{10.0f, 5.0f, 1.5f, -std::numeric_limits<float>::infinity()}));
    EXPECT_EQ(r.step_high, (std::vector<std::int64_t>{2, 2, 2, 0}));
    EXPECT_EQ(r.lowest[0], 3.0f);
    EXPECT_EQ(r.step_low[0], 1);

    // A lower wave raises nothing and moves no arrival; the finite volumes'
    // velocity is the node's own.
    ASSERT_TRUE(r.observe(std::vector<float>{4, 4, 4, 100}, std::vector<float>{-1, -1, -40, 0}, wet, bed,
                          velocity_points::nodes, 1.0, 2.0, 3, 1.5));
    EXPECT_EQ(r.speed, (std::vector<float>{20.0f, 30.0f, 40.0f, 0.0f}));
    EXPECT_EQ(r.arrival_s, (std::vector<double>{0.5, 1.0, 1.5, -1.0}));
    r.settle(bed);
    EXPECT_EQ(r.highest[3], 100.0f);
    EXPECT_EQ(r.lowest[3], 100.0f);
}

// A wave that arrives as a depression arrives when its fall passes the
// level, as a rise does; a dry node between wet ones keeps no speed or flux
// whatever velocity its solver leaves there.
TEST(NodeRecords, ADepressionArrivesAndADryNodeAmongWetOnesMovesNothing) {
    const std::vector<float> bed{-100.0f, 50.0f, -100.0f, -100.0f};
    const std::vector<std::int32_t> wet{1, 0, 1, 1};
    for (const velocity_points at : {velocity_points::nodes, velocity_points::faces}) {
        SCOPED_TRACE(at == velocity_points::nodes ? "nodes" : "faces");
        node_records r(4);
        ASSERT_TRUE(r.observe(std::vector<float>{-3.0f, 50.0f, 0.0f, 2.5f}, std::vector<float>{0, 30, 30, 0}, wet, bed, at,
                              1.0, 2.0, 1, 0.5));
        EXPECT_EQ(r.arrival_s, (std::vector<double>{0.5, -1.0, -1.0, 0.5}));
        EXPECT_EQ(r.speed[1], 0.0f);
        EXPECT_EQ(r.flux[1], 0.0f);
        EXPECT_GT(r.speed[2], 0.0f);
    }
}

// The summary's highest and lowest wet levels are those of the interior
// nodes (an end node's level is its boundary's, not the flow's), each
// with the first step that reached it and, on a tie, the node that did.
TEST(NodeRecords, SummaryLevelsAreTheInteriorsFirstExtremes) {
    node_records r(5);
    r.highest = {90.0f, 10.0f, 10.0f, 7.0f, 95.0f};
    r.step_high = {1, 4, 3, 1, 1};
    r.lowest = {-90.0f, -2.0f, -6.0f, -6.0f, -95.0f};
    r.step_low = {1, 4, 5, 2, 1};
    longwave::runner::run_summary s;
    longwave::runner::summarise_levels(r, s, 0.5, node_x);
    ASSERT_TRUE(s.highest.seen && s.lowest.seen);
    EXPECT_EQ(s.highest.value_cm, 10.0f);
    EXPECT_EQ(s.highest.step, 3);
    EXPECT_EQ(s.highest.time_s, 1.5);
    EXPECT_EQ(s.highest.x_m, 20.0);
    EXPECT_EQ(s.lowest.value_cm, -6.0f);
    EXPECT_EQ(s.lowest.step, 2);
    EXPECT_EQ(s.lowest.x_m, 30.0);
}

// On a longer grid the dry land at either end is passed over in blocks:
// every wet node still counts, wherever it lies, and no dry one does.
TEST(NodeRecords, WetNodesCountWhereverTheyLie) {
    for (const std::vector<std::size_t>& wet_nodes :
         std::vector<std::vector<std::size_t>>{{17, 33}, {0}, {39}, {15, 16}, {0, 39}, {31, 32}}) {
        const std::size_t n = 40;
        const std::vector<float> bed(n, -100.0f);
        std::vector<std::int32_t> wet(n, 0);
        std::vector<float> eta(n, 0.0f), u(n, 0.0f);
        for (const std::size_t k : wet_nodes) {
            wet[k] = 1;
            eta[k] = 5.0f + static_cast<float>(k);
        }
        node_records r(static_cast<int>(n));
        ASSERT_TRUE(r.observe(eta, u, wet, bed, velocity_points::nodes, 1.0, 2.0, 1, 0.5));
        for (std::size_t k = 0; k < n; ++k) {
            const bool is_wet = wet[k] == 1;
            EXPECT_EQ(r.highest[k], is_wet ? eta[k] : -std::numeric_limits<float>::infinity()) << k;
            EXPECT_EQ(r.arrival_s[k], is_wet ? 0.5 : -1.0) << k;
        }
    }
}

// Inside the wet reach or on the dry land beside it, with or without wet
// flags, on either grid.
TEST(NodeRecords, ANonFiniteLevelOrVelocityIsToldAnywhere) {
    const std::vector<float> bed(5, -100.0f);
    const std::vector<std::vector<std::int32_t>> wet_cases{{}, {0, 1, 1, 0, 0}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}};
    for (const auto& wet : wet_cases)
        for (const velocity_points at : {velocity_points::faces, velocity_points::nodes})
            for (std::size_t k = 0; k < 5; ++k)
                for (const bool in_level : {true, false}) {
                    node_records r(5);
                    std::vector<float> eta(5, 0.0f), u(5, 0.0f);
                    EXPECT_TRUE(r.observe(eta, u, wet, bed, at, 1.0, 2.0, 1, 0.1));
                    (in_level ? eta : u)[k] = k % 2 ? std::numeric_limits<float>::infinity()
                                                    : std::numeric_limits<float>::quiet_NaN();
                    EXPECT_FALSE(r.observe(eta, u, wet, bed, at, 1.0, 2.0, 2, 0.2))
                        << (in_level ? "level" : "velocity") << " at node " << k << " of " << wet.size() << " flags";
                }
}

// The records are written sixteen nodes at a time, and only where one of
// the sixteen changes: on still water, one node that rises, or whose level
// or velocity is not finite, is seen wherever it lies in its block or in
// the nodes after the last whole block, and no other node is touched.
TEST(NodeRecords, OneChangingNodeAmongStillOnesIsSeenAnywhere) {
    const std::size_t n = 40;
    const std::vector<float> bed(n, -100.0f);
    const std::vector<std::int32_t> wet(n, 1);
    for (const velocity_points at : {velocity_points::faces, velocity_points::nodes})
        for (const std::size_t k : {0u, 7u, 15u, 16u, 31u, 32u, 37u, 39u}) {
            SCOPED_TRACE(testing::Message() << "node " << k << (at == velocity_points::faces ? ", faces" : ", nodes"));
            node_records r(static_cast<int>(n));
            std::vector<float> eta(n, 0.0f), u(n, 0.0f);
            ASSERT_TRUE(r.observe(eta, u, wet, bed, at, 1.0, 2.0, 1, 0.5));
            ASSERT_TRUE(r.observe(eta, u, wet, bed, at, 1.0, 2.0, 2, 1.0));
            eta[k] = 3.0f;
            ASSERT_TRUE(r.observe(eta, u, wet, bed, at, 1.0, 2.0, 3, 1.5));
            for (std::size_t j = 0; j < n; ++j) {
                EXPECT_EQ(r.highest[j], j == k ? 3.0f : 0.0f) << j;
                EXPECT_EQ(r.step_high[j], j == k ? 3 : 1) << j;
                EXPECT_EQ(r.depth[j], j == k ? 103.0f : 100.0f) << j;
                EXPECT_EQ(r.arrival_s[j], j == k ? 1.5 : -1.0) << j;
            }
            eta[k] = 0.0f;
            u[k] = std::numeric_limits<float>::quiet_NaN();
            EXPECT_FALSE(r.observe(eta, u, wet, bed, at, 1.0, 2.0, 4, 2.0));
            u[k] = 0.0f;
            eta[k] = std::numeric_limits<float>::infinity();
            EXPECT_FALSE(r.observe(eta, u, wet, bed, at, 1.0, 2.0, 5, 2.5));
        }
}

// A pass that also copies the state it reads (the runup solver's new state
// made its state as the records are raised) copies every node, inside the
// wet reach, on the dry land beside it and with no wet node at all, in the
// whole blocks and after them, and raises the records as the pass alone.
TEST(NodeRecords, APassThatCopiesTheStateCopiesEveryNodeAndRaisesTheSameRecords) {
    const std::size_t n = 37;
    const std::vector<float> bed(n, -100.0f);
    std::vector<std::vector<std::int32_t>> wet_cases{{}, std::vector<std::int32_t>(n, 1), std::vector<std::int32_t>(n, 0)};
    for (const auto& [from, to] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 20}, {3, 36}, {5, 29}, {18, 18}}) {
        std::vector<std::int32_t> wet(n, 0);
        for (std::size_t k = from; k <= to; ++k) wet[k] = 1;
        wet_cases.push_back(wet);
    }
    for (const auto& wet : wet_cases)
        for (const velocity_points at : {velocity_points::faces, velocity_points::nodes}) {
            SCOPED_TRACE(testing::Message() << wet.size() << " flags, " << (at == velocity_points::faces ? "faces" : "nodes"));
            node_records alone(static_cast<int>(n)), copying(static_cast<int>(n));
            for (std::int64_t m = 1; m <= 3; ++m) {
                std::vector<float> eta(n), u(n);
                for (std::size_t k = 0; k < n; ++k) {
                    eta[k] = static_cast<float>((k * 7 + static_cast<std::size_t>(m) * 3) % 11) - 5.0f;
                    u[k] = static_cast<float>((k * 5 + static_cast<std::size_t>(m)) % 9) - 4.0f;
                }
                std::vector<float> eta_to(n, -7.5f), u_to(n, -7.5f);
                const double t = 0.5 * static_cast<double>(m);
                ASSERT_TRUE(alone.observe(eta, u, wet, bed, at, 1.0, 2.0, m, t));
                ASSERT_TRUE(copying.observe(eta, u, wet, bed, at, 1.0, 2.0, m, t, {eta_to, u_to}));
                EXPECT_EQ(eta_to, eta);
                EXPECT_EQ(u_to, u);
            }
            EXPECT_EQ(copying.highest, alone.highest);
            EXPECT_EQ(copying.lowest, alone.lowest);
            EXPECT_EQ(copying.step_high, alone.step_high);
            EXPECT_EQ(copying.step_low, alone.step_low);
            EXPECT_EQ(copying.depth, alone.depth);
            EXPECT_EQ(copying.speed, alone.speed);
            EXPECT_EQ(copying.flux, alone.flux);
            EXPECT_EQ(copying.arrival_s, alone.arrival_s);
        }
}

// Under a moving seafloor a node arrives at its leading wave's crest or
// trough: the first departure from the moved still surface beyond the
// arrival level, grown while the level stands further out on its side,
// counts once the level has come back to less than half of it, at the
// vertex of the parabola through the records before, at and after its
// furthest one. One node 10 m deep whose bed sank by 0.1 m, an arrival
// level of 1 cm, a record every second; the node's ground moved less than
// the source's tenth.
TEST(LeadingWave, ArrivesAtTheLeadingCrestOrTrough) {
    struct series_case {
        const char* name;
        std::vector<float> from_still;  // cm, at t = 1, 2, ...
        double before_end, after_end;   // the arrival before and after the run's end
        float ground = -1000.0f;
        double source = 100.0;  // a tenth of the largest displacement
    };
    // The vertex of the records y0, y1, y2 (along the wave's side) 1 s apart, y1 at t.
    const auto vertex = [](double t, double y0, double y1, double y2) {
        return t + (1.0 * (y0 - y2)) / (2.0 * ((y0 - 2.0 * y1) + y2));
    };
    for (const series_case& c : {
             series_case{"a trough, then the level back by more than half", {-0.5f, -3, -8, -6, -3.9f},
                         vertex(3, 3, 8, 6), vertex(3, 3, 8, 6)},
             series_case{"a crest, then the level beyond the still surface", {2, 5, -0.5f}, vertex(2, 2, 5, -0.5),
                         vertex(2, 2, 5, -0.5)},
             series_case{"a level held at the furthest: midway", {-2, -6, -6, -2}, 2.5, 2.5},
             series_case{"back by less than half: still the leading wave", {-8, -5, -9, -7}, -1.0,
                         vertex(3, 5, 9, 7)},
             series_case{"within the arrival level: no wave", {0.8f, -0.9f, 0.5f, 1.0f}, -1.0, -1.0},
             series_case{"a precursor beyond the level is the leading wave, at its record with none before",
                         {2, 0.9f, -50, -80}, 1.0, 1.0},
             series_case{"a node that holds no water is left", {-3, -8, -2}, -1.0, -1.0, -10.5f},
             series_case{"ground moved by the source's tenth arrives with it", {0, 0}, 1.0, 1.0, -1000.0f, 9.0},
         }) {
        SCOPED_TRACE(c.name);
        const std::vector<float> still{-10.0f}, ground{c.ground};
        longwave::runner::leading_wave lead(1);
        std::vector<double> arrival{-1.0};
        for (std::size_t i = 0; i < c.from_still.size(); ++i) {
            const std::vector<float> eta{still[0] + c.from_still[i]};
            lead.follow(eta, ground, still, c.source, 1.0, 1.0, static_cast<double>(i + 1), arrival);
        }
        EXPECT_DOUBLE_EQ(arrival[0], c.before_end);
        lead.settle(arrival);
        EXPECT_DOUBLE_EQ(arrival[0], c.after_end);
    }
}

}  // namespace

// A state not finite is named by its first node (1-based) whose level or
// velocity is NaN or infinite, wherever it lies among the stretches the
// search passes over whole, with a later one after it; a finite state names
// none.
TEST(NonFiniteState, NamesTheFirstNodeThatIsNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::size_t n = 700;
    const std::vector<float> level(n, 1.5f), velocity(n, -0.25f);
    EXPECT_EQ(longwave::runner::first_non_finite(level, velocity), 0);
    for (const std::size_t k : {0u, 1u, 255u, 256u, 257u, 511u, 512u, 699u})
        for (const bool in_level : {true, false})
            for (const float bad : {nan, inf, -inf}) {
                std::vector<float> eta = level, u = velocity;
                (in_level ? eta : u)[k] = bad;
                if (k + 300 < n) (in_level ? u : eta)[k + 300] = nan;  // a later one does not count
                EXPECT_EQ(longwave::runner::first_non_finite(eta, u), static_cast<int>(k) + 1)
                    << (in_level ? "level" : "velocity") << " " << bad << " at node " << k;
            }
}
