/*
 * Turns a scenario in SI units into ready solver objects. The two staggered solvers, runup and
 * linear4, get centimetres and floats, with levels on nodes and velocities on the faces between
 * them. The two cell solvers, fv and sgn, share initial_cells and flow_settings, which stay in
 * metres and doubles with level and velocity at the same points. Order matters throughout: a
 * constant is formed from others already rounded to float, and the sgn zones are sized from the
 * starting cells before those are moved into the solver.
 */
#include "solver_setup.hpp"

#include "float_discipline.hpp"
#include "geometry.hpp"
#include "portable_math.hpp"
#include "error.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace longwave::runner {
namespace {

using scenario::bathymetry_kind;
using scenario::boundary_kind;
using scenario::initial_kind;

constexpr double cm_per_m = 100.0;
constexpr float pi_as_programs_hold_it = 3.141593f;  // the plane beach's 2 pi / period

// Multiplies in double and rounds once at the end, so 0.25 m becomes 25 with no rounding before
// the product.
float cm(double metres) { return f32(metres * cm_per_m); }

// The count of whole steps of dt in a pulse of `seconds`, held within the
// run: a pulse that outlasts the run (a huge count of periods, a tiny step)
// counts as steps + 1, never as a number an integer cannot hold.
std::int64_t pulse_steps(double seconds, double dt, std::int64_t steps) {
    // The 1e-9 rescues a quotient that rounding left just under a whole number: 2.9999999999
    // counts as 3 steps, where a bare floor would give 2.
    const double n = std::floor(seconds / dt + 1e-9);
    // The comparison is made in double before the cast, since casting a double beyond the
    // integer's range is undefined. With steps = 100, a quotient of 1e30 gives 101 and one of 40.7
    // gives 40.
    return n > static_cast<double>(steps) ? steps + 1 : static_cast<std::int64_t>(n);
}

// Fills just the fields that the end's kind uses. A wall, radiating or paddle end carries its kind
// alone and keeps the defaults for the rest.
runup_end runup_end_of(const scenario::boundary_settings& b, float dt, std::int64_t steps) {
    runup_end e;
    e.kind = b.kind;
    if (b.kind == boundary_kind::sine || b.kind == boundary_kind::pulse) {
        // The amplitude is rounded to float in cm before it is doubled: 0.5 m gives 50, then 100.
        e.forcing_height = f32(2.0 * d(cm(b.amplitude)));
        // 2 pi and the period are each rounded to float before the division, and the quotient is
        // rounded again. Forming it wholly in double could change the last bit of omega.
        e.omega = f32(d(f32(2.0 * d(pi_as_programs_hold_it))) / d(f32(b.period)));
        // A pulse is driven while the end of the step lies within its periods.
        e.last_driven_step = pulse_steps(b.periods * b.period, d(dt), steps);
        // The same limit in seconds, which does not depend on dt: 2 periods of 10 s at a step of
        // 0.5 s give a last driven step of 40 and a limit of 20 s.
        e.driven_until_s = b.periods * b.period;
    }
    // The series is kept in metres and double; series_level_cm converts a level after
    // interpolating it.
    if (b.kind == boundary_kind::series) {
        e.series_t = b.series_t;
        e.series_level = b.series_level;
    }
    return e;
}

}  // namespace

// Interpolates in metres first and rounds the result once, rather than interpolating between
// levels already rounded to float.
float series_level_cm(const runup_end& e, double t) { return cm(geometry::interpolate(e.series_t, e.series_level, t)); }

// Shifts from the solver's 1-based nodes to a 0-based vector, so depth_cm needs at least N + 1
// elements and its element 0 is never read. A depth of 250 at node 1 becomes -250 in element 0.
std::vector<float> bed_elevation_cm(const std::vector<float>& depth_cm, int N) {
    std::vector<float> bed(static_cast<std::size_t>(N));
    for (int i = 1; i <= N; ++i) bed[static_cast<std::size_t>(i - 1)] = -depth_cm[static_cast<std::size_t>(i)];
    return bed;
}

