// A sweep's three ways of running: here, on a pool of threads (each run on
// one thread, into DIR/runs/NNNN; where several run at once, each thread's
// NetCDF runs in a process of its own), as a plan for engines that already
// exist (a line per run for GNU parallel, a Slurm job array over the
// same lines), and the collection of the planned runs' folders into the
// table. All three keep DIR/sweep.toml and write DIR/sweep.csv the same way.
#pragma once

#include "definition.hpp"
#include "table.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace longwave::sweep {

struct sweep_options {
    int jobs = 1;           // threads, each running one run at a time
    bool progress = false;  // one bar for the sweep, when standard error is a terminal
    // This program ("/proc/self/exe"), which makes each run that writes
    // NetCDF in a process of its own (serve_run_process) when several runs
    // are made at once; empty: every run on its thread, the NetCDF writes
    // of the runs taking turns.
    std::filesystem::path program;
};

struct outcome {
    std::size_t runs = 0;
    std::size_t completed = 0;
    std::size_t failed = 0;   // refused included
    std::size_t refused = 0;
    std::size_t skipped = 0;  // complete already, of the same scenario: not run again
    int stopped_by = 0;       // the signal that stopped the sweep, or 0
    std::size_t stopped = 0;  // runs stopped on the way or never begun, among the failed
    // "run 0005: MESSAGE" for each run that did not complete, in run order.
    std::vector<std::string> failures;
    // The table's own failure ("sweep.csv: write failed: ..."), reported after
    // the runs' lines; empty when sweep.csv was written whole.
    std::string table_failure;
};

// The cores this process may run on.
int available_cores();

// Runs the sweep into out: every run whose folder holds a complete result of
// the same resolved scenario is kept, the others are cleared and run. The
// table is appended to as runs end and written whole, in run order, at the
// end. Throws sweep_error when out holds another sweep or is a folder of
// something else; a table that cannot be written is the outcome's
// table_failure, beside every run's own line.
outcome run_sweep(const definition& def, const std::filesystem::path& out, const sweep_options& options);

// The first argument that makes this program the process of one run of a
// sweep (run_sweep starts it; nobody types it).
inline constexpr std::string_view run_process_command = "internal-sweep-run";

// The process that makes the NetCDF runs of one thread of a sweep, argv as
// run_sweep gives it: makes each run the sweep hands it into its folder as
// the thread would, stops at the sweep's SIGINT or SIGTERM as such a run
// does, hands each row back, and ends when the sweep closes its socket.
// Returns the process's status; 2, with one line, when it was not started
// by a sweep.
int serve_run_process(int argc, char** argv);

// Writes out/jobs.txt (one `longwave run` command line per run, for a POSIX
// shell, absolute paths; `exe` is the longwave program), out/sweep.sbatch
// and the empty run folders, instead of running; returns out made absolute.
// Same refusals, and a sweep_error before anything is written when a path
// or value that goes into the scripts holds a control character (a line
// end would start a command of its own).
std::filesystem::path write_plan(const definition& def, const std::filesystem::path& out,
                                 const std::filesystem::path& exe);

// The job line of run `index`: `longwave run` into the run's folder, its
// message on standard error kept in the folder's error.txt when it fails;
// the line's status is the run's.
std::string job_line(const definition& def, const std::filesystem::path& out, const std::filesystem::path& exe,
                     std::size_t index);

// Builds out/sweep.csv from the run folders and out/sweep.toml.
outcome collect(const std::filesystem::path& out);

// The closing line: "sweep: 62 of 64 runs completed, 2 failed"; of a stopped
// sweep, what the folder holds and that the same command resumes it.
std::string outcome_line(const outcome& o);

// A word for a POSIX shell: as it is when the shell reads it as it is, else in
// single quotes.
std::string shell_word(std::string_view text);

}  // namespace longwave::sweep
