// [bathymetry]: the bed, by kind.
#include "reading.hpp"

#include <optional>
#include <string>

namespace longwave::scenario::reading {

// Fills the bathymetry settings of the scenario from one section. The kind is read first, since it
// decides which other keys the section may hold and which of them have no default. An analytic bed
// keeps only its few numbers, while a profile fills two arrays, positions and elevations, and
// remembers the file returned for them.
void reader::read_bathymetry(const section& b) {
    b.refuse_unknown();
    bathymetry_settings& bt = s_.bathymetry;
    bt.kind = b.choice("kind", bathymetry_kind_names, std::nullopt);
    const std::string kind = kind_text(b, name_of(bt.kind));
    switch (bt.kind) {
    case bathymetry_kind::plane_beach:
        b.refuse_inapplicable({"kind", "offshore_depth", "flat_length", "slope"}, kind);
        bt.offshore_depth = b.real("offshore_depth", bound::positive, std::nullopt);
        bt.flat_length = b.real("flat_length", bound::non_negative, 0.0);
        bt.slope = b.real("slope", bound::positive, std::nullopt);
        break;
    case bathymetry_kind::parabolic_bay:
        b.refuse_inapplicable({"kind", "centre_depth", "half_width", "centre"}, kind);
        bt.centre_depth = b.real("centre_depth", bound::positive, std::nullopt);
        bt.half_width = b.real("half_width", bound::positive, std::nullopt);
        // Without a key the bay sits in the middle: a grid 100 m long gives 50. So length_ must be
        // set before this runs.
        bt.centre = b.real("centre", bound::any, 0.5 * length_);
        break;
    case bathymetry_kind::flat:
        b.refuse_inapplicable({"kind", "depth"}, kind);
        bt.depth = b.real("depth", bound::positive, std::nullopt);
        break;
    case bathymetry_kind::profile:
        b.refuse_inapplicable({"kind", "file", "x", "z"}, kind);
        bt.file = read_profile(b, {"x", "z"}, {&bt.profile_x, &bt.profile_value});
        break;
    }
}

}  // namespace longwave::scenario::reading
