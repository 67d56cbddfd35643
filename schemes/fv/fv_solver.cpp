#include "fv_solver.hpp"

#include "float_discipline.hpp"
#include "portable_math.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace longwave::fv {

namespace {

// c ? a : b on the bits: the comparisons that decide a choice are evaluated
// whatever the outcome, so a loop of choices has no branch and runs on
// vectors (a conditional expression on doubles stays a branch where the
// compiler must keep the floating-point flags of the untaken side).
[[gnu::always_inline]] inline double choose(bool c, double a, double b) {
    const std::uint64_t m = 0u - static_cast<std::uint64_t>(c);
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) | (std::bit_cast<std::uint64_t>(b) & ~m));
}

[[gnu::always_inline]] inline double larger(double a, double b) { return choose(a > b, a, b); }
[[gnu::always_inline]] inline double smaller(double a, double b) { return choose(a < b, a, b); }

// The velocity of a cell from its momentum: zero below the dry tolerance,
// 2 h hu / (h^2 + d^2) below the desingularisation depth d, hu / h above it.
[[gnu::always_inline]] inline double cell_velocity(double h, double hu, double tol, double eps, double eps2) {
    const bool deep = h >= eps;
    const double num = choose(deep, hu, (2.0 * h) * hu);
    const double den = choose(deep, h, h * h + eps2);
    const double u = num / den;
    return choose(h < tol, 0.0, u);
}

// The momentum that goes with that velocity: none where dry, h u where the
// velocity was desingularised, and hu itself elsewhere.
[[gnu::always_inline]] inline double cell_momentum(double h, double hu, double u, double tol, double eps) {
    return choose(h < tol, 0.0, choose(h < eps, h * u, hu));
}

}  // namespace

