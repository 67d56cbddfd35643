#include "netcdf_results.hpp"

#include <hdf5.h>
#include <netcdf.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace longwave::writers {

namespace {

// After a failed write HDF5 1.10 cannot close the file again: the close
// fails, and the library's exit handler then crashes on the half-closed
// file, turning a reported failure into a segmentation fault. A failed
// file is abandoned instead (its last durable snapshot stays on disk), and
// HDF5 gets no exit handler; every file that is finished is closed before.
[[maybe_unused]] const bool hdf5_exit_handler_off = (H5dont_atexit(), true);

constexpr const char* level_name = "water_surface_height_above_reference_datum";
constexpr const char* velocity_name = "sea_water_x_velocity";

// Records of a series whose chunks are rewritten in place as they fill:
// only uncompressed ones, whose chunks keep their size and place, so that a
// kill between two snapshots never finds a chunk moved away from where the
// last durable index points.
constexpr std::size_t series_chunk = 512;

// Room for the library's own growth between two snapshots (index nodes,
// object headers), beside the snapshot's values and whole new chunks.
constexpr std::uint64_t metadata_room = 256 * 1024;

// The library's reason, and where it only says that HDF5 failed, the
// system's reason for it, which HDF5 leaves in errno.
std::string reason(int status, int error) {
    std::string text = nc_strerror(status);
    if (status == NC_EHDFERR && error != 0) text += std::string(" (") + std::strerror(error) + ")";
    return text;
}

void check_size(std::size_t have, std::size_t want, const char* what) {
    if (have != want)
        throw std::invalid_argument(std::string("netcdf_results: ") + what + " has " + std::to_string(have) +
                                    " values where " + std::to_string(want) + " are expected");
}

}  // namespace

void netcdf_results::fail(const char* what, const std::string& why) {
    abandon();
    throw output_failure(file_ + ": " + what + ": " + why);
}

void netcdf_results::check(int status, const char* what) {
    const int error = errno;
    if (status != NC_NOERR) fail(what, reason(status, error));
}

void netcdf_results::require_open(const char* operation) const {
    if (ncid_ < 0)
        throw std::logic_error(std::string("netcdf_results: ") + operation + " after the file was closed or failed");
}

// Never closed: closing would write the library's pending state into a file
// that has just failed to take it.
void netcdf_results::abandon() {
    ncid_ = -1;
    release_reservation();
}

void netcdf_results::reserve(const char* what) {
    if (reserve_fd_ < 0) return;
    struct stat st {};
    if (::fstat(reserve_fd_, &st) != 0) fail(what, std::strerror(errno));
    const std::uint64_t needed = static_cast<std::uint64_t>(st.st_size) + reserve_margin_;
    if (needed > size_limit_) fail(what, std::strerror(EFBIG));
    if (!reserving_ || needed <= reserved_end_) return;
    const std::uint64_t end = needed + reserve_margin_;
    if (::fallocate(reserve_fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_end_),
                    static_cast<off_t>(end - reserved_end_)) == 0) {
        reserved_end_ = end;
    } else if (errno == EOPNOTSUPP || errno == ENOSYS) {
        reserving_ = false;  // a file system that cannot reserve: write unguarded
    } else {
        fail(what, std::strerror(errno));
    }
}

// Cutting the file at its own length returns the reserved blocks past it.
void netcdf_results::release_reservation() {
    if (reserve_fd_ < 0) return;
    struct stat st {};
    if (reserved_end_ > 0 && ::fstat(reserve_fd_, &st) == 0) (void)::ftruncate(reserve_fd_, st.st_size);
    ::close(reserve_fd_);
    reserve_fd_ = -1;
}

namespace {

// Debian's NetCDF and HDF5 libraries are built without thread safety, and
// the runs of a sweep write their files from threads of one process: every
// call into the library is made under this one lock, so that runs take turns
// only while they write, and compute side by side.
std::mutex library;

}  // namespace

