// The Serre-Green-Naghdi solver against what it must keep exactly (water at
// rest over dry islands, the volume between walls, the same bits run after
// run) and against the model's own exact solutions: its solitary wave, the
// phase speed of its small waves; its breaking flags, its end zones and its
// refusals.
#include "sgn_solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fv = longwave::fv;
namespace sgn = longwave::sgn;

constexpr double g = 9.81;

sgn::settings grid(int cells, double dx) {
    sgn::settings s;
    s.flow.cells = cells;
    s.flow.dx = dx;
    s.flow.g = g;
    return s;
}

sgn::solver make(const sgn::settings& s, const std::function<double(double)>& bed,
                 const std::function<double(double)>& eta, const std::function<double(double)>& u) {
    std::vector<double> z, e, v;
    for (int i = 0; i < s.flow.cells; ++i) {
        const double x = static_cast<double>(i) * s.flow.dx;
        z.push_back(bed(x));
        e.push_back(eta(x));
        v.push_back(u(x));
    }
    return sgn::solver(s, z, e, v);
}

void run_until(sgn::solver& s, double t, double cfl = 0.8) {
    while (s.time() < t) s.step(std::min(s.stable_dt(cfl), t - s.time()));
}

// ------------------------------------------------------------ water at rest

// Bumps, a dry island, a sheer step and a dry beach: the faces a lake has.
double lake_bed(double x) {
    if (x >= 50.0) return 0.25 * (x - 50.0) - 1.0;
    if (x >= 22.0 && x <= 28.0) return 0.6 - 0.05 * std::fabs(x - 25.0);
    if (x >= 10.0 && x < 14.0) return -3.0;
    return -1.0 + 0.3 * std::sin(0.7 * x);
}

TEST(SgnLakeAtRest, LevelStaysExactlyFlatOverIslandsAndVelocitiesZero) {
    sgn::settings s = grid(121, 0.5);
    for (int dispersion = 0; dispersion < 2; ++dispersion) {
        s.alpha = dispersion == 0 ? 1.0 : sgn::optimal_alpha;
        sgn::solver lake = make(s, lake_bed, [](double) { return 0.37; }, [](double) { return 0.0; });
        for (int m = 0; m < 300; ++m) lake.step(0.05);
        for (int i = 0; i < lake.cells(); ++i) {
            if (!lake.wet(i)) continue;
            EXPECT_EQ(lake.level(i), 0.37) << "cell " << i;
            EXPECT_EQ(lake.velocity(i), 0.0) << "cell " << i;
        }
        EXPECT_EQ(lake.breaking_cells(), 0);
    }
}

TEST(SgnVolume, ConstantToRoundOffOverDryIslandsBetweenWalls) {
    // A hump of water spills over a dry island and runs up the beach.
    sgn::settings s = grid(241, 0.25);
    sgn::solver w = make(s, lake_bed, [](double x) { return 0.37 + 0.4 * std::exp(-0.1 * (x - 16.0) * (x - 16.0)); },
                         [](double) { return 0.0; });
    const double start = w.volume();
    bool dispersed = false;
    for (int m = 0; m < 800; ++m) {
        const std::vector<double> d = w.dispersive_source();
        dispersed = dispersed || std::any_of(d.begin(), d.end(), [](double v) { return v != 0.0; });
        w.step(std::min(0.02, w.stable_dt(0.8)));
    }
    EXPECT_TRUE(dispersed);
    EXPECT_NEAR(w.volume(), start, 1e-12 * start);
    for (int i = 0; i < w.cells(); ++i) EXPECT_GE(w.h()[static_cast<std::size_t>(i)], 0.0);
}

// ------------------------------------------------------------ the solitary wave

// The exact solitary wave of the equations with alpha = 1 over depth d:
// eta = a sech^2(kappa (x - x0)), kappa = sqrt(3 a / (4 d^2 (d + a))),
// speed c = sqrt(g (d + a)), u = c eta / (d + eta).
struct solitary {
    double a, d, x0;
    double kappa() const { return std::sqrt((3.0 * a) / (4.0 * d * d * (d + a))); }
    double speed() const { return std::sqrt(g * (d + a)); }
    double eta(double x) const {
        const double s = 1.0 / std::cosh(kappa() * (x - x0));
        return a * s * s;
    }
    double u(double x) const { return speed() * eta(x) / (d + eta(x)); }
};

// The crest by a parabola through the highest cell and its neighbours.
std::pair<double, double> crest(const sgn::solver& s) {
    int top = 0;
    for (int i = 1; i < s.cells(); ++i)
        if (s.level(i) > s.level(top)) top = i;
    const double l = s.level(top - 1), c = s.level(top), r = s.level(top + 1);
    const double shift = 0.5 * (l - r) / (l - 2.0 * c + r);
    return {(top + shift) * s.dx(), c - 0.25 * (l - r) * shift};
}

TEST(SgnSolitary, KeepsItsAmplitudeAndSpeedAndConvergesAtSecondOrder) {
    const double d = 1.0, travel = 30.0;
    for (const double a : {0.1, 0.3}) {
        std::vector<double> errors;
        for (const double dx : {0.1, 0.05}) {
            const solitary wave{a, d, 20.0};
            sgn::settings s = grid(static_cast<int>(std::lround(80.0 / dx)) + 1, dx);
            s.alpha = 1.0;
            s.flow.lim = fv::limiter::mc;
            s.breaking.enabled = false;
            sgn::solver w = make(s, [d](double) { return -d; }, [&](double x) { return wave.eta(x); },
                                 [&](double x) { return wave.u(x); });
            const double t_end = travel / wave.speed();
            run_until(w, t_end, 0.5);
            const auto [x, top] = crest(w);
            EXPECT_NEAR(top, a, 0.01 * a) << "a/d " << a << " dx " << dx;
            EXPECT_NEAR((x - 20.0) / t_end, wave.speed(), 0.002 * wave.speed()) << "a/d " << a << " dx " << dx;
            double err = 0.0;
            const solitary moved{a, d, 20.0 + wave.speed() * t_end};
            for (int i = 0; i < w.cells(); ++i) err += std::fabs(w.level(i) - moved.eta(i * dx)) * dx;
            errors.push_back(err);
        }
        const double order = std::log2(errors[0] / errors[1]);
        EXPECT_GT(order, 1.5) << "a/d " << a << ": errors " << errors[0] << ", " << errors[1];
    }
}

// The laboratory's steep wave, H/d = 0.3 of the sech^2 shape with gamma =
// sqrt(3 H / (4 d)), run by the solver at its defaults: under the velocity of
// a wave of permanent form (mass flux sqrt(g (d + H)) eta) its crest stays at
// H while it travels; under the long-wave velocity sqrt(g / d) eta, too
// large by about H / (2 d) at the crest, the crest rises by more than 7 %.
TEST(SgnSolitary, SteepWaveStartedInPermanentFormKeepsItsHeight) {
    const double d = 1.0, H = 0.3, dx = 0.05, start = 12.0;
    const double gamma = std::sqrt(3.0 * H / (4.0 * d)), c = std::sqrt(g * (d + H));
    const auto eta = [&](double x) { return H / std::pow(std::cosh(gamma * (x - start) / d), 2.0); };
    struct law_case {
        const char* name;
        std::function<double(double)> u;
        double low, high;  // bounds of the crest's height / H after 4 d of travel
    };
    const std::vector<law_case> cases{
        {"permanent form", [&](double x) { return c * eta(x) / (d + eta(x)); }, 0.98, 1.02},
        {"long wave", [&](double x) { return std::sqrt(g / d) * eta(x); }, 1.07, 1.2},
    };
    for (const law_case& lc : cases) {
        SCOPED_TRACE(lc.name);
        sgn::solver w = make(grid(static_cast<int>(std::lround(30.0 / dx)) + 1, dx), [d](double) { return -d; }, eta,
                             lc.u);
        run_until(w, 4.0 / c);
        const double top = crest(w).second / H;
        EXPECT_GT(top, lc.low);
        EXPECT_LT(top, lc.high);
    }
}

// ------------------------------------------------------------ linear dispersion

