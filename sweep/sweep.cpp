#include "sweep.hpp"

#include "progress_bar.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "run_folder.hpp"
#include "unit_table.hpp"
#include "writer.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

namespace longwave::sweep {
namespace {

namespace fs = std::filesystem;

constexpr const char* definition_file = "sweep.toml";
constexpr const char* table_file = "sweep.csv";

std::string reason(int error) { return std::strerror(error); }

// Replaces name in folder whole or not at all: a reader never meets half a
// file, and a link of that name is replaced, never followed.
void write_atomically(const output_folder& folder, const std::string& name, const std::string& text) {
    try {
        folder.replace_file(name, text);
    } catch (const output_failure& e) {
        throw runner::run_failure(e.what());
    }
}

// The sweep's folder, held open, every file of the sweep written inside it;
// and one sweep at a time in it: a second one would clear the runs the
// first is writing.
class sweep_folder {
public:
    explicit sweep_folder(const fs::path& out) : folder_(open_folder(out)) {
        if (::flock(folder_->fd(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) throw sweep_error(out.string() + ": --out: another run or sweep is writing in this folder");
            throw runner::run_failure(out.string() + ": cannot lock the folder: " + reason(error));
        }
    }
    const output_folder& files() const { return *folder_; }

private:
    static std::unique_ptr<output_folder> open_folder(const fs::path& out) {
        try {
            return std::make_unique<output_folder>(out);
        } catch (const output_failure& e) {
            throw runner::run_failure(e.what());
        }
    }
    std::unique_ptr<output_folder> folder_;
};

// The folder of the runs: a folder of the sweep's own, never a link that
// would take the runs elsewhere.
fs::path runs_folder(const fs::path& out) {
    const fs::path runs = out / "runs";
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(runs, ec)))
        throw sweep_error(runs.string() + ": a link, not the sweep's folder of runs; remove it");
    fs::create_directories(runs, ec);
    if (ec) throw runner::run_failure(runs.string() + ": cannot make the folder: " + ec.message());
    return runs;
}

bool empty_folder(const fs::path& out) {
    std::error_code ec;
    const bool empty = fs::is_empty(out, ec);
    if (ec) throw runner::run_failure(out.string() + ": cannot read the folder: " + ec.message());
    return empty;
}

// Whether the sweep in `out` was run here and every one of its runs was
// refused: each run folder holds the note of its refusal and no
// scenario.toml (a run writes that first, a refused one never does). A
// plan's folder never qualifies: its jobs may still be waiting to start.
bool every_run_refused(const fs::path& out) {
    std::error_code ec;
    const fs::path runs = out / "runs";
    if (fs::exists(out / "jobs.txt", ec) || !fs::is_directory(runs, ec)) return false;
    bool any = false;
    for (const auto& entry : fs::directory_iterator(runs, ec)) {
        if (fs::exists(entry.path() / "scenario.toml", ec) || !fs::exists(entry.path() / error_note, ec))
            return false;
        any = true;
    }
    if (ec) throw runner::run_failure(runs.string() + ": cannot read the folder: " + ec.message());
    return any;
}

// The sweep's folder, made or taken over once every varied value is
// checked: refused when it holds another sweep (but for one whose runs never
// started) or anything that is not a sweep; then sweep.toml is this sweep's.
std::unique_ptr<sweep_folder> take_folder(const definition& def, const fs::path& out) {
    check_values(def);
    std::error_code ec;
    const fs::file_status st = fs::status(out, ec);
    if (fs::exists(st) && !fs::is_directory(st))
        throw sweep_error(out.string() + ": --out: exists and is not a folder");
    if (!fs::exists(st)) {
        fs::create_directories(out, ec);
        if (ec) throw runner::run_failure(out.string() + ": cannot make the folder: " + ec.message());
    }
    auto lock = std::make_unique<sweep_folder>(out);
    const fs::path held_file = out / definition_file;
    if (fs::exists(held_file, ec)) {
        const std::string why = difference(read_definition(held_file), def);
        if (!why.empty()) {
            // A sweep whose every run was refused holds no result to lose:
            // the corrected sweep takes its place.
            if (!every_run_refused(out))
                throw sweep_error(held_file.string() + ": the folder holds another sweep: " + why +
                                  "; give another --out, or remove the folder");
            for (const char* name : {"runs", table_file}) {
                fs::remove_all(out / name, ec);
                if (ec) throw runner::run_failure((out / name).string() + ": cannot clear: " + ec.message());
            }
        }
    } else if (!empty_folder(out)) {
        throw sweep_error(out.string() + ": --out: the folder is not empty and holds no sweep (no " +
                          definition_file + ")");
    }
    write_atomically(lock->files(), definition_file, definition_toml(def));
    return lock;
}

// The rows as runs end, each line whole in one write, so that a table
// followed during the sweep never shows half a row. The table is the
// sweep's record, not its result: a failure here is reported once and the
// runs go on; the whole table at the end says whether it could be written.
class live_table {
public:
    live_table(const output_folder& folder, const std::string& name, const std::string& header)
        : path_(folder.shown(name)) {
        // The sweep's own file, begun anew: whatever stands under its name
        // (a link included) is taken away, never followed.
        (void)folder.remove_file(name);
        fd_ = folder.open_file(name, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd_ < 0) throw runner::run_failure(path_.string() + ": cannot open: " + reason(errno));
        append(header);
    }
    live_table(const live_table&) = delete;
    live_table& operator=(const live_table&) = delete;
    ~live_table() { ::close(fd_); }
    void append(const std::string& line) {
        if (failed_) return;
        if (const int error = write_all(fd_, line.data(), line.size()); error != 0) failed_ = true;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool failed_ = false;
};

// The whole table in run order, in place of the rows as they came: the
// failure's line, or empty. A table that cannot be written whole leaves the
// one that stands (the rows as runs ended), never a part of the new one.
std::string write_table(const output_folder& folder, const std::string& text) {
    try {
        folder.replace_file(table_file, text);
    } catch (const output_failure& e) {
        return e.what();
    }
    return "";
}

// Calls work(i) for every i below n on `jobs` threads, each taking the next
// index when it is free; meanwhile the calling thread calls tick once a
// second, so that a bar shows time passing during long runs.
void parallel_for(std::size_t n, int jobs, const std::function<void(std::size_t)>& work,
                  const std::function<void()>& tick = {}) {
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::condition_variable finished;
    std::size_t running = 0;
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), n);
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    running = threads;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < n; i = next++) work(i);
            const std::lock_guard<std::mutex> g(m);
            if (--running == 0) finished.notify_all();
        });
    std::unique_lock<std::mutex> g(m);
    while (running > 0) {
        finished.wait_for(g, std::chrono::seconds(1));
        if (tick && running > 0) {
            g.unlock();
            tick();
            g.lock();
        }
    }
}

