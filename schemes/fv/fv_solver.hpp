// A finite-volume solver of the nonlinear shallow-water equations in
// conservative form, h_t + (hu)_x = 0 and (hu)_t + (hu^2 + g h^2/2)_x =
// -g h z_x, on a row of cells with a moving shoreline: hydrostatic
// reconstruction at the faces with an HLL flux, a limited linear
// reconstruction of the surface, the depth and the velocity, and Heun's
// two-stage Runge-Kutta step (docs/fv_scheme.md derives each rule).
//
// Cell i (0-based, i = 0..N-1) is centred at x_i = i dx, so the domain is
// [-dx/2, (N-1) dx + dx/2]. SI units throughout. State and arithmetic are
// double; every expression is evaluated in the order written, without
// contraction, so that a run gives the same bits on every compiler and
// optimisation level. A step does no I/O and allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace longwave::fv {

enum class limiter { minmod, mc, vanleer };

// wall: reflects. radiating: lets waves leave over still water at the end
// cell's initial level and depth. sine: an incident wave of level
// amplitude sin(2 pi t / period) enters over that still water while outgoing
// waves leave. pulse: as sine for `periods` periods, then radiating.
// series: the water outside the end is given as a function of time (a
// measured or computed series): its level, and its velocity where given;
// without a velocity the end cell's outgoing Riemann invariant fixes it.
// paddle: a piston wave maker, a wall that moves with a given velocity (the
// series' velocity; its level is not read): the water outside mirrors the
// end cell's about the moving face, so that the end face carries the
// piston's velocity and reflects what comes back to it. The face stays
// where it is (a stroke small against the cells).
enum class boundary_kind { wall, radiating, sine, pulse, series, paddle };

// The water just outside a series end at a time.
// The bed moved so far beside a wet cell's water that the depth cannot be
// kept: the cell (0-based) and its rise, m.
struct bed_beyond_depth : std::range_error {
    bed_beyond_depth(int c, double r) : std::range_error("the bed's rise leaves no depth"), cell(c), rise(r) {}
    int cell;
    double rise;
};

struct end_water {
    double level = 0;     // m
    double velocity = 0;  // m/s, towards larger x; used where has_velocity
    bool has_velocity = false;
};

struct boundary {
    boundary_kind kind = boundary_kind::wall;
    double amplitude = 0;  // m (sine, pulse)
    double period = 0;     // s (sine, pulse), > 0 for those
    double periods = 1;    // pulse: periods driven before the end radiates
    std::function<end_water(double)> water = nullptr;  // series, paddle: the water outside the end at time t (s)
};

enum class friction_law { none, quadratic, manning };

// plane: x is distance along a channel of unit width. radial: x is the
// distance r from a centre, the waves spread as circles; cell 0 is the half
// cell [0, dx/2] about the centre and cell i >= 1 the ring [(i - 1/2) dx,
// (i + 1/2) dx]. The left end is the centre and must be a wall.
enum class grid_geometry { plane, radial };

// What a source of momentum added to the stages of a step sees of a
// stage: the surface w, depth h, velocity u and bed z per storage slot
// (cell i at slot i + solver::ghosts, the ghosts of the stage filled), the
// cells the stage updates, and the stage's time. Cells outside first..last
// may hold stale stage values and are not to be read.
struct stage_view {
    const double* w;
    const double* h;
    const double* u;
    const double* z;
    int first, last;
    double time;
};

// A momentum source: (hu)_t = (the shallow-water terms) + rate. Each stage
// asks it for the rate of cells first..last from the stage's own state and
// adds the rate times its share of the step to the momentum (after the
// shallow-water update of the stage, before the velocity is formed), so
// that the source is integrated by the same two-stage rule as the fluxes.
class momentum_source {
public:
    virtual void rates(const stage_view& stage, double* rate) = 0;  // rate[i], cell i in first..last (m^2/s^2)

protected:
    ~momentum_source() = default;
};

