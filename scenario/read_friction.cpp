// [friction]: the drag law and its coefficient, one number or a profile.
#include "reading.hpp"

#include <optional>
#include <string>

namespace longwave::scenario::reading {

void reader::read_friction(const section& f) {
    f.refuse_unknown();
    friction_settings& fr = s_.friction;
    fr.kind = f.choice("kind", friction_kind_names, friction_kind::none);
    const std::string kind = kind_text(f, name_of(fr.kind));
    switch (fr.kind) {
    case friction_kind::none: f.refuse_inapplicable({"kind"}, kind); return;
    case friction_kind::quadratic:
        f.refuse_inapplicable({"kind", "cf", "min_depth", "x", "file"}, kind);
        read_coefficient(f, "cf", fr.cf);
        break;
    case friction_kind::manning:
        f.refuse_inapplicable({"kind", "n", "min_depth", "x", "file"}, kind);
        read_coefficient(f, "n", fr.n);
        break;
    }
    // The water column below which a node or cell counts dry is the one
    // bound that means the same at every scale; the drag of both solvers
    // stays within the velocity at any bound (the runup solver's is held
    // to it, the finite volumes' is semi-implicit).
    fr.min_depth = f.real("min_depth", bound::positive, s_.model.dry_limit);
}

// The law's coefficient: one number, or a profile along the transect
// (inline x and coefficient arrays, or a CSV file of x and it), each
// value >= 0.
void reader::read_coefficient(const section& f, const char* key, double& uniform) {
    const node* value = f.find(key);
    const bool along = f.has("file") || f.has("x") || (value != nullptr && value->is_array());
    if (!along) {
        uniform = f.real(key, bound::non_negative, std::nullopt);
        return;
    }
    friction_settings& fr = s_.friction;
    fr.file = read_profile(f, {"x", key}, {&fr.profile_x, &fr.profile_value},
                           [](double v, double x) -> std::string {
                               if (v >= 0.0) return {};
                               return "must be >= 0, got " + shortest_text(v) + " at x = " + shortest_text(x);
                           });
    uniform = 0.0;
}

}  // namespace longwave::scenario::reading