std::vector<std::string> keys_of(const definition& def) {
    std::vector<std::string> keys;
    for (const axis& a : def.axes) keys.push_back(a.key);
    return keys;
}

// As `longwave run` records its own command line.
std::string run_command_text(const definition& def, const fs::path& folder, std::size_t index) {
    std::string text = "longwave run " + def.base.string() + " --out " + folder.string();
    for (const std::string& s : run_sets(def, index)) text += " --set " + s;
    return text;
}

void clear_folder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) throw runner::run_failure(folder.string() + ": cannot clear the run's folder: " + ec.message());
}

// The note of a run that did not complete, for --collect; a note that cannot
// be written leaves the row as the record.
void leave_note(const fs::path& folder, const std::string& message) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    try {
        output_folder(folder).write_file(error_note, note_text(message));
    } catch (const output_failure&) {
    }
}

run_row failed_row(std::size_t index, std::vector<std::string> values, run_status status, std::string message) {
    run_row row;
    row.index = index;
    row.values = std::move(values);
    row.status = status;
    row.message = std::move(message);
    return row;
}

// What a folder holds of run `index`: its row when the folder already holds
// a complete result of the same resolved scenario, or when the scenario is
// refused as it is read; nothing when the run is to be made.
std::optional<run_row> settled_row(const definition& def, const fs::path& folder, std::size_t index) {
    try {
        const std::string resolved = scenario::resolved_toml(scenario::read_scenario(def.base, run_sets(def, index)));
        const folder_state state = read_run_folder(folder);
        if (state.summary && state.scenario == resolved) return row_of_folder(state, index, run_values(def, index));
        return std::nullopt;
    } catch (const scenario::scenario_error& e) {
        try {
            clear_folder(folder);
        } catch (const runner::run_failure& f) {
            return failed_row(index, run_values(def, index), run_status::failed, f.what());
        }
        return failed_row(index, run_values(def, index), run_status::refused, e.what());
    } catch (const std::exception&) {
        // Left to the run, which reports what is wrong.
        return std::nullopt;
    }
}

// A run that did not complete, with what its partial summary.json says.
run_row with_partial(run_row row, const fs::path& folder) {
    const folder_state state = read_run_folder(folder);
    if (state.partial) {
        row.figure = *summary_figures(*state.partial);
        row.run_status_text = summary_status(*state.partial);
        row.warnings = warning_codes(*state.partial);
    }
    return row;
}