// The passes of a stage, each a loop over cells or faces without branches
// in its body (every choice is a select), so that the compiler can run it
// on vectors; each lane does the IEEE operations of the scalar code in the
// same order, so both give the same bits.
namespace passes {

struct update_constants {
    double dt_dx, g, half_g, keep, take, tol, eps, eps2, dt, min_depth;
    double drag;  // k of every cell, where one k holds for all (uniform passes)
};

struct face_constants {
    double g, half_g, tol, dt_dx;
    int cells;
};

namespace {

// The limited difference of a cell from its two one-sided differences: zero
// unless both have the same sign, so a level that is flat on either side of
// a cell stays flat in it. (A product below the smallest double counts as
// a change of sign: the slope is then far below anything that matters.)
struct minmod_slope {
    static double of(double a, double b) {
        const bool same = a * b > 0.0;
        const double s = choose(std::fabs(a) < std::fabs(b), a, b);
        return choose(same, s, 0.0);
    }
};
struct mc_slope {
    static double of(double a, double b) {
        const bool same = a * b > 0.0;
        const double centred = std::fabs(0.5 * (a + b));
        const double twice = 2.0 * smaller(std::fabs(a), std::fabs(b));
        const double m = smaller(centred, twice);
        return choose(same, choose(a > 0.0, m, -m), 0.0);
    }
};
struct vanleer_slope {
    static double of(double a, double b) {
        const double product = a * b;
        const bool same = product > 0.0;
        const double sum = choose(same, a + b, 1.0);
        const double s = (2.0 * product) / sum;
        return choose(same, s, 0.0);
    }
};

// On a grid of unequal cells (stretched), each one-sided difference is
// scaled by the cell's width over the distance to that neighbour's centre
// (rm, rp), which turns it into the cell's width times a slope; the limiters
// are homogeneous, so the face values are those of the limited slope.
// Cells 0..count-1 of the arrays given (w[-1] and w[count] their
// neighbours); the face values go to a block's own arrays, the pressure and
// bed term of each cell, (g/2 (h+ + h-)) (w+ - w-) with the face depths h
// = w - z, to pressure_bed for the update.
template <class Slope, bool stretched>
[[gnu::always_inline]] inline void reconstruct(const double* __restrict w, const double* __restrict h,
                                               const double* __restrict u, double* __restrict wm,
                                               double* __restrict wp, double* __restrict zm,
                                               double* __restrict zp, double* __restrict um,
                                               double* __restrict up, double* __restrict pressure_bed, int count,
                                               double tol, double half_g, const double* __restrict rm,
                                               const double* __restrict rp) {
    for (int k = 0; k < count; ++k) {
        // A dry cell is flat: its faces keep its own ground, so water enters
        // it only where its surface stands above that ground, not above a
        // face bed that a slope through the dry ground would lower. A wet
        // cell beside it keeps its slopes; against a lake at rest those are
        // zero, since one of its two differences is.
        const bool flat = h[k] < tol;
        const double sw = stretched ? Slope::of(rm[k] * (w[k] - w[k - 1]), rp[k] * (w[k + 1] - w[k]))
                                    : Slope::of(w[k] - w[k - 1], w[k + 1] - w[k]);
        const double sh = stretched ? Slope::of(rm[k] * (h[k] - h[k - 1]), rp[k] * (h[k + 1] - h[k]))
                                    : Slope::of(h[k] - h[k - 1], h[k + 1] - h[k]);
        const double su = stretched ? Slope::of(rm[k] * (u[k] - u[k - 1]), rp[k] * (u[k + 1] - u[k]))
                                    : Slope::of(u[k] - u[k - 1], u[k + 1] - u[k]);
        const double hw = choose(flat, 0.0, 0.5 * sw);
        const double hh = choose(flat, 0.0, 0.5 * sh);
        const double hv = choose(flat, 0.0, 0.5 * su);
        const double w_minus = w[k] - hw;
        const double w_plus = w[k] + hw;
        // The face bed follows from the face surface and depth; the face
        // depth used later is w - z again, never negative.
        const double z_minus = w_minus - (h[k] - hh);
        const double z_plus = w_plus - (h[k] + hh);
        wm[k] = w_minus;
        wp[k] = w_plus;
        zm[k] = z_minus;
        zp[k] = z_plus;
        um[k] = u[k] - hv;
        up[k] = u[k] + hv;
        pressure_bed[k] = (half_g * ((w_plus - z_plus) + (w_minus - z_minus))) * (w_plus - w_minus);
    }
}

// First order: each face takes its cell's own values.
[[gnu::always_inline]] inline void reconstruct_flat(const double* __restrict w, const double* __restrict h,
                                                    const double* __restrict u, double* __restrict wm,
                                                    double* __restrict wp, double* __restrict zm,
                                                    double* __restrict zp, double* __restrict um,
                                                    double* __restrict up, double* __restrict pressure_bed,
                                                    int count, double half_g) {
    for (int k = 0; k < count; ++k) {
        const double z = w[k] - h[k];
        wm[k] = w[k];
        wp[k] = w[k];
        zm[k] = z;
        zp[k] = z;
        um[k] = u[k];
        up[k] = u[k];
        pressure_bed[k] = (half_g * ((w[k] - z) + (w[k] - z))) * (w[k] - w[k]);
    }
}

// Faces per block of the face pass: a block's face values, six per cell,
// stay in the first-level cache from its reconstruction to its fluxes, and
// only the fluxes and each cell's pressure and bed term are stored. A
// multiple of the widest vector's lanes, and its reconstruction runs over
// lane_pad cells more than the block's faces need (the next block forms
// them again, to the same bits), so that no loop of a whole block ends in
// a partial vector done one element at a time.
constexpr int block_faces = 256;
constexpr int lane_pad = 8;

// Faces 0..count-1 of a block, face f between its cells f and f+1.
// Hydrostatic reconstruction: both face depths measured from the higher of
// the two face beds. HLL flux with the two-rarefaction wave speeds, and the
// speeds of a front where one side is dry. The momentum flux is kept as its
// excess over the pressure g h^2/2 of the unreconstructed face depth of each
// side, so that water at rest gives exactly zero.
// Three loops over the block, each storing what the next reads from the
// first-level cache: the face depths with their roots, the wave speeds with
// the reciprocal of their spread, the fluxes. As one loop, each face's chain
// of root, speeds and division was longer than the processor could overlap
// with the next faces' work, and the step took 1.05-1.1 times as long.
[[gnu::always_inline]] inline void hll_fluxes(const double* __restrict wm, const double* __restrict wp,
                                              const double* __restrict zm, const double* __restrict zp,
                                              const double* __restrict um, const double* __restrict up,
                                              double* __restrict mass, double* __restrict dm,
                                              double* __restrict dp, int count, double g, double half_g) {
    constexpr int held = block_faces + lane_pad;
    double depth_l[held], depth_r[held], celerity_l[held], celerity_r[held];
    for (int f = 0; f < count; ++f) {
        const double z_face = larger(zp[f], zm[f + 1]);
        const double h_l = larger(wp[f] - z_face, 0.0);
        const double h_r = larger(wm[f + 1] - z_face, 0.0);
        depth_l[f] = h_l;
        depth_r[f] = h_r;
        celerity_l[f] = std::sqrt(g * h_l);
        celerity_r[f] = std::sqrt(g * h_r);
    }
    double speed_l[held], speed_r[held], inverse_spread[held];
    for (int f = 0; f < count; ++f) {
        const double u_l = up[f];
        const double u_r = um[f + 1];
        const double c_l = celerity_l[f];
        const double c_r = celerity_r[f];
        const bool wet_l = depth_l[f] > 0.0;
        const bool wet_r = depth_r[f] > 0.0;
        const double u_star = 0.5 * (u_l + u_r) + (c_l - c_r);
        const double c_star = larger(0.5 * (c_l + c_r) + 0.25 * (u_l - u_r), 0.0);
        const double s_l_wet = smaller(u_l - c_l, u_star - c_star);
        const double s_r_wet = larger(u_r + c_r, u_star + c_star);
        const double s_l = choose(wet_l, choose(wet_r, s_l_wet, u_l - c_l), u_r - 2.0 * c_r);
        const double s_r = choose(wet_r, choose(wet_l, s_r_wet, u_r + c_r), u_l + 2.0 * c_l);
        const double spread = s_r - s_l;
        speed_l[f] = s_l;
        speed_r[f] = s_r;
        inverse_spread[f] = 1.0 / choose(spread > 0.0, spread, 1.0);
    }
    for (int f = 0; f < count; ++f) {
        const double u_l = up[f];
        const double u_r = um[f + 1];
        const double h_l = depth_l[f];
        const double h_r = depth_r[f];
        const double s_l = speed_l[f];
        const double s_r = speed_r[f];
        const double inv = inverse_spread[f];
        const double q_l = h_l * u_l;
        const double q_r = h_r * u_r;
        const double a_l = q_l * u_l;
        const double a_r = q_r * u_r;
        const double dpressure = half_g * ((h_l - h_r) * (h_l + h_r));
        const double product = s_l * s_r;
        const double mass_mid = ((s_r * q_l - s_l * q_r) + product * (h_r - h_l)) * inv;
        const double excess_mid = ((s_r * a_l - s_l * (a_r - dpressure)) + product * (q_r - q_l)) * inv;
        const bool from_left = s_l >= 0.0;
        const bool from_right = s_r <= 0.0;
        const double m = choose(from_left, q_l, choose(from_right, q_r, mass_mid));
        const double e = choose(from_left, a_l, choose(from_right, a_r - dpressure, excess_mid));
        mass[f] = m;
        dm[f] = e;
        dp[f] = e + dpressure;
    }
}

// The water a cell gives over its faces in a step, per dt/dx: the outflow
// of each face, times the face's share of the cell (weighted: r_f dx / V on
// a radial grid, dx / width on one of unequal cells).
template <bool weighted>
[[gnu::always_inline]] inline double outflow(const double* __restrict mass, const double* __restrict fr,
                                             const double* __restrict fl, int i) {
    if constexpr (weighted)
        return fr[i + 2] * larger(mass[i + 1], 0.0) - fl[i + 2] * smaller(mass[i], 0.0);
    else
        return larger(mass[i + 1], 0.0) - smaller(mass[i], 0.0);
}

template <bool weighted>
[[gnu::always_inline]] inline bool overdrawn(const double* __restrict mass, const double* __restrict h,
                                             const double* __restrict fr, const double* __restrict fl, int first,
                                             int last, double dt_dx) {
    std::int64_t over = 0;
    for (int i = first; i <= last; ++i) {
        const double out = outflow<weighted>(mass, fr, fl, i);
        over = over | static_cast<std::int64_t>(dt_dx * out > h[i + 2]);
    }
    return over != 0;
}

template <bool weighted>
void drain(double* mass, double* dm, double* dp, const double* h, double* theta, const double* fr, const double* fl,
           int first, int last, double dt_dx) {
    theta[first + 1] = 1.0;
    theta[last + 3] = 1.0;
    for (int i = first; i <= last; ++i) {
        const double out = outflow<weighted>(mass, fr, fl, i);
        const double drawn = dt_dx * out;
        theta[i + 2] = choose(drawn > h[i + 2], h[i + 2] / drawn, 1.0);
    }
    for (int f = first; f <= last + 1; ++f) {
        const double t = choose(mass[f] > 0.0, theta[f + 1], theta[f + 2]);
        mass[f] = mass[f] * t;
        dm[f] = dm[f] * t;
        dp[f] = dp[f] * t;
    }
}

template <class Slope, bool first_order, bool stretched>
[[gnu::always_inline]] inline void reconstruct_cells(const double* __restrict w, const double* __restrict h,
                                                     const double* __restrict u, double* __restrict wm,
                                                     double* __restrict wp, double* __restrict zm,
                                                     double* __restrict zp, double* __restrict um,
                                                     double* __restrict up, double* __restrict pressure_bed,
                                                     int k0, int count, const face_constants& c,
                                                     const double* __restrict rm, const double* __restrict rp) {
    if constexpr (first_order)
        reconstruct_flat(w + k0, h + k0, u + k0, wm, wp, zm, zp, um, up, pressure_bed + k0, count, c.half_g);
    else if constexpr (stretched)
        reconstruct<Slope, true>(w + k0, h + k0, u + k0, wm, wp, zm, zp, um, up, pressure_bed + k0, count, c.tol,
                                 c.half_g, rm + k0, rp + k0);
    else
        reconstruct<Slope, false>(w + k0, h + k0, u + k0, wm, wp, zm, zp, um, up, pressure_bed + k0, count, c.tol,
                                  c.half_g, nullptr, nullptr);
}

// The reconstruction, the fluxes and the draining check of a stage in one
// pass over faces first..last+1, a block at a time: the cells beside the
// block's faces reconstructed (storage a+1 on, for faces from a), its
// faces' fluxes, then whether a cell whose two faces are now formed would
// give more water in a step than it holds.
template <class Slope, bool first_order, bool stretched, bool weighted>
[[gnu::always_inline]] inline bool face_pass(const double* __restrict w, const double* __restrict h,
                                             const double* __restrict u, double* __restrict pressure_bed,
                                             double* __restrict mass, double* __restrict dm, double* __restrict dp,
                                             int first, int last, const face_constants& c,
                                             const double* __restrict rm, const double* __restrict rp,
                                             const double* __restrict fr, const double* __restrict fl) {
    constexpr int held = block_faces + lane_pad;
    double wm[held], wp[held], zm[held], zp[held], um[held], up[held];
    bool over = false;
    int a = first;        // the block's first face
    int checked = first;  // the first cell not yet checked
    // A whole block reads the state up to storage a + block_faces + lane_pad
    // + 1, which lies within the cells' and ghosts' slots.
    while (a + block_faces - 1 <= last + 1 && a + block_faces + lane_pad - 2 <= c.cells) {
        reconstruct_cells<Slope, first_order, stretched>(w, h, u, wm, wp, zm, zp, um, up, pressure_bed, a + 1, held,
                                                         c, rm, rp);
        hll_fluxes(wm, wp, zm, zp, um, up, mass + a, dm + a, dp + a, block_faces, c.g, c.half_g);
        over = over | overdrawn<weighted>(mass, h, fr, fl, checked, a + block_faces - 2, c.dt_dx);
        checked = a + block_faces - 1;
        a = a + block_faces;
    }
    if (a <= last + 1) {
        // Faces a..last+1, cells a-1..last+1.
        const int count = last + 3 - a;
        reconstruct_cells<Slope, first_order, stretched>(w, h, u, wm, wp, zm, zp, um, up, pressure_bed, a + 1, count,
                                                         c, rm, rp);
        hll_fluxes(wm, wp, zm, zp, um, up, mass + a, dm + a, dp + a, count - 1, c.g, c.half_g);
    }
    return over | overdrawn<weighted>(mass, h, fr, fl, checked, last, c.dt_dx);
}

struct no_slope {};

}  // namespace

// The face passes of each reconstruction, on equal plane cells, on a radial
// grid (weighted outflows) and on unequal cells (scaled differences and
// weighted outflows): one signature, so that a stage picks its pass by the
// grid and the order. Faces first..last+1 of cells first..last; the return
// says whether a cell would be overdrawn.
#define LONGWAVE_FACE_PASS(name, slope, first_order, stretched, weighted)                                            \
    LONGWAVE_VECTOR_PASS bool name(const double* __restrict w, const double* __restrict h, const double* __restrict u, \
                                   double* __restrict pressure_bed, double* __restrict mass, double* __restrict dm,    \
                                   double* __restrict dp, int first, int last, const face_constants& c,                \
                                   const double* __restrict rm, const double* __restrict rp,                           \
                                   const double* __restrict fr, const double* __restrict fl) {                         \
        return face_pass<slope, first_order, stretched, weighted>(w, h, u, pressure_bed, mass, dm, dp, first, last, c, \
                                                                  rm, rp, fr, fl);                                     \
    }
LONGWAVE_FACE_PASS(faces_flat, no_slope, true, false, false)
LONGWAVE_FACE_PASS(faces_minmod, minmod_slope, false, false, false)
LONGWAVE_FACE_PASS(faces_mc, mc_slope, false, false, false)
LONGWAVE_FACE_PASS(faces_vanleer, vanleer_slope, false, false, false)
LONGWAVE_FACE_PASS(faces_flat_weighted, no_slope, true, false, true)
LONGWAVE_FACE_PASS(faces_minmod_radial, minmod_slope, false, false, true)
LONGWAVE_FACE_PASS(faces_mc_radial, mc_slope, false, false, true)
LONGWAVE_FACE_PASS(faces_vanleer_radial, vanleer_slope, false, false, true)
LONGWAVE_FACE_PASS(faces_minmod_stretched, minmod_slope, false, true, true)
LONGWAVE_FACE_PASS(faces_mc_stretched, mc_slope, false, true, true)
LONGWAVE_FACE_PASS(faces_vanleer_stretched, vanleer_slope, false, true, true)
#undef LONGWAVE_FACE_PASS

// The draining limit: a cell that would give more than it holds gives
// exactly what it holds, its outflowing faces scaled by one factor (the
// fraction of the step it takes the cell to drain); inflows only shrink, so
// no other cell is overdrawn by it.
// Cells first..last and their faces; the cells beside them (a ghost, or
// dry ground that gives nothing) keep their outflows.
template <bool weighted>
void limit_draining(double* mass, double* dm, double* dp, const double* h, double* theta, int first, int last,
                    double dt_dx, const double* fr, const double* fl) {
    drain<weighted>(mass, dm, dp, h, theta, fr, fl, first, last, dt_dx);
}

namespace {

// The factor by which the drag of one step, taken implicitly in |u| u,
// scales the momentum: 1 / (1 + dt k |u| / h_b^p), with p = 1 (quadratic,
// written h_b / (h_b + dt k |u|)) or 4/3 (Manning, with h_b^(-4/3) from the
// portable power, which needs no division) and h_b the depth bounded below;
// dt k is formed per cell from its own k (the same double in every cell
// without a friction profile). Between 0 and 1: the drag
// slows the flow and never turns it round.
struct no_drag {
    static double factor(double, double, double) { return 1.0; }
};
struct quadratic_drag {
    static double factor(double dtk, double speed, double hb) { return hb / (hb + dtk * speed); }
};
struct manning_drag {
    static double factor(double dtk, double speed, double hb) {
        return 1.0 / (1.0 + (dtk * speed) * inverse_four_thirds_power(hb));
    }
};

// Cells first..last: the stage's new surface and momentum from the face
// fluxes, at the end of a step blended with the state at its start as
// keep * start + take * stage (Heun's average, or the stage alone), on the
// bed again where rounding left it a little below; then the drag over the
// step and the velocity. Uniform: every cell's k is c.drag, the same
// double drag_k holds in each, so that the pass need not read drag_k.
template <class Drag, bool blend, bool weighted, bool uniform>
[[gnu::always_inline]] inline void update(const double* __restrict w_src, const double* __restrict hu_src,
                                          const double* w_start, const double* hu_start, const double* __restrict z,
                                          const double* __restrict pressure_bed,
                                          const double* __restrict mass, const double* __restrict dm,
                                          const double* __restrict dp, double* w_dst, double* hu_dst,
                                          double* __restrict h_dst, double* __restrict u_dst,
                                          double* __restrict speed, const double* __restrict drag_k, int first,
                                          int last, const update_constants& c, const double* __restrict fr,
                                          const double* __restrict fl, const double* __restrict fs) {
    const double dt_dx = c.dt_dx, g = c.g, keep = c.keep, take = c.take;
    const double tol = c.tol, eps = c.eps, eps2 = c.eps2, dt = c.dt, min_depth = c.min_depth;
    for (int i = first; i <= last; ++i) {
        const int k = i + 2;
        // Weighted: each face's flux by its share of the cell, r_f dx / V
        // (radial) or dx / width (unequal cells), the pressure and bed term
        // by dx / width. On a radial grid the hoop pressure, taken as the
        // cell's width times the mean of its face pressures, cancels the
        // difference between the weighted pressures and the centre's
        // (docs/fv_scheme.md), which leaves the plane form of that term.
        const double mass_out = weighted ? fr[k] * mass[i + 1] - fl[k] * mass[i] : mass[i + 1] - mass[i];
        const double excess_out = weighted ? fr[k] * dm[i + 1] - fl[k] * dp[i] : dm[i + 1] - dp[i];
        const double w_stage = w_src[k] - dt_dx * mass_out;
        const double hu_stage =
            hu_src[k] - dt_dx * (excess_out + (weighted ? fs[k] * pressure_bed[k] : pressure_bed[k]));
        const double w_blend = blend ? keep * w_start[k] + take * w_stage : w_stage;
        const double hu_blend = blend ? keep * hu_start[k] + take * hu_stage : hu_stage;
        const double depth = w_blend - z[k];
        const bool below = depth < 0.0;
        const double w_new = choose(below, z[k], w_blend);
        const double h_new = choose(below, 0.0, depth);
        const double u_free = cell_velocity(h_new, hu_blend, tol, eps, eps2);
        const double k_cell = uniform ? c.drag : drag_k[k];
        const double r = Drag::factor(dt * k_cell, std::fabs(u_free), larger(h_new, min_depth));
        const double u_new = u_free * r;
        const double hu_dragged = hu_blend * r;
        const double hu_new = cell_momentum(h_new, hu_dragged, u_new, tol, eps);
        w_dst[k] = w_new;
        hu_dst[k] = hu_new;
        h_dst[k] = h_new;
        u_dst[k] = u_new;
        // At the end of a step, the fastest wave of each cell, for the
        // Courant number of the next: folded in here, where the state is
        // at hand, it costs one root on vectors.
        if (blend) speed[k] = choose(h_new < tol, 0.0, std::fabs(u_new) + std::sqrt(g * h_new));
    }
}

}  // namespace

// The update passes: the first of Heun's stages (no drag, no blend) and
// the end of a step with each drag law, on equal plane cells and weighted
// by the faces' shares of each cell (radial or unequal cells: fr, fl, fs,
// which the plane passes leave unread). One signature, so that a step picks
// its passes by the grid and runs the same stages on either.
#define LONGWAVE_UPDATE_PASS(name, drag, blend, weighted, uniform)                                               \
    LONGWAVE_VECTOR_PASS void name(                                                                                  \
        const double* __restrict w_src, const double* __restrict hu_src, const double* w_start,                      \
        const double* hu_start, const double* __restrict z, const double* __restrict pressure_bed,                   \
        const double* __restrict mass,                                                                                \
        const double* __restrict dm, const double* __restrict dp, double* w_dst, double* hu_dst,                      \
        double* __restrict h_dst, double* __restrict u_dst, double* __restrict speed,                                 \
        const double* __restrict drag_k, int first, int last, const update_constants& c, const double* __restrict fr, \
        const double* __restrict fl, const double* __restrict fs) {                                                   \
        update<drag, blend, weighted, uniform>(w_src, hu_src, w_start, hu_start, z, pressure_bed, mass, dm, dp,      \
                                               w_dst, hu_dst, h_dst, u_dst, speed, drag_k, first, last, c, fr, fl,  \
                                               fs);                                                                 \
    }
LONGWAVE_UPDATE_PASS(update_stage, no_drag, false, false, false)
LONGWAVE_UPDATE_PASS(update_frictionless, no_drag, true, false, false)
LONGWAVE_UPDATE_PASS(update_quadratic, quadratic_drag, true, false, false)
LONGWAVE_UPDATE_PASS(update_manning, manning_drag, true, false, false)
LONGWAVE_UPDATE_PASS(update_quadratic_uniform, quadratic_drag, true, false, true)
LONGWAVE_UPDATE_PASS(update_manning_uniform, manning_drag, true, false, true)
LONGWAVE_UPDATE_PASS(update_stage_weighted, no_drag, false, true, false)
LONGWAVE_UPDATE_PASS(update_frictionless_weighted, no_drag, true, true, false)
LONGWAVE_UPDATE_PASS(update_quadratic_weighted, quadratic_drag, true, true, false)
LONGWAVE_UPDATE_PASS(update_manning_weighted, manning_drag, true, true, false)
LONGWAVE_UPDATE_PASS(update_quadratic_weighted_uniform, quadratic_drag, true, true, true)
LONGWAVE_UPDATE_PASS(update_manning_weighted_uniform, manning_drag, true, true, true)
#undef LONGWAVE_UPDATE_PASS

// Cells first..last: a momentum source's rate over `share` of a step added
// to the momentum, the velocity and the momentum formed again by the
// solver's rules; where the rate is zero the cell keeps its state to the bit.
LONGWAVE_VECTOR_PASS void add_rates(const double* __restrict rate, const double* __restrict h, double* __restrict hu,
                                    double* __restrict u, int first, int last, double share, double tol, double eps,
                                    double eps2) {
    for (int i = first; i <= last; ++i) {
        const int k = i + 2;
        const double r = rate[i];
        const double q = hu[k] + share * r;
        const double v = cell_velocity(h[k], q, tol, eps, eps2);
        const double m = cell_momentum(h[k], q, v, tol, eps);
        const bool keep = r == 0.0;
        u[k] = choose(keep, u[k], v);
        hu[k] = choose(keep, hu[k], m);
    }
}


// Cells first..last blended with a target, weight r of the target and
// 1 - r of the cell's own water (its level as level() gives it, its
// momentum), then set by assign()'s rules, and their wave speeds formed; a
// cell of weight 0 keeps its state to the bit. The same IEEE operations as
// assign() cell by cell, on vectors.
LONGWAVE_VECTOR_PASS void relax_cells(double* __restrict w, double* __restrict hu, double* __restrict h,
                                      double* __restrict u, const double* __restrict z, double* __restrict speed,
                                      const double* __restrict weight, const double* __restrict level,
                                      const double* __restrict momentum, int first, int last, double tol, double eps,
                                      double eps2, double g) {
    for (int i = first; i <= last; ++i) {
        const int k = i + 2;
        const double r = weight[i];
        const double keep = 1.0 - r;
        const double own = choose(h[k] < tol, z[k], w[k]);
        const double blended = keep * own + r * level[i];
        const double q = keep * hu[k] + r * momentum[i];
        const double w_new = choose(blended > z[k], blended, z[k]);
        const double h_new = w_new - z[k];
        const double u_new = cell_velocity(h_new, q, tol, eps, eps2);
        const double hu_new = cell_momentum(h_new, q, u_new, tol, eps);
        const double speed_new = choose(h_new < tol, 0.0, std::fabs(u_new) + std::sqrt(g * h_new));
        const bool moved = r > 0.0;
        w[k] = choose(moved, w_new, w[k]);
        h[k] = choose(moved, h_new, h[k]);
        u[k] = choose(moved, u_new, u[k]);
        hu[k] = choose(moved, hu_new, hu[k]);
        speed[k] = choose(moved, speed_new, speed[k]);
    }
}

namespace {

// The search for the fastest wave in loops that run on vectors: the
// largest speed as the largest of the speeds' bit patterns, which for
// positive doubles are in the same order as the speeds (a dry cell's 0, a
// NaN and anything not above 0 count as 0, so never larger), a maximum of
// integers; then the first cell whose speed has that pattern.
template <bool weighted>
[[gnu::always_inline]] inline std::int64_t speed_key(const double* __restrict speed, const double* __restrict factor,
                                                     int k) {
    const double s = weighted ? speed[k] * factor[k] : speed[k];
    return s > 0.0 ? std::bit_cast<std::int64_t>(s) : std::int64_t{0};
}

template <bool weighted>
[[gnu::always_inline]] inline int peak_search(const double* __restrict speed, const double* __restrict factor,
                                              int first, int last, double* __restrict peak) {
    std::int64_t top = 0;
    for (int k = first; k <= last; ++k) {
        const std::int64_t key = speed_key<weighted>(speed, factor, k);
        top = key > top ? key : top;
    }
    *peak = std::bit_cast<double>(top);
    if (top == 0) return -1;
    // The first cell with that pattern: chunks of cells asked at once, each
    // a reduction on vectors, up to the first that holds one; then cell by
    // cell from that chunk on.
    constexpr int chunk = 64;
    int k = first;
    for (; last - k >= chunk - 1; k += chunk) {
        std::int64_t hit = 0;
        for (int j = 0; j < chunk; ++j)
            hit |= static_cast<std::int64_t>(speed_key<weighted>(speed, factor, k + j) == top);
        if (hit != 0) break;
    }
    while (speed_key<weighted>(speed, factor, k) != top) ++k;
    return k;
}

}  // namespace

// Storage slots first..last: the largest speed (times the cell's factor
// where weighted; 0 where none is above 0) and the slot of the first cell
// that carries it (-1 for none).
LONGWAVE_VECTOR_PASS int fastest_of(const double* __restrict speed, const double* __restrict, int first, int last,
                                    double* __restrict peak) {
    return peak_search<false>(speed, nullptr, first, last, peak);
}

LONGWAVE_VECTOR_PASS int fastest_of_weighted(const double* __restrict speed, const double* __restrict factor,
                                             int first, int last, double* __restrict peak) {
    return peak_search<true>(speed, factor, first, last, peak);
}

// Storage slots first..last: the first (and the last) whose depth is above
// 0, a NaN not being so; last + 1 (first - 1) where there is none. Chunks of
// slots asked at once, each a reduction on vectors, up to the first that
// holds one, then slot by slot: over a beach the dry land is passed at the
// rate of the vectors, where a loop of single slots took 2-4 % of the step.
namespace {
constexpr int wet_chunk = 64;
[[gnu::always_inline]] inline bool any_wet(const double* __restrict h, int from) {
    std::int64_t hit = 0;
    for (int j = 0; j < wet_chunk; ++j) hit |= static_cast<std::int64_t>(h[from + j] > 0.0);
    return hit != 0;
}
}  // namespace

LONGWAVE_VECTOR_PASS int first_wet(const double* __restrict h, int first, int last) {
    int k = first;
    while (last - k >= wet_chunk - 1 && !any_wet(h, k)) k += wet_chunk;
    while (k <= last && !(h[k] > 0.0)) ++k;
    return k;
}

LONGWAVE_VECTOR_PASS int last_wet(const double* __restrict h, int first, int last) {
    int k = last;
    while (k - first >= wet_chunk - 1 && !any_wet(h, k - (wet_chunk - 1))) k -= wet_chunk;
    while (k >= first && !(h[k] > 0.0)) --k;
    return k;
}

// Storage slots first..last: each cell's |u| + sqrt(g h), 0 where it holds
// less than the dry tolerance; the root is taken in every lane and the
// choice made after it, so that the loop runs on vectors.
LONGWAVE_VECTOR_PASS void wave_speeds(const double* __restrict h, const double* __restrict u, double* __restrict speed,
                                      int first, int last, double tol, double g) {
    for (int k = first; k <= last; ++k) speed[k] = choose(h[k] < tol, 0.0, std::fabs(u[k]) + std::sqrt(g * h[k]));
}

}  // namespace passes