// dt cf and dt g n^2 (in cm and s: n^2 carries m^(-2/3), that is 100^(2/3)
// cm^(-2/3)) as the solver holds them, from the SI coefficient.
float dt_quadratic(const solver_constants& c, double cf) { return f32(d(c.dt) * d(f32(cf))); }
// Since 1 m is 100 cm, the change of unit divides n^2 by 100^(2/3), written as the cube root of
// 10000, about 21.54. With n = 0.03, g = 981 and dt = 1 the result is 981 * 0.0009 / 21.54, about
// 0.041.
float dt_manning(const solver_constants& c, double n_si) {
    const double n = d(f32(n_si));
    return f32(d(c.dt) * d(c.g) * (n * n) / cube_root(10000.0));
}

// Needs c.dx and c.g already set in cm, and changes nothing but the constants that contain dt, so
// it can be called again for a step of another length.
void set_runup_step(solver_constants& c, const scenario::scenario& sc, double dt) {
    c.dt = f32(dt);
    // Each factor is built from the rounded one before it: dt = 0.5 and dx = 100 give dt_dx =
    // 0.005, and g = 981 then gives g_dt_dx = 4.905. Forming g dt / dx in one go could round
    // differently.
    c.dt_dx = f32(d(c.dt) / d(c.dx));
    c.g_dt_dx = f32(d(c.g) * d(c.dt_dx));
    // Reads the c.dt assigned above, so it has to follow it. The constant of a law not in force is
    // left as it was.
    switch (sc.friction.kind) {
        case scenario::friction_kind::none: break;
        case scenario::friction_kind::quadratic: c.dt_cf = dt_quadratic(c, sc.friction.cf); break;
        case scenario::friction_kind::manning: c.dt_manning = dt_manning(c, sc.friction.n); break;
    }
}

void set_drag_along(runup_setup& r, const scenario::scenario& sc) {
    // An empty friction_along means one uniform coefficient, already held in dt_cf or dt_manning.
    if (r.friction_along.empty()) return;
    // Testing for manning alone is enough: set_up_runup fills friction_along only when there is
    // friction, so the other case is quadratic.
    const bool manning = sc.friction.kind == scenario::friction_kind::manning;
    // Face i lies between nodes i - 1 and i, so the first one is 2; elements 0 and 1 keep their
    // zero.
    for (std::size_t i = 2; i < r.friction_along.size(); ++i)
        r.drag_along[i] = manning ? dt_manning(r.constants, r.friction_along[i])
                                  : dt_quadratic(r.constants, r.friction_along[i]);
}

