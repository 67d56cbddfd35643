#include "run_warnings.hpp"

#include "float_discipline.hpp"
#include "geometry.hpp"
#include "number_format.hpp"
#include "solver_setup.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace longwave::runner {
namespace {

using scenario::boundary_kind;
using scenario::model_kind;
using scenario::significant_text;

constexpr double cm_per_m = 100.0;

std::string metres(double v) { return significant_text(v) + " m"; }
std::string seconds(double v) { return significant_text(v) + " s"; }

const char* side_name(bool left) { return left ? "left" : "right"; }

// The wavelength (m) of a wave of period T over depth h: the long wave's
// T sqrt(g h) for the shallow-water solvers, and the dispersive solver's
// from the linear dispersion relation (within 1 % of its own), by Newton's
// method from the long wave's.
double wavelength(const scenario::scenario& sc, double period, double h) {
    const double g = sc.model.g;
    const double long_wave = period * std::sqrt(g * h);
    if (sc.model.kind != model_kind::sgn) return long_wave;
    const double omega = 2.0 * M_PI / period;
    double k = 2.0 * M_PI / long_wave;
    for (int i = 0; i < 50; ++i) {
        const double t = std::tanh(k * h);
        const double f = g * k * t - omega * omega;
        const double df = g * t + g * k * h * (1.0 - t * t);
        const double next = k - f / df;
        if (std::fabs(next - k) <= 1e-12 * k) return 2.0 * M_PI / next;
        k = next;
    }
    return 2.0 * M_PI / k;
}

// The width of the end cell at one end.
double end_cell_width(const scenario::scenario& sc, bool left) {
    const geometry::cell_edges c = geometry::cell_of(sc.grid, left ? 1 : sc.grid.nodes);
    return c.right - c.left;
}

void warn(std::vector<run_warning>& out, std::string code, std::string text, std::optional<double> x = {},
          std::optional<double> t = {}, std::optional<std::int64_t> step = {}) {
    out.push_back({std::move(code), std::move(text), x, t, step});
}

}  // namespace

std::string_view status_name(run_status s) {
    switch (s) {
        case run_status::complete: return "complete";
        case run_status::stopped: return "stopped";
        case run_status::unstable: return "unstable";
        case run_status::failed: return "failed";
    }
    return "failed";
}

namespace {

// Whether node k is at a bore's front (see front_watch), from levels, beds
// and velocities in cm and cm/s; v is the velocity at the node.
[[gnu::always_inline]] inline std::int32_t front_at(const float* __restrict eta, const float* __restrict bed,
                                                    const float* __restrict share, std::size_t k, double v,
                                                    double wet_cm) {
    const double hm = d(eta[k - 1]) - d(bed[k - 1]), h = d(eta[k]) - d(bed[k]), hp = d(eta[k + 1]) - d(bed[k + 1]);
    const bool wet = (hm >= wet_cm) & (h >= wet_cm) & (hp >= wet_cm);
    const double drop = d(eta[k - 1]) - d(eta[k + 1]), ground = std::fabs(d(bed[k - 1]) - d(bed[k + 1]));
    return static_cast<std::int32_t>(wet & (drop * v > 0.0) & (std::fabs(drop) > d(share[k]) * h + ground));
}

// A node's velocity: its own, or the mean of its two faces' on a staggered grid.
[[gnu::always_inline]] inline double node_velocity(const float* __restrict u, std::size_t k, bool faces) {
    return faces ? 0.5 * (d(u[k]) + d(u[k + 1])) : d(u[k]);
}

// Whether any node is at a bore's front: one loop of each kind of grid,
// without a branch inside, on vectors.
LONGWAVE_VECTOR_PASS bool any_front(const float* __restrict eta, const float* __restrict u,
                                    const float* __restrict bed, const float* __restrict share, std::size_t n,
                                    bool faces, double wet_cm) {
    std::int32_t found = 0;
    if (faces) {
        for (std::size_t k = 1; k + 1 < n; ++k)
            found |= front_at(eta, bed, share, k, 0.5 * (d(u[k]) + d(u[k + 1])), wet_cm);
    } else {
        for (std::size_t k = 1; k + 1 < n; ++k) found |= front_at(eta, bed, share, k, d(u[k]), wet_cm);
    }
    return found != 0;
}

}  // namespace