struct settings {
    int cells = 0;                // N >= 2
    double dx = 0;                // m, > 0
    double g = 9.81;              // m/s^2
    double dry_tolerance = 1e-6;  // m: a cell holding less is dry (no velocity, no momentum)
    // m: below this depth (when it exceeds dry_tolerance) the velocity is
    // desingularised, u = 2 h hu / (h^2 + d^2), and the momentum set to h u.
    // Off by default: zeroing below the dry tolerance already keeps thin
    // layers calm, and damping them slows fronts and leaves films behind.
    double velocity_depth = 0;
    int order = 2;  // 1: first order, forward Euler; 2: limited reconstruction, Heun
    limiter lim = limiter::minmod;
    friction_law friction = friction_law::none;
    double cf = 0;                    // quadratic: (hu)_t = -cf |u| u
    double manning_n = 0;             // manning: (hu)_t = -g n^2 |u| u / h^(1/3), s/m^(1/3)
    // m: lower bound of the depth in the friction term. The drag is
    // semi-implicit, so any positive bound is stable; the dry tolerance is
    // the one that means the same at every scale.
    double min_friction_depth = 1e-6;
    // A coefficient per cell (cf or manning_n, by the law) in place of the
    // one above: friction that varies along the transect. Empty: uniform.
    std::vector<double> friction_along;
    boundary left, right;
    grid_geometry geometry = grid_geometry::plane;
    // Unequal cells (plane only): the width of each cell, m, N values > 0;
    // empty for N cells of dx. Cell 0 is then centred at x = 0 and cell i at
    // the sum of the widths before it plus half its own, less half of cell
    // 0's; dx stays the reference length of Courant numbers and time steps
    // (a step is stable below cfl times the smallest of width / (|u| + c)).
    std::vector<double> widths;
};

// Whether an end reflects (a wall, fixed or moving): the water, the bed
// and the widths beyond it are mirrored.
inline bool reflects(const boundary& b) { return b.kind == boundary_kind::wall || b.kind == boundary_kind::paddle; }

class solver {
public:
    // bed_z, eta0 and u0 hold one value per cell. Where the level lies below
    // the bed the cell starts dry (its level on the bed, no velocity). Bad
    // settings or sizes throw std::invalid_argument naming the value.
    solver(const settings& s, std::vector<double> bed_z, std::vector<double> eta0, std::vector<double> u0);

    // cfl dx / max over wet cells of (|u| + sqrt(g h)) (on a radial grid or
    // unequal cells, of that times dx / width); infinity when no cell is
    // wet. A Courant number of 0.9 or less keeps the step stable.
    double stable_dt(double cfl) const;

    // dt max (|u| + sqrt(g h)) / dx over the wet cells: the Courant number of
    // a step of dt from the present state.
    double courant(double dt) const;

    // The fastest wave of the present state, |u| + sqrt(g h) (m/s), and the
    // first wet cell (0-based) that carries it; cell -1 and speed 0 when no
    // cell is wet.
    struct wave_peak {
        double speed = 0;
        int cell = -1;
    };
    wave_peak fastest_wave() const;

    // One step of dt > 0: Heun's two stages (forward Euler at first order),
    // then the semi-implicit friction over the whole step.
    void step(double dt);
    // The same step with a momentum source in each stage.
    void step(double dt, momentum_source& source);

    // Sets cell i to the given surface (on the bed where it lies below) and
    // momentum, with the velocity and dryness rules of the solver: for an
    // end zone that relaxes the water towards a given wave.
    void assign(int i, double level, double momentum);
    // The same for cells first..last at once, each blended first: weight[i]
    // of the target (level[i], momentum[i]) and 1 - weight[i] of its own
    // level and momentum (arrays per cell, 0..N-1); a weight of 0 leaves the
    // cell as it is.
    void relax(int first, int last, const double* weight, const double* level, const double* momentum);

    // Moves the bed of each cell up by dz (one value per cell, m) between
    // steps, and the water column with it: the surface rises by the same
    // dz, every cell keeps its momentum and its depth (to the rounding of
    // w - z), so the volume is kept, a dry cell stays dry and a lake lifted
    // as a whole stays at rest to the bit. The ghosts' beds follow by the
    // same rule as at the start, and the still water outside an open end
    // moves with its end cell. Bad sizes or values throw
    // std::invalid_argument. A rise whose rounding takes a wet cell's water
    // away (the bed moved far beyond its depth) throws bed_beyond_depth,
    // the cells moved.
    void move_bed(std::span<const double> dz);

    double time() const { return time_; }
    std::int64_t steps() const { return steps_; }
    int cells() const { return n_; }
    double dx() const { return dx_; }