// A standing wave between walls, eta = a cos(k x) from the left wall, swings
// with the model's frequency: its level at the wall crosses zero every half
// period.
double standing_wave_speed(double kh, double alpha, double dx_per_depth) {
    const double d = 1.0, k = kh / d, wavelength = 2.0 * std::numbers::pi / k;
    const double length = 2.0 * wavelength;
    const double dx = d * dx_per_depth;
    const int cells = static_cast<int>(std::lround(length / dx));
    sgn::settings s = grid(cells, dx);
    s.alpha = alpha;
    s.breaking.enabled = false;
    s.flow.lim = fv::limiter::mc;
    sgn::solver w = make(s, [d](double) { return -d; }, [&](double x) { return 1e-4 * std::cos(k * (x + 0.5 * dx)); },
                         [](double) { return 0.0; });
    const double period_guess = wavelength / sgn::phase_speed(g, d, k, alpha);
    const double dt = 0.25 * dx / std::sqrt(g * d);
    std::vector<double> crossings;
    double before = w.level(0), t_before = 0.0;
    while (w.time() < 2.6 * period_guess) {
        w.step(dt);
        const double now = w.level(0);
        if ((before > 0.0) != (now > 0.0)) crossings.push_back(t_before + dt * before / (before - now));
        before = now;
        t_before = w.time();
    }
    if (crossings.size() < 5) return 0.0;
    const double period = (crossings[4] - crossings[0]) / 2.0;
    return wavelength / period;
}

TEST(SgnDispersion, PhaseSpeedFollowsTheModelsRelationWithAndWithoutTheImprovement) {
    for (const double alpha : {1.0, sgn::optimal_alpha})
        for (const double kh : {0.5, 1.0, 2.0}) {
            const double c = standing_wave_speed(kh, alpha, kh > 1.5 ? 0.04 : 0.08);
            const double model = sgn::phase_speed(g, 1.0, kh, alpha);
            EXPECT_NEAR(c, model, 0.01 * model) << "kh " << kh << " alpha " << alpha;
        }
    // The improvement brings the relation nearer Airy's at kh = 2.
    const double airy = sgn::airy_phase_speed(g, 1.0, 2.0);
    EXPECT_LT(std::fabs(sgn::phase_speed(g, 1.0, 2.0, sgn::optimal_alpha) - airy),
              0.25 * std::fabs(sgn::phase_speed(g, 1.0, 2.0, 1.0) - airy));
}

TEST(SgnDispersion, WavenumberInvertsThePhaseSpeed) {
    for (const double alpha : {1.0, sgn::optimal_alpha})
        for (const double kh : {0.1, 0.67, 2.0, 3.0}) {
            const double omega = kh * sgn::phase_speed(g, 1.0, kh, alpha);
            EXPECT_NEAR(sgn::wavenumber(g, 1.0, omega, alpha), kh, 1e-12 * kh) << alpha;
        }
}

// ------------------------------------------------------------ breaking

// A bore on a beach: its front rises fast enough to break; without the rule
// nothing is flagged; the flags form one zone about the front.
TEST(SgnBreaking, FrontOfABoreBreaksOnlyWhereTheRuleHolds) {
    sgn::settings s = grid(400, 0.05);
    s.breaking.reach = 1.0;
    const auto bed = [](double x) { return x < 10.0 ? -0.5 : -0.5 + 0.05 * (x - 10.0); };
    const auto eta = [](double x) { return x < 4.0 ? 0.25 : 0.0; };
    const auto u = [](double x) { return x < 4.0 ? 0.9 : 0.0; };
    sgn::solver w = make(s, bed, eta, u);
    int most = 0;
    for (int m = 0; m < 200; ++m) {
        w.step(w.stable_dt(0.5));
        most = std::max(most, w.breaking_cells());
    }
    EXPECT_GT(most, 5);
    EXPECT_LT(most, 200);
    s.breaking.enabled = false;
    sgn::solver calm = make(s, bed, eta, u);
    for (int m = 0; m < 200; ++m) {
        calm.step(calm.stable_dt(0.5));
        ASSERT_EQ(calm.breaking_cells(), 0);
    }
}

// A reach of many local depths spans the whole grid, never fewer cells: from
// the step the front first breaks, every cell of the tank breaks with it,
// for a reach of a hundred depths and for one whose count of cells no
// integer holds.
TEST(SgnBreaking, AReachBeyondTheGridSpansTheWholeGrid) {
    for (const double reach : {100.0, 1e9, 1e10, 3e36, 1e300}) {
        SCOPED_TRACE(reach);
        sgn::settings s = grid(400, 0.05);
        s.breaking.reach = reach;
        const auto bed = [](double x) { return x < 10.0 ? -0.5 : -0.5 + 0.05 * (x - 10.0); };
        sgn::solver w = make(s, bed, [](double x) { return x < 4.0 ? 0.25 : 0.0; },
                             [](double x) { return x < 4.0 ? 0.9 : 0.0; });
        int m = 0;
        while (m < 200 && w.breaking_cells() == 0) {
            w.step(w.stable_dt(0.5));
            ++m;
        }
        ASSERT_LT(m, 200) << "the front never broke";
        EXPECT_EQ(w.breaking_cells(), 400);
    }
}

// A breaking cell's zone reaches `reach` local depths to either side, not
// `reach` metres: a bore over 0.1 m of water with a reach of 2 depths
// breaks over a few cells about its front (0.2 m, 4 cells each way), where
// 2 m would take 40 cells each way.
TEST(SgnBreaking, TheZoneReachesLocalDepthsNotMetres) {
    sgn::settings s = grid(400, 0.05);
    s.breaking.reach = 2.0;
    sgn::solver w = make(s, [](double) { return -0.1; }, [](double x) { return x < 4.0 ? 0.08 : 0.0; },
                         [](double x) { return x < 4.0 ? 0.6 : 0.0; });
    int m = 0;
    while (m < 400 && w.breaking_cells() == 0) {
        w.step(w.stable_dt(0.5));
        ++m;
    }
    ASSERT_LT(m, 400) << "the front never broke";
    int first = -1, last = -1;
    for (int i = 0; i < 400; ++i)
        if (w.breaking(i)) {
            if (first < 0) first = i;
            last = i;
        }
    EXPECT_LT(last - first + 1, 40) << "cells " << first << " to " << last;
}

// The rule's hysteresis: water let in at a left end whose level rises first
// fast (above onset sqrt(g h)), then at a middling rate (between stop and
// onset), then slowly (below stop). A cell near the end starts breaking in
// the fast rise, keeps breaking through the middling one and stops in the
// slow one; the middling rise alone never starts it.
TEST(SgnBreaking, HysteresisKeepsABreakingCellBreakingUntilTheRiseFallsBelowStop) {
    const auto run = [](bool fast_first) {
        sgn::settings s = grid(200, 0.05);
        s.breaking = {true, 0.1, 0.02, 0.0};  // onset 0.31 m/s, stop 0.063 m/s over 1 m
        s.flow.left.kind = fv::boundary_kind::series;
        s.flow.left.water = [fast_first](double t) {
            const double fast = fast_first ? 0.6 : 0.15, ramp = 0.2;
            double level = t < ramp ? fast * t : fast * ramp + 0.15 * (t - ramp);
            if (t > 1.2) level = fast * ramp + 0.15 * 1.0 + 0.01 * (t - 1.2);
            fv::end_water w;
            w.level = level;
            return w;
        };
        s.flow.right.kind = fv::boundary_kind::radiating;
        sgn::solver w = make(s, [](double) { return -1.0; }, [](double) { return 0.0; }, [](double) { return 0.0; });
        std::vector<int> flags;  // cell 2 at t = 0.4, 0.8, 1.1 (middling rise), 2.0 (slow rise)
        for (const double t : {0.4, 0.8, 1.1, 2.0}) {
            run_until(w, t, 0.5);
            flags.push_back(w.breaking(2) ? 1 : 0);
        }
        return flags;
    };
    EXPECT_EQ(run(true), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(run(false), (std::vector<int>{0, 0, 0, 0}));
}

// ------------------------------------------------------------ ends

// A generating-absorbing left end sends in the requested wave; a sponge at
// the right end takes it out, so that the wave keeps its height along the
// tank; with a wall at the right instead, the wave comes back and the swing
// varies from node to antinode (the generating zone absorbs the returning
// wave, so the antinodes stay near twice the amplitude).
// The incident wave grows from rest over its ramp: in its first twentieth
// the water of the zone has barely moved (the ramp's (1 - cos) / 2 is
// 0.006 there), and once it is past the wave stands at its height.
TEST(SgnEnds, TheIncidentWaveGrowsFromRest) {
    const double depth = 0.4, period = 2.0, amplitude = 0.01;
    sgn::settings s = grid(400, 0.025);
    s.left_zone = {1.0, true, amplitude, period, 2.0};
    s.flow.left.kind = fv::boundary_kind::sine;
    s.flow.left.amplitude = amplitude;
    s.flow.left.period = period;
    s.flow.right.kind = fv::boundary_kind::radiating;
    sgn::solver w = make(s, [depth](double) { return -depth; }, [](double) { return 0.0; }, [](double) { return 0.0; });
    const auto largest = [&] {
        double most = 0.0;
        for (int i = 0; i < 400; ++i) most = std::max(most, std::fabs(w.level(i)));
        return most;
    };
    double early = 0.0, late = 0.0;
    while (w.time() < 0.2 - 1e-9) {
        w.step(0.01);
        early = std::max(early, largest());
    }
    while (w.time() < 8.0 - 1e-9) {
        w.step(0.01);
        if (w.time() > 5.0) late = std::max(late, largest());
    }
    EXPECT_LT(early, 0.02 * amplitude);
    EXPECT_GT(late, 0.7 * amplitude);
}

// A sponge's weight is largest at its end and falls to nothing at its inner
// edge: water raised in the cell next to the end is taken most of the way
// back to the still level (the end cell's at the start) in a step, water
// raised at the inner edge is left almost as it was. Both ends.
TEST(SgnEnds, ASpongeHoldsHardestAtItsEnd) {
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left ? "left" : "right");
        sgn::settings s = grid(200, 0.05);
        const sgn::end_zone sponge{1.0, false, 0.0, 0.0, 0.0};  // 20 cells
        (left ? s.left_zone : s.right_zone) = sponge;
        (left ? s.flow.left : s.flow.right).kind = fv::boundary_kind::radiating;
        const int outer = left ? 1 : 198, inner = left ? 18 : 181;
        const double outer_x = 0.05 * outer, inner_x = 0.05 * inner;
        sgn::solver w = make(s, [](double) { return -0.5; },
                             [&](double x) { return std::fabs(x - outer_x) < 1e-9 || std::fabs(x - inner_x) < 1e-9 ? 0.01 : 0.0; },
                             [](double) { return 0.0; });
        w.step(0.001);
        EXPECT_LT(std::fabs(w.level(outer)), 0.005);
        EXPECT_GT(w.level(inner), 0.008);
    }
}

