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

}  // namespace longwave::scenario::reading