netcdf_results::netcdf_results(const std::filesystem::path& file, const netcdf_layout& layout)
    : file_(file.string()), nodes_(layout.x_m.size()), gauge_count_(layout.gauges.size()), exact_(layout.exact),
      wet_bytes_(layout.x_m.size()) {
    const std::lock_guard<std::mutex> turn(library);
    if (nodes_ == 0) throw std::invalid_argument("netcdf_results: a grid of no nodes");
    check_size(layout.x_face_m.size(), nodes_, "x_face");
    check_size(layout.bed_cm.size(), nodes_, "bed");
    if (layout.deflate_level < 0 || layout.deflate_level > 9)
        throw std::invalid_argument("netcdf_results: deflate level " + std::to_string(layout.deflate_level));

    const std::uint64_t snapshot_bytes = nodes_ * (4 + 4 + 1 + (exact_ ? 4 : 0));
    const std::uint64_t chunk_bytes = series_chunk * (8 + 16 + 8 + (gauge_count_ > 0 ? 8 + 8 * gauge_count_ : 0));
    reserve_margin_ = metadata_room + 2 * (snapshot_bytes + chunk_bytes) + 28 * nodes_;  // + coordinates, bed, envelope
    rlimit limit{};
    size_limit_ = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<std::uint64_t>(limit.rlim_cur)
                      : UINT64_MAX;

    // The library reports every failure to create a NetCDF-4 file as
    // "Permission denied"; creating it first gives the system's own reason
    // (no such folder, not a folder, a folder of that name, read-only).
    reserve_fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (reserve_fd_ < 0) throw output_failure(file_ + ": cannot create: " + std::strerror(errno));
    try {
        reserve("cannot create");
        // The library creates the file anew, which gives the reserved blocks
        // back: they are taken again on the file it made.
        ::close(reserve_fd_);
        reserve_fd_ = -1;
        reserved_end_ = 0;
        errno = 0;
        check(nc_create(file_.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid_), "cannot create");
        reserve_fd_ = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
        if (reserve_fd_ < 0) fail("cannot create", std::strerror(errno));
        reserve("cannot create");
        define(layout);
        write_fixed(layout);
    } catch (...) {
        abandon();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw;
    }
}

netcdf_results::~netcdf_results() {
    const std::lock_guard<std::mutex> turn(library);
    if (ncid_ >= 0) nc_close(ncid_);
    release_reservation();
}

