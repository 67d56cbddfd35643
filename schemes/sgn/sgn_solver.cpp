#include "sgn_solver.hpp"

#include "float_discipline.hpp"
#include "portable_math.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace longwave::sgn {

namespace {

[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument("sgn solver: " + what); }

bool finite_at_least(double v, double least) { return std::isfinite(v) && v >= least; }



// The incident wave's growth from rest: (1 - cos(pi t / ramp)) / 2 over the
// ramp, then 1.
double ramp(double t, double ramp_time) {
    if (!(ramp_time > 0.0) || t >= ramp_time) return 1.0;
    if (t <= 0.0) return 0.0;
    return 0.5 * (1.0 - std::cos((std::numbers::pi * t) / ramp_time));
}

// The target's weight at a relative distance s in [0, 1] from the zone's
// inner edge towards the end: (e^(s^3.5) - 1) / (e - 1), which rises from 0
// with zero slope and reaches 1 at the end.
double zone_weight(double s) {
    const double s35 = (s * s) * (s * std::sqrt(s));
    return (exponential(s35) - 1.0) / (exponential(1.0) - 1.0);
}

}  // namespace

double phase_speed(double g, double h, double k, double alpha) {
    const double kh2 = (k * h) * (k * h);
    return std::sqrt(((g * h) * (1.0 + ((alpha - 1.0) * kh2) / 3.0)) / (1.0 + (alpha * kh2) / 3.0));
}

// omega^2 (1 + alpha K / 3) = g h k^2 (1 + (alpha - 1) K / 3), K = (kh)^2:
// with W = omega^2 h / g, (alpha - 1)/3 K^2 + (1 - alpha W / 3) K - W = 0.
double wavenumber(double g, double h, double omega, double alpha) {
    const double W = ((omega * omega) * h) / g;
    const double qa = (alpha - 1.0) / 3.0;
    const double qb = 1.0 - (alpha * W) / 3.0;
    double K;
    if (qa == 0.0) {
        K = W / qb;
    } else {
        // The root that tends to W / qb as qa goes to 0, in the form that
        // does not cancel.
        const double disc = qb * qb + (4.0 * qa) * W;
        K = (2.0 * W) / (qb + std::sqrt(disc));
    }
    if (!(K > 0.0) || !std::isfinite(K)) return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(K) / h;
}

double airy_phase_speed(double g, double h, double k) { return std::sqrt((g / k) * std::tanh(k * h)); }

solver::dispersion::dispersion(const settings& s)
    : n_(s.flow.cells), dx_(s.flow.dx), g_(s.flow.g), alpha_(s.alpha), fade_depth_(s.dispersion_depth),
      tol_(s.flow.dry_tolerance), left_wall_(fv::reflects(s.flow.left)),
      right_wall_(fv::reflects(s.flow.right)) {
    const auto slots = static_cast<std::size_t>(n_ + 2 * fv::solver::ghosts);
    for (auto* v : {&zx_, &zxx_, &v_, &ux_, &f_, &curv_, &ok_, &h3_, &uxf_, &a_, &b_, &c_, &d_, &cp_, &dp_, &aq_, &dq_, &weight_})
        v->assign(slots, 0.0);
    if (!s.flow.widths.empty() && s.flow.widths.size() == static_cast<std::size_t>(n_)) set_lengths(s);
    radial_ = s.flow.geometry == fv::grid_geometry::radial;
}

// The lengths of unequal cells per storage slot. Beyond a wall the widths
// are mirrored, beyond an open end they repeat the end cell's, as the
// finite volumes take them; one slot further on each side, the outermost
// ghost's repeats.
void solver::dispersion::set_lengths(const settings& s) {
    constexpr int G = fv::solver::ghosts;
    stretched_ = true;
    const int slots = n_ + 2 * G;
    std::vector<double> width(static_cast<std::size_t>(slots + 2), 0.0);  // slot k at k + 1
    const auto at = [&](int k) -> double& { return width[static_cast<std::size_t>(k + 1)]; };
    for (int i = 0; i < n_; ++i) at(i + G) = s.flow.widths[static_cast<std::size_t>(i)];
    const int first = G, last = n_ + G - 1;
    const bool left_mirror = fv::reflects(s.flow.left), right_mirror = fv::reflects(s.flow.right);
    at(first - 1) = at(first);
    at(first - 2) = left_mirror && n_ > 1 ? at(first + 1) : at(first);
    at(last + 1) = at(last);
    at(last + 2) = right_mirror && n_ > 1 ? at(last - 1) : at(last);
    at(-1) = at(0);
    at(slots) = at(slots - 1);
    for (auto* v : {&inv_span_, &inv_width_, &inv_width2_, &out_minus_, &out_plus_, &curve_minus_,
                    &curve_plus_, &inv_face_})
        v->assign(static_cast<std::size_t>(slots), 0.0);
    for (int k = 0; k < slots; ++k) {
        const auto j = static_cast<std::size_t>(k);
        const double wk = at(k);
        const double minus = 0.5 * (at(k - 1) + wk), plus = 0.5 * (wk + at(k + 1));
        const double span = minus + plus;
        inv_span_[j] = 1.0 / span;
        inv_width_[j] = 1.0 / wk;
        inv_width2_[j] = 1.0 / (wk * wk);
        out_minus_[j] = wk / minus;
        out_plus_[j] = wk / plus;
        curve_minus_[j] = (2.0 * (wk * wk)) / (span * minus);
        curve_plus_[j] = (2.0 * (wk * wk)) / (span * plus);
        inv_face_[j] = 1.0 / plus;
    }
}


// The passes of the dispersive source, each a loop without branches in its
// body, so that the compiler runs it on vectors: every choice is between a
// value computed whatever the outcome and another or a constant, in the
// conditional form that both compilers turn into a vector select. Each
// lane does the IEEE operations of the scalar code in the same order.
namespace passes {

// The grid's lengths per storage slot on unequal cells; on equal cells the
// passes take the constants of dx instead, and every one of these is
// formed so that equal widths give those constants' bits (and the weights
// exactly 1), so that a grid of equal widths runs to the uniform grid's
// bits. delta-/+ are the distances from a slot's centre to its neighbours'.
struct cell_lengths {
    const double* inv_span;       // 1 / (delta- + delta+): the centred first difference
    const double* inv_width;      // 1 / width
    const double* inv_width2;     // 1 / width^2
    const double* out_minus;      // width / delta-, width / delta+: a face's share of the second difference
    const double* out_plus;
    const double* curve_minus;    // 2 width^2 / ((delta- + delta+) delta-/+): the second difference's weights
    const double* curve_plus;
    const double* inv_face;       // per face after the slot: 1 / delta+

