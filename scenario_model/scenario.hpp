// The scenario model: everything a run of the longwave tool needs to know,
// resolved (every default filled in) and checked. Values are in SI units as
// the user wrote them (m, s, m/s^2); the solvers convert them to their own
// units when they set up. Nothing here reads a file or runs a step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace longwave::scenario {

enum class model_kind { runup, linear4, fv, sgn };

// The extremes that the run log reports: over the wet interior nodes (as the
// plane-beach log does) or over every interior node (as the bay's does).
enum class extremes_over { wet, all };

// The Courant number of the finite volumes' adaptive step when the scenario
// gives no time.dt.
inline constexpr double default_cfl = 0.9;

// The finite volumes' own default dry limit: they need no large one (a dry
// cell only loses its velocity), and a smaller one lets the run-up tongue
// count as wet as far as it reaches (docs/fv_scheme.md, the choice of the
// defaults).
inline constexpr double fv_dry_limit = 1e-5;

// sgn: a cell breaks (runs without dispersion) from where its surface rises
// faster than onset sqrt(g h) until it rises slower than stop sqrt(g h);
// the cells within reach local depths of it break with it.
struct breaking_settings {
    bool enabled = true;
    double onset = 0.65;
    double stop = 0.15;
    double reach = 2.0;

    bool operator==(const breaking_settings&) const = default;
};

struct model_settings {
    model_kind kind = model_kind::runup;
    double g = 9.81;              // m/s^2
    double dry_limit = 1e-4;      // m: total depth below which a node is dry (the reader's default for fv: fv_dry_limit)
    int shoreline_passes = 1;     // runup: passes of the flooding rule per step (1 or 2)
    // fv and sgn (the hyperbolic part of sgn is the fv step)
    int order = 2;                       // 1 or 2
    std::string limiter = "mc";          // "minmod", "mc", "vanleer"
    // runup, fv and sgn: steps from this Courant number, each record step
    // of time.dt cut into as many as it asks; fv and sgn without time.dt:
    // default_cfl.
    std::optional<double> cfl;
    // sgn only
    double dispersion_alpha = 1.159;     // 1: the original equations; the default is the published optimum
    double dispersion_depth = 0.01;      // m: no dispersion in thinner water, all of it from twice this depth
    breaking_settings breaking;

    bool operator==(const model_settings&) const = default;
};

// plane: x is the distance along a channel; radial: x is the distance r
// from a centre at x = 0, about which the waves spread as circles (finite
// volumes only, with a wall at the centre).
enum class grid_geometry { plane, radial };

// uniform: nodes at x = (i - 1) dx. edges: cells between given edges, the
// first at x = 0; generated: such edges from the bed by a rule (finite
// volumes only, plane). A cell's node is its centre.
enum class grid_spacing { uniform, edges, generated };

struct grid_settings {
    int nodes = 0;   // >= 5; the cells of a grid of edges
    double dx = 0;   // m, > 0; the narrowest cell of a grid of edges
    grid_geometry geometry = grid_geometry::plane;
    grid_spacing spacing = grid_spacing::uniform;
    // edges and generated: the cells' edges (m, rising strictly from 0) and
    // centres, resolved.
    std::vector<double> edges, centres;
    std::filesystem::path file;  // edges: the CSV they were read from, if any
    // generated: cells of dx_min where the still depth is below
    // shallow_depth and on land, elsewhere dx_min sqrt(h / shallow_depth)
    // (the Courant number sqrt(g h) dt / dx of the deep cells is that of
    // the shallow ones), neighbours differing by at most max_ratio, over
    // [0, length].
    double dx_min = 0;         // m
    double shallow_depth = 0;  // m
    double max_ratio = 1.1;
    double length = 0;         // m

    bool operator==(const grid_settings&) const = default;
};

struct time_settings {
    double dt = 0;       // s, > 0 (with model.cfl: the record step, cut into the solver's steps)
    std::int64_t steps = 0;  // >= 1; from time.duration / dt when given so
    std::optional<double> duration;  // s, as written, when the user gave it

    bool operator==(const time_settings&) const = default;
};

enum class bathymetry_kind { plane_beach, parabolic_bay, flat, profile };