namespace {

[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument("fv solver: " + what); }

void check_boundary(const boundary& b, const char* end) {
    if (b.kind == boundary_kind::sine || b.kind == boundary_kind::pulse) {
        if (!(b.period > 0.0) || !std::isfinite(b.period))
            bad(std::string(end) + " boundary: period must be a positive number of seconds");
        if (!std::isfinite(b.amplitude))
            bad(std::string(end) + " boundary: amplitude must be finite");
    }
    if (b.kind == boundary_kind::pulse && !(b.periods >= 0.0))
        bad(std::string(end) + " boundary: periods must be zero or more");
    if (b.kind == boundary_kind::series && !b.water)
        bad(std::string(end) + " boundary: a series end needs the water outside it");
    if (b.kind == boundary_kind::paddle && !b.water)
        bad(std::string(end) + " boundary: a paddle end needs the paddle's velocity");
}

}  // namespace

solver::solver(const settings& s, std::vector<double> bed_z, std::vector<double> eta0, std::vector<double> u0)
    : n_(s.cells), dx_(s.dx), g_(s.g), tol_(s.dry_tolerance), eps_(s.velocity_depth > s.dry_tolerance
                                                                    ? s.velocity_depth
                                                                    : s.dry_tolerance),
      order_(s.order), lim_(s.lim), friction_(s.friction), friction_coefficient_(0), min_friction_depth_(s.min_friction_depth),
      left_(s.left), right_(s.right) {
    if (n_ < 2) bad("cells must be 2 or more, not " + std::to_string(n_));
    if (!(dx_ > 0.0) || !std::isfinite(dx_)) bad("dx must be a positive length");
    if (!(g_ > 0.0) || !std::isfinite(g_)) bad("g must be positive");
    if (!(tol_ > 0.0) || !std::isfinite(tol_)) bad("dry_tolerance must be positive");
    if (!(s.velocity_depth >= 0.0) || !std::isfinite(s.velocity_depth))
        bad("velocity_depth must be zero or more");
    if (order_ != 1 && order_ != 2) bad("order must be 1 or 2, not " + std::to_string(order_));
    if (!(min_friction_depth_ > 0.0) || !std::isfinite(min_friction_depth_))
        bad("min_friction_depth must be positive");
    if (friction_ == friction_law::quadratic) {
        if (!(s.cf >= 0.0) || !std::isfinite(s.cf)) bad("cf must be zero or more");
        friction_coefficient_ = s.cf;
    } else if (friction_ == friction_law::manning) {
        if (!(s.manning_n >= 0.0) || !std::isfinite(s.manning_n))
            bad("manning_n must be zero or more");
        friction_coefficient_ = (g_ * s.manning_n) * s.manning_n;
    }
    if (!s.friction_along.empty()) {
        if (s.friction_along.size() != static_cast<std::size_t>(n_))
            bad("friction_along has " + std::to_string(s.friction_along.size()) + " values for " +
                std::to_string(n_) + " cells");
        for (std::size_t i = 0; i < s.friction_along.size(); ++i)
            if (!(s.friction_along[i] >= 0.0) || !std::isfinite(s.friction_along[i]))
                bad("friction_along of cell " + std::to_string(i) + " must be zero or more");
    }
    check_boundary(left_, "left");
    check_boundary(right_, "right");
    radial_ = s.geometry == grid_geometry::radial;
    stretched_ = !s.widths.empty();
    weighted_ = radial_ || stretched_;
    if (radial_ && left_.kind != boundary_kind::wall) bad("a radial grid needs a wall at its centre, the left end");
    if (radial_ && stretched_) bad("a radial grid has equal cells: give no widths");
    if (stretched_ && s.widths.size() != static_cast<std::size_t>(n_))
        bad("widths has " + std::to_string(s.widths.size()) + " values for " + std::to_string(n_) + " cells");
    for (std::size_t i = 0; i < s.widths.size(); ++i)
        if (!(s.widths[i] > 0.0) || !std::isfinite(s.widths[i]))
            bad("width of cell " + std::to_string(i) + " must be a positive length");
    const auto n = static_cast<std::size_t>(n_);
    if (bed_z.size() != n) bad("bed has " + std::to_string(bed_z.size()) + " values for " + std::to_string(n_) + " cells");
    if (eta0.size() != n) bad("initial level has " + std::to_string(eta0.size()) + " values for " + std::to_string(n_) + " cells");
    if (u0.size() != n) bad("initial velocity has " + std::to_string(u0.size()) + " values for " + std::to_string(n_) + " cells");
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(bed_z[i])) bad("bed of cell " + std::to_string(i) + " is not finite");
        if (!std::isfinite(eta0[i])) bad("initial level of cell " + std::to_string(i) + " is not finite");
        if (!std::isfinite(u0[i])) bad("initial velocity of cell " + std::to_string(i) + " is not finite");
    }

    const std::size_t slots = n + 2 * ghosts;
    z_.assign(slots, 0.0);
    for (state* st : {&cur_, &stage_}) {
        st->w.assign(slots, 0.0);
        st->hu.assign(slots, 0.0);
        st->h.assign(slots, 0.0);
        st->u.assign(slots, 0.0);
    }
    for (auto* a : {&pressure_bed_, &theta_}) a->assign(slots, 0.0);
    for (auto* a : {&mass_, &dm_, &dp_}) a->assign(n + 1, 0.0);
    if (weighted_) set_cell_weights(s.widths);
    rate_.assign(n, 0.0);

    const double eps2 = eps_ * eps_;
    for (int i = 0; i < n_; ++i) {
        const int k = i + ghosts;
        const double z = bed_z[static_cast<std::size_t>(i)];
        const double eta = eta0[static_cast<std::size_t>(i)];
        z_[k] = z;
        const double w = eta > z ? eta : z;
        const double h = w - z;
        const double hu = h * u0[static_cast<std::size_t>(i)];
        const double u = cell_velocity(h, hu, tol_, eps_, eps2);
        cur_.w[k] = w;
        cur_.h[k] = h;
        cur_.u[k] = u;
        cur_.hu[k] = cell_momentum(h, hu, u, tol_, eps_);
    }
    set_ghost_beds();
    const int first = ghosts, last = n_ + ghosts - 1;
    const auto still = [this](int k) {
        open_end e;
        e.still_level = cur_.w[k];
        e.still_depth = cur_.h[k];
        e.still_celerity = std::sqrt(g_ * e.still_depth);
        return e;
    };
    left_end_ = still(first);
    right_end_ = still(last);
    stage_.w = cur_.w;
    stage_.hu = cur_.hu;
    stage_.h = cur_.h;
    stage_.u = cur_.u;
    // The drag coefficient of each cell, k = cf or g n^2: the same double in
    // every cell without a profile.
    drag_k_.assign(slots, friction_coefficient_);
    if (!s.friction_along.empty())
        for (int i = 0; i < n_; ++i) {
            const double v = s.friction_along[static_cast<std::size_t>(i)];
            drag_k_[static_cast<std::size_t>(i + ghosts)] = friction_ == friction_law::manning ? (g_ * v) * v : v;
        }
    // One double in every cell (no profile, or a profile of one value): the
    // step's passes take it as a constant and read no array of it.
    for (int i = 0; i < n_; ++i)
        if (std::bit_cast<std::uint64_t>(drag_k_[static_cast<std::size_t>(i + ghosts)]) !=
            std::bit_cast<std::uint64_t>(drag_k_[ghosts]))
            uniform_drag_ = false;
    speed_.assign(slots, 0.0);
    keep_wave_speeds({0, n_ - 1});
}