runup_setup set_up_runup(const scenario::scenario& sc) {
    const int N = sc.grid.nodes;
    runup_setup r(N);
    // A reference into r, so that set_drag_along, which is handed r, sees the constants filled in
    // here.
    solver_constants& c = r.constants;
    c.N = N;
    c.dx = cm(sc.grid.dx);
    c.g = cm(sc.model.g);
    c.inv_g = f32(1.0 / d(c.g));
    c.dry_limit = cm(sc.model.dry_limit);
    c.min_friction_depth = cm(sc.friction.min_depth);
    // Has to follow dx and g, which it divides and multiplies by, and come before the drag and the
    // ends, which read c.dt.
    set_runup_step(c, sc, sc.time.dt);
    switch (sc.friction.kind) {
        case scenario::friction_kind::none: r.momentum = momentum_law::frictionless; break;
        case scenario::friction_kind::quadratic: r.momentum = momentum_law::quadratic; break;
        case scenario::friction_kind::manning: r.momentum = momentum_law::manning; break;
    }
    // A profile is ignored when the friction kind is none, even if the scenario lists one.
    if (sc.friction.kind != scenario::friction_kind::none && !sc.friction.profile_x.empty()) {
        // N + 1 elements let the arrays be indexed by the face number itself, up to N.
        r.friction_along.assign(static_cast<std::size_t>(N + 1), 0.0);
        r.drag_along.assign(static_cast<std::size_t>(N + 1), 0.0f);
        for (int i = 2; i <= N; ++i)
            r.friction_along[static_cast<std::size_t>(i)] =
                geometry::interpolate(sc.friction.profile_x, sc.friction.profile_value, geometry::face_x(sc.grid, i));
        set_drag_along(r, sc);
    }
    r.shoreline_passes = sc.model.shoreline_passes;
    // The ends get the step as rounded to float, so a pulse's step count is taken with the same dt
    // as the constants.
    r.left = runup_end_of(sc.left, c.dt, sc.time.steps);
    r.right = runup_end_of(sc.right, c.dt, sc.time.steps);

    runup_state& s = r.state;
    const double dx_cm = d(c.dx);
    if (sc.bathymetry.kind == bathymetry_kind::parabolic_bay) {
        const scenario::bathymetry_settings& b = sc.bathymetry;
        // The tilt is passed as 0 unless the run starts tilted, so a bay with another kind of
        // start does not pick up an amplitude meant for that start.
        r.bay = exact::planar_bay_from(N, c.dx, b.centre * cm_per_m, cm(b.centre_depth), cm(b.half_width),
                                       cm(sc.initial.kind == initial_kind::tilted ? sc.initial.amplitude : 0.0), c.g);
        // The depths of a bay come from this call, as the loops that fill depth and depth_face
        // belong to the other branch. The last argument says whether the tilted start is wanted
        // too.
        exact::build_bay(s, *r.bay, sc.initial.kind == initial_kind::tilted);
        // The bay is needed above to build the state even when no exact output is asked for;
        // clearing it afterwards tells later code that there is none.
        if (!sc.output.exact) r.bay.reset();
    } else {
        for (int i = 1; i <= N; ++i) {
            // Distances are built from dx as rounded to float, with node 1 at 0.
            const double x_cm = static_cast<double>(i - 1) * dx_cm;
            if (sc.bathymetry.kind == bathymetry_kind::plane_beach) {
                // Formed in cm, as the plane-beach program forms its bed.
                const scenario::bathymetry_settings& b = sc.bathymetry;
                const double off = b.offshore_depth * cm_per_m, flat = b.flat_length * cm_per_m;
                // Depth is positive below still water and turns negative on land. With 5 m
                // offshore, a flat of 100 m and a slope of 0.05, the node at 150 m gets 500 - 0.05
                // * 5000 = 250 cm, and the one at 300 m gets -500 cm.
                s.depth[i] = f32(x_cm <= flat ? off : off - b.slope * (x_cm - flat));
            } else {
                s.depth[i] = cm(geometry::still_depth(sc.bathymetry, node_x_m(sc, i)));
            }
        }
        // A face takes the mean of its two nodes, so this has to wait until the loop above has
        // filled them all.
        for (int i = 2; i <= N; ++i) s.depth_face[i] = f32(0.5 * (d(s.depth[i]) + d(s.depth[i - 1])));
    }

    const scenario::initial_settings& w = sc.initial;
    switch (w.kind) {
        case initial_kind::tilted: break;  // built with the bay
        // Velocities are not touched here and stay as the state was constructed.
        case initial_kind::rest:
            for (int i = 1; i <= N; ++i) s.eta[i] = cm(w.level);
            break;
        case initial_kind::solitary: {
            const geometry::solitary_wave wave(sc);
            for (int i = 1; i <= N; ++i) {
                s.eta[i] = cm(wave.level(w, node_x_m(sc, i)));
                // The velocity belongs to the face, so the wave's level is worked out afresh at
                // the face's x instead of being taken from s.eta[i], which lies at the node. Node
                // 1 has no face before it, hence i >= 2.
                if (i >= 2) s.u[i] = cm(wave.velocity(wave.level(w, geometry::face_x(sc.grid, i))));
            }
            break;
        }
        case initial_kind::profile:
            for (int i = 1; i <= N; ++i) {
                s.eta[i] = cm(geometry::interpolate(w.profile_x, w.profile_level, node_x_m(sc, i)));
                if (i >= 2) s.u[i] = cm(geometry::interpolate(w.profile_x, w.profile_velocity, geometry::face_x(sc.grid, i)));
            }
            break;
    }
    // Both time levels start out equal. This copy has to come after the switch and the bay, or the
    // new arrays would miss the starting wave.
    for (int i = 1; i <= N; ++i) {
        s.eta_new[i] = s.eta[i];
        s.u_new[i] = s.u[i];
    }
    return r;
}

