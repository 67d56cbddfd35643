// The finite volumes on cells of unequal widths: equal widths give the bits
// of the uniform grid, water at rest stays at rest where the widths jump,
// the volume is kept, and a smooth wave converges at second order on a
// smoothly stretched grid and on the tool's generated grids.
#include "fv_solver.hpp"
#include "geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

namespace fv = longwave::fv;

constexpr double g = 9.81;

fv::settings cells_of(const std::vector<double>& widths, double dx, int order = 2,
                      fv::limiter lim = fv::limiter::minmod) {
    fv::settings s;
    s.cells = static_cast<int>(widths.size());
    s.dx = dx;
    s.order = order;
    s.lim = lim;
    s.widths = widths;
    return s;
}

// The cells' centres: cell 0 at 0, each next one half of both widths on.
std::vector<double> centres(const std::vector<double>& widths) {
    std::vector<double> x{0.0};
    for (std::size_t i = 1; i < widths.size(); ++i) x.push_back(x.back() + 0.5 * (widths[i - 1] + widths[i]));
    return x;
}

void run_until(fv::solver& s, double t, double cfl = 0.9) {
    while (s.time() < t) s.step(std::min(s.stable_dt(cfl), t - s.time()));
}

// Widths of dx each take the weighted passes, whose weights are then 1:
// the same bits as the grid of equal cells, through a wave running up a
// beach and back (wet and dry cells, every limiter, both orders).
TEST(FvUnequalCells, EqualWidthsGiveTheBitsOfTheUniformGrid) {
    const int n = 120;
    const double dx = 0.5;
    std::vector<double> bed, level, velocity(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double x = i * dx;
        bed.push_back(x < 30.0 ? -1.0 : -1.0 + 0.08 * (x - 30.0));
        level.push_back(0.2 * std::exp(-std::pow((x - 15.0) / 3.0, 2.0)));
    }
    for (const auto& [order, lim] : {std::pair{2, fv::limiter::minmod}, std::pair{2, fv::limiter::mc},
                                     std::pair{2, fv::limiter::vanleer}, std::pair{1, fv::limiter::minmod}}) {
        fv::settings plain = cells_of({}, dx, order, lim);
        plain.cells = n;
        fv::solver a(plain, bed, level, velocity);
        fv::solver b(cells_of(std::vector<double>(n, dx), dx, order, lim), bed, level, velocity);
        for (int m = 0; m < 400; ++m) {
            a.step(0.05);
            b.step(0.05);
        }
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(a.h()[static_cast<std::size_t>(i)], b.h()[static_cast<std::size_t>(i)]) << order << " " << i;
            ASSERT_EQ(a.hu()[static_cast<std::size_t>(i)], b.hu()[static_cast<std::size_t>(i)]) << order << " " << i;
        }
        EXPECT_EQ(a.stable_dt(0.9), b.stable_dt(0.9));
    }
}

// Widths that jump by up to 50 times between neighbours, over a bumpy bed
// that rises out of the water: every wet level stays the lake's and every
// velocity zero, to the bit.
TEST(FvUnequalCells, LakeAtRestWhereTheWidthsJump) {
    const std::vector<double> pattern = {1.0, 1.0, 10.0, 0.5, 3.0, 3.0, 0.2, 7.0, 1.5, 0.4};
    std::vector<double> widths;
    for (int i = 0; i < 60; ++i) widths.push_back(pattern[static_cast<std::size_t>(i) % pattern.size()]);
    const std::vector<double> x = centres(widths);
    for (const int order : {1, 2}) {
        std::vector<double> bed, level(widths.size(), 0.3), velocity(widths.size(), 0.0);
        for (const double xi : x) bed.push_back(-1.0 + 0.01 * xi + 0.25 * std::sin(0.3 * xi));
        fv::solver s(cells_of(widths, 0.2, order), bed, level, velocity);
        run_until(s, 40.0);
        int wet = 0;
        for (int i = 0; i < s.cells(); ++i) {
            if (!s.wet(i)) continue;
            ++wet;
            ASSERT_EQ(s.level(i), 0.3) << "order " << order << ", cell " << i;
            ASSERT_EQ(s.velocity(i), 0.0) << "order " << order << ", cell " << i;
        }
        EXPECT_GT(wet, 10);
        EXPECT_LT(wet, s.cells());
    }
}

