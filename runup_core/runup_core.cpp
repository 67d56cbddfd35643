#include "runup_core.hpp"

#include <cmath>

namespace longwave {
namespace {

inline double d(float x) { return static_cast<double>(x); }
inline float f32(double x) { return static_cast<float>(x); }

}  // namespace

void classify_wet_dry(runup_state& s, const solver_constants& c) {
    for (int i = 1; i <= c.N; ++i) s.total_depth[i] = f32(d(s.eta[i]) + d(s.depth[i]));
    for (int i = 1; i <= c.N; ++i) {
        if (s.total_depth[i] < c.dry_limit) {
            s.eta[i] = -s.depth[i];
            s.wet[i] = 0;
        } else if (s.total_depth[i] >= c.dry_limit) {
            s.wet[i] = 1;
        }
    }
}

void cont(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    for (int i = 1; i <= N; ++i) s.flux[i] = 0.0f;
    for (int i = 2; i <= N; ++i) {
        if (s.wet[i] == 1 && s.wet[i - 1] == 1) {
            const double v = d(s.u_new[i]);
            const double p = 0.5 * (v + std::fabs(v));
            const double q = 0.5 * (v - std::fabs(v));
            s.flux[i] = f32(p * d(s.eta[i - 1]) + q * d(s.eta[i]) + v * d(s.depth_face[i]));
        }
    }
    for (int i = 2; i <= N - 1; ++i)
        s.eta_new[i] = f32(d(s.eta[i]) - d(c.dt_dx) * (d(s.flux[i + 1]) - d(s.flux[i])));
}

void velocity(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    const double g_dt_dx = d(c.g_dt_dx);
    const double dt_cf = d(c.dt_cf);
    const double min_depth = d(c.min_friction_depth);
    // A NaN water column passes through as the divisor.
    const auto bounded = [min_depth](double H) { return std::isnan(H) || H > min_depth ? H : min_depth; };

    // Face 2: no advection; the bounded depth is stored and then divided by.
    {
        const double u = d(s.u[2]);
        const double H = 0.5 * (d(s.eta[1]) + d(s.eta[2])) + d(s.depth_face[2]);
        s.total_depth_face[2] = f32(bounded(H));
        s.u_new[2] = f32((u - g_dt_dx * (d(s.eta[2]) - d(s.eta[1]))) -
                         (dt_cf * u) * std::fabs(u) / d(s.total_depth_face[2]));
    }

    for (int i = 3; i <= N - 1; ++i) {
        if (s.wet[i] == 1 && s.wet[i - 1] == 1) {
            const double u = d(s.u[i]);
            const double a = std::fabs(u);
            const double p = 0.5 * (u + a);
            const double q = 0.5 * (u - a);
            const double H = 0.5 * (d(s.eta[i - 1]) + d(s.eta[i])) + d(s.depth_face[i]);
            s.total_depth_face[i] = f32(H);
            const float adv = f32(d(c.dt_dx) * (p * (u - d(s.u[i - 1])) + q * (d(s.u[i + 1]) - u)));
            s.u_new[i] = f32(((u - d(adv)) - g_dt_dx * (d(s.eta[i]) - d(s.eta[i - 1]))) -
                             (dt_cf * u) * a / bounded(H));
        }
    }

    if (s.wet[N] == 1 && s.wet[N - 1] == 1) {
        const double u = d(s.u[N]);
        // Face N divides by the depth stored for face N-1; before that face has
        // carried water it holds zero, and the friction bound stands in.
        const float stored = s.total_depth_face[N - 1];
        const double divisor = stored == 0.0f ? min_depth : d(stored);
        s.u_new[N] = f32((u - g_dt_dx * (d(s.eta[N]) - d(s.eta[N - 1]))) -
                         (dt_cf * u) * std::fabs(u) / divisor);
    }

    close_dry_faces(s, c);
}

void close_dry_faces(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    for (int i = 3; i <= N - 1; ++i)
        if (s.wet[i] == 0 && s.wet[i - 1] == 0) s.u_new[i] = 0.0f;
    for (int k = 2; k <= N - 1; ++k) {
        if (s.wet[k] == 1 && s.wet[k + 1] == 0 && d(s.depth[k + 1]) + d(s.eta[k]) <= 0.0)
            s.u_new[k + 1] = 0.0f;
        if (s.wet[k - 1] == 0 && s.wet[k] == 1 && d(s.depth[k - 1]) + d(s.eta[k]) <= 0.0)
            s.u_new[k] = 0.0f;
    }
}

void runuprundown(runup_state& s, const solver_constants& c) {
    const int N = c.N;
    const double dry_limit = d(c.dry_limit);
    const double g = d(c.g);
    for (int i = 2; i <= N - 1; ++i) {
        if (s.wet[i] == 1 && s.wet[i + 1] == 0) {
            const double h = d(s.depth[i + 1]) + d(s.eta[i]);
            if (h > dry_limit) {
                s.wet[i + 1] = 1;
                s.u[i + 1] = s.wet[i - 1] == 1 ? s.u[i] : f32(std::sqrt(g * h));
            }
        }
        if (s.wet[i - 1] == 0 && s.wet[i] == 1) {
            const double h = d(s.depth[i - 1]) + d(s.eta[i]);
            if (h > dry_limit) {
                s.wet[i - 1] = 1;
                s.u[i] = s.wet[i + 1] == 1 ? s.u[i + 1] : -f32(std::sqrt(g * h));
            }
        }
    }
}

void commit_new_state(runup_state& s, const solver_constants& c) {
    for (int i = 1; i <= c.N; ++i) {
        s.eta[i] = s.eta_new[i];
        s.u[i] = s.u_new[i];
    }
}

}  // namespace longwave
