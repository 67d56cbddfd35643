// The finite-volume shallow-water solver against what it must keep exactly
// (water at rest, the volume between walls, the same bits run after run)
// and against exact solutions: dam breaks onto dry and wet beds, a smooth
// simple wave before it steepens, and the planar oscillation in a parabolic
// bay with its moving shorelines.
#include "fv_solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fv = longwave::fv;

constexpr double g = 9.81;

double x_of(int i, double dx) { return static_cast<double>(i) * dx; }

// A solver over bed z(x) with level eta(x) and velocity u(x) at the cell centres.
fv::solver make(const fv::settings& s, const std::function<double(double)>& bed,
                const std::function<double(double)>& eta, const std::function<double(double)>& u) {
    std::vector<double> z, e, v;
    for (int i = 0; i < s.cells; ++i) {
        const double x = x_of(i, s.dx);
        z.push_back(bed(x));
        e.push_back(eta(x));
        v.push_back(u(x));
    }
    return fv::solver(s, z, e, v);
}

fv::settings grid(int cells, double dx, int order = 2, fv::limiter lim = fv::limiter::minmod) {
    fv::settings s;
    s.cells = cells;
    s.dx = dx;
    s.g = g;
    s.order = order;
    s.lim = lim;
    return s;
}

// Steps at Courant number cfl until time t, the last one shortened to land on it.
void run_until(fv::solver& s, double t, double cfl = 0.9) {
    while (s.time() < t) {
        const double dt = std::min(s.stable_dt(cfl), t - s.time());
        s.step(dt);
    }
}

const char* name_of(fv::limiter l) {
    switch (l) {
        case fv::limiter::minmod: return "minmod";
        case fv::limiter::mc: return "mc";
        case fv::limiter::vanleer: return "vanleer";
    }
    return "?";
}

// ------------------------------------------------------------ water at rest

// A bumpy bed with a dry island in the middle, a dry beach at the right end,
// a bed exactly at the level, a cell holding less than the dry tolerance and
// a sheer step: every kind of face a lake can have.
double lake_bed(double x) {
    if (x >= 50.0) return 0.25 * (x - 50.0) - 1.0;                // beach, dry from x = 56
    if (x >= 22.0 && x <= 28.0) return 0.6 - 0.05 * std::fabs(x - 25.0);  // island above the level
    if (x == 30.0) return 0.37;                                    // exactly at the level
    if (x == 31.0) return 0.37 - 4e-7;                             // below the dry tolerance
    if (x >= 10.0 && x < 14.0) return -3.0;                        // a sheer step down and up
    return -1.0 + 0.3 * std::sin(0.7 * x);
}

struct rest_case {
    int order;
    fv::limiter lim;
    fv::boundary_kind ends;
};

TEST(FvLakeAtRest, LevelStaysExactlyFlatAndVelocitiesExactlyZero) {
    const rest_case cases[] = {
        {1, fv::limiter::minmod, fv::boundary_kind::wall},     {2, fv::limiter::minmod, fv::boundary_kind::wall},
        {2, fv::limiter::mc, fv::boundary_kind::wall},         {2, fv::limiter::vanleer, fv::boundary_kind::wall},
        {2, fv::limiter::minmod, fv::boundary_kind::radiating}, {1, fv::limiter::mc, fv::boundary_kind::sine},
    };
    const double level = 0.37;
    for (const rest_case& c : cases) {
        SCOPED_TRACE(std::string("order ") + std::to_string(c.order) + " " + name_of(c.lim) + " ends " +
                     std::to_string(static_cast<int>(c.ends)));
        fv::settings s = grid(60, 1.0, c.order, c.lim);
        s.left.kind = c.ends;
        s.right.kind = c.ends;
        s.left.period = s.right.period = 10.0;  // a sine of amplitude zero drives nothing
        fv::solver lake = make(s, lake_bed, [&](double) { return level; }, [](double) { return 0.0; });
        int dry = 0;
        for (int i = 0; i < s.cells; ++i) dry += lake.wet(i) ? 0 : 1;
        ASSERT_EQ(dry, 7 + 4 + 2);  // island, beach, the cell at the level and the thin one
        const double dt = lake.stable_dt(0.9);
        const std::vector<double> h0(lake.h().begin(), lake.h().end());
        for (int n = 1; n <= 10000; ++n) {
            lake.step(dt);
            for (int i = 0; i < s.cells; ++i) {
                ASSERT_EQ(lake.velocity(i), 0.0) << "cell " << i << " step " << n;
                ASSERT_EQ(lake.hu()[static_cast<std::size_t>(i)], 0.0) << "cell " << i << " step " << n;
                ASSERT_EQ(lake.h()[static_cast<std::size_t>(i)], h0[static_cast<std::size_t>(i)])
                    << "cell " << i << " step " << n;
                ASSERT_EQ(lake.level(i), lake.wet(i) ? level : lake.bed()[static_cast<std::size_t>(i)])
                    << "cell " << i << " step " << n;
            }
        }
    }
}

// ----------------------------------------------------------------- volume

