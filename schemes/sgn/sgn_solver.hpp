// A solver of the fully nonlinear, weakly dispersive Serre-Green-Naghdi
// equations in one dimension, with an improved-dispersion parameter alpha,
// on the finite-volume solver's cells:
//
//   h_t + (hu)_x = 0
//   (hu)_t + (hu^2 + g h^2/2)_x + g h z_x = D
//   (I + alpha h T (1/h)) D = h T[g zeta_x] - h Q1(u)
//
// with zeta = h + z the surface, T and Q1 the model's second-order
// operators (docs/sgn_scheme.md writes them out). The shallow-water part is
// the finite volumes' step (schemes/fv) unchanged; D is a momentum source
// added in each of its two stages, found from the elliptic equation, which
// on the cells is a symmetric tridiagonal system solved by the Thomas
// algorithm in O(N), on equal or unequal plane cells or the rings of a
// radial grid (the radially symmetric operators). The dispersive source is
// off where a cell breaks (a
// criterion on the rate of rise of the surface, with hysteresis) and fades
// out in thin water, so that bores, run-up and drying are the finite
// volumes' own. End zones relax the water towards an incident wave (a
// generating-absorbing end) or towards still water (a sponge).
//
// SI units; state and arithmetic double, every expression in the order
// written, without contraction: the same bits on every compiler and
// optimisation level. A step does no I/O and allocates nothing.
#pragma once

#include "fv_solver.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace longwave::sgn {

namespace passes {
struct cell_lengths;
}

// The optimum of the improved-dispersion parameter (Bonneton et al. 2011,
// after Chazel, Lannes and Marche 2011): the linear phase speed follows
// Airy's within 1 % up to kh of about 3.7.
inline constexpr double optimal_alpha = 1.159;

// A cell starts breaking where its surface rises faster than
// onset sqrt(g h), and stops where it rises slower than stop sqrt(g h);
// the cells within reach local depths of a breaking cell break with it.
struct breaking_rule {
    bool enabled = true;
    double onset = 0.65;
    double stop = 0.15;
    double reach = 2.0;
};

// A zone of the given width at an end, in which the water is relaxed at
// every step towards a target: the incident sine wave of the model's own
// dispersion (generating), or still water at the end's initial level. The
// weight of the target falls smoothly from 1 at the end to 0 at the zone's
// inner edge; outgoing waves that enter the zone fade out in it. A zone
// stays in water at least zone_depth_share of the end cell's depth at the
// start: one asked to reach further (a wavelength over a beach, onto its
// moving shoreline) is laid only up to the first shallower cell, its weight
// falling from 1 to 0 over what it keeps.
inline constexpr double zone_depth_share = 0.5;

struct end_zone {
    double width = 0;         // m; 0: no zone
    bool generating = false;  // towards the incident wave, else still water
    double amplitude = 0;     // m, of the incident wave's level
    double period = 0;        // s
    double ramp_periods = 2;  // the incident wave grows to its amplitude over this many periods
};

// A zone as laid: its cells from the end (0: none), the length they cover
// from the end's outer face, its width (where its weight reaches 0: the
// width asked, or the covered length where it was shortened; beyond the
// grid for a zone longer than the grid), whether it was shortened from the
// width asked, and at which still depth it stops.
struct zone_extent {
    int cells = 0;
    double covered = 0;   // m
    double width = 0;     // m
    double asked = 0;     // m
    bool shortened = false;
    double least_depth = 0;  // m: zone_depth_share of the end cell's depth
};

struct settings {
    fv::settings flow;  // cells, spacing, g, dryness, limiter, friction and the ends of the shallow-water part
    double alpha = optimal_alpha;    // 1: the original equations
    double dispersion_depth = 0.01;  // m: no dispersion in thinner water, all of it from twice this depth
    breaking_rule breaking;
    end_zone left_zone, right_zone;
};

// The model's linear phase speed of a wave of wavenumber k over depth h:
// c^2 = g h (1 + (alpha - 1) (kh)^2 / 3) / (1 + alpha (kh)^2 / 3).
double phase_speed(double g, double h, double k, double alpha);

