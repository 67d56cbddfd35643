#include "netcdf_results.hpp"

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <stdexcept>
#include <type_traits>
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

// The stored floats are the solver's cm and cm/s; these present them in SI.
constexpr double m_per_cm = 0.01;
// The flux h u^2 of 200 cm of water at 100 cm/s is stored as 2,000,000 cm3/s2 and reads as 2
// m3/s2.
constexpr double m3_s2_per_cm3_s2 = 1e-6;

// Records of a series in one chunk of the compressed file; in the growing
// file, the most records of a series held in memory before they are
// written, fewer where a block of them would pass series_block_bytes.
constexpr std::size_t series_chunk = 512;
constexpr std::size_t series_block_bytes = std::size_t{1} << 20;

// The gridded series (eta, u, wet, eta_exact) of the compressed file are
// chunked by whole records, as many as fill about this many bytes of
// floats: zlib's set-up for each chunk, not its compression, is what a
// chunk of one small record costs (on the plane beach's 401 nodes, a chunk
// of 40 records makes the compressed copy 2.4 x faster than one of one).
// A reader of one snapshot still inflates no more than this.
constexpr std::size_t gridded_chunk_bytes = 64 * 1024;

// The library's reason, and where it only says that HDF5 failed, the
// system's reason for it, which HDF5 leaves in errno.
std::string reason(int status, int error) {
    std::string text = nc_strerror(status);
    // On a full disk this can give "NetCDF: HDF error (No space left on device)". The writers
    // clear errno before their library calls, so that an older, unrelated failure is not quoted
    // here.
    if (status == NC_EHDFERR && error != 0) text += std::string(" (") + std::strerror(error) + ")";
    return text;
}

// A mismatch is the caller's mistake and leaves the file open. The writers check sizes before
// their first library call, because the library takes bare pointers and would read past the end of
// a short span.
void check_size(std::size_t have, std::size_t want, const char* what) {
    if (have != want)
        throw std::invalid_argument(std::string("netcdf_results: ") + what + " has " + std::to_string(have) +
                                    " values where " + std::to_string(want) + " are expected");
}

}  // namespace

// Does not return. The reason is already built when abandon runs, so the system calls made there
// cannot alter it through errno.
void netcdf_results::fail(const char* what, const std::string& why) {
    abandon();
    throw output_failure(file_ + ": " + what + ": " + why);
}

void netcdf_results::check(int status, const char* what) {
    // Read first, before any other call can overwrite what the library left in it.
    const int error = errno;
    if (status != NC_NOERR) fail(what, reason(status, error));
}

void netcdf_results::require_open(const char* operation) const {
    // ncid_ is -1 both after finish and after abandon. A record sent then is a logic_error of the
    // caller, told apart from an output_failure of the disk.
    if (ncid_ < 0)
        throw std::logic_error(std::string("netcdf_results: ") + operation + " after the file was closed or failed");
}

// Never closed: closing would write the library's pending state into a file
// that has just failed to take it.
void netcdf_results::abandon() {
    // Forgetting the id makes require_open refuse further records and the destructor skip
    // nc_close. A second call does no harm, which create relies on when fail has already abandoned
    // the file.
    ncid_ = -1;
    release_reservation();
}

// Takes room past the present end of the file, where the file system allows it, so that a full
// disk shows before a record is begun. Room is taken two margins at a time: with a margin of
// 147,600 bytes, an empty file and nothing reserved, needed is 147,600 and blocks up to 295,200
// are allocated; no more is asked for until the file has outgrown 147,600 bytes.
void netcdf_results::reserve(const char* what) {
    if (reserve_fd_ < 0) return;
    struct stat st {};
    if (::fstat(reserve_fd_, &st) != 0) fail(what, std::strerror(errno));
    const std::uint64_t needed = static_cast<std::uint64_t>(st.st_size) + reserve_margin_;
    // Checked even where blocks cannot be reserved. A write past the process's file size limit
    // raises SIGXFSZ, which by default ends the process; refusing here turns that into an ordinary
    // failure.
    if (needed > size_limit_) fail(what, std::strerror(EFBIG));
    if (!reserving_ || needed <= reserved_end_) return;
    const std::uint64_t end = needed + reserve_margin_;
    // KEEP_SIZE leaves st_size at the end of the data, which the next call measures from and
    // release_reservation cuts back to. The range starts at reserved_end_ because what lies before
    // it was allocated earlier.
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
    // The result is ignored because a failure here costs spare blocks past the data, not content.
    if (reserved_end_ > 0 && ::fstat(reserve_fd_, &st) == 0) (void)::ftruncate(reserve_fd_, st.st_size);
    ::close(reserve_fd_);
    // Several paths can arrive here in turn, such as abandon and then the destructor. With -1 the
    // later call returns at once instead of closing a descriptor number that may by then belong to
    // another thread's file.
    reserve_fd_ = -1;
}

