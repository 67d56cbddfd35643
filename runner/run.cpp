#include "run.hpp"

#include "error.hpp"
#include "float_discipline.hpp"
#include "geometry.hpp"
#include "pre_run_sheet.hpp"
#include "run_folder.hpp"
#include "run_loop.hpp"
#include "solver_setup.hpp"
#include "texts.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace longwave::runner {

using scenario::significant_text;
// The first node whose level or velocity is not finite.
namespace {

// The start of the first stretch of nodes that holds a level or velocity not
// finite, or n: a pass on vectors over whole stretches (x - x is 0 for a
// finite x and NaN otherwise), since every step of a run asks it before its
// records begin, and nearly always of a state that is finite throughout.
LONGWAVE_VECTOR_PASS std::size_t first_stretch_not_finite(const float* __restrict eta, const float* __restrict u,
                                                          std::size_t n) {
    constexpr std::size_t stretch = 256;
    for (std::size_t from = 0; from < n; from += stretch) {
        const std::size_t to = from + stretch < n ? from + stretch : n;
        std::int32_t bad = 0;
        for (std::size_t k = from; k < to; ++k)
            bad |= static_cast<std::int32_t>((eta[k] - eta[k]) != 0.0f) | static_cast<std::int32_t>((u[k] - u[k]) != 0.0f);
        if (bad != 0) return from;
    }
    return n;
}

}  // namespace

int first_non_finite(std::span<const float> eta, std::span<const float> u) {
    for (std::size_t k = first_stretch_not_finite(eta.data(), u.data(), eta.size()); k < eta.size(); ++k)
        if (!std::isfinite(eta[k]) || !std::isfinite(u[k])) return static_cast<int>(k) + 1;
    return 0;
}

writers::shoreline_pair find_shorelines(std::span<const std::int32_t> wet, std::span<const float> eta,
                                        const std::vector<double>& x_m) {
    writers::shoreline_pair p;
    if (wet.empty()) return p;
    const int N = static_cast<int>(wet.size());
    int first = 0;
    while (first < N && wet[first] != 1) ++first;
    if (first == N) return p;
    int last = N - 1;
    while (wet[last] != 1) --last;
    const auto set = [&](int side, int k) {
        p.node[side] = k + 1;
        p.x_m[side] = x_m[static_cast<std::size_t>(k)];
        p.z_cm[side] = eta[k];
    };
    if (first > 0) set(0, first);
    if (last < N - 1) set(1, last);
    return p;
}

namespace {

// A Courant number above 1 with the digits that show it above 1.
std::string courant_above_one(double courant) {
    for (int digits = 6; digits < 17; ++digits) {
        const std::string text = significant_text(courant, digits);
        if (std::strtod(text.c_str(), nullptr) > 1.0) return text;
    }
    return significant_text(courant, 17);
}

// A step that holds, in six digits rounded down: the text is never above it.
std::string step_that_holds(double dt) { return significant_text(dt * (1.0 - 5e-6), 6); }

// The time to four digits, and finer where a step's needs it, as the stop's line gives it.
std::string at_step(const scenario::scenario& sc, std::int64_t m, double t) {
    return "step " + std::to_string(m) + " (t = " + scenario::position_text(t, sc.time.dt) + " s)";
}

std::string at_node(const scenario::scenario& sc, int node) {
    return "node " + std::to_string(node) + " (x = " + scenario::position_text(node_x_m(sc, node), sc.grid.dx) + " m)";
}

}  // namespace

std::string non_finite(std::int64_t m, double t, int node, const scenario::scenario& sc,
                       std::span<const std::int32_t> wet) {
    return at_step(sc, m, t) + ": the level or velocity at " + at_node(sc, node) + " is not a finite number; " +
           likely_cause_of_non_finite(sc, wet);
}

// The stability guard of a fixed step: the flow's Courant number at the end
// of step m exceeds 1 at `node`, where a step of `held` seconds would hold.
std::string courant_exceeded(std::int64_t m, double t, int node, double courant, double held,
                             const scenario::scenario& sc) {
    return at_step(sc, m, t) + ": the flow's Courant number (|u| + sqrt(g h)) dt / dx reached " +
           courant_above_one(courant) + " at " + at_node(sc, node) + ", above 1: a step of " +
           significant_text(sc.time.dt, 6) + " s is too long for this flow; at most " + step_that_holds(held) +
           " s would have held there (model.cfl takes an adaptive step)";
}