void netcdf_results::define(const netcdf_layout& layout) {
    const int id = ncid_;
    auto text = [&](int var, const char* name, const std::string& value) {
        check(nc_put_att_text(id, var, name, value.size(), value.c_str()), "cannot define attributes");
    };
    auto fill_float = [&](int var) {
        const float fill = NC_FILL_FLOAT;
        check(nc_def_var_fill(id, var, 0, &fill), "cannot define fill values");
    };
    auto described = [&](int var, const char* long_name, const char* units, const char* standard_name) {
        text(var, "long_name", long_name);
        text(var, "units", units);
        if (standard_name != nullptr) text(var, "standard_name", standard_name);
    };
    auto variable = [&](const char* name, nc_type type, std::initializer_list<int> dims) {
        int var = -1;
        check(nc_def_var(id, name, type, static_cast<int>(dims.size()), std::data(dims), &var), "cannot define variables");
        return var;
    };
    auto chunked = [&](int var, std::initializer_list<std::size_t> chunk, bool compress) {
        check(nc_def_var_chunking(id, var, NC_CHUNKED, std::data(chunk)), "cannot define chunks");
        if (compress && layout.deflate_level > 0)
            check(nc_def_var_deflate(id, var, 1, 1, layout.deflate_level), "cannot define compression");
    };
    auto dimension = [&](const char* name, std::size_t length) {
        int dim = -1;
        check(nc_def_dim(id, name, length, &dim), "cannot define dimensions");
        return dim;
    };

    text(NC_GLOBAL, "Conventions", "CF-1.8");
    const std::pair<const char*, const std::string*> globals[] = {
        {"title", &layout.title},         {"institution", &layout.institution},
        {"source", &layout.source},       {"history", &layout.history},
        {"references", &layout.references}, {"scenario", &layout.scenario_toml},
        {"longwave_model", &layout.model},
    };
    for (const auto& [name, value] : globals)
        if (!value->empty()) text(NC_GLOBAL, name, *value);

    const int time = dimension("time", NC_UNLIMITED);
    const int x = dimension("x", nodes_);
    const int x_face = dimension("x_face", nodes_);
    const int side = dimension("side", 2);
    const std::size_t n = nodes_;

    var_.time = variable("time", NC_DOUBLE, {time});
    described(var_.time, "time since the start of the run", "s", "time");
    text(var_.time, "axis", "T");
    chunked(var_.time, {series_chunk}, false);

    var_.x = variable("x", NC_DOUBLE, {x});
    described(var_.x, "distance of the node from the left end", "m", nullptr);
    text(var_.x, "axis", "X");
    var_.x_face = variable("x_face", NC_DOUBLE, {x_face});
    described(var_.x_face, "distance of the face from the left end", "m", nullptr);
    text(var_.x_face, "axis", "X");
    text(var_.x_face, "comment", "face i lies between nodes i-1 and i; the first face is outside the grid");

    var_.bed = variable("bed", NC_FLOAT, {x});
    described(var_.bed, "bed elevation above the still-water datum", "cm", nullptr);
    text(var_.bed, "comment", "the still-water depth with its sign changed");

    var_.eta = variable("eta", NC_FLOAT, {time, x});
    described(var_.eta, "water level above the still-water datum", "cm", level_name);
    text(var_.eta, "comment", "at a dry node, the elevation of the ground");
    fill_float(var_.eta);
    chunked(var_.eta, {1, n}, true);

    var_.u = variable("u", NC_FLOAT, {time, x_face});
    described(var_.u, "velocity at the face, positive towards larger x", "cm s-1", velocity_name);
    fill_float(var_.u);
    chunked(var_.u, {1, n}, true);

    var_.wet = variable("wet", NC_BYTE, {time, x});
    described(var_.wet, "node under water", "1", nullptr);
    const signed char flags[2] = {0, 1};
    check(nc_put_att_schar(id, var_.wet, "flag_values", NC_BYTE, 2, flags), "cannot define attributes");
    text(var_.wet, "flag_meanings", "dry wet");
    // No declared _FillValue: every record is written whole, and readers
    // keep a flag without one as bytes instead of widening it to floats.
    chunked(var_.wet, {1, n}, true);

    var_.eta_exact = -1;
    if (exact_) {
        var_.eta_exact = variable("eta_exact", NC_FLOAT, {time, x});
        described(var_.eta_exact, "exact water level above the still-water datum", "cm", level_name);
        fill_float(var_.eta_exact);
        chunked(var_.eta_exact, {1, n}, true);
    }

    const char* side_comment = "side 0 is the left shoreline, side 1 the right one; fill where a side has none";
    var_.shoreline_x = variable("shoreline_x", NC_DOUBLE, {time, side});
    described(var_.shoreline_x, "position of the shoreline: the last wet node next to a dry one", "m", nullptr);
    text(var_.shoreline_x, "comment", side_comment);
    const double fill_double = NC_FILL_DOUBLE;
    check(nc_def_var_fill(id, var_.shoreline_x, 0, &fill_double), "cannot define fill values");
    chunked(var_.shoreline_x, {series_chunk, 2}, false);
    var_.shoreline_z = variable("shoreline_z", NC_FLOAT, {time, side});
    described(var_.shoreline_z, "water level at the shoreline", "cm", level_name);
    text(var_.shoreline_z, "comment", side_comment);
    fill_float(var_.shoreline_z);
    chunked(var_.shoreline_z, {series_chunk, 2}, false);

    // Over every step, not only the snapshots, and only while the node is
    // wet: this is the envelope of the whole run.
    var_.eta_max = variable("eta_max", NC_FLOAT, {x});
    described(var_.eta_max, "highest water level reached while wet", "cm", level_name);
    text(var_.eta_max, "cell_methods", "time: maximum");
    text(var_.eta_max, "comment", "over every step of the run; the ground elevation where the node was never wet");
    fill_float(var_.eta_max);
    var_.eta_min = variable("eta_min", NC_FLOAT, {x});
    described(var_.eta_min, "lowest water level reached while wet", "cm", level_name);
    text(var_.eta_min, "cell_methods", "time: minimum");
    text(var_.eta_min, "comment", "over every step of the run; the ground elevation where the node was never wet");
    fill_float(var_.eta_min);

    if (gauge_count_ > 0) {
        const int gauge = dimension("gauge", gauge_count_);
        const int gauge_time = dimension("gauge_time", NC_UNLIMITED);
        const std::size_t g = gauge_count_;

        var_.gauge_name = variable("gauge_name", NC_STRING, {gauge});
        text(var_.gauge_name, "long_name", "name of the gauge");
        var_.gauge_x = variable("gauge_x", NC_DOUBLE, {gauge});
        described(var_.gauge_x, "position of the gauge's node", "m", nullptr);

        var_.gauge_time = variable("gauge_time", NC_DOUBLE, {gauge_time});
        described(var_.gauge_time, "time of the gauge record since the start of the run", "s", "time");
        text(var_.gauge_time, "axis", "T");
        chunked(var_.gauge_time, {series_chunk}, false);

        var_.gauge_eta = variable("gauge_eta", NC_FLOAT, {gauge_time, gauge});
        described(var_.gauge_eta, "water level at the gauge's node", "cm", level_name);
        text(var_.gauge_eta, "coordinates", "gauge_x gauge_name");
        fill_float(var_.gauge_eta);
        chunked(var_.gauge_eta, {series_chunk, g}, false);
        var_.gauge_u = variable("gauge_u", NC_FLOAT, {gauge_time, gauge});
        described(var_.gauge_u, "velocity at the gauge's face, positive towards larger x", "cm s-1", velocity_name);
        text(var_.gauge_u, "coordinates", "gauge_x gauge_name");
        fill_float(var_.gauge_u);
        chunked(var_.gauge_u, {series_chunk, g}, false);
    }

    check(nc_enddef(id), "cannot define");
}