// Each cell's |u| + sqrt(g h) of cells e from the state as it stands (0
// where dry) and their peak, where no update pass has formed them: at the
// start, after the bed moved the depths by a rounding, and after a momentum
// source's rates changed the velocities of a step's cells.
void solver::keep_wave_speeds(extent e) {
    passes::wave_speeds(cur_.h.data(), cur_.u.data(), speed_.data(), e.first + ghosts, e.last + ghosts, tol_, g_);
    fastest_ = largest_speed(e);
    peak_stale_ = false;
}

// The weights of each cell (storage index): its faces' shares fr, fl and
// its pressure term's fs (all dx / width on unequal cells; r_f dx / V and
// dx / width on a radial grid), its area (m, or m^2 per radian), the factor
// of its waves against dx, and on unequal cells the scales of its two
// one-sided differences, width over the distance to the neighbour's centre.
// Beyond a wall the widths are mirrored, beyond an open end they repeat the
// end cell's.
void solver::set_cell_weights(const std::vector<double>& widths) {
    const std::size_t slots = static_cast<std::size_t>(n_ + 2 * ghosts);
    for (auto* a : {&face_right_, &face_left_, &face_source_, &area_, &speed_factor_}) a->assign(slots, 1.0);
    const int first = ghosts, last = n_ + ghosts - 1;
    if (radial_) {
        // The half cell at the centre: area dx^2 / 8, one face at dx / 2;
        // ring i: area i dx^2, faces at (i -/+ 1/2) dx.
        face_right_[first] = 4.0;
        face_left_[first] = 0.0;
        face_source_[first] = 2.0;
        speed_factor_[first] = 2.0;
        area_[first] = 0.125 * dx_ * dx_;
        for (int i = 1; i < n_; ++i) {
            const double r = static_cast<double>(i);
            const auto k = static_cast<std::size_t>(i + ghosts);
            face_right_[k] = (r + 0.5) / r;
            face_left_[k] = (r - 0.5) / r;
            area_[k] = (r * dx_) * dx_;
        }
        return;
    }
    std::vector<double> width(slots, 0.0);
    for (int i = 0; i < n_; ++i) width[static_cast<std::size_t>(i + ghosts)] = widths[static_cast<std::size_t>(i)];
    const bool left_wall = reflects(left_), right_wall = reflects(right_);
    width[first - 1] = width[first];
    width[first - 2] = left_wall ? width[first + 1] : width[first];
    width[last + 1] = width[last];
    width[last + 2] = right_wall ? width[last - 1] : width[last];
    slope_minus_.assign(slots, 1.0);
    slope_plus_.assign(slots, 1.0);
    for (std::size_t k = 1; k + 1 < slots; ++k) {
        slope_minus_[k] = width[k] / (0.5 * (width[k - 1] + width[k]));
        slope_plus_[k] = width[k] / (0.5 * (width[k] + width[k + 1]));
    }
    for (int k = first; k <= last; ++k) {
        const double share = dx_ / width[k];
        face_right_[k] = share;
        face_left_[k] = share;
        face_source_[k] = share;
        speed_factor_[k] = share;
        area_[k] = width[k];
    }
}

