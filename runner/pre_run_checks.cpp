#include "pre_run_checks.hpp"

#include "ends.hpp"
#include "error.hpp"
#include "float_discipline.hpp"
#include "geometry.hpp"
#include "run_records.hpp"
#include "solver_setup.hpp"
#include "solvers.hpp"
#include "texts.hpp"
#include "unit_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace longwave::runner {

using runup::classify_wet_dry;
using scenario::boundary_kind;
using scenario::significant_text;

namespace {

template <class State>
initial_water staggered_water(const State& s, int N, const std::int32_t* wet) {
    initial_water w;
    for (int k = 1; k <= N; ++k) {
        const bool is_wet = wet == nullptr || wet[k] == 1;
        const double h = (d(s.eta[k]) + d(s.depth[k])) / 100.0;
        const double behind = k >= 2 ? std::fabs(d(s.u[k])) : 0.0, ahead = k < N ? std::fabs(d(s.u[k + 1])) : 0.0;
        w.h.push_back(is_wet && h > 0.0 ? h : 0.0);
        w.u.push_back((behind > ahead ? behind : ahead) / 100.0);
    }
    return w;
}

// A state the solver cannot hold, as one line at the key that made it: the
// bed of every node, the level and velocity of the initial state (in cm and
// cm/s, single precision, as the text files hold them).
template <class Depth, class Level, class Velocity>
void check_initial_state(const scenario::scenario& sc, int N, Depth depth, Level level, Velocity velocity) {
    for (int i = 1; i <= N; ++i) {
        const auto where = [&] {
            return " at node " + std::to_string(i) + " (x = " + scenario::shortest_text(node_x_m(sc, i)) + " m)";
        };
        if (!std::isfinite(depth(i)))
            throw scenario::error_at(sc, "bathymetry", "the still depth" + where() +
                                                           " is not a finite single-precision number of centimetres");
        if (!std::isfinite(level(i)) || !std::isfinite(velocity(i)))
            throw scenario::error_at(sc, "initial", "the initial level or velocity" + where() +
                                                        " is not a finite single-precision number of centimetres");
    }
}

template <class State>
void check_float_state(const scenario::scenario& sc, int N, const State& s) {
    check_initial_state(sc, N, [&s](int i) { return s.depth[static_cast<std::size_t>(i)]; },
                        [&s](int i) { return s.eta[static_cast<std::size_t>(i)]; },
                        [&s](int i) { return s.u[static_cast<std::size_t>(i)]; });
}

// The water of a solver on cells, after refusing a state it cannot hold.
template <class Solver>
initial_water cell_water(const scenario::scenario& sc, const Solver& solver, int cells) {
    check_initial_state(sc, cells,
                        [&solver](int i) { return f32(-solver.bed()[static_cast<std::size_t>(i - 1)] * 100.0); },
                        [&solver](int i) { return f32(solver.level(i - 1) * 100.0); },
                        [&solver](int i) { return f32(solver.velocity(i - 1) * 100.0); });
    initial_water w;
    for (int i = 0; i < cells; ++i) {
        w.h.push_back(solver.wet(i) ? solver.h()[static_cast<std::size_t>(i)] : 0.0);
        w.u.push_back(std::fabs(solver.velocity(i)));
    }
    return w;
}

}  // namespace

initial_water runup_water(const scenario::scenario& sc) {
    runup_setup r = set_up_runup(sc);
    check_float_state(sc, r.constants.N, r.state);
    classify_wet_dry(r.state, r.constants);
    return staggered_water(r.state, r.constants.N, r.state.wet.data());
}

initial_water linear4_water(const scenario::scenario& sc) {
    const linear4_setup r = set_up_linear4(sc);
    check_float_state(sc, r.constants.N, r.state);
    return staggered_water(r.state, r.constants.N, nullptr);
}

initial_water fv_water(const scenario::scenario& sc) { return cell_water(sc, set_up_fv(sc).solver, sc.grid.nodes); }

initial_water sgn_water(const scenario::scenario& sc) {
    // What only the set-up state tells, refused as a scenario's fault.
    try {
        return cell_water(sc, set_up_sgn(sc).solver, sc.grid.nodes);
    } catch (const std::invalid_argument& e) {
        throw scenario::error_at(sc, "model.kind", e.what());
    }
}

initial_water initial_water_of(const scenario::scenario& sc) { return solver_of(sc.model.kind).water(sc); }