void netcdf_results::write_fixed(const netcdf_layout& layout) {
    const char* what = "cannot write coordinates";
    check(nc_put_var_double(ncid_, var_.x, layout.x_m.data()), what);
    check(nc_put_var_double(ncid_, var_.x_face, layout.x_face_m.data()), what);
    check(nc_put_var_float(ncid_, var_.bed, layout.bed_cm.data()), what);
    if (gauge_count_ > 0) {
        std::vector<const char*> names;
        std::vector<double> xs;
        for (const netcdf_gauge& g : layout.gauges) {
            names.push_back(g.name.c_str());
            xs.push_back(g.x_m);
        }
        check(nc_put_var_string(ncid_, var_.gauge_name, names.data()), what);
        check(nc_put_var_double(ncid_, var_.gauge_x, xs.data()), what);
    }
    check(nc_sync(ncid_), what);
}

void netcdf_results::snapshot(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s,
                              std::span<const std::int32_t> wet, std::span<const float> exact_cm,
                              const std::array<double, 2>& shoreline_x_m,
                              const std::array<float, 2>& shoreline_z_cm) {
    const std::lock_guard<std::mutex> turn(library);
    require_open("snapshot");
    check_size(eta_cm.size(), nodes_, "eta");
    check_size(u_cm_s.size(), nodes_, "u");
    check_size(wet.size(), nodes_, "wet");
    check_size(exact_cm.size(), exact_ ? nodes_ : 0, "eta_exact");
    for (std::size_t i = 0; i < nodes_; ++i) {
        if (wet[i] != 0 && wet[i] != 1)
            throw std::invalid_argument("netcdf_results: wet flag " + std::to_string(wet[i]) + " at node " +
                                        std::to_string(i + 1));
        wet_bytes_[i] = static_cast<signed char>(wet[i]);
    }

    const char* what = "cannot write a snapshot";
    reserve(what);
    const std::size_t start[2] = {snapshots_, 0};
    const std::size_t count[2] = {1, nodes_};
    errno = 0;
    check(nc_put_vara_float(ncid_, var_.eta, start, count, eta_cm.data()), what);
    check(nc_put_vara_float(ncid_, var_.u, start, count, u_cm_s.data()), what);
    check(nc_put_vara_schar(ncid_, var_.wet, start, count, wet_bytes_.data()), what);
    if (exact_) check(nc_put_vara_float(ncid_, var_.eta_exact, start, count, exact_cm.data()), what);
    for (std::size_t k = 0; k < 2; ++k) {
        if (std::isnan(shoreline_x_m[k])) continue;
        const std::size_t at[2] = {snapshots_, k};
        check(nc_put_var1_double(ncid_, var_.shoreline_x, at, &shoreline_x_m[k]), what);
        check(nc_put_var1_float(ncid_, var_.shoreline_z, at, &shoreline_z_cm[k]), what);
    }
    check(nc_put_var1_double(ncid_, var_.time, start, &time_s), what);
    check(nc_sync(ncid_), "cannot make a snapshot durable");
    ++snapshots_;
}

// Durable with the next snapshot. The records wait in the library's chunk
// cache until then, or go to disk as their chunks fill: each new chunk
// gets its room first.
void netcdf_results::gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s) {
    const std::lock_guard<std::mutex> turn(library);
    require_open("gauges");
    check_size(eta_cm.size(), gauge_count_, "gauge_eta");
    check_size(u_cm_s.size(), gauge_count_, "gauge_u");
    if (gauge_count_ == 0) return;
    const char* what = "cannot write a gauge record";
    if (gauge_records_ % series_chunk == 0) reserve(what);
    const std::size_t start[2] = {gauge_records_, 0};
    const std::size_t count[2] = {1, gauge_count_};
    errno = 0;
    check(nc_put_vara_float(ncid_, var_.gauge_eta, start, count, eta_cm.data()), what);
    check(nc_put_vara_float(ncid_, var_.gauge_u, start, count, u_cm_s.data()), what);
    check(nc_put_var1_double(ncid_, var_.gauge_time, start, &time_s), what);
    ++gauge_records_;
}

void netcdf_results::finish(std::span<const float> eta_max_cm, std::span<const float> eta_min_cm) {
    const std::lock_guard<std::mutex> turn(library);
    require_open("finish");
    check_size(eta_max_cm.size(), nodes_, "eta_max");
    check_size(eta_min_cm.size(), nodes_, "eta_min");
    const char* what = "cannot write the envelope";
    reserve(what);
    errno = 0;
    check(nc_put_var_float(ncid_, var_.eta_max, eta_max_cm.data()), what);
    check(nc_put_var_float(ncid_, var_.eta_min, eta_min_cm.data()), what);
    check(nc_close(ncid_), "cannot close");
    ncid_ = -1;
    release_reservation();
}

}  // namespace longwave::writers