// Beyond a wall the bed is mirrored; beyond an open end it stays level with
// the end cell.
void solver::set_ghost_beds() {
    const int first = ghosts, last = n_ + ghosts - 1;
    if (reflects(left_)) {
        z_[first - 1] = z_[first];
        z_[first - 2] = z_[first + 1];
    } else {
        z_[first - 1] = z_[first];
        z_[first - 2] = z_[first];
    }
    if (reflects(right_)) {
        z_[last + 1] = z_[last];
        z_[last + 2] = z_[last - 1];
    } else {
        z_[last + 1] = z_[last];
        z_[last + 2] = z_[last];
    }
}

void solver::move_bed(std::span<const double> dz) {
    if (dz.size() != static_cast<std::size_t>(n_))
        bad("bed motion has " + std::to_string(dz.size()) + " values for " + std::to_string(n_) + " cells");
    for (std::size_t i = 0; i < dz.size(); ++i)
        if (!std::isfinite(dz[i])) bad("bed motion of cell " + std::to_string(i) + " is not finite");
    int drained = -1;  // the first wet cell whose water the rise rounded away
    for (int i = 0; i < n_; ++i) {
        const int k = i + ghosts;
        // Surface and bed take the same rise, so that a lake lifted as a
        // whole stays flat to the bit; the depth is w - z as a step forms it,
        // within a rounding of what it was, and a dry cell (w = z) stays dry.
        const double rise = dz[static_cast<std::size_t>(i)];
        const double before = cur_.h[k];
        z_[k] = z_[k] + rise;
        cur_.w[k] = cur_.w[k] + rise;
        cur_.h[k] = cur_.w[k] - z_[k];
        if (drained < 0 && before >= tol_ && !(cur_.h[k] > 0.5 * before)) drained = i;
    }
    // A rise so large beside the depth that its rounding takes the water
    // away (a slip of 1e22 m): the volume would be gone without a trace.
    if (drained >= 0) throw bed_beyond_depth(drained, dz[static_cast<std::size_t>(drained)]);
    set_ghost_beds();
    left_end_.still_level = left_end_.still_level + dz.front();
    right_end_.still_level = right_end_.still_level + dz.back();
    keep_wave_speeds({0, n_ - 1});
}

