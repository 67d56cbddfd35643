/*
 * Makes a run's output folder ready, holds it while the run writes and closes it with
 * summary.json. check_out_folder tests the path without changing anything; the run_context
 * constructor then creates the folder, locks it, clears old results under overwrite and opens
 * console.txt, in that order. attach_writers turns the scenario and grid into the text and NetCDF
 * sinks, which write into the context's folder. A run ends through complete, or on failure through
 * abandon, with conclude before it where there is a message to leave.
 */
#include "run_folder.hpp"

#include "error.hpp"
#include "geometry.hpp"
#include "netcdf_sink.hpp"
#include "solvers.hpp"
#include "text_results.hpp"
#include "writer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace longwave::runner {
namespace fs = std::filesystem;
namespace {

std::string reason(int error) { return std::strerror(error); }

constexpr const char* netcdf_file = "results.nc";

// The NetCDF writer's module, opened at the first run that needs it and
// kept for the life of the process: beside the program, or where the build
// put it (for the tests, which run from elsewhere).
writers::netcdf_sink_opener netcdf_opener() {
    // The mutex lets one thread at a time look for the module. Only a success is remembered: after
    // a failure opener is still null, so the next call tries both places again. The handle is not
    // closed, since opener points into the module's code.
    static std::mutex once;
    static writers::netcdf_sink_opener opener = nullptr;
    const std::lock_guard<std::mutex> lock(once);
    if (opener != nullptr) return opener;
    const char* const module = "liblongwave_netcdf_plugin.so";
    std::error_code ec;
    const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / module;
    std::string reasons;
    for (const fs::path& candidate : {beside, fs::path(LONGWAVE_PLUGIN_DIR) / module}) {
        // RTLD_NOW resolves the module's functions at once, so a library it cannot use fails here,
        // with its text in reasons, and not at a later call in the middle of a run.
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            reasons += std::string(reasons.empty() ? "" : "; ") + (why ? why : candidate.string());
            continue;
        }
        opener = reinterpret_cast<writers::netcdf_sink_opener>(::dlsym(handle, writers::netcdf_sink_entry));
        if (opener != nullptr) return opener;
        // A module that loads but lacks the entry point counts as a failed candidate like the
        // others, and the next place is tried.
        reasons += std::string(reasons.empty() ? "" : "; ") + candidate.string() + ": no entry point";
    }
    throw run_failure(std::string("results.nc: the NetCDF writer cannot be loaded: ") + reasons);
}

std::string utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string model_name(scenario::model_kind k) { return std::string(solver_of(k).description); }

// One run or sweep at a time in a folder: two would mix their files (one's
// scenario.toml beside the other's summary.json). The lock lasts while the
// folder is held open. A run that began and ended between the check of the
// folder and the lock has filled it: without overwrite it is refused then.
void hold_alone(const output_folder& folder, const run_request& request) {
    // LOCK_NB returns at once instead of waiting for the other run to end. A folder held by
    // another is the user's choice to change (scenario_error); other faults are output_failure,
    // which the constructor passes on as run_failure.
    if (::flock(folder.fd(), LOCK_EX | LOCK_NB) != 0) {
        // Kept before the message is built, as building strings may change errno.
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw scenario::scenario_error(request.out.string() +
                                           ": --out: another run or sweep is writing in this folder");
        throw output_failure(request.out.string() + ": cannot lock the folder: " + reason(error));
    }
    // Must come before scenario.toml is written, or the run would find its own file and refuse the
    // folder.
    if (!request.overwrite) check_out_folder(request.out, false);
}

}  // namespace