    // Equal cells hold no lengths (every pointer null), and a null pointer
    // cannot be offset.
    cell_lengths from(int base) const {
        if (inv_span == nullptr) return *this;
        return {inv_span + base,  inv_width + base,   inv_width2 + base, out_minus + base,
                out_plus + base,  curve_minus + base, curve_plus + base, inv_face + base};
    }
};

struct row_constants {
    double alpha, fade, inv_fade, inv_dx, inv_4dx, inv_dx2;
};

namespace {

// Slots lo..hi: bed slope and curvature, g zeta_x, the centred u_x, h^2 z_x,
// h^2 u^2 z_xx, and 1 where the slot holds water (0 elsewhere).
template <bool stretched>
[[gnu::always_inline]] inline void slot_values(const double* __restrict h, const double* __restrict w,
                                               const double* __restrict u, const double* __restrict z,
                                               double* __restrict zx_o, double* __restrict zxx_o,
                                               double* __restrict v_o, double* __restrict ux_o, double* __restrict f_o,
                                               double* __restrict curv_o, double* __restrict ok_o, int lo, int hi,
                                               double g, double inv_2dx, double inv_dx2, double tol,
                                               const cell_lengths& L) {
    for (int k = lo; k <= hi; ++k) {
        const double centred = stretched ? L.inv_span[k] : inv_2dx;
        const double zx = (z[k + 1] - z[k - 1]) * centred;
        double zxx;
        if constexpr (stretched) {
            const double cm = L.curve_minus[k], cp = L.curve_plus[k];
            zxx = ((cp * z[k + 1] - (cp + cm) * z[k]) + cm * z[k - 1]) * L.inv_width2[k];
        } else {
            zxx = ((z[k + 1] - 2.0 * z[k]) + z[k - 1]) * inv_dx2;
        }
        const double hk2 = h[k] * h[k];
        zx_o[k] = zx;
        zxx_o[k] = zxx;
        v_o[k] = g * ((w[k + 1] - w[k - 1]) * centred);
        ux_o[k] = (u[k + 1] - u[k - 1]) * centred;
        f_o[k] = hk2 * zx;
        curv_o[k] = (hk2 * (u[k] * u[k])) * zxx;
        ok_o[k] = h[k] >= tol ? 1.0 : 0.0;
    }
}

// Faces after slots lo..hi-1: the mean depth cubed and u_x.
template <bool stretched>
[[gnu::always_inline]] inline void face_values(const double* __restrict h, const double* __restrict u,
                                               double* __restrict h3, double* __restrict uxf, int lo, int hi,
                                               double inv_dx, const cell_lengths& L) {
    for (int k = lo; k < hi; ++k) {
        const double mean = 0.5 * (h[k] + h[k + 1]);
        h3[k] = (mean * mean) * mean;
        uxf[k] = (u[k + 1] - u[k]) * (stretched ? L.inv_face[k] : inv_dx);
    }
}

// Rows k0..k1 of the system in w = D / h. A row is active where its cell
// and the two on each side hold water and belong to the stage, the cell
// does not break (calm is 1), and the shallowest of the three central cells
// is deeper than the fade depth; its weight then rises from 0 there to 1 at
// twice the fade depth. An inactive row is w = 0. Every row's terms are
// formed, from values that are finite wherever they come from, and taken
// times 1 or 0, which keeps them exactly or drops them. On unequal cells
// -(1/3)(h^3 w_x)_x is the difference of the faces' fluxes over the cell's
// width, each face's w_x over the distance between the centres it joins;
// the first differences are centred over the distance between the
// neighbours' centres.
template <bool stretched>
[[gnu::always_inline]] inline void rows(const double* __restrict h, const double* __restrict u,
                                        const double* __restrict calm, const double* __restrict zx,
                                        const double* __restrict zxx, const double* __restrict v,
                                        const double* __restrict ux, const double* __restrict f,
                                        const double* __restrict curv, const double* __restrict ok,
                                        const double* __restrict h3, const double* __restrict uxf,
                                        double* __restrict a_o, double* __restrict b_o, double* __restrict c_o,
                                        double* __restrict d_o, double* __restrict weight_o, int k0, int k1,
                                        int ghosts, const row_constants& rc, const cell_lengths& L) {
    const double third = 1.0 / 3.0, two_thirds = 2.0 / 3.0;
    const double alpha = rc.alpha, fade_depth = rc.fade, inv_fade = rc.inv_fade;
    for (int k = k0; k <= k1; ++k) {
        const double inv_dx = stretched ? L.inv_width[k] : rc.inv_dx;
        // Half of 1 / span, as 1 / (4 dx) is half of 1 / (2 dx), to the bit.
        const double inv_4dx = stretched ? 0.5 * L.inv_span[k] : rc.inv_4dx;
        const double inv_dx2 = stretched ? L.inv_width2[k] : rc.inv_dx2;
        const double wet = (((ok[k - 2] * ok[k - 1]) * ok[k]) * ok[k + 1]) * ok[k + 2];
        const double pair = h[k - 1] < h[k] ? h[k - 1] : h[k];
        const double low = h[k + 1] < pair ? h[k + 1] : pair;
        const double ramp = (low - fade_depth) * inv_fade;
        const double floored = ramp > 0.0 ? ramp : 0.0;
        const double fade = floored < 1.0 ? floored : 1.0;
        const double weight = (wet * calm[k - ghosts]) * fade;
        const double on = weight > 0.0 ? 1.0 : 0.0;
        const double h3m = h3[k - 1], h3p = h3[k];
        const double h3m_out = stretched ? h3m * L.out_minus[k] : h3m;
        const double h3p_out = stretched ? h3p * L.out_plus[k] : h3p;
        const double A = (-third * h3m_out) * inv_dx2 + (f[k] - f[k - 1]) * inv_4dx;
        const double C = (-third * h3p_out) * inv_dx2 + (f[k + 1] - f[k]) * inv_4dx;
        const double B = (third * (h3p_out + h3m_out)) * inv_dx2 + (h[k] * zx[k]) * zx[k];
        const double hT = (A * v[k - 1] + B * v[k]) + C * v[k + 1];
        const double stretch = (two_thirds * ((h3p * uxf[k]) * uxf[k] - (h3m * uxf[k - 1]) * uxf[k - 1])) * inv_dx;
        const double slope = ((h[k] * h[k]) * (ux[k] * ux[k])) * zx[k];
        const double curvature = (curv[k + 1] - curv[k - 1]) * inv_4dx;
        const double both = ((h[k] * (u[k] * u[k])) * zxx[k]) * zx[k];
        const double hQ1 = ((stretch + slope) + curvature) + both;
        weight_o[k] = weight;
        a_o[k] = on * (alpha * A);
        b_o[k] = on * (h[k] + alpha * B) + (1.0 - on);
        c_o[k] = on * (alpha * C);
        d_o[k] = on * (hT - hQ1);
    }
}

// What the rows of a stage read.
struct stage_inputs {
    const double *h, *w, *u, *z, *calm;
    int ghosts;
    double g, inv_2dx, inv_dx, inv_dx2, tol;
};

// The rows formed a block at a time, per-slot values held for it alone.
inline constexpr int row_block = 256;

// Rows k0..k1, every one of them reading only slots of the stage's own
// cells (no ghost, no slot beside the stage), a block at a time: each
// block's per-slot and per-face values in arrays of the block that stay in
// the first-level cache, in place of arrays of the whole stage written and
// read back. The same operations on the same values as the passes over the
// whole stage, so the same bits.
template <bool stretched>
[[gnu::always_inline]] inline void blocked_rows(const stage_inputs& in, double* a, double* b, double* c, double* d,
                                                double* weight, int k0, int k1, const row_constants& rc,
                                                const cell_lengths& L) {
    constexpr int B = row_block;
    // Slot k of a block based at base (its first row less 2) is local
    // k - base: the rows' values at local 1..B+2, their flags at 0..B+3.
    double zx[B + 4], zxx[B + 4], v[B + 4], ux[B + 4], f[B + 4], curv[B + 4], ok[B + 4], h3[B + 4], uxf[B + 4];
    for (int r0 = k0; r0 <= k1; r0 += B) {
        const int r1 = r0 + B - 1 < k1 ? r0 + B - 1 : k1;
        const int base = r0 - 2, last = r1 - base;  // local rows 2..last
        const cell_lengths Lb = L.from(base);
        slot_values<stretched>(in.h + base, in.w + base, in.u + base, in.z + base, zx, zxx, v, ux, f, curv, ok, 0,
                               last + 2, in.g, in.inv_2dx, in.inv_dx2, in.tol, Lb);
        face_values<stretched>(in.h + base, in.u + base, h3, uxf, 1, last + 1, in.inv_dx, Lb);
        rows<stretched>(in.h + base, in.u + base, in.calm + base, zx, zxx, v, ux, f, curv, ok, h3, uxf, a + base,
                        b + base, c + base, d + base, weight + base, 2, last, in.ghosts, rc, Lb);
    }
}

}  // namespace

#define LONGWAVE_SGN_PASSES(suffix, stretched)                                                                        \
    LONGWAVE_VECTOR_PASS void slot_values##suffix(                                                                    \
        const double* __restrict h, const double* __restrict w, const double* __restrict u,                          \
        const double* __restrict z, double* __restrict zx_o, double* __restrict zxx_o, double* __restrict v_o,       \
        double* __restrict ux_o, double* __restrict f_o, double* __restrict curv_o, double* __restrict ok_o, int lo, \
        int hi, double g, double inv_2dx, double inv_dx2, double tol, const cell_lengths& L) {                       \
        slot_values<stretched>(h, w, u, z, zx_o, zxx_o, v_o, ux_o, f_o, curv_o, ok_o, lo, hi, g, inv_2dx, inv_dx2, \
                               tol, L);                                                                              \
    }                                                                                                                 \
    LONGWAVE_VECTOR_PASS void face_values##suffix(const double* __restrict h, const double* __restrict u,           \
                                                  double* __restrict h3, double* __restrict uxf, int lo, int hi,     \
                                                  double inv_dx, const cell_lengths& L) {                            \
        face_values<stretched>(h, u, h3, uxf, lo, hi, inv_dx, L);                                                    \
    }                                                                                                                 \
    LONGWAVE_VECTOR_PASS void rows##suffix(                                                                           \
        const double* __restrict h, const double* __restrict u, const double* __restrict calm,                       \
        const double* __restrict zx, const double* __restrict zxx, const double* __restrict v,                       \
        const double* __restrict ux, const double* __restrict f, const double* __restrict curv,                      \
        const double* __restrict ok, const double* __restrict h3, const double* __restrict uxf, double* __restrict a_o, \
        double* __restrict b_o, double* __restrict c_o, double* __restrict d_o, double* __restrict weight_o, int k0,  \
        int k1, int ghosts, const row_constants& rc, const cell_lengths& L) {                                        \
        rows<stretched>(h, u, calm, zx, zxx, v, ux, f, curv, ok, h3, uxf, a_o, b_o, c_o, d_o, weight_o, k0, k1,      \
                        ghosts, rc, L);                                                                              \
        }                                                                                                                 \
    LONGWAVE_VECTOR_PASS void blocked_rows##suffix(const stage_inputs& in, double* a, double* b, double* c,          \
                                                   double* d, double* weight, int k0, int k1,                        \
                                                   const row_constants& rc, const cell_lengths& L) {                 \
        blocked_rows<stretched>(in, a, b, c, d, weight, k0, k1, rc, L);                                              \
    }