    // Per cell, 0..N-1.
    std::span<const double> h() const { return {cur_.h.data() + ghosts, static_cast<std::size_t>(n_)}; }
    std::span<const double> hu() const { return {cur_.hu.data() + ghosts, static_cast<std::size_t>(n_)}; }
    std::span<const double> bed() const { return {z_.data() + ghosts, static_cast<std::size_t>(n_)}; }
    // The evolved surface h + z (the bed's own level where dry only to
    // within the film a dry cell keeps: level() gives the bed there) and
    // the velocity as velocity() gives it.
    std::span<const double> surface() const { return {cur_.w.data() + ghosts, static_cast<std::size_t>(n_)}; }
    std::span<const double> velocities() const { return {cur_.u.data() + ghosts, static_cast<std::size_t>(n_)}; }
    double dry_tolerance() const { return tol_; }

    // h + z, or the bed where the cell is dry (holds less than the dry
    // tolerance).
    double level(int i) const;
    // hu / h (desingularised below velocity_depth); 0 where dry.
    double velocity(int i) const;
    // Whether the cell holds at least the dry tolerance.
    bool wet(int i) const;
    // The sum of h dx over the cells; radial: of h times the cell's area
    // per radian (dx^2 / 8 at the centre, r dx elsewhere), m^3 per radian.
    double volume() const;

    // Two ghost cells beyond each end carry the boundary condition into the
    // reconstruction; storage index k = i + ghosts.
    static constexpr int ghosts = 2;

private:

    // A stage's state: the surface w = h + z and the momentum hu are evolved;
    // h = w - z and u follow from them.
    struct state {
        std::vector<double> w, hu, h, u;
    };

    struct open_end {
        double still_level = 0;  // w outside the end
        double still_depth = 0;
        double still_celerity = 0;
    };

    // Cell indices first..last.
    struct extent {
        int first, last;
    };

    void set_ghost_beds();
    void set_cell_weights(const std::vector<double>& widths);
    void fill_ghosts(state& s, double t) const;
    void fill_left(state& s, double t) const;
    void fill_right(state& s, double t) const;
    extent wet_extent(const state& s) const;
    void spatial_operator(state& s, int first, int last, double dt);
    double incident_level(const boundary& b, double t) const;
    void given_ghost(state& s, int inner, int ghost_a, int ghost_b, const end_water& water, double outward) const;
    void open_ghost(state& s, int inner, int ghost_a, int ghost_b, const open_end& end, double eta_in,
                    double outward) const;
    void paddle_ghost(state& s, int inner, int outward_step, double paddle_velocity) const;
    wave_peak largest_speed(extent cells) const;
    void keep_wave_speeds(extent cells);
    void advance(double dt, momentum_source* source);
    void source_rates(momentum_source& source, const state& from, int first, int last, double time);
    void apply_rates(state& to, int first, int last, double share);

    int n_;
    double dx_, g_, tol_, eps_;
    int order_;
    limiter lim_;
    friction_law friction_;
    double friction_coefficient_;  // cf, or g n^2
    double min_friction_depth_;
    boundary left_, right_;
    open_end left_end_, right_end_;
    double time_ = 0;
    std::int64_t steps_ = 0;

    std::vector<double> z_;
    state cur_, stage_;
    // The pressure and bed term of each cell (storage index), from the
    // reconstruction: all its face values the update reads.
    std::vector<double> pressure_bed_;
    // Per face f = 0..N, between cells f-1 and f: the mass flux and the
    // momentum flux less the pressure of the face depth seen from the left
    // (dm) and from the right (dp) cell.
    std::vector<double> mass_, dm_, dp_;
    std::vector<double> theta_;  // draining factor per cell (storage index)
    // |u| + sqrt(g h) of each wet cell (0 where dry) as the last step left
    // it, and the largest of them: the Courant number and the stable step
    // read it without a pass of their own.
    std::vector<double> speed_;
    // The peak is mutable for assign(): found again when next read.
    mutable wave_peak fastest_;
    mutable bool peak_stale_ = false;
    std::vector<double> drag_k_;  // cf or g n^2 per cell (storage index)
    bool uniform_drag_ = true;    // the same double in every cell
    // A radial grid or one of unequal cells weighs each cell's faces and
    // terms (set_cell_weights; storage index); a plane grid of equal cells
    // has none of these and runs the passes without weights.
    bool radial_ = false, stretched_ = false, weighted_ = false;
    std::vector<double> face_right_, face_left_, face_source_, area_, speed_factor_;
    std::vector<double> slope_minus_, slope_plus_;  // unequal cells only

    std::vector<double> rate_;   // a momentum source's rate per cell
};

}  // namespace longwave::fv