namespace {

// Debian's NetCDF and HDF5 libraries are built without thread safety, and
// runs may write their files from threads of one process (a sweep of
// several jobs makes its NetCDF runs in processes of their own, but keeps
// them on its threads where no process can be started): every call into
// the library is made under this one lock, so that such runs take turns
// only while they write, and compute side by side.
std::mutex library;

}  // namespace

namespace {

// Reports a folder failure under the name of the results file, with the system's reason taken from
// errno. A bare name such as run.nc has no parent path and goes to the current directory.
std::unique_ptr<output_folder> folder_of(const std::filesystem::path& file) {
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    try {
        return std::make_unique<output_folder>(parent);
    } catch (const output_failure&) {
        throw output_failure(file.string() + ": cannot create: " + std::strerror(errno));
    }
}

// The NetCDF-3 library moves through the file in a buffer of two blocks of
// this size, aligned on a block. The variables begin a whole buffer past
// the header's end, so that the header, whose record count is written last,
// never shares a buffer (and thus never a write) with values: a write cut
// short by a kill can then leave a record count only behind the values,
// never ahead of them. Each sync writes the buffer's whole extent, so the
// block is small: a plane-beach snapshot (401 nodes) held the library for
// 30 us with blocks of 64 KiB, 16 us with 8 KiB, and runs on threads of
// one process take turns in it.
constexpr std::size_t growing_block = 8 * 1024;

}  // namespace

// Members are initialised in the order of their declaration, not of this list: own_folder_ has to
// be declared before folder_, and name_ before partial_name_, because the later ones are made from
// the earlier.
netcdf_results::netcdf_results(const std::filesystem::path& file, const netcdf_layout& layout)
    : own_folder_(folder_of(file)), folder_(*own_folder_), name_(file.filename().string()),
      partial_name_(netcdf_file_names(name_)[1]), file_(file.string()), layout_(layout), nodes_(layout.x_m.size()),
      gauge_count_(layout.gauges.size()), exact_(layout.exact), runup_(layout.runup), wet_bytes_(layout.x_m.size()) {
    create(layout);
}

// file_ serves as the prefix of error messages; opening, renaming and removing go through folder_
// with name_ and partial_name_.
netcdf_results::netcdf_results(const output_folder& folder, const std::string& name, const netcdf_layout& layout)
    : folder_(folder), name_(name), partial_name_(netcdf_file_names(name)[1]), file_(folder.shown(name)),
      layout_(layout), nodes_(layout.x_m.size()), gauge_count_(layout.gauges.size()), exact_(layout.exact),
      runup_(layout.runup), wet_bytes_(layout.x_m.size()) {
    create(layout);
}

void netcdf_results::create(const netcdf_layout& layout) {
    const std::lock_guard<std::mutex> turn(library);
    if (nodes_ == 0) throw std::invalid_argument("netcdf_results: a grid of no nodes");
    check_size(layout.x_face_m.size(), nodes_, "x_face");
    check_size(layout.x_bounds_m.size(), 2 * nodes_, "x_bounds");
    check_size(layout.bed_cm.size(), nodes_, "bed");
    if (layout.deflate_level < 0 || layout.deflate_level > 9)
        throw std::invalid_argument("netcdf_results: deflate level " + std::to_string(layout.deflate_level));
    if (!single_file_name(name_)) throw output_failure(file_ + ": cannot create: " + std::strerror(EINVAL));

    const std::size_t gauge_record_bytes = 8 + 8 * gauge_count_;
    series_block_ = std::clamp<std::size_t>(series_block_bytes / gauge_record_bytes, 1, series_chunk);
    const std::uint64_t snapshot_bytes = nodes_ * (4 + 4 + 1 + (exact_ ? 4 : 0)) + 8 + 24;
    // The header, its room and the fixed variables are written at once as
    // the file is defined; then each snapshot adds its record alone.
    reserve_margin_ = 2 * snapshot_bytes + 64 * nodes_ + growing_block;
    rlimit limit{};
    size_limit_ = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<std::uint64_t>(limit.rlim_cur)
                      : UINT64_MAX;

    // Made under its working name and renamed once it opens: a kill while
    // the library writes the header leaves no file of the final name that
    // does not open. Creating it here also gives the system's own reason
    // for a failure (the library's is a bare "Permission denied").
    reserve_fd_ = folder_.open_file(partial_name_, O_RDWR | O_CREAT | O_TRUNC);
    if (reserve_fd_ < 0) throw output_failure(file_ + ": cannot create: " + std::strerror(errno));
    try {
        errno = 0;
        std::size_t block = growing_block;
        check(nc__create(descriptor_path(reserve_fd_).c_str(), NC_64BIT_OFFSET | NC_CLOBBER, 0, &block, &ncid_),
              "cannot create");
        reserve("cannot create");
        var_ = define(ncid_, layout, true);
        write_fixed(ncid_, var_, true);
        reserve("cannot create");
        // Records are written whole, fill included: no record is filled
        // first and written again.
        int old_mode = 0;
        check(nc_set_fill(ncid_, NC_NOFILL, &old_mode), "cannot create");
        check(nc_sync(ncid_), "cannot create");
        if (::renameat(folder_.fd(), partial_name_.c_str(), folder_.fd(), name_.c_str()) != 0)
            fail("cannot create", std::strerror(errno));
    } catch (...) {
        abandon();
        (void)folder_.remove_file(partial_name_);
        throw;
    }
}