// A dam break between walls over the lake's bed: bores, reflections, the
// island and the beach flooding and falling dry again.
TEST(FvVolume, ConstantToRoundOffBetweenWalls) {
    for (int order : {1, 2}) {
        SCOPED_TRACE("order " + std::to_string(order));
        fv::settings s = grid(60, 1.0, order);
        fv::solver basin = make(s, lake_bed, [](double x) { return x >= 36.0 && x < 46.0 ? 1.0 : 0.37; },
                                [](double) { return 0.0; });
        const double v0 = basin.volume();
        double worst = 0.0;
        int top_flooded = 0, top_dry_again = 0, beach_flooded = 0;
        for (int n = 1; n <= 10000; ++n) {
            basin.step(basin.stable_dt(0.9));
            worst = std::max(worst, std::fabs(basin.volume() - v0) / v0);
            if (basin.wet(25) && top_flooded == 0) top_flooded = n;
            if (!basin.wet(25) && top_flooded > 0 && top_dry_again == 0) top_dry_again = n;
            if (basin.wet(56) && beach_flooded == 0) beach_flooded = n;
        }
        EXPECT_GT(top_flooded, 0);
        EXPECT_GT(top_dry_again, 0);
        EXPECT_GT(beach_flooded, 0);
        EXPECT_LT(worst, 1e-13);
        std::printf("order %d: largest relative change of the volume over 10 000 steps %.2e\n", order, worst);
    }
}

// -------------------------------------------------------------- dam breaks

struct river_state {
    double h, u;
};

// The exact dam break at x/t = xi, from depth hl at rest on the left onto
// depth hr at rest (zero: the dry bed of Ritter's solution): a rarefaction,
// and on a wet bed Stoker's middle state behind a bore.
struct dam_break {
    double hl, hr, cl, hm = 0, um = 0, cm = 0, bore = 0;

    dam_break(double left, double right) : hl(left), hr(right), cl(std::sqrt(g * left)) {
        if (hr > 0.0) {
            // The middle depth joins the rarefaction, u = 2 (cl - cm), to the
            // bore, u = (hm - hr) sqrt(g (hm + hr) / (2 hm hr)).
            const auto mismatch = [&](double h) {
                return 2.0 * (cl - std::sqrt(g * h)) - (h - hr) * std::sqrt(0.5 * g * (h + hr) / (h * hr));
            };
            double lo = hr, hi = hl;
            for (int k = 0; k < 200; ++k) {
                const double mid = 0.5 * (lo + hi);
                (mismatch(mid) > 0.0 ? lo : hi) = mid;
            }
            hm = 0.5 * (lo + hi);
            cm = std::sqrt(g * hm);
            um = 2.0 * (cl - cm);
            bore = hm * um / (hm - hr);
        }
    }

    river_state at(double xi) const {
        if (xi <= -cl) return {hl, 0.0};
        const river_state fan{(2.0 * cl - xi) * (2.0 * cl - xi) / (9.0 * g), 2.0 * (cl + xi) / 3.0};
        if (hr == 0.0) return xi < 2.0 * cl ? fan : river_state{0.0, 0.0};
        if (xi < um - cm) return fan;
        if (xi < bore) return {hm, um};
        return {hr, 0.0};
    }
};

struct dam_case {
    const char* name;
    double hr;
    int order;
    double level_l1;     // bound on the L1 error of the level, relative to hl times the reach
    double velocity_l1;  // bound on the L1 error of the velocity where the exact depth exceeds hl/100,
                         // relative to 2 cl times the reach
    double front;        // bound on the relative error of the front or bore speed
};

TEST(FvDamBreak, MatchesRitterAndStoker) {
    // The first-order bounds lie above what second order reaches.
    const dam_case cases[] = {
        {"Ritter, dry bed", 0.0, 2, 2.5e-3, 2.5e-3, 0.05},
        {"Ritter, first order", 0.0, 1, 5e-3, 8e-3, 0.08},
        {"Stoker, hr/hl = 0.1", 1.0, 2, 2e-3, 1.6e-3, 0.01},
        {"Stoker, first order", 1.0, 1, 4e-3, 3e-3, 0.01},
    };
    const double hl = 10.0, dx = 2.0, t = 20.0;
    const int cells = 500;
    const double dam = 399.0;  // a face: cells 0..199 hold the reservoir
    const double length = cells * dx;
    for (const dam_case& c : cases) {
        SCOPED_TRACE(c.name);
        const dam_break exact(hl, c.hr);
        fv::settings s = grid(cells, dx, c.order);
        fv::solver river = make(s, [](double) { return 0.0; }, [&](double x) { return x < dam ? hl : c.hr; },
                                [](double) { return 0.0; });
        run_until(river, t);
        double level_error = 0.0, velocity_error = 0.0;
        for (int i = 0; i < cells; ++i) {
            const river_state e = exact.at((x_of(i, dx) - dam) / t);
            level_error += std::fabs(river.level(i) - e.h) * dx;
            if (e.h > 0.01 * hl) velocity_error += std::fabs(river.velocity(i) - e.u) * dx;
        }
        const double level_rel = level_error / (hl * length);
        const double velocity_rel = velocity_error / (2.0 * exact.cl * length);
        EXPECT_LT(level_rel, c.level_l1);
        EXPECT_LT(velocity_rel, c.velocity_l1);

        // The front where the depth falls to hl/100 (Ritter), or the bore
        // where it crosses the mean of its two sides (Stoker), against the
        // exact place of that depth.
        const double mark = c.hr == 0.0 ? 0.01 * hl : 0.5 * (exact.hm + c.hr);
        int last = 0;
        for (int i = 0; i < cells; ++i)
            if (river.h()[static_cast<std::size_t>(i)] > mark) last = i;
        const double speed = (x_of(last, dx) + 0.5 * dx - dam) / t;
        const double exact_speed = c.hr == 0.0 ? 2.0 * exact.cl - 3.0 * std::sqrt(g * mark) : exact.bore;
        std::printf("%s: relative L1 error of the level %.2e, of the velocity %.2e; front %.3f m/s, exact %.3f\n",
                    c.name, level_rel, velocity_rel, speed, exact_speed);
        EXPECT_NEAR(speed, exact_speed, c.front * exact_speed);
    }
}

