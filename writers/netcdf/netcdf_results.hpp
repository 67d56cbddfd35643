// The results of one run of the tool as a NetCDF file that follows the CF
// conventions (1.8), for the tools that people who model long waves open:
// xarray, ncview, Panoply, QGIS, ParaView. The values are the solver's own
// 32-bit floats in cm and cm/s, stored without conversion, so the file is
// lossless; a CF scale_factor presents them in m and m/s (every reader
// multiplies by it).
//
// While the run goes on the file grows in the NetCDF-3 64-bit-offset layout,
// whose appends cannot break what was there: each snapshot's values go to
// the end of the file, and only then its header's record count, at a
// place of its own. The gauge and run-up series are held in memory and
// written in blocks, with each snapshot and whenever a block is full, each
// series' values made durable before its times are written. A run that fails or is killed at any
// moment (SIGKILL included) thus leaves a file that opens and holds every
// snapshot up to the last one made durable, and whole series records up to
// the last block written (fill past them). A run that completes ends with the same values
// in a NetCDF-4 file, its gridded series compressed, written beside it and
// renamed over it: results.nc is at every moment one whole file or the
// other. (NetCDF-4's own appends are not safe: a kill while HDF5 rewrites
// its index leaves a file no reader opens.)
//
// Layout (shared with the Python reader), units as presented:
//   dimensions  time (unlimited), x (N), x_face (N), nv (2), side (2), where there
//               are gauges gauge (G) and gauge_time, where there is a
//               landward shoreline runup_time (both the run's gauge
//               records long while the file grows, unlimited once compressed)
//   time(time) s; x(x), x_face(x_face) m; x_bounds(x,nv) m, the edges of
//   each node's cell (x's CF bounds); bed(x) m; eta_max(x), eta_min(x),
//   depth_max(x) m, speed_max(x) m s-1, momentum_flux_max(x) m3 s-2,
//   arrival_time(x) s; eta(time,x) m; u(time,x_face) m s-1; wet(time,x)
//   byte; eta_exact(time,x) m where the run has an exact solution;
//   shoreline_x(time,side) m, shoreline_z(time,side) m (side 0 left,
//   1 right; _FillValue where there is none); gauge_name(gauge) string,
//   gauge_x(gauge) m, gauge_time(gauge_time) s, gauge_eta(gauge_time,gauge)
//   m, gauge_u(gauge_time,gauge) m s-1; runup_time(runup_time) s,
//   runup_x(runup_time) m, runup_z(runup_time) m.
#pragma once

#include "output_folder.hpp"
#include "result_sink.hpp"
#include "unit_table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace longwave::writers {

// Failures name the file, what failed and the reason, in one line; the
// same type as the text output's, so that a run reports either alike.
using longwave::output_failure;

struct netcdf_gauge {
    std::string name;
    double x_m = 0.0;  // x of the gauge
};

struct netcdf_layout {
    std::vector<double> x_m;       // node i at x_m[i-1], N values
    std::vector<double> x_face_m;  // face i at x_face_m[i-1], N values
    // The left and right edge of node i's cell at x_bounds_m[2(i-1)] and
    // [2(i-1)+1], 2N values: x_bounds, the CF bounds of x.
    std::vector<double> x_bounds_m;
    std::vector<float> bed_cm;     // bed elevation above the still-water datum
    std::vector<netcdf_gauge> gauges;
    // The gauge records a complete run writes: the length of gauge_time
    // while the file grows. Ignored without gauges.
    std::size_t gauge_records = 0;
    bool radial = false;  // x is the distance r from a centre (the radial form)
    bool exact = false;  // the run has an exact solution: eta_exact is written
    // The grid has a landward shoreline: the run-up series is written, one
    // record for each gauge record (gauge_records of them, gauges or not).
    bool runup = false;
    // The seafloor moves: arrival_time says how its arrivals are timed.
    bool moving_bed = false;
    // Global attributes; an empty one is left out.
    std::string title, institution, source, history, references, scenario_toml, model;
    // Global attributes known at the end of the run (its status, its
    // warnings): in the compressed file, which finish writes.
    std::vector<std::pair<std::string, std::string>> closing_attributes;
    // zlib level of the gridded series (eta, u, wet, eta_exact), 0 for none.
    // Level 1 with the byte shuffle shrinks the plane beach's file from
    // 1.24 MB to 0.46 MB (300 snapshots of 401 nodes, in chunks of 40) for
    // 20 us more per snapshot; higher levels save 1-3 % more, at level 9
    // for three times the time (bench/netcdf_bench.cpp).
    int deflate_level = 1;
};

// The files a writer named `name` makes in its folder: the file, and the
// one it is made in before it is renamed into place.
inline std::vector<std::string> netcdf_file_names(const std::string& name) { return {name, name + ".partial"}; }