namespace {

// Translates an end for the cell solvers. The water function is set for series and paddle ends
// alone; the other kinds are described by their kind and the three wave numbers at the end.
fv::boundary fv_end_of(const scenario::boundary_settings& b) {
    fv::boundary e;
    switch (b.kind) {
        case boundary_kind::wall: e.kind = fv::boundary_kind::wall; break;
        case boundary_kind::radiating: e.kind = fv::boundary_kind::radiating; break;
        case boundary_kind::sine: e.kind = fv::boundary_kind::sine; break;
        case boundary_kind::pulse: e.kind = fv::boundary_kind::pulse; break;
        case boundary_kind::series:
            e.kind = fv::boundary_kind::series;
            // The lambda owns copies of the series, so it stays valid after the scenario is gone.
            e.water = [t = b.series_t, level = b.series_level, velocity = b.series_velocity](double time) {
                fv::end_water w;
                w.level = geometry::interpolate(t, level, time);
                // A series without velocities gives the level alone, and the flag tells the solver
                // so.
                w.has_velocity = !velocity.empty();
                if (w.has_velocity) w.velocity = geometry::interpolate(t, velocity, time);
                return w;
            };
            break;
        case boundary_kind::paddle:
            e.kind = fv::boundary_kind::paddle;
            // A paddle prescribes the velocity alone; w.level keeps its default and carries no
            // information.
            e.water = [t = b.series_t, velocity = b.series_velocity](double time) {
                fv::end_water w;
                w.velocity = geometry::interpolate(t, velocity, time);
                w.has_velocity = true;
                return w;
            };
            break;
    }
    // Copied for every kind, so on a wall these values mean nothing.
    e.amplitude = b.amplitude;
    e.period = b.period;
    e.periods = b.periods;
    return e;
}

// A name other than mc or vanleer gives minmod, without an error.
fv::limiter limiter_of(const std::string& name) {
    if (name == "mc") return fv::limiter::mc;
    if (name == "vanleer") return fv::limiter::vanleer;
    return fv::limiter::minmod;
}

}  // namespace

fv::settings flow_settings(const scenario::scenario& sc) {
    const int N = sc.grid.nodes;
    fv::settings f;
    f.cells = N;
    f.dx = sc.grid.dx;
    f.g = sc.model.g;
    f.dry_tolerance = sc.model.dry_limit;
    f.order = sc.model.order;
    f.lim = limiter_of(sc.model.limiter);
    switch (sc.friction.kind) {
        case scenario::friction_kind::none: f.friction = fv::friction_law::none; break;
        case scenario::friction_kind::quadratic: f.friction = fv::friction_law::quadratic; break;
        case scenario::friction_kind::manning: f.friction = fv::friction_law::manning; break;
    }
    // Both coefficients are copied whatever the law; f.friction decides which one counts.
    f.cf = sc.friction.cf;
    f.manning_n = sc.friction.n;
    // One coefficient per cell, taken at the node and stored from element 0, whereas set_up_runup
    // samples the same profile at the faces.
    if (sc.friction.kind != scenario::friction_kind::none && !sc.friction.profile_x.empty())
        for (int i = 1; i <= N; ++i)
            f.friction_along.push_back(geometry::interpolate(sc.friction.profile_x, sc.friction.profile_value,
                                                             geometry::node_x(sc.grid, i)));
    f.min_friction_depth = sc.friction.min_depth;
    f.left = fv_end_of(sc.left);
    f.right = fv_end_of(sc.right);
    f.geometry = sc.grid.geometry == scenario::grid_geometry::radial ? fv::grid_geometry::radial : fv::grid_geometry::plane;
    // Edges 0, 1 and 3 give widths 1 and 2. Without edges the loop does not run, and empty widths
    // stand for the uniform dx, as relaxation_zones also reads them.
    for (std::size_t i = 1; i < sc.grid.edges.size(); ++i) f.widths.push_back(sc.grid.edges[i] - sc.grid.edges[i - 1]);
    return f;
}

cell_state initial_cells(const scenario::scenario& sc) {
    const int N = sc.grid.nodes;
    // The vectors start at zero, which is the velocity that the rest and tilted cases rely on. Bed
    // is elevation, positive upwards, and levels are not clipped to it, so on dry ground eta can
    // lie below bed.
    std::vector<double> bed(static_cast<std::size_t>(N)), eta(bed.size()), u(bed.size());
    const scenario::initial_settings& w = sc.initial;
    const scenario::bathymetry_settings& b = sc.bathymetry;
    for (int i = 1; i <= N; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - 1);
        const double x = node_x_m(sc, i);
        bed[k] = -geometry::still_depth(b, x);
        switch (w.kind) {
            case initial_kind::rest: eta[k] = w.level; break;
            case initial_kind::solitary: {
                const geometry::solitary_wave wave(sc);
                eta[k] = wave.level(w, x);
                // Level and velocity share the same x here, so the level just computed can be
                // reused, unlike on the staggered grids.
                u[k] = wave.velocity(eta[k]);
                break;
            }
            case initial_kind::tilted: {
                // The exact planar surface at time zero, in SI and double.
                const double x_bay = x - b.centre;
                // The surface is a straight line that crosses zero where x_bay equals the
                // amplitude. With amplitude 0.5, centre depth 10 and half width 100, k2 is 0.001,
                // so at x_bay = 100 the level is (200 - 1) * 0.001 = 0.199 m.
                const double k2 = 2.0 * w.amplitude * b.centre_depth / (b.half_width * b.half_width);
                eta[k] = (2.0 * x_bay - 2.0 * w.amplitude) * k2;
                break;
            }
            case initial_kind::profile:
                eta[k] = geometry::interpolate(w.profile_x, w.profile_level, x);
                u[k] = geometry::interpolate(w.profile_x, w.profile_velocity, x);
                break;
        }
    }
    return {std::move(bed), std::move(eta), std::move(u)};
}