front_watch::front_watch(std::span<const float> bed_cm, std::span<const double> x_m, double wet_depth_cm,
                         double least_depth_cm, velocity_points at)
    : bed_(bed_cm), x_(x_m), wet_cm_(wet_depth_cm), at_(at),
      share_(bed_cm.size(), std::numeric_limits<float>::infinity()) {
    for (std::size_t k = 1; k + 1 < share_.size(); ++k)
        if (-d(bed_[k]) >= least_depth_cm) share_[k] = f32(bore_drop);
}

void front_watch::flagged(int k, std::int64_t m, double t) {
    if (first_.seen) return;
    first_ = {true, x_[static_cast<std::size_t>(k)], t, m};
}

void front_watch::look(std::span<const float> eta, std::span<const float> u, std::int64_t m, double t) {
    const std::size_t n = eta.size();
    if (n < 3) return;
    const bool faces = at_ == velocity_points::faces;
    if (!any_front(eta.data(), u.data(), bed_.data(), share_.data(), n, faces, wet_cm_)) return;
    // Where, node by node: once a run.
    for (std::size_t k = 1; k + 1 < n; ++k)
        if (front_at(eta.data(), bed_.data(), share_.data(), k, node_velocity(u.data(), k, faces), wet_cm_) != 0) {
            first_ = {true, x_[k], t, m};
            return;
        }
}

double driven_wave_m(const scenario::scenario& sc) {
    double largest = 0.0;
    for (const scenario::boundary_settings* end : {&sc.left, &sc.right}) {
        const double h = geometry::still_depth(sc.bathymetry, end == &sc.left ? 0.0 : geometry::grid_length(sc.grid));
        switch (end->kind) {
            case boundary_kind::paddle:
                // The long wave a piston makes: its velocity times sqrt(h / g).
                if (h > 0.0)
                    for (const double v : end->series_velocity)
                        largest = std::max(largest, std::fabs(v) * std::sqrt(h / sc.model.g));
                break;
            case boundary_kind::sine:
            case boundary_kind::pulse: largest = std::max(largest, std::fabs(end->amplitude)); break;
            case boundary_kind::series:
                for (const double level : end->series_level) largest = std::max(largest, std::fabs(level));
                break;
            case boundary_kind::wall:
            case boundary_kind::radiating: break;
        }
    }
    return largest;
}

double still_level_m(const scenario::scenario& sc) {
    return sc.initial.kind == scenario::initial_kind::rest ? sc.initial.level : 0.0;
}