// A dam break between walls on the jumping widths: the volume, sum h
// width, is kept to rounding; summed as if the cells were equal it is not.
TEST(FvUnequalCells, VolumeIsKeptBetweenWalls) {
    const std::vector<double> pattern = {1.0, 0.25, 2.0, 0.5, 4.0};
    std::vector<double> widths;
    for (int i = 0; i < 100; ++i) widths.push_back(pattern[static_cast<std::size_t>(i) % pattern.size()]);
    const std::vector<double> x = centres(widths);
    std::vector<double> bed(widths.size(), -1.0), level, velocity(widths.size(), 0.0);
    for (const double xi : x) level.push_back(xi < 60.0 ? 0.5 : 0.0);
    fv::solver s(cells_of(widths, 0.25), bed, level, velocity);
    const double v0 = s.volume();
    run_until(s, 30.0);
    EXPECT_NEAR(s.volume() / v0, 1.0, 1e-13);
    EXPECT_GT(s.volume(), 0.0);
}

// A surface that slopes evenly is the same line seen from every cell, so
// its faces carry no jump: let go at rest over a flat bed on cells that grow
// by half at each step, it first only tilts the water's momentum; the level
// changes by the square of the step alone (as it does on equal cells),
// with every limiter, where a slope taken from the wrong neighbour's
// distance would leave a jump at every face and move the level within the
// first step.
TEST(FvUnequalCells, AnEvenlySlopingSurfaceIsReconstructedWithoutJumps) {
    std::vector<double> widths;
    for (int i = 0; i < 12; ++i) widths.push_back(0.1 * std::pow(1.5, i));
    const std::vector<double> x = centres(widths);
    std::vector<double> bed(widths.size(), -1.0), level, velocity(widths.size(), 0.0);
    for (const double xi : x) level.push_back(1e-3 * xi);
    for (const fv::limiter lim : {fv::limiter::minmod, fv::limiter::mc, fv::limiter::vanleer}) {
        SCOPED_TRACE(static_cast<int>(lim));
        for (const double dt : {1e-3, 1e-4}) {
            fv::solver s(cells_of(widths, widths[0], 2, lim), bed, level, velocity);
            s.step(dt);
            // Cells 2..n-3: their faces' neighbours lie on the line too.
            for (std::size_t i = 2; i + 2 < widths.size(); ++i)
                EXPECT_LT(std::fabs(s.level(static_cast<int>(i)) - level[i]), 2e-2 * dt * dt) << i;
        }
    }
}

// A column of water let go on dry ground where the widths jump: the cell
// that holds it gives, over its two faces, what it holds and no more, by its
// own width, whichever width the Courant numbers are measured against; no
// depth goes below zero and the volume, the sum of depth times width, stays.
TEST(FvUnequalCells, ALoneColumnOnDryGroundGivesWhatItHoldsAndNoMore) {
    const std::vector<double> widths{1.0, 0.2, 3.0, 0.2, 0.5, 0.2, 3.0, 0.2, 1.0};
    const struct {
        const char* name;
        int column;
        double dx;
    } cases[] = {
        {"narrow column, Courant numbers of the narrowest", 3, 0.2},
        {"narrow column, Courant numbers of the widest", 3, 3.0},
        {"wide column, Courant numbers of the narrowest", 2, 0.2},
        {"wide column, Courant numbers of the widest", 2, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int order : {1, 2}) {
            std::vector<double> bed(widths.size(), 0.0), level(widths.size(), 0.0), velocity(widths.size(), 0.0);
            level[static_cast<std::size_t>(c.column)] = 2.0;
            fv::solver s(cells_of(widths, c.dx, order), bed, level, velocity);
            const auto volume = [&] {
                double v = 0.0;
                for (std::size_t i = 0; i < widths.size(); ++i) v += s.h()[i] * widths[i];
                return v;
            };
            const double v0 = volume();
            for (int n = 1; n <= 100; ++n) {
                s.step(s.stable_dt(0.9));
                for (const double h : s.h()) ASSERT_GE(h, 0.0) << "order " << order << " step " << n;
                ASSERT_NEAR(volume(), v0, 1e-13 * v0) << "order " << order << " step " << n;
            }
        }
    }
}