LONGWAVE_SGN_PASSES(, false)
LONGWAVE_SGN_PASSES(_stretched, true)
#undef LONGWAVE_SGN_PASSES

// The breaking flags of cells 0..n-1 (1 or 0) after a step, from the depths
// before and after it over a fixed bed, whose change is the surface's: a
// rise r beats gamma sqrt(g h) where r > 0 and r^2 > gamma^2 g h. A wet cell
// starts where the rise beats onset, keeps breaking while it beats stop.
// Whether any cell breaks.
LONGWAVE_VECTOR_PASS bool breaking_flags(const double* __restrict h, const double* __restrict before,
                                         double* __restrict own, int n, double onset2, double stop2, double inv_dt,
                                         double tol) {
    std::uint64_t any = 0;  // the flags' bits: 0 for none (each flag is +0 or 1)
    for (int k = 0; k < n; ++k) {
        const double rise = (h[k] - before[k]) * inv_dt;
        const double rise2 = rise * rise;
        const double wet = ((h[k] >= tol) & (before[k] >= tol)) ? 1.0 : 0.0;
        const double starts = ((rise > 0.0) & (rise2 > onset2 * h[k])) ? 1.0 : 0.0;
        const double keeps = ((rise > 0.0) & (rise2 >= stop2 * h[k])) ? 1.0 : 0.0;
        own[k] = wet * (own[k] * keeps + (1.0 - own[k]) * starts);
        any |= std::bit_cast<std::uint64_t>(own[k]);
    }
    return any != 0;
}

// What the radial rows read beside the plane rows' per-slot values.
struct radial_inputs {
    const double *h, *u, *zx, *zxx, *v, *ux, *f, *curv, *h3, *uxf;
};

// The radial rows k0..k1 in place of the plane ones (solver::dispersion::
// radial_rows says which), on vectors: every row's terms formed, then the
// row chosen, or w = 0 where the cell is the centre's half cell or the
// first ring, or the weight is 0.
LONGWAVE_VECTOR_PASS void radial_rows(const radial_inputs& in, double* __restrict a_o, double* __restrict b_o,
                                      double* __restrict c_o, double* __restrict d_o, double* __restrict weight_o,
                                      int k0, int k1, int ghosts, double dx, double alpha, double inv_dx,
                                      double inv_dx2) {
    const double* __restrict h = in.h;
    const double* __restrict u = in.u;
    const double* __restrict zx = in.zx;
    const double* __restrict zxx = in.zxx;
    const double* __restrict v = in.v;
    const double* __restrict ux = in.ux;
    const double* __restrict f = in.f;
    const double* __restrict curv = in.curv;
    const double* __restrict h3 = in.h3;
    const double* __restrict uxf = in.uxf;
    const double third = 1.0 / 3.0, two_thirds = 2.0 / 3.0, inv_4dx = 0.25 * inv_dx;
    const auto deformation = [](double ur, double uc, double inv_radius) {
        const double hoop = uc * inv_radius;
        return (ur * ur + ur * hoop) + hoop * hoop;
    };
    for (int k = k0; k <= k1; ++k) {
        const double weight = pick(k - ghosts <= 1, 0.0, weight_o[k]);
        const bool on = weight > 0.0;
        const double r = static_cast<double>(k - ghosts) * dx;
        const double r_minus = r - 0.5 * dx, r_plus = r + 0.5 * dx;
        const double h3m = h3[k - 1], h3p = h3[k];
        const double A = (-third * h3m) * ((r - dx) / r_minus) * inv_dx2 + (f[k] - f[k - 1]) * inv_4dx;
        const double C = (-third * h3p) * ((r + dx) / r_plus) * inv_dx2 + (f[k + 1] - f[k]) * inv_4dx;
        const double B = (third * (h3p * (r / r_plus) + h3m * (r / r_minus))) * inv_dx2 + (h[k] * zx[k]) * zx[k] -
                         (0.5 * f[k]) / r;
        const double hT = (A * v[k - 1] + B * v[k]) + C * v[k + 1];
        const double up = 0.5 * (u[k] + u[k + 1]), um = 0.5 * (u[k - 1] + u[k]);
        const double Sp = deformation(uxf[k], up, 1.0 / r_plus), Sm = deformation(uxf[k - 1], um, 1.0 / r_minus);
        const double stretch = (two_thirds * (h3p * Sp - h3m * Sm)) * inv_dx;
        const double slope = ((h[k] * h[k]) * deformation(ux[k], u[k], 1.0 / r)) * zx[k];
        const double curvature = (curv[k + 1] - curv[k - 1]) * inv_4dx;
        const double both = ((h[k] * (u[k] * u[k])) * zxx[k]) * zx[k];
        const double hQ1 = ((stretch + slope) + curvature) + both;
        const double row_a = alpha * A, row_b = h[k] + alpha * B, row_c = alpha * C, row_d = hT - hQ1;
        weight_o[k] = weight;
        a_o[k] = pick(on, row_a, 0.0);
        b_o[k] = pick(on, row_b, 1.0);
        c_o[k] = pick(on, row_c, 0.0);
        d_o[k] = pick(on, row_d, 0.0);
    }
}


