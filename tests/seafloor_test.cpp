// The moving seafloor: a long fault's plane-strain uplift against values
// computed apart from its closed form (the dislocation integral over the
// fault, summed by adaptive quadrature) and against its limits; the table's
// interpolation; the increments a run takes; and the finite volumes moving
// their bed and the water with it.
#include "fv_solver.hpp"
#include "portable_math.hpp"
#include "seafloor_motion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

namespace sources = longwave::sources;
namespace sc = longwave::scenario;
namespace fv = longwave::fv;

sources::fault thrust(double dip, double top_depth, double width) {
    sources::fault f;
    f.top_x = 0.0;
    f.top_depth = top_depth;
    f.dip = dip;
    f.width = width;
    f.slip = 1.0;
    f.rake = 90.0;
    return f;
}

// A thrust dipping 10 degrees, its top 5 km down, 50 km wide, 1 m of slip:
// the uplift peaks just landward of the top, the bed sinks beyond the deep
// end, and the two meet at the hinge. The reference places and values come
// from the integral of the dislocation over the fault, u_z(x0) = (2 s / pi)
// int Z (s.X)(n.X) / r^4 dl with the stress of a line load on the surface
// (Flamant's), summed to 1e-14 and maximised, minimised and zeroed by a root
// finder; they do not use the closed form.
TEST(FaultUplift, PeaksAndHingeOfADippingThrust) {
    const sources::fault f = thrust(10.0, 5000.0, 50000.0);
    const double peak_x = 842.3314855312449, peak = 0.3859684331211055;
    const double trough_x = 51687.79075718542, trough = -0.23342198600774414;
    const double hinge_x = 36063.11897192061;
    EXPECT_NEAR(sources::fault_uplift(f, peak_x), peak, 1e-12);
    EXPECT_NEAR(sources::fault_uplift(f, trough_x), trough, 1e-12);
    EXPECT_NEAR(sources::fault_uplift(f, hinge_x), 0.0, 1e-12);
    // Extremes and a change of sign, not merely values on the curve.
    for (const double d : {-50.0, 50.0}) {
        EXPECT_LT(sources::fault_uplift(f, peak_x + d), peak);
        EXPECT_GT(sources::fault_uplift(f, trough_x + d), trough);
    }
    EXPECT_GT(sources::fault_uplift(f, hinge_x - 1.0), 0.0);
    EXPECT_LT(sources::fault_uplift(f, hinge_x + 1.0), 0.0);
    // Far from the fault the bed barely moves.
    EXPECT_LT(std::fabs(sources::fault_uplift(f, -2e6)), 1e-4);
    EXPECT_LT(std::fabs(sources::fault_uplift(f, 2e6)), 1e-4);
}

TEST(FaultUplift, MoreValuesOfTheDislocationIntegral) {
    struct point {
        double dip, top_depth, width, slip, x, uplift;
    };
    const point points[] = {
        {10.0, 5000.0, 50000.0, 1.0, 3000.0, 0.34547669445380463},
        {10.0, 5000.0, 50000.0, 1.0, 40000.0, -0.06523938173108418},
        {30.0, 5000.0, 20000.0, 1.0, -10000.0, -0.011357136956876866},
        {45.0, 2000.0, 30000.0, 1.0, 60000.0, -0.03690912871214196},
        {90.0, 1000.0, 10000.0, 1.0, 2000.0, 0.36646864980603566},
        {30.0, 5000.0, 20000.0, 2.0, -10000.0, -0.022714273913753733},
    };
    for (const point& p : points) {
        sources::fault f = thrust(p.dip, p.top_depth, p.width);
        f.slip = p.slip;
        EXPECT_NEAR(sources::fault_uplift(f, p.x), p.uplift, 1e-12) << "dip " << p.dip << ", x " << p.x;
    }
}