struct bathymetry_settings {
    bathymetry_kind kind = bathymetry_kind::flat;
    // plane_beach: depth offshore_depth for x < flat_length, then rising with
    // slope (rise over run) towards larger x; depth = offshore_depth -
    // slope * (x - flat_length), negative on land.
    double offshore_depth = 0;  // m
    double flat_length = 0;     // m
    double slope = 0;           // dimensionless, > 0
    // parabolic_bay: depth = centre_depth * (1 - ((x - centre) / half_width)^2)
    double centre_depth = 0;  // m
    double half_width = 0;    // m
    double centre = 0;        // m, abscissa of the bay's axis
    // flat
    double depth = 0;  // m
    // profile: CSV of x (m) and bed elevation z (m, positive up); depth = -z,
    // interpolated linearly onto the grid.
    std::filesystem::path file;        // as resolved (absolute or relative to the scenario)
    std::vector<double> profile_x;     // read from file
    std::vector<double> profile_value;

    bool operator==(const bathymetry_settings&) const = default;
};

enum class initial_kind { rest, solitary, tilted, profile };

struct initial_settings {
    initial_kind kind = initial_kind::rest;
    double level = 0;  // rest: still-water level, m
    // solitary: eta = height sech^2(gamma (x - crest) / d), gamma =
    // sqrt(3 height / (4 d)), d the still depth at the crest; u towards the
    // direction given, by the velocity law: "long_wave", u = sqrt(g/d) eta,
    // or "permanent_form", u = c eta / (d + eta) with c = sqrt(g (d +
    // height)), the velocity of a wave that travels unchanged at c.
    double height = 0;       // m
    double crest = 0;        // m
    std::string direction = "right";  // "right" (towards larger x) or "left"
    std::string velocity_law = "long_wave";  // "long_wave" or "permanent_form"
    // tilted: the parabolic bay's planar surface at time zero, with the
    // bay's parameter B (m); needs bathymetry parabolic_bay.
    double amplitude = 0;  // m
    // profile: CSV of x (m), level (m) and velocity (m/s)
    std::filesystem::path file;
    std::vector<double> profile_x, profile_level, profile_velocity;

    bool operator==(const initial_settings&) const = default;
};

enum class boundary_kind { wall, radiating, sine, pulse, series, paddle };

struct boundary_settings {
    boundary_kind kind = boundary_kind::wall;
    double amplitude = 0;  // m (sine, pulse)
    double period = 0;     // s (sine, pulse)
    double periods = 1;    // pulse: number of periods driven before it radiates
    // series: the level (m) at the end node at times t (s), and the velocity
    // (m/s, towards larger x) there where it is given (empty otherwise); t
    // rises strictly and covers the run, values between are interpolated
    // linearly. From a CSV file of t, level and velocity, or inline arrays.
    // paddle: a piston wave maker's velocity (m/s, towards larger x) at
    // times t, in series_t and series_velocity (series_level stays empty);
    // from a CSV file of t and velocity, or inline arrays.
    std::filesystem::path file;
    std::vector<double> series_t, series_level, series_velocity;
    // sgn, sine and radiating ends: the width (m) of the zone next to the
    // end in which the water is relaxed towards the incident wave (sine) or
    // still water (radiating). Unset: one wavelength of the incident wave
    // for a sine end, no zone for a radiating one.
    std::optional<double> relaxation_width;

    bool operator==(const boundary_settings&) const = default;
};

enum class friction_kind { none, quadratic, manning };

struct friction_settings {
    friction_kind kind = friction_kind::none;
    double cf = 0;         // quadratic: dimensionless drag coefficient
    double n = 0;          // manning: s/m^(1/3)
    double min_depth = 1e-4;  // m: lower bound of the depth in the friction term; the reader's default is model.dry_limit
    // A coefficient that varies along the transect: cf or n (by the law) at
    // profile_x, interpolated linearly onto the grid; empty for one value
    // everywhere (cf or n above).
    std::filesystem::path file;  // as resolved, when the profile came from a CSV file
    std::vector<double> profile_x, profile_value;

    bool operator==(const friction_settings&) const = default;
};

enum class source_kind { none, table, okada };