// The Thomas algorithm's sweeps as chains of dependent operations: each
// row's division waits for the row before, so one chain leaves the
// processor mostly idle. A sweep over many rows is cut into segments, each
// run as its own chain at the same time as the others: a segment's chain
// starts from zero a few dozen rows before its first row and, where the
// sweep contracts (every row's weight on the one before is below 1), meets
// the true sweep to the last bit within them. Where the state it reaches at
// its first row is the previous segment's last to the bit, every value it
// then forms is the true sweep's (the same operations on the same values);
// where not, the segment is formed again from the previous one's last
// state. The values are therefore those of a single chain whatever the
// segments, on every grid.
namespace chains {

// A chain's rows: row first + dir t at its step t < length, with its state.
// In a run of C chains, chains 0 and C/2 (the heads) start the two sweeps
// from their true states and keep every value they form; each other chain
// starts from zero lead rows before its segment, keeps its values from its
// step lead on, and notes the state it reached just before (its entry).
struct run {
    int first = 0, dir = 1, length = 0;
    double x = 0.0, y = 0.0;  // cp, dp (aq, dq) of the elimination; the unknown of the back substitution
    double entry_x = 0.0, entry_y = 0.0;
};

inline constexpr int segments = 4;  // at most, per sweep

inline bool same_bits(double p, double q) { return std::bit_cast<std::uint64_t>(p) == std::bit_cast<std::uint64_t>(q); }

// Steps of C chains at once: step(i, k, keeps) for chain i at row k, the
// chains' states in registers. Steps below lead keep only the heads'
// values (C > 2), then every chain's; the tail past the shortest chain
// asks each whether it has a row left.
template <int C, class Step>
[[gnu::always_inline]] inline int lockstep(const run (&r)[C], int lead, Step step) {
    int steps = 0, common = r[0].length;
    for (const run& chain : r) {
        steps = chain.length > steps ? chain.length : steps;
        common = chain.length < common ? chain.length : common;
    }
    const int warm = C > 2 ? lead : 0;
    const auto advance = [&]<bool checked, bool warming>(int from, int to) {
        for (int t = from; t < to; ++t) {
#pragma GCC unroll 16
            for (int i = 0; i < C; ++i) {
                if (checked && t >= r[i].length) continue;
                step(i, r[i].first + r[i].dir * t, !warming || i % (C / 2) == 0);
            }
        }
    };
    advance.template operator()<false, true>(0, warm);
    step(-1, 0, false);  // the entries
    advance.template operator()<false, false>(warm, common);
    advance.template operator()<true, false>(common, steps);
    return steps;
}

// The elimination: chains 0..C/2-1 downwards from the top (x_k = dp_k -
// cp_k x_{k+1}), C/2..C-1 upwards from the bottom (x_k = dq_k - aq_k x_{k-1}).
template <int C>
int forward(const double* a, const double* b, const double* c, const double* d, double* cp, double* dp,
             double* aq, double* dq, int lead, run (&r)[C]) {
    double x[C], y[C];
#pragma GCC unroll 16
    for (int i = 0; i < C; ++i) {
        x[i] = r[i].x;
        y[i] = r[i].y;
    }
    const int steps = lockstep(r, lead, [&](int i, int k, bool keeps) {
        if (i < 0) {
#pragma GCC unroll 16
            for (int j = 0; j < C; ++j) {
                r[j].entry_x = x[j];
                r[j].entry_y = y[j];
            }
            return;
        }
        const bool down = i < C / 2;
        const double lower = down ? a[k] : c[k], upper = down ? c[k] : a[k];
        const double inv = 1.0 / (b[k] - lower * x[i]);
        x[i] = upper * inv;
        y[i] = (d[k] - lower * y[i]) * inv;
        if (keeps) {
            (down ? cp : aq)[k] = x[i];
            (down ? dp : dq)[k] = y[i];
        }
    });
#pragma GCC unroll 16
    for (int i = 0; i < C; ++i) {
        r[i].x = x[i];
        r[i].y = y[i];
    }
    return steps;
}

// The back substitution of the same sweeps, the top's upwards from the
// middle and the bottom's downwards: each row's unknown x, kept as
// out = (p q) x.
template <int C>
int backward(const double* cp, const double* dp, const double* aq, const double* dq, const double* p,
              const double* q, double* out, int lead, run (&r)[C]) {
    double x[C];
#pragma GCC unroll 16
    for (int i = 0; i < C; ++i) x[i] = r[i].x;
    const int steps = lockstep(r, lead, [&](int i, int k, bool keeps) {
        if (i < 0) {
#pragma GCC unroll 16
            for (int j = 0; j < C; ++j) r[j].entry_x = x[j];
            return;
        }
        const bool top = i < C / 2;
        x[i] = (top ? dp : dq)[k] - (top ? cp : aq)[k] * x[i];
        if (keeps) out[k] = (p[k] * q[k]) * x[i];
    });
#pragma GCC unroll 16
    for (int i = 0; i < C; ++i) r[i].x = x[i];
    return steps;
}

// Rows 0..rows-1 of a sweep from row origin in direction dir as the chains
// r[0..parts-1]: the first from the given state, the others from zero, lead
// rows before their segments (every chain after the first longer than lead
// where rows > lead).
inline void cut(int rows, int origin, int dir, double x, double y, int parts, int lead, run* r) {
    const int span = (rows + (parts - 1) * lead + parts - 1) / parts;
    for (int i = 0; i < parts; ++i) {
        const int start = i == 0 ? 0 : i * (span - lead);
        r[i] = run{};
        r[i].first = origin + dir * start;
        r[i].dir = dir;
        r[i].length = span < rows - start ? span : rows - start;
        if (i == 0) {
            r[i].x = x;
            r[i].y = y;
        }
    }
}

// Each segment after the first of the two sweeps (chains r[s P + i]):
// kept where its chain's entry is the previous segment's last state to the
// bit, else formed again from that state (both sweeps' at once), redo
// returning the steps that took. Whether every segment was kept; steps
// grows by those of the segments formed again.
template <int P, class Redo>
bool settle(run (&r)[2 * P], int lead, int& steps, Redo redo) {
    bool met = true;
    for (int i = 1; i < P; ++i) {
        run again[2];
        bool any = false;
        for (int s = 0; s < 2; ++s) {
            const run& q = r[s * P + i];
            const run& before = r[s * P + i - 1];
            if (same_bits(q.entry_x, before.x) && same_bits(q.entry_y, before.y)) continue;
            again[s].first = q.first + q.dir * lead;
            again[s].dir = q.dir;
            again[s].length = q.length - lead;
            again[s].x = before.x;
            again[s].y = before.y;
            any = true;
        }
        if (!any) continue;
        met = false;
        steps = steps + redo(again);
        for (int s = 0; s < 2; ++s) {
            if (again[s].length == 0) continue;
            r[s * P + i].x = again[s].x;
            r[s * P + i].y = again[s].y;
        }
    }
    return met;
}

// The two sweeps of rows k0..k1 to the middle row m, in P segments each;
// steps: the steps of the chains, run one after another.
template <int P>
bool twisted(const double* a, const double* b, const double* c, const double* d, double* cp, double* dp,
             double* aq, double* dq, int k0, int k1, int m, const double* p, const double* q, double* out,
             int lead, int& steps) {
    const int top = m - k0, bottom = k1 - m;
    run r[2 * P];
    cut(top, k0, 1, 0.0, 0.0, P, lead, r);
    cut(bottom, k1, -1, 0.0, 0.0, P, lead, r + P);
    steps = forward(a, b, c, d, cp, dp, aq, dq, lead, r);
    bool met = settle<P>(r, lead, steps,
                         [&](run (&again)[2]) { return forward(a, b, c, d, cp, dp, aq, dq, 0, again); });
    // The sweeps' last states, at the rows beside m (zero for a sweep of no rows).
    const double cp_prev = r[P - 1].x, dp_prev = r[P - 1].y;
    const double aq_next = r[2 * P - 1].x, dq_next = r[2 * P - 1].y;
    const double xm = ((d[m] - a[m] * dp_prev) - c[m] * dq_next) / ((b[m] - a[m] * cp_prev) - c[m] * aq_next);
    out[m] = (p[m] * q[m]) * xm;
    cut(top, m - 1, -1, xm, 0.0, P, lead, r);
    cut(bottom, m + 1, 1, xm, 0.0, P, lead, r + P);
    steps = steps + backward(cp, dp, aq, dq, p, q, out, lead, r);
    met = settle<P>(r, lead, steps,
                    [&](run (&again)[2]) { return backward(cp, dp, aq, dq, p, q, out, 0, again); }) &&
          met;
    return met;
}

}  // namespace chains

}  // namespace passes

