// The NetCDF results file: its structure against the CF rules that readers
// rely on, values read back bit for bit, failures that leave no stray file,
// and files of runs that were killed or ran out of room.
#include "netcdf_results.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using longwave::testing::read_file;
using longwave::testing::temp_dir;
using longwave::testing::write_file;
using longwave::writers::netcdf_layout;
using longwave::writers::netcdf_results;
using longwave::writers::output_failure;

// The row width shared by the helpers and the assertions. Changing it also means changing what is
// written out for five nodes by hand: the arrival times in extremes_values, the gauge at 10 m and
// the scenario text.
constexpr std::size_t nodes = 5;
constexpr const char* level_name = "water_surface_height_above_reference_datum";
constexpr const char* velocity_name = "sea_water_x_velocity";
// Expected floats use this constant where a value is missing, and the comparison is by bit
// pattern, so a different large number in its place would fail.
constexpr float float_fill = NC_FILL_FLOAT;

// A five-node grid 5 m apart with two gauges; the scenario text carries a
// line end, a quote and a non-ASCII letter.
netcdf_layout small_layout(bool exact = true, bool with_gauges = true, int deflate = 1, bool runup = true) {
    netcdf_layout l;
    for (std::size_t i = 0; i < nodes; ++i) {
        // Node i sits at 5i m, its left face at 5i - 2.5 and its cell between the two bounds. For
        // i = 1 that gives x = 5, face 2.5 and bounds 2.5 and 7.5, so the bounds array holds two
        // entries a node, lower edge first.
        l.x_m.push_back(5.0 * static_cast<double>(i));
        l.x_face_m.push_back(5.0 * static_cast<double>(i) - 2.5);
        l.x_bounds_m.push_back(5.0 * static_cast<double>(i) - 2.5);
        l.x_bounds_m.push_back(5.0 * static_cast<double>(i) + 2.5);
        l.bed_cm.push_back(-1000.0f + 5.0f * static_cast<float>(i));
    }
    // An empty gauge list stands for a file without gauges: write_run then skips the gauge
    // records, and the structure test expects neither the gauge dimensions nor their variables.
    if (with_gauges) l.gauges = {{"offshore", 0.0}, {"toe", 10.0}};
    // Room for gauge records, not their number. A file that was never finished shows this length
    // with fill at the end, while a finished one is cut to the records given.
    l.gauge_records = 64;
    l.exact = exact;
    l.runup = runup;
    l.title = "a small beach";
    l.institution = "longwave";
    l.source = "longwave 0.3.0 (commit 0123abc)";
    l.history = "2026-01-01T00:00:00Z: longwave run beach.toml --out run";
    l.references = "docs/scenarios.md";
    // A hex escape runs on for as long as hex digits follow, so the letter after the first
    // accented one must not be such a digit; t is not. The line ends and quotes have to come back
    // unchanged from the file's attribute.
    l.scenario_toml = "[grid]\nnodes = 5\ntitle = \"Plage d'\xc3\xa9t\xc3\xa9\"\n";
    l.model = "runup";
    l.deflate_level = deflate;
    return l;
}

// Bit patterns a solver can hold: NaNs with payloads (quiet and
// signalling), signed zeros, subnormals, infinities, the largest float and
// the fill value's own pattern, then a fixed pseudo-random sequence.
std::vector<float> patterns(std::size_t count, std::uint32_t seed) {
    // The order matters, because patterns picks its starting point in this table from the seed.
    // Adding or moving an entry changes the values that a given seed produces.
    static const std::uint32_t special[] = {0x7fc00001u, 0xffc12345u, 0x7f800001u, 0x80000000u, 0x00000000u,
                                            0x00000001u, 0x807fffffu, 0x7f800000u, 0xff800000u, 0x7f7fffffu,
                                            0x7cf00000u, 0x3dcccccdu};
    std::vector<float> v;
    std::uint32_t state = seed;
    for (std::size_t k = 0; k < count; ++k) {
        // Unsigned arithmetic wraps at 2^32 by definition, so the sequence is the same on every
        // platform. The state advances even where a special value is taken, so the element at k
        // depends on the seed and k alone, not on count.
        state = state * 1664525u + 1013904223u;
        // The seed shifts the start in the table by 0 to 4. Seed 3 with five values takes entries
        // 3 to 7: negative zero, zero, the smallest subnormal, a negative subnormal and infinity.
        // Longer rows run through the rest of the table and go on with the pseudo-random words.
        const std::uint32_t bits = k + seed % 5 < std::size(special) ? special[(k + seed % 5)] : state;
        v.push_back(std::bit_cast<float>(bits));
    }
    return v;
}

// Floats are compared as integers because a NaN is unequal to itself, which would fail a correct
// file, and because 0.0 equals -0.0, which would pass a file that lost the sign.
std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
    std::vector<std::uint32_t> b;
    for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
    return b;
}

std::vector<std::uint64_t> bits_of(const std::vector<double>& v) {
    std::vector<std::uint64_t> b;
    for (double x : v) b.push_back(std::bit_cast<std::uint64_t>(x));
    return b;
}

// A file opened for reading through the C library, as every reader does.
class nc_file {
public:
    // The constructor does not throw when the file cannot be opened; it keeps the library's
    // status. A test has to check ok() before it uses the other methods, whose calls need a valid
    // id.
    explicit nc_file(const std::string& path) { status_ = nc_open(path.c_str(), NC_NOWRITE, &id_); }
    ~nc_file() {
        // A failed open leaves nothing to close, and id_ may still be -1.
        if (status_ == NC_NOERR) nc_close(id_);
    }
    // A copy would close the same id a second time in its destructor.
    nc_file(const nc_file&) = delete;
    nc_file& operator=(const nc_file&) = delete;
    bool ok() const { return status_ == NC_NOERR; }
    int status() const { return status_; }
    int id() const { return id_; }

    // Returns -1 for a name that is not in the file. That is also the value of NC_GLOBAL, so an
    // index passed on to text unchecked would look among the global attributes instead of failing.
    int var(const std::string& name) const {
        int v = -1;
        return nc_inq_varid(id_, name.c_str(), &v) == NC_NOERR ? v : -1;
    }
    bool has_dim(const std::string& name) const {
        int d = -1;
        return nc_inq_dimid(id_, name.c_str(), &d) == NC_NOERR;
    }
    // For an unknown dimension this records a test failure and returns 0, so the caller carries on
    // and its own comparison fails as well.
    std::size_t dim_length(const std::string& name) const {
        int d = -1;
        std::size_t n = 0;
        EXPECT_EQ(nc_inq_dimid(id_, name.c_str(), &d), NC_NOERR) << name;
        nc_inq_dimlen(id_, d, &n);
        return n;
    }
    // The text of an attribute, or nothing when it is absent or not text.
    std::optional<std::string> text(int var, const char* name) const {
        nc_type type = NC_NAT;
        std::size_t length = 0;
        // An attribute of the library's string type counts as absent here: the check is for plain
        // characters, the form that nc_get_att_text reads.
        if (nc_inq_att(id_, var, name, &type, &length) != NC_NOERR || type != NC_CHAR) return std::nullopt;
        // The length comes from the file and the library adds no terminator, so the string is
        // sized first and filled in place. Line ends inside the text are kept.
        std::string s(length, '\0');
        nc_get_att_text(id_, var, name, s.data());
        return s;
    }
    bool has_att(int var, const char* name) const {
        nc_type type = NC_NAT;
        std::size_t length = 0;
        return nc_inq_att(id_, var, name, &type, &length) == NC_NOERR;
    }
    // Names come in the order of the declaration, slowest varying first, so {"time", "x"} means
    // one row of x for each time. The structure test compares this order as well as the names.
    std::vector<std::string> dims_of(int var) const {
        int ndims = 0;
        int dims[NC_MAX_VAR_DIMS];
        nc_inq_varndims(id_, var, &ndims);
        nc_inq_vardimid(id_, var, dims);
        std::vector<std::string> names;
        for (int k = 0; k < ndims; ++k) {
            // The library's limit on names does not count the terminating zero, hence one more
            // character.
            char name[NC_MAX_NAME + 1];
            nc_inq_dimname(id_, dims[k], name);
            names.emplace_back(name);
        }
        return names;
    }
    // Reads the whole variable as one flat row. The library does not apply scale_factor, so the
    // numbers are the stored ones in cm or cm/s, and reading a float variable as float involves no
    // conversion that could alter a bit pattern.
    std::vector<float> floats(const std::string& name) const {
        const int v = var(name);
        std::vector<float> out(elements(v));
        EXPECT_EQ(nc_get_var_float(id_, v, out.data()), NC_NOERR) << name;
        return out;
    }
    std::vector<double> doubles(const std::string& name) const {
        const int v = var(name);
        std::vector<double> out(elements(v));
        EXPECT_EQ(nc_get_var_double(id_, v, out.data()), NC_NOERR) << name;
        return out;
    }
    std::vector<signed char> bytes(const std::string& name) const {
        const int v = var(name);
        std::vector<signed char> out(elements(v));
        EXPECT_EQ(nc_get_var_schar(id_, v, out.data()), NC_NOERR) << name;
        return out;
    }
    std::vector<std::string> strings(const std::string& name) const {
        const int v = var(name);
        std::vector<char*> raw(elements(v));
        EXPECT_EQ(nc_get_var_string(id_, v, raw.data()), NC_NOERR) << name;
        // The library allocates the strings behind these pointers. They are copied into
        // std::string before the next call frees them; the other way round would read freed
        // memory.
        std::vector<std::string> out(raw.begin(), raw.end());
        nc_free_string(raw.size(), raw.data());
        return out;
    }

private:
    // The product of the dimension lengths, where an unlimited dimension counts with its present
    // length. Three snapshots of five nodes give 15, and a variable without dimensions gives 1.
    std::size_t elements(int v) const {
        std::size_t n = 1;
        int ndims = 0;
        int dims[NC_MAX_VAR_DIMS];
        nc_inq_varndims(id_, v, &ndims);
        nc_inq_vardimid(id_, v, dims);
        for (int k = 0; k < ndims; ++k) {
            std::size_t len = 0;
            nc_inq_dimlen(id_, dims[k], &len);
            n *= len;
        }
        return n;
    }
    int id_ = -1;
    int status_ = NC_NOERR;
};

