// The two number forms of the record output beside snprintf on the same
// values: 4096 floats of every sign and of magnitudes from 1e-6 to 1e6.
#include "number_format.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Built on the first call and kept, so each benchmark formats the same floats in the same order;
// the seed is fixed, so the integer sequence behind them repeats from run to run.
const std::vector<float>& values() {
    static const std::vector<float> v = [] {
        std::vector<float> out;
        std::uint32_t state = 12345u;
        for (int i = 0; i < 4096; ++i) {
            // Unsigned arithmetic wraps modulo 2^32. The first state is 87628868: its upper 24
            // bits, 342300, give a mantissa of about 1.0204, its remainder 2 modulo 13 gives an
            // exponent of -4, and its bit 0x80 is clear, so x is about +1.0204e-4.
            state = state * 1664525u + 1013904223u;
            const double mantissa = 1.0 + static_cast<double>(state >> 8) / 16777216.0;
            const int exponent = static_cast<int>(state % 13u) - 6;
            const double x = mantissa * std::pow(10.0, exponent) * ((state & 0x80u) != 0u ? -1.0 : 1.0);
            out.push_back(static_cast<float>(x));
        }
        return out;
    }();
    return v;
}

template <typename Format>
void run(benchmark::State& state, Format format) {
    // Fetched before the timed loop, so that building the values is not measured.
    const std::vector<float>& v = values();
    char buf[64];
    for (auto _ : state) {
        for (float x : v) {
            benchmark::DoNotOptimize(format(x, buf));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(v.size()));
    // Elapsed time divided by iterations times 4096: kIsRate divides the count by the time, and
    // kInvert turns that over.
    state.counters["time_per_value"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(v.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void list_real_ours(benchmark::State& state) {
    run(state, [](float x, char* out) { return longwave::format_list_real(x, out); });
}
void list_real_snprintf(benchmark::State& state) {
    run(state, [](float x, char* out) { return std::snprintf(out, 64, "%.8E", static_cast<double>(x)); });
}
void e14_4_ours(benchmark::State& state) {
    run(state, [](float x, char* out) { return longwave::format_e_field(x, 14, 4, 0, out); });
}
void e14_4_snprintf(benchmark::State& state) {
    run(state, [](float x, char* out) { return std::snprintf(out, 64, "%14.4E", static_cast<double>(x)); });
}

BENCHMARK(list_real_ours);
BENCHMARK(list_real_snprintf);
BENCHMARK(e14_4_ours);
BENCHMARK(e14_4_snprintf);

}  // namespace
