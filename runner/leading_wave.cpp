#include "leading_wave.hpp"

#include "float_discipline.hpp"

#include <algorithm>
#include <cmath>

namespace longwave::runner {

leading_wave::leading_wave(std::size_t nodes) : peak_cm_(nodes, 0.0f), peak_s_(nodes, -1.0) {}

void leading_wave::follow(std::span<const float> eta, std::span<const float> ground, std::span<const float> still,
                          double source_cm, double depth_cm, double level_cm, double t,
                          std::span<double> arrival_s) {
    const double born = std::max(source_cm, level_cm);
    for (std::size_t k = 0; k < peak_cm_.size(); ++k) {
        if (arrival_s[k] >= 0.0) continue;
        if (std::fabs(d(still[k])) > born) {
            arrival_s[k] = t;
            continue;
        }
        if (d(eta[k]) - d(ground[k]) < depth_cm) continue;
        const double from_still = d(eta[k]) - d(still[k]);
        const double peak = d(peak_cm_[k]);
        if (peak == 0.0) {
            if (std::fabs(from_still) > level_cm) {
                peak_cm_[k] = f32(from_still);
                peak_s_[k] = t;
            }
            continue;
        }
        // The departure on the leading wave's side of the still surface.
        const double along = peak > 0.0 ? from_still : -from_still;
        if (along > std::fabs(peak)) {
            peak_cm_[k] = f32(from_still);
            peak_s_[k] = t;
        } else if (along < 0.5 * std::fabs(peak)) {
            arrival_s[k] = peak_s_[k];
        }
    }
}

void leading_wave::settle(std::span<double> arrival_s) const {
    for (std::size_t k = 0; k < peak_cm_.size(); ++k)
        if (arrival_s[k] < 0.0 && peak_cm_[k] != 0.0f) arrival_s[k] = peak_s_[k];
}

}  // namespace longwave::runner