// -------------------------------------------------------------- convergence

// The observed order between successive errors at halved spacings.
std::vector<double> orders(const std::vector<double>& errors) {
    std::vector<double> p;
    for (std::size_t k = 1; k < errors.size(); ++k) p.push_back(std::log2(errors[k - 1] / errors[k]));
    return p;
}

// A hump of still depth 1 running to the right as a simple wave, u - 2c
// constant: before it steepens, c(x, t) = c0(x - (3 c - 2 c_still) t) of
// the initial celerity c0.
struct simple_wave {
    double amplitude, centre, width;
    double still = std::sqrt(g);

    double eta0(double x) const {
        const double r = (x - centre) / width;
        return amplitude * std::exp(-r * r);
    }
    double celerity0(double x) const { return std::sqrt(g * (1.0 + eta0(x))); }
    double slope0(double x) const { return -2.0 * (x - centre) / (width * width) * eta0(x); }

    river_state at(double x, double t) const {
        double xi = x - still * t;
        for (int k = 0; k < 60; ++k) {
            const double c = celerity0(xi);
            const double f = xi + (3.0 * c - 2.0 * still) * t - x;
            const double df = 1.0 + 3.0 * t * g * slope0(xi) / (2.0 * c);
            xi -= f / df;
        }
        const double c = celerity0(xi);
        return {c * c / g, 2.0 * (c - still)};
    }
};

struct order_case {
    int order;
    fv::limiter lim;
    double lowest;  // least observed L1 order of the level between the two finest pairs
};

TEST(FvConvergence, SmoothSimpleWaveConvergesAtSecondOrder) {
    // Far enough from the walls that its tails are below round-off there; it
    // would steepen into a bore after about 10 s.
    const simple_wave wave{0.2, 40.0, 8.0};
    const double t = 5.0, length = 100.0;
    const order_case cases[] = {
        {2, fv::limiter::minmod, 1.8},
        {2, fv::limiter::mc, 1.85},
        {2, fv::limiter::vanleer, 1.9},
        {1, fv::limiter::minmod, 0.9},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(std::string("order ") + std::to_string(c.order) + " " + name_of(c.lim));
        std::vector<double> level_errors, velocity_errors;
        for (int cells : {400, 800, 1600, 3200}) {
            const double dx = length / cells;
            fv::settings s = grid(cells, dx, c.order, c.lim);
            fv::solver river = make(s, [](double) { return -1.0; }, [&](double x) { return wave.eta0(x); },
                                    [&](double x) { return 2.0 * (wave.celerity0(x) - wave.still); });
            run_until(river, t, 0.5);
            double e_level = 0.0, e_velocity = 0.0;
            for (int i = 0; i < cells; ++i) {
                const river_state e = wave.at(x_of(i, dx), t);
                e_level += std::fabs(river.level(i) - (e.h - 1.0)) * dx;
                e_velocity += std::fabs(river.velocity(i) - e.u) * dx;
            }
            level_errors.push_back(e_level);
            velocity_errors.push_back(e_velocity);
        }
        const std::vector<double> p = orders(level_errors), q = orders(velocity_errors);
        std::printf("simple wave, order %d, %s: L1 error of the level %.2e %.2e %.2e %.2e m^2, orders %.2f %.2f %.2f; "
                    "of the velocity: orders %.2f %.2f %.2f\n",
                    c.order, name_of(c.lim), level_errors[0], level_errors[1], level_errors[2], level_errors[3], p[0],
                    p[1], p[2], q[0], q[1], q[2]);
        for (std::size_t k = 0; k < p.size(); ++k) {
            EXPECT_GT(p[k], c.lowest);
            EXPECT_GT(q[k], c.lowest);
        }
    }
}

// The planar oscillation in the bay of bed h0 ((x - centre)^2 / a^2 - 1):
// the water stays a parabola of depth (h0/a^2)(a^2 + B^2 - (x - centre - B
// cos wt)^2) moving as a whole at u = -B w sin wt, w = sqrt(2 g h0) / a,
// and both shorelines travel with it, 40 m.
struct bay_case {
    fv::limiter lim;
    double overall;  // least order from the coarsest grid to the finest
    double pair;     // least order between successive grids
};