namespace {

// The range of the Riemann invariants u + 2c and 2c - u (c = sqrt(g h))
// over still water, the initial state and the waves the ends drive in. On a
// flat bed each is carried unchanged along its characteristics and a wall
// turns one into the other, so |u| + c never exceeds (3 high - low) / 4 of
// that range over water alone, nor the high end where dry ground lets the
// water spread (at a front c falls to 0).
struct invariant_range {
    double high = 0, low = std::numeric_limits<double>::infinity();
    bool dry = false;
    void take(double u, double h, double g) {
        if (!(h > 0.0)) {
            dry = true;
            return;
        }
        const double c = std::sqrt(g * h);
        for (const double r : {u + 2.0 * c, 2.0 * c - u}) {
            high = std::max(high, r);
            low = std::min(low, r);
        }
    }
    // An incident simple wave of level eta (m above the end's still water
    // of depth h0) enters: its invariant is 4 c - 2 c0.
    void take_incident(double eta, double h0, double g) {
        if (!(h0 > 0.0) || !(h0 + eta > 0.0)) {
            dry = true;
            return;
        }
        const double c0 = std::sqrt(g * h0), c = std::sqrt(g * (h0 + eta));
        take((2.0 * (c - c0)), h0 + eta, g);
    }
    double bound(bool dry_fronts) const {
        if (!(high > 0.0)) return 0.0;
        return (dry && dry_fronts) || !std::isfinite(low) ? high : (3.0 * high - low) / 4.0;
    }
};

}  // namespace

double fastest_possible_wave(const scenario::scenario& sc, const initial_water& w, bool dry_fronts) {
    const double g = sc.model.g;
    invariant_range range;
    for (std::size_t k = 0; k < w.h.size(); ++k) range.take(w.u[k], w.h[k], g);
    for (const bool left : {true, false}) {
        const scenario::boundary_settings& end = left ? sc.left : sc.right;
        const double h0 = left ? w.h.front() : w.h.back();
        const double x = left ? 0.0 : geometry::grid_length(sc.grid);
        switch (end.kind) {
            case boundary_kind::wall:
            case boundary_kind::radiating: break;
            case boundary_kind::sine:
            case boundary_kind::pulse:
                range.take_incident(std::fabs(end.amplitude), h0, g);
                range.take_incident(-std::fabs(end.amplitude), h0, g);
                break;
            case boundary_kind::series:
                for (std::size_t i = 0; i < end.series_t.size(); ++i) {
                    const double h = end.series_level[i] + geometry::still_depth(sc.bathymetry, x);
                    if (end.series_velocity.empty()) range.take_incident(h - h0, h0, g);
                    else range.take(std::fabs(end.series_velocity[i]), h, g);
                }
                break;
            case boundary_kind::paddle:
                // The long wave a piston pushes: velocity U, level U h / c.
                for (const double u : end.series_velocity)
                    range.take(std::fabs(u), h0 + std::fabs(u) * std::sqrt(h0 / g), g);
                break;
        }
    }
    return range.bound(dry_fronts);
}

// Whether the bed is level throughout: the first condition of the bound.
bool flat_bed(const scenario::scenario& sc) {
    const scenario::bathymetry_settings& b = sc.bathymetry;
    if (b.kind == scenario::bathymetry_kind::flat) return true;
    return b.kind == scenario::bathymetry_kind::profile &&
           std::all_of(b.profile_value.begin(), b.profile_value.end(),
                       [&](double z) { return z == b.profile_value.front(); });
}

// Whether a wave can be caught between a wall and an end that holds its
// level whatever comes back to it (the linear solver's driven end, the
// runup solver's series), and grow at each round trip: the second.
bool wave_trapped(const scenario::scenario& sc) {
    const auto holds_level = solver_of(sc.model.kind).holds_level;
    return (holds_level(sc.left.kind) && sc.right.kind == boundary_kind::wall) ||
           (holds_level(sc.right.kind) && sc.left.kind == boundary_kind::wall);
}