netcdf_results::~netcdf_results() {
    const std::lock_guard<std::mutex> turn(library);
    if (ncid_ >= 0) {
        // A run stopped between two snapshots keeps the records it held.
        try {
            write_held_series();
        } catch (const output_failure&) {
            // abandoned: the file keeps what its last sync made durable
        }
        if (ncid_ >= 0) nc_close(ncid_);
    }
    release_reservation();
}

netcdf_results::variable_ids netcdf_results::define(int id, const netcdf_layout& layout, bool growing) {
    variable_ids ids{};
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
    // Stored in the solver's units, presented in `units`.
    auto scaled = [&](int var, const char* long_name, const char* units, const char* standard_name, double factor) {
        described(var, long_name, units, standard_name);
        check(nc_put_att_double(id, var, "scale_factor", NC_DOUBLE, 1, &factor), "cannot define attributes");
    };
    auto variable = [&](const char* name, nc_type type, std::initializer_list<int> dims) {
        int var = -1;
        check(nc_def_var(id, name, type, static_cast<int>(dims.size()), std::data(dims), &var), "cannot define variables");
        return var;
    };
    auto chunked = [&](int var, std::initializer_list<std::size_t> chunk, bool compress) {
        if (growing) return;  // NetCDF-3 has neither chunks nor compression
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
    for (const auto& [name, value] : layout.closing_attributes) text(NC_GLOBAL, name.c_str(), value);

    const int time = dimension("time", NC_UNLIMITED);
    const int x = dimension("x", nodes_);
    const int x_face = dimension("x_face", nodes_);
    const int nv = dimension("nv", 2);
    const int side = dimension("side", 2);
    const std::size_t n = nodes_;
    const std::size_t records = gridded_chunk_records();

    ids.time = variable("time", NC_DOUBLE, {time});
    described(ids.time, "time since the start of the run", "s", "time");
    text(ids.time, "axis", "T");
    chunked(ids.time, {series_chunk}, false);

    ids.x = variable("x", NC_DOUBLE, {x});
    described(ids.x, layout.radial ? "distance r of the node from the centre" : "distance of the node from the left end",
              "m", nullptr);
    text(ids.x, "axis", "X");
    text(ids.x, "bounds", "x_bounds");
    // CF: a bounds variable's units, where given, are its coordinate's.
    ids.x_bounds = variable("x_bounds", NC_DOUBLE, {x, nv});
    described(ids.x_bounds, "left and right edge of the node's cell", "m", nullptr);
    ids.x_face = variable("x_face", NC_DOUBLE, {x_face});
    described(ids.x_face, "distance of the face from the left end", "m", nullptr);
    text(ids.x_face, "axis", "X");
    text(ids.x_face, "comment", "face i lies between nodes i-1 and i; the first face is outside the grid");

    ids.bed = variable("bed", NC_FLOAT, {x});
    scaled(ids.bed, "bed elevation above the still-water datum", "m", nullptr, m_per_cm);
    text(ids.bed, "comment", "the still-water depth with its sign changed");

    ids.eta = variable("eta", NC_FLOAT, {time, x});
    scaled(ids.eta, "water level above the still-water datum", "m", level_name, m_per_cm);
    text(ids.eta, "comment", "at a dry node, the elevation of the ground");
    fill_float(ids.eta);
    chunked(ids.eta, {records, n}, true);

    ids.u = variable("u", NC_FLOAT, {time, x_face});
    scaled(ids.u, "velocity at the face, positive towards larger x", "m s-1", velocity_name, m_per_cm);
    fill_float(ids.u);
    chunked(ids.u, {records, n}, true);

    ids.wet = variable("wet", NC_BYTE, {time, x});
    described(ids.wet, "node under water", "1", nullptr);
    const signed char flags[2] = {0, 1};
    check(nc_put_att_schar(id, ids.wet, "flag_values", NC_BYTE, 2, flags), "cannot define attributes");
    text(ids.wet, "flag_meanings", "dry wet");
    // No declared _FillValue: every record is written whole, and readers
    // keep a flag without one as bytes instead of widening it to floats.
    chunked(ids.wet, {records, n}, true);

    ids.eta_exact = -1;
    if (exact_) {
        ids.eta_exact = variable("eta_exact", NC_FLOAT, {time, x});
        scaled(ids.eta_exact, "exact water level above the still-water datum", "m", level_name, m_per_cm);
        fill_float(ids.eta_exact);
        chunked(ids.eta_exact, {records, n}, true);
    }

    const char* side_comment = "side 0 is the left shoreline, side 1 the right one; fill where a side has none";
    ids.shoreline_x = variable("shoreline_x", NC_DOUBLE, {time, side});
    described(ids.shoreline_x, "position of the shoreline: the last wet node next to a dry one", "m", nullptr);
    text(ids.shoreline_x, "comment", side_comment);
    const double fill_double = NC_FILL_DOUBLE;
    check(nc_def_var_fill(id, ids.shoreline_x, 0, &fill_double), "cannot define fill values");
    chunked(ids.shoreline_x, {series_chunk, 2}, false);
    ids.shoreline_z = variable("shoreline_z", NC_FLOAT, {time, side});
    scaled(ids.shoreline_z, "water level at the shoreline", "m", level_name, m_per_cm);
    text(ids.shoreline_z, "comment", side_comment);
    fill_float(ids.shoreline_z);
    chunked(ids.shoreline_z, {series_chunk, 2}, false);

    // Over every step, not only the snapshots, and only while the node is
    // wet: this is the envelope of the whole run.
    ids.eta_max = variable("eta_max", NC_FLOAT, {x});
    scaled(ids.eta_max, "highest water level reached while wet", "m", level_name, m_per_cm);
    text(ids.eta_max, "cell_methods", "time: maximum");
    text(ids.eta_max, "comment", "over every step of the run; the ground elevation where the node was never wet");
    fill_float(ids.eta_max);
    ids.eta_min = variable("eta_min", NC_FLOAT, {x});
    scaled(ids.eta_min, "lowest water level reached while wet", "m", level_name, m_per_cm);
    text(ids.eta_min, "cell_methods", "time: minimum");
    text(ids.eta_min, "comment", "over every step of the run; the ground elevation where the node was never wet");
    fill_float(ids.eta_min);
    const char* node_velocity = "the velocity at a node: its cell's own (finite volumes), or the mean of its two faces' "
                                "(staggered grids; an end node its one face inside the grid)";
    ids.depth_max = variable("depth_max", NC_FLOAT, {x});
    scaled(ids.depth_max, "largest water depth", "m", "sea_floor_depth_below_sea_surface", m_per_cm);
    text(ids.depth_max, "cell_methods", "time: maximum");
    fill_float(ids.depth_max);
    ids.speed_max = variable("speed_max", NC_FLOAT, {x});
    scaled(ids.speed_max, "largest speed of the water at the node while wet", "m s-1", "sea_water_speed", m_per_cm);
    text(ids.speed_max, "cell_methods", "time: maximum");
    text(ids.speed_max, "comment", node_velocity);
    fill_float(ids.speed_max);
    ids.flux_max = variable("momentum_flux_max", NC_FLOAT, {x});
    scaled(ids.flux_max, "largest momentum flux h u^2 per unit width while wet", "m3 s-2", nullptr,
           m3_s2_per_cm3_s2);
    text(ids.flux_max, "cell_methods", "time: maximum");
    text(ids.flux_max, "comment", node_velocity);
    fill_float(ids.flux_max);
    ids.arrival_time = variable("arrival_time", NC_DOUBLE, {x});
    described(ids.arrival_time, "time at which the wave arrived", "s", nullptr);
    text(ids.arrival_time, "comment",
         layout.moving_bed
             ? "the time of the leading wave's crest or trough: the first departure from the still surface as the "
               "seafloor moved it beyond output.arrival_level, under at least output.runup_depth of water, at its "
               "furthest (the vertex of the parabola through the records around it) once the level came back by "
               "half; where the seafloor moved by a tenth of its largest displacement or more, the step it did; "
               "fill where it never did"
             : "the first step whose level stood more than output.arrival_level from the datum, under at least "
               "output.runup_depth of water; fill where it never did");
    check(nc_def_var_fill(id, ids.arrival_time, 0, &fill_double), "cannot define fill values");

    if (gauge_count_ > 0) {
        const int gauge = dimension("gauge", gauge_count_);
        const int gauge_time = dimension("gauge_time", growing ? std::max<std::size_t>(layout.gauge_records, 1)
                                                               : NC_UNLIMITED);
        const std::size_t g = gauge_count_;

        if (growing) {
            std::size_t longest = 1;
            for (const netcdf_gauge& gauge_of : layout.gauges) longest = std::max(longest, gauge_of.name.size());
            ids.gauge_name = variable("gauge_name", NC_CHAR, {gauge, dimension("gauge_name_length", longest)});
            text(ids.gauge_name, "_Encoding", "utf-8");
        } else {
            ids.gauge_name = variable("gauge_name", NC_STRING, {gauge});
        }
        text(ids.gauge_name, "long_name", "name of the gauge");
        ids.gauge_x = variable("gauge_x", NC_DOUBLE, {gauge});
        described(ids.gauge_x, "position of the gauge", "m", nullptr);

        ids.gauge_time = variable("gauge_time", NC_DOUBLE, {gauge_time});
        described(ids.gauge_time, "time of the gauge record since the start of the run", "s", "time");
        text(ids.gauge_time, "axis", "T");
        chunked(ids.gauge_time, {series_chunk}, false);

        ids.gauge_eta = variable("gauge_eta", NC_FLOAT, {gauge_time, gauge});
        scaled(ids.gauge_eta, "water level at the gauge, interpolated between the nodes around it", "m", level_name,
               m_per_cm);
        text(ids.gauge_eta, "coordinates", "gauge_x gauge_name");
        fill_float(ids.gauge_eta);
        chunked(ids.gauge_eta, {series_chunk, g}, false);
        ids.gauge_u = variable("gauge_u", NC_FLOAT, {gauge_time, gauge});
        scaled(ids.gauge_u,
               "velocity at the gauge, interpolated between the points where the solver holds it, positive towards "
               "larger x",
               "m s-1", velocity_name, m_per_cm);
        text(ids.gauge_u, "coordinates", "gauge_x gauge_name");
        fill_float(ids.gauge_u);
        chunked(ids.gauge_u, {series_chunk, g}, false);
    }

    if (runup_) {
        const int runup_time = dimension("runup_time", growing ? std::max<std::size_t>(layout.gauge_records, 1)
                                                               : NC_UNLIMITED);
        ids.runup_time = variable("runup_time", NC_DOUBLE, {runup_time});
        described(ids.runup_time, "time of the run-up record since the start of the run", "s", "time");
        text(ids.runup_time, "axis", "T");
        chunked(ids.runup_time, {series_chunk}, false);
        const char* landward = "the landward shoreline: the last node, going landward, under at least "
                               "output.runup_depth of water; fill where there is none";
        ids.runup_x = variable("runup_x", NC_DOUBLE, {runup_time});
        described(ids.runup_x, "position of the landward shoreline", "m", nullptr);
        text(ids.runup_x, "comment", landward);
        check(nc_def_var_fill(id, ids.runup_x, 0, &fill_double), "cannot define fill values");
        chunked(ids.runup_x, {series_chunk}, false);
        ids.runup_z = variable("runup_z", NC_FLOAT, {runup_time});
        scaled(ids.runup_z, "water level at the landward shoreline", "m", level_name, m_per_cm);
        text(ids.runup_z, "comment", landward);
        fill_float(ids.runup_z);
        chunked(ids.runup_z, {series_chunk}, false);
    }

    if (growing)
        check(nc__enddef(id, 2 * growing_block, 4, 0, 4), "cannot define");
    else
        check(nc_enddef(id), "cannot define");
    return ids;
}

void netcdf_results::write_fixed(int id, const variable_ids& var, bool growing) {
    const char* what = "cannot write coordinates";
    const netcdf_layout& layout = layout_;
    check(nc_put_var_double(id, var.x, layout.x_m.data()), what);
    check(nc_put_var_double(id, var.x_face, layout.x_face_m.data()), what);
    check(nc_put_var_double(id, var.x_bounds, layout.x_bounds_m.data()), what);
    check(nc_put_var_float(id, var.bed, layout.bed_cm.data()), what);
    if (gauge_count_ > 0) {
        std::vector<double> xs;
        for (const netcdf_gauge& g : layout.gauges) xs.push_back(g.x_m);
        if (growing) {
            int dims[2];
            std::size_t longest = 0;
            // The width is read back from the file, as define chose it. With a width of 7, A fills
            // bytes 0 to 6 with NULs behind it and Harbour starts at byte 7; a name as long as the
            // width has no terminator.
            check(nc_inq_vardimid(id, var.gauge_name, dims), what);
            check(nc_inq_dimlen(id, dims[1], &longest), what);
            std::vector<char> names(gauge_count_ * longest, '\0');
            for (std::size_t k = 0; k < gauge_count_; ++k)
                std::memcpy(names.data() + k * longest, layout.gauges[k].name.data(), layout.gauges[k].name.size());
            check(nc_put_var_text(id, var.gauge_name, names.data()), what);
        } else {
            // The pointers lead into the strings of layout_, which outlive the call.
            std::vector<const char*> names;
            for (const netcdf_gauge& g : layout.gauges) names.push_back(g.name.c_str());
            check(nc_put_var_string(id, var.gauge_name, names.data()), what);
        }
        check(nc_put_var_double(id, var.gauge_x, xs.data()), what);
    }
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
    write_held_series();
    const std::size_t start[2] = {snapshots_, 0};
    const std::size_t count[2] = {1, nodes_};
    errno = 0;
    check(nc_put_vara_float(ncid_, var_.eta, start, count, eta_cm.data()), what);
    check(nc_put_vara_float(ncid_, var_.u, start, count, u_cm_s.data()), what);
    check(nc_put_vara_schar(ncid_, var_.wet, start, count, wet_bytes_.data()), what);
    if (exact_) check(nc_put_vara_float(ncid_, var_.eta_exact, start, count, exact_cm.data()), what);
    // Every value of the record is written, fill included: the growing
    // file fills nothing by itself.
    std::array<double, 2> shore_x{NC_FILL_DOUBLE, NC_FILL_DOUBLE};
    std::array<float, 2> shore_z{NC_FILL_FLOAT, NC_FILL_FLOAT};
    for (std::size_t k = 0; k < 2; ++k) {
        if (std::isnan(shoreline_x_m[k])) continue;
        shore_x[k] = shoreline_x_m[k];
        shore_z[k] = shoreline_z_cm[k];
    }
    const std::size_t sides[2] = {1, 2};
    check(nc_put_vara_double(ncid_, var_.shoreline_x, start, sides, shore_x.data()), what);
    check(nc_put_vara_float(ncid_, var_.shoreline_z, start, sides, shore_z.data()), what);
    check(nc_put_var1_double(ncid_, var_.time, start, &time_s), what);
    check(nc_sync(ncid_), "cannot make a snapshot durable");
    ++snapshots_;
}

void netcdf_results::gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s) {
    require_open("gauges");
    check_size(eta_cm.size(), gauge_count_, "gauge_eta");
    check_size(u_cm_s.size(), gauge_count_, "gauge_u");
    if (gauge_count_ == 0) return;
    if (gauge_records_ >= std::max<std::size_t>(layout_.gauge_records, 1))
        throw std::logic_error("netcdf_results: gauge record " + std::to_string(gauge_records_ + 1) + " of " +
                               std::to_string(layout_.gauge_records));
    // A full block is written as the next record comes, so that the
    // run-up record that follows each gauge record goes in the same block.
    if (held_gauge_time_.size() >= series_block_) make_held_series_durable("cannot write a gauge record");
    held_gauge_time_.push_back(time_s);
    held_gauge_eta_.insert(held_gauge_eta_.end(), eta_cm.begin(), eta_cm.end());
    held_gauge_u_.insert(held_gauge_u_.end(), u_cm_s.begin(), u_cm_s.end());
    ++gauge_records_;
}