bool solve_rows(const double* a, const double* b, const double* c, const double* d, double* cp, double* dp,
                double* aq, double* dq, int k0, int k1, const double* p, const double* q, double* out, int lead,
                int* chain_steps) {
    namespace ch = passes::chains;
    // The Thomas algorithm, run from both ends at once to the middle row m
    // (a twisted factorisation): the two eliminations are independent, so
    // their divisions overlap. The matrix is symmetric and diagonally heavy
    // (the continuous operator is positive definite): no pivoting.
    const int m = k0 + (k1 - k0) / 2;
    const int shorter = (m - k0) < (k1 - m) ? m - k0 : k1 - m;
    // Segments of at least 1.5 leads each: longer than their lead, and each
    // worth the rows it runs twice.
    const int parts = lead > 0 ? (2 * shorter) / (3 * lead) : 1;
    int steps = 0;
    bool met = true;
    if (parts >= 4)
        met = ch::twisted<4>(a, b, c, d, cp, dp, aq, dq, k0, k1, m, p, q, out, lead, steps);
    else if (parts == 3)
        met = ch::twisted<3>(a, b, c, d, cp, dp, aq, dq, k0, k1, m, p, q, out, lead, steps);
    else if (parts == 2)
        met = ch::twisted<2>(a, b, c, d, cp, dp, aq, dq, k0, k1, m, p, q, out, lead, steps);
    else
        met = ch::twisted<1>(a, b, c, d, cp, dp, aq, dq, k0, k1, m, p, q, out, 0, steps);
    if (chain_steps != nullptr) *chain_steps = steps;
    return met;
}

// The rows on a radial grid, in place of the plane ones: the operators of
// the two-dimensional equations under radial symmetry, where the
// divergence of w is (1/r)(r w)_r and the velocity's deformation is
// u_r^2 + u_r u / r + (u / r)^2:
//   h T[w] = -(1/3)(h^3 (1/r)(r w)_r)_r + (1/2)(h^2 z_r w)_r
//            - (1/2) h^2 z_r (1/r)(r w)_r + h z_r^2 w
//   h Q1(u) = (2/3)(h^3 S)_r + h^2 S z_r + (1/2)(h^2 u^2 z_rr)_r + h u^2 z_rr z_r,
//   S = u_r^2 + u_r u / r + (u / r)^2.
// (r w)_r at a face is the difference of r w of its two cells; the
// centre's half cell, where symmetry makes the velocity and the source
// vanish, and the first ring about it are the rows w = 0: with the first
// ring's row (its 1/r at r = dx) the source of a wave focused on the centre
// grew without bound. The weights and the fade are the plane rows'.
void solver::dispersion::radial_rows(const fv::stage_view& s, int k0, int k1, double inv_dx, double inv_dx2) {
    const passes::radial_inputs in{s.h,       s.u,         zx_.data(), zxx_.data(), v_.data(),
                                   ux_.data(), f_.data(), curv_.data(), h3_.data(), uxf_.data()};
    passes::radial_rows(in, a_.data(), b_.data(), c_.data(), d_.data(), weight_.data(), k0, k1,
                        fv::solver::ghosts, dx_, alpha_, inv_dx, inv_dx2);
}

passes::cell_lengths solver::dispersion::lengths() const {
    return {inv_span_.data(), inv_width_.data(),   inv_width2_.data(), out_minus_.data(),
            out_plus_.data(), curve_minus_.data(), curve_plus_.data(), inv_face_.data()};
}

// The ghosts of an open or driven end hold the water outside it, the state
// of the finite volumes' Riemann problem at the end face, not a continuation
// of the water inside: a level given with its velocity differs from the
// end cell's by a step, whose differences (a third derivative of the
// surface of order step / dx^3) the source would turn into a momentum that
// widens the step at the next stage. The source's differences at the two
// cells next to such an end read instead the water inside continued
// linearly beyond the end (surface, bed and velocity), so that they are
// one-sided differences of the water the cells hold; the unknown beyond the
// end stays zero. The values of the slots that read a ghost are formed
// again from that continuation: the ghost slot next to the end and the end
// cell, and the face between them.
void solver::dispersion::open_edge(const fv::stage_view& s, bool left, double inv_dx, double inv_2dx,
                                   double inv_dx2) {
    constexpr int G = fv::solver::ghosts;
    // Local slots 0..5: two ghosts and four cells (left), or four cells and
    // two ghosts (right); base is the storage slot of local slot 0.
    constexpr int span = 6;
    const int base = left ? 0 : n_ + G - 4;
    double w[span], h[span], u[span], z[span];
    for (int j = 0; j < span; ++j) {
        const int k = base + j;
        w[j] = s.w[k];
        h[j] = s.h[k];
        u[j] = s.u[k];
        z[j] = s.z[k];
    }
    // The two ghosts continued from the end cell e and its neighbour e - d.
    const int e = left ? 2 : 3, d = left ? 1 : -1;
    for (int m = 1; m <= 2; ++m) {
        const int j = e - d * m;
        const double steps = static_cast<double>(m);
        w[j] = w[e] + steps * (w[e] - w[e + d]);
        u[j] = u[e] + steps * (u[e] - u[e + d]);
        z[j] = z[e] + steps * (z[e] - z[e + d]);
    }
    for (int m = 1; m <= 2; ++m) {
        const int j = e - d * m;
        const double depth = w[j] - z[j];
        h[j] = depth > 0.0 ? depth : 0.0;
    }
    // The slots whose values read a ghost: the ghost next to the end and the
    // end cell (local e - d and e), and the face between them.
    const int lo = left ? 1 : 3, hi = left ? 2 : 4;
    const passes::cell_lengths L = lengths().from(base);
    const auto slot_values = stretched_ ? passes::slot_values_stretched : passes::slot_values;
    const auto face_values = stretched_ ? passes::face_values_stretched : passes::face_values;
    slot_values(h, w, u, z, zx_.data() + base, zxx_.data() + base, v_.data() + base, ux_.data() + base,
                f_.data() + base, curv_.data() + base, ok_.data() + base, lo, hi, g_, inv_2dx, inv_dx2, tol_, L);
    face_values(h, u, h3_.data() + base, uxf_.data() + base, lo, lo + 1, inv_dx, L);
    for (int j : {e - d, e - 2 * d}) ok_[static_cast<std::size_t>(base + j)] = h[j] >= tol_ ? 1.0 : 0.0;
}

