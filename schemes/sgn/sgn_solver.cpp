#include "sgn_solver.hpp"

#include "portable_math.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace longwave::sgn {

namespace {

[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument("sgn solver: " + what); }

bool finite_at_least(double v, double least) { return std::isfinite(v) && v >= least; }

// The incident wave's growth from rest: (1 - cos(pi t / ramp)) / 2 over the
// ramp, then 1.
double ramp(double t, double ramp_time) {
    if (!(ramp_time > 0.0) || t >= ramp_time) return 1.0;
    if (t <= 0.0) return 0.0;
    return 0.5 * (1.0 - std::cos((std::numbers::pi * t) / ramp_time));
}

// The target's weight at a relative distance s in [0, 1] from the zone's
// inner edge towards the end: (e^(s^3.5) - 1) / (e - 1), which rises from 0
// with zero slope and reaches 1 at the end.
double zone_weight(double s) {
    const double s35 = (s * s) * (s * std::sqrt(s));
    return (exponential(s35) - 1.0) / (exponential(1.0) - 1.0);
}

}  // namespace

double phase_speed(double g, double h, double k, double alpha) {
    const double kh2 = (k * h) * (k * h);
    return std::sqrt(((g * h) * (1.0 + ((alpha - 1.0) * kh2) / 3.0)) / (1.0 + (alpha * kh2) / 3.0));
}

// omega^2 (1 + alpha K / 3) = g h k^2 (1 + (alpha - 1) K / 3), K = (kh)^2:
// with W = omega^2 h / g, (alpha - 1)/3 K^2 + (1 - alpha W / 3) K - W = 0.
double wavenumber(double g, double h, double omega, double alpha) {
    const double W = ((omega * omega) * h) / g;
    const double qa = (alpha - 1.0) / 3.0;
    const double qb = 1.0 - (alpha * W) / 3.0;
    double K;
    if (qa == 0.0) {
        K = W / qb;
    } else {
        // The root that tends to W / qb as qa goes to 0, in the form that
        // does not cancel.
        const double disc = qb * qb + (4.0 * qa) * W;
        K = (2.0 * W) / (qb + std::sqrt(disc));
    }
    if (!(K > 0.0) || !std::isfinite(K)) return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(K) / h;
}

double airy_phase_speed(double g, double h, double k) { return std::sqrt((g / k) * std::tanh(k * h)); }

solver::dispersion::dispersion(const settings& s, const std::vector<std::uint8_t>& breaking)
    : n_(s.flow.cells), dx_(s.flow.dx), g_(s.flow.g), alpha_(s.alpha), fade_depth_(s.dispersion_depth),
      tol_(s.flow.dry_tolerance), left_wall_(s.flow.left.kind == fv::boundary_kind::wall),
      right_wall_(s.flow.right.kind == fv::boundary_kind::wall), breaking_(breaking) {
    const auto slots = static_cast<std::size_t>(n_ + 2 * fv::solver::ghosts);
    for (auto* v : {&zx_, &zxx_, &v_, &ux_, &f_, &curv_, &h3_, &uxf_, &a_, &b_, &c_, &d_, &cp_, &dp_, &weight_})
        v->assign(slots, 0.0);
}