void netcdf_results::runup(double time_s, double x_m, float z_cm) {
    require_open("runup");
    if (!runup_) throw std::logic_error("netcdf_results: a run-up record in a file without its series");
    if (runup_records_ >= std::max<std::size_t>(layout_.gauge_records, 1))
        throw std::logic_error("netcdf_results: run-up record " + std::to_string(runup_records_ + 1) + " of " +
                               std::to_string(layout_.gauge_records));
    // Fill included: the growing file fills nothing by itself.
    const bool none = std::isnan(x_m);
    if (held_runup_time_.size() >= series_block_) make_held_series_durable("cannot write a run-up record");
    held_runup_time_.push_back(time_s);
    held_runup_x_.push_back(none ? NC_FILL_DOUBLE : x_m);
    held_runup_z_.push_back(none ? NC_FILL_FLOAT : z_cm);
    ++runup_records_;
}

// The library's lock is held by the caller. A series' times are what mark
// its records written, and each time variable lies before its values in
// the file: the library writes a buffer holding both in one call, which a
// kill can cut short after its first pages, so the values are synced
// first, and the times put only then. They stay in the library's buffer
// until the next sync, or go to disk as it moves on.
void netcdf_results::write_held_series() {
    const bool gauges = !held_gauge_time_.empty(), runups = !held_runup_time_.empty();
    if (!gauges && !runups) return;
    const char* gauge_what = "cannot write a gauge record";
    const char* runup_what = "cannot write a run-up record";
    const std::size_t gauge_start[2] = {gauge_written_, 0};
    const std::size_t gauge_count[2] = {held_gauge_time_.size(), gauge_count_};
    const std::size_t runup_start[1] = {runup_written_};
    const std::size_t runup_count[1] = {held_runup_time_.size()};
    errno = 0;
    if (gauges) {
        check(nc_put_vara_float(ncid_, var_.gauge_eta, gauge_start, gauge_count, held_gauge_eta_.data()), gauge_what);
        check(nc_put_vara_float(ncid_, var_.gauge_u, gauge_start, gauge_count, held_gauge_u_.data()), gauge_what);
    }
    if (runups) {
        check(nc_put_vara_double(ncid_, var_.runup_x, runup_start, runup_count, held_runup_x_.data()), runup_what);
        check(nc_put_vara_float(ncid_, var_.runup_z, runup_start, runup_count, held_runup_z_.data()), runup_what);
    }
    check(nc_sync(ncid_), gauges ? gauge_what : runup_what);
    if (gauges) {
        check(nc_put_vara_double(ncid_, var_.gauge_time, gauge_start, gauge_count, held_gauge_time_.data()),
              gauge_what);
        gauge_written_ += held_gauge_time_.size();
        held_gauge_time_.clear();
        held_gauge_eta_.clear();
        held_gauge_u_.clear();
    }
    if (runups) {
        check(nc_put_vara_double(ncid_, var_.runup_time, runup_start, runup_count, held_runup_time_.data()),
              runup_what);
        runup_written_ += held_runup_time_.size();
        held_runup_time_.clear();
        held_runup_x_.clear();
        held_runup_z_.clear();
    }
}