run_row make_run(const definition& def, const fs::path& folder, std::size_t index) {
    try {
        clear_folder(folder);
        const scenario::scenario sc = scenario::read_scenario(def.base, run_sets(def, index));
        runner::run_request request;
        request.out = folder;
        request.command_line = run_command_text(def, folder, index);
        const runner::run_summary s = runner::run(sc, request);
        run_row row;
        row.index = index;
        row.values = run_values(def, index);
        const std::string summary = runner::summary_json(s);
        const std::optional<figures> figure = summary_figures(summary);
        if (!figure) return failed_row(index, row.values, run_status::failed, "the run's summary.json cannot be read back");
        row.status = run_status::completed;
        row.figure = *figure;
        row.run_status_text = "complete";
        row.warnings = warning_codes(summary);
        return row;
    } catch (const scenario::scenario_error& e) {
        return failed_row(index, run_values(def, index), run_status::refused, e.what());
    } catch (const runner::run_stopped& e) {
        run_row row = with_partial(failed_row(index, run_values(def, index), run_status::failed, e.what()), folder);
        row.stopped = true;
        return row;
    } catch (const runner::run_failure& e) {
        return with_partial(failed_row(index, run_values(def, index), run_status::failed, e.what()), folder);
    } catch (const output_failure& e) {
        return failed_row(index, run_values(def, index), run_status::failed, e.what());
    } catch (const std::exception& e) {
        // Memory or the file system giving out: this run alone fails.
        return failed_row(index, run_values(def, index), run_status::failed, e.what());
    }
}

outcome tally(const std::vector<run_row>& rows, std::size_t count) {
    outcome o;
    o.runs = rows.size();
    for (const run_row& r : rows) {
        if (r.status == run_status::completed) {
            ++o.completed;
            continue;
        }
        ++o.failed;
        if (r.status == run_status::refused) ++o.refused;
        if (r.stopped) {
            ++o.stopped;
            continue;
        }
        o.failures.push_back("run " + run_name(r.index, count) + ": " + r.message);
    }
    return o;
}

}  // namespace

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

outcome run_sweep(const definition& def, const fs::path& out, const sweep_options& options) {
    const auto lock = take_folder(def, out);
    const std::size_t count = run_count(def);
    const fs::path runs = runs_folder(out);

    live_table live(lock->files(), table_file, csv_header(keys_of(def)));
    std::mutex m;
    std::vector<std::optional<run_row>> rows(count);
    const auto folder = [&](std::size_t i) { return runs / run_name(i, count); };
    const auto record = [&](run_row row) {
        const std::lock_guard<std::mutex> g(m);
        live.append(csv_line(row, count));
        rows[row.index] = std::move(row);
    };

    // First what the folders hold already, so that the bar counts only the
    // runs to make.
    std::atomic<std::size_t> kept{0};
    parallel_for(count, options.jobs, [&](std::size_t i) {
        if (std::optional<run_row> row = settled_row(def, folder(i), i)) {
            if (row->status == run_status::completed) ++kept;
            else leave_note(folder(i), row->message);
            record(std::move(*row));
        }
    });
    std::vector<std::size_t> to_make;
    for (std::size_t i = 0; i < count; ++i)
        if (!rows[i]) to_make.push_back(i);

    std::optional<runner::progress_bar> bar;
    if (options.progress && runner::progress_bar::wanted() && !to_make.empty())
        bar.emplace(static_cast<std::int64_t>(to_make.size()), "runs");
    std::int64_t made = 0, failed = 0;
    const auto draw = [&] {
        if (bar) bar->update(made, -1.0, failed);
    };
    parallel_for(
        to_make.size(), options.jobs,
        [&](std::size_t k) {
            // Once a stop is asked for, no run begins.
            if (runner::stop_signal() != 0) return;
            const std::size_t i = to_make[k];
            run_row row = make_run(def, folder(i), i);
            if (row.status != run_status::completed) leave_note(folder(i), row.message);
            const std::lock_guard<std::mutex> g(m);
            ++made;
            if (row.status != run_status::completed) ++failed;
            draw();
            live.append(csv_line(row, count));
            rows[i] = std::move(row);
        },
        [&] {
            const std::lock_guard<std::mutex> g(m);
            draw();
        });
    bar.reset();

    const int stopped_by = runner::stop_signal();
    std::vector<run_row> all;
    all.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!rows[i]) {
            rows[i] = failed_row(i, run_values(def, i), run_status::failed,
                                 std::string("not run: the sweep was stopped by ") + runner::signal_name(stopped_by));
            rows[i]->stopped = true;
        }
        all.push_back(std::move(*rows[i]));
    }
    outcome o = tally(all, count);
    o.skipped = kept;
    o.stopped_by = stopped_by;
    o.table_failure = write_table(lock->files(), csv_table(keys_of(def), all, count));
    return o;
}

