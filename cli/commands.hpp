// The subcommands of the longwave program. Each adds itself to the command
// line and returns the exit status of its work: 0 done, 1 a run failed,
// 2 bad input (a scenario or the command line).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace longwave::cli {

inline constexpr int status_done = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_bad_input = 2;

using command = std::function<int()>;

// Each registers its subcommand and sets `chosen` to its work when parsed.
void add_run_command(CLI::App& app, command& chosen);
void add_check_command(CLI::App& app, command& chosen);
void add_sweep_command(CLI::App& app, command& chosen);
void add_converge_command(CLI::App& app, command& chosen);

// A generated grid the machine cannot run is refused on its count of cells,
// before they are laid out, by every command that reads a scenario (a
// sweep's and a study's runs and their processes too): set once, before any.
void refuse_grids_past_memory();

// One line on standard error: "longwave: message".
void report(const std::string& message);

// Writes text to standard output whole; a failed write (a full device, a
// reader gone) throws runner::run_failure naming standard output and the
// reason, so that no command reports success with its output lost.
void print(const std::string& text);

// The status of work that may fail: a refused scenario is bad input (2), a
// run that failed or a write that failed is a failure (1), a run stopped by
// SIGINT or SIGTERM 130 or 143 (128 + the signal), each reported in its one
// line.
int reported(const std::function<int()>& work);

// A sweep's work, as reported() runs it, with SIGINT and SIGTERM stopping
// it between runs and a sweep that cannot start (sweep::sweep_error) as
// bad input: the sweep and the convergence study alike.
int reported_sweep(const std::function<int()>& work);

// The check of a count given on the command line: a whole number of at
// least `least`.
CLI::Validator whole_at_least(int least);

// The words of a comma-separated list, empty ones included.
std::vector<std::string> comma_words(const std::string& list);

// The check of a --format value: a comma-separated list of "text" and
// "netcdf", each at most once; an empty value or any other word is refused
// at --format itself, before anything is read.
CLI::Validator format_validator();

// The --format choice (checked) as a --set assignment of output.format.
std::string format_assignment(const std::string& formats);

// The whole command line as one text, for the record of a run.
std::string command_line_text(int argc, char** argv);

}  // namespace longwave::cli