double solver::incident_level(const boundary& b, double t) const {
    if (b.kind == boundary_kind::sine || (b.kind == boundary_kind::pulse && t < b.periods * b.period))
        return b.amplitude * std::sin(((2.0 * std::numbers::pi) * t) / b.period);
    return 0.0;
}

// The end cell's outgoing Riemann invariant u -/+ 2c (left/right end) with
// the incoming one of the incident wave over still water, whose own
// outgoing invariant is that of the still water: u_in = +/-2 (c_in - c0),
// so the incoming invariant is +/-(4 c_in - 2 c0). The ghost takes the
// state the two invariants define, its level formed as the still level
// plus (c^2 - c0^2) / g so that still water gives the still level exactly.
// Where the end cell flows out faster than its waves, nothing comes in and
// the ghost copies it.
void solver::open_ghost(state& s, int inner, int ghost_a, int ghost_b, const open_end& end, double eta_in,
                        double outward) const {
    const double h0 = s.h[inner];
    const double u0 = s.u[inner];
    const double c0 = std::sqrt(g_ * h0);
    double w, hu, h, u;
    if (h0 >= tol_ && outward * u0 >= c0) {
        w = s.w[inner];
        hu = s.hu[inner];
        h = h0;
        u = u0;
    } else {
        // Without an incident wave c_in is c0 and the invariant 2 c0, exactly.
        const double depth = end.still_depth + eta_in;
        const double c_in = std::sqrt(g_ * (depth > 0.0 ? depth : 0.0));
        const double r_in = -outward * (4.0 * c_in - 2.0 * end.still_celerity);
        const double r_out = u0 + outward * (2.0 * c0);
        const double ug = 0.5 * (r_in + r_out);
        double cg = outward < 0.0 ? 0.25 * (r_in - r_out) : 0.25 * (r_out - r_in);
        if (cg < 0.0) cg = 0.0;
        const double zg = z_[ghost_a];
        w = end.still_level + ((cg - end.still_celerity) * (cg + end.still_celerity)) / g_;
        h = w - zg;
        if (!(cg > 0.0) || h < 0.0) {
            w = zg;
            h = 0.0;
        }
        u = h < tol_ ? 0.0 : ug;
        hu = h < tol_ ? 0.0 : h * ug;
    }
    for (int k : {ghost_a, ghost_b}) {
        s.w[k] = w;
        s.hu[k] = hu;
        s.h[k] = h;
        s.u[k] = u;
    }
}