// Storage slot k = i + ghosts. Rows first..last of the system in the
// unknown w = D / h; a row is active where the cell and the two on each side
// hold water and belong to the stage (or are ghosts), the cell does not
// break, and the shallowest of the three central cells is deeper than the
// fade depth; elsewhere the row is w = 0. Only active rows read the
// per-slot values, and those only within two slots of the row.
void solver::dispersion::rates(const fv::stage_view& s, double* rate) {
    constexpr int G = fv::solver::ghosts;
    const int k0 = s.first + G, k1 = s.last + G;
    const double dx = dx_, dx2 = dx_ * dx_;
    const double inv_2dx = 1.0 / (2.0 * dx), inv_4dx = 1.0 / (4.0 * dx), inv_dx2 = 1.0 / dx2;
    const double third = 1.0 / 3.0, two_thirds = 2.0 / 3.0;
    const double* h = s.h;
    const double* w = s.w;
    const double* u = s.u;
    const double* z = s.z;
    const int lo = k0 - 1, hi = k1 + 1;  // the slots a row reads its per-slot values at
    for (int k = lo; k <= hi; ++k) {
        const double zx = (z[k + 1] - z[k - 1]) * inv_2dx;
        const double zxx = ((z[k + 1] - 2.0 * z[k]) + z[k - 1]) * inv_dx2;
        const double hk2 = h[k] * h[k];
        zx_[k] = zx;
        zxx_[k] = zxx;
        v_[k] = g_ * ((w[k + 1] - w[k - 1]) * inv_2dx);
        ux_[k] = (u[k + 1] - u[k - 1]) * inv_2dx;
        f_[k] = hk2 * zx;
        curv_[k] = (hk2 * (u[k] * u[k])) * zxx;
    }
    for (int k = lo; k < hi; ++k) {
        const double mean = 0.5 * (h[k] + h[k + 1]);
        h3_[k] = (mean * mean) * mean;
        uxf_[k] = (u[k + 1] - u[k]) / dx;
    }
    // A slot belongs to the stage where it is a cell the stage updates or a
    // ghost.
    const auto usable = [&](int k) {
        const bool inside = (k >= k0 && k <= k1) || k < G || k >= n_ + G;
        return inside && h[k] >= tol_;
    };
    const double fade = fade_depth_;
    for (int k = k0; k <= k1; ++k) {
        double weight = 0.0;
        if (breaking_[static_cast<std::size_t>(k - G)] == 0 && usable(k - 2) && usable(k - 1) && usable(k) &&
            usable(k + 1) && usable(k + 2)) {
            double shallowest = h[k - 1] < h[k] ? h[k - 1] : h[k];
            shallowest = h[k + 1] < shallowest ? h[k + 1] : shallowest;
            const double ramp_up = (shallowest - fade) / fade;
            weight = ramp_up > 1.0 ? 1.0 : ramp_up > 0.0 ? ramp_up : 0.0;
        }
        weight_[k] = weight;
        if (!(weight > 0.0)) {
            a_[k] = 0.0;
            b_[k] = 1.0;
            c_[k] = 0.0;
            d_[k] = 0.0;
            continue;
        }
        const double h3m = h3_[k - 1], h3p = h3_[k];
        const double A = (-third * h3m) * inv_dx2 + (f_[k] - f_[k - 1]) * inv_4dx;
        const double C = (-third * h3p) * inv_dx2 + (f_[k + 1] - f_[k]) * inv_4dx;
        const double B = (third * (h3p + h3m)) * inv_dx2 + (h[k] * zx_[k]) * zx_[k];
        const double hT = (A * v_[k - 1] + B * v_[k]) + C * v_[k + 1];
        const double stretch = (two_thirds * ((h3p * uxf_[k]) * uxf_[k] - (h3m * uxf_[k - 1]) * uxf_[k - 1])) / dx;
        const double slope = (((h[k] * h[k]) * (ux_[k] * ux_[k])) * zx_[k]);
        const double curvature = (curv_[k + 1] - curv_[k - 1]) * inv_4dx;
        const double both = ((h[k] * (u[k] * u[k])) * zxx_[k]) * zx_[k];
        const double hQ1 = ((stretch + slope) + curvature) + both;
        a_[k] = alpha_ * A;
        b_[k] = h[k] + alpha_ * B;
        c_[k] = alpha_ * C;
        d_[k] = hT - hQ1;
    }
    // Beyond a wall the source is mirrored (w of the ghost is -w of the end
    // cell); beyond an open end it is zero.
    if (s.first == 0 && left_wall_) b_[k0] = b_[k0] - a_[k0];
    if (s.last == n_ - 1 && right_wall_) b_[k1] = b_[k1] - c_[k1];
    // The Thomas algorithm: the matrix is symmetric and diagonally heavy
    // (the continuous operator is positive definite), so no pivoting.
    {
        const double inv = 1.0 / b_[k0];
        cp_[k0] = c_[k0] * inv;
        dp_[k0] = d_[k0] * inv;
    }
    for (int k = k0 + 1; k <= k1; ++k) {
        const double inv = 1.0 / (b_[k] - a_[k] * cp_[k - 1]);
        cp_[k] = c_[k] * inv;
        dp_[k] = (d_[k] - a_[k] * dp_[k - 1]) * inv;
    }
    double next = dp_[k1];
    rate[k1 - G] = (weight_[k1] * h[k1]) * next;
    for (int k = k1 - 1; k >= k0; --k) {
        next = dp_[k] - cp_[k] * next;
        rate[k - G] = (weight_[k] * h[k]) * next;
    }
}