// One snapshot's worth of values, s-th of a run.
struct snapshot_values {
    double time_s;
    std::vector<float> eta, u, exact;
    // One flag a node, 0 for dry and 1 for wet. The writer takes them as 32-bit integers and the
    // file holds them as bytes.
    std::vector<std::int32_t> wet;
    // One position for each side, in m. NaN says that the side has no shoreline, and the height of
    // that side in shore_z then has no meaning.
    std::array<double, 2> shore_x;
    std::array<float, 2> shore_z;
};

// Depends on s alone. Tests call it once to write and again to build what they expect, so nothing
// has to be kept in between, even when the writing happens in a child process.
snapshot_values values_of(std::size_t s) {
    snapshot_values v;
    v.time_s = 0.1 * static_cast<double>(s + 1);  // no exact binary value
    // The three seeds are consecutive and so start at different places in the table of special
    // values: 1, 2 and 3 for snapshot 0. Within one snapshot a mix-up of eta, u and exact
    // therefore shows.
    v.eta = patterns(nodes, static_cast<std::uint32_t>(3 * s + 1));
    v.u = patterns(nodes, static_cast<std::uint32_t>(3 * s + 2));
    v.exact = patterns(nodes, static_cast<std::uint32_t>(3 * s + 3));
    // For s = 0 the flags are 0 1 1 0 1, for s = 1 they are 1 1 0 1 1. The pattern shifts with s,
    // so a row stored under the wrong snapshot does not match.
    for (std::size_t i = 0; i < nodes; ++i) v.wet.push_back(static_cast<std::int32_t>((i + s) % 3 != 0));
    // Alternately one side, the other side and neither side without a shoreline.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    v.shore_x = s % 3 == 0 ? std::array{nan, 15.0} : s % 3 == 1 ? std::array{0.1, nan} : std::array{nan, nan};
    // A negative zero and a NaN with a payload, both legitimate stored heights. Where the side has
    // a shoreline they must come back as they are: a missing side is recognised by its position,
    // not by its height.
    v.shore_z = {-0.0f, std::bit_cast<float>(0x7fc00007u)};
    return v;
}

void write_snapshot(netcdf_results& r, const snapshot_values& v, bool exact) {
    // The flag has to agree with the layout. An empty span means that there is no exact solution,
    // and the writer refuses values for a layout that declares none.
    r.snapshot(v.time_s, v.eta, v.u, v.wet, exact ? std::span<const float>(v.exact) : std::span<const float>(),
               v.shore_x, v.shore_z);
}

// Every node's extremes: patterns, and arrival times of which some never came.
struct extremes_values {
    std::vector<float> eta_max = patterns(nodes, 200), eta_min = patterns(nodes, 300), depth = patterns(nodes, 400),
                       speed = patterns(nodes, 500), flux = patterns(nodes, 600);
    // A time of -1 stands for a wave that never came and reads back as fill. The last value is far
    // larger than the fill value and must still come back as an ordinary number.
    std::vector<double> arrival = {-1.0, 0.1, 2.5, -1.0, 1e300};
    // The order is highest level, lowest level, depth, speed, flux and arrival. The first five
    // have the same type, so the compiler would not notice two of them exchanged. Called on a
    // temporary, the object lives until the whole expression with finish has ended.
    longwave::writers::node_extremes view() const { return {eta_max, eta_min, depth, speed, flux, arrival}; }
};

// The landward shoreline's record r: none at every third one.
double runup_x_of(std::size_t r) { return r % 3 == 2 ? std::numeric_limits<double>::quiet_NaN() : 0.5 * static_cast<double>(r); }

// A whole small run: gauge and run-up records between snapshots, then the extremes.
void write_run(const std::string& path, const netcdf_layout& layout, std::size_t snapshots) {
    netcdf_results r(path, layout);
    for (std::size_t s = 0; s < snapshots; ++s) {
        // Two records go in before each snapshot, numbered 2s and 2s + 1, and that number is also
        // their time. Two snapshots thus give times 0 to 3. The seeds follow from s and g and are
        // repeated in the test that reads the values back, so both places change together.
        for (std::size_t g = 0; g < 2; ++g) {
            if (!layout.gauges.empty())
                r.gauges(static_cast<double>(2 * s + g), patterns(2, static_cast<std::uint32_t>(40 + 4 * s + g)),
                         patterns(2, static_cast<std::uint32_t>(80 + 4 * s + g)));
            if (layout.runup)
                r.runup(static_cast<double>(2 * s + g), runup_x_of(2 * s + g), patterns(1, static_cast<std::uint32_t>(120 + 2 * s + g))[0]);
        }
        write_snapshot(r, values_of(s), layout.exact);
    }
    // After this call the results file is the finished NetCDF-4 one. Left out, the destructor
    // would leave the growing file, with the envelope still at fill and the series at their
    // reserved length.
    r.finish(extremes_values().view());
}

// ----------------------------------------------------------------------------
// Structure

struct expected_variable {
    const char* name;
    nc_type type;
    std::vector<std::string> dims;
    const char* units;          // nullptr: none
    const char* standard_name;  // nullptr: none
    bool fill;                  // declares _FillValue
    const char* axis;           // nullptr: none
    double scale = 0.0;         // the scale_factor from the stored values to the units; 0: none
};

// Levels and velocities are stored in the solver's cm and cm/s and
// presented in m and m/s.
constexpr double cm = 0.01;

std::vector<expected_variable> expected_variables(bool exact, bool with_gauges, bool runup) {
    // The file's contract, one row a variable. Levels lie on the nodes x and velocities on the
    // faces x_face. The factor of the momentum flux is 0.01 cubed, because its unit holds the
    // third power of a length: 1 cm3 s-2 is 1e-6 m3 s-2.
    std::vector<expected_variable> v = {
        {"time", NC_DOUBLE, {"time"}, "s", "time", false, "T"},
        {"x", NC_DOUBLE, {"x"}, "m", nullptr, false, "X"},
        {"x_face", NC_DOUBLE, {"x_face"}, "m", nullptr, false, "X"},
        {"x_bounds", NC_DOUBLE, {"x", "nv"}, "m", nullptr, false, nullptr},
        {"bed", NC_FLOAT, {"x"}, "m", nullptr, false, nullptr, cm},
        {"eta", NC_FLOAT, {"time", "x"}, "m", level_name, true, nullptr, cm},
        {"u", NC_FLOAT, {"time", "x_face"}, "m s-1", velocity_name, true, nullptr, cm},
        {"wet", NC_BYTE, {"time", "x"}, "1", nullptr, false, nullptr},
        {"shoreline_x", NC_DOUBLE, {"time", "side"}, "m", nullptr, true, nullptr},
        {"shoreline_z", NC_FLOAT, {"time", "side"}, "m", level_name, true, nullptr, cm},
        {"eta_max", NC_FLOAT, {"x"}, "m", level_name, true, nullptr, cm},
        {"eta_min", NC_FLOAT, {"x"}, "m", level_name, true, nullptr, cm},
        {"depth_max", NC_FLOAT, {"x"}, "m", "sea_floor_depth_below_sea_surface", true, nullptr, cm},
        {"speed_max", NC_FLOAT, {"x"}, "m s-1", "sea_water_speed", true, nullptr, cm},
        {"momentum_flux_max", NC_FLOAT, {"x"}, "m3 s-2", nullptr, true, nullptr, 1e-6},
        {"arrival_time", NC_DOUBLE, {"x"}, "s", nullptr, true, nullptr},
    };
    // Variables that depend on the layout are added here and not marked optional, because the test
    // compares the total count: a variable that appears without having been asked for is a failure
    // too.
    if (exact) v.push_back({"eta_exact", NC_FLOAT, {"time", "x"}, "m", level_name, true, nullptr, cm});
    // The gauges have a time axis of their own, since their records come more often than
    // snapshots. The names are the one variable without units.
    if (with_gauges) {
        v.push_back({"gauge_name", NC_STRING, {"gauge"}, nullptr, nullptr, false, nullptr});
        v.push_back({"gauge_x", NC_DOUBLE, {"gauge"}, "m", nullptr, false, nullptr});
        v.push_back({"gauge_time", NC_DOUBLE, {"gauge_time"}, "s", "time", false, "T"});
        v.push_back({"gauge_eta", NC_FLOAT, {"gauge_time", "gauge"}, "m", level_name, true, nullptr, cm});
        v.push_back({"gauge_u", NC_FLOAT, {"gauge_time", "gauge"}, "m s-1", velocity_name, true, nullptr, cm});
    }
    if (runup) {
        v.push_back({"runup_time", NC_DOUBLE, {"runup_time"}, "s", "time", false, "T"});
        v.push_back({"runup_x", NC_DOUBLE, {"runup_time"}, "m", nullptr, true, nullptr});
        v.push_back({"runup_z", NC_FLOAT, {"runup_time"}, "m", level_name, true, nullptr, cm});
    }
    return v;
}