std::string shell_word(std::string_view text) {
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./=:,+-@%") == std::string_view::npos;
    if (plain) return std::string(text);
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

namespace {

// Refuses a text that a script would not keep on its line: a control
// character (a line end, a carriage return, a tab, an escape) in a path or
// a value. Quoting keeps every other byte as it is.
void check_script_text(std::string_view text, const std::string& what) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            throw sweep_error(what + ": holds a control character (byte 0x" + std::string{hex[byte >> 4], hex[byte & 15]} +
                              "), which cannot go into jobs.txt and sweep.sbatch; --plan refuses it");
        }
    }
}

}  // namespace

std::string job_line(const definition& def, const fs::path& out, const fs::path& exe, std::size_t index) {
    const fs::path folder = absolute_path(out, "--out").lexically_normal() / "runs" / run_name(index, run_count(def));
    std::string line = shell_word(exe.string()) + " run " + shell_word(def.base.string()) + " --out " +
                       shell_word(folder.string()) + " --overwrite --quiet";
    for (const std::string& s : run_sets(def, index)) line += " --set " + shell_word(s);
    // The note stays only where the run failed, as in a sweep run here.
    const std::string note = shell_word((folder / error_note).string());
    return line + " 2> " + note + " && rm " + note;
}

fs::path write_plan(const definition& def, const fs::path& out_given, const fs::path& exe) {
    const fs::path out = absolute_path(out_given, "--out").lexically_normal();
    check_script_text(exe.string(), "the longwave program's path " + exe.string());
    check_script_text(def.base.string(), "the base's path");
    check_script_text(out.string(), "--out");
    for (const std::string& s : def.sets) check_script_text(s, "--set " + s);
    for (const axis& a : def.axes)
        for (const std::string& v : a.values) check_script_text(v, "--vary " + a.key + " value");
    const auto lock = take_folder(def, out);
    const std::size_t count = run_count(def);
    const fs::path runs = runs_folder(out);
    std::string jobs;
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path folder = runs / run_name(i, count);
        std::error_code ec;
        // A link in the place of a run's folder would take its run elsewhere.
        if (fs::is_symlink(fs::symlink_status(folder, ec))) fs::remove(folder, ec);
        fs::create_directories(folder, ec);
        if (ec) throw runner::run_failure(folder.string() + ": cannot make the folder: " + ec.message());
        jobs += job_line(def, out, exe, i) + "\n";
    }
    write_atomically(lock->files(), "jobs.txt", jobs);
    const std::string array = std::to_string(count);
    write_atomically(lock->files(), "sweep.sbatch",
                     "#!/bin/bash\n"
                     "# A Slurm job array over the runs of this sweep: task k runs line k of\n"
                     "# jobs.txt. Submit it with `sbatch " + shell_word((out / "sweep.sbatch").string()) +
                         "`, then build the\n"
                         "# table with `longwave sweep --collect " + shell_word(out.string()) +
                         "`.\n"
                         "#SBATCH --job-name=longwave-sweep\n"
                         "#SBATCH --array=1-" + array +
                         "\n"
                         "#SBATCH --ntasks=1\n"
                         "#SBATCH --cpus-per-task=1\n"
                         "set -euo pipefail\n"
                         "sed -n \"${SLURM_ARRAY_TASK_ID}p\" " + shell_word((out / "jobs.txt").string()) +
                         " | bash\n");
    return out;
}

outcome collect(const fs::path& out) {
    const fs::path held_file = out / definition_file;
    std::error_code ec;
    if (!fs::exists(held_file, ec))
        throw sweep_error(out.string() + ": --collect: no sweep here (no " + definition_file + ")");
    const definition def = read_definition(held_file);
    const std::size_t count = run_count(def);
    std::vector<run_row> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back(row_of_folder(read_run_folder(out / "runs" / run_name(i, count)), i, run_values(def, i)));
    outcome o = tally(rows, count);
    try {
        o.table_failure = write_table(output_folder(out), csv_table(keys_of(def), rows, count));
    } catch (const output_failure& e) {
        o.table_failure = e.what();
    }
    return o;
}

std::string outcome_line(const outcome& o) {
    if (o.stopped_by != 0) {
        std::string line = std::string("sweep: stopped by ") + runner::signal_name(o.stopped_by) + ": " +
                           std::to_string(o.completed) + " of " + std::to_string(o.runs) + " runs completed, " +
                           std::to_string(o.stopped) + " stopped or not begun";
        if (o.failed > o.stopped) line += ", " + std::to_string(o.failed - o.stopped) + " failed";
        return line + "; sweep.csv and the run folders hold every completed run; the same command again resumes the "
                      "sweep";
    }
    std::string line = "sweep: " + std::to_string(o.completed) + " of " + std::to_string(o.runs) +
                       " runs completed, " + std::to_string(o.failed) + " failed";
    if (o.refused > 0) line += " (" + std::to_string(o.refused) + " of them refused)";
    return line;
}

}  // namespace longwave::sweep