namespace {

void check(const settings& s) {
    // The source's differences are those of equal cells along a channel.
    if (s.flow.geometry != fv::grid_geometry::plane || !s.flow.widths.empty())
        bad("the dispersive source needs a plane grid of equal cells (no radial geometry, no unequal widths)");
    if (!(std::isfinite(s.alpha) && s.alpha >= 1.0 && s.alpha <= 2.0)) bad("alpha must lie in [1, 2]");
    if (!(std::isfinite(s.dispersion_depth) && s.dispersion_depth > 0.0)) bad("dispersion_depth must be positive");
    const breaking_rule& b = s.breaking;
    if (!finite_at_least(b.onset, 0.0) || !(b.onset > 0.0)) bad("breaking onset must be positive");
    if (!finite_at_least(b.stop, 0.0) || !(b.stop <= b.onset)) bad("breaking stop must lie in [0, onset]");
    if (!finite_at_least(b.reach, 0.0)) bad("breaking reach must be zero or more");
    for (const end_zone* z : {&s.left_zone, &s.right_zone}) {
        if (!finite_at_least(z->width, 0.0)) bad("an end zone's width must be zero or more");
        if (z->generating && z->width > 0.0) {
            if (!(std::isfinite(z->period) && z->period > 0.0)) bad("a generating zone needs a positive period");
            if (!std::isfinite(z->amplitude)) bad("a generating zone needs a finite amplitude");
            if (!finite_at_least(z->ramp_periods, 0.0)) bad("a generating zone's ramp must be zero or more");
        }
    }
}

}  // namespace

solver::solver(const settings& s, std::vector<double> bed_z, std::vector<double> eta0, std::vector<double> u0)
    : n_(s.flow.cells), g_(s.flow.g), rule_(s.breaking), left_zone_(s.left_zone), right_zone_(s.right_zone),
      alpha_(s.alpha),
      flow_([&] {
          check(s);
          fv::settings f = s.flow;
          // A generating zone's end gives the ghost cells the incident wave
          // itself, level and velocity, so that the end and the zone agree.
          const auto incident = [&](const end_zone& z, double z_end, double eta_end, double inward) {
              const double still = eta_end > z_end ? eta_end : z_end;
              const double depth = still - z_end;
              const double omega = (2.0 * std::numbers::pi) / z.period;
              const double k = wavenumber(g_, depth, omega, alpha_);
              const double c = omega / k;
              const double ramp_time = z.ramp_periods * z.period;
              const double amplitude = z.amplitude;
              fv::boundary b;
              b.kind = fv::boundary_kind::series;
              b.water = [=](double t) {
                  const double eta = (amplitude * ramp(t, ramp_time)) * std::sin(omega * t);
                  fv::end_water water;
                  water.level = still + eta;
                  water.velocity = (inward * c) * (eta / (depth + eta));
                  water.has_velocity = true;
                  return water;
              };
              return b;
          };
          const bool sizes = bed_z.size() == static_cast<std::size_t>(s.flow.cells) && eta0.size() == bed_z.size();
          if (sizes && s.left_zone.generating && s.left_zone.width > 0.0)
              f.left = incident(s.left_zone, bed_z.front(), eta0.front(), 1.0);
          if (sizes && s.right_zone.generating && s.right_zone.width > 0.0)
              f.right = incident(s.right_zone, bed_z.back(), eta0.back(), -1.0);
          return fv::solver(f, std::move(bed_z), std::move(eta0), std::move(u0));
      }()),
      own_(static_cast<std::size_t>(n_), 0), breaking_(static_cast<std::size_t>(n_), 0),
      before_(static_cast<std::size_t>(n_), 0.0), source_(s, breaking_) {
    const double dx = flow_.dx();
    const auto still_of = [&](int i) { return flow_.level(i); };
    const auto zone = [&](const end_zone& z, bool left, std::vector<double>& weight, double& still, double& depth,
                          double& k) {
        weight.assign(static_cast<std::size_t>(n_), 0.0);
        const int end = left ? 0 : n_ - 1;
        still = still_of(end);
        depth = flow_.h()[static_cast<std::size_t>(end)];
        if (z.generating && z.width > 0.0) {
            if (!(depth > 0.0)) bad(std::string(left ? "left" : "right") + " generating zone: the end cell is dry");
            k = wavenumber(g_, depth, (2.0 * std::numbers::pi) / z.period, alpha_);
            if (!std::isfinite(k)) bad("the incident wave is too short for the model's dispersion relation");
        }
        for (int i = 0; i < n_; ++i) {
            // Distance of the cell's centre from the end's outer face.
            const double from_end = left ? (static_cast<double>(i) + 0.5) * dx
                                         : (static_cast<double>(n_ - 1 - i) + 0.5) * dx;
            if (z.width > 0.0 && from_end < z.width)
                weight[static_cast<std::size_t>(i)] = zone_weight(1.0 - from_end / z.width);
        }
    };
    zone(left_zone_, true, left_weight_, left_still_, left_depth_, left_k_);
    zone(right_zone_, false, right_weight_, right_still_, right_depth_, right_k_);
}