TEST(SgnEnds, GeneratingZoneSendsTheWaveAndSpongeAbsorbsIt) {
    const double depth = 0.4, period = 2.02, amplitude = 0.01;
    const double k = sgn::wavenumber(g, depth, 2.0 * std::numbers::pi / period, sgn::optimal_alpha);
    const double wavelength = 2.0 * std::numbers::pi / k;
    const auto swings = [&](bool sponge) {
        sgn::settings s = grid(1000, 0.025);
        s.left_zone = {wavelength, true, amplitude, period, 2.0};
        s.flow.left.kind = fv::boundary_kind::sine;
        s.flow.left.amplitude = amplitude;
        s.flow.left.period = period;
        if (sponge) {
            s.flow.right.kind = fv::boundary_kind::radiating;
            s.right_zone = {1.5 * wavelength, false, 0.0, 0.0, 0.0};
        }
        sgn::solver w = make(s, [depth](double) { return -depth; }, [](double) { return 0.0; },
                             [](double) { return 0.0; });
        std::vector<double> high(200, 0.0), low(200, 0.0);
        const double dt = 0.01;
        while (w.time() < 30.0 * period) {
            w.step(dt);
            if (w.time() > 20.0 * period)
                for (int j = 0; j < 200; ++j) {
                    high[static_cast<std::size_t>(j)] = std::max(high[static_cast<std::size_t>(j)], w.level(400 + j));
                    low[static_cast<std::size_t>(j)] = std::min(low[static_cast<std::size_t>(j)], w.level(400 + j));
                }
        }
        std::vector<double> swing;
        for (std::size_t j = 0; j < high.size(); ++j) swing.push_back(0.5 * (high[j] - low[j]));
        return swing;
    };
    const std::vector<double> absorbed = swings(true);
    for (const double a : absorbed) EXPECT_NEAR(a, amplitude, 0.08 * amplitude);
    const std::vector<double> reflected = swings(false);
    EXPECT_GT(*std::max_element(reflected.begin(), reflected.end()), 1.6 * amplitude);
    EXPECT_LT(*std::min_element(reflected.begin(), reflected.end()), 0.5 * amplitude);
}

// Either end generates: the wave a zone sends across the tank into the
// sponge at the other end keeps its height all the way, whichever way it
// runs, and the two ends' waves are mirror images.
TEST(SgnEnds, EitherEndsGeneratingZoneSendsItsWaveIntoTheOthersSponge) {
    const double depth = 0.4, period = 2.02, amplitude = 0.02;
    const double k = sgn::wavenumber(g, depth, 2.0 * std::numbers::pi / period, sgn::optimal_alpha);
    const double wavelength = 2.0 * std::numbers::pi / k;
    const int cells = 1000, gauges = 200, first = 400;
    const auto swings = [&](bool left) {
        sgn::settings s = grid(cells, 0.025);
        (left ? s.left_zone : s.right_zone) = {wavelength, true, amplitude, period, 2.0};
        (left ? s.flow.right : s.flow.left).kind = fv::boundary_kind::radiating;
        (left ? s.right_zone : s.left_zone) = {1.5 * wavelength, false, 0.0, 0.0, 0.0};
        sgn::solver w = make(s, [depth](double) { return -depth; }, [](double) { return 0.0; },
                             [](double) { return 0.0; });
        std::vector<double> high(gauges, 0.0), low(gauges, 0.0);
        while (w.time() < 30.0 * period) {
            w.step(0.01);
            if (w.time() > 20.0 * period)
                for (int j = 0; j < gauges; ++j) {
                    // Gauge j from the generating end's side.
                    const int at = left ? first + j : cells - 1 - first - j;
                    high[static_cast<std::size_t>(j)] = std::max(high[static_cast<std::size_t>(j)], w.level(at));
                    low[static_cast<std::size_t>(j)] = std::min(low[static_cast<std::size_t>(j)], w.level(at));
                }
        }
        std::vector<double> swing;
        for (std::size_t j = 0; j < high.size(); ++j) swing.push_back(0.5 * (high[j] - low[j]));
        return swing;
    };
    const std::vector<double> from_left = swings(true), from_right = swings(false);
    for (std::size_t j = 0; j < from_right.size(); ++j) {
        EXPECT_NEAR(from_right[j], amplitude, 0.08 * amplitude) << "gauge " << j;
        EXPECT_NEAR(from_right[j], from_left[j], 1e-3 * amplitude) << "gauge " << j;
    }
}

// A wave of permanent form moving at c carries the flux h u = c eta at
// every level, crest and trough alike; the water at a generating end,
// given the incident wave outside it and relaxed towards it inside, must
// carry that flux too: over whole periods of a steep wave the end cell lets
// in no water beyond it. A ghost velocity of the small waves' c eta / h in
// place of c eta / (h + eta) lets in c eta^2 / h more, on crest and trough.
TEST(SgnEnds, AGeneratingEndCarriesTheIncidentWavesOwnFluxOverWholePeriods) {
    const double depth = 0.4, period = 2.02;
    const double k = sgn::wavenumber(g, depth, 2.0 * std::numbers::pi / period, sgn::optimal_alpha);
    const double c = (2.0 * std::numbers::pi / period) / k;
    for (const double amplitude : {0.04, 0.12}) {
        SCOPED_TRACE(testing::Message() << "amplitude " << amplitude << " m over " << depth << " m");
        sgn::settings s = grid(600, 0.025);
        s.left_zone = {2.0 * std::numbers::pi / k, true, amplitude, period, 2.0};
        s.flow.right.kind = fv::boundary_kind::radiating;
        s.right_zone = {5.0, false, 0.0, 0.0, 0.0};
        sgn::solver w = make(s, [depth](double) { return -depth; }, [](double) { return 0.0; },
                             [](double) { return 0.0; });
        double beyond = 0.0;
        int samples = 0;
        while (w.time() < 12.0 * period) {
            w.step(std::min(0.01, w.stable_dt(0.8)));
            if (w.time() > 4.0 * period) {
                beyond += w.h()[0] * w.velocity(0) - c * w.level(0);
                ++samples;
            }
        }
        EXPECT_LT(std::fabs(beyond / samples), 1e-5 * (c * amplitude));
    }
}

// One period of a long wave, level a sin(2 pi t / T) and velocity
// sqrt(g / d) times that, let in at an end of a tank 60 m long over 4 m of
// still water; the far end radiates. The same wave started inside a tank
// longer by a wavelength on the driven side, so that at t = 0 it has just
// reached the driven end's place and no end touches it, is the reference:
// the gauge 30 m in must read its crest and trough, the dispersive tail
// the wave's corners make included, and once the wave has left through the
// far end the tank holds its initial volume again, with no more than the
// tail's last ripples left in it.
struct entering_wave {
    const char* name;
    fv::boundary_kind kind;
    bool velocity;  // a series end: the velocity given with the level
    bool left;      // the driven end
};