// A full block between two snapshots: the sync writes the header's record
// count too, unchanged, since every snapshot record is complete by then.
void netcdf_results::make_held_series_durable(const char* what) {
    const std::lock_guard<std::mutex> turn(library);
    reserve(what);
    write_held_series();
    errno = 0;
    check(nc_sync(ncid_), what);
}

// Within the run's own snapshots: a short run's chunk is no larger than
// its records.
std::size_t netcdf_results::gridded_chunk_records() const {
    const std::size_t fit = std::max<std::size_t>(1, gridded_chunk_bytes / (sizeof(float) * nodes_));
    return std::min(fit, std::max<std::size_t>(snapshots_, 1));
}

void netcdf_results::write_extremes(int id, const variable_ids& var, const node_extremes& e, const char* what) {
    check(nc_put_var_float(id, var.eta_max, e.eta_max_cm.data()), what);
    check(nc_put_var_float(id, var.eta_min, e.eta_min_cm.data()), what);
    check(nc_put_var_float(id, var.depth_max, e.depth_max_cm.data()), what);
    check(nc_put_var_float(id, var.speed_max, e.speed_max_cm_s.data()), what);
    check(nc_put_var_float(id, var.flux_max, e.flux_max_cm3_s2.data()), what);
    // Copied because the caller's extremes are const and serve both files. A negative time means
    // that the wave never arrived: -1 becomes fill, while 0 stays an arrival at the start.
    std::vector<double> arrival(e.arrival_s.begin(), e.arrival_s.end());
    for (double& t : arrival)
        if (t < 0.0) t = NC_FILL_DOUBLE;
    check(nc_put_var_double(id, var.arrival_time, arrival.data()), what);
}

