// One time step of each solver, in nanoseconds per node and step, and the
// plane beach's whole run without output.
#include "ocean_channel.hpp"
#include "parabolic_bay.hpp"
#include "plane_beach.hpp"
#include "stability.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Time divided by iterations times nodes, so each caller has to take exactly one step, or one pass
// over the grid, per iteration.
void per_node_step(benchmark::State& state, int nodes) {
    state.counters["time_per_node_step"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * nodes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

// Steps of a run in turn; the run starts again from rest after its last step.
void plane_beach_step(benchmark::State& state) {
    namespace beach = longwave::beach;
    auto s = std::make_unique<longwave::runup::runup_state>();
    beach::beach1(*s);
    // Declared outside the loop and not reset on a restart, so it gathers over all repeats of the
    // run.
    longwave::runup::level_extremes extremes;
    std::int32_t m = 0;
    for (auto _ : state) {
        // m is the number of the step about to be taken. With 30000 steps, iteration 30001 finds m
        // = 30001, sets the state up again and goes on as step 1.
        if (++m > beach::n_steps) {
            // Setting the state up again is kept out of the step time.
            state.PauseTiming();
            *s = longwave::runup::runup_state{};
            beach::beach1(*s);
            m = 1;
            state.ResumeTiming();
        }
        beach::step(*s, extremes, m);
    }
    benchmark::DoNotOptimize(extremes);
    per_node_step(state, beach::constants.N);
}

void parabolic_bay_step(benchmark::State& state) {
    namespace bay = longwave::bay;
    auto s = std::make_unique<longwave::runup::runup_state>();
    bay::exact_solution exact;
    bay::parabolic(*s);
    longwave::runup::level_extremes extremes;
    std::int32_t m = 0;
    for (auto _ : state) {
        if (++m > bay::n_steps) {
            state.PauseTiming();
            *s = longwave::runup::runup_state{};
            bay::parabolic(*s);
            m = 1;
            state.ResumeTiming();
        }
        // The exact solution is evaluated before each step, inside the timed loop, so the time per
        // node covers both calls.
        bay::analytic(exact, *s, m);
        bay::step(*s, extremes, m);
    }
    benchmark::DoNotOptimize(extremes);
    per_node_step(state, bay::constants.N);
}

void ocean_channel_step(benchmark::State& state) {
    namespace ocean = longwave::ocean;
    auto s = std::make_unique<ocean::channel_state>();
    ocean::channel_setup(*s);
    std::int32_t mo = 0;
    for (auto _ : state) {
        if (++mo > ocean::n_steps) {
            state.PauseTiming();
            // Unlike the two benchmarks above, no fresh state is assigned first, so the restart
            // relies on channel_setup to reset whatever the steps have changed.
            ocean::channel_setup(*s);
            mo = 1;
            state.ResumeTiming();
        }
        ocean::channel_step(*s, mo);
    }
    benchmark::DoNotOptimize(s->eta[2]);
    per_node_step(state, ocean::nodes);
}

void plane_beach_run_without_output(benchmark::State& state) {
    namespace beach = longwave::beach;
    auto s = std::make_unique<longwave::runup::runup_state>();
    // The set-up is timed here together with the steps; only the allocation of the state lies
    // outside.
    for (auto _ : state) {
        *s = longwave::runup::runup_state{};
        beach::beach1(*s);
        longwave::runup::level_extremes extremes;
        for (std::int32_t m = 1; m <= beach::n_steps; ++m) beach::step(*s, extremes, m);
        benchmark::DoNotOptimize(extremes);
    }
    // Fixed text: it does not follow beach::n_steps.
    state.SetLabel("30000 steps, no output");
}

// The tool's stability guard over the plane beach half way through its run
// (the shoreline up the beach): one pass over the faces per step, beside
// plane_beach_step.
void stability_guard_pass(benchmark::State& state) {
    namespace beach = longwave::beach;
    auto s = std::make_unique<longwave::runup::runup_state>();
    beach::beach1(*s);
    longwave::runup::level_extremes extremes;
    // Brings the state to the middle of the run before timing starts. No step is taken in the
    // timed loop, so each iteration checks the same levels and velocities.
    for (std::int32_t m = 1; m <= beach::n_steps / 2; ++m) beach::step(*s, extremes, m);
    const auto& c = beach::constants;
    const double dt_dx = static_cast<double>(c.dt_dx), g = static_cast<double>(c.g);
    // Built once from the depths, ahead of the loop, so its construction is not part of the
    // measured pass.
    const longwave::runner::courant_guard guard(s->depth, c.N, dt_dx, g);
    for (auto _ : state) {
        // Argument 0 times the guard object and 1 the free function, on the same arrays and
        // constants, so the two results compare directly.
        const bool holds = state.range(0) == 0 ? guard.holds(s->eta.data(), s->depth.data(), s->u.data(), s->wet.data())
                                               : longwave::runner::within_courant_limit(
                                                     s->eta.data(), s->depth.data(), s->u.data(), s->wet.data(), c.N,
                                                     dt_dx, g);
        benchmark::DoNotOptimize(holds);
    }
    state.SetLabel(state.range(0) == 0 ? "the bound first" : "every face");
    per_node_step(state, c.N);
}

BENCHMARK(plane_beach_step);
BENCHMARK(stability_guard_pass)->Arg(0)->Arg(1);
BENCHMARK(parabolic_bay_step);
BENCHMARK(ocean_channel_step);
BENCHMARK(plane_beach_run_without_output)->Unit(benchmark::kMillisecond);

}  // namespace