TEST(SgnEnds, ALongWaveEntersAndLeavesThroughEveryOpenEndWithItsHeightAndVolume) {
    const double depth = 4.0, a = 0.03, period = 20.0, dx = 0.2, dt = 0.02;
    const double c0 = std::sqrt(g * depth), wavelength = c0 * period;
    const int cells = 300, extra = static_cast<int>(std::ceil(wavelength / dx)) + 10, gauge = 150;
    const auto wave = [=](double t) { return t > 0.0 && t < period ? a * std::sin(2.0 * std::numbers::pi * t / period) : 0.0; };
    const auto flat = [depth](double) { return -depth; };
    const auto rest = [](double) { return 0.0; };
    struct record {
        double crest = -1.0, trough = 1.0;
    };
    // The reference: cells 0..cells-1 of the tank are cells extra.. of a
    // longer one (mirrored for a right end), the wave on the cells before.
    const auto reference = [&](bool left) {
        sgn::settings s = grid(cells + extra, dx);
        s.flow.left.kind = s.flow.right.kind = fv::boundary_kind::radiating;
        const double inward = left ? 1.0 : -1.0;
        const auto from_end = [&](double x) {  // the distance before the driven end's face
            return left ? (static_cast<double>(extra) - 0.5) * dx - x
                        : x - (static_cast<double>(cells) - 0.5) * dx;
        };
        sgn::solver w = make(s, flat, [&](double x) { return wave(from_end(x) / c0); },
                             [&](double x) { return inward * std::sqrt(g / depth) * wave(from_end(x) / c0); });
        const int at = left ? extra + gauge : cells - 1 - gauge;
        record r;
        while (w.time() < 2.0 * period - 1e-9) {
            w.step(dt);
            r.crest = std::max(r.crest, w.level(at));
            r.trough = std::min(r.trough, w.level(at));
        }
        return r;
    };
    const record from_left = reference(true), from_right = reference(false);
    const entering_wave cases[] = {
        {"series, level and velocity, left", fv::boundary_kind::series, true, true},
        {"series, level and velocity, right", fv::boundary_kind::series, true, false},
        {"series, level alone, left", fv::boundary_kind::series, false, true},
        {"series, level alone, right", fv::boundary_kind::series, false, false},
        {"pulse, left", fv::boundary_kind::pulse, false, true},
        {"pulse, right", fv::boundary_kind::pulse, false, false},
    };
    for (const entering_wave& c : cases) {
        SCOPED_TRACE(c.name);
        sgn::settings s = grid(cells, dx);
        fv::boundary driven;
        driven.kind = c.kind;
        driven.amplitude = a;
        driven.period = period;
        driven.periods = 1.0;
        const double inward = c.left ? 1.0 : -1.0;
        driven.water = [=, has = c.velocity](double t) {
            fv::end_water water;
            water.level = wave(t);
            water.velocity = inward * std::sqrt(g / depth) * wave(t);
            water.has_velocity = has;
            return water;
        };
        (c.left ? s.flow.left : s.flow.right) = driven;
        (c.left ? s.flow.right : s.flow.left).kind = fv::boundary_kind::radiating;
        sgn::solver w = make(s, flat, rest, rest);
        const double volume = w.volume();
        const int at = c.left ? gauge : cells - 1 - gauge;
        record r;
        while (w.time() < 2.0 * period - 1e-9) {
            w.step(dt);
            r.crest = std::max(r.crest, w.level(at));
            r.trough = std::min(r.trough, w.level(at));
        }
        const record& ref = c.left ? from_left : from_right;
        EXPECT_NEAR(r.crest, ref.crest, 0.02 * a);
        EXPECT_NEAR(r.trough, ref.trough, 0.02 * a);
        double left_over = 0.0;
        for (int i = 0; i < cells; ++i) left_over = std::max(left_over, std::fabs(w.level(i)));
        // The slow short waves of the tail may still be on their way out.
        EXPECT_LT(left_over, 0.1 * a);
        // Against the water one crest brings in, a c T / pi per metre.
        EXPECT_NEAR(w.volume(), volume, 0.01 * (a * c0 * period / std::numbers::pi));
    }
}

// A wall is the mirror of the water before it: a hump reflected at a wall
// is half of two humps meeting in a tank twice as long, so the source's
// mirror at the wall must give the symmetric solution's bits but for the
// solves' rounding.
TEST(SgnEnds, WallGivesTheMirroredTanksWater) {
    const int cells = 200;
    const double dx = 0.05, depth = 1.0, a = 0.1;
    const auto hump = [=](double x) { return a * std::exp(-(x - 3.0) * (x - 3.0)); };
    sgn::settings walled = grid(cells, dx);
    walled.flow.right.kind = fv::boundary_kind::radiating;
    sgn::settings twice = grid(2 * cells, dx);
    twice.flow.left.kind = twice.flow.right.kind = fv::boundary_kind::radiating;
    const auto flat = [=](double) { return -depth; };
    const auto rest = [](double) { return 0.0; };
    sgn::solver w = make(walled, flat, hump, rest);
    // Cell cells + i of the long tank is cell i of the walled one.
    const double face = (static_cast<double>(cells) - 0.5) * dx;
    sgn::solver m = make(twice, flat, [&](double x) { return hump(std::fabs(x - face) - 0.5 * dx); }, rest);
    double worst = 0.0;
    for (int step = 0; step < 400; ++step) {
        w.step(0.005);
        m.step(0.005);
        for (int i = 0; i < cells; ++i) worst = std::max(worst, std::fabs(w.level(i) - m.level(cells + i)));
    }
    EXPECT_LT(worst, 1e-9 * a);
}

// A piston wave maker pushed at a velocity U that grows smoothly to U0
// sends the long wave of level U h / c before it, for the finite volumes as
// for the SGN solver (whose front is undular: the gauge stands 1.5 m from
// the paddle, behind the ripples), and pushes in (h + eta) U0 a second; a
// paddle at rest is a wall.
TEST(PaddleEnd, SendsTheLongWaveOfItsVelocityAndStillIsAWall) {
    const int cells = 400;
    const double dx = 0.05, depth = 1.0, U0 = 0.01, ramp_time = 2.0;
    const auto speed = [=](double t) {
        return t < ramp_time ? U0 * 0.5 * (1.0 - std::cos(std::numbers::pi * t / ramp_time)) : U0;
    };
    const auto paddle = [&](bool moving, bool left) {
        fv::boundary b;
        b.kind = fv::boundary_kind::paddle;
        b.water = [=](double t) {
            fv::end_water water;
            water.level = 1e6;  // not read
            water.velocity = moving ? (left ? speed(t) : -speed(t)) : 0.0;
            water.has_velocity = true;
            return water;
        };
        return b;
    };
    const double expected = U0 * std::sqrt(depth / g);
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left ? "left paddle" : "right paddle");
        sgn::settings s = grid(cells, dx);
        (left ? s.flow.left : s.flow.right) = paddle(true, left);
        (left ? s.flow.right : s.flow.left).kind = fv::boundary_kind::radiating;
        const int gauge = left ? 30 : cells - 1 - 30;
        std::vector<double> z(cells, -depth), rest(cells, 0.0);
        sgn::solver w(s, z, rest, rest);
        fv::solver f(s.flow, z, rest, rest);
        while (w.time() < 5.0 - 1e-9) {
            w.step(0.01);
            f.step(0.01);
        }
        EXPECT_NEAR(w.level(gauge), expected, 0.01 * expected);
        EXPECT_NEAR(f.level(gauge), expected, 0.01 * expected);
        EXPECT_NEAR(w.velocity(gauge) * (left ? 1.0 : -1.0), U0, 0.01 * U0);
        EXPECT_NEAR(f.velocity(gauge) * (left ? 1.0 : -1.0), U0, 0.01 * U0);
        const double pushed = (U0 * (depth + expected)) * (5.0 - 0.5 * ramp_time);
        EXPECT_NEAR(w.volume() - static_cast<double>(cells) * dx * depth, pushed, 1e-3 * pushed);
        EXPECT_NEAR(f.volume() - static_cast<double>(cells) * dx * depth, pushed, 1e-3 * pushed);
    }
    // At rest: a hump runs into it and back as into a wall.
    sgn::settings still = grid(cells, dx), wall = grid(cells, dx);
    still.flow.left = paddle(false, true);
    still.flow.right.kind = wall.flow.right.kind = fv::boundary_kind::radiating;
    const auto flat = [=](double) { return -depth; };
    const auto hump = [](double x) { return 0.05 * std::exp(-(x - 2.0) * (x - 2.0)); };
    const auto rest = [](double) { return 0.0; };
    sgn::solver p = make(still, flat, hump, rest), q = make(wall, flat, hump, rest);
    std::vector<double> z(cells, -depth), eta, u(cells, 0.0);
    for (int i = 0; i < cells; ++i) eta.push_back(hump(static_cast<double>(i) * dx));
    fv::solver fp(still.flow, z, eta, u), fq(wall.flow, z, eta, u);
    for (int step = 0; step < 300; ++step) {
        p.step(0.01);
        q.step(0.01);
        fp.step(0.01);
        fq.step(0.01);
    }
    for (int i = 0; i < cells; ++i) {
        ASSERT_EQ(p.level(i), q.level(i)) << i;
        ASSERT_EQ(p.velocity(i), q.velocity(i)) << i;
        ASSERT_EQ(fp.level(i), fq.level(i)) << i;
        ASSERT_EQ(fp.velocity(i), fq.velocity(i)) << i;
    }
}