struct layout_case {
    const char* name;
    bool exact;
    bool gauges;
    bool institution;
    bool runup;
};

// GoogleTest finds this function by its name and argument type and prints the case with it;
// otherwise a failure would show the raw bytes of the struct.
void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class Structure : public ::testing::TestWithParam<layout_case> {};

TEST_P(Structure, FollowsTheCfRules) {
    const layout_case& c = GetParam();
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    // An ordinary file under the results' name is replaced and is no error. A folder of that name
    // is one, as the tests of failed creation show.
    write_file(path, "an older file of that name, which is not NetCDF");
    netcdf_layout layout = small_layout(c.exact, c.gauges, 1, c.runup);
    // An empty institution must lead to no attribute at all, not to an empty one; the last check
    // of this test tells the two apart.
    if (!c.institution) layout.institution.clear();
    write_run(path, layout, 2);

    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    int format = 0;
    nc_inq_format(f.id(), &format);
    // The file grows in another format during the run, so this also shows that finish has put the
    // compressed file in its place.
    EXPECT_EQ(format, NC_FORMAT_NETCDF4);

    // Dimensions: two series of their own length, the gauge ones only with gauges.
    int unlimited[NC_MAX_DIMS];
    int n_unlimited = 0;
    nc_inq_unlimdims(f.id(), &n_unlimited, unlimited);
    // Snapshots, gauges and run-up each have a series that can grow. With gauges and run-up that
    // makes three, with neither it leaves time alone.
    EXPECT_EQ(n_unlimited, 1 + (c.gauges ? 1 : 0) + (c.runup ? 1 : 0));
    EXPECT_EQ(f.dim_length("time"), 2u);
    EXPECT_EQ(f.dim_length("x"), nodes);
    EXPECT_EQ(f.dim_length("x_face"), nodes);
    EXPECT_EQ(f.dim_length("side"), 2u);
    EXPECT_EQ(f.dim_length("nv"), 2u);
    EXPECT_EQ(f.has_dim("gauge"), c.gauges);
    EXPECT_EQ(f.has_dim("gauge_time"), c.gauges);
    if (c.gauges) {
        EXPECT_EQ(f.dim_length("gauge"), 2u);
        // Four records, from two snapshots with two records each, although the layout reserved 64:
        // finish keeps no empty places at the end.
        EXPECT_EQ(f.dim_length("gauge_time"), 4u);
    }
    EXPECT_EQ(f.has_dim("runup_time"), c.runup);
    if (c.runup) {
        EXPECT_EQ(f.dim_length("runup_time"), 4u);
    }

    const auto expected = expected_variables(c.exact, c.gauges, c.runup);
    int n_vars = 0;
    nc_inq_nvars(f.id(), &n_vars);
    // The loop below finds variables that are missing or wrong; the count finds those that nobody
    // listed.
    EXPECT_EQ(static_cast<std::size_t>(n_vars), expected.size()) << "variables beyond the layout";
    for (const expected_variable& e : expected) {
        SCOPED_TRACE(e.name);
        const int v = f.var(e.name);
        // This stops the test at a missing variable, since -1 would make the attribute checks
        // below read the global attributes.
        ASSERT_GE(v, 0);
        nc_type type = NC_NAT;
        nc_inq_vartype(f.id(), v, &type);
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(f.dims_of(v), e.dims);
        const auto long_name = f.text(v, "long_name");
        ASSERT_TRUE(long_name.has_value());
        EXPECT_FALSE(long_name->empty());
        // Both sides are optional, so the comparison works in two directions: an expected unit
        // must be there with this text, and a variable listed without one must not have the
        // attribute.
        EXPECT_EQ(f.text(v, "units"), e.units ? std::optional<std::string>(e.units) : std::nullopt);
        EXPECT_EQ(f.text(v, "standard_name"),
                  e.standard_name ? std::optional<std::string>(e.standard_name) : std::nullopt);
        EXPECT_EQ(f.text(v, "axis"), e.axis ? std::optional<std::string>(e.axis) : std::nullopt);
        // A fill value of the variable's own type, the library's default, so
        // that readers which do not look at the attribute mask the same values.
        nc_type fill_type = NC_NAT;
        std::size_t fill_count = 0;
        const bool has_fill = nc_inq_att(f.id(), v, "_FillValue", &fill_type, &fill_count) == NC_NOERR;
        EXPECT_EQ(has_fill, e.fill);
        if (has_fill) {
            EXPECT_EQ(fill_type, e.type);
            EXPECT_EQ(fill_count, 1u);
            // The variables that declare a fill value are floats or doubles, so the other branch
            // needs to handle doubles alone. A variable of another type with a fill value would
            // need a branch of its own.
            if (e.type == NC_FLOAT) {
                float fill = 0;
                nc_get_att_float(f.id(), v, "_FillValue", &fill);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(fill), std::bit_cast<std::uint32_t>(float_fill));
            } else {
                double fill = 0;
                nc_get_att_double(f.id(), v, "_FillValue", &fill);
                EXPECT_EQ(fill, NC_FILL_DOUBLE);
            }
        }
        // The scale factor is a double, so that readers present the values in
        // double precision, and the only packing attribute.
        nc_type scale_type = NC_NAT;
        const bool has_scale = nc_inq_att(f.id(), v, "scale_factor", &scale_type, nullptr) == NC_NOERR;
        EXPECT_EQ(has_scale, e.scale != 0.0);
        if (has_scale) {
            EXPECT_EQ(scale_type, NC_DOUBLE);
            double scale = 0.0;
            nc_get_att_double(f.id(), v, "scale_factor", &scale);
            // Exact equality is meant. The factor is stored as a double, and one that had passed
            // through a float on the way would differ from 0.01 in its last digits.
            EXPECT_EQ(scale, e.scale);
        }
        EXPECT_NE(nc_inq_att(f.id(), v, "add_offset", nullptr, nullptr), NC_NOERR);
        // A variable named after its only dimension is a coordinate: CF wants it
        // monotonic and without missing values, and an axis on it alone.
        const bool coordinate = e.dims.size() == 1 && e.dims[0] == e.name;
        if (e.axis) {
            EXPECT_TRUE(coordinate);
        }
        if (coordinate) {
            EXPECT_FALSE(has_fill);
        }
    }

    // x names its cells' edges as CF bounds, and no other variable does.
    EXPECT_EQ(f.text(f.var("x"), "bounds"), "x_bounds");
    // Readers would treat a second bounds attribute as the cell edges of that variable, so its
    // absence is checked for the others one by one.
    for (const expected_variable& e : expected)
        if (std::string(e.name) != "x") {
            EXPECT_EQ(f.text(f.var(e.name), "bounds"), std::nullopt) << e.name;
        }

    // The flag's values and meanings pair up.
    const int wet = f.var("wet");
    nc_type flag_type = NC_NAT;
    std::size_t flag_count = 0;
    ASSERT_EQ(nc_inq_att(f.id(), wet, "flag_values", &flag_type, &flag_count), NC_NOERR);
    // The values must have the type of the variable they describe, and wet is stored as bytes.
    EXPECT_EQ(flag_type, NC_BYTE);
    ASSERT_EQ(flag_count, 2u);
    // Starting from -1 means that a read which fails cannot pass for the pair 0 and 1.
    signed char flags[2] = {-1, -1};
    nc_get_att_schar(f.id(), wet, "flag_values", flags);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(f.text(wet, "flag_meanings"), "dry wet");

    // The envelope says how it was formed.
    EXPECT_EQ(f.text(f.var("eta_max"), "cell_methods"), "time: maximum");
    EXPECT_EQ(f.text(f.var("eta_min"), "cell_methods"), "time: minimum");

    // The gauges' series name their auxiliary coordinates, which exist along
    // the gauge dimension.
    if (c.gauges) {
        // The names and positions are not coordinate variables by name, so without this attribute
        // a reader would have no link from a column of the series to its gauge.
        for (const char* series : {"gauge_eta", "gauge_u"}) {
            EXPECT_EQ(f.text(f.var(series), "coordinates"), "gauge_x gauge_name") << series;
        }
        EXPECT_EQ(f.strings("gauge_name"), (std::vector<std::string>{"offshore", "toe"}));
    }

    // Global attributes: the conventions, and enough to run the case again.
    const std::map<std::string, std::string> globals = {
        {"Conventions", "CF-1.8"},
        {"title", layout.title},
        {"source", layout.source},
        {"history", layout.history},
        {"references", layout.references},
        {"scenario", layout.scenario_toml},
        {"longwave_model", layout.model},
    };
    // Whole texts are compared. For the scenario this includes its line ends, quotes and accented
    // letters, so that the text taken from the file can be run again as it stands.
    for (const auto& [name, value] : globals) EXPECT_EQ(f.text(NC_GLOBAL, name.c_str()), value) << name;
    EXPECT_EQ(f.text(NC_GLOBAL, "institution"),
              c.institution ? std::optional<std::string>(layout.institution) : std::nullopt);
}