// A vertical fault: the hanging wall (towards +x) rises as the other side
// sinks, the same amount mirrored about the trace; cut deep enough, the
// blocks far on either side move by half the slip.
TEST(FaultUplift, VerticalFaultIsAntisymmetricAndStepsByTheSlip) {
    const sources::fault f = thrust(90.0, 1000.0, 10000.0);
    for (const double x : {10.0, 700.0, 2000.0, 15000.0})
        EXPECT_NEAR(sources::fault_uplift(f, x), -sources::fault_uplift(f, -x), 1e-15) << x;
    EXPECT_NEAR(sources::fault_uplift(f, 0.0), 0.0, 1e-15);
    const sources::fault deep = thrust(90.0, 1.0, 1e8);
    EXPECT_NEAR(sources::fault_uplift(deep, 1e4), 0.5, 1e-4);
    EXPECT_NEAR(sources::fault_uplift(deep, -1e4), -0.5, 1e-4);
}

// Deep below a narrow fault the uplift is that of a line source at its
// centre: u = -(2 s W / pi) q tau D / r^4 with q, tau the components of the
// vector to the centre across and down the fault, D its depth.
TEST(FaultUplift, DeepNarrowFaultActsAsALineSource) {
    const double dip = 30.0 * std::numbers::pi / 180.0, W = 1000.0;
    const sources::fault f = thrust(30.0, 1e6, W);
    for (const double x : {-5e5, 2e5, 7e5, 1.5e6}) {
        const double cx = 0.5 * W * std::cos(dip) - x, cz = -(1e6 + 0.5 * W * std::sin(dip));
        const double tau = std::cos(dip) * cx - std::sin(dip) * cz, q = std::sin(dip) * cx + std::cos(dip) * cz;
        const double r2 = cx * cx + cz * cz;
        const double line = -(2.0 * W / std::numbers::pi) * q * tau * (-cz) / (r2 * r2);
        EXPECT_NEAR(sources::fault_uplift(f, x) / line, 1.0, 1e-5) << x;
    }
    EXPECT_NEAR(sources::fault_uplift(f, 7e5), -3.687808030180111e-05, 1e-15);
}

// The rake's dip-slip part moves the bed; a normal fault is the thrust
// turned over, slip along strike moves nothing, and a fault dipping the
// other way is the mirror image about its top.
TEST(FaultUplift, RakeAndDipDirection) {
    sources::fault f = thrust(20.0, 3000.0, 40000.0);
    f.top_x = 1000.0;
    sources::fault normal = f, strike = f, left = f, oblique = f;
    normal.rake = -90.0;
    strike.rake = 0.0;
    left.dips_right = false;
    oblique.rake = 150.0;
    for (const double d : {-30000.0, -500.0, 0.0, 2000.0, 25000.0, 90000.0}) {
        const double x = f.top_x + d;
        EXPECT_EQ(sources::fault_uplift(normal, x), -sources::fault_uplift(f, x));
        EXPECT_EQ(sources::fault_uplift(strike, x), 0.0);
        EXPECT_EQ(sources::fault_uplift(left, f.top_x - d), sources::fault_uplift(f, x));
        EXPECT_NEAR(sources::fault_uplift(oblique, x), 0.5 * sources::fault_uplift(f, x), 1e-15);
    }
}

// The portable functions the uplift is built from, against the C library
// (correctly rounded or within an ulp on this platform).
TEST(PortableMath, ArcTangentSineAndCosine) {
    for (const double x : {0.0, 1e-300, 1e-8, 0.1, 0.2679, 0.268, 0.5, 0.99, 1.0, 1.01, 3.7, 1e3, 1e12, 1e300})
        for (const double s : {1.0, -1.0})
            EXPECT_NEAR(longwave::arc_tangent(s * x), std::atan(s * x), 4e-16 * std::fabs(std::atan(x)) + 1e-300) << s * x;
    EXPECT_EQ(longwave::arc_tangent(std::numeric_limits<double>::infinity()), std::numbers::pi / 2);
    for (const auto& [y, x] : std::vector<std::pair<double, double>>{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {0, -2}, {3, 0}, {-3, 0}, {0, 0}})
        EXPECT_NEAR(longwave::arc_tangent2(y, x), std::atan2(y, x), 1e-15) << y << ", " << x;
    for (int k = 0; k <= 90; k += 5) {
        const double a = k * std::numbers::pi / 180.0;
        EXPECT_NEAR(longwave::sine_small(a), std::sin(a), 3e-16) << k;
        EXPECT_NEAR(longwave::cosine_small(a), std::cos(a), 3e-16) << k;
    }
}

