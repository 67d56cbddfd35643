// The results of one run of the tool as a NetCDF-4 file that follows the CF
// conventions (1.8), for the tools that people who model long waves open:
// xarray, ncview, Panoply, QGIS, ParaView. The values are the solver's own
// 32-bit floats, stored without conversion, so the file is lossless; each
// snapshot is made durable as it is written, so a run that fails or is
// killed leaves a file that opens and holds every complete snapshot.
//
// Layout (shared with the Python reader):
//   dimensions  time (unlimited), x (N), x_face (N), side (2), and where
//               there are gauges gauge (G) and gauge_time (unlimited)
//   time(time) s; x(x), x_face(x_face) m; bed(x) cm; eta_max(x),
//   eta_min(x) cm; eta(time,x) cm; u(time,x_face) cm s-1; wet(time,x)
//   byte; eta_exact(time,x) cm where the run has an exact solution;
//   shoreline_x(time,side) m, shoreline_z(time,side) cm (side 0 left,
//   1 right; _FillValue where there is none); gauge_name(gauge) string,
//   gauge_x(gauge) m, gauge_time(gauge_time) s, gauge_eta(gauge_time,gauge)
//   cm, gauge_u(gauge_time,gauge) cm s-1.
#pragma once

#include "unit_table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace longwave::writers {

// Failures name the file, what failed and the reason, in one line; the
// same type as the text output's, so that a run reports either alike.
using longwave::output_failure;

struct netcdf_gauge {
    std::string name;
    double x_m = 0.0;  // x of the gauge's node
};

struct netcdf_layout {
    std::vector<double> x_m;       // node i at x_m[i-1], N values
    std::vector<double> x_face_m;  // face i at x_face_m[i-1], N values
    std::vector<float> bed_cm;     // bed elevation above the still-water datum
    std::vector<netcdf_gauge> gauges;
    bool exact = false;  // the run has an exact solution: eta_exact is written
    // Global attributes; an empty one is left out.
    std::string title, institution, source, history, references, scenario_toml, model;
    // zlib level of the gridded series (eta, u, wet, eta_exact), 0 for none.
    // Level 1 with the byte shuffle halves the plane beach's file (1.19 MB
    // to 0.59 MB for 300 snapshots of 401 nodes) for 0.1 ms more per
    // snapshot; higher levels save nothing more (bench/netcdf_bench.cpp).
    int deflate_level = 1;
};

class netcdf_results {
public:
    // Creates the file (replacing one of that name), defines it, and writes
    // the coordinates, the bed and the gauges' names and positions. On a
    // failure no file is left behind.
    netcdf_results(const std::filesystem::path& file, const netcdf_layout& layout);
    netcdf_results(const netcdf_results&) = delete;
    netcdf_results& operator=(const netcdf_results&) = delete;
    // Closes a file that finish did not close; it keeps every complete
    // snapshot, and the envelope holds _FillValue.
    ~netcdf_results();

    // Appends one time record and makes it durable, gauge records before
    // it included. exact_cm is empty unless the layout has exact; a NaN x
    // means that side has no shoreline, and its x and z are left as fill.
    void snapshot(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s,
                  std::span<const std::int32_t> wet, std::span<const float> exact_cm,
                  const std::array<double, 2>& shoreline_x_m, const std::array<float, 2>& shoreline_z_cm);

    // One record of every gauge, in the layout's order.
    void gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s);

    // Writes the envelope and closes the file.
    void finish(std::span<const float> eta_max_cm, std::span<const float> eta_min_cm);

    std::size_t snapshots() const { return snapshots_; }
    std::size_t gauge_records() const { return gauge_records_; }

private:
    [[noreturn]] void fail(const char* what, const std::string& why);
    void check(int status, const char* what);
    void require_open(const char* operation) const;
    void define(const netcdf_layout& layout);
    void write_fixed(const netcdf_layout& layout);
    void reserve(const char* what);
    void release_reservation();
    void abandon();

    std::string file_;
    int ncid_ = -1;
    std::size_t nodes_ = 0;
    std::size_t gauge_count_ = 0;
    bool exact_ = false;
    std::size_t snapshots_ = 0;
    std::size_t gauge_records_ = 0;
    std::vector<signed char> wet_bytes_;

    // Disk space taken ahead of the library, so that a full disk stops the
    // run before a snapshot is begun, never halfway through writing one.
    int reserve_fd_ = -1;
    bool reserving_ = true;
    std::uint64_t reserve_margin_ = 0;
    std::uint64_t reserved_end_ = 0;
    std::uint64_t size_limit_ = 0;

    struct variable_ids {
        int time, x, x_face, bed, eta, u, wet, eta_exact, shoreline_x, shoreline_z, eta_max, eta_min;
        int gauge_name, gauge_x, gauge_time, gauge_eta, gauge_u;
    } var_{};
};

}  // namespace longwave::writers