int solver::breaking_cells() const {
    int count = 0;
    for (const std::uint8_t b : breaking_) count += b != 0 ? 1 : 0;
    return count;
}

std::vector<double> solver::dispersive_source() {
    // The rates of a first-order step of zero length leave the state as it
    // is and hand the source the present state with its ghosts.
    struct capture final : fv::momentum_source {
        dispersion& inner;
        std::vector<double> rate;
        explicit capture(dispersion& d, int n) : inner(d), rate(static_cast<std::size_t>(n), 0.0) {}
        void rates(const fv::stage_view& stage, double* r) override {
            inner.rates(stage, r);
            for (int i = stage.first; i <= stage.last; ++i)
                rate[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)];
        }
    };
    capture c(source_, n_);
    fv::solver probe = flow_;
    probe.step(0.0, c);
    return c.rate;
}

// The water of a zone's cells blended with the target: weight r of the
// target, 1 - r of the computed state.
void solver::relax(const end_zone& zone, const std::vector<double>& weight, bool left) {
    if (!(zone.width > 0.0)) return;
    const double t = flow_.time();
    const double still = left ? left_still_ : right_still_;
    const double dx = flow_.dx();
    double omega = 0.0, k = 0.0, c = 0.0, amplitude = 0.0;
    if (zone.generating) {
        omega = (2.0 * std::numbers::pi) / zone.period;
        k = left ? left_k_ : right_k_;
        c = omega / k;
        amplitude = zone.amplitude * ramp(t, zone.ramp_periods * zone.period);
    }
    const double inward = left ? 1.0 : -1.0;
    for (int i = 0; i < n_; ++i) {
        const double r = weight[static_cast<std::size_t>(i)];
        if (!(r > 0.0)) continue;
        double level = still, momentum = 0.0;
        if (zone.generating) {
            const double from_end = left ? (static_cast<double>(i) + 0.5) * dx
                                         : (static_cast<double>(n_ - 1 - i) + 0.5) * dx;
            const double eta = amplitude * std::sin(omega * t - k * from_end);
            level = still + eta;
            momentum = (inward * c) * eta;
        }
        const double keep = 1.0 - r;
        const double w = keep * flow_.level(i) + r * level;
        const double q = keep * flow_.hu()[static_cast<std::size_t>(i)] + r * momentum;
        flow_.assign(i, w, q);
    }
}

// The flags of the cells after a step of dt: a cell starts breaking where
// its level rose faster than onset sqrt(g h) and stops where it rose slower
// than stop sqrt(g h); then the zone of each breaking cell, reach local
// depths to either side, breaks with it.
void solver::update_breaking(double dt) {
    if (!rule_.enabled) return;
    const std::span<const double> h = flow_.h();
    for (int i = 0; i < n_; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        std::uint8_t flag = 0;
        if (flow_.wet(i)) {
            const double rise = (flow_.level(i) - before_[k]) / dt;
            const double celerity = std::sqrt(g_ * h[k]);
            flag = own_[k] != 0 ? static_cast<std::uint8_t>(rise >= rule_.stop * celerity)
                                : static_cast<std::uint8_t>(rise > rule_.onset * celerity);
        }
        own_[k] = flag;
    }
    for (int i = 0; i < n_; ++i) breaking_[static_cast<std::size_t>(i)] = 0;
    const double dx = flow_.dx();
    for (int i = 0; i < n_; ++i) {
        if (own_[static_cast<std::size_t>(i)] == 0) continue;
        const int span_cells = static_cast<int>(std::floor((rule_.reach * h[static_cast<std::size_t>(i)]) / dx));
        const int from = i - span_cells < 0 ? 0 : i - span_cells;
        const int to = i + span_cells > n_ - 1 ? n_ - 1 : i + span_cells;
        for (int j = from; j <= to; ++j) breaking_[static_cast<std::size_t>(j)] = 1;
    }
}

void solver::step(double dt) {
    for (int i = 0; i < n_; ++i) before_[static_cast<std::size_t>(i)] = flow_.level(i);
    flow_.step(dt, source_);
    relax(left_zone_, left_weight_, true);
    relax(right_zone_, right_weight_, false);
    update_breaking(dt);
}

}  // namespace longwave::sgn