// ------------------------------------------------------------ unequal cells

sgn::solver make_on(const sgn::settings& s, const std::vector<double>& x, const std::function<double(double)>& bed,
                    const std::function<double(double)>& eta, const std::function<double(double)>& u) {
    std::vector<double> z, e, v;
    for (const double xi : x) {
        z.push_back(bed(xi));
        e.push_back(eta(xi));
        v.push_back(u(xi));
    }
    return sgn::solver(s, z, e, v);
}

// The cells' centres: cell 0 at 0, each next one half of both widths on.
std::vector<double> centres_of(const std::vector<double>& widths) {
    std::vector<double> x{0.0};
    for (std::size_t i = 1; i < widths.size(); ++i) x.push_back(x.back() + 0.5 * (widths[i - 1] + widths[i]));
    return x;
}

// Equal widths given cell by cell are the uniform grid: the same bits, over
// a bed of bumps, a sheer step, an island and a beach, with a wave that
// breaks, through a wall, a sponge, a generating zone and a series end.
TEST(SgnUnequalCells, EqualWidthsGiveTheUniformGridsBits) {
    struct ends_case {
        const char* name;
        std::function<void(sgn::settings&)> set;
    };
    const std::vector<ends_case> cases{
        {"wall, sponge",
         [](sgn::settings& s) {
             s.flow.right.kind = fv::boundary_kind::radiating;
             s.left_zone = {0.0, false, 0.0, 0.0, 0.0};
             s.right_zone = {4.0, false, 0.0, 0.0, 0.0};
         }},
        {"generating zone, series",
         [](sgn::settings& s) {
             s.flow.left.kind = fv::boundary_kind::sine;
             s.flow.left.amplitude = 0.05;
             s.flow.left.period = 4.0;
             s.left_zone = {6.0, true, 0.05, 4.0, 1.0};
             s.flow.right.kind = fv::boundary_kind::series;
             s.flow.right.water = [](double t) {
                 fv::end_water w;
                 w.level = 0.37 + 0.02 * std::sin(t);
                 w.velocity = -0.05 * std::sin(t);
                 w.has_velocity = true;
                 return w;
             };
         }},
    };
    for (const ends_case& c : cases) {
        SCOPED_TRACE(c.name);
        sgn::settings uniform = grid(241, 0.25);
        c.set(uniform);
        sgn::settings given = uniform;
        given.flow.widths.assign(241, 0.25);
        const auto eta = [](double x) { return 0.37 + 0.5 * std::exp(-0.2 * (x - 30.0) * (x - 30.0)); };
        const auto still = [](double) { return 0.0; };
        sgn::solver a = make(uniform, lake_bed, eta, still), b = make(given, lake_bed, eta, still);
        int broke = 0;
        for (int m = 0; m < 400; ++m) {
            const double dt = std::min(0.02, a.stable_dt(0.8));
            a.step(dt);
            b.step(dt);
            broke = std::max(broke, a.breaking_cells());
        }
        EXPECT_GT(broke, 0);
        for (int i = 0; i < a.cells(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a.level(i)), std::bit_cast<std::uint64_t>(b.level(i))) << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a.velocity(i)), std::bit_cast<std::uint64_t>(b.velocity(i))) << i;
        }
    }
}

// Widths that jump between neighbours by up to 3 times: a lake stays at rest
// to the bit over the islands, and a hump that spills over them between
// walls keeps the volume to round-off and every depth positive.
TEST(SgnUnequalCells, LakeAtRestAndVolumeWhereTheWidthsJump) {
    const std::vector<double> pattern{0.25, 0.5, 0.15, 0.3, 0.45, 0.2};
    std::vector<double> widths;
    for (int i = 0; i < 240; ++i) widths.push_back(pattern[static_cast<std::size_t>(i) % pattern.size()]);
    const std::vector<double> x = centres_of(widths);
    sgn::settings s = grid(static_cast<int>(widths.size()), 0.25);
    s.flow.widths = widths;
    sgn::solver lake = make_on(s, x, lake_bed, [](double) { return 0.37; }, [](double) { return 0.0; });
    for (int m = 0; m < 300; ++m) lake.step(0.02);
    for (int i = 0; i < lake.cells(); ++i) {
        if (!lake.wet(i)) continue;
        ASSERT_EQ(lake.level(i), 0.37) << "cell " << i;
        ASSERT_EQ(lake.velocity(i), 0.0) << "cell " << i;
    }
    sgn::solver w = make_on(s, x, lake_bed, [](double xi) { return 0.37 + 0.4 * std::exp(-0.1 * (xi - 16.0) * (xi - 16.0)); },
                            [](double) { return 0.0; });
    const double start = w.volume();
    bool dispersed = false;
    for (int m = 0; m < 800; ++m) {
        const std::vector<double> d = w.dispersive_source();
        dispersed = dispersed || std::any_of(d.begin(), d.end(), [](double v) { return v != 0.0; });
        w.step(std::min(0.01, w.stable_dt(0.8)));
    }
    EXPECT_TRUE(dispersed);
    EXPECT_NEAR(w.volume(), start, 1e-12 * start);
    for (int i = 0; i < w.cells(); ++i) ASSERT_GE(w.h()[static_cast<std::size_t>(i)], 0.0);
}

// The exact solitary wave (alpha = 1) on cells whose widths swing smoothly
// between w and 1.6 w along its path: it keeps its height and speed within
// 0.5 % at w = d/20, and the error converges at second order as every cell
// is halved.
TEST(SgnUnequalCells, SolitaryWaveOnAStretchedGridConvergesAtSecondOrder) {
    const double d = 1.0, a = 0.1, start = 25.0, travel = 30.0, length = 85.0;
    const solitary wave{a, d, start};
    const double t_end = travel / wave.speed();
    std::vector<double> coarse;  // w = d/10
    for (double x = 0.0; x < length;) {
        const double width = 0.1 * (1.3 + 0.3 * std::sin(2.0 * std::numbers::pi * x / 13.0));
        coarse.push_back(width);
        x += width;
    }
    std::vector<double> errors;
    for (const int split : {1, 2, 4}) {
        std::vector<double> widths;
        for (const double width : coarse)
            for (int j = 0; j < split; ++j) widths.push_back(width / split);
        const std::vector<double> x = centres_of(widths);
        sgn::settings s = grid(static_cast<int>(widths.size()), 0.1 / split);
        s.flow.widths = widths;
        s.alpha = 1.0;
        s.flow.lim = fv::limiter::mc;
        s.breaking.enabled = false;
        sgn::solver w = make_on(s, x, [d](double) { return -d; }, [&](double xi) { return wave.eta(xi); },
                                [&](double xi) { return wave.u(xi); });
        run_until(w, t_end, 0.5);
        int top = 0;
        for (int i = 1; i < w.cells(); ++i)
            if (w.level(i) > w.level(top)) top = i;
        // The parabola through the highest cell and its neighbours.
        const auto t = static_cast<std::size_t>(top);
        const double x0 = x[t - 1], x1 = x[t], x2 = x[t + 1];
        const double y0 = w.level(top - 1), y1 = w.level(top), y2 = w.level(top + 1);
        const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1), curve = (d12 - d01) / (x2 - x0);
        const double vertex = 0.5 * (x0 + x1) - d01 / (2.0 * curve);
        const double height = y1 + d01 * (vertex - x1) + curve * (vertex - x0) * (vertex - x1);
        const solitary moved{a, d, start + wave.speed() * t_end};
        double err = 0.0;
        for (int i = 0; i < w.cells(); ++i)
            err += std::fabs(w.level(i) - moved.eta(x[static_cast<std::size_t>(i)])) * widths[static_cast<std::size_t>(i)];
        errors.push_back(err);
        if (split == 2) {
            EXPECT_NEAR(height, a, 0.005 * a);
            EXPECT_NEAR((vertex - start) / t_end, wave.speed(), 0.005 * wave.speed());
        }
    }
    EXPECT_GT(std::log2(errors[0] / errors[1]), 1.8) << errors[0] << ", " << errors[1];
    EXPECT_GT(std::log2(errors[1] / errors[2]), 1.8) << errors[1] << ", " << errors[2];
}

