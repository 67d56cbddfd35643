// [initial]: the water at the start, by kind.
#include "reading.hpp"

#include "geometry.hpp"

#include <optional>
#include <string>

namespace longwave::scenario::reading {

void reader::read_initial(const section& i) {
    i.refuse_unknown();
    initial_settings& in = s_.initial;
    in.kind = i.choice("kind", initial_kind_names, initial_kind::rest);
    const std::string kind = kind_text(i, name_of(in.kind));
    switch (in.kind) {
    case initial_kind::rest:
        i.refuse_inapplicable({"kind", "level"}, kind);
        in.level = i.real("level", bound::any, 0.0);
        break;
    case initial_kind::solitary: {
        i.refuse_inapplicable({"kind", "height", "crest", "direction", "velocity_law"}, kind);
        in.height = i.real("height", bound::positive, std::nullopt);
        in.crest = i.real("crest", bound::any, std::nullopt);
        inside_grid(i, "crest", in.crest);
        const double depth = geometry::still_depth(s_.bathymetry, in.crest);
        if (!(depth > 0))
            i.fail("crest", "the still depth there is " + shortest_text(depth) +
                                " m: a solitary wave needs water under its crest");
        in.direction = i.word("direction", direction_names, in.direction);
        in.velocity_law = i.word("velocity_law", velocity_law_names, in.velocity_law);
        break;
    }
    case initial_kind::tilted:
        i.refuse_inapplicable({"kind", "amplitude"}, kind);
        if (s_.bathymetry.kind != bathymetry_kind::parabolic_bay)
            i.fail("kind", "\"tilted\" needs bathymetry.kind = \"parabolic_bay\", got " +
                               in_quotes(name_of(s_.bathymetry.kind)));
        in.amplitude = i.real("amplitude", bound::positive, std::nullopt);
        break;
    case initial_kind::profile:
        i.refuse_inapplicable({"kind", "file", "x", "level", "velocity"}, kind);
        in.file = read_profile(i, {"x", "level", "velocity"}, {&in.profile_x, &in.profile_level, &in.profile_velocity});
        break;
    }
}

// The runup and linear4 solvers' open ends hold their level about the
// datum: a radiating end the wave that leaves, a driven end its sine less
// that wave. Water at rest above or below the datum drains through such an
// end towards it (a lake at 0.1 m stood at 0.0002 m after 60 s under runup,
// at 0.1 m under fv), so a rest level other than 0 with an open end is
// refused under those two solvers.
void reader::check_still_level(const section& root) const {
    if (s_.model.kind != model_kind::runup && s_.model.kind != model_kind::linear4) return;
    if (s_.initial.kind != initial_kind::rest || s_.initial.level == 0.0) return;
    for (const bool left : {true, false}) {
        const boundary_kind end = left ? s_.left.kind : s_.right.kind;
        if (end != boundary_kind::radiating && end != boundary_kind::sine && end != boundary_kind::pulse) continue;
        const std::string level = shortest_text(s_.initial.level);
        root.sub("initial").fail(
            "level", "under model kind " + in_quotes(name_of(s_.model.kind)) + " the " + (left ? "left" : "right") +
                         " end (" + in_quotes(name_of(end)) +
                         ") holds its level about the datum, 0 m: water at rest at " + level +
                         " m would drain through it towards 0 m (fv and sgn hold the water's own still level); put "
                         "the datum at the still water (the bed " + level + " m lower) or make that end a wall");
    }
}

}  // namespace longwave::scenario::reading