// The flags are exact, gauges, institution and runup, in that order. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores. The last case
// has run-up without gauges, which shows that the two series do not depend on each other.
const layout_case layout_cases[] = {
    {"exact_gauges_and_runup", true, true, true, true},
    {"none_of_them", false, false, true, false},
    {"no_institution", false, true, false, false},
    {"runup_without_gauges", false, false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Layouts, Structure, ::testing::ValuesIn(layout_cases),
                         [](const ::testing::TestParamInfo<layout_case>& param) { return std::string(param.param.name); });

// ncdump with a deadline; its standard output.
struct dump_result {
    // Stays at -1 when the program was ended by a signal or ran past its deadline, so a check for
    // 0 fails in those cases too.
    int status = -1;
    std::string out;
};

// Writes to the same output file at each call and returns its content as a string, so a later call
// in the same folder does not disturb an earlier result.
dump_result ncdump(const std::vector<std::string>& args, const temp_dir& dir) {
    const std::string out_path = dir.file("ncdump.out");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The output goes to a file and not through a pipe. The parent only waits and reads
        // afterwards; with a pipe, a long dump would fill it and the child would hang until the
        // deadline.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves with _exit, which skips the exit handlers and stream buffers it
        // inherited from the test program. The status 127 is the shell's usual one for a command
        // that could not be run.
        if (out < 0) ::_exit(127);
        ::dup2(out, 1);
        // The first argument is the program's own path and the list has to end with a null
        // pointer. The casts are there because execv takes pointers to non-const characters,
        // though it does not write through them.
        std::vector<char*> argv{const_cast<char*>(NCDUMP_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(NCDUMP_EXE, argv.data());
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG the call returns 0 as long as the child runs, which lets the loop look at the
    // clock between two short sleeps. A plain wait would block the whole test run if ncdump hung.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "ncdump did not end within a minute";
            return {};
        }
        ::usleep(2000);
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path)};
}

TEST(Ncdump, ReadsTheHeaderAndShowsMissingShorelines) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    write_run(path, small_layout(), 3);

    const dump_result header = ncdump({"-h", path}, dir);
    ASSERT_EQ(header.status, 0);
    // These are pieces of ncdump's exact output, tabs included. The name in the first line comes
    // from the file's name, and six gauge records follow from three snapshots. The factor without
    // a suffix shows that it is a double; a float would be printed with an f.
    const char* lines[] = {
        "netcdf results {\n",
        "\ttime = UNLIMITED ; // (3 currently)\n",
        "\tgauge_time = UNLIMITED ; // (6 currently)\n",
        "\tfloat eta(time, x) ;\n",
        "\t\teta:units = \"m\" ;\n",
        "\t\teta:scale_factor = 0.01 ;\n",
        "\t\tu:units = \"m s-1\" ;\n",
        "\t\tmomentum_flux_max:scale_factor = 1.e-06 ;\n",
        "\t\t:Conventions = \"CF-1.8\" ;\n",
        "\t\t:scenario = \"[grid]\\nnodes = 5\\ntitle = \\\"Plage d\\'\xc3\xa9t\xc3\xa9\\\"\\n\" ;\n",
    };
    for (const char* line : lines) EXPECT_NE(header.out.find(line), std::string::npos) << line << header.out;

    // The tools show the side without a shoreline as missing, not as a number.
    const dump_result shore = ncdump({"-v", "shoreline_x", path}, dir);
    ASSERT_EQ(shore.status, 0);
    // One line a snapshot, with the two sides in it: first no shoreline and 15, then 0.1 and none,
    // then none at all. The underscore is how ncdump prints a value equal to the fill value.
    EXPECT_NE(shore.out.find(" shoreline_x =\n  _, 15,\n  0.1, _,\n  _, _ ;\n"), std::string::npos) << shore.out;
}

// ----------------------------------------------------------------------------
// Values

class Values : public ::testing::TestWithParam<int> {};

TEST_P(Values, ReadBackBitForBit) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    constexpr std::size_t snapshots = 3;
    // The parameter is the compression level. The values expected do not depend on it, which is
    // the point of the test: compression must not change a bit.
    const netcdf_layout layout = small_layout(true, true, GetParam());
    write_run(path, layout, snapshots);

    nc_file f(path);
    ASSERT_TRUE(f.ok());
    std::vector<float> eta, u, exact, shore_z;
    std::vector<double> time, shore_x;
    std::vector<signed char> wet;
    for (std::size_t s = 0; s < snapshots; ++s) {
        const snapshot_values v = values_of(s);
        time.push_back(v.time_s);
        eta.insert(eta.end(), v.eta.begin(), v.eta.end());
        u.insert(u.end(), v.u.begin(), v.u.end());
        exact.insert(exact.end(), v.exact.begin(), v.exact.end());
        for (std::int32_t w : v.wet) wet.push_back(static_cast<signed char>(w));
        for (std::size_t k = 0; k < 2; ++k) {
            // The position decides for both variables. In snapshot 0 the second side keeps its NaN
            // height, because its position of 15 is valid, while the first side becomes fill in
            // both.
            const bool none = std::isnan(v.shore_x[k]);
            shore_x.push_back(none ? NC_FILL_DOUBLE : v.shore_x[k]);
            shore_z.push_back(none ? float_fill : v.shore_z[k]);
        }
    }
    EXPECT_EQ(bits_of(f.doubles("time")), bits_of(time));
    EXPECT_EQ(bits_of(f.floats("eta")), bits_of(eta));
    EXPECT_EQ(bits_of(f.floats("u")), bits_of(u));
    EXPECT_EQ(bits_of(f.floats("eta_exact")), bits_of(exact));
    EXPECT_EQ(f.bytes("wet"), wet);
    EXPECT_EQ(bits_of(f.doubles("shoreline_x")), bits_of(shore_x));
    EXPECT_EQ(bits_of(f.floats("shoreline_z")), bits_of(shore_z));
    const extremes_values extremes;
    EXPECT_EQ(bits_of(f.floats("eta_max")), bits_of(extremes.eta_max));
    EXPECT_EQ(bits_of(f.floats("eta_min")), bits_of(extremes.eta_min));
    EXPECT_EQ(bits_of(f.floats("depth_max")), bits_of(extremes.depth));
    EXPECT_EQ(bits_of(f.floats("speed_max")), bits_of(extremes.speed));
    EXPECT_EQ(bits_of(f.floats("momentum_flux_max")), bits_of(extremes.flux));
    // A plain comparison is enough here, as the list has no NaN and no zero. The two entries of -1
    // have become fill and 1e300 is untouched.
    EXPECT_EQ(f.doubles("arrival_time"), (std::vector<double>{NC_FILL_DOUBLE, 0.1, 2.5, NC_FILL_DOUBLE, 1e300}));
    EXPECT_EQ(bits_of(f.doubles("x")), bits_of(layout.x_m));
    EXPECT_EQ(bits_of(f.doubles("x_face")), bits_of(layout.x_face_m));
    EXPECT_EQ(bits_of(f.doubles("x_bounds")), bits_of(layout.x_bounds_m));
    EXPECT_EQ(bits_of(f.floats("bed")), bits_of(layout.bed_cm));
    EXPECT_EQ(f.doubles("gauge_x"), (std::vector<double>{0.0, 10.0}));

    std::vector<double> gauge_time;
    std::vector<float> gauge_eta, gauge_u;
    // Builds the gauge series again with the times and seeds of write_run. The file stores one
    // record after the other, two gauges in each, so the rows can simply be joined.
    for (std::size_t s = 0; s < snapshots; ++s)
        for (std::size_t g = 0; g < 2; ++g) {
            gauge_time.push_back(static_cast<double>(2 * s + g));
            const auto e = patterns(2, static_cast<std::uint32_t>(40 + 4 * s + g));
            const auto w = patterns(2, static_cast<std::uint32_t>(80 + 4 * s + g));
            gauge_eta.insert(gauge_eta.end(), e.begin(), e.end());
            gauge_u.insert(gauge_u.end(), w.begin(), w.end());
        }
    EXPECT_EQ(bits_of(f.doubles("gauge_time")), bits_of(gauge_time));
    EXPECT_EQ(bits_of(f.floats("gauge_eta")), bits_of(gauge_eta));
    EXPECT_EQ(bits_of(f.floats("gauge_u")), bits_of(gauge_u));

    std::vector<double> runup_time, runup_x;
    std::vector<float> runup_z;
    // One index r replaces the pair of snapshot and record, with r = 2s + g, so three snapshots
    // give r from 0 to 5. Records 2 and 5 have no shoreline and are expected as fill.
    for (std::size_t r = 0; r < 2 * snapshots; ++r) {
        runup_time.push_back(static_cast<double>(r));
        const bool none = std::isnan(runup_x_of(r));
        runup_x.push_back(none ? NC_FILL_DOUBLE : runup_x_of(r));
        runup_z.push_back(none ? float_fill : patterns(1, static_cast<std::uint32_t>(120 + r))[0]);
    }
    EXPECT_EQ(bits_of(f.doubles("runup_time")), bits_of(runup_time));
    EXPECT_EQ(bits_of(f.doubles("runup_x")), bits_of(runup_x));
    EXPECT_EQ(bits_of(f.floats("runup_z")), bits_of(runup_z));
}