// A sine of 600 s over 10 m before a 1:100 beach 1 000 m away: its zone of
// one wavelength (5 943 m) covered every cell, the moving shoreline
// included, and relaxing the shore towards the deep water's wave blew the
// run up within 150 s (a Courant number of 15 at the shore). The zone is
// laid up to the water half as deep as at the end, its weight falling to 0
// there, and the run keeps its Courant number.
TEST(SgnEnds, GeneratingZoneStaysInWaterHalfAsDeepAsTheEnd) {
    const double period = 600.0, amplitude = 0.5;
    sgn::settings s = grid(2001, 1.0);
    const double k = sgn::wavenumber(g, 10.0, 2.0 * std::numbers::pi / period, sgn::optimal_alpha);
    s.left_zone = {2.0 * std::numbers::pi / k, true, amplitude, period, 2.0};
    s.flow.left.kind = fv::boundary_kind::sine;
    s.flow.left.amplitude = amplitude;
    s.flow.left.period = period;
    s.flow.right.kind = fv::boundary_kind::radiating;
    sgn::solver w = make(s, [](double x) { return -10.0 + 0.01 * x; }, [](double) { return 0.0; },
                         [](double) { return 0.0; });
    const sgn::zone_extent& zone = w.zone(true);
    EXPECT_TRUE(zone.shortened);
    EXPECT_EQ(zone.cells, 501);  // the cells at least 5 m deep
    EXPECT_EQ(zone.width, 501.0);
    EXPECT_NEAR(zone.asked, 5943.0, 1.0);
    EXPECT_EQ(w.zone(false).cells, 0);
    double worst = 0.0;
    while (w.time() < 150.0) {
        w.step(0.05);
        worst = std::max(worst, w.courant(0.05));
        ASSERT_LT(worst, 1.0) << "t = " << w.time();
    }
    EXPECT_LT(worst, 0.6);
}

// ------------------------------------------------------------ the radial form

sgn::settings radial_grid(int cells, double dx) {
    sgn::settings s = grid(cells, dx);
    s.flow.geometry = fv::grid_geometry::radial;
    return s;
}

// A lake at rest over rings of bumps and a dry island stays at rest to the
// bit; a hump at the centre spreads over the bumps between the centre and
// a wall keeping the volume of the rings to round-off.
TEST(SgnRadial, LakeAtRestToTheBitAndVolumeToRoundOff) {
    sgn::settings s = radial_grid(121, 0.5);
    sgn::solver lake = make(s, lake_bed, [](double) { return 0.37; }, [](double) { return 0.0; });
    for (int m = 0; m < 300; ++m) lake.step(0.05);
    for (int i = 0; i < lake.cells(); ++i) {
        if (!lake.wet(i)) continue;
        ASSERT_EQ(lake.level(i), 0.37) << "cell " << i;
        ASSERT_EQ(lake.velocity(i), 0.0) << "cell " << i;
    }
    sgn::solver w = make(s, lake_bed, [](double x) { return 0.37 + 0.3 * std::exp(-0.2 * x * x); },
                         [](double) { return 0.0; });
    const double start = w.volume();
    bool dispersed = false;
    for (int m = 0; m < 600; ++m) {
        const std::vector<double> d = w.dispersive_source();
        dispersed = dispersed || std::any_of(d.begin(), d.end(), [](double v) { return v != 0.0; });
        w.step(std::min(0.02, w.stable_dt(0.8)));
    }
    EXPECT_TRUE(dispersed);
    EXPECT_NEAR(w.volume(), start, 1e-12 * start);
    for (int i = 0; i < w.cells(); ++i) ASSERT_GE(w.h()[static_cast<std::size_t>(i)], 0.0);
}

// A small Gaussian hump a exp(-(r/sigma)^2) of the level at the centre, at
// rest, over depth d, spreads by the model's linear theory:
//   eta(r, t) = int_0^inf F(k) cos(omega(k) t) J0(k r) k dk,
//   F(k) = a sigma^2 / 2 exp(-(k sigma)^2 / 4),  omega = k c(k),
// c the model's phase speed (alpha = 1.159). With sigma = d (a short hump,
// strongly dispersive) at dx = sigma / 20, the level along r at t = 10
// d / sqrt(g d) is within 2 % (relative L1) of it (measured 1.77 %; the
// plane operator's differences in place of the radial ones: 34.7 %; no
// radial rows at all: 34.9 %).
TEST(SgnRadial, SpreadingHumpFollowsTheModelsHankelSolution) {
    const double d = 1.0, sigma = 1.0, a = 0.001, dx = sigma / 20.0, t_end = 10.0 * d / std::sqrt(g * d);
    sgn::settings s = radial_grid(1200, dx);
    s.flow.right.kind = fv::boundary_kind::radiating;
    s.breaking.enabled = false;
    sgn::solver w = make(s, [d](double) { return -d; }, [&](double r) { return a * std::exp(-(r / sigma) * (r / sigma)); },
                         [](double) { return 0.0; });
    run_until(w, t_end, 0.5);
    const auto exact = [&](double r) {
        double sum = 0.0;
        const double dk = 0.005;
        for (double k = 0.5 * dk; k < 12.0 / sigma; k += dk) {
            const double F = 0.5 * a * sigma * sigma * std::exp(-(k * sigma) * (k * sigma) / 4.0);
            const double omega = k * sgn::phase_speed(g, d, k, sgn::optimal_alpha);
            sum += F * std::cos(omega * t_end) * std::cyl_bessel_j(0.0, k * r) * k * dk;
        }
        return sum;
    };
    double err = 0.0, size = 0.0;
    for (int i = 0; i < 500; ++i) {  // r up to 25 d, past the leading ring at about 10 d
        const double r = static_cast<double>(i) * dx, e = exact(r);
        err += std::fabs(w.level(i) - e) * r;
        size += std::fabs(e) * r;
    }
    EXPECT_LT(err / size, 0.02);
}

// A wave of 1 m sent in from a ring 2 km out over 10 m of water focuses on
// the centre, where the finite volumes raise it to 3.3 m: the SGN solver
// must stay near that (with rows in the centre's first ring its source
// once drove the level to 58 m and dried the centre).
TEST(SgnRadial, AWaveFocusedOnTheCentreStaysBounded) {
    sgn::settings s = radial_grid(400, 2000.0 / 399.0);
    s.flow.right.kind = fv::boundary_kind::sine;
    s.flow.right.amplitude = 1.0;
    s.flow.right.period = 600.0;
    std::vector<double> z(400, -10.0), rest(400, 0.0);
    sgn::solver w(s, z, rest, rest);
    fv::solver f(s.flow, z, rest, rest);
    const double dt = 0.9 * s.flow.dx / (std::sqrt(g * 11.0) + 3.0);
    double highest = 0.0, fv_highest = 0.0;
    for (int m = 0; m < 1400; ++m) {
        w.step(dt);
        f.step(dt);
        for (int i = 0; i < 400; ++i) {
            highest = std::max(highest, std::fabs(w.level(i)));
            fv_highest = std::max(fv_highest, std::fabs(f.level(i)));
        }
    }
    EXPECT_GT(fv_highest, 3.0);
    EXPECT_LT(highest, 1.1 * fv_highest);
}

// Far from the centre the radial form is the plane one with the spreading
// of a circle: a hump on a ring at r0 = 100 d, at rest, sends a ring
// outwards whose crest, once it has run 20 d, stands sqrt(r0 / r) times the
// crest of the same hump's wave on a plane grid.
TEST(SgnRadial, FarFromTheCentreThePlaneFormSpreadOverItsCircle) {
    const double d = 1.0, r0 = 100.0, dx = 0.1, t_end = 20.0 / std::sqrt(g * d);
    const auto hump = [&](double x) { return 0.002 * std::exp(-((x - r0) / 2.0) * ((x - r0) / 2.0)); };
    const auto crest = [&](sgn::solver& w) {  // the outgoing crest: the highest cell beyond r0
        int top = static_cast<int>(r0 / dx);
        for (int i = top; i < w.cells(); ++i)
            if (w.level(i) > w.level(top)) top = i;
        return std::pair<double, double>{static_cast<double>(top) * dx, w.level(top)};
    };
    sgn::settings radial = radial_grid(1600, dx), plane = grid(1600, dx);
    radial.flow.right.kind = plane.flow.right.kind = plane.flow.left.kind = fv::boundary_kind::radiating;
    radial.breaking.enabled = plane.breaking.enabled = false;
    const auto flat = [d](double) { return -d; };
    const auto rest = [](double) { return 0.0; };
    sgn::solver ring = make(radial, flat, hump, rest), line = make(plane, flat, hump, rest);
    for (int m = 0; m * 0.01 < t_end; ++m) {
        ring.step(0.01);
        line.step(0.01);
    }
    const auto [r, ring_top] = crest(ring);
    const auto [x, line_top] = crest(line);
    EXPECT_NEAR(r, x, 2.0 * dx);
    EXPECT_NEAR(ring_top / (line_top * std::sqrt(r0 / r)), 1.0, 0.01) << ring_top << " " << line_top;
}

