// The frame of one run of the tool: its folder, its run log, the unit table
// that every text file goes through, the writers, the progress bar and the
// summary. Nothing here knows a solver.
#pragma once

#include "output_folder.hpp"
#include "progress_bar.hpp"
#include "result_sink.hpp"
#include "run.hpp"
#include "scenario.hpp"
#include "unit_table.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace longwave::runner {

// Refuses an --out that is empty, a link to nothing, not a folder, or a
// folder that holds anything unless overwrite is set. Throws
// scenario::scenario_error (nothing is written then).
void check_out_folder(const std::filesystem::path& out, bool overwrite);

// The names of every file a run of sc writes into its folder: all that
// --overwrite takes away, so that nothing else in the folder is lost.
std::vector<std::string> run_file_names(const scenario::scenario& sc);

class run_context {
public:
    run_context(const scenario::scenario& sc, const run_request& request);
    run_context(const run_context&) = delete;
    run_context& operator=(const run_context&) = delete;
    ~run_context();

    unit_table& console() { return *units_; }
    void attach_writers(std::vector<std::unique_ptr<writers::result_sink>>& sinks, const writers::run_grid& grid);
    void progress(std::int64_t m, double t) {
        if (bar_) bar_->update(m, t);
    }
    // Where the summary of a completed run goes.
    void on_complete(run_summary& s) { result_ = &s; }
    // Closes every file and writes summary.json.
    void complete(run_summary& s);
    // The partial summary of a run that ended before its last step, its
    // writers finished; conclude() writes it.
    void hold(const run_summary& s) { held_ = s; }
    // Ends a run that did not complete: console.txt ends with the line the
    // command shows ("longwave: " and the message), and the held summary
    // goes to summary.json. Never throws: the run's own failure is the one
    // to report.
    void conclude(const std::string& message) noexcept;
    // After a failure: every record collected so far goes to its file.
    void abandon() noexcept;

private:
    const scenario::scenario& sc_;
    const run_request& request_;
    std::unique_ptr<output_folder> folder_;
    int console_fd_ = -1;
    std::unique_ptr<unit_table> units_;
    std::optional<progress_bar> bar_;
    std::chrono::steady_clock::time_point start_;
    run_summary* result_ = nullptr;
    std::optional<run_summary> held_;
};

}  // namespace longwave::runner