// The draining limit acts on the cells that would give more than they hold
// and on no other: a column on a wide cell, far from a narrow one that
// drains, takes its first step to the bit as it does alone.
TEST(FvUnequalCells, TheDrainingLimitLeavesACellThatHoldsEnoughAlone) {
    std::vector<double> widths(24, 3.0);
    for (const std::size_t narrow : {2u, 3u, 4u}) widths[narrow] = 0.2;
    std::vector<double> bed(widths.size(), 0.0), alone(widths.size(), 0.0), velocity(widths.size(), 0.0);
    alone[18] = 2.0;
    std::vector<double> both = alone;
    both[3] = 2.0;
    for (const int order : {1, 2}) {
        SCOPED_TRACE(order);
        fv::solver a(cells_of(widths, 0.2, order), bed, alone, velocity);
        fv::solver b(cells_of(widths, 0.2, order), bed, both, velocity);
        const double dt = b.stable_dt(0.9);
        a.step(dt);
        b.step(dt);
        EXPECT_GT(b.h()[17], 0.0);
        for (std::size_t i = 12; i < widths.size(); ++i) {
            EXPECT_EQ(b.h()[i], a.h()[i]) << i;
            EXPECT_EQ(b.hu()[i], a.hu()[i]) << i;
        }
    }
}

TEST(FvUnequalCells, RefusesWidthsOfTheWrongCountOrSign) {
    fv::settings s = cells_of({1.0, 1.0, -1.0}, 1.0);
    EXPECT_THROW(fv::solver(s, {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}), std::invalid_argument);
    s.widths = {1.0, 1.0};
    EXPECT_THROW(fv::solver(s, {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}), std::invalid_argument);
    s.widths = {1.0, 1.0, 1.0};
    s.geometry = fv::grid_geometry::radial;
    EXPECT_THROW(fv::solver(s, {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}), std::invalid_argument);
}

// A hump on water 1 m deep running as a simple wave (u - 2c constant),
// before it steepens: c(x, t) = c0(xi) with x = xi + (3 c0(xi) - 2 c_still) t.
struct simple_wave {
    double amplitude = 0.2, centre = 40.0, width = 8.0;
    double still = std::sqrt(g);
    double eta0(double x) const { return amplitude * std::exp(-std::pow((x - centre) / width, 2.0)); }
    double celerity0(double x) const { return std::sqrt(g * (1.0 + eta0(x))); }
    double level(double x, double t) const {
        double xi = x - still * t;
        for (int k = 0; k < 60; ++k) {
            const double c = celerity0(xi);
            const double slope = -2.0 * (xi - centre) / (width * width) * eta0(xi);
            xi -= (xi + (3.0 * c - 2.0 * still) * t - x) / (1.0 + 3.0 * t * g * slope / (2.0 * c));
        }
        const double c = celerity0(xi);
        return c * c / g - 1.0;
    }
};

// Widths that vary smoothly by a factor of 3 across the channel (a
// mapping x(s) = s + 0.5 L sin(2 pi s / L) / (2 pi), sampled at n + 1
// points): the level's L1 error falls at second order. Measured orders
// between the finer pairs 1.87 and 1.91 (minmod), 1.95 and 1.96 (mc).
TEST(FvUnequalCells, SmoothWaveConvergesAtSecondOrderOnAStretchedGrid) {
    const simple_wave wave;
    const double length = 100.0, t = 5.0;
    for (const fv::limiter lim : {fv::limiter::minmod, fv::limiter::mc}) {
        std::vector<double> errors;
        for (const int n : {200, 400, 800, 1600}) {
            std::vector<double> edges;
            for (int j = 0; j <= n; ++j) {
                const double sj = length * j / n;
                edges.push_back(sj + 0.5 * length * std::sin(2.0 * std::numbers::pi * sj / length) / (2.0 * std::numbers::pi));
            }
            std::vector<double> widths, x, bed(static_cast<std::size_t>(n), -1.0), level, velocity;
            for (int i = 0; i < n; ++i) widths.push_back(edges[i + 1] - edges[i]);
            // Cell i's centre is the middle of its edges, measured from cell 0's.
            for (int i = 0; i < n; ++i) x.push_back(0.5 * (edges[i] + edges[i + 1]));
            for (const double xi : x) {
                level.push_back(wave.eta0(xi));
                velocity.push_back(2.0 * (wave.celerity0(xi) - wave.still));
            }
            double smallest = widths[0];
            for (const double w : widths) smallest = std::min(smallest, w);
            fv::solver s(cells_of(widths, smallest, 2, lim), bed, level, velocity);
            run_until(s, t, 0.5);
            double e = 0.0;
            for (int i = 0; i < n; ++i) e += std::fabs(s.level(i) - wave.level(x[i], t)) * widths[i];
            errors.push_back(e);
        }
        for (std::size_t k = 2; k < errors.size(); ++k) {
            EXPECT_GT(std::log2(errors[k - 1] / errors[k]), 1.8) << "limiter " << static_cast<int>(lim) << ", pair " << k;
        }
    }
}