// A series end: the ghost holds the given level over the end cell's bed
// (dry where the level lies below it), with the given velocity, or else the
// velocity that keeps the end cell's outgoing invariant u -/+ 2c (left/right
// end): u = u0 + outward 2 (c0 - c).
void solver::given_ghost(state& s, int inner, int ghost_a, int ghost_b, const end_water& water,
                         double outward) const {
    const double zg = z_[ghost_a];
    const double depth = water.level - zg;
    const bool wet = depth >= tol_;
    const double h = wet ? depth : 0.0;
    double u = 0.0;
    if (wet && water.has_velocity) {
        u = water.velocity;
    } else if (wet) {
        const double c0 = std::sqrt(g_ * s.h[inner]);
        const double c = std::sqrt(g_ * h);
        u = s.u[inner] + outward * (2.0 * (c0 - c));
    }
    for (int k : {ghost_a, ghost_b}) {
        s.w[k] = wet ? water.level : zg;
        s.h[k] = h;
        s.u[k] = u;
        s.hu[k] = h * u;
    }
}

// A paddle end: the end cell mirrored about the face, which moves with the
// paddle's velocity U: the ghosts take the level and depth of the cells they
// mirror and the velocity 2 U - u, so that the face's Riemann problem is a
// wall's in the frame of the paddle.
void solver::paddle_ghost(state& s, int inner, int outward_step, double paddle_velocity) const {
    for (int j = 0; j < ghosts; ++j) {
        const int from = inner - outward_step * j, to = inner + outward_step * (j + 1);
        const double h = s.h[from];
        const double u = h < tol_ ? 0.0 : 2.0 * paddle_velocity - s.u[from];
        s.w[to] = s.w[from];
        s.h[to] = h;
        s.u[to] = u;
        s.hu[to] = h * u;
    }
}

void solver::fill_left(state& s, double t) const {
    const int k = ghosts;
    if (left_.kind == boundary_kind::paddle) {
        paddle_ghost(s, k, -1, left_.water(t).velocity);
        return;
    }
    if (left_.kind == boundary_kind::series) {
        given_ghost(s, k, k - 1, k - 2, left_.water(t), -1.0);
        return;
    }
    if (left_.kind == boundary_kind::wall) {
        for (int j = 0; j < ghosts; ++j) {
            s.w[k - 1 - j] = s.w[k + j];
            s.h[k - 1 - j] = s.h[k + j];
            s.hu[k - 1 - j] = -s.hu[k + j];
            s.u[k - 1 - j] = -s.u[k + j];
        }
        return;
    }
    open_ghost(s, k, k - 1, k - 2, left_end_, incident_level(left_, t), -1.0);
}

void solver::fill_right(state& s, double t) const {
    const int k = n_ + ghosts - 1;
    if (right_.kind == boundary_kind::paddle) {
        paddle_ghost(s, k, 1, right_.water(t).velocity);
        return;
    }
    if (right_.kind == boundary_kind::series) {
        given_ghost(s, k, k + 1, k + 2, right_.water(t), 1.0);
        return;
    }
    if (right_.kind == boundary_kind::wall) {
        for (int j = 0; j < ghosts; ++j) {
            s.w[k + 1 + j] = s.w[k - j];
            s.h[k + 1 + j] = s.h[k - j];
            s.hu[k + 1 + j] = -s.hu[k - j];
            s.u[k + 1 + j] = -s.u[k - j];
        }
        return;
    }
    open_ghost(s, k, k + 1, k + 2, right_end_, incident_level(right_, t), 1.0);
}

void solver::fill_ghosts(state& s, double t) const {
    fill_left(s, t);
    fill_right(s, t);
}

// The reconstruction and the face fluxes of state s, its ghosts filled,
// for an update of cells first..last, limited where a cell would be
// overdrawn in a step of dt.
void solver::spatial_operator(state& s, int first, int last, double dt) {
    const passes::face_constants c{g_, 0.5 * g_, tol_, dt / dx_, n_};
    using face_pass = bool (*)(const double*, const double*, const double*, double*, double*, double*, double*, int,
                               int, const passes::face_constants&, const double*, const double*, const double*,
                               const double*);
    const bool mc = lim_ == limiter::mc, minmod = lim_ == limiter::minmod;
    const face_pass pass = order_ == 1 ? (weighted_ ? passes::faces_flat_weighted : passes::faces_flat)
                           : stretched_ ? (minmod ? passes::faces_minmod_stretched
                                           : mc   ? passes::faces_mc_stretched
                                                  : passes::faces_vanleer_stretched)
                           : radial_    ? (minmod ? passes::faces_minmod_radial
                                           : mc   ? passes::faces_mc_radial
                                                  : passes::faces_vanleer_radial)
                                        : (minmod ? passes::faces_minmod
                                           : mc   ? passes::faces_mc
                                                  : passes::faces_vanleer);
    const double* fr = face_right_.data();
    const double* fl = face_left_.data();
    const auto limit = weighted_ ? passes::limit_draining<true> : passes::limit_draining<false>;
    if (pass(s.w.data(), s.h.data(), s.u.data(), pressure_bed_.data(), mass_.data(), dm_.data(), dp_.data(), first,
             last, c, slope_minus_.data(), slope_plus_.data(), fr, fl))
        limit(mass_.data(), dm_.data(), dp_.data(), s.h.data(), theta_.data(), first, last, c.dt_dx, fr, fl);
}

// The cells that hold water, ghosts included, as cell indices (a ghost is
// -1 or N), widened to every cell a driven end may fill; empty (first >
// last) when there are none. Water moves at most one cell in a stage, and a
// cell's faces carry nothing while every cell within two of it holds none:
// such a cell keeps its state to the bit, and the passes leave it out.
solver::extent solver::wet_extent(const state& s) const {
    const int slots = n_ + 2 * ghosts;
    const int first = passes::first_wet(s.h.data(), 0, slots - 1);
    const int last = passes::last_wet(s.h.data(), first, slots - 1);
    extent e{first - ghosts, last - ghosts};
    const auto driven = [](const boundary& b) {
        return b.kind == boundary_kind::sine || b.kind == boundary_kind::pulse || b.kind == boundary_kind::paddle;
    };
    if (driven(left_)) {
        e.first = 0;
        if (e.last < 0) e.last = 0;
    }
    if (driven(right_)) {
        e.last = n_ - 1;
        if (e.first > n_ - 1) e.first = n_ - 1;
    }
    return e;
}

void solver::step(double dt) { advance(dt, nullptr); }

// A source adds to the momentum per unit area of each cell, plane or ring.
void solver::step(double dt, momentum_source& source) {
    advance(dt, &source);
}