class netcdf_results {
public:
    // Creates the file `name` inside folder (replacing one of that name),
    // defines it, and writes the coordinates, the bed and the gauges' names
    // and positions. On a failure no file is left behind; one of that name
    // is replaced only once the new one opens.
    netcdf_results(const output_folder& folder, const std::string& name, const netcdf_layout& layout);
    // The same in the folder of file.
    netcdf_results(const std::filesystem::path& file, const netcdf_layout& layout);
    netcdf_results(const netcdf_results&) = delete;
    netcdf_results& operator=(const netcdf_results&) = delete;
    // Closes a file that finish did not close; it keeps every complete
    // snapshot, and the envelope holds _FillValue.
    ~netcdf_results();

    // Appends one time record and makes it durable, gauge and run-up
    // records before it included. exact_cm is empty unless the layout has exact; a NaN x
    // means that side has no shoreline, and its x and z are left as fill.
    void snapshot(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s,
                  std::span<const std::int32_t> wet, std::span<const float> exact_cm,
                  const std::array<double, 2>& shoreline_x_m, const std::array<float, 2>& shoreline_z_cm);

    // One record of every gauge, in the layout's order. The records are
    // held in memory and written in blocks: with the next snapshot, or
    // once a block is full, when they are made durable on their own.
    void gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s);

    // One record of the landward shoreline (layouts with runup), held and
    // written as the gauges' are; a NaN x leaves the record's x and z as
    // fill.
    void runup(double time_s, double x_m, float z_cm);

    // Global attributes for the compressed file (see closing_attributes).
    void annotate(const std::vector<std::pair<std::string, std::string>>& attributes) {
        layout_.closing_attributes = attributes;
    }

    // Writes every node's extremes and closes the file, then puts the
    // compressed NetCDF-4 file in its place.
    void finish(const node_extremes& e);

    std::size_t snapshots() const { return snapshots_; }
    std::size_t gauge_records() const { return gauge_records_; }
    std::size_t runup_records() const { return runup_records_; }

    struct variable_ids {
        int time, x, x_face, x_bounds, bed, eta, u, wet, eta_exact, shoreline_x, shoreline_z, eta_max, eta_min;
        int gauge_name, gauge_x, gauge_time, gauge_eta, gauge_u;
        int depth_max, speed_max, flux_max, arrival_time, runup_time, runup_x, runup_z;
    };

private:
    void create(const netcdf_layout& layout);
    [[noreturn]] void fail(const char* what, const std::string& why);
    void check(int status, const char* what);
    void require_open(const char* operation) const;
    // Defines the file id in either layout; the NetCDF-3 one when growing.
    variable_ids define(int id, const netcdf_layout& layout, bool growing);
    void write_fixed(int id, const variable_ids& var, bool growing);
    void compress(const node_extremes& e);
    std::size_t gridded_chunk_records() const;
    void write_extremes(int id, const variable_ids& var, const node_extremes& e, const char* what);
    // Writes the held gauge and run-up records, each series' values before
    // its times: a reader takes a record whose time is not fill as whole.
    void write_held_series();
    void make_held_series_durable(const char* what);
    void reserve(const char* what);
    void release_reservation();
    void abandon();

    std::unique_ptr<output_folder> own_folder_;
    const output_folder& folder_;
    std::string name_, partial_name_;
    std::string file_;  // as messages show it
    netcdf_layout layout_;
    int ncid_ = -1;
    std::size_t nodes_ = 0;
    std::size_t gauge_count_ = 0;
    bool exact_ = false;
    bool runup_ = false;
    std::size_t snapshots_ = 0;
    std::size_t gauge_records_ = 0;
    std::size_t runup_records_ = 0;
    std::vector<signed char> wet_bytes_;

    // The records of the series since the last block written, and the
    // number of records a block holds. A put of one value costs the
    // library a seek, a read and a write of its buffer as it moves between
    // the series' variables; a block of records costs it the same once.
    std::size_t series_block_ = 0;
    std::size_t gauge_written_ = 0, runup_written_ = 0;
    std::vector<double> held_gauge_time_, held_runup_time_, held_runup_x_;
    std::vector<float> held_gauge_eta_, held_gauge_u_, held_runup_z_;

    // The growing file, held open: the library reaches it through this
    // descriptor, and disk space is taken on it ahead of the library, so
    // that a full disk stops the run before a snapshot is begun, never
    // halfway through writing one.
    int reserve_fd_ = -1;
    bool reserving_ = true;
    std::uint64_t reserve_margin_ = 0;
    std::uint64_t reserved_end_ = 0;
    std::uint64_t size_limit_ = 0;
    variable_ids var_{};
};

}  // namespace longwave::writers