// Storage slot k = i + ghosts; the stage's cells first..last are slots
// k0..k1, and a row reads per-slot values within two slots of it.
void solver::dispersion::rates(const fv::stage_view& s, double* rate) {
    constexpr int G = fv::solver::ghosts;
    const int k0 = s.first + G, k1 = s.last + G;
    const double dx = dx_;
    const double inv_dx = 1.0 / dx, inv_2dx = 1.0 / (2.0 * dx), inv_4dx = 1.0 / (4.0 * dx);
    const double inv_dx2 = 1.0 / (dx * dx);
    const passes::cell_lengths L = lengths();
    const auto slot_values = stretched_ ? passes::slot_values_stretched : passes::slot_values;
    const auto face_values = stretched_ ? passes::face_values_stretched : passes::face_values;
    const auto rows = stretched_ ? passes::rows_stretched : passes::rows;
    const passes::row_constants rc{alpha_, fade_depth_, 1.0 / fade_depth_, inv_dx, inv_4dx, inv_dx2};
    // The radial rows and a moving bed's term read the per-slot values of
    // every row; so do stages of a few cells. Otherwise those arrays hold
    // only the values of the three rows at each end, which read the slots
    // beside the stage and the continuation of an open end, and the rows
    // between them are formed a block at a time.
    constexpr int edge = 3;
    const bool whole = radial_ || bed_rate_ != nullptr || k1 - k0 + 1 < 4 * edge;
    const auto slots = [&](int lo, int hi) {
        slot_values(s.h, s.w, s.u, s.z, zx_.data(), zxx_.data(), v_.data(), ux_.data(), f_.data(), curv_.data(),
                    ok_.data(), lo, hi, g_, inv_2dx, inv_dx2, tol_, L);
    };
    const auto faces = [&](int lo, int hi) { face_values(s.h, s.u, h3_.data(), uxf_.data(), lo, hi, inv_dx, L); };
    if (whole) {
        slots(k0 - 1, k1 + 1);
        faces(k0 - 1, k1 + 1);
    } else {
        slots(k0 - 1, k0 + edge + 1);
        slots(k1 - edge - 1, k1 + 1);
        faces(k0 - 1, k0 + edge);
        faces(k1 - edge, k1 + 1);
    }
    // The two slots on each side of the stage's cells that a row reads
    // belong to the stage only where they are ghosts: elsewhere they may hold
    // stale values of another stage, and count as dry.
    for (int k : {k0 - 2, k0 - 1, k1 + 1, k1 + 2}) {
        const bool ghost = k < G || k >= n_ + G;
        ok_[static_cast<std::size_t>(k)] = ghost && s.h[k] >= tol_ ? 1.0 : 0.0;
    }
    if (s.first == 0 && !left_wall_) open_edge(s, true, inv_dx, inv_2dx, inv_dx2);
    if (s.last == n_ - 1 && !right_wall_) open_edge(s, false, inv_dx, inv_2dx, inv_dx2);
    const auto slot_rows = [&](int from, int to) {
        rows(s.h, s.u, calm_, zx_.data(), zxx_.data(), v_.data(), ux_.data(), f_.data(), curv_.data(), ok_.data(),
             h3_.data(), uxf_.data(), a_.data(), b_.data(), c_.data(), d_.data(), weight_.data(), from, to, G, rc, L);
    };
    if (whole) {
        slot_rows(k0, k1);
    } else {
        slot_rows(k0, k0 + edge - 1);
        slot_rows(k1 - edge + 1, k1);
        const passes::stage_inputs in{s.h, s.w, s.u, s.z, calm_, G, g_, inv_2dx, inv_dx, inv_dx2, tol_};
        const auto blocked_rows = stretched_ ? passes::blocked_rows_stretched : passes::blocked_rows;
        blocked_rows(in, a_.data(), b_.data(), c_.data(), d_.data(), weight_.data(), k0 + edge, k1 - edge, rc, L);
    }
    if (radial_) radial_rows(s, k0, k1, inv_dx, inv_dx2);
    // Beyond a wall (fixed or a paddle) the source is mirrored (w of the
    // ghost is -w of the end cell); beyond an open end it is zero.
    if (bed_rate_) {
        // A moving bed: its vertical acceleration under the water, z_tt +
        // 2 u z_xt beyond the u^2 z_xx of a fixed bed, enters h Q1 as that
        // does, (1/2)(h^2 a)_x + h a z_x (in linear theory the (h^2/2) z_xtt of
        // the non-hydrostatic pressure). Formed only while the bed moves, so
        // that a fixed bed keeps its bits.
        const double* L_span = stretched_ ? inv_span_.data() : nullptr;
        const auto centred = [&](int k) { return stretched_ ? L_span[k] : inv_2dx; };
        const auto pressure = [&](int k) {
            const double a = bed_acceleration_[k] + (2.0 * s.u[k]) * ((bed_rate_[k + 1] - bed_rate_[k - 1]) * centred(k));
            return (s.h[k] * s.h[k]) * a;
        };
        for (int k = k0; k <= k1; ++k) {
            if (!(weight_[static_cast<std::size_t>(k)] > 0.0)) continue;
            const double a = bed_acceleration_[k] + (2.0 * s.u[k]) * ((bed_rate_[k + 1] - bed_rate_[k - 1]) * centred(k));
            const double hB = (pressure(k + 1) - pressure(k - 1)) * (0.5 * centred(k)) + (s.h[k] * a) * zx_[static_cast<std::size_t>(k)];
            d_[static_cast<std::size_t>(k)] = d_[static_cast<std::size_t>(k)] - hB;
        }
    }
    if (s.first == 0 && left_wall_) b_[k0] = b_[k0] - a_[k0];
    if (s.last == n_ - 1 && right_wall_) b_[k1] = b_[k1] - c_[k1];
    // Where a stage's segments did not meet, the next stage's run longer
    // leads; where the longest that still cuts the sweeps did not, and the
    // segments formed again took the chains as many steps as single chains
    // would have, the sweeps run as single chains for a while (the same
    // values, without the work of segments formed again).
    const int lead = plain_stages_ > 0 ? 0 : lead_;
    if (plain_stages_ > 0) --plain_stages_;
    // The rows from the stage's first cell, as the rates are.
    int steps = 0;
    const bool met = solve_rows(a_.data() + G, b_.data() + G, c_.data() + G, d_.data() + G, cp_.data() + G,
                                dp_.data() + G, aq_.data() + G, dq_.data() + G, s.first, s.last, weight_.data() + G,
                                s.h + G, rate, lead, &steps);
    // Segments are cut where each sweep holds at least 1.5 leads per
    // segment, two segments at least: the longest lead that still cuts is
    // a third of the shorter sweep's rows.
    const int m = s.first + (s.last - s.first) / 2;
    const int top = m - s.first, bottom = s.last - m;
    const int longest = (top < bottom ? top : bottom) / 3;
    const int single = 2 * (top > bottom ? top : bottom);
    if (!met && lead_ < longest)
        lead_ = 2 * lead_ < longest ? 2 * lead_ : longest;
    else if (!met && steps >= single)
        plain_stages_ = 64;
}

