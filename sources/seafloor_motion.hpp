// The seafloor's motion: the vertical displacement of the bed at a point and
// a time, from a table or from a long fault, and its increments over the
// cells of a grid between two times. SI units, double precision, no I/O.
#pragma once

#include "scenario.hpp"

#include <vector>

namespace longwave::sources {

// A fault infinitely long along strike, cut by the transect at right angles.
struct fault {
    double top_x = 0;      // m: abscissa of the point of the bed straight above the up-dip edge
    double top_depth = 0;  // m: depth of the up-dip edge below the bed, > 0
    double dip = 0;        // degrees, (0, 90]
    double width = 0;      // m, down-dip, > 0
    double slip = 0;       // m: of the hanging wall against the foot wall
    double rake = 90;      // degrees: 90 thrust, -90 normal, 0 or 180 along strike
    bool dips_right = true;  // the fault goes down towards larger x
};

fault fault_of(const scenario::source_settings& s);

// The vertical displacement of the surface (m, up) at x of an elastic
// half-space in plane strain, with a uniform dip-slip dislocation of
// slip sin(rake) on the fault. Independent of the elastic constants. With
// the fault dipping towards +x from its up-dip edge, the vector X_1 from the
// surface point to that edge, X_2 to the down-dip edge, a the unit vector
// down the dip and n the one normal to the fault towards the hanging wall:
//   u_z = -(s / pi) [ sin(dip) Theta - q (D_2 / r_2^2 - D_1 / r_1^2) ]
// with s = slip sin(rake), tau_i = a . X_i, q = n . X_1 (= n . X_2), D_i the
// depth of edge i, r_i = |X_i| and Theta = atan2(q W, q^2 + tau_1 tau_2),
// the angle the fault subtends at the point (docs/scenarios.md derives it).
double fault_uplift(const fault& f, double x);

// The bed's displacement from a table at time t and abscissa x: linear in
// both, held beyond the table's times and abscissae.
double table_displacement(const scenario::source_settings& s, double t, double x);

// The motion of the bed under a row of cells at the given abscissae.
class seafloor_motion {
public:
    seafloor_motion(const scenario::source_settings& s, const std::vector<double>& cell_x);

    // The bed's rise in each cell from time t0 to t1 (t1 > t0), into dz;
    // false (dz untouched) when no cell moves in that interval.
    bool increments(double t0, double t1, std::vector<double>& dz) const;

private:
    // The displacement of cell i at time t.
    double at(std::size_t i, double t) const;
    // The table's row j interpolated at cell i, as geometry::interpolate
    // forms it.
    double row_at(std::size_t j, std::size_t i) const;

    scenario::source_kind kind_;
    std::vector<double> times_;
    // table: its abscissae and rows, and where each cell lies among the
    // abscissae (0 before the first, their count past the last, else the
    // index of the first one beyond it), with the cell's distance from the
    // one before and that one's from the next: held so, the motion takes
    // memory of the table and of the cells, never of their product (500 000
    // times on 100 001 cells would be 5e10 values).
    std::vector<double> x_, dz_;
    std::vector<std::size_t> place_;
    std::vector<double> from_, gap_;
    // okada: the final uplift of every cell.
    std::vector<double> profile_;
    std::size_t cells_;
    double rise_time_ = 0;
};

}  // namespace longwave::sources
