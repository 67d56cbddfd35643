/*
 * Gives the bed's vertical displacement over space and time, either from a table interpolated
 * linearly in both or from the closed-form uplift of a fault times a ramp in time. The constructor
 * does once what depends on the cells alone: it places each cell among the table's abscissae, or
 * evaluates the fault's final uplift there. A time step then needs only increments, which takes
 * the difference of two displacements per cell. The free functions answer for a single point
 * without that preparation.
 */
#include "seafloor_motion.hpp"

#include "geometry.hpp"
#include "portable_math.hpp"

#include <algorithm>
#include <cstddef>

namespace longwave::sources {
namespace {

constexpr double pi = 3.14159265358979323846;

double radians(double degrees) { return degrees * (pi / 180.0); }

// sin of an angle in [-180, 180] degrees, folded into [-90, 90] where the
// series holds: sin(a) = sin(180 - a).
double sine_degrees(double a) {
    // 135 becomes 45 and -120 becomes -60, each with the same sine. One fold is enough only
    // because the angle starts within [-180, 180].
    if (a > 90.0) a = 180.0 - a;
    if (a < -90.0) a = -180.0 - a;
    return sine_small(radians(a));
}

// A row of the table: dz at time index j over the table's abscissae.
std::vector<double> table_row(const scenario::source_settings& s, std::size_t j) {
    const auto n = static_cast<std::ptrdiff_t>(s.x.size());
    return {s.dz.begin() + static_cast<std::ptrdiff_t>(j) * n, s.dz.begin() + static_cast<std::ptrdiff_t>(j + 1) * n};
}

// The index j with times[j] <= t < times[j+1], and the weight of j+1; t
// held within the times.
struct bracket {
    std::size_t j;
    double weight;
};
bracket bracket_of(const std::vector<double>& times, double t) {
    if (times.size() < 2 || t <= times.front()) return {0, 0.0};
    if (t >= times.back()) return {times.size() - 2, 1.0};
    // upper_bound finds the first time beyond t, so times[j + 1] > t and the divisor below stays
    // above 0 even where a time is repeated. For times 0, 10, 30 and t = 15 this gives j = 1 and a
    // weight of 5 / 20 = 0.25.
    const auto j = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    return {j, (t - times[j]) / (times[j + 1] - times[j])};
}

}  // namespace

fault fault_of(const scenario::source_settings& s) {
    fault f;
    f.top_x = s.top_x;
    f.top_depth = s.top_depth;
    f.dip = s.dip;
    f.width = s.width;
    f.slip = s.slip;
    f.rake = s.rake;
    f.dips_right = s.dips_towards != "left";
    return f;
}

double fault_uplift(const fault& f, double x) {
    // A fault dipping towards -x is the mirror image about its top.
    const double x0 = f.dips_right ? x : f.top_x - (x - f.top_x);
    const double dip = radians(f.dip);
    const double sd = sine_small(dip), cd = cosine_small(dip);
    const double s = f.slip * sine_degrees(f.rake);
    // From the surface point to the up-dip and the down-dip edge.
    const double x1 = f.top_x - x0, z1 = -f.top_depth;
    const double x2 = x1 + f.width * cd, z2 = z1 - f.width * sd;
    const double tau1 = cd * x1 - sd * z1, tau2 = cd * x2 - sd * z2;
    const double q = sd * x1 + cd * z1;
    const double r1 = x1 * x1 + z1 * z1, r2 = x2 * x2 + z2 * z2;
    // The two-argument form is needed because tau1 * tau2 is negative where the point faces the
    // fault between its edges; the angle can then exceed 90 degrees, which a plain arc tangent of
    // the quotient would lose.
    const double theta = arc_tangent2(q * f.width, q * q + tau1 * tau2);
    return -(s / pi) * (sd * theta - q * ((-z2) / r2 - (-z1) / r1));
}

double table_displacement(const scenario::source_settings& s, double t, double x) {
    const bracket b = bracket_of(s.t, t);
    const double a = geometry::interpolate(s.x, table_row(s, b.j), x);
    // With weight 0 the next row is not read, which a table of a single time does not have.
    if (b.weight == 0.0) return a;
    const double c = geometry::interpolate(s.x, table_row(s, b.j + 1), x);
    return a + b.weight * (c - a);
}

seafloor_motion::seafloor_motion(const scenario::source_settings& s, const std::vector<double>& cell_x)
    : kind_(s.kind), cells_(cell_x.size()), rise_time_(s.rise_time) {
    if (kind_ == scenario::source_kind::table) {
        times_ = s.t;
        x_ = s.x;
        dz_ = s.dz;
        const std::size_t n = x_.size();
        place_.resize(cells_);
        from_.assign(cells_, 0.0);
        gap_.assign(cells_, 1.0);
        for (std::size_t i = 0; i < cells_; ++i) {
            const double x = cell_x[i];
            if (n == 0 || x <= x_.front()) {
                place_[i] = 0;
            } else if (x >= x_.back()) {
                place_[i] = n;
            } else {
                // For abscissae 0, 100, 300 and a cell at 150 this gives place 2, distance 50 and
                // gap 200, so row_at adds a quarter of the step from the second value to the
                // third.
                const auto k = static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin());
                place_[i] = k;
                from_[i] = x - x_[k - 1];
                gap_[i] = x_[k] - x_[k - 1];
            }
        }
    } else if (kind_ == scenario::source_kind::okada) {
        const fault f = fault_of(s);
        for (const double x : cell_x) profile_.push_back(fault_uplift(f, x));
    }
}

double seafloor_motion::at(std::size_t i, double t) const {
    if (kind_ == scenario::source_kind::okada) {
        // Without a rise time the ramp is still 0 at t = 0 and 1 just after, so the step that
        // starts at 0 takes the whole uplift as one difference.
        const double ramp = rise_time_ > 0.0 ? std::min(t / rise_time_, 1.0) : (t > 0.0 ? 1.0 : 0.0);
        return profile_[i] * ramp;
    }
    const bracket b = bracket_of(times_, t);
    const double a = row_at(b.j, i);
    if (b.weight == 0.0) return a;
    const double c = row_at(b.j + 1, i);
    return a + b.weight * (c - a);
}

double seafloor_motion::row_at(std::size_t j, std::size_t i) const {
    const std::size_t n = x_.size(), k = place_[i];
    if (n == 0) return 0.0;
    const double* v = dz_.data() + j * n;
    if (k == 0) return v[0];
    if (k == n) return v[n - 1];
    return v[k - 1] + (v[k] - v[k - 1]) * from_[i] / gap_[i];
}

bool seafloor_motion::increments(double t0, double t1, std::vector<double>& dz) const {
    switch (kind_) {
    case scenario::source_kind::none: return false;
    case scenario::source_kind::okada:
        // At once: the whole uplift in the step that starts at time 0.
        if (t1 <= 0.0 || (rise_time_ > 0.0 ? t0 >= rise_time_ : t0 > 0.0)) return false;
        break;
    case scenario::source_kind::table:
        if (times_.size() < 2 || t1 <= times_.front() || t0 >= times_.back()) return false;
        break;
    }
    dz.resize(cells_);
    // As differences of displacements, the rises of successive steps add up to the total motion,
    // and a step that reaches past the end of the motion gets only the part inside it.
    for (std::size_t i = 0; i < cells_; ++i) dz[i] = at(i, t1) - at(i, t0);
    return true;
}

}  // namespace longwave::sources
