#include "geometry.hpp"

#include "portable_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

namespace longwave::geometry {
namespace {

// sech^2 from one exponential, exact in form for either sign of y.
double sech2(double y) {
    // The absolute value keeps the exponential at or below 1, so a far point cannot overflow: y =
    // 0 gives 4 / 4 = 1, and a large y falls to 0.
    const double e = exponential(-2.0 * std::fabs(y));
    return 4.0 * e / ((1.0 + e) * (1.0 + e));
}

}  // namespace

double interpolate(const std::vector<double>& xs, const std::vector<double>& values, double x) {
    if (xs.empty()) return 0;
    if (x <= xs.front()) return values.front();
    if (x >= xs.back()) return values.back();
    // The two end tests leave x strictly inside, so i is at least 1 and at most the last index,
    // and xs[i] > x >= xs[i - 1] keeps the divisor positive. With points at 0 and 10, x = 4 gives
    // i = 1 and a share of 0.4.
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
    return values[i - 1] + (values[i] - values[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

double still_depth(const scenario::bathymetry_settings& b, double x) {
    using scenario::bathymetry_kind;
    switch (b.kind) {
    case bathymetry_kind::plane_beach:
        // The slope carries on past the shoreline into negative depths: 10 m offshore, a slope of
        // 0.05 and 300 m beyond the flat part give -5, land 5 m high.
        return x < b.flat_length ? b.offshore_depth : b.offshore_depth - b.slope * (x - b.flat_length);
    case bathymetry_kind::parabolic_bay: {
        const double r = (x - b.centre) / b.half_width;
        return b.centre_depth * (1.0 - r * r);
    }
    case bathymetry_kind::flat: return b.depth;
    // A profile holds bed elevations, positive upwards, hence the change of sign.
    case bathymetry_kind::profile: return -interpolate(b.profile_x, b.profile_value, x);
    }
    return 0;
}

int nearest_node(const scenario::grid_settings& grid, double x) {
    if (grid.centres.empty()) {
        return whole_within(std::round(x / grid.dx), 0, grid.nodes - 1) + 1;
    }
    const auto& c = grid.centres;
    const auto above = std::lower_bound(c.begin(), c.end(), x);
    if (above == c.begin()) return 1;
    if (above == c.end()) return grid.nodes;
    const auto i = static_cast<int>(above - c.begin());  // 0-based index of the first centre >= x
    return (*above - x) < (x - *(above - 1)) ? i + 1 : i;
}

bracketing nodes_around(const scenario::grid_settings& grid, double x) {
    if (grid.centres.empty()) return bracket(x / grid.dx, grid.nodes);
    const auto& c = grid.centres;
    const auto above = std::lower_bound(c.begin(), c.end(), x);
    if (above == c.begin()) return {1, 0.0};
    if (above == c.end()) return {grid.nodes, 0.0};
    const auto i = static_cast<int>(above - c.begin());  // 0-based index of the first centre >= x
    const double gap = *above - *(above - 1);
    const double weight = (x - *(above - 1)) / gap;
    // A position within a billionth of the gap from a centre uses that centre alone. For centres
    // 5, 15 and 30, x = 18 gives node 2 with weight 3 / 15 = 0.2.
    if (weight <= 1e-9) return {i, 0.0};
    if (weight >= 1.0 - 1e-9) return {i + 1, 0.0};
    return {i, weight};
}

std::vector<double> centres_of(const std::vector<double>& edges) {
    std::vector<double> c;
    for (std::size_t i = 1; i < edges.size(); ++i) c.push_back(0.5 * (edges[i - 1] + edges[i]));
    return c;
}

namespace {

// The wanted width on points dx_min / 4 apart, limited from both sides so
// that it grows or shrinks by at most `slope` per metre: the raw width, a
// pass forward (w[j] = min(w[j], w[j-1] + slope step)), then one backward
// (w[j] = min(w[j], w[j+1] + slope step)). Held in blocks: the forward
// pass's value at each block's first point and the backward pass's there,
// and one block formed again from them when it is read, by the same
// operations in the same order (the same bits as the whole array). So the
// memory is a few blocks, not a double per point: a 1e6 m grid of
// dx_min = 0.01 m has 4e8 points (3.2 GB as one array).
class limited_widths {
public:
    limited_widths(const scenario::grid_settings& grid, const scenario::bathymetry_settings& bed)
        : grid_(grid), bed_(bed), step_(0.25 * grid.dx_min),
          points_(static_cast<std::size_t>(std::ceil(grid.length / step_)) + 1),
          rise_((grid.max_ratio - 1.0) / grid.max_ratio * step_), blocks_((points_ + block - 1) / block),
          forward_at_(blocks_), final_at_(blocks_) {
        double previous = 0.0;
        for (std::size_t j = 0; j < points_; ++j) {
            const double w = j == 0 ? raw(j) : std::min(raw(j), previous + rise_);
            if (j % block == 0) forward_at_[j / block] = w;
            previous = w;
        }
        for (std::size_t b = blocks_; b-- > 0;) {
            form(b);
            final_at_[b] = cached_[0];
        }
    }

    std::size_t points() const { return points_; }
    double step() const { return step_; }

    double operator[](std::size_t j) {
        if (j % block == 0) return final_at_[j / block];
        if (j / block != cached_block_) form(j / block);
        return cached_[j % block];
    }

private:
    static constexpr std::size_t block = 4096;

    double raw(std::size_t j) const {
        const double h = still_depth(bed_, static_cast<double>(j) * step_);
        return h > grid_.shallow_depth ? grid_.dx_min * std::sqrt(h / grid_.shallow_depth) : grid_.dx_min;
    }

    // Block b's values after both passes, from its forward start and the
    // next block's final first value.
    void form(std::size_t b) {
        const std::size_t from = b * block, to = std::min(from + block, points_);
        cached_.resize(to - from);
        cached_[0] = forward_at_[b];
        for (std::size_t j = from + 1; j < to; ++j) cached_[j - from] = std::min(raw(j), cached_[j - from - 1] + rise_);
        if (to < points_) cached_[to - from - 1] = std::min(cached_[to - from - 1], final_at_[b + 1] + rise_);
        for (std::size_t j = to - 1; j-- > from;) cached_[j - from] = std::min(cached_[j - from], cached_[j - from + 1] + rise_);
        cached_block_ = b;
    }

    const scenario::grid_settings& grid_;
    const scenario::bathymetry_settings& bed_;
    double step_;
    std::size_t points_;
    double rise_;
    std::size_t blocks_;
    std::vector<double> forward_at_, final_at_, cached_;
    std::size_t cached_block_ = static_cast<std::size_t>(-1);
};

}  // namespace

std::vector<double> generated_edges(const scenario::grid_settings& grid, const scenario::bathymetry_settings& bed) {
    return generated_edges(grid, bed, [](std::size_t) {});
}

std::vector<double> generated_edges(const scenario::grid_settings& grid, const scenario::bathymetry_settings& bed,
                                    const std::function<void(std::size_t)>& before_layout) {
    // A cell's neighbour then differs from it by at most the ratio.
    limited_widths wanted(grid, bed);
    const std::size_t points = wanted.points();
    const double step = wanted.step();
    const auto width_at = [&](double x) {
        const double at = x / step;
        const auto j = std::min(static_cast<std::size_t>(at), points - 2);
        const double f = std::min(at - static_cast<double>(j), 1.0);
        const double a = wanted[j], b = wanted[j + 1];
        return a + f * (b - a);
    };
    // The last edge passes the end by less than a cell: it is dropped when
    // it passes by more than half of its cell, and the row is scaled back
    // onto the end.
    const auto past_the_end = [&](double last, double before) { return last - grid.length > 0.5 * (last - before); };
    // First counted, by the same operations on the same values and nothing
    // held, so that a count the machine cannot hold is refused before the
    // edges are laid out.
    std::size_t count = 1;
    double last = 0.0, before = 0.0;
    while (last < grid.length) {
        before = last;
        last = last + width_at(last);
        ++count;
    }
    if (count > 2 && past_the_end(last, before)) --count;
    before_layout(count - 1);
    std::vector<double> edges{0.0};
    edges.reserve(count + 1);
    while (edges.back() < grid.length) edges.push_back(edges.back() + width_at(edges.back()));
    if (edges.size() > 2 && past_the_end(edges.back(), edges[edges.size() - 2])) edges.pop_back();
    const double scale = grid.length / edges.back();
    for (double& e : edges) e = e * scale;
    edges.back() = grid.length;
    return edges;
}

// The members are initialised in the order of their declaration, and both speeds read crest_depth,
// which must stay first. The crest has to lie over water, since that depth is a divisor.
solitary_wave::solitary_wave(const scenario::scenario& sc)
    : crest_depth(still_depth(sc.bathymetry, sc.initial.crest)),
      speed_per_level(std::sqrt(sc.model.g / crest_depth) * (sc.initial.direction == "left" ? -1.0 : 1.0)),
      speed(std::sqrt(sc.model.g * (crest_depth + sc.initial.height)) * (sc.initial.direction == "left" ? -1.0 : 1.0)),
      permanent_form(sc.initial.velocity_law == "permanent_form") {}

double solitary_wave::level(const scenario::initial_settings& w, double x) const {
    // For a height of 1 m over 3 m of water gamma is 0.5, so 6 m from the crest the argument is 1
    // and the level about 0.42 m.
    const double gamma = std::sqrt(3.0 * w.height / (4.0 * crest_depth));
    return w.height * sech2(gamma * (x - w.crest) / crest_depth);
}

double solitary_wave::velocity(double level) const {
    // The permanent form divides the flux by the total depth, which must not be zero: a level of 1
    // m over 3 m moves at a quarter of the wave's speed.
    return permanent_form ? (speed * level) / (crest_depth + level) : speed_per_level * level;
}

}  // namespace longwave::geometry
