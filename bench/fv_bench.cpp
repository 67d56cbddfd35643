// One step of the finite-volume solver per cell, beside one step of the
// Serre-Green-Naghdi solver per cell (the same step with its dispersive
// source in both stages) and one step of the runup solver per node, at 400,
// 4 000 and 40 000 points over 2 km: a sine
// wave of 1 m entering over 10 m of water, with quadratic drag, on a beach
// that rises to 10 m above the still level (half the points dry land, which
// both solvers pass over), and in a channel 10 m deep throughout.
#include "fv_solver.hpp"
#include "float_discipline.hpp"
#include "runup_core.hpp"
#include "sgn_solver.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using longwave::d;
using longwave::f32;

constexpr double length = 2000.0;  // m
constexpr double g = 9.81;

void per_point_step(benchmark::State& state, int points) {
    state.counters["time_per_point_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * points, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

// Depth 10 m at x = 0 falling linearly to -10 m (land) at the far end, or
// 10 m throughout.
double bed(double x, bool beach) { return beach ? -10.0 + 20.0 * x / length : -10.0; }

// The drag of a case: quadratic with cf = 0.003 unless said otherwise;
// Manning's with n = 0.025 s/m^(1/3).
enum class drag { none, quadratic, manning };
constexpr double manning_n = 0.025;

longwave::fv::settings fv_settings(int cells, int order, drag law = drag::quadratic) {
    namespace fv = longwave::fv;
    fv::settings s;
    s.cells = cells;
    s.dx = length / (cells - 1);
    s.order = order;
    s.friction = law == drag::quadratic ? fv::friction_law::quadratic
                 : law == drag::manning ? fv::friction_law::manning
                                        : fv::friction_law::none;
    s.cf = 0.003;
    s.manning_n = manning_n;
    s.min_friction_depth = 0.05;
    s.left = {fv::boundary_kind::sine, 1.0, 600.0, 1.0};
    s.right = {fv::boundary_kind::radiating, 0.0, 0.0, 1.0};
    return s;
}

std::vector<double> beds(int cells, double dx, bool beach) {
    std::vector<double> z;
    for (int i = 0; i < cells; ++i) z.push_back(bed(i * dx, beach));
    return z;
}

longwave::fv::solver fv_case(int cells, int order, bool beach, drag law = drag::quadratic) {
    const longwave::fv::settings s = fv_settings(cells, order, law);
    const std::vector<double> rest(static_cast<std::size_t>(cells), 0.0);
    return longwave::fv::solver(s, beds(cells, s.dx, beach), rest, rest);
}

// The same sea with dispersion over every cell deeper than 2 cm (the
// breaking rule on, as it runs by default, and its flags formed every step).
longwave::sgn::solver sgn_case(int cells, bool beach) {
    longwave::sgn::settings s;
    s.flow = fv_settings(cells, 2);
    const std::vector<double> rest(static_cast<std::size_t>(cells), 0.0);
    return longwave::sgn::solver(s, beds(cells, s.flow.dx, beach), rest, rest);
}

void fv_step(benchmark::State& state, int order, bool beach) {
    const int cells = static_cast<int>(state.range(0));
    auto s = std::make_unique<longwave::fv::solver>(fv_case(cells, order, beach));
    // The step that the wave at its highest allows at Courant number 0.9,
    // held fixed so that every step does the same work.
    const double dt = 0.9 * s->dx() / (std::sqrt(g * 11.0) + 3.0);
    for (auto _ : state) s->step(dt);
    benchmark::DoNotOptimize(s->h().data());
    per_point_step(state, cells);
}

template <class Solver>
void cell_step(benchmark::State& state, Solver s) {
    const int cells = s.cells();
    const double dt = 0.9 * s.dx() / (std::sqrt(g * 11.0) + 3.0);
    // A few periods' worth of steps first, so that the wave fills the grid
    // and the dispersive source has work everywhere it applies.
    for (int m = 0; m < 200; ++m) s.step(dt);
    for (auto _ : state) s.step(dt);
    benchmark::DoNotOptimize(s.h().data());
    per_point_step(state, cells);
}

// The channel on cells whose widths swing smoothly between dx and 1.6 dx
// (the narrowest as wide as the equal cells, so the same step holds).
std::vector<double> swinging_widths(int cells, double dx) {
    std::vector<double> widths;
    for (int i = 0; i < cells; ++i)
        widths.push_back(dx * (1.3 + 0.3 * std::sin((2.0 * 3.141592653589793 * i) / 97.0)));
    return widths;
}

longwave::sgn::solver sgn_unequal_case(int cells) {
    longwave::sgn::settings s;
    s.flow = fv_settings(cells, 2);
    s.flow.widths = swinging_widths(cells, s.flow.dx);
    const std::vector<double> rest(static_cast<std::size_t>(cells), 0.0);
    return longwave::sgn::solver(s, beds(cells, s.flow.dx, false), rest, rest);
}

longwave::fv::solver fv_unequal_case(int cells) {
    longwave::fv::settings s = fv_settings(cells, 2);
    s.widths = swinging_widths(cells, s.dx);
    const std::vector<double> rest(static_cast<std::size_t>(cells), 0.0);
    return longwave::fv::solver(s, beds(cells, s.dx, false), rest, rest);
}

// The channel with a generating zone over every cell (the sine end's wave
// of 600 s, a wavelength longer than the channel): the zone's cost against
// sgn_channel's step.
longwave::sgn::solver sgn_zone_case(int cells) {
    longwave::sgn::settings s;
    s.flow = fv_settings(cells, 2);
    s.left_zone = {length + s.flow.dx, true, 1.0, 600.0, 2.0};
    const std::vector<double> rest(static_cast<std::size_t>(cells), 0.0);
    return longwave::sgn::solver(s, beds(cells, s.flow.dx, false), rest, rest);
}

// The channel as the rings of a radial grid about a wall at its centre: the
// radial rows against sgn_channel's plane ones.
longwave::sgn::solver sgn_radial_case(int cells) {
    longwave::sgn::settings s;
    s.flow = fv_settings(cells, 2);
    s.flow.geometry = longwave::fv::grid_geometry::radial;
    s.flow.left = {longwave::fv::boundary_kind::wall, 0.0, 0.0, 1.0};
    s.flow.right = {longwave::fv::boundary_kind::sine, 1.0, 600.0, 1.0};
    const std::vector<double> rest(static_cast<std::size_t>(cells), 0.0);
    return longwave::sgn::solver(s, beds(cells, s.flow.dx, false), rest, rest);
}

void sgn_channel_radial(benchmark::State& state) { cell_step(state, sgn_radial_case(static_cast<int>(state.range(0)))); }

void sgn_channel_zone(benchmark::State& state) { cell_step(state, sgn_zone_case(static_cast<int>(state.range(0)))); }

void sgn_channel_unequal(benchmark::State& state) {
    cell_step(state, sgn_unequal_case(static_cast<int>(state.range(0))));
}
void fv_channel_unequal_warm(benchmark::State& state) {
    cell_step(state, fv_unequal_case(static_cast<int>(state.range(0))));
}

void sgn_beach(benchmark::State& state) { cell_step(state, sgn_case(static_cast<int>(state.range(0)), true)); }
void sgn_channel(benchmark::State& state) { cell_step(state, sgn_case(static_cast<int>(state.range(0)), false)); }
void fv_beach_warm(benchmark::State& state) { cell_step(state, fv_case(static_cast<int>(state.range(0)), 2, true)); }
void fv_channel_warm(benchmark::State& state) {
    cell_step(state, fv_case(static_cast<int>(state.range(0)), 2, false));
}

void fv_beach_second_order(benchmark::State& state) { fv_step(state, 2, true); }
void fv_beach_first_order(benchmark::State& state) { fv_step(state, 1, true); }
void fv_channel_second_order(benchmark::State& state) { fv_step(state, 2, false); }

// The step of the plane-beach program, on a grid of the given size.
struct runup_case {
    longwave::runup::solver_constants c;
    longwave::runup::runup_state s;
    longwave::runup::level_extremes extremes;
    float forcing_height = 200.0f;  // cm: an incident wave of 1 m
    float omega = f32(2.0 * 3.141592653589793 / 600.0);

    drag law;

    runup_case(int nodes, bool beach, drag l = drag::quadratic) : c(), s(nodes), law(l) {
        const float dx = f32(length * 100.0 / (nodes - 1));
        const float dt = f32(0.9 * d(dx) / (std::sqrt(980.0 * 1100.0) + 300.0));
        c.N = nodes;
        c.dt = dt;
        c.dx = dx;
        c.g = 980.0f;
        c.dt_dx = f32(d(dt) / d(dx));
        c.g_dt_dx = f32(d(c.g) * d(c.dt_dx));
        c.dt_cf = f32(d(dt) * 0.003);
        c.inv_g = f32(1.0 / d(c.g));
        c.dry_limit = 0.01f;
        c.min_friction_depth = 5.0f;
        c.dt_manning = f32(d(dt) * d(c.g) * (manning_n * manning_n) / std::cbrt(10000.0));
        for (int i = 1; i <= nodes; ++i) s.depth[i] = f32(-100.0 * bed((i - 1) * d(dx) / 100.0, beach));
        for (int i = 2; i <= nodes; ++i) s.depth_face[i] = f32(0.5 * (d(s.depth[i]) + d(s.depth[i - 1])));
    }

    void step(std::int32_t m) {
        longwave::runup::drive_left(s, c, forcing_height, omega, m);
        longwave::runup::radiate_right(s, c);
        longwave::runup::classify_wet_dry(s, c);
        longwave::runup::runuprundown(s, c);
        extremes.observe_step(s, 2, c.N - 1, true, m);
        if (law == drag::manning) longwave::runup::velocity_manning(s, c);
        else if (law == drag::quadratic) longwave::runup::velocity(s, c);
        else longwave::runup::velocity_frictionless(s, c);
        longwave::runup::cont(s, c);
        longwave::runup::commit_new_state(s, c);
    }
};

void runup_step(benchmark::State& state, bool beach) {
    const int nodes = static_cast<int>(state.range(0));
    auto grid = std::make_unique<runup_case>(nodes, beach);
    std::int32_t m = 0;
    for (auto _ : state) grid->step(++m);
    benchmark::DoNotOptimize(grid->extremes);
    per_point_step(state, nodes);
}

void runup_beach(benchmark::State& state) { runup_step(state, true); }
void runup_channel(benchmark::State& state) { runup_step(state, false); }

// Each drag law against none, measured side by side: every iteration runs
// a block of steps of the frictionless case and then the same block of the
// case with the drag, each from its own state, so that both see the same
// machine; the iteration time is the drag's, and the counter
// drag_over_frictionless the ratio of the two totals. 2 001 points on the
// beach, as a run of the tool's solitary or sine cases has.
template <class Case, class Step>
void side_by_side(benchmark::State& state, Case& frictionless, Case& dragged, Step step, int points) {
    using clock = std::chrono::steady_clock;
    constexpr int block = 50;
    double free_s = 0.0, drag_s = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (int k = 0; k < block; ++k) step(frictionless);
        const auto t1 = clock::now();
        for (int k = 0; k < block; ++k) step(dragged);
        const auto t2 = clock::now();
        free_s += std::chrono::duration<double>(t1 - t0).count();
        const double dragged_s = std::chrono::duration<double>(t2 - t1).count();
        drag_s += dragged_s;
        state.SetIterationTime(dragged_s);
    }
    state.counters["drag_over_frictionless"] = drag_s / free_s;
    state.counters["ns_per_point_step"] = 1e9 * drag_s / (static_cast<double>(state.iterations()) * block * points);
    state.counters["frictionless_ns_per_point_step"] =
        1e9 * free_s / (static_cast<double>(state.iterations()) * block * points);
}

constexpr int drag_points = 2001;

void fv_drag(benchmark::State& state, drag law) {
    auto free = std::make_unique<longwave::fv::solver>(fv_case(drag_points, 2, true, drag::none));
    auto dragged = std::make_unique<longwave::fv::solver>(fv_case(drag_points, 2, true, law));
    const double dt = 0.9 * free->dx() / (std::sqrt(g * 11.0) + 3.0);
    side_by_side(state, *free, *dragged, [dt](longwave::fv::solver& s) { s.step(dt); }, drag_points);
    benchmark::DoNotOptimize(dragged->h().data());
}

void runup_drag(benchmark::State& state, drag law) {
    auto free = std::make_unique<runup_case>(drag_points, true, drag::none);
    auto dragged = std::make_unique<runup_case>(drag_points, true, law);
    std::int32_t m_free = 0, m_dragged = 0;
    side_by_side(state, *free, *dragged,
                 [&](runup_case& r) { r.step(&r == free.get() ? ++m_free : ++m_dragged); }, drag_points);
    benchmark::DoNotOptimize(dragged->extremes);
}

void fv_manning(benchmark::State& state) { fv_drag(state, drag::manning); }
void fv_quadratic(benchmark::State& state) { fv_drag(state, drag::quadratic); }
void runup_manning(benchmark::State& state) { runup_drag(state, drag::manning); }
void runup_quadratic(benchmark::State& state) { runup_drag(state, drag::quadratic); }

BENCHMARK(fv_manning)->UseManualTime();
BENCHMARK(fv_quadratic)->UseManualTime();
BENCHMARK(runup_manning)->UseManualTime();
BENCHMARK(runup_quadratic)->UseManualTime();

BENCHMARK(fv_beach_second_order)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(fv_beach_first_order)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(runup_beach)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(fv_channel_second_order)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(fv_beach_warm)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(sgn_beach)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(fv_channel_warm)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(sgn_channel)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(fv_channel_unequal_warm)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(sgn_channel_unequal)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(sgn_channel_zone)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(sgn_channel_radial)->Arg(400)->Arg(4000)->Arg(40000);
BENCHMARK(runup_channel)->Arg(400)->Arg(4000)->Arg(40000);

}  // namespace