void netcdf_results::finish(const node_extremes& e) {
    const std::lock_guard<std::mutex> turn(library);
    require_open("finish");
    check_size(e.eta_max_cm.size(), nodes_, "eta_max");
    check_size(e.eta_min_cm.size(), nodes_, "eta_min");
    check_size(e.depth_max_cm.size(), nodes_, "depth_max");
    check_size(e.speed_max_cm_s.size(), nodes_, "speed_max");
    check_size(e.flux_max_cm3_s2.size(), nodes_, "momentum_flux_max");
    check_size(e.arrival_s.size(), nodes_, "arrival_time");
    const char* what = "cannot write the envelope";
    reserve(what);
    write_held_series();
    errno = 0;
    write_extremes(ncid_, var_, e, what);
    // The library's close does not report a write that fails as it
    // flushes: the sync before it does.
    check(nc_sync(ncid_), what);
    check(nc_close(ncid_), "cannot close");
    ncid_ = -1;
    // The growing file is whole now, the extremes included; the compressed
    // one replaces it only once it is whole too. It is made here, under the
    // lock, even while other runs of a sweep wait for it: a child forked
    // from a process of several threads inherits whatever locks the others
    // held (the allocator's among them) and can wait on them for ever.
    compress(e);
    release_reservation();
}