std::vector<std::pair<std::string, std::string>> closing_facts(const run_summary& s) {
    std::vector<std::pair<std::string, std::string>> facts{{"status", std::string(status_name(s.status))}};
    if (s.status != run_status::complete) {
        facts.emplace_back("status_reason", s.reason);
        facts.emplace_back("stopped_at_step", std::to_string(s.stopped_step));
        facts.emplace_back("stopped_at_time", json_figure(s.stopped_s));
    }
    facts.emplace_back("warnings", warnings_json(s.warnings, ""));
    return facts;
}

// The value at 1-based element i, or weight of the way to element i + 1.
float between(float a, float next, double weight) {
    if (weight == 0.0) return a;
    return f32((1.0 - weight) * d(a) + weight * d(next));
}
float between(std::span<const float> values, int i, double weight) {
    const float a = values[static_cast<std::size_t>(i - 1)];
    return weight == 0.0 ? a : between(a, values[static_cast<std::size_t>(i)], weight);
}

// velocity_at_faces: the solver holds velocity i at face i, half a spacing
// before node i (the runup and linear4 grids; face 1 carries none); else at
// the nodes (the finite volumes).
writers::run_grid grid_of(const scenario::scenario& sc, const std::vector<float>& depth_cm, float dx_cm,
                          bool velocity_at_faces) {
    writers::run_grid g;
    g.N = sc.grid.nodes;
    g.dx_cm = dx_cm;
    g.dx_m = sc.grid.dx;
    g.unequal = !sc.grid.centres.empty();
    for (int i = 1; i <= g.N; ++i) g.x_m.push_back(node_x_m(sc, i));
    g.bed_cm = bed_elevation_cm(depth_cm, g.N);
    g.exact = sc.output.exact;
    g.moving_bed = sc.seafloor.kind != scenario::source_kind::none;
    for (const scenario::gauge_settings& gs : sc.output.gauges) {
        writers::gauge_point p{gs.name, 1, gs.x};
        const geometry::bracketing nodes = geometry::nodes_around(sc.grid, gs.x);
        p.node = nodes.point;
        p.weight = nodes.weight;
        if (velocity_at_faces) {
            // Faces 2..N lie at (i - 1.5) dx; before face 2 the gauge takes face 2's.
            const geometry::bracketing faces = geometry::bracket(gs.x / sc.grid.dx + 0.5 - 1.0, g.N - 1);
            p.velocity_point = faces.point + 1;
            p.velocity_weight = faces.weight;
        } else {
            p.velocity_point = p.node;
            p.velocity_weight = p.weight;
        }
        g.gauges.push_back(p);
    }
    return g;
}

int probe_node(const scenario::scenario& sc) {
    return geometry::nearest_node(sc.grid, sc.output.probe_x);
}

// Splits what remains of a record step into equal steps, each within the
// stable one: no sliver of a step at its end. Returns the next step.
double next_step(double remaining, double stable) {
    const double pieces = std::ceil(remaining / stable * (1.0 - 1e-12));
    return pieces <= 1.0 ? remaining : remaining / pieces;
}

run_summary run(const scenario::scenario& sc, const run_request& request) {
    derive(sc);
    // Every name the run writes is one file inside its folder, checked
    // before anything is written or taken away.
    for (const std::string& name : run_file_names(sc))
        if (!single_file_name(name))
            throw scenario::error_at(sc, "output.gauges",
                                     "the file \"" + name + "\" would not lie in the run's folder");
    run_summary summary;
    std::optional<run_context> ctx;
    const folder_opener open = [&]() -> run_context& {
        check_out_folder(request.out, request.overwrite);
        ctx.emplace(sc, request);
        ctx->on_complete(summary);
        return *ctx;
    };
    try {
        solver_of(sc.model.kind).run(sc, open);
    } catch (const output_failure& e) {
        if (ctx) ctx->abandon();
        throw run_failure(e.what());
    } catch (const run_stopped& e) {
        const run_stopped shown(e.signal, request.out.string() + ": " + e.what());
        if (ctx) {
            ctx->conclude(shown.what());
            ctx->abandon();
        }
        throw shown;
    } catch (const run_failure& e) {
        if (ctx) {
            ctx->conclude(e.what());
            ctx->abandon();
        }
        throw;
    } catch (...) {
        if (ctx) ctx->abandon();
        throw;
    }
    return summary;
}

}  // namespace longwave::runner