// Level 0 stores without compression, 1 is the fastest and 9 the strongest, so both ends of the
// range are covered.
INSTANTIATE_TEST_SUITE_P(Deflate, Values, ::testing::Values(0, 1, 9),
                         [](const ::testing::TestParamInfo<int>& param) { return "level" + std::to_string(param.param); });

// A grid of n nodes 1 m apart, without gauges or run-up unless asked.
netcdf_layout grid_of(std::size_t n, std::size_t gauge_records = 0) {
    netcdf_layout l;
    for (std::size_t i = 0; i < n; ++i) {
        l.x_m.push_back(static_cast<double>(i));
        l.x_face_m.push_back(static_cast<double>(i) - 0.5);
        l.x_bounds_m.push_back(static_cast<double>(i) - 0.5);
        l.x_bounds_m.push_back(static_cast<double>(i) + 0.5);
        l.bed_cm.push_back(-100.0f);
    }
    // Asking for records switches on both series, gauges and run-up. The second gauge lies at 1 m,
    // so a grid with gauges needs at least two nodes.
    if (gauge_records > 0) {
        l.gauges = {{"offshore", 0.0}, {"toe", 1.0}};
        l.gauge_records = gauge_records;
        l.runup = true;
    }
    return l;
}

// Long series written in several blocks and gridded series of many
// snapshots in chunks of several records, the last chunk part full: every
// value reads back bit for bit, and a chunk holds whole records, within the
// run's own, of at most about 64 KiB (what a reader of one snapshot
// inflates).
TEST(Blocks, SeriesInBlocksAndSnapshotsInChunksReadBackBitForBit) {
    struct grid_case {
        std::size_t nodes, snapshots, records_between;
    };
    const grid_case cases[] = {
        {5, 3, 700},     // a chunk of the run's three snapshots; a block and a part between two of them
        {700, 50, 30},   // chunks of 23 records, the last of 4
        {20001, 2, 1},   // a record larger than a chunk's bytes: one record a chunk
    };
    for (const grid_case& c : cases) {
        SCOPED_TRACE("nodes " + std::to_string(c.nodes));
        temp_dir dir;
        const std::string path = dir.file("results.nc");
        // The layout reserves exactly as many places as the loop fills: 2100, 1500 and 2 for the
        // three cases. The last record therefore lands in the last place.
        const std::size_t records = c.snapshots * c.records_between;
        const netcdf_layout layout = grid_of(c.nodes, records);
        std::vector<float> eta, gauge_eta, gauge_u, runup_z;
        std::vector<double> gauge_time, runup_x;
        {
            netcdf_results r(path, layout);
            const std::vector<std::int32_t> wet(c.nodes, 1);
            const double nan = std::numeric_limits<double>::quiet_NaN();
            for (std::size_t s = 0; s < c.snapshots; ++s) {
                for (std::size_t k = 0; k < c.records_between; ++k) {
                    const std::size_t at = s * c.records_between + k;
                    const auto e = patterns(2, static_cast<std::uint32_t>(at));
                    const auto w = patterns(2, static_cast<std::uint32_t>(at + 7));
                    r.gauges(0.5 * static_cast<double>(at), e, w);
                    // The run-up takes the second gauge's level as its height, so both series get
                    // known values from one pattern.
                    r.runup(0.5 * static_cast<double>(at), runup_x_of(at), e[1]);
                    gauge_time.push_back(0.5 * static_cast<double>(at));
                    gauge_eta.insert(gauge_eta.end(), e.begin(), e.end());
                    gauge_u.insert(gauge_u.end(), w.begin(), w.end());
                    const bool none = std::isnan(runup_x_of(at));
                    runup_x.push_back(none ? NC_FILL_DOUBLE : runup_x_of(at));
                    runup_z.push_back(none ? float_fill : e[1]);
                }
                const auto level = patterns(c.nodes, static_cast<std::uint32_t>(1000 + s));
                // Level and velocity get the same row, and the check below compares u with eta's
                // values for that reason. Both sides are without a shoreline, so the two heights
                // given have no effect.
                r.snapshot(static_cast<double>(s), level, level, wet, {}, {nan, nan}, {0.0f, 0.0f});
                eta.insert(eta.end(), level.begin(), level.end());
            }
            const std::vector<float> none(c.nodes, 0.0f);
            const std::vector<double> arrival(c.nodes, -1.0);
            r.finish({none, none, none, none, none, arrival});
        }
        nc_file f(path);
        ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
        EXPECT_EQ(bits_of(f.floats("eta")), bits_of(eta));
        EXPECT_EQ(bits_of(f.floats("u")), bits_of(eta));
        EXPECT_EQ(bits_of(f.doubles("gauge_time")), bits_of(gauge_time));
        EXPECT_EQ(bits_of(f.floats("gauge_eta")), bits_of(gauge_eta));
        EXPECT_EQ(bits_of(f.floats("gauge_u")), bits_of(gauge_u));
        // Run-up and gauge records were given at the same times, so one expected list serves for
        // both.
        EXPECT_EQ(bits_of(f.doubles("runup_time")), bits_of(gauge_time));
        EXPECT_EQ(bits_of(f.doubles("runup_x")), bits_of(runup_x));
        EXPECT_EQ(bits_of(f.floats("runup_z")), bits_of(runup_z));
        for (const char* name : {"eta", "u", "wet"}) {
            int storage = -1;
            std::size_t chunk[2] = {0, 0};
            ASSERT_EQ(nc_inq_var_chunking(f.id(), f.var(name), &storage, chunk), NC_NOERR) << name;
            EXPECT_EQ(storage, NC_CHUNKED) << name;
            // The second number of a chunk is its width in nodes. A chunk as wide as the grid
            // means that no snapshot's row is split between two chunks.
            EXPECT_EQ(chunk[1], c.nodes) << name;
            EXPECT_GE(chunk[0], 1u) << name;
            EXPECT_LE(chunk[0], c.snapshots) << name;
            // Four bytes a value: with 700 nodes, 23 records take 64400 bytes and fit in 65536,
            // while 24 would take 67200. A row of 20001 nodes takes 80004 bytes and is over the
            // limit by itself, which is why a single record is allowed at any size. The flags are
            // held to the same count though they are smaller.
            EXPECT_TRUE(chunk[0] == 1 || chunk[0] * c.nodes * 4 <= 64 * 1024) << name << ": " << chunk[0];
            if (c.nodes == 700) {
                EXPECT_EQ(chunk[0], 23u) << name << ": records of 2800 bytes in 64 KiB";
            }
        }
    }
}