TEST(FvConvergence, ParabolicBayWithMovingShorelines) {
    const double h0 = 1.0, a = 100.0, b = 20.0, length = 300.0, centre = 150.0;
    const double w = std::sqrt(2.0 * g * h0) / a;
    const double t = 0.75 * (2.0 * std::numbers::pi / w);  // each shore has flooded and is falling dry
    const auto bed = [&](double x) { return h0 * ((x - centre) * (x - centre) / (a * a) - 1.0); };
    const auto depth = [&](double x, double time) {
        const double r = x - centre - b * std::cos(w * time);
        return std::max(0.0, h0 / (a * a) * (a * a + b * b - r * r));
    };
    const bay_case cases[] = {{fv::limiter::minmod, 1.2, 1.0}, {fv::limiter::mc, 1.35, 1.2}};
    for (const bay_case& c : cases) {
        const fv::limiter lim = c.lim;
        SCOPED_TRACE(name_of(lim));
        std::vector<double> depth_errors, velocity_errors;
        for (int cells : {150, 300, 600, 1200}) {
            const double dx = length / cells;
            fv::settings s = grid(cells, dx, 2, lim);
            fv::solver bay = make(s, bed, [&](double x) { return bed(x) + depth(x, 0.0); }, [](double) { return 0.0; });
            run_until(bay, t, 0.9);
            const double u_exact = -b * w * std::sin(w * t);
            double e_depth = 0.0, e_velocity = 0.0;
            for (int i = 0; i < cells; ++i) {
                const double x = x_of(i, dx);
                e_depth += std::fabs(bay.h()[static_cast<std::size_t>(i)] - depth(x, t)) * dx;
                // Velocity away from the shorelines, where the exact depth
                // is at least a tenth of the deepest.
                if (depth(x, t) > 0.1 * h0) e_velocity += std::fabs(bay.velocity(i) - u_exact) * dx;
            }
            depth_errors.push_back(e_depth);
            velocity_errors.push_back(e_velocity);
        }
        const std::vector<double> p = orders(depth_errors), q = orders(velocity_errors);
        const double overall = std::log2(depth_errors[0] / depth_errors[3]) / 3.0;
        std::printf("bay, %s: L1 error of the depth %.2e %.2e %.2e %.2e m^2, orders %.2f %.2f %.2f (%.2f over all); "
                    "of the velocity away from the shores: orders %.2f %.2f %.2f\n",
                    name_of(lim), depth_errors[0], depth_errors[1], depth_errors[2], depth_errors[3], p[0], p[1], p[2],
                    overall, q[0], q[1], q[2]);
        // The depth has a kink at each shoreline, whose cells are half wet
        // and shed small waves as they flood and fall dry: the order falls
        // from 2 towards 1.
        EXPECT_GT(overall, c.overall);
        for (double order : p) EXPECT_GT(order, c.pair);
        for (double order : q) EXPECT_GT(order, 0.9);
    }
}

// --------------------------------------------------------------- positivity

struct column_case {
    int order;
    double slope;  // of the bed under the column
};

// A single wet cell on dry ground collapses both ways at once: in one step
// at Courant number 0.9 its two outflows would take more water than it
// holds. The draining limit lets it give exactly what it has.
TEST(FvPositivity, LoneColumnOnDryGroundKeepsItsVolume) {
    const column_case cases[] = {{1, 0.0}, {2, 0.0}, {1, 0.3}, {2, 0.3}};
    for (const column_case& c : cases) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " slope " + std::to_string(c.slope));
        fv::settings s = grid(11, 1.0, c.order);
        fv::solver column = make(s, [&](double x) { return c.slope * x; },
                                 [&](double x) { return x == 5.0 ? 5.0 * c.slope + 2.0 : -1.0; },
                                 [](double) { return 0.0; });
        const double v0 = column.volume();
        for (int n = 1; n <= 200; ++n) {
            column.step(column.stable_dt(0.9));
            for (double h : column.h()) ASSERT_GE(h, 0.0) << "step " << n;
            ASSERT_NEAR(column.volume(), v0, 1e-14 * v0) << "step " << n;
            if (n == 1) {
                EXPECT_TRUE(column.wet(4));
                EXPECT_TRUE(column.wet(6));
            }
        }
    }
}

// Columns on dry ground wherever they lie against the runs of cells in
// which the wet reach is sought (64 slots of cells and ghosts each, from
// either end of the row): every column spreads to both its neighbours in
// its first step, so none was left out of the reach, and the volume stays.
TEST(FvPositivity, ColumnsAnywhereOnDryGroundAreFoundAndSpread) {
    const std::vector<std::vector<int>> cases{{0},  {61},     {62},     {137},    {138},
                                              {199}, {73, 74}, {10, 190}, {61, 138}, {1, 2, 197}};
    for (const std::vector<int>& columns : cases) {
        SCOPED_TRACE("first column " + std::to_string(columns.front()));
        fv::settings s = grid(200, 1.0);
        const auto holds = [&](double x) {
            return std::find(columns.begin(), columns.end(), static_cast<int>(x)) != columns.end();
        };
        fv::solver ground = make(s, [](double) { return 0.0; }, [&](double x) { return holds(x) ? 1.0 : -1.0; },
                                 [](double) { return 0.0; });
        const double v0 = ground.volume();
        ground.step(ground.stable_dt(0.9));
        EXPECT_NEAR(ground.volume(), v0, 1e-14 * v0);
        for (const int i : columns) {
            EXPECT_TRUE(i == 0 || ground.wet(i - 1)) << i;
            EXPECT_TRUE(i == 199 || ground.wet(i + 1)) << i;
        }
    }
}

// ------------------------------------------------------------------ slopes

struct slope_case {
    double slope;
    double velocity_depth;
};

