// [left] and [right]: what each end does, and whether the ends that need water
// stand in it.
#include "reading.hpp"

#include "ends.hpp"
#include "geometry.hpp"

#include <optional>
#include <string>

namespace longwave::scenario::reading {

void reader::read_boundary(const section& e, boundary_settings& bd) {
    e.refuse_unknown();
    bd.kind = e.choice("kind", boundary_kind_names, boundary_kind::wall);
    const std::string kind = kind_text(e, name_of(bd.kind));
    // Read for every solver, used by sgn alone (one file serves all).
    const auto relaxation = [&] {
        if (!e.has("relaxation_width")) return;
        const double width = e.real("relaxation_width", bound::non_negative, std::nullopt);
        if (s_.model.kind != model_kind::sgn) return;
        check_zone_width(e, width, bd.kind == boundary_kind::sine);
        bd.relaxation_width = width;
    };
    switch (bd.kind) {
    case boundary_kind::wall: e.refuse_inapplicable({"kind"}, kind); return;
    case boundary_kind::radiating:
        e.refuse_inapplicable({"kind", "relaxation_width"}, kind);
        relaxation();
        return;
    case boundary_kind::sine:
        e.refuse_inapplicable({"kind", "amplitude", "period", "relaxation_width"}, kind);
        relaxation();
        break;
    case boundary_kind::pulse: e.refuse_inapplicable({"kind", "amplitude", "period", "periods"}, kind); break;
    case boundary_kind::series:
        e.refuse_inapplicable({"kind", "file", "t", "level", "velocity"}, kind);
        // Both solvers look at the end up to the end of the last step.
        bd.file = read_table(e, {"t", "level", "velocity"}, {&bd.series_t, &bd.series_level, &bd.series_velocity},
                             {static_cast<double>(s_.time.steps) * s_.time.dt, "the series must cover the run", " s"},
                             2);
        return;
    case boundary_kind::paddle:
        e.refuse_inapplicable({"kind", "file", "t", "velocity"}, kind);
        if (s_.model.kind != model_kind::fv && s_.model.kind != model_kind::sgn)
            e.fail("kind", "a paddle end needs model kind \"fv\" or \"sgn\", got " + in_quotes(name_of(s_.model.kind)));
        bd.file = read_table(e, {"t", "velocity"}, {&bd.series_t, &bd.series_velocity},
                             {static_cast<double>(s_.time.steps) * s_.time.dt, "the series must cover the run", " s"},
                             2);
        return;
    }
    bd.amplitude = e.real("amplitude", bound::any, std::nullopt);
    bd.period = e.real("period", bound::positive, std::nullopt);
    if (bd.kind == boundary_kind::pulse) bd.periods = e.real("periods", bound::positive, boundary_settings{}.periods);
}

// A relaxation zone narrower than the water at its end is blended
// towards its target over less than the depth the dispersive solve couples
// across, and sends a wrong wave: on tanks 8 to 20 cells per depth, zones of
// 0.1 to 0.73 depths (2 cells and more) sent crests 1.3 to 10 times the
// amplitude asked, drained or filled the tank by up to 12 amplitudes, or
// broke the step's bound; 0.9 depths came within 3 %, a depth within 2 %,
// and from two depths on the wave of a zone a wavelength wide. A zone under
// one cell holds no cell to blend: the end is then driven through its
// ghost alone. So a zone (other than none, 0) spans at least one cell and
// the still depth of the end cell, where the solver lays it.
void reader::check_zone_width(const section& e, double width, bool generating) const {
    if (!(width > 0.0)) return;
    const bool left = e.key() == "left";
    const int end = left ? 1 : s_.grid.nodes;
    const double x = geometry::node_x(s_.grid, end);
    const double depth = initial_level(x) + geometry::still_depth(s_.bathymetry, x);
    const geometry::cell_edges cell = geometry::cell_of(s_.grid, end);
    const double cell_width = cell.right - cell.left;
    // The edge is not sharp to a thousandth, and the least width the message
    // gives, to four digits, must pass.
    const double least = depth > cell_width ? depth : cell_width;
    if (width >= least * (1.0 - 1e-3)) return;
    const std::string why =
        width < cell_width * (1.0 - 1e-3)
            ? "is narrower than the end cell (" + significant_text(cell_width) + " m): it holds no cell to blend" +
                  (generating ? ", and the end is driven through its ghost cells alone, absorbing nothing"
                              : ", and is no sponge")
            : "is narrower than the water at the end (" + significant_text(depth) +
                  " m deep): blended over less than the depth, " +
                  (generating ? "the zone sends a wrong wave (crests up to 10 times the amplitude, or a run that "
                                "blows up)"
                              : "the sponge stirs the water it should calm (sponges of 0.12 to 0.5 depths stopped "
                                "their runs unstable)");
    e.fail("relaxation_width", "a relaxation zone " + shortest_text(width) + " m wide " + why +
                                   "; give at least " + significant_text(least) + " m, or 0 for an end without a zone");
}

// The water of the initial state at x (m above the datum), as far as
// the reader can tell without the solver: a solitary wave's and the
// tilted bay's count as still water.
double reader::initial_level(double x) const {
    const initial_settings& in = s_.initial;
    switch (in.kind) {
    case initial_kind::rest: return in.level;
    case initial_kind::profile: return geometry::interpolate(in.profile_x, in.profile_level, x);
    case initial_kind::solitary:
    case initial_kind::tilted: return 0.0;
    }
    return 0.0;
}

// A wave enters or leaves through an open or driven end: it needs water
// there. A dry end is most often a bed given as depths, so the message
// names the sign convention; and a grid with no water at all is refused
// for the same reason.
void reader::check_wet_ends(const section& root) const {
    const std::string convention =
        s_.bathymetry.kind == bathymetry_kind::profile
            ? "; bathymetry.z is the bed's elevation, positive up and negative under water: was it given as a depth?"
            : "; the depths of bathymetry kind " + in_quotes(name_of(s_.bathymetry.kind)) +
                  " are positive under water and negative on land";
    for (const bool left : {true, false}) {
        const boundary_settings& end = left ? s_.left : s_.right;
        if (!end_needs_water(s_, left)) continue;
        const double x = left ? 0.0 : length_;
        const double z = 0.0 - geometry::still_depth(s_.bathymetry, x), level = initial_level(x);
        if (level - z > s_.model.dry_limit) continue;
        root.sub(left ? "left" : "right")
            .fail("kind", std::string("the ") + (left ? "left" : "right") + " end (x = " + shortest_text(x) +
                              " m) is dry: the bed there lies at z = " + shortest_text(z) +
                              " m, the water at " + shortest_text(level) + " m, and a " +
                              in_quotes(name_of(end.kind)) + " end needs water over its bed" + convention);
    }
    if (s_.initial.kind == initial_kind::solitary) return;  // its crest stands in water, checked above
    for (int i = 0; i < s_.grid.nodes; ++i) {
        const double x = static_cast<double>(i) * s_.grid.dx;
        if (initial_level(x) + geometry::still_depth(s_.bathymetry, x) > s_.model.dry_limit) return;
    }
    root.sub("bathymetry").fail("kind", "no node of the grid is under water at the start" + convention);
}

}  // namespace longwave::scenario::reading

namespace longwave::scenario {

bool end_needs_water(const scenario& s, bool left) {
    const boundary_kind end = left ? s.left.kind : s.right.kind, other = left ? s.right.kind : s.left.kind;
    if (end == boundary_kind::wall) return false;
    return end != boundary_kind::radiating || other == boundary_kind::wall;
}

}  // namespace longwave::scenario