std::vector<run_warning> result_warnings(const scenario::scenario& sc, const warning_facts& f) {
    std::vector<run_warning> out;
    const std::size_t n = f.x_m.size();
    const node_records& r = *f.nodes;
    // The water under a rest state's level stands at that level, not at the
    // datum: a lake at rest 0.1 m above it rose by nothing.
    const double rest_cm = still_level_m(sc) * cm_per_m;
    const auto still = [&](std::size_t k) {
        const double rest = d(f.bed_cm[k]) < rest_cm ? rest_cm : 0.0;
        return (f.still_cm.empty() ? 0.0 : d(f.still_cm[k])) + rest;
    };
    const double dt = sc.time.dt;
    const double wave = f.largest_input_wave_m;

    // An SGN relaxation zone laid shorter than asked, to stay off the shore,
    // or narrower than two depths of the water at its end.
    for (const relaxation_zone& z : relaxation_zones(sc)) {
        if (z.extent.shortened) warn(out, "relaxation_zone", shortened_zone_text(z), z.left ? z.x_to : z.x_from);
        if (std::string narrow = narrow_zone_text(z); !narrow.empty())
            warn(out, "relaxation_zone", std::move(narrow), z.left ? z.x_to : z.x_from);
    }

    // The grid too short on the land side.
    if (f.shoreline && f.runup.seen) {
        const int land_end = f.landward > 0 ? static_cast<int>(n) - 1 : 0;
        if (std::abs(land_end - f.runup_node) <= 2)
            warn(out, "landward_end",
                 "the water reached the landward end of the grid: the run-up of " +
                     metres(d(f.runup.z_cm) / cm_per_m) + " stood at x = " + metres(f.runup.x_m) +
                     ", within two cells of its last node (x = " + metres(f.x_m[static_cast<std::size_t>(land_end)]) +
                     "); on a longer grid the water may run higher",
                 f.runup.x_m, f.runup.time_s, f.runup.step);
    }

    // The wave leaving or striking the seaward end, by the level at its node.
    // A radial grid's left end is its centre, about which the water is
    // symmetric: no wave leaves there and no wall sends one back, so its
    // seaward end is the outer one, and it has none where the land is there.
    const bool radial = sc.grid.geometry == scenario::grid_geometry::radial;
    const bool left_seaward = !radial && f.landward > 0;
    const bool has_sea_end = !(radial && f.shoreline && f.landward > 0);
    const scenario::boundary_settings& sea = left_seaward ? sc.left : sc.right;
    if (has_sea_end && (sea.kind == boundary_kind::radiating || sea.kind == boundary_kind::wall) && wave > 0.0 &&
        n > 0) {
        const std::size_t k = left_seaward ? 0 : n - 1;
        if (r.step_high[k] != 0) {
            const double rise = d(r.highest[k]) - still(k), fall = still(k) - d(r.lowest[k]);
            const bool up = rise >= fall;
            const double swing = std::max(rise, fall) / cm_per_m;
            const std::int64_t step = up ? r.step_high[k] : r.step_low[k];
            if (swing > 0.5 * wave) {
                const std::string which = std::string("the seaward (") + side_name(left_seaward) + ") end";
                const std::string what =
                    sea.kind == boundary_kind::radiating
                        ? "a large share of the wave left the grid through " + which
                        : "a large share of the wave struck " + which + ", a wall";
                const std::string then =
                    sea.kind == boundary_kind::radiating
                        ? "; whatever the sea beyond the grid would send back is missing, and the end's own "
                          "reflection counts"
                        : "; the wall sends all of it back, as the open sea would not";
                warn(out, "seaward_end",
                     what + ": its level there " + (up ? "rose " : "fell ") + metres(swing) +
                         " from the still surface, more than half the largest wave the inputs bring (" +
                         metres(wave) + ")" + then,
                     f.x_m[k], static_cast<double>(step) * dt, step);
            }
        }
    }

    // Breaking.
    if (f.bore.seen) {
        const std::string where = " at x = " + metres(f.bore.x_m) + ", t = " + seconds(f.bore.time_s);
        std::string text;
        if (f.solver_flag) {
            text = "the waves broke: the solver's breaking switch first turned on" + where +
                   ", where the surface rose faster than 0.65 sqrt(g h); from there on the wave is a bore "
                   "without dispersion";
        } else {
            text = "the waves broke: a bore's front first showed" + where + ", where the level fell by more than " +
                   significant_text(bore_drop) + " of the water's depth (and the ground's own fall) across the "
                   "two neighbours of a node, the way the water flows";
            if (sc.model.kind == model_kind::runup)
                text += "; the runup solver does not model bores (it keeps neither their mass and momentum "
                        "balance across the front nor their loss of energy), so what follows is not to be "
                        "trusted: fv or sgn model them";
        }
        warn(out, "breaking", text, f.bore.x_m, f.bore.time_s, f.bore.step);
    }

    // A driven wave on too few cells.
    for (const bool left : {true, false}) {
        const scenario::boundary_settings& end = left ? sc.left : sc.right;
        if (end.kind != boundary_kind::sine && end.kind != boundary_kind::pulse) continue;
        const double x = left ? 0.0 : geometry::grid_length(sc.grid);
        const double h = geometry::still_depth(sc.bathymetry, x);
        if (!(h > 0.0) || !(end.period > 0.0)) continue;
        const double length = wavelength(sc, end.period, h), width = end_cell_width(sc, left);
        const double points = length / width;
        if (points < 20.0)
            warn(out, "resolution",
                 std::string("the wave driven at the ") + side_name(left) + " end is resolved by " +
                     significant_text(points, 3) + " points per wavelength (" + metres(length) + " over cells of " +
                     metres(width) + "), fewer than 20: its height and speed are the grid's as much as the "
                                     "wave's; a finer grid or a longer period",
                 x);
    }

    // The Courant number near the stability limit; one past it stopped the
    // run, which its status and reason say.
    if (f.max_courant >= 0.95 && f.max_courant <= 1.0)
        warn(out, "courant",
             "the largest Courant number of the run, " + significant_text(f.max_courant) +
                 ", came within 5 % of the limit 1: a slightly faster flow or a slightly longer step would not "
                 "have held");

    // A level far beyond what the inputs bring, on the water at rest at the
    // start. On a radial grid a wave converging on the centre grows as
    // (R / r)^(1/2), its crests' circles shrinking, as far as the grid
    // resolves them (the centre's half cell): a sine of 0.02 m from r = 5000
    // m stood 0.42 m high at the centre, the same on cells of 10, 5 and
    // 2.5 m. The bound there is the focused wave's.
    const bool focusing = radial && n > 0;
    const double outer = focusing ? f.x_m[n - 1] : 0.0;
    const double innermost = focusing ? geometry::cell_of(sc.grid, 1).right : 0.0;
    const auto focus = [&](std::size_t k) {
        return focusing ? std::sqrt(outer / std::max(f.x_m[k], innermost)) : 1.0;
    };
    double worst = 0.0, worst_swing = 0.0;
    std::size_t at = 0;
    bool up = true;
    for (std::size_t k = 0; k < n; ++k) {
        if (r.step_high[k] == 0 || -d(f.bed_cm[k]) <= 0.0) continue;
        const double rise = d(r.highest[k]) - still(k), fall = still(k) - d(r.lowest[k]);
        const double gain = focus(k);
        if (rise / gain > worst) {
            worst = rise / gain;
            worst_swing = rise;
            at = k;
            up = true;
        }
        if (fall / gain > worst) {
            worst = fall / gain;
            worst_swing = fall;
            at = k;
            up = false;
        }
    }
    worst /= cm_per_m;
    worst_swing /= cm_per_m;
    if (worst > 10.0 * wave && worst_swing > sc.output.arrival_level) {
        const std::int64_t step = up ? r.step_high[at] : r.step_low[at];
        const std::string focused =
            focusing ? ", focused on the centre by (R / r)^(1/2) = " + significant_text(focus(at), 3) + " there" : "";
        warn(out, "level_rise",
             "the level at x = " + metres(f.x_m[at]) + (up ? " rose " : " fell ") + metres(worst_swing) +
                 " from the still surface, more than ten times the largest wave the inputs bring (" + metres(wave) +
                 ")" + focused +
                 ": no sound run of these equations does that; look at the ends, the bed and the step there",
             f.x_m[at], static_cast<double>(step) * dt, step);
    }
    return out;
}