std::string likely_cause_of_non_finite(const scenario::scenario& sc, std::span<const std::int32_t> wet) {
    for (const bool left : {true, false}) {
        const scenario::boundary_settings& end = left ? sc.left : sc.right;
        if (!scenario::end_needs_water(sc, left) || wet.empty() || (left ? wet.front() : wet.back()) == 1) continue;
        return std::string("the ") + (left ? "left" : "right") + " end (\"" + std::string(scenario::name_of(end.kind)) +
               "\") has fallen dry, and it needs water over its bed to let waves in or out (the bed is an " +
               "elevation, negative under water)";
    }
    // The runup solver's driven end holds its node at the incident wave and
    // its reflection, up to twice the amplitude from the datum: troughs below
    // the bed dry the end node (a 0.7 m sine over 1 m failed at t = 6.9 s).
    if (sc.model.kind == scenario::model_kind::runup)
        for (const bool left : {true, false}) {
            const scenario::boundary_settings& end = left ? sc.left : sc.right;
            if (end.kind != boundary_kind::sine && end.kind != boundary_kind::pulse) continue;
            const double depth = geometry::still_depth(sc.bathymetry, left ? 0.0 : geometry::grid_length(sc.grid));
            const double swing = 2.0 * std::fabs(end.amplitude);
            if (!(swing > depth)) continue;
            return std::string("the ") + (left ? "left" : "right") + " end's " +
                   std::string(scenario::name_of(end.kind)) + " holds its node at the incident wave and its "
                   "reflection, up to twice the amplitude from the datum, " + significant_text(swing) +
                   " m, and its troughs fall below the bed, " + significant_text(depth) +
                   " m down, where the end runs dry: a smaller amplitude, or fv or sgn, whose ends take the incident "
                   "wave alone";
        }
    const std::string limit = sc.model.cfl ? "model.cfl = " + significant_text(*sc.model.cfl) : std::string("1");
    return "the flow's Courant number (|u| + sqrt(g h)) dt / dx was within " + limit +
           " at every step before, so the time step is not the cause: look at the bed and the water near that node";
}

namespace {

// What a run holds, part by part, each under the key that sets its size.
struct memory_part {
    const char* key;
    std::uint64_t bytes;
};

std::vector<memory_part> memory_parts(const scenario::scenario& sc) {
    const std::uint64_t per_node = solver_of(sc.model.kind).bytes_per_node;
    const std::uint64_t nodes = static_cast<std::uint64_t>(sc.grid.nodes) * per_node + (std::uint64_t{64} << 20);
    // Each gauge's text file collects its records in a buffer of its own.
    const std::uint64_t gauges =
        sc.output.text_enabled ? static_cast<std::uint64_t>(sc.output.gauges.size()) * unit_table::buffer_size : 0;
    // A seafloor table is held as read, again by the motion, and as the
    // text of the resolved scenario (at most 32 bytes a value).
    const std::uint64_t table =
        static_cast<std::uint64_t>(sc.seafloor.kind == scenario::source_kind::table ? sc.seafloor.dz.size() : 0) * 48;
    return {{"grid.nodes", nodes}, {"output.gauges", gauges}, {"source.t", table}};
}

}  // namespace

std::uint64_t memory_needed(const scenario::scenario& sc) {
    std::uint64_t bytes = 0;
    for (const memory_part& p : memory_parts(sc)) bytes += p.bytes;
    return bytes;
}

std::uint64_t memory_available() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    std::uint64_t bytes = pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                                                : std::numeric_limits<std::uint64_t>::max();
    for (const int limit : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit r{};
        if (::getrlimit(limit, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
            bytes = std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(r.rlim_cur));
    }
    return bytes;
}

void check_memory(const scenario::scenario& sc, std::uint64_t available) {
    const std::uint64_t needed = memory_needed(sc);
    if (needed <= available) return;
    const auto gb = [](std::uint64_t bytes) {
        return scenario::shortest_text(std::ceil(static_cast<double>(bytes) / 1e8) / 10.0);
    };
    const std::vector<memory_part> parts = memory_parts(sc);
    const memory_part& largest =
        *std::max_element(parts.begin(), parts.end(), [](const memory_part& a, const memory_part& b) { return a.bytes < b.bytes; });
    // The parts that weigh, a tenth of the whole or more, beside the grid.
    const auto weighs = [needed](const memory_part& p) { return p.bytes >= needed / 10; };
    std::string run = "a run of " + std::to_string(sc.grid.nodes) + " nodes";
    if (weighs(parts[1])) run += ", " + std::to_string(sc.output.gauges.size()) + " gauges";
    if (weighs(parts[2])) run += ", a seafloor table of " + std::to_string(sc.seafloor.dz.size()) + " values";
    throw scenario::error_at(sc, largest.key, run + " needs about " + gb(needed) + " GB of memory, more than the " +
                                                  gb(available) + " GB this machine allows");
}

}  // namespace longwave::runner