namespace {

// The exact bay beside a cell solver's run, where the scenario asks for it.
void add_exact_bay(const scenario::scenario& sc, std::optional<exact::planar_bay>& bay, runup_state& depths) {
    const scenario::bathymetry_settings& b = sc.bathymetry;
    // Otherwise bay stays empty and depths stay as constructed.
    if (sc.output.exact && b.kind == bathymetry_kind::parabolic_bay) {
        const float dx_cm = cm(sc.grid.dx);
        bay = exact::planar_bay_from(sc.grid.nodes, dx_cm, b.centre * cm_per_m, cm(b.centre_depth),
                                     cm(b.half_width), cm(sc.initial.amplitude), cm(sc.model.g));
        // False because the cell solver has its own start from initial_cells; what is wanted here
        // is the bay's depths.
        exact::build_bay(depths, *bay, false);
    }
}

// Chooses the zone's kind and width from the scenario alone. A sine end without a width is left at
// -1, because the wavelength needs the depth, which sgn_settings knows.
sgn::end_zone zone_of(const scenario::boundary_settings& b) {
    sgn::end_zone z;
    if (b.kind == boundary_kind::sine) {
        z.generating = true;
        z.amplitude = b.amplitude;
        z.period = b.period;
        z.width = b.relaxation_width ? *b.relaxation_width : -1.0;  // -1: one wavelength, found below
    } else if (b.kind == boundary_kind::radiating && b.relaxation_width) {
        z.width = *b.relaxation_width;
    }
    return z;
}

}  // namespace

fv_setup set_up_fv(const scenario::scenario& sc) {
    cell_state c = initial_cells(sc);
    // The vectors are moved into the solver, so c must not be read after this line.
    fv_setup r{fv::solver(flow_settings(sc), std::move(c.bed), std::move(c.eta), std::move(c.u)), std::nullopt,
               runup_state(sc.grid.nodes)};
    add_exact_bay(sc, r.bay, r.bay_depths);
    return r;
}

// Reads bed and eta of the end cells, so it must be called before the cells are moved into a
// solver.
sgn::settings sgn_settings(const scenario::scenario& sc, const cell_state& c) {
    sgn::settings s;
    s.flow = flow_settings(sc);
    s.alpha = sc.model.dispersion_alpha;
    s.dispersion_depth = sc.model.dispersion_depth;
    s.breaking.enabled = sc.model.breaking.enabled;
    s.breaking.onset = sc.model.breaking.onset;
    s.breaking.stop = sc.model.breaking.stop;
    s.breaking.reach = sc.model.breaking.reach;
    s.left_zone = zone_of(sc.left);
    s.right_zone = zone_of(sc.right);
    // A sine end's zone is one wavelength of its wave by the model's own
    // relation over the end cell's still depth, unless the scenario says.
    // (The reader refuses an open or driven end over dry ground.)
    const auto wavelength = [&](sgn::end_zone& z, std::size_t end, const char* side) {
        if (!z.generating) return;
        // Depth is starting level minus bed elevation: a level of 0.1 over a bed of -10 gives 10.1
        // m.
        const double depth = c.eta[end] - c.bed[end];
        // A width the scenario gave, zero included, is kept; just the -1 from zone_of goes on to
        // be replaced.
        if (z.width >= 0.0) return;
        const double k = sgn::wavenumber(sc.model.g, depth, 2.0 * std::numbers::pi / z.period, s.alpha);
        // Written as !(k > 0.0) so that a NaN is refused as well. An infinite k would pass that
        // test and give a zone of zero width, hence the second one.
        if (!(k > 0.0) || !std::isfinite(k))
            throw scenario::error_at(sc, std::string(side) + ".period",
                                     "the wave is too short for the sgn model's dispersion relation over the end "
                                     "cell's depth");
        // A wavenumber of 0.1 per metre gives a zone of about 62.8 m.
        z.width = 2.0 * std::numbers::pi / k;
    };
    // Without cells, size() - 1 would wrap round to a huge index.
    if (!c.bed.empty()) {
        wavelength(s.left_zone, 0, "left");
        wavelength(s.right_zone, c.bed.size() - 1, "right");
    }
    return s;
}