TEST(Misuse, CoordinatesOfTheWrongLengthAreRefusedWithoutAFile) {
    struct shortened {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing and
        // convert to it.
        void (*cut)(netcdf_layout&);
    };
    const shortened cases[] = {
        {"x_face", [](netcdf_layout& l) { l.x_face_m.pop_back(); }},
        {"x_bounds: one edge short", [](netcdf_layout& l) { l.x_bounds_m.pop_back(); }},
        {"x_bounds: none", [](netcdf_layout& l) { l.x_bounds_m.clear(); }},
        {"bed", [](netcdf_layout& l) { l.bed_cm.pop_back(); }},
    };
    for (const shortened& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        const std::string path = dir.file("results.nc");
        // Gauges, run-up and exact solution are left out, so the shortened array is the one thing
        // wrong with the layout.
        netcdf_layout layout = small_layout(false, false, 1, false);
        c.cut(layout);
        EXPECT_THROW(netcdf_results(path, layout), std::invalid_argument);
        // The lengths are checked before the file is created. A check that came later would leave
        // a file behind, or would have to remove one.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(Misuse, IsRefusedBeforeAnythingIsWritten) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    netcdf_results r(path, small_layout(false, false, 1, false));
    const snapshot_values v = values_of(0);
    const std::vector<float> short_row(nodes - 1, 0.0f);
    std::vector<std::int32_t> bad_wet = v.wet;
    // A flag must be 0 or 1; a 2 in the middle of an otherwise valid row is enough for the whole
    // snapshot to be refused.
    bad_wet[2] = 2;
    const std::vector<float> one(1, 0.0f);
    EXPECT_THROW(r.snapshot(0.0, short_row, v.u, v.wet, {}, v.shore_x, v.shore_z), std::invalid_argument);
    EXPECT_THROW(r.snapshot(0.0, v.eta, v.u, bad_wet, {}, v.shore_x, v.shore_z), std::invalid_argument);
    EXPECT_THROW(r.snapshot(0.0, v.eta, v.u, v.wet, v.exact, v.shore_x, v.shore_z), std::invalid_argument);
    EXPECT_THROW(r.gauges(0.0, one, one), std::invalid_argument);
    // Four refused calls have not counted as snapshots. Together with the length of 1 at the end,
    // this shows that a refused call leaves no record behind and the writer stays usable.
    EXPECT_EQ(r.snapshots(), 0u);
    r.snapshot(0.0, v.eta, v.u, v.wet, {}, v.shore_x, v.shore_z);
    EXPECT_THROW(r.runup(0.0, 1.0, 0.0f), std::logic_error);  // a layout without the series
    extremes_values short_extremes;
    short_extremes.arrival.pop_back();
    // An envelope of the wrong length is refused before the file is completed, so the next call
    // can still finish it properly. After that one the writer takes no more snapshots.
    EXPECT_THROW(r.finish(short_extremes.view()), std::invalid_argument);
    r.finish(extremes_values().view());
    EXPECT_THROW(r.snapshot(0.0, v.eta, v.u, v.wet, {}, v.shore_x, v.shore_z), std::logic_error);

    nc_file f(path);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.dim_length("time"), 1u);
}

// ----------------------------------------------------------------------------
// Failures

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order; without sorting, two lists of the same files
    // could differ. Folders are listed by name without their content, so a test that cares about
    // the inside has to look there itself.
    std::sort(names.begin(), names.end());
    return names;
}

// A child process that reports through a pipe; what it wrote, and how it ended.
struct child_result {
    std::string report;
    // Either this or signal gets set, depending on how the child ended. A child that was killed
    // leaves the status at -1, so a check for 0 also catches a crash.
    int exit_status = -1;
    int signal = 0;
};

// Runs body in a child; stops reading at the end of the pipe or, when
// ready_marker is given, once it has arrived, and then kills the child.
child_result in_child(const std::function<void(int report_fd)>& body, const std::string& ready_marker = {}) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    // Output still waiting in the buffers would be copied by the fork and then printed twice,
    // since the child ends through exit, which writes out its buffers.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        body(p[1]);
        ::close(p[1]);
        std::exit(0);  // through the exit handlers, as the tool ends
    }
    ::close(p[1]);
    child_result r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd pfd{p[0], POLLIN, 0};
        // A negative timeout would make poll wait forever, so time that has already run out is
        // turned into 0. The result 0 means that nothing arrived before the deadline.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready == 0) {
            ADD_FAILURE() << "the child did not report within a minute; so far: " << r.report;
            ::kill(pid, SIGKILL);
            break;
        }
        char buf[512];
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        // A signal that interrupts the read is no end of the report; the loop starts again with
        // the time that is left.
        if (n < 0 && errno == EINTR) continue;
        // The read returns 0 when no write end is open any more. That needs the parent's own write
        // end closed after the fork; otherwise the end of the child would go unnoticed until the
        // deadline.
        if (n <= 0) break;
        r.report.append(buf, static_cast<std::size_t>(n));
        // The search covers all the text so far, not just the latest piece, because the marker may
        // arrive split between two reads. The kill runs neither destructors nor exit handlers in
        // the child, which leaves the file as a crash would.
        if (!ready_marker.empty() && r.report.find(ready_marker) != std::string::npos) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been waited for on every path out of the loop, so the status is final and no
    // dead process is left behind.
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

void report(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A write may take less than it was given, so the loop goes on from where it stopped. On
        // an error it gives up silently, and the parent then sees a report that is too short and
        // fails its comparison.
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// What the constructor reports, run in the child (after prepare).
child_result create_in_child(const std::string& path, const std::function<void()>& prepare = {}) {
    // A child is needed because the preparations cannot be undone: a process that has given up
    // root or lowered its hard limit stays that way. Exceptions other than output_failure are not
    // caught, so they end the child by a signal instead of passing as a report.
    return in_child([&](int fd) {
        if (prepare) prepare();
        try {
            netcdf_results r(path, small_layout());
            report(fd, "created");
        } catch (const output_failure& e) {
            report(fd, e.what());
        }
    });
}

TEST(CreateFailure, NamesTheFileAndTheReasonAndLeavesNoFile) {
    temp_dir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The folder was opened up to other users first, because the case that drops root's rights has
    // to reach the paths inside it. This ordinary file then serves as a parent folder that is
    // none.
    write_file(dir.file("plain"), "");
    ASSERT_EQ(::mkdir(dir.file("folder.nc").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("read_only").c_str(), 0555), 0);

    struct failure_case {
        std::string path, reason;
        std::function<void()> prepare;
    };
    // Root passes every permission check: the read-only case drops to an
    // unprivileged user first.
    uid_t user = ::getuid();
    if (user == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr) << "running as root and no user 'nobody' to drop to";
        user = nobody->pw_uid;
    }
    // Soft and hard limit in bytes. A results file does not fit into 1000 bytes, so creation
    // starts and then runs out of room.
    const rlimit tiny{1000, 1000};
    const failure_case cases[] = {
        {dir.file("missing/results.nc"), "No such file or directory", {}},
        {dir.file("plain/results.nc"), "Not a directory", {}},
        {dir.file("folder.nc"), "Is a directory", {}},
        {dir.file("read_only/results.nc"), "Permission denied",
         [user] {
             // Leaves without any report if the rights cannot be dropped; the empty report then
             // fails the comparison, where going on as root would have created the file.
             if (::getuid() == 0 && ::setuid(user) != 0) std::_Exit(126);
         }},
        // Created, then found to have no room: taken away again.
        {dir.file("results.nc"), "File too large",
         [tiny] {
             // By default the system ends a process that writes past its file size limit. With the
             // signal ignored, the write fails with an error instead, which the writer can report.
             std::signal(SIGXFSZ, SIG_IGN);
             ::setrlimit(RLIMIT_FSIZE, &tiny);
         }},
    };
    // Taken after the files and folders above were made. Each case has to leave exactly this list,
    // so a results file created and then given up must be gone again.
    const auto before = entries(dir.path());
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.path);
        const child_result r = create_in_child(c.path, c.prepare);
        EXPECT_EQ(r.report, c.path + ": cannot create: " + c.reason);
        EXPECT_EQ(r.exit_status, 0) << "signal " << r.signal;
        EXPECT_EQ(entries(dir.path()), before);
    }
    // The comparison of names does not look inside the folders, hence these two checks.
    EXPECT_TRUE(fs::is_empty(dir.file("read_only")));
    EXPECT_TRUE(fs::is_empty(dir.file("folder.nc")));
}