// A moving seafloor (finite volumes only). The water column moves with the
// bed: each cell keeps its depth, so the level rises and falls with it.
struct source_settings {
    source_kind kind = source_kind::none;
    // table: the bed's displacement dz (m, positive up) at times t (s) and
    // abscissae x (m), both rising strictly; dz[j * x.size() + i] is at t[j],
    // x[i]. Linear in both between the points and held beyond them. The bed
    // at time t is the bathymetry's moved by dz(t, x) - dz(0, x). From a CSV
    // file of t, x, dz (the rows of one time together, every time over the
    // same x) or inline arrays (dz one array per time).
    std::filesystem::path file;
    std::vector<double> t, x, dz;
    // okada: a dislocation of a fault infinitely long along strike (plane
    // strain) in an elastic half-space, its up-dip edge top_depth below the
    // bed at abscissa top_x, dipping by dip degrees towards larger x
    // (dips_towards "right") or smaller x ("left") over width m down-dip;
    // the hanging wall slips by slip m at rake degrees (90: thrust, -90:
    // normal; only the dip-slip part, slip sin(rake), moves the bed up or
    // down). Reached at once (rise_time 0) or linearly over rise_time s.
    double top_x = 0;      // m
    double top_depth = 0;  // m, > 0
    double dip = 0;        // degrees, (0, 90]
    double width = 0;      // m, > 0
    double slip = 0;       // m
    double rake = 90;      // degrees
    std::string dips_towards = "right";
    double rise_time = 0;  // s, >= 0

    bool operator==(const source_settings&) const = default;
};

enum class text_layout {
    level_velocity,  // LEVEL.dat (x km, level cm: E14.4) and VELOCITY.dat (list-directed cm/s)
    level_exact,     // LEVEL_ANALYTIC_PARAB.dat (km, level, exact) and level_analytic.dat (km, exact)
    level_list,      // f_higher.dat: the level of every node_stride-th node, list-directed
};

enum class run_log { beach, bay, channel };

// output.runup_depth by default, in units of model.dry_limit.
inline constexpr double runup_depth_per_dry_limit = 10.0;

struct gauge_settings {
    std::string name;  // default "gauge1", "gauge2", ...
    double x = 0;      // m, inside the grid; recorded between the nodes around it

    bool operator==(const gauge_settings&) const = default;
};

struct output_settings {
    // Snapshot at step m when m >= snapshot_first and (m - snapshot_first) %
    // snapshot_interval == 0; or exactly at snapshot_steps when that is given.
    std::int64_t snapshot_interval = 100;
    std::int64_t snapshot_first = 100;
    std::vector<std::int64_t> snapshot_steps;
    int node_stride = 1;  // level_list only
    text_layout text = text_layout::level_velocity;
    bool text_enabled = true;
    bool netcdf_enabled = true;
    std::vector<gauge_settings> gauges;
    std::int64_t gauge_interval = 1;  // steps
    bool exact = false;  // the exact solution beside the computed one (parabolic bay, tilted)
    run_log log = run_log::beach;
    std::int64_t progress_interval = 100;  // steps between progress lines in the log
    // The envelope and the summary's extremes count the steps that end after
    // this time (s): a driven wave's steady swing without its start.
    double extremes_after = 0;
    double probe_x = 0;  // bay log: x (m) of the node whose levels the progress line shows
    // The shoreline of the run-up is the last node whose water column is at
    // least this deep (m); by default 10 * model.dry_limit, so that the film
    // a wet/dry rule leaves on the beach is not taken for the sea.
    double runup_depth = 1e-3;
    // A node's arrival time is the first step at which its level stands more
    // than this (m) from the datum while it is under runup_depth of water.
    double arrival_level = 0.01;

    bool operator==(const output_settings&) const = default;
};

// Where a key was written: 1-based line and column, 0 when it was not.
struct source_position {
    int line = 0;
    int column = 0;
    // The --set assignment ("--set time.dt=0.05") that gave the value instead
    // of the file; empty when the file did.
    std::string assignment;

    bool operator==(const source_position&) const = default;
};

struct scenario {
    std::string title;
    std::filesystem::path source;  // the file it was read from
    model_settings model;
    grid_settings grid;
    time_settings time;
    bathymetry_settings bathymetry;
    initial_settings initial;
    boundary_settings left, right;
    friction_settings friction;
    source_settings seafloor;  // [source]
    output_settings output;
    // Dotted key ("time.dt", "left.kind") to where the file (or --set) gave
    // it, for messages about values that only a later check can refuse.
    std::map<std::string, source_position> positions;

    bool operator==(const scenario&) const = default;
};

}  // namespace longwave::scenario