// Accepts a path that does not exist yet, an empty folder and, with overwrite, a folder with
// contents; everything else throws. It runs once before the context is made and, without
// overwrite, again under the lock.
void check_out_folder(const fs::path& out, bool overwrite) {
    if (out.empty()) throw scenario::scenario_error("--out: an empty path; name the folder of the results");
    std::error_code ec;
    // symlink_status looks at the link itself and status at what it leads to; both are needed to
    // tell a dangling link from a free path. The second call overwrites ec, so the test below
    // judges the target alone.
    const fs::file_status link = fs::symlink_status(out, ec);
    const fs::file_status st = fs::status(out, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw scenario::scenario_error(out.string() + ": --out: cannot be reached: " + ec.message());
    if (!fs::exists(st)) {
        if (fs::is_symlink(link))
            throw scenario::scenario_error(out.string() + ": --out: a symbolic link to nothing");
        return;
    }
    if (!fs::is_directory(st))
        throw scenario::scenario_error(out.string() + ": --out: exists and is not a folder");
    bool empty = true;
    // One entry settles the question, so the loop stops at the first. If the folder cannot be
    // opened the loop does not run and empty stays true, which is why ec is tested before empty
    // is.
    for (const auto& entry : fs::directory_iterator(out, ec)) {
        (void)entry;
        empty = false;
        break;
    }
    if (ec) throw scenario::scenario_error(out.string() + ": --out: cannot read the folder: " + ec.message());
    if (!empty && !overwrite)
        throw scenario::scenario_error(out.string() +
                                       ": --out: the folder is not empty; give --overwrite to replace its results");
}

// Both the name check in run() and the removal under overwrite work from this list, so a new file
// that a run writes has to be added here too.
std::vector<std::string> run_file_names(const scenario::scenario& sc) {
    std::vector<std::string> names{"scenario.toml", "console.txt", "summary.json"};
    if (sc.output.text_enabled) {
        std::vector<std::string> gauges;
        for (const scenario::gauge_settings& g : sc.output.gauges) gauges.push_back(g.name);
        for (std::string& n : writers::text_results::file_names(sc.output.text, gauges)) names.push_back(std::move(n));
    }
    if (sc.output.netcdf_enabled)
        for (const std::string& n : writers::netcdf_file_names(netcdf_file)) names.push_back(n);
    return names;
}

namespace {

// What --overwrite takes away: this run's files, and those of every format
// and text layout (its gauges' among them), which an earlier run of another
// format or layout left and this one would otherwise leave beside its own.
std::vector<std::string> replaced_file_names(const scenario::scenario& sc) {
    std::vector<std::string> names = run_file_names(sc);
    std::vector<std::string> gauges;
    for (const scenario::gauge_settings& g : sc.output.gauges) gauges.push_back(g.name);
    for (const scenario::text_layout layout :
         {scenario::text_layout::level_velocity, scenario::text_layout::level_exact, scenario::text_layout::level_list})
        for (std::string& n : writers::text_results::file_names(layout, gauges)) names.push_back(std::move(n));
    for (const std::string& n : writers::netcdf_file_names(netcdf_file)) names.push_back(n);
    // The run's own layout and NetCDF names come in twice, from run_file_names and from the
    // additions above. unique drops only neighbouring duplicates, hence the sort.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A scenario, or a file it reads, that lies in --out under a name the run
// replaces would be lost to the run's own file: refused before anything goes.
void refuse_inputs_among(const scenario::scenario& sc, const fs::path& out, const std::vector<std::string>& names) {
    const fs::path read[] = {sc.source,       sc.grid.file,  sc.bathymetry.file, sc.initial.file,
                             sc.left.file,    sc.right.file, sc.friction.file,   sc.seafloor.file};
    for (const std::string& name : names) {
        std::error_code ec;
        const fs::path replaced = out / name;
        // symlink_status counts a dangling link as present too; a name that is absent cannot be
        // one of the inputs.
        if (!fs::exists(fs::symlink_status(replaced, ec))) continue;
        for (const fs::path& input : read) {
            if (input.empty()) continue;
            // A relative input is tried from the working directory and from the scenario's folder:
            // for runs/a.toml reading depth.txt, that is depth.txt and runs/depth.txt. equivalent
            // compares the files themselves, not their spelling, so an input reached through a
            // link is found as well. A place that does not exist sets ec and is no match.
            for (const fs::path& place : {input, sc.source.parent_path() / input})
                if (fs::equivalent(replaced, place, ec) && !ec)
                    throw scenario::scenario_error(input.string() +
                                                   ": --out: the run would replace this file, which it reads, with "
                                                   "its own " + name + "; give another --out or move the file");
        }
    }
}

}  // namespace

run_context::run_context(const scenario::scenario& sc, const run_request& request)
    : sc_(sc), request_(request), start_(std::chrono::steady_clock::now()) {
    std::error_code ec;
    fs::create_directories(request.out, ec);
    if (ec) throw run_failure(request.out.string() + ": cannot make the folder: " + ec.message());
    // Only output_failure is turned into run_failure; the scenario_error of a held folder or an
    // input in the way passes through unchanged.
    try {
        folder_ = std::make_unique<output_folder>(request.out);
        hold_alone(*folder_, request);
        // Only what this run writes goes, each name taken away inside the
        // folder itself: a link is removed, never followed.
        if (request.overwrite) refuse_inputs_among(sc, request.out, replaced_file_names(sc));
        // The check of the inputs has gone through the whole list before the first file is
        // removed. EISDIR and EINVAL leave the name where it is and go on; other errors stop the
        // run before it writes a file of its own.
        if (request.overwrite)
            for (const std::string& name : replaced_file_names(sc))
                if (const int error = folder_->remove_file(name); error != 0 && error != EISDIR && error != EINVAL)
                    throw output_failure(folder_->shown(name) + ": cannot replace: " + reason(error));
        folder_->write_file("scenario.toml", scenario::resolved_toml(sc));
        // With O_NONBLOCK, opening a named pipe that has no reader fails at once instead of
        // hanging the run.
        console_fd_ = folder_->open_file("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK);
        if (console_fd_ < 0) throw output_failure(folder_->shown("console.txt") + ": cannot open: " + reason(errno));
    } catch (const output_failure& e) {
        throw run_failure(e.what());
    }
    units_ = std::make_unique<unit_table>(console_fd_, false, unit_table::failure_mode::throw_error);
    units_->name_console(folder_->shown("console.txt"));
    if (request.progress && progress_bar::wanted()) bar_.emplace(sc.time.steps, "step");
}

// The unit table was given the console's descriptor, so it goes before the descriptor is closed.
run_context::~run_context() {
    bar_.reset();
    units_.reset();
    if (console_fd_ >= 0) ::close(console_fd_);
}

void run_context::attach_writers(std::vector<std::unique_ptr<writers::result_sink>>& sinks,
                                 const writers::run_grid& grid) {
    if (sc_.output.text_enabled)
        sinks.push_back(std::make_unique<writers::text_results>(*units_, *folder_, grid, sc_.output.text,
                                                                sc_.output.node_stride));
    if (sc_.output.netcdf_enabled) {
        writers::netcdf_layout layout;
        // The finite-volume solver's velocity is its cells' own, at the
        // nodes; the staggered solvers' lies half a spacing before each node.
        const double face_offset = solver_of(sc_.model.kind).velocity_at_nodes ? 0.0 : 0.5;
        for (int i = 0; i < grid.N; ++i) {
            layout.x_m.push_back(grid.x_m[static_cast<std::size_t>(i)]);
            // On equal cells index i lies at (i - face_offset) dx: with dx = 2 m, i = 3 gives 5 m
            // for a staggered solver and 6 m for velocities at the nodes. On unequal cells the
            // node's own abscissa is used.
            layout.x_face_m.push_back(grid.unequal ? grid.x_m[static_cast<std::size_t>(i)]
                                                   : (static_cast<double>(i) - face_offset) * grid.dx_m);
            // cell_of counts nodes from 1. The edges are stored in pairs, so those of index i
            // stand at 2i and 2i + 1.
            const geometry::cell_edges cell = geometry::cell_of(sc_.grid, i + 1);
            layout.x_bounds_m.push_back(cell.left);
            layout.x_bounds_m.push_back(cell.right);
        }
        layout.radial = sc_.grid.geometry == scenario::grid_geometry::radial;
        layout.bed_cm = grid.bed_cm;
        for (const writers::gauge_point& g : grid.gauges) layout.gauges.push_back({g.name, g.x_m});
        layout.exact = grid.exact;
        layout.runup = grid.runup;
        layout.moving_bed = grid.moving_bed;
        layout.title = sc_.title;
        layout.institution = "longwave";
        layout.source = version_text();
        layout.history = utc_now() + ": " + request_.command_line;
        layout.references = "longwave docs/scenarios.md; the scheme's own references in docs/";
        layout.scenario_toml = scenario::resolved_toml(sc_);
        layout.model = model_name(sc_.model.kind);
        // Whole intervals plus the initial state: 1005 steps at an interval of 10 give 101
        // records.
        layout.gauge_records = static_cast<std::size_t>(series_records(sc_));
        // The layout is moved from here and must not be read afterwards. The folder goes in as a
        // plain pointer; the context keeps ownership.
        writers::netcdf_sink_request r{folder_.get(), netcdf_file, std::move(layout)};
        sinks.emplace_back(netcdf_opener()(r));
    }
}

// summary.json comes after finish, so if finish throws, no summary is written here. The wall time
// includes finish, and the caller's result is filled only once the summary is written.
void run_context::complete(run_summary& s) {
    units_->finish();
    s.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    bar_.reset();
    try {
        folder_->write_file("summary.json", summary_json(s));
    } catch (const output_failure& e) {
        throw run_failure(e.what());
    }
    if (result_ != nullptr) *result_ = s;
}

// run() calls this while handling the failure it will report, so nothing may escape: an exception
// here would end the process and hide that failure. Without held_ it does nothing, and resetting
// held_ makes a second call do nothing.
void run_context::conclude(const std::string& message) noexcept {
    if (!held_) return;
    try {
        bar_.reset();
        const std::string line = "longwave: " + scenario::one_line(message);
        units_->write_console({std::string_view(line)});
        units_->finish();
        held_->wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        folder_->write_file("summary.json", summary_json(*held_));
    } catch (...) {
    }
    held_.reset();
}

// run() calls this last on its failure paths, after conclude where that applies, so the console
// line is written before the units are abandoned.
void run_context::abandon() noexcept {
    bar_.reset();
    units_->abandon_run();
}

}  // namespace longwave::runner
