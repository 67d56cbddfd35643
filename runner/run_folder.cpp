#include "run_folder.hpp"

#include "netcdf_results.hpp"
#include "reader.hpp"
#include "text_results.hpp"
#include "writer.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace longwave::runner {
namespace fs = std::filesystem;
namespace {

// The files a run of the tool writes: only these are taken away by
// --overwrite, so that a folder named by mistake loses nothing else.
bool written_by_a_run(const fs::path& p) {
    const std::string name = p.filename().string();
    static const char* const names[] = {"scenario.toml", "summary.json", "console.txt", "results.nc",
                                        "LEVEL.dat", "VELOCITY.dat", "LEVEL_ANALYTIC_PARAB.dat",
                                        "level_analytic.dat", "f_higher.dat", "snapshots.txt",
                                        "shoreline.dat", "envelope.dat"};
    for (const char* n : names)
        if (name == n) return true;
    return name.starts_with("gauge_") && name.ends_with(".dat");
}

std::string reason(int error) { return std::strerror(error); }

// results.nc as a writer of the run.
class netcdf_sink final : public writers::result_sink {
public:
    netcdf_sink(const fs::path& file, const writers::netcdf_layout& layout, int N)
        : file_(file, layout), all_wet_(static_cast<std::size_t>(N), 1) {}
    void snapshot(const writers::snapshot_view& v) override {
        std::array<double, 2> x{};
        for (int side = 0; side < 2; ++side) x[side] = v.shoreline.node[side] == 0 ? std::numeric_limits<double>::quiet_NaN() : v.shoreline.x_m[side];
        file_.snapshot(v.time_s, v.eta_cm, v.u_cm_s, v.wet.empty() ? std::span<const std::int32_t>(all_wet_) : v.wet,
                       v.exact_cm, x, v.shoreline.z_cm);
    }
    void gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s) override {
        file_.gauges(time_s, eta_cm, u_cm_s);
    }
    void finish(std::span<const float> eta_max_cm, std::span<const float> eta_min_cm) override {
        file_.finish(eta_max_cm, eta_min_cm);
    }

private:
    writers::netcdf_results file_;
    std::vector<std::int32_t> all_wet_;
};

std::string utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string model_name(scenario::model_kind k) {
    switch (k) {
        case scenario::model_kind::runup: return "runup: moving-shoreline staggered long-wave solver";
        case scenario::model_kind::linear4: return "linear4: fourth-order linear long-wave solver";
        case scenario::model_kind::fv: return "fv: well-balanced finite-volume shallow-water solver";
    }
    return "";
}

}  // namespace

void write_file(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw run_failure(path.string() + ": cannot open: " + reason(errno));
    const int error = write_all(fd, text.data(), text.size());
    if (error != 0) {
        ::close(fd);
        throw run_failure(path.string() + ": write failed: " + reason(error));
    }
    if (::close(fd) != 0) throw run_failure(path.string() + ": close failed: " + reason(errno));
}

void check_out_folder(const fs::path& out, bool overwrite) {
    std::error_code ec;
    const fs::file_status st = fs::status(out, ec);
    if (!fs::exists(st)) return;
    if (!fs::is_directory(st))
        throw scenario::scenario_error(out.string() + ": --out: exists and is not a folder");
    bool empty = true;
    for (const auto& entry : fs::directory_iterator(out, ec)) {
        (void)entry;
        empty = false;
        break;
    }
    if (ec) throw scenario::scenario_error(out.string() + ": --out: cannot read the folder: " + ec.message());
    if (empty) return;
    if (!overwrite)
        throw scenario::scenario_error(out.string() +
                                       ": --out: the folder is not empty; give --overwrite to replace its results");
    for (const auto& entry : fs::directory_iterator(out, ec))
        if (entry.is_regular_file() && written_by_a_run(entry.path())) fs::remove(entry.path(), ec);
}

run_context::run_context(const scenario::scenario& sc, const run_request& request)
    : sc_(sc), request_(request), start_(std::chrono::steady_clock::now()) {
    std::error_code ec;
    fs::create_directories(request.out, ec);
    if (ec) throw run_failure(request.out.string() + ": cannot make the folder: " + ec.message());
    write_file(request.out / "scenario.toml", scenario::resolved_toml(sc));
    const fs::path log = request.out / "console.txt";
    console_fd_ = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (console_fd_ < 0) throw run_failure(log.string() + ": cannot open: " + reason(errno));
    units_ = std::make_unique<unit_table>(console_fd_, false, unit_table::failure_mode::throw_error);
    if (request.progress && progress_bar::wanted()) bar_.emplace(sc.time.steps, "step");
}

run_context::~run_context() {
    bar_.reset();
    units_.reset();
    if (console_fd_ >= 0) ::close(console_fd_);
}

void run_context::attach_writers(std::vector<std::unique_ptr<writers::result_sink>>& sinks,
                                 const writers::run_grid& grid) {
    if (sc_.output.text_enabled)
        sinks.push_back(std::make_unique<writers::text_results>(*units_, request_.out, grid, sc_.output.text,
                                                                sc_.output.node_stride));
    if (sc_.output.netcdf_enabled) {
        writers::netcdf_layout layout;
        for (int i = 0; i < grid.N; ++i) {
            layout.x_m.push_back(static_cast<double>(i) * grid.dx_m);
            layout.x_face_m.push_back((static_cast<double>(i) - 0.5) * grid.dx_m);
        }
        layout.bed_cm = grid.bed_cm;
        for (const writers::gauge_point& g : grid.gauges) layout.gauges.push_back({g.name, g.x_m});
        layout.exact = grid.exact;
        layout.title = sc_.title;
        layout.institution = "longwave";
        layout.source = version_text();
        layout.history = utc_now() + ": " + request_.command_line;
        layout.references = "longwave docs/scenarios.md; the scheme's own references in docs/";
        layout.scenario_toml = scenario::resolved_toml(sc_);
        layout.model = model_name(sc_.model.kind);
        sinks.push_back(std::make_unique<netcdf_sink>(request_.out / "results.nc", layout, grid.N));
    }
}

void run_context::complete(run_summary& s) {
    units_->finish();
    s.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    bar_.reset();
    write_file(request_.out / "summary.json", summary_json(s));
    if (result_ != nullptr) *result_ = s;
}

void run_context::abandon() noexcept {
    bar_.reset();
    try {
        units_->finish();
    } catch (const output_failure&) {
        // The first failure is the one reported.
    }
}

}  // namespace longwave::runner