// A bore runs up a steep face and the water drains back down it, leaving
// thin layers behind: no cell may move faster than the dam break's front,
// 2 sqrt(g H), nor hold momentum while dry.
TEST(FvSteepSlopes, NoSpuriousVelocitiesInThinLayers) {
    const slope_case cases[] = {{0.1, 0.0}, {1.0, 0.0}, {5.0, 0.0}, {1.0, 1e-4}};
    const double reservoir = 0.8;  // depth behind the dam
    const double bound = 2.0 * std::sqrt(g * reservoir);
    for (const slope_case& c : cases) {
        SCOPED_TRACE("slope " + std::to_string(c.slope) + " velocity depth " + std::to_string(c.velocity_depth));
        fv::settings s = grid(200, 0.05);
        s.velocity_depth = c.velocity_depth;
        fv::solver basin = make(s, [&](double x) { return x < 5.0 ? -0.5 : c.slope * (x - 5.0) - 0.5; },
                                [](double x) { return x < 2.0 ? 0.3 : 0.0; }, [](double) { return 0.0; });
        double fastest = 0.0, fastest_thin = 0.0;
        for (int n = 1; n <= 20000; ++n) {
            basin.step(basin.stable_dt(0.9));
            for (int i = 0; i < s.cells; ++i) {
                const double u = std::fabs(basin.velocity(i));
                const double h = basin.h()[static_cast<std::size_t>(i)];
                fastest = std::max(fastest, u);
                if (h < 1e-3) fastest_thin = std::max(fastest_thin, u);
                if (!basin.wet(i)) {
                    ASSERT_EQ(basin.hu()[static_cast<std::size_t>(i)], 0.0);
                }
                ASSERT_TRUE(std::isfinite(u)) << "step " << n << ", cell " << i;
            }
            // Past the bound the case has failed: the steps left would only
            // be ever shorter ones of a flow gone wrong.
            if (!(fastest < bound)) break;
        }
        std::printf("slope %.1f: fastest %.2f m/s, in layers under 1 mm %.2f m/s (bound %.2f)\n", c.slope, fastest,
                    fastest_thin, bound);
        EXPECT_LT(fastest, bound);
        EXPECT_GT(fastest_thin, 0.0);
    }
}

// ----------------------------------------------------------------- friction

struct friction_case {
    fv::friction_law law;
    double coefficient;  // cf or Manning's n
    double depth;
    double u0;
    bool stops;  // the drag is so strong that one step all but stops the flow
};

// Uniform flow over a flat bed: away from the walls the fluxes cancel
// exactly and the drag alone acts. It slows the flow and never turns it.
TEST(FvFriction, SlowsTheFlowAndNeverReversesIt) {
    using law = fv::friction_law;
    const friction_case cases[] = {
        {law::quadratic, 0.003, 1.0, 1.0, false},  {law::quadratic, 0.003, 0.5, -2.0, false},
        {law::quadratic, 1e3, 1e-3, 2.0, true},    {law::quadratic, 1e9, 1e-5, 1.0, true},
        {law::manning, 0.03, 1.0, 1.0, false},     {law::manning, 0.03, 0.2, -1.5, false},
        {law::manning, 10.0, 1e-4, 3.0, true},     {law::manning, 1.0, 2e-6, -1.0, true},
    };
    for (const friction_case& c : cases) {
        SCOPED_TRACE(std::string(c.law == law::manning ? "Manning n " : "quadratic cf ") + std::to_string(c.coefficient) +
                     ", depth " + std::to_string(c.depth) + ", u " + std::to_string(c.u0));
        fv::settings s = grid(64, 1.0);
        s.friction = c.law;
        s.cf = c.coefficient;
        s.manning_n = c.coefficient;
        fv::solver channel = make(s, [&](double) { return -c.depth; }, [](double) { return 0.0; },
                                  [&](double) { return c.u0; });
        const double dt = 0.9 / (std::fabs(c.u0) + std::sqrt(g * c.depth));
        double u_before = c.u0;
        for (int n = 1; n <= 5; ++n) {
            channel.step(dt);
            // The walls are felt four cells further in at each step.
            for (int i = 24; i < 40; ++i) {
                const double u = channel.velocity(i);
                ASSERT_EQ(u, channel.velocity(24)) << "cell " << i;
                ASSERT_GE(u * c.u0, 0.0) << "step " << n;
                ASSERT_LE(std::fabs(u), std::fabs(u_before)) << "step " << n;
            }
            if (n == 1 && c.stops) {
                EXPECT_LT(std::fabs(channel.velocity(30)), 1e-3 * std::fabs(c.u0));
            }
            u_before = channel.velocity(30);
        }
        if (!c.stops) {
            // du/dt = -k |u| u with k = cf / h or g n^2 / h^(4/3).
            const double k = c.law == law::quadratic ? c.coefficient / c.depth
                                                     : g * c.coefficient * c.coefficient / std::pow(c.depth, 4.0 / 3.0);
            const double t = channel.time();
            const double exact = c.u0 / (1.0 + k * std::fabs(c.u0) * t);
            EXPECT_NEAR(channel.velocity(30), exact, 1e-3 * std::fabs(c.u0 - exact) + 1e-12);
            EXPECT_LT(std::fabs(channel.velocity(30)), std::fabs(c.u0));
        }
    }
}

