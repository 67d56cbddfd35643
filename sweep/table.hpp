// sweep.csv: one row per run, with the varied values, how the run ended and
// the figures of its summary.json, taken as the summary writes them so that
// the table says exactly what the run folder does. And what a run folder
// holds: a complete result, the partial one of a run that stopped, the note
// of a failure, or nothing yet.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace longwave::sweep {

enum class run_status { completed, failed, refused };

std::string_view status_name(run_status s);

// The summary figures of a row, in the table's order.
inline constexpr std::array<std::string_view, 16> figure_columns{
    "runup_m",          "runup_x_m",          "runup_time_s",          "runup_inundation_m",
    "rundown_m",        "rundown_x_m",        "rundown_time_s",        "rundown_inundation_m",
    "highest_wet_level_m", "highest_wet_level_time_s", "highest_wet_level_x_m", "lowest_wet_level_m",
    "lowest_wet_level_time_s", "lowest_wet_level_x_m", "max_courant", "wall_time_s"};
using figures = std::array<std::string, figure_columns.size()>;

struct run_row {
    std::size_t index = 0;            // 0-based, in the sweep's order
    std::vector<std::string> values;  // one per varied key
    run_status status = run_status::failed;
    std::string message;              // the run's one-line error
    figures figure;                   // empty texts where there is no figure (a stopped run's: those reached)
    bool stopped = false;             // failed because the sweep was stopped: made again on resuming
    // The status its summary.json gives ("complete", "stopped", "unstable",
    // "failed"), empty where the run left none: the last column.
    std::string run_status_text;
    // The codes of its summary.json's warnings, space-separated ("breaking
    // courant"), empty where it gives none: the column after.
    std::string warnings;
};

// The figures of a summary.json text; nullopt when the text is not one.
// A level never seen (null) gives empty texts, and so does a figure that an
// older summary does not hold.
std::optional<figures> summary_figures(std::string_view json);

// The status of a summary.json text: its "status", "complete" for a summary
// written before runs had one; empty when the text is not a summary.
std::string summary_status(std::string_view json);

// The codes of a summary.json text's warnings, in its order ("breaking",
// "courant"); none when the text is not a summary.
std::vector<std::string> summary_warnings(std::string_view json);
// The same codes as the table's column gives them, space-separated.
std::string warning_codes(std::string_view json);

// A field as CSV needs it: quoted when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);

std::string csv_header(const std::vector<std::string>& keys);
// The run column is the run's folder name.
std::string csv_line(const run_row& row, std::size_t count);

// The whole table, rows in run order.
std::string csv_table(const std::vector<std::string>& keys, std::vector<run_row> rows, std::size_t count);

// The note a failed run leaves in its folder, as `longwave run` writes its
// failure on standard error: "longwave: MESSAGE".
inline constexpr std::string_view error_note = "error.txt";
std::string note_text(const std::string& message);
// The message of a note: its last non-empty line without the tool's prefix.
std::string note_message(std::string_view note);

// What a run folder holds.
struct folder_state {
    std::optional<std::string> summary;   // summary.json when it is whole and of a complete run
    std::optional<std::string> partial;   // summary.json when it is whole and of a run that did not complete
    std::optional<std::string> scenario;  // scenario.toml: the run started
    std::string message;                  // of error.txt, when there is one
};
folder_state read_run_folder(const std::filesystem::path& folder);

// The row that a folder gives without knowing how its run was made: a
// complete summary is a completed run; a note with no scenario.toml a
// refused one (a run refuses before it writes anything); anything else
// failed, with the note's message or "no complete result", and the figures
// and status of a partial summary where there is one.
run_row row_of_folder(const folder_state& state, std::size_t index, std::vector<std::string> values);

}  // namespace longwave::sweep