sc::source_settings table() {
    sc::source_settings s;
    s.kind = sc::source_kind::table;
    s.t = {0.0, 10.0, 30.0};
    s.x = {0.0, 100.0, 300.0};
    s.dz = {0.0, 0.0, 0.0,   // t = 0
            0.0, 1.0, 2.0,   // t = 10
            4.0, 0.0, -2.0};  // t = 30
    return s;
}

TEST(TableDisplacement, LinearInTimeAndInXHeldBeyond) {
    const sc::source_settings s = table();
    struct point {
        double t, x, dz;
    };
    const point points[] = {
        {0.0, 50.0, 0.0},   {10.0, 100.0, 1.0},  {10.0, 50.0, 0.5},  {10.0, 200.0, 1.5},
        {5.0, 200.0, 0.75}, {20.0, 0.0, 2.0},    {20.0, 200.0, 0.25}, {-5.0, 100.0, 0.0},
        {99.0, 0.0, 4.0},   {10.0, -50.0, 0.0},  {10.0, 900.0, 2.0},  {40.0, 400.0, -2.0},
    };
    for (const point& p : points) EXPECT_EQ(sources::table_displacement(s, p.t, p.x), p.dz) << p.t << ", " << p.x;
}

// A table's motion is the table's displacement at each cell to the bit, and
// it takes memory of the table and of the cells, not of their product: a
// table of 200 000 times over a grid of 100 001 cells (2e10 values, 160 GB
// held as a row per time) is set up at once.
TEST(SeafloorMotion, TableMotionIsTheTablesDisplacementWithoutARowPerTime) {
    const std::vector<double> cells = {-10.0, 0.0, 25.0, 100.0, 150.0, 299.5, 300.0, 450.0};
    const sources::seafloor_motion motion(table(), cells);
    std::vector<double> dz;
    for (const auto& [t0, t1] : std::vector<std::pair<double, double>>{{-1, 0.5}, {0.5, 3}, {9, 10}, {10, 12.5}, {29, 35}}) {
        ASSERT_TRUE(motion.increments(t0, t1, dz));
        for (std::size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(dz[i], sources::table_displacement(table(), t1, cells[i]) -
                                 sources::table_displacement(table(), t0, cells[i]))
                << t0 << ", " << cells[i];
    }
    sc::source_settings many;
    many.kind = sc::source_kind::table;
    many.x = {0.0, 1e5};
    for (int j = 0; j < 200000; ++j) {
        many.t.push_back(j);
        many.dz.insert(many.dz.end(), {0.0, 1e-6 * j});
    }
    std::vector<double> grid(100001);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<double>(i);
    const sources::seafloor_motion big(many, grid);
    ASSERT_TRUE(big.increments(1000.0, 1001.0, dz));
    EXPECT_EQ(dz[100000], 1e-6 * 1001 - 1e-6 * 1000);
    EXPECT_EQ(dz[0], 0.0);
}

// The increments over a run's steps add up to the displacement, and stop
// where the bed stops moving.
TEST(SeafloorMotion, IncrementsAddUpAndStop) {
    const std::vector<double> cells = {0.0, 50.0, 200.0, 400.0};
    const sources::seafloor_motion table_motion(table(), cells);
    std::vector<double> dz, sum(cells.size(), 0.0);
    for (int m = 0; m < 40; ++m)
        if (table_motion.increments(m, m + 1.0, dz))
            for (std::size_t i = 0; i < cells.size(); ++i) sum[i] += dz[i];
    const std::vector<double> expected = {4.0, 2.0, -1.0, -2.0};
    for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_NEAR(sum[i], expected[i], 1e-13) << i;
    EXPECT_FALSE(table_motion.increments(30.0, 31.0, dz));
    EXPECT_FALSE(table_motion.increments(-2.0, 0.0, dz));

    sc::source_settings fault;
    fault.kind = sc::source_kind::okada;
    fault.top_x = 100.0;
    fault.top_depth = 50.0;
    fault.dip = 30.0;
    fault.width = 200.0;
    fault.slip = 2.0;
    fault.rise_time = 10.0;
    const sources::seafloor_motion rising(fault, cells);
    std::fill(sum.begin(), sum.end(), 0.0);
    int moving = 0;
    for (int m = 0; m < 20; ++m)
        if (rising.increments(0.5 * m, 0.5 * (m + 1), dz)) {
            ++moving;
            for (std::size_t i = 0; i < cells.size(); ++i) sum[i] += dz[i];
        }
    EXPECT_EQ(moving, 20);
    EXPECT_FALSE(rising.increments(10.0, 10.5, dz));
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_NEAR(sum[i], sources::fault_uplift(sources::fault_of(fault), cells[i]), 1e-14) << i;
    EXPECT_NE(sum[1], 0.0);

    fault.rise_time = 0.0;
    const sources::seafloor_motion instant(fault, cells);
    ASSERT_TRUE(instant.increments(0.0, 0.5, dz));
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(dz[i], sources::fault_uplift(sources::fault_of(fault), cells[i])) << i;
    EXPECT_FALSE(instant.increments(0.5, 1.0, dz));
}

// ------------------------------------------------------- the moving bed

fv::settings walls(int cells, double dx) {
    fv::settings s;
    s.cells = cells;
    s.dx = dx;
    return s;
}

double volume_bits(const fv::solver& s) {
    double v = 0.0;
    for (const double h : s.h()) v += h;
    return v;
}

// Lifted as a whole, a lake stays at rest: its surface rises by the lift
// and stays flat, to the bit, through many steps.
TEST(FvMovingBed, LakeLiftedAsAWholeStaysAtRest) {
    std::vector<double> bed, level(40, 0.5), velocity(40, 0.0);
    for (int i = 0; i < 40; ++i) bed.push_back(-2.0 + 0.04 * i + 0.3 * std::sin(0.7 * i));  // dry beyond a shore
    fv::solver s(walls(40, 1.0), bed, level, velocity);
    const std::vector<double> h0(s.h().begin(), s.h().end());
    s.move_bed(std::vector<double>(40, 0.25));
    for (int n = 0; n < 200; ++n) s.step(0.1);
    for (int i = 0; i < 40; ++i) {
        EXPECT_NEAR(s.h()[static_cast<std::size_t>(i)], h0[static_cast<std::size_t>(i)], 4e-16) << i;
        EXPECT_EQ(s.velocity(i), 0.0) << i;
        if (s.wet(i)) {
            EXPECT_EQ(s.level(i), 0.75) << i;
        } else {
            EXPECT_EQ(s.level(i), bed[static_cast<std::size_t>(i)] + 0.25) << i;
        }
    }
}

// Each end follows the bed it ends: a lake between walls lifted or sunk as a
// whole stays at rest to the bit (the walls' ghost beds move with it), and
// at open ends whose beds rise by different amounts the water outside each
// end stands where the end's own water does: nothing moves there until
// the waves of the uneven middle reach it.
TEST(FvMovingBed, EveryEndFollowsTheBedItEnds) {
    const int n = 60;
    std::vector<double> bed(n), level(n, 0.5), velocity(n, 0.0);
    for (int i = 0; i < n; ++i) bed[static_cast<std::size_t>(i)] = -2.0 + 0.3 * std::sin(0.7 * i);
    const struct {
        const char* name;
        fv::boundary_kind ends;
        double left_rise, right_rise;
    } cases[] = {
        {"walls, lifted", fv::boundary_kind::wall, 0.25, 0.25},
        {"walls, sunk", fv::boundary_kind::wall, -0.25, -0.25},
        {"open ends, the left raised more", fv::boundary_kind::radiating, 0.3, 0.1},
        {"open ends, the right raised more", fv::boundary_kind::radiating, -0.1, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fv::settings set = walls(n, 1.0);
        set.left.kind = c.ends;
        set.right.kind = c.ends;
        fv::solver s(set, bed, level, velocity);
        std::vector<double> dz(n);
        for (int i = 0; i < n; ++i) {
            const double f = std::clamp((i - 25) / 10.0, 0.0, 1.0);  // uneven in cells 25 to 35 only
            dz[static_cast<std::size_t>(i)] = c.left_rise + f * (c.right_rise - c.left_rise);
        }
        s.move_bed(dz);
        for (int m = 0; m < 5; ++m) s.step(0.05);
        for (const int i : {0, 1, 2, n - 3, n - 2, n - 1}) {
            EXPECT_EQ(s.velocity(i), 0.0) << i;
            EXPECT_EQ(s.level(i), 0.5 + dz[static_cast<std::size_t>(i)]) << i;
        }
        if (c.left_rise == c.right_rise) {
            for (int m = 0; m < 200; ++m) s.step(0.05);
            for (int i = 0; i < n; ++i) EXPECT_EQ(s.velocity(i), 0.0) << i;
        }
    }
}

// Beyond an open end the ground moves with the end's own: a channel sunk
// or raised as a whole is the channel built where the move leaves it, and
// a hump of water let go in it leaves through both ends as it does there
// (ground left where it was would stand above a sunk channel's water, a
// wall the wave comes back from, or below a raised one's, a deeper sea
// outside the end).
TEST(FvMovingBed, AWaveLeavesAChannelMovedAsAWholeAsItLeavesTheChannelBuiltThere) {
    const int n = 80;
    const struct {
        const char* name;
        double move;
    } cases[] = {{"sunk below its water's level", -0.5}, {"raised", 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> bed(n, -0.25), level(n), moved_bed(n, -0.25 - c.move), moved_level(n),
            velocity(n, 0.0);
        for (int i = 0; i < n; ++i) {
            const double hump = 0.05 * std::exp(-std::pow((i - 40.0) / 4.0, 2.0));
            level[static_cast<std::size_t>(i)] = hump;
            moved_level[static_cast<std::size_t>(i)] = hump - c.move;
        }
        fv::settings set = walls(n, 1.0);
        set.left.kind = fv::boundary_kind::radiating;
        set.right.kind = fv::boundary_kind::radiating;
        fv::solver built(set, bed, level, velocity);
        fv::solver moved(set, moved_bed, moved_level, velocity);
        moved.move_bed(std::vector<double>(n, c.move));
        for (int m = 0; m < 800; ++m) {
            built.step(0.05);
            moved.step(0.05);
        }
        double left_behind = 0.0;
        for (int i = 0; i < n; ++i) {
            left_behind = std::max(left_behind, std::fabs(built.level(i)));
            EXPECT_NEAR(moved.level(i), built.level(i), 1e-9) << i;
            EXPECT_NEAR(moved.velocity(i), built.velocity(i), 1e-9) << i;
        }
        EXPECT_LT(left_behind, 2e-3);
    }
}

// A bed raised unevenly keeps every momentum to the bit and every depth to
// its rounding: the volume stays, dry ground stays dry; the surface
// carries the rise, and the steps that follow keep the volume between walls.
TEST(FvMovingBed, DepthsAndVolumeKeptAndTheSurfaceCarriesTheRise) {
    const int n = 60;
    std::vector<double> bed, level(n, 0.0), velocity(n, 0.0), dz;
    for (int i = 0; i < n; ++i) {
        bed.push_back(i < 40 ? -1.0 : -1.0 + 0.1 * (i - 39));  // a beach, dry past cell 49
        velocity[static_cast<std::size_t>(i)] = i < 40 ? 0.05 : 0.0;
        dz.push_back(0.1 * std::exp(-0.02 * (i - 20) * (i - 20)));
    }
    fv::solver s(walls(n, 1.0), bed, level, velocity);
    const std::vector<double> h0(s.h().begin(), s.h().end()), hu0(s.hu().begin(), s.hu().end());
    const double v0 = volume_bits(s);
    s.move_bed(dz);
    EXPECT_NEAR(volume_bits(s) / v0, 1.0, 1e-15);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_NEAR(s.h()[k], h0[k], 4e-16) << i;
        EXPECT_EQ(s.hu()[k], hu0[k]) << i;
        EXPECT_EQ(s.bed()[k], bed[k] + dz[k]) << i;
        EXPECT_EQ(s.wet(i), h0[k] >= 1e-6) << i;
        if (s.wet(i)) {
            EXPECT_NEAR(s.level(i), dz[k], 1e-15) << i;
        }
    }
    // The peak the adaptive step and the Courant guard read is that of the
    // moved depths, to the bit, before any step forms it again.
    fv::solver::wave_peak peak;
    for (int i = 0; i < n; ++i) {
        const double h = s.h()[static_cast<std::size_t>(i)];
        const double c = std::fabs(s.velocity(i)) + std::sqrt(fv::settings{}.g * h);
        if (h >= 1e-6 && c > peak.speed) peak = {c, i};
    }
    EXPECT_EQ(s.fastest_wave().speed, peak.speed);
    EXPECT_EQ(s.fastest_wave().cell, peak.cell);
    for (int m = 0; m < 400; ++m) s.step(0.1);
    EXPECT_NEAR(volume_bits(s) / v0, 1.0, 1e-13);
}

// A rise so large beside a wet cell's metre of water that its rounding
// takes the water away fails, naming the cell, where the volume would
// otherwise vanish; a dry cell moved as far stays dry and is no fault.
TEST(FvMovingBed, ARiseThatRoundsAWetCellsWaterAwayFails) {
    const struct {
        double rise;
        bool fails;
    } cases[] = {{1e3, false}, {-1e3, false}, {1e15, false}, {1e16, true}, {-1e16, true}, {1e22, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rise);
        fv::solver s(walls(4, 1.0), {-1, -1, -1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0});  // the last cell dry
        std::vector<double> dz{0, 0, c.rise, c.rise};
        if (!c.fails) {
            EXPECT_NO_THROW(s.move_bed(dz));
            EXPECT_EQ(s.h()[2], 1.0);
            continue;
        }
        try {
            s.move_bed(dz);
            ADD_FAILURE() << "the water of cell 3 was rounded away without a word";
        } catch (const fv::bed_beyond_depth& e) {
            EXPECT_EQ(e.cell, 2);
            EXPECT_EQ(e.rise, c.rise);
        }
    }
    fv::solver dry(walls(4, 1.0), {-1, -1, -1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0});
    EXPECT_NO_THROW(dry.move_bed(std::vector<double>{0, 0, 0, 1e22}));
    EXPECT_FALSE(dry.wet(3));
}

// A rise large beside a shallow cell's water moves its depth by a rounding
// that shows in its wave speed: the peak the adaptive step and the Courant
// guard read is that of the moved depths, to the bit, never the one before.
TEST(FvMovingBed, TheFastestWaveIsThatOfTheMovedDepths) {
    const std::vector<double> bed{-0.01, -0.013, -0.02, -0.011}, level(4, 0.0), velocity{0.01, 0.02, 0.0, 0.03};
    fv::solver s(walls(4, 1.0), bed, level, velocity);
    const std::vector<double> h0(s.h().begin(), s.h().end());
    s.move_bed(std::vector<double>{12345.678, 2345.6789, 98765.4321, 5432.1});
    ASSERT_NE(std::vector<double>(s.h().begin(), s.h().end()), h0) << "no depth moved by its rounding";
    fv::solver::wave_peak peak;
    for (int i = 0; i < 4; ++i) {
        const double h = s.h()[static_cast<std::size_t>(i)];
        const double c = std::fabs(s.velocity(i)) + std::sqrt(fv::settings{}.g * h);
        if (h >= 1e-6 && c > peak.speed) peak = {c, i};
    }
    EXPECT_EQ(s.fastest_wave().speed, peak.speed);
    EXPECT_EQ(s.fastest_wave().cell, peak.cell);
}

TEST(FvMovingBed, RefusesAMotionOfTheWrongSizeOrNotFinite) {
    fv::solver s(walls(4, 1.0), {-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_THROW(s.move_bed(std::vector<double>(3, 0.0)), std::invalid_argument);
    EXPECT_THROW(s.move_bed(std::vector<double>{0, 0, std::numeric_limits<double>::quiet_NaN(), 0}), std::invalid_argument);
    try {
        s.move_bed(std::vector<double>(5, 0.0));
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "fv solver: bed motion has 5 values for 4 cells");
    }
}

}  // namespace