// ------------------------------------------------------------ a moving bed

// The model's own linear theory of waves a bed makes: over depth d, the bed
// raised by b(x, t) = b0 exp(-(x/L)^2) T(t), each Fourier mode cos(kx) of
// the level a(t) and sin(kx) of the velocity v(t) obeys
//   a' = -d k v + beta',   v' = g k a + D / d,
//   D = (-(d^3/3) g k^3 a + (d^2/2) k beta'') / (1 + alpha (kd)^2 / 3),
// beta = F(k) T(t), F the transform of the bed's shape: the linearised
// equations with the non-hydrostatic pressure of the bed's acceleration,
// (d^2/2) b_xtt (without it, `accelerating` false). Integrated mode by mode
// (fourth-order Runge-Kutta) and summed at x.
struct raised_bed {
    double d, b0, L, rise_time, alpha;
    double shape(double t) const {  // T(t), rising smoothly from 0 to 1 over the rise time
        return t >= rise_time ? 1.0 : 0.5 * (1.0 - std::cos(std::numbers::pi * t / rise_time));
    }
    double shape_rate(double t) const {
        return t >= rise_time ? 0.0 : 0.5 * (std::numbers::pi / rise_time) * std::sin(std::numbers::pi * t / rise_time);
    }
    double shape_acceleration(double t) const {
        const double w = std::numbers::pi / rise_time;
        return t >= rise_time ? 0.0 : 0.5 * (w * w) * std::cos(w * t);
    }
    double bed(double x, double t) const { return b0 * std::exp(-(x / L) * (x / L)) * shape(t); }
    std::vector<double> level(const std::vector<double>& x, double t_end, bool accelerating) const {
        std::vector<double> eta(x.size(), 0.0);
        const double dk = 0.01, k_max = 10.0 / L, step = 0.002;
        for (double k = 0.5 * dk; k < k_max; k += dk) {
            const double F = b0 * L * std::sqrt(std::numbers::pi) * std::exp(-(k * L) * (k * L) / 4.0);
            const double lift = 1.0 + alpha * (k * d) * (k * d) / 3.0;
            const auto rates = [&](double t, double a, double v, double& da, double& dv) {
                const double push = accelerating ? (d * d / 2.0) * k * F * shape_acceleration(t) : 0.0;
                const double D = (-(d * d * d / 3.0) * g * k * k * k * a + push) / lift;
                da = -d * k * v + F * shape_rate(t);
                dv = g * k * a + D / d;
            };
            double a = 0.0, v = 0.0;
            for (double t = 0.0; t < t_end - 1e-12; t += step) {
                double a1, v1, a2, v2, a3, v3, a4, v4;
                rates(t, a, v, a1, v1);
                rates(t + step / 2, a + step / 2 * a1, v + step / 2 * v1, a2, v2);
                rates(t + step / 2, a + step / 2 * a2, v + step / 2 * v2, a3, v3);
                rates(t + step, a + step * a3, v + step * v3, a4, v4);
                a += step / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
                v += step / 6 * (v1 + 2 * v2 + 2 * v3 + v4);
            }
            for (std::size_t i = 0; i < x.size(); ++i) eta[i] += a * std::cos(k * x[i]) * dk / std::numbers::pi;
        }
        return eta;
    }
};

// A bed raised by 2 mm over a width of about 2 d (L = d), once fast (in
// 0.1 s, a tenth of the time a long wave takes to cross it) and once slowly
// (in 3 s): the level along the channel 6 s later against the model's own
// linear theory, and, for the fast rise, against the theory without the
// bed's acceleration in the pressure, which the run must be far from. The
// channel is half of the symmetric one: its wall stands at the bump's
// centre.
TEST(SgnMovingBed, WavesOfARaisedBedFollowTheModelsLinearTheory) {
    const double d = 1.0, dx = 0.05, dt = 0.005, t_end = 6.0;
    struct rise_case {
        const char* name;
        double rise_time, within, apart;  // the rise, the error allowed, and how far from the theory without acceleration
    };
    // Measured: relative L1 errors 0.0142 (fast) and 0.0049 (slow); without
    // the acceleration the run was 0.419 and 0.100 from the theory.
    for (const rise_case& c : {rise_case{"fast", 0.1, 0.03, 0.25}, rise_case{"slow", 3.0, 0.02, 0.05}}) {
        SCOPED_TRACE(c.name);
        const raised_bed bed{d, 0.002, 1.0, c.rise_time, sgn::optimal_alpha};
        sgn::settings s = grid(800, dx);
        s.flow.right.kind = fv::boundary_kind::radiating;
        s.breaking.enabled = false;
        // x from the wall's face, at -dx/2.
        std::vector<double> x;
        for (int i = 0; i < s.flow.cells; ++i) x.push_back((static_cast<double>(i) + 0.5) * dx);
        sgn::solver w(s, std::vector<double>(x.size(), -d), std::vector<double>(x.size(), 0.0),
                      std::vector<double>(x.size(), 0.0));
        std::vector<double> rise(x.size());
        int steps = 0;
        while (w.time() < t_end - 1e-9) {
            const double t = static_cast<double>(steps) * dt;
            for (std::size_t i = 0; i < x.size(); ++i) rise[i] = bed.bed(x[i], t + dt) - bed.bed(x[i], t);
            w.move_bed(rise);
            w.step(dt);
            ++steps;
        }
        const std::vector<double> theory = bed.level(x, t_end, true), plain = bed.level(x, t_end, false);
        double err = 0.0, apart = 0.0, size = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            err += std::fabs(w.level(static_cast<int>(i)) - theory[i]);
            apart += std::fabs(plain[i] - theory[i]);
            size += std::fabs(theory[i]);
        }
        EXPECT_LT(err / size, c.within);
        EXPECT_GT(apart / size, c.apart);
    }
}

// ------------------------------------------------------------ bits and refusals

// ------------------------------------------------------------ the source itself

// A layer of uniform depth h at rest on a plane incline of slope s, its
// surface parallel to the bed: every derivative but the slope's vanishes,
// and the model's source is that of the bed's slope alone,
// D (1 + alpha s^2) = g h s^3, away from the ends, where the unknown is
// held at zero (the system's own length there, a fraction of a depth).
TEST(SgnSource, AUniformLayerOnAnInclineFeelsTheSlopesOwnTerm) {
    struct incline {
        double slope, alpha;
    };
    const incline cases[] = {{0.05, 1.0}, {0.2, sgn::optimal_alpha}, {0.5, 1.0}, {0.5, 2.0}};
    for (const incline& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << ", alpha " << c.alpha);
        const double depth = 0.8;
        sgn::settings s = grid(201, 0.1);
        s.alpha = c.alpha;
        s.flow.left.kind = s.flow.right.kind = fv::boundary_kind::radiating;
        sgn::solver w = make(s, [&](double x) { return -2.0 + c.slope * x; },
                             [&](double x) { return -2.0 + c.slope * x + depth; }, [](double) { return 0.0; });
        const std::vector<double> source = w.dispersive_source();
        const double expected = (g * depth * c.slope * c.slope * c.slope) / (1.0 + c.alpha * c.slope * c.slope);
        for (int i = 90; i <= 110; ++i)
            EXPECT_NEAR(source[static_cast<std::size_t>(i)], expected, 1e-6 * expected) << "cell " << i;
    }
}

// No dispersion where any of a cell and its two neighbours is thinner than
// the fade depth: a shoal one cell wide, wet but thin, silences the cells
// on both sides of it, while the deep water beyond keeps its source.
TEST(SgnSource, AThinCellSilencesBothItsNeighbours) {
    sgn::settings s = grid(41, 0.1);
    s.dispersion_depth = 0.2;
    s.flow.left.kind = s.flow.right.kind = fv::boundary_kind::radiating;
    for (const int shoal : {12, 20, 28}) {
        SCOPED_TRACE(testing::Message() << "shoal at cell " << shoal);
        const double shoal_x = 0.1 * shoal;
        sgn::solver w = make(s, [&](double x) { return std::fabs(x - shoal_x) < 1e-9 ? -0.1 : -1.0; },
                             [](double x) { return 0.05 * std::exp(-4.0 * (x - 2.0) * (x - 2.0)); },
                             [](double) { return 0.0; });
        const std::vector<double> source = w.dispersive_source();
        for (const int quiet : {shoal - 1, shoal, shoal + 1})
            EXPECT_EQ(source[static_cast<std::size_t>(quiet)], 0.0) << "cell " << quiet;
        for (const int loud : {shoal - 3, shoal + 3})
            EXPECT_NE(source[static_cast<std::size_t>(loud)], 0.0) << "cell " << loud;
    }
}