std::string json_figure(double v) {
    const float f = f32(v);
    if (!std::isfinite(f)) return "null";
    return format_list_real(f);
}

std::string json_string(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string s = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            s += "\\u00";
            s += hex[byte >> 4];
            s += hex[byte & 15];
        } else {
            s += c;
        }
    }
    return s + "\"";
}

std::string warnings_json(const std::vector<run_warning>& w, std::string_view indent) {
    if (w.empty()) return "[]";
    std::string s = "[";
    for (std::size_t i = 0; i < w.size(); ++i) {
        s += i == 0 ? "\n" : ",\n";
        s += indent;
        s += indent;
        s += "{\"code\": " + json_string(w[i].code) + ", \"text\": " + json_string(w[i].text);
        if (w[i].x_m) s += ", \"x_m\": " + json_figure(*w[i].x_m);
        if (w[i].time_s) s += ", \"time_s\": " + json_figure(*w[i].time_s);
        if (w[i].step) s += ", \"step\": " + std::to_string(*w[i].step);
        s += "}";
    }
    return s + "\n" + std::string(indent) + "]";
}

std::string warnings_text(const std::vector<run_warning>& w) {
    if (w.empty()) return "";
    std::string s = "; " + std::to_string(w.size()) + (w.size() == 1 ? " warning: " : " warnings: ");
    for (std::size_t i = 0; i < w.size(); ++i) s += (i ? "; " : "") + w[i].code + " (" + w[i].text + ")";
    return s;
}

}  // namespace longwave::runner