sgn_setup set_up_sgn(const scenario::scenario& sc) {
    cell_state c = initial_cells(sc);
    // Has to come before the next statement, which empties c.
    const sgn::settings s = sgn_settings(sc, c);
    sgn_setup r{sgn::solver(s, std::move(c.bed), std::move(c.eta), std::move(c.u)), std::nullopt,
                runup_state(sc.grid.nodes)};
    add_exact_bay(sc, r.bay, r.bay_depths);
    return r;
}

std::vector<relaxation_zone> relaxation_zones(const scenario::scenario& sc) {
    std::vector<relaxation_zone> zones;
    if (sc.model.kind != scenario::model_kind::sgn) return zones;
    // Builds a whole solver just to read the zones it lays, so the reported extents are the
    // solver's own. It costs a full set-up and throws the same errors as one.
    const sgn_setup r = set_up_sgn(sc);
    const fv::settings f = flow_settings(sc);
    const int N = sc.grid.nodes;
    const double first_width = f.widths.empty() ? sc.grid.dx : f.widths.front();
    const double last_width = f.widths.empty() ? sc.grid.dx : f.widths.back();
    // The grid's outer edges lie half a cell beyond the end nodes: with node 1 at 0 and a first
    // width of 2, outer_left is -1.
    const double outer_left = node_x_m(sc, 1) - 0.5 * first_width, outer_right = node_x_m(sc, N) + 0.5 * last_width;
    for (const bool left : {true, false}) {
        const sgn::zone_extent& e = r.solver.zone(left);
        // An end without a zone gets no entry, so the result holds none, one or two, the left one
        // first.
        if (e.cells == 0) continue;
        relaxation_zone z;
        z.left = left;
        z.generating = (left ? sc.left.kind : sc.right.kind) == boundary_kind::sine;
        // The x range follows the cells covered, while x_zero follows the width, and the two may
        // differ. From outer_left = -1, covered = 20 and width = 19.5 put x_to at 19 and x_zero at
        // 18.5.
        z.x_from = left ? outer_left : outer_right - e.covered;
        z.x_to = left ? outer_left + e.covered : outer_right;
        z.x_zero = left ? outer_left + e.width : outer_right - e.width;
        z.cells = e.cells;
        z.extent = e;
        zones.push_back(z);
    }
    return zones;
}

// Does not test whether the zone was in fact shortened; the caller decides that before using the
// sentence.
std::string shortened_zone_text(const relaxation_zone& z) {
    const std::string side = z.left ? "left" : "right";
    return "the " + side + " end's relaxation zone is shortened from " + scenario::significant_text(z.extent.asked) +
           " m to " + scenario::significant_text(z.extent.width) + " m (x from " +
           scenario::significant_text(z.x_from) + " to " + scenario::significant_text(z.x_to) +
           " m): beyond it the water is shallower than " + scenario::significant_text(z.extent.least_depth) +
           " m, half the end's depth, where relaxing it towards the end's " +
           (z.generating ? "incident wave" : "still water") + " would reach the shore (" + side +
           ".relaxation_width sets the width asked)";
}

std::string narrow_zone_text(const relaxation_zone& z) {
    // Undoes the share to get the end's depth back from the least depth allowed: at one half, 5 m
    // gives 10 m.
    const double depth = z.extent.least_depth / sgn::zone_depth_share;
    // For a depth of 10 m, a width of 20 or more gives no text, 15 gives the milder sentence at
    // the end and 8 the stronger one. A NaN width also gives no text.
    if (!(z.extent.width < 2.0 * depth)) return {};
    const std::string side = z.left ? "left" : "right";
    const std::string start = "the " + side + " end's relaxation zone is " + scenario::significant_text(z.extent.width) +
                              " m wide, ";
    const std::string asked = " (" + side + ".relaxation_width sets the width asked)";
    if (z.extent.width < depth)
        return start + "narrower than the water at the end (" + scenario::significant_text(depth) +
               " m deep): blended over less than the depth, " +
               (z.generating ? "a zone sends a wrong wave (crests up to 10 times the amplitude, or a run that blows up)"
                             : "a sponge stirs the water it should calm (or stops the run unstable)") +
               asked;
    return start + "less than twice the water's depth at the end (" + scenario::significant_text(depth) +
           " m): zones from one to two depths wide sent waves up to 2 % higher than a zone a wavelength wide" + asked;
}