namespace {

void check(const settings& s) {
    // The source's differences are those of equal cells along a channel.
    if (s.flow.geometry == fv::grid_geometry::radial && !s.flow.widths.empty())
        bad("a radial grid has equal cells: give no widths");
    if (!(std::isfinite(s.alpha) && s.alpha >= 1.0 && s.alpha <= 2.0)) bad("alpha must lie in [1, 2]");
    if (!(std::isfinite(s.dispersion_depth) && s.dispersion_depth > 0.0)) bad("dispersion_depth must be positive");
    const breaking_rule& b = s.breaking;
    if (!finite_at_least(b.onset, 0.0) || !(b.onset > 0.0)) bad("breaking onset must be positive");
    if (!finite_at_least(b.stop, 0.0) || !(b.stop <= b.onset)) bad("breaking stop must lie in [0, onset]");
    if (!finite_at_least(b.reach, 0.0)) bad("breaking reach must be zero or more");
    for (const end_zone* z : {&s.left_zone, &s.right_zone}) {
        if (!finite_at_least(z->width, 0.0)) bad("an end zone's width must be zero or more");
        if (z->generating && z->width > 0.0) {
            if (!(std::isfinite(z->period) && z->period > 0.0)) bad("a generating zone needs a positive period");
            if (!std::isfinite(z->amplitude)) bad("a generating zone needs a finite amplitude");
            if (!finite_at_least(z->ramp_periods, 0.0)) bad("a generating zone's ramp must be zero or more");
        }
    }
}

}  // namespace

solver::solver(const settings& s, std::vector<double> bed_z, std::vector<double> eta0, std::vector<double> u0)
    : n_(s.flow.cells), g_(s.flow.g), tolerance_(s.flow.dry_tolerance), rule_(s.breaking), left_zone_(s.left_zone),
      right_zone_(s.right_zone), alpha_(s.alpha),
      flow_([&] {
          check(s);
          fv::settings f = s.flow;
          // A generating zone's end gives the ghost cells the incident wave
          // itself, level and velocity, so that the end and the zone agree.
          const auto incident = [&](const end_zone& z, double z_end, double eta_end, double inward) {
              const double still = eta_end > z_end ? eta_end : z_end;
              const double depth = still - z_end;
              const double omega = (2.0 * std::numbers::pi) / z.period;
              const double k = wavenumber(g_, depth, omega, alpha_);
              const double c = omega / k;
              const double ramp_time = z.ramp_periods * z.period;
              const double amplitude = z.amplitude;
              fv::boundary b;
              b.kind = fv::boundary_kind::series;
              b.water = [=](double t) {
                  const double eta = (amplitude * ramp(t, ramp_time)) * std::sin(omega * t);
                  fv::end_water water;
                  water.level = still + eta;
                  water.velocity = (inward * c) * (eta / (depth + eta));
                  water.has_velocity = true;
                  return water;
              };
              return b;
          };
          const bool sizes = bed_z.size() == static_cast<std::size_t>(s.flow.cells) && eta0.size() == bed_z.size();
          if (sizes && s.left_zone.generating && s.left_zone.width > 0.0)
              f.left = incident(s.left_zone, bed_z.front(), eta0.front(), 1.0);
          if (sizes && s.right_zone.generating && s.right_zone.width > 0.0)
              f.right = incident(s.right_zone, bed_z.back(), eta0.back(), -1.0);
          return fv::solver(f, std::move(bed_z), std::move(eta0), std::move(u0));
      }()),
      own_(static_cast<std::size_t>(n_), 0.0), calm_(static_cast<std::size_t>(n_), 1.0),
      before_(static_cast<std::size_t>(n_), 0.0), source_(s) {
    const double dx = flow_.dx();
    // Each cell centre's distance from each end's outer face: on unequal
    // cells the sums of the widths before it.
    left_from_end_.assign(static_cast<std::size_t>(n_), 0.0);
    right_from_end_.assign(static_cast<std::size_t>(n_), 0.0);
    if (s.flow.widths.empty()) {
        for (int i = 0; i < n_; ++i) {
            left_from_end_[static_cast<std::size_t>(i)] = (static_cast<double>(i) + 0.5) * dx;
            right_from_end_[static_cast<std::size_t>(i)] = (static_cast<double>(n_ - 1 - i) + 0.5) * dx;
        }
    } else {
        const std::vector<double>& width = s.flow.widths;
        widths_ = width;
        double before = 0.0;
        for (std::size_t i = 0; i < width.size(); ++i) {
            left_from_end_[i] = before + 0.5 * width[i];
            before = before + width[i];
        }
        double after = 0.0;
        for (std::size_t i = width.size(); i-- > 0;) {
            right_from_end_[i] = after + 0.5 * width[i];
            after = after + width[i];
        }
        stretched_ = true;
    }
    left_reflects_ = fv::reflects(s.flow.left);
    right_reflects_ = fv::reflects(s.flow.right);
    lay_zone(left_zone_, true);
    lay_zone(right_zone_, false);
    target_level_.assign(static_cast<std::size_t>(n_), 0.0);
    target_momentum_.assign(static_cast<std::size_t>(n_), 0.0);
}

// The zone of an end: the cells from the end whose centres lie within the
// width asked and whose depth at the start is at least zone_depth_share of
// the end cell's, up to the first that is not; the weight of each from its
// distance against the width laid (the inner face of the last cell kept
// where the zone was shortened, else the width asked).
void solver::lay_zone(const end_zone& z, bool left) {
    std::vector<double>& weight = left ? left_weight_ : right_weight_;
    zone_extent& extent = left ? left_extent_ : right_extent_;
    const std::vector<double>& from_end = left ? left_from_end_ : right_from_end_;
    weight.assign(static_cast<std::size_t>(n_), 0.0);
    const int end = left ? 0 : n_ - 1;
    (left ? left_still_ : right_still_) = flow_.level(end);
    const double depth = flow_.h()[static_cast<std::size_t>(end)];
    if (z.generating && z.width > 0.0) {
        if (!(depth > 0.0)) bad(std::string(left ? "left" : "right") + " generating zone: the end cell is dry");
        const double k = wavenumber(g_, depth, (2.0 * std::numbers::pi) / z.period, alpha_);
        if (!std::isfinite(k)) bad("the incident wave is too short for the model's dispersion relation");
        (left ? left_k_ : right_k_) = k;
    }
    extent = zone_extent{};
    extent.asked = z.width;
    extent.width = z.width;
    extent.least_depth = zone_depth_share * depth;
    if (!(z.width > 0.0)) return;
    const int step = left ? 1 : -1;
    for (int i = end; i >= 0 && i < n_; i += step) {
        const auto j = static_cast<std::size_t>(i);
        if (!(from_end[j] < z.width)) break;
        if (!(flow_.h()[j] >= extent.least_depth)) {
            extent.shortened = true;
            break;
        }
        ++extent.cells;
    }
    if (extent.cells > 0) {
        const auto last = static_cast<std::size_t>(end + step * (extent.cells - 1));
        extent.covered = from_end[last] + 0.5 * (stretched_ ? widths_[last] : flow_.dx());
    }
    if (extent.shortened) extent.width = extent.covered;
    std::vector<double>& sines = left ? left_sin_ : right_sin_;
    std::vector<double>& cosines = left ? left_cos_ : right_cos_;
    sines.assign(static_cast<std::size_t>(extent.cells), 0.0);
    cosines.assign(static_cast<std::size_t>(extent.cells), 0.0);
    const double k = left ? left_k_ : right_k_;
    for (int c = 0; c < extent.cells; ++c) {
        const auto j = static_cast<std::size_t>(end + step * c);
        weight[j] = zone_weight(1.0 - from_end[j] / extent.width);
        if (z.generating) {
            sines[static_cast<std::size_t>(c)] = std::sin(k * from_end[j]);
            cosines[static_cast<std::size_t>(c)] = std::cos(k * from_end[j]);
        }
    }
}