// The wavenumber that gives angular frequency omega over depth h by that
// relation; the root of a quadratic in (kh)^2.
double wavenumber(double g, double h, double omega, double alpha);

// Airy's: c^2 = (g / k) tanh(kh).
double airy_phase_speed(double g, double h, double k);

// Rows k0..k1 of the tridiagonal system a_k x_{k-1} + b_k x_k + c_k x_{k+1}
// = d_k (a_k0 and c_k1 unread), by the Thomas algorithm from both ends to
// the middle row without pivoting (for a diagonally heavy matrix); each
// row's x is kept as out[k] = (p[k] q[k]) x_k. cp, dp, aq, dq: the sweeps'
// rows, overwritten. With a lead, the sweeps over many rows run as several
// segments at once, each from zero lead rows before its own, with the same
// values to the bit as single chains (lead 0); false where some segment had
// to be formed again from its predecessor's end (its lead too short for the
// rows' contraction). chain_steps, where given: the steps of the chains
// that ran one after another, those of segments formed again included
// (single chains: twice the longer sweep's rows).
bool solve_rows(const double* a, const double* b, const double* c, const double* d, double* cp, double* dp,
                double* aq, double* dq, int k0, int k1, const double* p, const double* q, double* out,
                int lead = 64, int* chain_steps = nullptr);

class solver {
public:
    // bed_z, eta0 and u0 hold one value per cell, as for the finite
    // volumes. Bad settings throw std::invalid_argument naming the value.
    solver(const settings& s, std::vector<double> bed_z, std::vector<double> eta0, std::vector<double> u0);

    double stable_dt(double cfl) const { return flow_.stable_dt(cfl); }
    double courant(double dt) const { return flow_.courant(dt); }
    // Between steps: the bed and the surface raised by dz per cell (a moving
    // seafloor), as the finite volumes take it; the source reads the bed
    // anew at every stage. The rise is the bed's over the step that follows:
    // its rate, dz / dt, and the change of that rate from the step before
    // (the bed's acceleration) enter the non-hydrostatic pressure.
    void move_bed(std::span<const double> dz);
    // The fastest wave of the shallow-water part, which bounds the step.
    fv::solver::wave_peak fastest_wave() const { return flow_.fastest_wave(); }

    // One step of dt > 0: the finite volumes' two stages with the dispersive
    // source in each, then the end zones, then the breaking flags.
    void step(double dt);

    double time() const { return flow_.time(); }
    std::int64_t steps() const { return flow_.steps(); }
    int cells() const { return flow_.cells(); }
    double dx() const { return flow_.dx(); }
    std::span<const double> h() const { return flow_.h(); }
    std::span<const double> hu() const { return flow_.hu(); }
    std::span<const double> bed() const { return flow_.bed(); }
    std::span<const double> surface() const { return flow_.surface(); }
    std::span<const double> velocities() const { return flow_.velocities(); }
    double dry_tolerance() const { return flow_.dry_tolerance(); }
    double level(int i) const { return flow_.level(i); }
    double velocity(int i) const { return flow_.velocity(i); }
    bool wet(int i) const { return flow_.wet(i); }
    double volume() const { return flow_.volume(); }

    // The zone of an end as laid.
    const zone_extent& zone(bool left) const { return left ? left_extent_ : right_extent_; }

    // Whether cell i runs without dispersion because it breaks.
    bool breaking(int i) const { return calm_[static_cast<std::size_t>(i)] == 0.0; }
    int breaking_cells() const;

    // The dispersive source D (m^2/s^2) of the present state, per cell.
    std::vector<double> dispersive_source();

private:
    // D from a stage of the finite volumes.
    class dispersion final : public fv::momentum_source {
    public:
        explicit dispersion(const settings& s);
        void rates(const fv::stage_view& stage, double* rate) override;
        // The breaking mask of the solver that owns it, handed over before
        // each step (so that a moved solver hands its own).
        void use(const std::vector<double>& calm) { calm_ = calm.data(); }
        // The bed's rate and acceleration per storage slot over the step, or
        // none while the bed stands still.
        void use_bed(const double* rate, const double* acceleration) {
            bed_rate_ = rate;
            bed_acceleration_ = acceleration;
        }

