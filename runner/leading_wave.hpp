// A node's arrival time under a moving seafloor: the time its leading wave
// peaks. The surface the bed's motion leaves behind has no edge (the
// displacement over a fault falls off as the inverse of the distance), and
// it is no rest state: the water over it runs off towards the datum
// everywhere at once, so every node's level leaves the moved surface from
// the first step. On the thrust fault example, at 195 km (7 cm of
// subsidence, 76 km beyond the fault) 1 cm within 140 s and 0.3 m within
// 430 s, where the trough from the fault comes at 578 s. A threshold times
// that run-off; the leading wave's crest or trough, the first that stands
// more than the arrival level from the still surface as the bed moved it,
// is the wave from the source's largest displacement, and comes at the
// travel time from there (the integral of dx / sqrt(g h)). Within the
// source itself, where the bed moved by a tenth of the largest
// displacement or more, the wave starts with the ground: a node there
// arrives at the step its ground has moved that far. Plain functions of
// the state, in cm, with no I/O; only runs under a moving seafloor keep
// one.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace longwave::runner {

class leading_wave {
public:
    explicit leading_wave(std::size_t nodes = 0);

    // The state at time t: eta the levels, ground the bed as it lies now,
    // still the still surface as the bed moved it (the bed's displacement
    // under water at rest, 0 elsewhere), source_cm a tenth of the largest
    // displacement so far. A node whose still surface stands more than
    // source_cm and level_cm from the datum arrives now. A node that holds
    // depth_cm of water and stands more than level_cm from its still
    // surface has a leading wave, which grows while it stands further from
    // the still surface on the same side; once the level has come back to
    // less than half of it (or beyond the surface), it has peaked, and
    // arrival_s takes the time of its peak: the vertex of the parabola
    // through the records before, at and after its furthest one (the
    // records come at equal spacing), so that it is not held to their
    // spacing. Nodes that have arrived (an arrival_s of 0 or more) are left
    // as they are.
    void follow(std::span<const float> eta, std::span<const float> ground, std::span<const float> still,
                double source_cm, double depth_cm, double level_cm, double t, std::span<double> arrival_s);

    // The end of the run: a leading wave still growing arrives at the time
    // of its furthest departure so far.
    void settle(std::span<double> arrival_s) const;

private:
    double peak_time(std::size_t k) const;

    // Per node: the leading wave's furthest departure from the still surface
    // (signed; 0: none yet) and its time, the departures one record before
    // and after it (NaN: no such record of the node wet), and the node's
    // last departure with its time.
    std::vector<float> peak_cm_;
    std::vector<double> peak_s_;
    std::vector<float> before_cm_, after_cm_, last_cm_;
    std::vector<double> last_s_;
    double previous_s_ = -1.0;  // the last record's time
    double spacing_ = 0.0;      // between records
};

}  // namespace longwave::runner