// The generated grids of the tool: cells of dx_min where a (notional) bed
// is shallow, 4 dx_min where it is 16 times deeper, the widths between
// limited to a ratio of neighbours. Refined by halving dx_min, the ramp
// between the two keeps its ratio and shrinks, so the grid is not smooth
// where the ratio changes (from 1 to the bound and back); the wave crosses
// both changes. The level's L1 error still falls at nearly second order.
// Measured orders between the two finest pairs (dx_min 0.05 to 0.025 m):
// minmod 1.85 and 1.87, MC 1.93 and 1.95 (ratios 1.1 and 1.2).
TEST(FvUnequalCells, SmoothWaveConvergesWhereTheRatioOfNeighboursChanges) {
    const simple_wave wave;
    const double length = 100.0, t = 5.0;
    struct grid_case {
        fv::limiter lim;
        double ratio;
        double lowest;  // least order between the two finest pairs
    };
    for (const grid_case& c : {grid_case{fv::limiter::minmod, 1.1, 1.8}, grid_case{fv::limiter::minmod, 1.2, 1.8},
                               grid_case{fv::limiter::mc, 1.1, 1.85}, grid_case{fv::limiter::mc, 1.2, 1.85}}) {
        SCOPED_TRACE("limiter " + std::to_string(static_cast<int>(c.lim)) + ", ratio " + std::to_string(c.ratio));
        std::vector<double> errors;
        for (const double dx_min : {0.1, 0.05, 0.025}) {
            longwave::scenario::grid_settings grid;
            grid.spacing = longwave::scenario::grid_spacing::generated;
            grid.dx_min = dx_min;
            grid.shallow_depth = 1.0;
            grid.max_ratio = c.ratio;
            grid.length = length;
            longwave::scenario::bathymetry_settings notional;
            notional.kind = longwave::scenario::bathymetry_kind::profile;
            notional.profile_x = {0.0, 45.0, 45.001, 100.0};
            notional.profile_value = {-1.0, -1.0, -16.0, -16.0};
            const std::vector<double> edges = longwave::geometry::generated_edges(grid, notional);
            const std::vector<double> x = longwave::geometry::centres_of(edges);
            std::vector<double> widths, bed(x.size(), -1.0), level, velocity;
            for (std::size_t i = 1; i < edges.size(); ++i) widths.push_back(edges[i] - edges[i - 1]);
            for (const double xi : x) {
                level.push_back(wave.eta0(xi));
                velocity.push_back(2.0 * (wave.celerity0(xi) - wave.still));
            }
            double smallest = widths[0], widest = widths[0];
            for (const double w : widths) {
                smallest = std::min(smallest, w);
                widest = std::max(widest, w);
            }
            ASSERT_GT(widest / smallest, 3.5);
            fv::solver s(cells_of(widths, smallest, 2, c.lim), bed, level, velocity);
            run_until(s, t, 0.5);
            double e = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i)
                e += std::fabs(s.level(static_cast<int>(i)) - wave.level(x[i], t)) * widths[i];
            errors.push_back(e);
        }
        EXPECT_GT(std::log2(errors[1] / errors[2]), c.lowest);
    }
}

}  // namespace