// One coefficient for every cell and a profile that differs from it only on
// dry ground the water never reaches give the same bits wherever the water
// is: the two take different passes (one coefficient, or one per cell).
TEST(FvFriction, OneCoefficientActsAsAProfileOfItInEveryCell) {
    using law = fv::friction_law;
    for (const law l : {law::quadratic, law::manning}) {
        SCOPED_TRACE(l == law::manning ? "Manning" : "quadratic");
        fv::settings s = grid(120, 1.0);
        s.friction = l;
        s.cf = 0.004;
        s.manning_n = 0.03;
        s.left = {fv::boundary_kind::sine, 0.3, 8.0, 1.0};
        fv::settings along = s;
        along.friction_along.assign(120, l == law::manning ? s.manning_n : s.cf);
        along.friction_along.back() = 2.0 * along.friction_along.back();
        const auto beach = [](double x) { return -1.0 + x / 60.0; };
        fv::solver one = make(s, beach, [](double) { return 0.0; }, [](double) { return 0.0; });
        fv::solver profile = make(along, beach, [](double) { return 0.0; }, [](double) { return 0.0; });
        for (int n = 0; n < 300; ++n) {
            const double dt = one.stable_dt(0.8);
            one.step(dt);
            profile.step(dt);
        }
        EXPECT_FALSE(one.wet(119));
        EXPECT_GT(std::fabs(one.hu()[50]), 0.0);
        for (int i = 0; i < 120; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(one.h()[static_cast<std::size_t>(i)]),
                      std::bit_cast<std::uint64_t>(profile.h()[static_cast<std::size_t>(i)]))
                << "cell " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(one.hu()[static_cast<std::size_t>(i)]),
                      std::bit_cast<std::uint64_t>(profile.hu()[static_cast<std::size_t>(i)]))
                << "cell " << i;
        }
    }
}

// --------------------------------------------------------------- boundaries

struct end_case {
    const char* name;
    fv::boundary_kind end;
    bool right;          // the wave runs to the right end (else to the left)
    double most, least;  // bounds on what is left in the channel, relative to the amplitude
};

// A simple wave leaving through an open end: what it leaves behind in the
// channel is its reflection. A wall sends it all back.
TEST(FvBoundaries, RadiatingEndLetsTheWaveLeave) {
    const end_case cases[] = {
        {"right radiating", fv::boundary_kind::radiating, true, 0.01, 0.0},
        {"left radiating", fv::boundary_kind::radiating, false, 0.01, 0.0},
        {"right wall", fv::boundary_kind::wall, true, 2.0, 0.5},
    };
    const double amplitude = 0.05;
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        const simple_wave wave{amplitude, 50.0, 5.0};
        const double direction = c.right ? 1.0 : -1.0;
        fv::settings s = grid(200, 0.5);
        (c.right ? s.right : s.left).kind = c.end;
        fv::solver channel = make(s, [](double) { return -1.0; }, [&](double x) { return wave.eta0(x); },
                                  [&](double x) { return direction * 2.0 * (wave.celerity0(x) - wave.still); });
        run_until(channel, 30.0);
        double left = 0.0;
        for (int i = 0; i < s.cells; ++i) left = std::max(left, std::fabs(channel.level(i)));
        std::printf("%s: largest level left in the channel %.2e of the amplitude\n", c.name, left / amplitude);
        EXPECT_LT(left, c.most * amplitude);
        EXPECT_GE(left, c.least * amplitude);
    }
}

struct driven_case {
    const char* name;
    bool right;      // the driven end
    double periods;  // 0: a sine throughout, else a pulse of this many periods
};

// An incident wave of amplitude a driven in at one end over still water 1 m
// deep, the other end open: a wave of amplitude a enters the channel (and
// loses some 9 % of it to the limiter over its first wavelength); a pulse
// passes and leaves the channel still behind it.
TEST(FvBoundaries, DrivenEndSendsInTheRequestedWave) {
    const driven_case cases[] = {{"left sine", false, 0.0}, {"right sine", true, 0.0}, {"left pulse of two periods", false, 2.0}};
    const double a = 0.02, period = 10.0, dx = 0.5;
    const int cells = 300;
    for (const driven_case& c : cases) {
        SCOPED_TRACE(c.name);
        fv::settings s = grid(cells, dx);
        fv::boundary driven{c.periods > 0.0 ? fv::boundary_kind::pulse : fv::boundary_kind::sine, a, period, c.periods};
        fv::boundary open{fv::boundary_kind::radiating};
        s.left = c.right ? open : driven;
        s.right = c.right ? driven : open;
        fv::solver channel = make(s, [](double) { return -1.0; }, [](double) { return 0.0; }, [](double) { return 0.0; });
        const int probe = c.right ? cells - 5 : 4;  // 2 m from the end
        double high = -1.0, low = 1.0;
        const double settled = c.periods > 0.0 ? 0.0 : 60.0;  // after the first waves have crossed the channel
        while (channel.time() < 120.0) {
            channel.step(std::min(channel.stable_dt(0.9), 120.0 - channel.time()));
            if (channel.time() >= settled) {
                high = std::max(high, channel.level(probe));
                low = std::min(low, channel.level(probe));
            }
        }
        std::printf("%s: crest %.5f, trough %.5f m 2 m from the end (amplitude %.5f)\n", c.name, high, low, a);
        EXPECT_NEAR(0.5 * (high - low), a, 0.03 * a);
        EXPECT_NEAR(high, a, 0.03 * a);
        if (c.periods > 0.0) {
            double left = 0.0;
            for (int i = 0; i < cells; ++i) left = std::max(left, std::fabs(channel.level(i)));
            EXPECT_LT(left, 0.02 * a);
        }
    }
}