int solver::breaking_cells() const {
    int count = 0;
    for (const double calm : calm_) count += calm == 0.0 ? 1 : 0;
    return count;
}

std::vector<double> solver::dispersive_source() {
    // The rates of a first-order step of zero length leave the state as it
    // is and hand the source the present state with its ghosts.
    struct capture final : fv::momentum_source {
        dispersion& inner;
        std::vector<double> rate;
        explicit capture(dispersion& d, int n) : inner(d), rate(static_cast<std::size_t>(n), 0.0) {}
        void rates(const fv::stage_view& stage, double* r) override {
            inner.rates(stage, r);
            for (int i = stage.first; i <= stage.last; ++i)
                rate[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)];
        }
    };
    source_.use(calm_);
    capture c(source_, n_);
    fv::solver probe = flow_;
    probe.step(0.0, c);
    return c.rate;
}

// The water of a zone's cells blended with the target: weight r of the
// target, 1 - r of the computed state.
void solver::relax(const end_zone& zone, const std::vector<double>& weight, bool left) {
    if (!(zone.width > 0.0)) return;
    const double t = flow_.time();
    const double still = left ? left_still_ : right_still_;
    double omega = 0.0, c = 0.0, amplitude = 0.0;
    if (zone.generating) {
        omega = (2.0 * std::numbers::pi) / zone.period;
        c = omega / (left ? left_k_ : right_k_);
        amplitude = zone.amplitude * ramp(t, zone.ramp_periods * zone.period);
    }
    const double inward = left ? 1.0 : -1.0;
    // sin(omega t - k s) from the tabulated sin(k s) and cos(k s): two
    // roots of the time a step, none per cell.
    const double sine_t = zone.generating ? std::sin(omega * t) : 0.0;
    const double cosine_t = zone.generating ? std::cos(omega * t) : 0.0;
    const zone_extent& extent = left ? left_extent_ : right_extent_;
    const std::vector<double>& sines = left ? left_sin_ : right_sin_;
    const std::vector<double>& cosines = left ? left_cos_ : right_cos_;
    const int end = left ? 0 : n_ - 1, step = left ? 1 : -1;
    for (int c_i = 0; c_i < extent.cells; ++c_i) {
        const auto i = static_cast<std::size_t>(end + step * c_i);
        double level = still, momentum = 0.0;
        if (zone.generating) {
            const auto j = static_cast<std::size_t>(c_i);
            const double eta = amplitude * (sine_t * cosines[j] - cosine_t * sines[j]);
            level = still + eta;
            momentum = (inward * c) * eta;
        }
        target_level_[i] = level;
        target_momentum_[i] = momentum;
    }
    const int first = left ? 0 : n_ - extent.cells, last = left ? extent.cells - 1 : n_ - 1;
    flow_.relax(first, last, weight.data(), target_level_.data(), target_momentum_.data());
}

// The flags of the cells after a step of dt: a wet cell starts breaking
// where its level rose faster than onset sqrt(g h) and stops where it rose
// slower than stop sqrt(g h); then the zone of each breaking cell, reach
// local depths to either side, breaks with it.
void solver::update_breaking(double dt) {
    if (!rule_.enabled) return;
    const std::span<const double> h = flow_.h();
    const bool any = passes::breaking_flags(h.data(), before_.data(), own_.data(), static_cast<int>(own_.size()),
                                            (rule_.onset * rule_.onset) * g_, (rule_.stop * rule_.stop) * g_,
                                            1.0 / dt, tolerance_);
    // Where no cell breaks every cell is calm, as it may already be.
    if (!any && calm_clear_) return;
    std::fill(calm_.begin(), calm_.end(), 1.0);
    calm_clear_ = !any;
    if (!any) return;
    if (stretched_) {
        // Unequal cells: the cells whose centres lie within reach local
        // depths of the breaking cell's.
        for (int i = 0; i < n_; ++i) {
            if (own_[static_cast<std::size_t>(i)] == 0.0) continue;
            const double x = left_from_end_[static_cast<std::size_t>(i)];
            const double reach = rule_.reach * h[static_cast<std::size_t>(i)];
            calm_[static_cast<std::size_t>(i)] = 0.0;
            for (int j = i - 1; j >= 0 && x - left_from_end_[static_cast<std::size_t>(j)] <= reach; --j)
                calm_[static_cast<std::size_t>(j)] = 0.0;
            for (int j = i + 1; j < n_ && left_from_end_[static_cast<std::size_t>(j)] - x <= reach; ++j)
                calm_[static_cast<std::size_t>(j)] = 0.0;
        }
        return;
    }
    const double dx = flow_.dx();
    for (int i = 0; i < n_; ++i) {
        if (own_[static_cast<std::size_t>(i)] == 0.0) continue;
        const int span_cells = whole_within(std::floor((rule_.reach * h[static_cast<std::size_t>(i)]) / dx), 0, n_);
        const int from = i - span_cells < 0 ? 0 : i - span_cells;
        const int to = i + span_cells > n_ - 1 ? n_ - 1 : i + span_cells;
        for (int j = from; j <= to; ++j) calm_[static_cast<std::size_t>(j)] = 0.0;
    }
}

void solver::move_bed(std::span<const double> dz) {
    flow_.move_bed(dz);
    rise_.assign(dz.begin(), dz.end());
    rise_given_ = true;
}

// The bed's rate over the step from the rise handed over before it, and its
// acceleration from the rate of the step before; the ghosts' follow their
// beds (mirrored beyond a reflecting end, the end cell's beyond an open one).
void solver::bed_motion(double dt) {
    constexpr int G = fv::solver::ghosts;
    const auto slots = static_cast<std::size_t>(n_ + 2 * G);
    if (bed_rate_.size() != slots) {
        bed_rate_.assign(slots, 0.0);
        bed_acceleration_.assign(slots, 0.0);
    }
    const double between = last_dt_ > 0.0 ? 0.5 * (dt + last_dt_) : dt;
    bool moving = false;
    for (int i = 0; i < n_; ++i) {
        const auto k = static_cast<std::size_t>(i + G);
        const double rate = rise_given_ ? rise_[static_cast<std::size_t>(i)] / dt : 0.0;
        bed_acceleration_[k] = (rate - bed_rate_[k]) / between;
        bed_rate_[k] = rate;
        moving = moving || rate != 0.0 || bed_acceleration_[k] != 0.0;
    }
    const auto ghost = [&](std::size_t to, std::size_t from) {
        bed_rate_[to] = bed_rate_[from];
        bed_acceleration_[to] = bed_acceleration_[from];
    };
    const std::size_t first = G, last = static_cast<std::size_t>(n_ + G - 1);
    ghost(first - 1, first);
    ghost(first - 2, left_reflects_ ? first + 1 : first);
    ghost(last + 1, last);
    ghost(last + 2, right_reflects_ ? last - 1 : last);
    rise_given_ = false;
    bed_moving_ = moving;
}

void solver::step(double dt) {
    const std::span<const double> h = flow_.h();
    std::copy(h.begin(), h.end(), before_.begin());
    source_.use(calm_);
    if (rise_given_ || bed_moving_) bed_motion(dt);
    source_.use_bed(bed_moving_ ? bed_rate_.data() : nullptr, bed_moving_ ? bed_acceleration_.data() : nullptr);
    last_dt_ = dt;
    flow_.step(dt, source_);
    relax(left_zone_, left_weight_, true);
    relax(right_zone_, right_weight_, false);
    update_breaking(dt);
}

}  // namespace longwave::sgn
