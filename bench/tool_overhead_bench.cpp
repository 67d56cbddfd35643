// What the longwave tool adds to a solver's own step (runup, fv, sgn),
// measured side by side:
// every iteration runs the scenario's steps with the solver alone (set up
// from the scenario as the tool sets it up, then stepped), and then the same
// scenario through runner::run, with its observation of every step (the
// envelope, the finiteness check, the log's extremes) and a results file of
// the last step (the *_unrecorded cases: with no step counted for the
// envelope). The iteration time is the tool's; the counter
// tool_over_solver is the ratio of the two totals.
#include "reader.hpp"
#include "run.hpp"
#include "solver_setup.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace sc = longwave::scenario;
namespace runner = longwave::runner;

// A channel 10 m deep and wet throughout, a sine wave entering at the left
// end: every cell is worked at every step. Unrecorded: the envelope counts
// no step (output.extremes_after at the run's end), so that the run keeps
// no per-node records and only asks whether its state is finite.
std::string channel(const char* kind, int nodes, int steps, bool unrecorded) {
    return std::string("[model]\nkind = \"") + kind + "\"\n[grid]\nnodes = " + std::to_string(nodes) +
           "\ndx = 5.0\n[time]\ndt = 0.1\nsteps = " + std::to_string(steps) +
           "\n[bathymetry]\nkind = \"flat\"\ndepth = 10.0\n[left]\nkind = \"sine\"\namplitude = 0.5\n"
           "period = 600.0\n[right]\nkind = \"radiating\"\n[output]\nformat = [\"text\"]\nsnapshot_steps = [" +
           std::to_string(steps) + "]\n" +
           (unrecorded ? "extremes_after = " + std::to_string(steps / 10 + 1) + ".0\n" : std::string());
}

// The solver's own steps, as a program of it would take them.
void solver_alone(const sc::scenario& s) {
    if (s.model.kind == sc::model_kind::fv) {
        runner::fv_setup r = runner::set_up_fv(s);
        for (std::int64_t m = 1; m <= s.time.steps; ++m) r.solver.step(s.time.dt);
        benchmark::DoNotOptimize(r.solver.h().data());
        return;
    }
    if (s.model.kind == sc::model_kind::sgn) {
        runner::sgn_setup r = runner::set_up_sgn(s);
        for (std::int64_t m = 1; m <= s.time.steps; ++m) r.solver.step(s.time.dt);
        benchmark::DoNotOptimize(r.solver.h().data());
        return;
    }
    runner::runup_setup r = runner::set_up_runup(s);
    longwave::runup::runup_state& st = r.state;
    const longwave::runup::solver_constants& c = r.constants;
    // The programs' step: the passes and the extremes of the log.
    longwave::runup::level_extremes extremes;
    for (std::int64_t m = 1; m <= s.time.steps; ++m) {
        longwave::runup::drive_left(st, c, r.left.forcing_height, r.left.omega, static_cast<std::int32_t>(m));
        longwave::runup::radiate_right(st, c);
        longwave::runup::classify_wet_dry(st, c);
        longwave::runup::runuprundown(st, c);
        extremes.observe_step(st, 2, c.N - 1, true, static_cast<std::int32_t>(m));
        longwave::runup::velocity_frictionless(st, c);
        longwave::runup::cont(st, c);
        longwave::runup::commit_new_state(st, c);
    }
    benchmark::DoNotOptimize(st.eta.data());
    benchmark::DoNotOptimize(extremes);
}

void tool_overhead(benchmark::State& state, const char* kind, bool unrecorded = false) {
    const int nodes = static_cast<int>(state.range(0));
    const int steps = static_cast<int>(state.range(1));
    const sc::scenario s = sc::parse_scenario(channel(kind, nodes, steps, unrecorded), "channel.toml", ".");
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("longwave-overhead-" + std::to_string(::getpid()));
    runner::run_request request;
    request.out = out;
    request.overwrite = true;
    using clock = std::chrono::steady_clock;
    double solver_s = 0.0, tool_s = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        solver_alone(s);
        const auto t1 = clock::now();
        runner::run(s, request);
        const auto t2 = clock::now();
        solver_s += std::chrono::duration<double>(t1 - t0).count();
        const double run_s = std::chrono::duration<double>(t2 - t1).count();
        tool_s += run_s;
        state.SetIterationTime(run_s);
    }
    std::filesystem::remove_all(out);
    const double cell_steps = static_cast<double>(state.iterations()) * nodes * steps;
    state.counters["tool_over_solver"] = tool_s / solver_s;
    state.counters["tool_ns_per_point_step"] = 1e9 * tool_s / cell_steps;
    state.counters["solver_ns_per_point_step"] = 1e9 * solver_s / cell_steps;
}

void fv_channel(benchmark::State& state) { tool_overhead(state, "fv"); }
void sgn_channel(benchmark::State& state) { tool_overhead(state, "sgn"); }
void runup_channel(benchmark::State& state) { tool_overhead(state, "runup"); }

BENCHMARK(fv_channel)->Args({40000, 1000})->Args({2001, 10000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sgn_channel)->Args({40000, 1000})->Args({2001, 10000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(runup_channel)->Args({40000, 1000})->Args({2001, 10000})->UseManualTime()->Unit(benchmark::kMillisecond);

// The same runs without the per-node records: what the rest of the tool
// (the guard, the bore watch, the state in cm, the log, the results file)
// adds to each solver.
void fv_channel_unrecorded(benchmark::State& state) { tool_overhead(state, "fv", true); }
void sgn_channel_unrecorded(benchmark::State& state) { tool_overhead(state, "sgn", true); }
void runup_channel_unrecorded(benchmark::State& state) { tool_overhead(state, "runup", true); }

BENCHMARK(fv_channel_unrecorded)->Args({40000, 1000})->Args({2001, 10000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sgn_channel_unrecorded)->Args({40000, 1000})->Args({2001, 10000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(runup_channel_unrecorded)
    ->Args({40000, 1000})
    ->Args({2001, 10000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
