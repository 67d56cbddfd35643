// The finite volumes in the radial form: water at rest stays at rest to the
// bit on any bed, the volume (per radian) is kept between the centre and a
// wall, a circular hump spreads as the exact linear solution says (its
// Hankel transform, summed here), and the centre must be a wall.
#include "fv_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

namespace fv = longwave::fv;

fv::settings radial(int cells, double dx, int order = 2) {
    fv::settings s;
    s.cells = cells;
    s.dx = dx;
    s.order = order;
    s.geometry = fv::grid_geometry::radial;
    return s;
}

void run_until(fv::solver& s, double t, double cfl = 0.9) {
    while (s.time() < t) s.step(std::min(s.stable_dt(cfl), t - s.time()));
}

// A bumpy bed rising out of the water: every level stays exactly the lake's
// and every velocity exactly zero, at both orders, the geometric terms
// cancelling the pressures to the bit.
TEST(FvRadial, LakeAtRestStaysExactlyAtRest) {
    for (const int order : {1, 2}) {
        const int n = 80;
        std::vector<double> bed, level(n, 0.25), velocity(n, 0.0);
        for (int i = 0; i < n; ++i) bed.push_back(-1.0 + 0.015 * i + 0.2 * std::sin(0.9 * i));
        fv::solver s(radial(n, 2.0, order), bed, level, velocity);
        for (int m = 0; m < 300; ++m) s.step(0.2);
        int wet = 0;
        for (int i = 0; i < n; ++i) {
            if (!s.wet(i)) continue;
            ++wet;
            EXPECT_EQ(s.level(i), 0.25) << "order " << order << ", cell " << i;
            EXPECT_EQ(s.velocity(i), 0.0) << "order " << order << ", cell " << i;
        }
        EXPECT_GT(wet, 20);
        EXPECT_LT(wet, n);
    }
}

// A hump between the centre and a wall: the water per radian, sum h V with
// V = dx^2/8 at the centre and i dx^2 in ring i, is kept to rounding (a
// plane weighting, sum h dx, would change by percents as the wave spreads).
TEST(FvRadial, VolumeIsKeptBetweenTheCentreAndAWall) {
    const int n = 200;
    std::vector<double> bed(n, -2.0), level, velocity(n, 0.0);
    for (int i = 0; i < n; ++i) level.push_back(0.1 * std::exp(-std::pow((i * 1.0 - 30.0) / 8.0, 2.0)));
    fv::solver s(radial(n, 1.0), bed, level, velocity);
    const double v0 = s.volume();
    double plane0 = 0.0;
    for (const double h : s.h()) plane0 += h;
    run_until(s, 60.0);
    EXPECT_NEAR(s.volume() / v0, 1.0, 1e-13);
    double plane = 0.0;
    for (const double h : s.h()) plane += h;
    EXPECT_GT(std::fabs(plane / plane0 - 1.0), 1e-4);
}

// The linear solution of a Gaussian hump A exp(-(r/sigma)^2) at rest:
// eta(r, t) = int_0^inf (A sigma^2 / 2) exp(-k^2 sigma^2 / 4) cos(c k t)
// J0(k r) k dk, summed by the trapezium rule far past where it matters.
double hankel_hump(double r, double t, double A, double sigma, double c) {
    const int n = 3000;
    const double kmax = 14.0 / sigma, dk = kmax / n;
    double sum = 0.0;
    for (int j = 0; j <= n; ++j) {
        const double k = j * dk;
        const double f = 0.5 * A * sigma * sigma * std::exp(-0.25 * k * k * sigma * sigma) * std::cos(c * k * t) *
                         std::cyl_bessel_j(0.0, k * r) * k;
        sum += (j == 0 || j == n) ? 0.5 * f : f;
    }
    return sum * dk;
}

// A hump 1 mm high (linear) and 40 m in radius on 10 m of water, 2 m
// cells: after 20 s (the wave 200 m out, the centre in a trough) the level
// matches the Hankel solution; measured relative L1 1.7 % (the limiter's
// clipping of the crest), the centre 0.04 %. A plane run of the same hump
// (no 1/r terms) is 250 % away.
TEST(FvRadial, CircularHumpSpreadsAsTheLinearSolution) {
    const double A = 1e-3, sigma = 40.0, depth = 10.0, dx = 2.0, t = 20.0;
    const double c = std::sqrt(9.81 * depth);
    const int n = 300;
    std::vector<double> bed(n, -depth), level, velocity(n, 0.0);
    for (int i = 0; i < n; ++i) level.push_back(A * std::exp(-std::pow(i * dx / sigma, 2.0)));
    fv::solver s(radial(n, dx), bed, level, velocity);
    fv::settings flat = radial(n, dx);
    flat.geometry = fv::grid_geometry::plane;
    fv::solver plane(flat, bed, level, velocity);
    run_until(s, t);
    run_until(plane, t);
    double diff = 0.0, diff_plane = 0.0, norm = 0.0;
    for (int i = 0; i < n; ++i) {
        const double exact = hankel_hump(i * dx, t, A, sigma, c);
        diff += std::fabs(s.level(i) - exact);
        diff_plane += std::fabs(plane.level(i) - exact);
        norm += std::fabs(exact);
    }
    EXPECT_LT(diff / norm, 0.025);
    EXPECT_GT(diff_plane / norm, 0.3);
    const double centre = hankel_hump(0.0, t, A, sigma, c);
    EXPECT_LT(centre, 0.0);
    EXPECT_NEAR(s.level(0) / centre, 1.0, 0.005);
}

TEST(FvRadial, TheCentreMustBeAWallAndItsHalfCellCountsTwice) {
    fv::settings s = radial(4, 1.0);
    s.left.kind = fv::boundary_kind::radiating;
    EXPECT_THROW(fv::solver(s, {-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}), std::invalid_argument);
    // Still water: the fastest wave sqrt(g h) sits in the half cell at the
    // centre, which drains twice as fast as a full one.
    const fv::solver still(radial(4, 1.0), {-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(still.fastest_wave().cell, 0);
    EXPECT_EQ(still.fastest_wave().speed, 2.0 * std::sqrt(9.81));
    EXPECT_EQ(still.volume(), 0.125 + 1.0 + 2.0 + 3.0);
}

}  // namespace