linear4_setup set_up_linear4(const scenario::scenario& sc) {
    const int N = sc.grid.nodes;
    linear4_setup r(N);
    linear4::channel_constants& c = r.constants;
    // These three are rounded to float first, and the factors below are formed from the rounded
    // values, momentum_factor from the rounded continuity_factor.
    const float dt = f32(sc.time.dt);
    const float dx = cm(sc.grid.dx);
    const float g = cm(sc.model.g);
    c.N = N;
    c.continuity_factor = f32(d(dt) / d(dx));
    c.momentum_factor = f32(d(g) * d(c.continuity_factor));
    c.inv_g = f32(1.0 / d(g));
    // A radiating left end shares the driven kind: its last_forced_step of 0 comes before step 1,
    // so it radiates from the start.
    c.left = sc.left.kind == boundary_kind::wall ? linear4::left_end::wall : linear4::left_end::driven_then_radiating;
    c.right = sc.right.kind == boundary_kind::wall ? linear4::right_end::wall : linear4::right_end::radiating;
    switch (sc.left.kind) {
        case boundary_kind::wall:
        case boundary_kind::radiating:
        case boundary_kind::series:
        case boundary_kind::paddle: c.last_forced_step = 0; break;  // refused for this model by the reader
        case boundary_kind::sine: c.last_forced_step = linear4::always_driven; break;
        // The count is one more than in runup_end_of because the level is taken at the start of a
        // step, not its end. A pulse of 20 s at dt = 0.5 has 40 whole steps, and step 41 starts at
        // exactly 20 s, so it is still driven.
        case boundary_kind::pulse:
            // The level at the start of step mo is driven while (mo - 1) dt
            // lies within the pulse's periods.
            c.last_forced_step = pulse_steps(sc.left.periods * sc.left.period, d(dt), sc.time.steps) + 1;
            break;
    }
    if (sc.left.kind == boundary_kind::sine || sc.left.kind == boundary_kind::pulse) {
        c.forcing_amplitude = cm(sc.left.amplitude);
        // Here 2 pi is formed in double and then rounded, unlike the runup solver's, which starts
        // from a pi of seven digits.
        c.two_pi_dt = f32(d(f32(2.0 * 3.14159265358979323846)) * d(dt));
        c.inv_period = f32(1.0 / d(f32(sc.left.period)));
    }

    linear4::channel_state& s = r.state;
    for (int i = 1; i <= N; ++i) s.depth[i] = cm(geometry::still_depth(sc.bathymetry, node_x_m(sc, i)));
    const scenario::initial_settings& w = sc.initial;
    for (int i = 1; i <= N; ++i) {
        const double x = node_x_m(sc, i), xf = geometry::face_x(sc.grid, i);
        switch (w.kind) {
            case initial_kind::rest: s.eta[i] = cm(w.level); break;
            case initial_kind::solitary: {
                const geometry::solitary_wave wave(sc);
                s.eta[i] = cm(wave.level(w, x));
                // As in set_up_runup, the velocity comes from the level at the face xf, not from
                // the node's level, and face 1 is skipped.
                if (i >= 2) s.u[i] = cm(wave.velocity(wave.level(w, xf)));
                break;
            }
            case initial_kind::profile:
                s.eta[i] = cm(geometry::interpolate(w.profile_x, w.profile_level, x));
                if (i >= 2) s.u[i] = cm(geometry::interpolate(w.profile_x, w.profile_velocity, xf));
                break;
            case initial_kind::tilted: break;  // refused for this model by the reader
        }
        s.eta_new[i] = s.eta[i];
        s.u_new[i] = s.u[i];
    }
    // Called once the depths and the start are in place, with the same rounded g in cm that the
    // constants were formed from.
    linear4::set_right_admittance(s, g);
    return r;
}

}  // namespace longwave::runner