// Between the fade depth and twice it the source is the full one times the
// depth's share of the way up, the shallowest of the three central cells
// counted: over one layer the faded and the full systems are the same, so
// the ratio of the two sources is that share in every cell, the middle one
// of the grid included.
TEST(SgnSource, InWaterBetweenOnceAndTwiceTheFadeDepthTheSourceFadesInProportion) {
    const double depth = 1.0;
    const auto source_with = [&](double fade) {
        sgn::settings s = grid(41, 0.1);
        s.dispersion_depth = fade;
        s.flow.left.kind = s.flow.right.kind = fv::boundary_kind::radiating;
        sgn::solver w = make(s, [&](double) { return -depth; },
                             [](double x) { return 0.05 * std::exp(-4.0 * (x - 1.7) * (x - 1.7)); },
                             [](double) { return 0.0; });
        return std::pair{w.dispersive_source(), std::vector<double>(w.h().begin(), w.h().end())};
    };
    const auto [full, h] = source_with(0.01);
    for (const double fade : {0.6, 0.75}) {
        SCOPED_TRACE(testing::Message() << "fade depth " << fade);
        const auto [faded, same_h] = source_with(fade);
        for (int i = 1; i + 1 < 41; ++i) {
            const auto j = static_cast<std::size_t>(i);
            const double low = std::min({h[j - 1], h[j], h[j + 1]});
            const double share = std::clamp((low - fade) / fade, 0.0, 1.0);
            ASSERT_GT(share, 0.0);
            ASSERT_LT(share, 1.0);
            EXPECT_NEAR(faded[j], share * full[j], 1e-12 + 1e-9 * std::fabs(full[j])) << "cell " << i;
        }
        EXPECT_NE(full[20], 0.0);
    }
}

TEST(SgnDeterminism, SameBitsEveryRun) {
    const auto run = [] {
        sgn::settings s = grid(300, 0.1);
        sgn::solver w = make(s, [](double x) { return -1.0 + 0.03 * x; },
                             [](double x) { return 0.3 * std::exp(-(x - 8.0) * (x - 8.0)); },
                             [](double) { return 0.0; });
        for (int m = 0; m < 300; ++m) w.step(w.stable_dt(0.8));
        std::uint64_t hash = 1469598103934665603ull;
        for (int i = 0; i < w.cells(); ++i)
            for (const double v : {w.level(i), w.velocity(i)})
                hash = (hash ^ std::bit_cast<std::uint64_t>(v)) * 1099511628211ull;
        return hash;
    };
    EXPECT_EQ(run(), run());
}

// The tridiagonal solve cut into segments that run at once gives every
// unknown of the single chains to the bit: where the segments meet the true
// sweep (a coarse grid's rows), where they never do and are formed again (a
// grid 200 times finer than the depth), and over rows that decouple, hold
// signed zeros or a NaN, on either side of the lengths that cut a sweep.
TEST(SgnTridiagonal, SegmentsGiveTheSingleChainsBitsAndSolveTheRows) {
    struct system_case {
        const char* name;
        double off, diagonal;  // of a row before its ripple
        bool decoupled;        // every 97th row w = 0, with d = -0
        bool poisoned;         // one row's d NaN
        int meets;             // with a lead of 64, where the rows cut: 1 the segments meet the sweeps, 0 not, -1 either
    };
    const system_case cases[] = {
        {"coarse cells", -15.45, 40.9, false, false, 1},
        {"fine cells", -154526.0, 309061.0, false, false, 0},
        {"decoupled rows", -15.45, 40.9, true, false, 1},
        {"a NaN", -15.45, 40.9, false, true, -1},
    };
    for (const system_case& sc : cases) {
        for (const int rows : {1, 2, 3, 4, 192, 193, 194, 385, 386, 577, 578, 769, 3073, 5001, 20000}) {
            SCOPED_TRACE(std::string(sc.name) + ", rows " + std::to_string(rows));
            const auto n = static_cast<std::size_t>(rows + 2);  // a slot beyond each end, unread
            std::vector<double> a(n), b(n), c(n), d(n), ones(n, 1.0);
            for (std::size_t k = 1; k + 1 < n; ++k) {
                const double ripple = 1.0 + 0.2 * std::sin(0.37 * static_cast<double>(k));
                const double off = sc.off * ripple;
                a[k] = off;
                c[k] = off * (1.0 + 0.01 * std::cos(0.11 * static_cast<double>(k)));
                b[k] = sc.diagonal * ripple;
                d[k] = std::sin(0.05 * static_cast<double>(k)) + 0.3 * std::cos(0.013 * static_cast<double>(k));
                if (sc.decoupled && k % 97 == 0) {
                    a[k] = 0.0;
                    b[k] = 1.0;
                    c[k] = 0.0;
                    d[k] = -0.0;
                }
            }
            if (sc.poisoned) d[n / 3] = std::nan("");
            int steps = -1;
            const auto solve = [&](int lead, bool& met) {
                std::vector<double> cp(n), dp(n), aq(n), dq(n), x(n, 7.0);
                met = sgn::solve_rows(a.data(), b.data(), c.data(), d.data(), cp.data(), dp.data(), aq.data(),
                                      dq.data(), 1, rows, ones.data(), ones.data(), x.data(), lead, &steps);
                return x;
            };
            // Single chains: each sweep's elimination and back substitution,
            // the two sweeps at once, the longer one's rows each.
            const int top = (rows - 1) / 2, bottom = rows - 1 - top;
            const int single_steps = 2 * (top > bottom ? top : bottom);
            bool met_single = false;
            const std::vector<double> single = solve(0, met_single);
            EXPECT_TRUE(met_single);
            EXPECT_EQ(steps, single_steps);
            for (const int lead : {64, 1024}) {
                SCOPED_TRACE("lead " + std::to_string(lead));
                bool met = false;
                const std::vector<double> segmented = solve(lead, met);
                if (met) {
                    EXPECT_LE(steps, single_steps);
                }
                for (std::size_t k = 0; k < n; ++k)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(segmented[k]), std::bit_cast<std::uint64_t>(single[k]))
                        << "row " << k;
                EXPECT_EQ(segmented[0], 7.0);
                EXPECT_EQ(segmented[n - 1], 7.0);
                // A sweep is cut where each of the two holds at least 1.5 leads;
                // the fine cells' segments may meet within a sweep's first rows.
                if (lead == 64 && sc.meets >= 0 && rows >= (sc.meets == 1 ? 193 : 3073)) {
                    EXPECT_EQ(met, sc.meets == 1);
                    // Segments that meet take fewer steps one after another
                    // where they cut the sweeps; those formed again, at least
                    // as many.
                    const int shorter = top < bottom ? top : bottom;
                    if (sc.meets == 1 && (2 * shorter) / (3 * lead) >= 2) {
                        EXPECT_LT(steps, single_steps);
                    } else if (sc.meets == 0) {
                        EXPECT_GE(steps, single_steps);
                    }
                }
            }
            if (sc.poisoned) continue;
            // The rows hold: each residual within rounding of the row's terms.
            for (std::size_t k = 1; k + 1 < n; ++k) {
                const double left = k > 1 ? a[k] * single[k - 1] : 0.0;
                const double right = k + 2 < n ? c[k] * single[k + 1] : 0.0;
                const double scale = std::fabs(left) + std::fabs(b[k] * single[k]) + std::fabs(right) + std::fabs(d[k]);
                ASSERT_LE(std::fabs((left + b[k] * single[k] + right) - d[k]), 1e-9 * scale) << "row " << k;
            }
        }
    }
}

TEST(SgnSolver, RejectsBadSettingsNamingThem) {
    const auto flat = [](double) { return -1.0; };
    const auto zero = [](double) { return 0.0; };
    const auto refused = [&](const sgn::settings& s, const char* what) {
        try {
            make(s, flat, zero, zero);
            ADD_FAILURE() << "accepted: " << what;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
        }
    };
    sgn::settings s = grid(50, 0.1);
    s.alpha = 0.5;
    refused(s, "alpha");
    s = grid(50, 0.1);
    s.dispersion_depth = 0.0;
    refused(s, "dispersion_depth");
    s = grid(50, 0.1);
    s.breaking.stop = 0.9;
    refused(s, "stop");
    s = grid(50, 0.1);
    s.left_zone = {1.0, true, 0.01, 0.0, 2.0};
    refused(s, "period");
    s = grid(1, 0.1);
    refused(s, "cells");
}

}  // namespace