    private:
        void open_edge(const fv::stage_view& stage, bool left, double inv_dx, double inv_2dx, double inv_dx2);
        void set_lengths(const settings& s);
        void radial_rows(const fv::stage_view& stage, int k0, int k1, double inv_dx, double inv_dx2);
        passes::cell_lengths lengths() const;

        int n_;
        double dx_, g_, alpha_, fade_depth_, tol_;
        bool left_wall_, right_wall_;
        const double* calm_ = nullptr;  // per cell: 0 where it breaks, 1 elsewhere
        const double* bed_rate_ = nullptr;
        const double* bed_acceleration_ = nullptr;
        // The sweeps' segments: their lead, doubled while they do not meet
        // up to the longest that still cuts each sweep in two; the stages
        // left whose sweeps run as single chains.
        int lead_ = 32;
        int plain_stages_ = 0;
        // Per storage slot: bed slope and curvature, g zeta_x, centred u_x,
        // h^2 z_x, h^2 u^2 z_xx, 1 where it holds water and belongs to the
        // stage; per face after the slot: the mean depth cubed and u_x.
        std::vector<double> zx_, zxx_, v_, ux_, f_, curv_, ok_, h3_, uxf_;
        // The rows of the system and the Thomas algorithm's sweeps.
        std::vector<double> a_, b_, c_, d_, cp_, dp_, aq_, dq_, weight_;
        // Unequal cells: the grid's lengths per storage slot (passes::cell_lengths).
        bool stretched_ = false;
        bool radial_ = false;
        std::vector<double> inv_span_, inv_width_, inv_width2_, out_minus_, out_plus_, curve_minus_,
            curve_plus_, inv_face_;
    };

    void relax(const end_zone& zone, const std::vector<double>& weight, bool left);
    void lay_zone(const end_zone& z, bool left);
    void bed_motion(double dt);
    void update_breaking(double dt);

    int n_;
    double g_, tolerance_;
    breaking_rule rule_;
    end_zone left_zone_, right_zone_;
    std::vector<double> left_weight_, right_weight_;  // the target's weight per cell of each zone
    zone_extent left_extent_, right_extent_;
    // A generating zone's incident wave at each of its cells, tabulated:
    // sin(k s) and cos(k s), s the cell's distance from the end.
    std::vector<double> left_sin_, left_cos_, right_sin_, right_cos_;
    std::vector<double> target_level_, target_momentum_;  // a zone's target per cell, formed each step
    double left_still_ = 0, right_still_ = 0;         // still level at each end
    double left_k_ = 0, right_k_ = 0;                 // the incident wave's wavenumber
    double alpha_;
    bool stretched_ = false;                          // unequal cells
    std::vector<double> left_from_end_, right_from_end_;  // each cell centre's distance from each end's outer face
    std::vector<double> widths_;                          // unequal cells: each cell's width
    fv::solver flow_;
    std::vector<double> own_;     // 1 where a cell meets the criterion (with hysteresis), 0 elsewhere
    std::vector<double> calm_;    // 0 where a cell breaks (those and the cells within their reach), 1 elsewhere
    bool calm_clear_ = true;      // every cell of calm_ is 1

    std::vector<double> before_;  // the depths at the start of a step
    // A moving bed: the rise handed over before the step, and the bed's rate
    // and acceleration per storage slot (the ghosts' as their beds follow).
    std::vector<double> rise_, bed_rate_, bed_acceleration_;
    bool rise_given_ = false, bed_moving_ = false;
    bool left_reflects_ = false, right_reflects_ = false;
    double last_dt_ = 0;
    dispersion source_;
};

}  // namespace longwave::sgn
