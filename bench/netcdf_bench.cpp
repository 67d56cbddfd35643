// The plane beach's 300 snapshots (401 nodes) written as results.nc with
// and without compression, beside the programs' two text files of the same
// snapshots: write time per snapshot and the bytes on disk. The states are
// the beach's own, computed once, so that compression sees real levels and
// velocities.
#include "float_discipline.hpp"
#include "netcdf_results.hpp"
#include "plane_beach.hpp"
#include "unit_table.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

namespace beach = longwave::beach;
namespace fs = std::filesystem;

// The outer index is the snapshot and the inner one the node, counted from 0. The three lists grow
// together, so entry k of each belongs to the same time step.
struct beach_snapshots {
    std::size_t n = beach::constants.N;
    std::vector<std::vector<float>> eta, u;
    std::vector<std::vector<std::int32_t>> wet;
};

// Runs the beach once, on the first call, and hands both benchmarks the same result. They call it
// before their timed loops, so the solver's time is not counted.
const beach_snapshots& snapshots() {
    static const beach_snapshots all = [] {
        beach_snapshots b;
        auto s = std::make_unique<longwave::runup::runup_state>();
        longwave::runup::level_extremes extremes;
        beach::beach1(*s);
        for (std::int32_t m = 1; m <= beach::n_steps; ++m) {
            beach::step(*s, extremes, m);
            // Steps count from 1, so the first snapshot kept is the state after output_interval
            // steps; the initial state is not among them.
            if (m % beach::output_interval != 0) continue;
            // The solver's arrays hold node 1 at index 1; skipping index 0 puts node i at element
            // i - 1 of the copy.
            b.eta.emplace_back(s->eta.begin() + 1, s->eta.begin() + 1 + static_cast<std::ptrdiff_t>(b.n));
            b.u.emplace_back(s->u.begin() + 1, s->u.begin() + 1 + static_cast<std::ptrdiff_t>(b.n));
            b.wet.emplace_back(s->wet.begin() + 1, s->wet.begin() + 1 + static_cast<std::ptrdiff_t>(b.n));
        }
        return b;
    }();
    return all;
}

// The folder is named by the process id and removed with its contents when the object goes out of
// scope, so file sizes must be read before that.
struct scratch_dir {
    fs::path path = fs::temp_directory_path() / ("longwave-netcdf-bench-" + std::to_string(::getpid()));
    scratch_dir() { fs::create_directories(path); }
    ~scratch_dir() { fs::remove_all(path); }
};

void counters(benchmark::State& state, std::size_t count, std::uintmax_t bytes) {
    state.counters["time_per_snapshot"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(count),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The whole file per iteration: create, 300 synced snapshots, envelope.
void netcdf_beach(benchmark::State& state) {
    const beach_snapshots& b = snapshots();
    scratch_dir dir;
    const fs::path file = dir.path / "results.nc";
    longwave::writers::netcdf_layout layout;
    // Nodes lie 5 m apart with cell edges 2.5 m to either side: i = 1 has x = 5, its face at 2.5
    // and the bounds 2.5 and 7.5. The bed climbs from -1000 cm at i = 0 through 0 at i = 200,
    // where x = 1000 m.
    for (std::size_t i = 0; i < b.n; ++i) {
        layout.x_m.push_back(5.0 * static_cast<double>(i));
        layout.x_face_m.push_back(5.0 * static_cast<double>(i) - 2.5);
        layout.x_bounds_m.push_back(5.0 * static_cast<double>(i) - 2.5);
        layout.x_bounds_m.push_back(5.0 * static_cast<double>(i) + 2.5);
        layout.bed_cm.push_back(-1005.0f + 5.0f * static_cast<float>(i + 1));
    }
    layout.deflate_level = static_cast<int>(state.range(0));
    const std::array<double, 2> shore_x{std::numeric_limits<double>::quiet_NaN(), 1000.0};
    const std::array<float, 2> shore_z{0.0f, 1.0f};
    for (auto _ : state) {
        // Constructed and destroyed within the iteration, so both are timed, and the file size
        // below is read only after the last writer is gone.
        longwave::writers::netcdf_results r(file, layout);
        for (std::size_t k = 0; k < b.eta.size(); ++k)
            r.snapshot(10.0 * static_cast<double>(k + 1), b.eta[k], b.u[k], b.wet[k], {}, shore_x, shore_z);
        const std::vector<double> arrival(b.n, -1.0);
        // The envelope is put together from the first and last snapshots, which already have one
        // value per node; no maxima are computed here.
        r.finish({b.eta.back(), b.eta.front(), b.eta.back(), b.u.back(), b.u.front(), arrival});
    }
    counters(state, b.eta.size(), fs::file_size(file));
}

// LEVEL.dat and VELOCITY.dat of the same snapshots, as the program writes them.
void text_beach(benchmark::State& state) {
    const beach_snapshots& b = snapshots();
    scratch_dir dir;
    const std::string level = (dir.path / "LEVEL.dat").string();
    const std::string velocity = (dir.path / "VELOCITY.dat").string();
    const int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        longwave::unit_table units(console, false, longwave::unit_table::failure_mode::throw_error);
        units.open(15, level);
        units.open(16, velocity);
        for (std::size_t k = 0; k < b.eta.size(); ++k) {
            // x is summed in double, from 0 again for each snapshot, and rounded to float only
            // after the scaling.
            double x = 0.0;
            for (std::size_t i = 0; i < b.n; ++i) {
                units.write_formatted(15, {longwave::f32(x * longwave::d(beach::cm_to_km)), b.eta[k][i]});
                units.write_list(16, {b.u[k][i]});
                x = x + longwave::d(beach::constants.dx);
            }
        }
        units.finish();
    }
    ::close(console);
    counters(state, b.eta.size(), fs::file_size(level) + fs::file_size(velocity));
}

}  // namespace

BENCHMARK(netcdf_beach)->ArgName("deflate")->Arg(0)->Arg(1)->Arg(4)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(text_beach)->Unit(benchmark::kMillisecond);