void netcdf_results::compress(const node_extremes& extremes) {
    int in = -1, out = -1, fd = -1;
    const auto give_up = [&](const std::string& why) {
        if (in >= 0) nc_close(in);
        // A NetCDF-4 file that failed a write is never closed (see above).
        if (fd >= 0) ::close(fd);
        (void)folder_.remove_file(partial_name_);
        release_reservation();
        throw output_failure(file_ + ": cannot write the compressed file: " + why +
                             "; the uncompressed file (NetCDF-3) is kept, whole");
    };
    const auto step = [&](int status) {
        const int error = errno;
        if (status != NC_NOERR) give_up(reason(status, error));
    };
    errno = 0;
    step(nc_open(descriptor_path(reserve_fd_).c_str(), NC_NOWRITE, &in));
    fd = folder_.open_file(partial_name_, O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0) give_up(std::strerror(errno));
    step(nc_create(descriptor_path(fd).c_str(), NC_NETCDF4 | NC_CLOBBER, &out));
    variable_ids ids{};
    try {
        ids = define(out, layout_, false);
        write_fixed(out, ids, false);
    } catch (const output_failure& e) {
        std::string why = e.what();
        if (why.starts_with(file_ + ": ")) why.erase(0, file_.size() + 2);
        give_up(why);
    }
    // Records in blocks, so that a long run is never read whole into memory;
    // each block whole chunks of the compressed file (of `chunk` records),
    // so that none is compressed twice.
    const auto copy = [&](int from, int to, std::size_t records, std::size_t width, std::size_t chunk,
                          auto element) {
        using T = decltype(element);
        const std::size_t fit = (std::size_t{1} << 22) / (width * sizeof(T));
        const std::size_t block = std::max(chunk, fit - fit % chunk);
        std::vector<T> buffer(std::min(records, block) * width);
        for (std::size_t r = 0; r < records; r += block) {
            const std::size_t start[2] = {r, 0};
            const std::size_t count[2] = {std::min(block, records - r), width};
            if constexpr (std::is_same_v<T, float>) {
                step(nc_get_vara_float(in, from, start, count, buffer.data()));
                step(nc_put_vara_float(out, to, start, count, buffer.data()));
            } else if constexpr (std::is_same_v<T, double>) {
                step(nc_get_vara_double(in, from, start, count, buffer.data()));
                step(nc_put_vara_double(out, to, start, count, buffer.data()));
            } else {
                step(nc_get_vara_schar(in, from, start, count, buffer.data()));
                step(nc_put_vara_schar(out, to, start, count, buffer.data()));
            }
        }
    };
    const std::size_t gridded = gridded_chunk_records();
    copy(var_.time, ids.time, snapshots_, 1, series_chunk, 0.0);
    copy(var_.eta, ids.eta, snapshots_, nodes_, gridded, 0.0f);
    copy(var_.u, ids.u, snapshots_, nodes_, gridded, 0.0f);
    copy(var_.wet, ids.wet, snapshots_, nodes_, gridded, static_cast<signed char>(0));
    if (exact_) copy(var_.eta_exact, ids.eta_exact, snapshots_, nodes_, gridded, 0.0f);
    copy(var_.shoreline_x, ids.shoreline_x, snapshots_, 2, series_chunk, 0.0);
    copy(var_.shoreline_z, ids.shoreline_z, snapshots_, 2, series_chunk, 0.0f);
    if (gauge_count_ > 0) {
        copy(var_.gauge_time, ids.gauge_time, gauge_records_, 1, series_chunk, 0.0);
        copy(var_.gauge_eta, ids.gauge_eta, gauge_records_, gauge_count_, series_chunk, 0.0f);
        copy(var_.gauge_u, ids.gauge_u, gauge_records_, gauge_count_, series_chunk, 0.0f);
    }
    if (runup_) {
        copy(var_.runup_time, ids.runup_time, runup_records_, 1, series_chunk, 0.0);
        copy(var_.runup_x, ids.runup_x, runup_records_, 1, series_chunk, 0.0);
        copy(var_.runup_z, ids.runup_z, runup_records_, 1, series_chunk, 0.0f);
    }
    try {
        write_extremes(out, ids, extremes, "cannot write the envelope");
    } catch (const output_failure& failure) {
        std::string why = failure.what();
        if (why.starts_with(file_ + ": ")) why.erase(0, file_.size() + 2);
        give_up(why);
    }
    step(nc_sync(out));
    step(nc_close(out));
    out = -1;
    step(nc_close(in));
    in = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        fd = -1;
        give_up(std::strerror(errno));
    }
    fd = -1;
    if (::renameat(folder_.fd(), partial_name_.c_str(), folder_.fd(), name_.c_str()) != 0)
        give_up(std::strerror(errno));
}

}  // namespace longwave::writers