struct supercritical_case {
    const char* name;
    double direction;  // +1: the flow runs to the right, out at the right end and in at the left
    int order, steps;
};

// Uniform flow at Froude number 2 over a flat bed, both ends radiating.
// Where it leaves, it leaves faster than its waves: nothing comes in, the
// ghosts copy the end cell, and the end cell keeps the uniform state to the
// bit. Where it enters, both characteristics come in and the still water
// outside sends its own invariant: the ghost is the state between that,
// -/+2 c0 (still water at the end cell's initial depth h0), and the end
// cell's u0 -/+ 2 c0, so c_g = c0 - |u0| / 4 and u_g = u0 / 2: a quarter of
// the depth at half the speed, an eighth of the discharge, supercritical
// still, so that the end face passes the ghost's flux and the end cell
// drains by 7/8 |u0| h0 dt / dx in a first-order step. Each end is the
// outflow in one case and the inflow in the other.
TEST(FvBoundaries, SupercriticalOutflowIsCopiedAndInflowTakesTheStillWatersInvariant) {
    const supercritical_case cases[] = {
        {"to the right, first order", 1.0, 1, 1},
        {"to the left, first order", -1.0, 1, 1},
        {"to the right, second order", 1.0, 2, 5},
        {"to the left, second order", -1.0, 2, 5},
    };
    const double h0 = 1.0, c0 = std::sqrt(g * h0);
    for (const supercritical_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double u0 = c.direction * 2.0 * c0;
        fv::settings s = grid(100, 1.0, c.order);
        s.left.kind = fv::boundary_kind::radiating;
        s.right.kind = fv::boundary_kind::radiating;
        fv::solver channel = make(s, [&](double) { return -h0; }, [](double) { return 0.0; }, [&](double) { return u0; });
        const double dt = 0.9 * s.dx / (std::fabs(u0) + c0);
        for (int n = 0; n < c.steps; ++n) channel.step(dt);
        const auto h = [&](int i) { return channel.h()[static_cast<std::size_t>(i)]; };
        const auto hu = [&](int i) { return channel.hu()[static_cast<std::size_t>(i)]; };
        const int outflow = c.direction > 0.0 ? s.cells - 1 : 0;
        const int inflow = s.cells - 1 - outflow;
        EXPECT_EQ(h(outflow), h0) << "outflow end";
        EXPECT_EQ(hu(outflow), h0 * u0) << "outflow end";
        if (c.steps == 1) {
            const double drained = h0 * (1.0 - 7.0 / 8.0 * std::fabs(u0) * dt / s.dx);
            EXPECT_NEAR(h(inflow), drained, 1e-12) << "inflow end";
        } else {
            EXPECT_LT(h(inflow), 0.9 * h0) << "inflow end";
        }
    }
}

// ------------------------------------------------------------- determinism

// A run with every part of the solver at work: second order with the MC
// limiter, Manning's drag, a driven end, a beach that floods and dries, a
// wall.
fv::solver busy_run() {
    fv::settings s = grid(200, 0.25, 2, fv::limiter::mc);
    s.friction = fv::friction_law::manning;
    s.manning_n = 0.02;
    s.left = {fv::boundary_kind::sine, 0.3, 8.0, 1.0};
    fv::solver beach = make(s, [](double x) { return x < 20.0 ? -1.0 : 0.1 * (x - 20.0) - 1.0; },
                            [](double) { return 0.0; }, [](double) { return 0.0; });
    for (int n = 0; n < 2000; ++n) beach.step(beach.stable_dt(0.9));
    return beach;
}

