/*
 * Picks each node's arrival time out of successive level records, keeping a few values per node
 * instead of the history. follow needs rising, non-negative times, since negative ones mark what
 * has not happened yet. settle comes after the last follow and closes the waves still open.
 */
#include "leading_wave.hpp"

#include "float_discipline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace longwave::runner {

namespace {
constexpr float none = std::numeric_limits<float>::quiet_NaN();
}  // namespace

leading_wave::leading_wave(std::size_t nodes)
    : peak_cm_(nodes, 0.0f), peak_s_(nodes, -1.0), before_cm_(nodes, none), after_cm_(nodes, none),
      last_cm_(nodes, none), last_s_(nodes, -1.0) {}

double leading_wave::peak_time(std::size_t k) const {
    const double peak = d(peak_cm_[k]);
    const double y0 = peak > 0.0 ? d(before_cm_[k]) : -d(before_cm_[k]);
    const double y2 = peak > 0.0 ? d(after_cm_[k]) : -d(after_cm_[k]);
    const double y1 = std::fabs(peak);
    // The vertex of the parabola through the records before, at and after
    // the peak; NaN comparisons (a record missing) leave the peak's own.
    const double bend = (y0 - 2.0 * y1) + y2;
    if (!(bend < 0.0)) return peak_s_[k];
    // With 4, 10 and 8 before, at and after the peak, bend is -8 and the shift +0.25 of the
    // spacing, towards the higher neighbour.
    return peak_s_[k] + (spacing_ * (y0 - y2)) / (2.0 * bend);
}

void leading_wave::follow(std::span<const float> eta, std::span<const float> ground, std::span<const float> still,
                          double source_cm, double depth_cm, double level_cm, double t,
                          std::span<double> arrival_s) {
    if (previous_s_ >= 0.0) spacing_ = t - previous_s_;
    const double born = std::max(source_cm, level_cm);
    for (std::size_t k = 0; k < peak_cm_.size(); ++k) {
        if (arrival_s[k] >= 0.0) continue;
        if (std::fabs(d(still[k])) > born) {
            arrival_s[k] = t;
            continue;
        }
        // A node skipped here keeps its old last_s_, which shows the next wet record that the one
        // before it is missing.
        if (d(eta[k]) - d(ground[k]) < depth_cm) continue;
        const double from_still = d(eta[k]) - d(still[k]);
        const double peak = d(peak_cm_[k]);
        // The departure on the leading wave's side of the still surface.
        const double along = peak > 0.0 ? from_still : -from_still;
        const bool grows = peak == 0.0 ? std::fabs(from_still) > level_cm : along > std::fabs(peak);
        if (grows) {
            peak_cm_[k] = f32(from_still);
            peak_s_[k] = t;
            // The first test fails after a dry gap; the second rules out the first record, where
            // both times are still -1.
            before_cm_[k] = last_s_[k] == previous_s_ && previous_s_ >= 0.0 ? last_cm_[k] : none;
            after_cm_[k] = none;
        } else if (peak != 0.0) {
            // Stored before the test below, because peak_time may read it in this same record.
            if (peak_s_[k] == previous_s_) after_cm_[k] = f32(from_still);
            if (along < 0.5 * std::fabs(peak)) arrival_s[k] = peak_time(k);
        }
        last_cm_[k] = f32(from_still);
        last_s_[k] = t;
    }
    previous_s_ = t;
}

void leading_wave::settle(std::span<double> arrival_s) const {
    // A node that never had a leading wave keeps its negative time.
    for (std::size_t k = 0; k < peak_cm_.size(); ++k)
        if (arrival_s[k] < 0.0 && peak_cm_[k] != 0.0f) arrival_s[k] = peak_time(k);
}

}  // namespace longwave::runner