// A file that reaches the size limit in the middle of a run: the failure is
// reported (and the process ends normally, without a crash in the HDF5
// library's exit handling), and the file opens with every snapshot before.
TEST(WriteFailure, StopsBeforeASnapshotAndKeepsTheOnesBefore) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    const child_result r = in_child([&](int fd) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{400 * 1024, 400 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        netcdf_layout layout = small_layout(false, true, 0);
        // One gauge record goes in before each snapshot, so the series needs more places than the
        // number of snapshots that fit under the limit of 400 KiB.
        layout.gauge_records = 4000;
        // Declared outside the try block, so that the handler can still ask for the number of
        // snapshots written, and so that the destructor also runs after the failure and has to
        // cope with it.
        netcdf_results results(path, layout);
        try {
            for (std::size_t s = 0; s < 100000; ++s) {
                results.gauges(static_cast<double>(s), patterns(2, 7), patterns(2, 8));
                // The values repeat after 50 snapshots; the check below uses the same remainder to
                // find what snapshot s should hold.
                write_snapshot(results, values_of(s % 50), false);
            }
            report(fd, "no failure");
        } catch (const output_failure& e) {
            report(fd, std::to_string(results.snapshots()) + " " + e.what());
        }
    });
    EXPECT_EQ(r.exit_status, 0) << "signal " << r.signal;
    // The report is the count, a space and the message, for example "12 " followed by the path.
    // Cutting at the first space works even if the path has spaces of its own.
    const std::size_t space = r.report.find(' ');
    ASSERT_NE(space, std::string::npos) << r.report;
    const std::size_t written = std::stoul(r.report.substr(0, space));
    EXPECT_EQ(r.report.substr(space + 1), path + ": cannot write a snapshot: File too large");
    EXPECT_GT(written, 0u);

    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    // Equality is the point: fewer would mean a lost snapshot, more would mean that the one which
    // failed was left in the file in part.
    ASSERT_EQ(f.dim_length("time"), written);
    const auto eta = f.floats("eta");
    for (std::size_t s = 0; s < written; ++s) {
        const auto want = bits_of(values_of(s % 50).eta);
        const std::vector<float> row(eta.begin() + static_cast<std::ptrdiff_t>(s * nodes),
                                     eta.begin() + static_cast<std::ptrdiff_t>((s + 1) * nodes));
        ASSERT_EQ(bits_of(row), want) << "snapshot " << s;
    }
    // At least one gauge record came before each snapshot. The file was never finished, so its
    // series may also have empty places after them.
    EXPECT_GE(f.dim_length("gauge_time"), written);
}

// A write that fails inside the library itself (the limit is lowered after
// the file was created, past what the writer could foresee): the failure
// names the system's reason, and the process still ends normally.
TEST(WriteFailure, InsideTheLibraryIsReportedWithoutACrash) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    const child_result r = in_child([&](int fd) {
        std::signal(SIGXFSZ, SIG_IGN);
        netcdf_layout layout = small_layout(false, true, 0);
        layout.gauge_records = 100000;
        netcdf_results results(path, layout);
        // One complete snapshot comes before the limit is lowered, so there is something that must
        // survive. The limit then leaves 64 bytes beyond the present size.
        write_snapshot(results, values_of(0), false);
        const rlimit limit{fs::file_size(path) + 64, fs::file_size(path) + 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            for (std::size_t s = 1; s < 100000; ++s) {
                results.gauges(static_cast<double>(s), patterns(2, 7), patterns(2, 8));
                write_snapshot(results, values_of(s % 50), false);
            }
            report(fd, "no failure");
        } catch (const output_failure& e) {
            report(fd, e.what());
        }
    });
    EXPECT_EQ(r.exit_status, 0) << "signal " << r.signal;
    // The message differs from that of the test before: here the data is lost when it is passed on
    // to the disk, not when the writer looks for room.
    EXPECT_EQ(r.report, path + ": cannot make a snapshot durable: File too large");
    // The snapshot before the failure is there; the failed one may be
    // there in part, with fill where its values did not arrive.
    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    ASSERT_GE(f.dim_length("time"), 1u);
    const auto eta = f.floats("eta");
    EXPECT_EQ(bits_of(std::vector<float>(eta.begin(), eta.begin() + nodes)), bits_of(values_of(0).eta));
}

// The end of a run that cannot be written: the envelope meets the size
// limit, and the failure is reported (the library's close alone would drop
// it), with every snapshot kept.
TEST(WriteFailure, OfTheEnvelopeIsReported) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    const child_result r = in_child([&](int fd) {
        std::signal(SIGXFSZ, SIG_IGN);
        netcdf_results results(path, small_layout());
        for (std::size_t s = 0; s < 3; ++s) write_snapshot(results, values_of(s), true);
        // The limit is a position in the file and does not shorten it. Snapshots beyond 2048 bytes
        // stay, but a write beyond that point fails, even inside the existing length.
        const rlimit limit{2048, 2048};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            results.finish(extremes_values().view());
            report(fd, "no failure");
        } catch (const output_failure& e) {
            report(fd, e.what());
        }
    });
    EXPECT_EQ(r.exit_status, 0) << "signal " << r.signal;
    EXPECT_EQ(r.report, path + ": cannot write the envelope: File too large");
    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    EXPECT_EQ(f.dim_length("time"), 3u);
}

// In a child: three snapshots into path, then finish with the compressed
// copy's working name taken by a folder (and another writer open beside it
// where `beside` names its file); what finish reported.
child_result finish_with_the_copy_blocked(const std::string& path, const std::string& beside = {}) {
    return in_child([&](int fd) {
        // Declared before results and so destroyed after it, which keeps the second writer open
        // for as long as finish runs. Empty means that the writer is alone.
        std::optional<netcdf_results> other;
        if (!beside.empty()) other.emplace(beside, small_layout());
        netcdf_results results(path, small_layout());
        for (std::size_t s = 0; s < 3; ++s) write_snapshot(results, values_of(s), true);
        // Made after the snapshots, so that the run itself goes well and finish is the first to
        // meet the folder. A change of the working name in the writer has to be followed here.
        fs::create_directory(path + ".partial");
        try {
            results.finish(extremes_values().view());
            report(fd, "no failure");
        } catch (const output_failure& e) {
            report(fd, e.what());
        }
    });
}

// The growing file complete, the compressed one cannot be made (a folder
// stands under its working name): the failure is reported, and results.nc
// is the whole uncompressed file, envelope included.
TEST(WriteFailure, OfTheCompressedFileKeepsTheWholeUncompressedOne) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    const child_result r = finish_with_the_copy_blocked(path);
    EXPECT_EQ(r.exit_status, 0) << "signal " << r.signal;
    EXPECT_EQ(r.report, path + ": cannot write the compressed file: Is a directory; the uncompressed file "
                               "(NetCDF-3) is kept, whole");
    // The folder was not the writer's own and must still be there; cleaning up after the failure
    // may not remove it.
    EXPECT_TRUE(fs::is_directory(path + ".partial"));
    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    int format = 0;
    nc_inq_format(f.id(), &format);
    // The format in which the file grows during the run. It shows that the file was neither
    // replaced nor half converted.
    EXPECT_EQ(format, NC_FORMAT_64BIT_OFFSET);
    EXPECT_EQ(f.dim_length("time"), 3u);
    // The seeds 200 and 300 are those of extremes_values. Matching values mean that the envelope
    // had been written before the compression was tried.
    EXPECT_EQ(bits_of(f.floats("eta_max")), bits_of(patterns(nodes, 200)));
    EXPECT_EQ(bits_of(f.floats("eta_min")), bits_of(patterns(nodes, 300)));
}

// A writer that finishes while another is open (the runs of a sweep): the
// file is the one a writer alone makes, to the last value and attribute,
// and a copy that fails is reported as it is by a writer alone, the
// uncompressed file kept.
TEST(WriteBesideAnother, MakesTheSameFileAndReportsTheSameFailure) {
    temp_dir dir;
    // Both files need the name results.nc, because ncdump prints it in its first line and the two
    // dumps are compared as texts. Hence a folder for each.
    fs::create_directories(dir.file("alone"));
    fs::create_directories(dir.file("beside"));
    write_run(dir.file("alone/results.nc"), small_layout(), 3);
    {
        netcdf_results other(dir.file("other.nc"), small_layout());
        write_run(dir.file("beside/results.nc"), small_layout(), 3);
        // The other writer was open before, during and after the run beside it, and must still be
        // able to take a snapshot.
        write_snapshot(other, values_of(0), true);
    }
    const dump_result alone = ncdump({dir.file("alone/results.nc")}, dir);
    const dump_result beside = ncdump({dir.file("beside/results.nc")}, dir);
    ASSERT_EQ(alone.status, 0);
    ASSERT_EQ(beside.status, 0);
    // One comparison covers dimensions, attributes and values, as far as ncdump prints them.
    EXPECT_EQ(beside.out, alone.out);
    {
        nc_file f(dir.file("beside/results.nc"));
        ASSERT_TRUE(f.ok());
        int format = 0;
        nc_inq_format(f.id(), &format);
        EXPECT_EQ(format, NC_FORMAT_NETCDF4);
    }

    const std::string path = dir.file("failing/results.nc");
    fs::create_directories(dir.file("failing"));
    const child_result r = finish_with_the_copy_blocked(path, dir.file("failing/other.nc"));
    EXPECT_EQ(r.exit_status, 0) << "signal " << r.signal;
    EXPECT_EQ(r.report, path + ": cannot write the compressed file: Is a directory; the uncompressed file "
                               "(NetCDF-3) is kept, whole");
    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    int format = 0;
    nc_inq_format(f.id(), &format);
    EXPECT_EQ(format, NC_FORMAT_64BIT_OFFSET);
    EXPECT_EQ(f.dim_length("time"), 3u);
    EXPECT_EQ(bits_of(f.floats("eta_max")), bits_of(patterns(nodes, 200)));
}