// The source's rates of cells first..last from the state `from`, its
// ghosts filled.
void solver::source_rates(momentum_source& source, const state& from, int first, int last, double time) {
    const stage_view view{from.w.data(), from.h.data(), from.u.data(), z_.data(), first, last, time};
    for (int i = first; i <= last; ++i) rate_[static_cast<std::size_t>(i)] = 0.0;
    source.rates(view, rate_.data());
}

// Those rates over `share` of a step added to the momentum of `to`.
void solver::apply_rates(state& to, int first, int last, double share) {
    passes::add_rates(rate_.data(), to.h.data(), to.hu.data(), to.u.data(), first, last, share, tol_, eps_,
                      eps_ * eps_);
}

void solver::assign(int i, double level, double momentum) {
    const int k = i + ghosts;
    const double w = level > z_[k] ? level : z_[k];
    const double h = w - z_[k];
    const double u = cell_velocity(h, momentum, tol_, eps_, eps_ * eps_);
    cur_.w[k] = w;
    cur_.h[k] = h;
    cur_.u[k] = u;
    cur_.hu[k] = cell_momentum(h, momentum, u, tol_, eps_);
    // An end zone assigns many cells after each step: the peak is found
    // again once, when it is next read.
    speed_[k] = h < tol_ ? 0.0 : std::fabs(u) + std::sqrt(g_ * h);
    peak_stale_ = true;
}

void solver::relax(int first, int last, const double* weight, const double* level, const double* momentum) {
    if (first > last) return;
    passes::relax_cells(cur_.w.data(), cur_.hu.data(), cur_.h.data(), cur_.u.data(), z_.data(), speed_.data(), weight,
                        level, momentum, first, last, tol_, eps_, eps_ * eps_, g_);
    peak_stale_ = true;
}

void solver::advance(double dt, momentum_source* source) {
    passes::update_constants c{};
    c.dt_dx = dt / dx_;
    c.g = g_;
    c.half_g = 0.5 * g_;
    c.tol = tol_;
    c.eps = eps_;
    c.eps2 = eps_ * eps_;
    c.min_depth = min_friction_depth_;
    c.dt = dt;
    c.drag = drag_k_[ghosts];
    // A radial grid or one of unequal cells: the same stages with the
    // weighted passes (a source is refused there).
    const double* fr = face_right_.data();
    const double* fl = face_left_.data();
    const double* fs = face_source_.data();

    fill_ghosts(cur_, time_);
    const extent wet = wet_extent(cur_);
    const auto widened = [this, wet](int margin) {
        return extent{wet.first - margin > 0 ? wet.first - margin : 0,
                      wet.last + margin < n_ - 1 ? wet.last + margin : n_ - 1};
    };
    const bool u = uniform_drag_;
    const auto update =
        friction_ == friction_law::quadratic
            ? (weighted_ ? (u ? passes::update_quadratic_weighted_uniform : passes::update_quadratic_weighted)
                         : (u ? passes::update_quadratic_uniform : passes::update_quadratic))
        : friction_ == friction_law::manning
            ? (weighted_ ? (u ? passes::update_manning_weighted_uniform : passes::update_manning_weighted)
                         : (u ? passes::update_manning_uniform : passes::update_manning))
            : (weighted_ ? passes::update_frictionless_weighted : passes::update_frictionless);
    const auto update_stage = weighted_ ? passes::update_stage_weighted : passes::update_stage;
    if (wet.first <= wet.last && order_ == 1) {
        const extent a = widened(2);
        if (source) source_rates(*source, cur_, a.first, a.last, time_);
        spatial_operator(cur_, a.first, a.last, dt);
        c.keep = 0.0;
        c.take = 1.0;
        update(cur_.w.data(), cur_.hu.data(), cur_.w.data(), cur_.hu.data(), z_.data(), pressure_bed_.data(),
                mass_.data(), dm_.data(), dp_.data(), cur_.w.data(), cur_.hu.data(),
               cur_.h.data(), cur_.u.data(), speed_.data(), drag_k_.data(), a.first, a.last, c, fr, fl, fs);
        if (source) {
            apply_rates(cur_, a.first, a.last, dt);
            keep_wave_speeds(a);
        } else {
            fastest_ = largest_speed(a);
        }
    } else if (wet.first <= wet.last) {
        // Stage 1, forward Euler from the start of the step, over two cells
        // more on each side than stage 2 changes, so that the stage-2
        // reconstruction reads first-stage values throughout.
        const extent a = widened(4), b = widened(2);
        spatial_operator(cur_, a.first, a.last, dt);
        update_stage(cur_.w.data(), cur_.hu.data(), cur_.w.data(), cur_.hu.data(), z_.data(), pressure_bed_.data(),
                      mass_.data(), dm_.data(), dp_.data(), stage_.w.data(), stage_.hu.data(),
                     stage_.h.data(), stage_.u.data(), nullptr, drag_k_.data(), a.first, a.last, c, fr, fl, fs);
        if (source) {
            source_rates(*source, cur_, a.first, a.last, time_);
            apply_rates(stage_, a.first, a.last, dt);
        }
        // Stage 2 from the first stage's state at the end of the step,
        // averaged with the start.
        fill_ghosts(stage_, time_ + dt);
        if (source) source_rates(*source, stage_, b.first, b.last, time_ + dt);
        spatial_operator(stage_, b.first, b.last, dt);
        c.keep = 0.5;
        c.take = 0.5;
        update(stage_.w.data(), stage_.hu.data(), cur_.w.data(), cur_.hu.data(), z_.data(), pressure_bed_.data(),
                mass_.data(), dm_.data(), dp_.data(), cur_.w.data(), cur_.hu.data(),
               cur_.h.data(), cur_.u.data(), speed_.data(), drag_k_.data(), b.first, b.last, c, fr, fl, fs);
        if (source) {
            apply_rates(cur_, b.first, b.last, 0.5 * dt);
            keep_wave_speeds(b);
        } else {
            fastest_ = largest_speed(b);
        }
    } else {
        fastest_ = wave_peak{};
    }
    peak_stale_ = false;
    time_ = time_ + dt;
    ++steps_;
}

// The fastest wave over the wet cells, and the first cell that carries it:
// of the cells a step updated, since every other one is dry and unchanged.
// On a radial grid or unequal cells each cell's waves count against dx: a
// cell of width dx / 2 (the half cell at a radial grid's centre, or a
// narrow cell) counts them twice. A NaN speed never compares larger.
solver::wave_peak solver::largest_speed(extent e) const {
    const auto search = weighted_ ? passes::fastest_of_weighted : passes::fastest_of;
    wave_peak p;
    const int slot = search(speed_.data(), speed_factor_.data(), e.first + ghosts, e.last + ghosts, &p.speed);
    if (slot >= 0) p.cell = slot - ghosts;
    return p;
}

solver::wave_peak solver::fastest_wave() const {
    if (peak_stale_) {
        fastest_ = largest_speed({0, n_ - 1});
        peak_stale_ = false;
    }
    return fastest_;
}

double solver::courant(double dt) const { return (dt * fastest_wave().speed) / dx_; }

double solver::stable_dt(double cfl) const {
    const double fastest = fastest_wave().speed;
    if (!(fastest > 0.0)) return std::numeric_limits<double>::infinity();
    return (cfl * dx_) / fastest;
}

double solver::level(int i) const {
    const int k = i + ghosts;
    return cur_.h[k] < tol_ ? z_[k] : cur_.w[k];
}

double solver::velocity(int i) const { return cur_.u[i + ghosts]; }

bool solver::wet(int i) const { return cur_.h[i + ghosts] >= tol_; }

double solver::volume() const {
    if (weighted_) {
        double sum = 0.0;
        for (int k = ghosts; k < n_ + ghosts; ++k) sum = sum + cur_.h[k] * area_[static_cast<std::size_t>(k)];
        return sum;
    }
    double sum = 0.0;
    for (int k = ghosts; k < n_ + ghosts; ++k) sum = sum + cur_.h[k];
    return sum * dx_;
}

}  // namespace longwave::fv