// FNV-1a over the bits of the depths and momenta.
std::uint64_t digest(const fv::solver& s) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::span<const double> values : {s.h(), s.hu()})
        for (double v : values) {
            const auto bits = std::bit_cast<std::uint64_t>(v);
            for (int b = 0; b < 64; b += 8) {
                hash ^= (bits >> b) & 0xffu;
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

TEST(FvDeterminism, SameBitsEveryRunAndEveryBuild) {
    const fv::solver first = busy_run();
    const fv::solver second = busy_run();
    ASSERT_EQ(first.steps(), second.steps());
    EXPECT_EQ(first.time(), second.time());
    for (int i = 0; i < first.cells(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(first.h()[static_cast<std::size_t>(i)]),
                  std::bit_cast<std::uint64_t>(second.h()[static_cast<std::size_t>(i)]));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(first.hu()[static_cast<std::size_t>(i)]),
                  std::bit_cast<std::uint64_t>(second.hu()[static_cast<std::size_t>(i)]));
    }
    // Recorded from a g++ -O3 build; clang++, -O0 and the builds of the
    // AVX-512, AVX2 or baseline passes alone give the same. A change here is
    // a change of the results.
    EXPECT_EQ(digest(first), 0xac4961ee3bfba467u) << std::hex << digest(first);
}

// ------------------------------------------------------------------ set-up

TEST(FvSolver, CourantNumberAndStableStep) {
    fv::settings s = grid(20, 0.5);
    fv::solver river = make(s, [](double x) { return x < 5.0 ? -2.0 : 1.0; }, [](double) { return 0.0; },
                            [](double x) { return x < 3.0 ? 0.5 : -0.25; });
    const double fastest = 0.5 + std::sqrt(g * 2.0);
    EXPECT_DOUBLE_EQ(river.stable_dt(0.9), 0.9 * 0.5 / fastest);
    EXPECT_DOUBLE_EQ(river.courant(river.stable_dt(0.9)), 0.9);
    // Dry cells start at rest whatever velocity they were given.
    EXPECT_EQ(river.velocity(15), 0.0);
    EXPECT_EQ(river.level(15), 1.0);
    EXPECT_DOUBLE_EQ(river.volume(), 10 * 2.0 * 0.5);

    fv::solver desert = make(s, [](double) { return 1.0; }, [](double) { return 0.0; }, [](double) { return 1.0; });
    EXPECT_EQ(desert.stable_dt(0.9), std::numeric_limits<double>::infinity());
    EXPECT_EQ(desert.courant(1.0), 0.0);
}

// The fastest wave and the first cell that carries it, wherever the cells
// lie among the groups the search asks at once and the cells after the
// last whole group: 150 cells of still water 1 m deep, and a faster flow in
// the cells of each case, all alike, so that the first of them is the one.
TEST(FvSolver, FastestWaveIsTheFirstCellThatCarriesIt) {
    const std::vector<std::vector<int>> cases{{3, 100}, {0, 149}, {63, 64}, {70, 71}, {127, 128}, {140, 149}, {149},
                                              {0}, {65, 30, 140}};
    for (const std::vector<int>& faster : cases) {
        fv::solver sea = make(grid(150, 1.0), [](double) { return -1.0; }, [](double) { return 0.0; },
                              [](double) { return 0.0; });
        for (const int i : faster) sea.assign(i, 0.0, 2.0);
        const int first = *std::min_element(faster.begin(), faster.end());
        EXPECT_EQ(sea.fastest_wave().cell, first) << faster.front();
        EXPECT_EQ(sea.fastest_wave().speed, 2.0 + std::sqrt(g)) << faster.front();
    }
    // Still water: the first cell; dry ground: none.
    fv::solver still = make(grid(150, 1.0), [](double) { return -1.0; }, [](double) { return 0.0; },
                            [](double) { return 0.0; });
    EXPECT_EQ(still.fastest_wave().cell, 0);
    EXPECT_EQ(still.fastest_wave().speed, std::sqrt(g));
    fv::solver dry = make(grid(150, 1.0), [](double) { return 1.0; }, [](double) { return 0.0; },
                          [](double) { return 0.0; });
    EXPECT_EQ(dry.fastest_wave().cell, -1);
    EXPECT_EQ(dry.fastest_wave().speed, 0.0);
}

struct bad_case {
    std::function<void(fv::settings&, std::vector<double>&, std::vector<double>&, std::vector<double>&)> change;
    const char* message;
};

TEST(FvSolver, RejectsBadSettingsNamingThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using vec = std::vector<double>;
    const bad_case cases[] = {
        {[](fv::settings& s, vec&, vec&, vec&) { s.cells = 1; }, "cells must be 2 or more, not 1"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.dx = 0.0; }, "dx must be a positive length"},
        {[&](fv::settings& s, vec&, vec&, vec&) { s.dx = nan; }, "dx must be a positive length"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.g = -9.81; }, "g must be positive"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.dry_tolerance = 0.0; }, "dry_tolerance must be positive"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.velocity_depth = -1.0; }, "velocity_depth must be zero or more"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.order = 3; }, "order must be 1 or 2, not 3"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.min_friction_depth = 0.0; }, "min_friction_depth must be positive"},
        {[](fv::settings& s, vec&, vec&, vec&) {
             s.friction = fv::friction_law::quadratic;
             s.cf = -0.1;
         },
         "cf must be zero or more"},
        {[&](fv::settings& s, vec&, vec&, vec&) {
             s.friction = fv::friction_law::manning;
             s.manning_n = nan;
         },
         "manning_n must be zero or more"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.left = {fv::boundary_kind::sine, 0.1, 0.0, 1.0}; },
         "left boundary: period must be a positive number of seconds"},
        {[](fv::settings& s, vec&, vec&, vec&) { s.right = {fv::boundary_kind::pulse, 0.1, 5.0, -1.0}; },
         "right boundary: periods must be zero or more"},
        {[](fv::settings&, vec& z, vec&, vec&) { z.pop_back(); }, "bed has 3 values for 4 cells"},
        {[](fv::settings&, vec&, vec& eta, vec&) { eta.push_back(0.0); }, "initial level has 5 values for 4 cells"},
        {[&](fv::settings&, vec&, vec& eta, vec&) { eta[2] = nan; }, "initial level of cell 2 is not finite"},
        {[&](fv::settings&, vec&, vec&, vec& u) { u[0] = std::numeric_limits<double>::infinity(); },
         "initial velocity of cell 0 is not finite"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        fv::settings s = grid(4, 1.0);
        vec z(4, -1.0), eta(4, 0.0), u(4, 0.0);
        c.change(s, z, eta, u);
        try {
            fv::solver broken(s, z, eta, u);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