// ----------------------------------------------------------------------------
// Durability

TEST(Killed, FileOpensWithEveryCompleteSnapshot) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    constexpr std::size_t snapshots = 3;
    const child_result r = in_child(
        [&](int fd) {
            netcdf_results results(path, small_layout());
            for (std::size_t s = 0; s < snapshots; ++s) {
                results.gauges(static_cast<double>(s), patterns(2, 7), patterns(2, 8));
                write_snapshot(results, values_of(s), true);
            }
            // A record after the last snapshot, not yet durable.
            results.gauges(99.0, patterns(2, 7), patterns(2, 8));
            report(fd, "ready");
            // Keeps the writer alive. If the lambda returned, its destructor would run and write
            // out what is held, and the kill would come too late to test anything.
            for (;;) ::pause();
        },
        "ready");
    ASSERT_EQ(r.report, "ready");
    EXPECT_EQ(r.signal, SIGKILL);

    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    ASSERT_EQ(f.dim_length("time"), snapshots);
    std::vector<float> eta, exact;
    std::vector<double> time;
    for (std::size_t s = 0; s < snapshots; ++s) {
        const snapshot_values v = values_of(s);
        time.push_back(v.time_s);
        eta.insert(eta.end(), v.eta.begin(), v.eta.end());
        exact.insert(exact.end(), v.exact.begin(), v.exact.end());
    }
    EXPECT_EQ(bits_of(f.doubles("time")), bits_of(time));
    EXPECT_EQ(bits_of(f.floats("eta")), bits_of(eta));
    EXPECT_EQ(bits_of(f.floats("eta_exact")), bits_of(exact));
    // The gauge records up to the last snapshot; past them fill, or the
    // record written after it where the library had passed it on.
    const std::vector<double> gauge_time = f.doubles("gauge_time");
    // Without finish, the series still has the 64 places reserved by the layout, four of which
    // were given a record.
    ASSERT_EQ(gauge_time.size(), small_layout().gauge_records);
    EXPECT_EQ(std::vector<double>(gauge_time.begin(), gauge_time.begin() + 3), (std::vector<double>{0.0, 1.0, 2.0}));
    // Both outcomes are allowed, because nothing promises that a record after the last snapshot is
    // on disk. Anything else, such as zero, would look like a real time to a reader.
    EXPECT_TRUE(gauge_time[3] == 99.0 || gauge_time[3] == NC_FILL_DOUBLE) << gauge_time[3];
    for (std::size_t k = 4; k < gauge_time.size(); ++k) EXPECT_EQ(gauge_time[k], NC_FILL_DOUBLE) << k;
    // Never finished: the envelope is missing, not zero.
    EXPECT_EQ(bits_of(f.floats("eta_max")), bits_of(std::vector<float>(nodes, float_fill)));
}

// Records after the last snapshot are held in memory and written a block
// at a time (of 512 records with two gauges): a kill keeps those of every
// block written, each whole, and fill past them, never a record in part.
TEST(Killed, KeepsTheSeriesUpToTheLastBlockWritten) {
    struct held_case {
        std::size_t after_snapshot, durable;
    };
    // A snapshot makes the 10 records before it durable. Of 100 later ones none fills a block, so
    // 10 remain; 600 fill one block and leave 522, with 88 lost; 1100 fill two and leave 1034,
    // with 76 lost.
    const held_case cases[] = {{100, 10}, {600, 10 + 512}, {1100, 10 + 1024}};
    for (const held_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.after_snapshot) + " records after the snapshot");
        temp_dir dir;
        const std::string path = dir.file("results.nc");
        const netcdf_layout layout = grid_of(nodes, 2000);
        // The record's number is its time, its run-up position and the seed of its values, so a
        // record that is lost, moved or mixed with its neighbour shows at its index.
        const auto record = [](netcdf_results& r, std::size_t k) {
            r.gauges(static_cast<double>(k), patterns(2, static_cast<std::uint32_t>(k)),
                     patterns(2, static_cast<std::uint32_t>(k + 1)));
            r.runup(static_cast<double>(k), static_cast<double>(k), 1.0f);
        };
        const child_result r = in_child(
            [&](int fd) {
                netcdf_results results(path, layout);
                for (std::size_t k = 0; k < 10; ++k) record(results, k);
                write_snapshot(results, values_of(0), false);
                for (std::size_t k = 10; k < 10 + c.after_snapshot; ++k) record(results, k);
                report(fd, "ready");
                for (;;) ::pause();
            },
            "ready");
        ASSERT_EQ(r.report, "ready");
        EXPECT_EQ(r.signal, SIGKILL);

        nc_file f(path);
        ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
        EXPECT_EQ(f.dim_length("time"), 1u);
        const std::vector<double> gauge_time = f.doubles("gauge_time"), runup_time = f.doubles("runup_time");
        const std::vector<float> gauge_eta = f.floats("gauge_eta"), gauge_u = f.floats("gauge_u");
        const std::vector<double> runup_x = f.doubles("runup_x");
        ASSERT_EQ(gauge_time.size(), 2000u);
        ASSERT_EQ(runup_time.size(), 2000u);
        for (std::size_t k = 0; k < gauge_time.size(); ++k) {
            // The same limit holds for gauges and run-up: both series are expected to end at the
            // same record.
            const bool kept = k < c.durable;
            ASSERT_EQ(gauge_time[k], kept ? static_cast<double>(k) : NC_FILL_DOUBLE) << "gauge record " << k;
            ASSERT_EQ(runup_time[k], kept ? static_cast<double>(k) : NC_FILL_DOUBLE) << "run-up record " << k;
            ASSERT_EQ(runup_x[k], kept ? static_cast<double>(k) : NC_FILL_DOUBLE) << "run-up record " << k;
            const std::vector<float> e(gauge_eta.begin() + static_cast<std::ptrdiff_t>(2 * k),
                                       gauge_eta.begin() + static_cast<std::ptrdiff_t>(2 * k + 2));
            const std::vector<float> w(gauge_u.begin() + static_cast<std::ptrdiff_t>(2 * k),
                                       gauge_u.begin() + static_cast<std::ptrdiff_t>(2 * k + 2));
            ASSERT_EQ(bits_of(e), bits_of(kept ? patterns(2, static_cast<std::uint32_t>(k))
                                               : std::vector<float>(2, float_fill)))
                << "gauge record " << k;
            ASSERT_EQ(bits_of(w), bits_of(kept ? patterns(2, static_cast<std::uint32_t>(k + 1))
                                               : std::vector<float>(2, float_fill)))
                << "gauge record " << k;
        }
    }
}

// A run stopped between two snapshots (an interrupt: the writer is
// destroyed without finish) keeps every record it was given, those held in
// memory included.
TEST(Stopped, KeepsTheRecordsHeldSinceTheLastSnapshot) {
    temp_dir dir;
    const std::string path = dir.file("results.nc");
    {
        // The inner block ends the writer's life before the file is opened for reading. Its
        // destructor is what writes the seven records, as no snapshot follows them.
        netcdf_results results(path, grid_of(nodes, 100));
        write_snapshot(results, values_of(0), false);
        for (std::size_t k = 0; k < 7; ++k) {
            results.gauges(static_cast<double>(k), patterns(2, 3), patterns(2, 4));
            results.runup(static_cast<double>(k), 2.0, 1.0f);
        }
    }
    nc_file f(path);
    ASSERT_TRUE(f.ok()) << nc_strerror(f.status());
    // The series keeps its 100 reserved places because finish was not called: seven times from 0
    // to 6, then 93 places of fill.
    std::vector<double> want(100, NC_FILL_DOUBLE);
    for (std::size_t k = 0; k < 7; ++k) want[k] = static_cast<double>(k);
    EXPECT_EQ(f.doubles("gauge_time"), want);
    EXPECT_EQ(f.doubles("runup_time"), want);
}

}  // namespace
