// [model]: the solver and its keys, read for every solver and kept by its own; what the
// linear solver cannot take from the other tables.
#include "reading.hpp"

#include <string>

namespace longwave::scenario::reading {

void reader::read_model(const section& m) {
    m.refuse_unknown();
    const model_settings defaults;
    model_settings& md = s_.model;
    md.kind = m.choice("kind", model_kind_names, defaults.kind);
    md.g = m.real("g", bound::positive, defaults.g);
    md.dry_limit = m.real("dry_limit", bound::positive,
                          md.kind == model_kind::fv ? fv_dry_limit : defaults.dry_limit);
    // The keys of one solver are read and checked whichever solver runs,
    // and used by theirs alone: one file serves both solvers side by
    // side (--set model.kind="fv" on a runup scenario).
    const int passes = static_cast<int>(m.whole("shoreline_passes", 1, defaults.shoreline_passes, 2));
    const int order = static_cast<int>(m.whole("order", 1, defaults.order, 2));
    const std::string limiter = m.word("limiter", limiter_names, defaults.limiter);
    const auto cfl = m.number("cfl");
    if (cfl && !(*cfl > 0 && *cfl <= 0.9)) m.fail("cfl", "must be > 0 and <= 0.9, got " + shortest_text(*cfl));
    const double alpha = m.real("dispersion_alpha", bound::positive, defaults.dispersion_alpha);
    if (!(alpha >= 1.0 && alpha <= 2.0)) m.fail("dispersion_alpha", "must lie in [1, 2], got " + shortest_text(alpha));
    const double fade = m.real("dispersion_depth", bound::positive, defaults.dispersion_depth);
    const breaking_settings breaking = read_breaking(m.sub("breaking"));
    if (md.kind == model_kind::runup) {
        md.shoreline_passes = passes;
        md.cfl = cfl;
    }
    if (md.kind == model_kind::fv || md.kind == model_kind::sgn) {
        md.order = order;
        md.limiter = limiter;
        md.cfl = cfl;
    }
    if (md.kind == model_kind::sgn) {
        md.dispersion_alpha = alpha;
        md.dispersion_depth = fade;
        md.breaking = breaking;
    }
}

breaking_settings reader::read_breaking(const section& b) {
    b.refuse_unknown();
    const breaking_settings defaults;
    breaking_settings r;
    r.enabled = b.flag("enabled").value_or(defaults.enabled);
    r.onset = b.real("onset", bound::positive, defaults.onset);
    r.stop = b.real("stop", bound::non_negative, defaults.stop);
    if (!(r.stop <= r.onset))
        b.fail("stop", "must not exceed onset (" + shortest_text(r.onset) + "), got " + shortest_text(r.stop));
    r.reach = b.real("reach", bound::non_negative, defaults.reach);
    return r;
}

// The fourth-order linear scheme has no friction term and drives its
// right end with nothing but a wall or a radiating condition.
void reader::check_linear4(const section& root) const {
    if (s_.model.kind != model_kind::linear4) return;
    if (s_.friction.kind != friction_kind::none)
        root.sub("friction").fail("kind", "model kind \"linear4\" has no friction: must be \"none\"");
    if (s_.right.kind != boundary_kind::wall && s_.right.kind != boundary_kind::radiating)
        root.sub("right").fail("kind", "model kind \"linear4\" takes \"wall\" or \"radiating\" here, got " +
                                           in_quotes(name_of(s_.right.kind)));
    if (s_.left.kind == boundary_kind::series)
        root.sub("left").fail("kind", "model kind \"linear4\" takes \"wall\", \"radiating\", \"sine\" or "
                                      "\"pulse\" here, got \"series\"");
}

}  // namespace longwave::scenario::reading
