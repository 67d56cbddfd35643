#include "sweep.hpp"

#include "progress_bar.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "run_folder.hpp"
#include "unit_table.hpp"
#include "writer.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// Calls work(i, slot) for every i below n on `jobs` threads, each taking
// the next index when it is free, slot being the thread's own number below
// `jobs`; each thread calls leave(slot) as it ends. Meanwhile the calling
// thread calls tick once a second, so that a bar shows time passing during
// long runs.
void parallel_for(std::size_t n, int jobs, const std::function<void(std::size_t, std::size_t)>& work,
                  const std::function<void()>& tick = {}, const std::function<void(std::size_t)>& leave = {}) {
    std::atomic<std::size_t> next{0};
    std::mutex m;
    std::condition_variable finished;
    std::size_t running = 0;
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), n);
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    running = threads;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (std::size_t i = next++; i < n; i = next++) work(i, t);
            if (leave) leave(t);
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
// refused as it is read; nothing when the run is to be made. `netcdf` says
// whether the run, read, writes results.nc.
std::optional<run_row> settled_row(const definition& def, const fs::path& folder, std::size_t index, bool& netcdf) {
    try {
        const scenario::scenario sc = scenario::read_scenario(def.base, run_sets(def, index));
        netcdf = sc.output.netcdf_enabled;
        const std::string resolved = scenario::resolved_toml(sc);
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

// A run into its folder, as a thread of the sweep or a process of its own
// makes it: the row but for its index and values.
run_row run_into(const fs::path& base, const std::vector<std::string>& sets, const fs::path& folder,
                 const std::string& command_line) {
    try {
        clear_folder(folder);
        const scenario::scenario sc = scenario::read_scenario(base, sets);
        runner::run_request request;
        request.out = folder;
        request.command_line = command_line;
        const runner::run_summary s = runner::run(sc, request);
        run_row row;
        const std::string summary = runner::summary_json(s);
        const std::optional<figures> figure = summary_figures(summary);
        if (!figure) return failed_row(0, {}, run_status::failed, "the run's summary.json cannot be read back");
        row.status = run_status::completed;
        row.figure = *figure;
        row.run_status_text = "complete";
        row.warnings = warning_codes(summary);
        return row;
    } catch (const scenario::scenario_error& e) {
        return failed_row(0, {}, run_status::refused, e.what());
    } catch (const runner::run_stopped& e) {
        run_row row = with_partial(failed_row(0, {}, run_status::failed, e.what()), folder);
        row.stopped = true;
        return row;
    } catch (const runner::run_failure& e) {
        return with_partial(failed_row(0, {}, run_status::failed, e.what()), folder);
    } catch (const output_failure& e) {
        return failed_row(0, {}, run_status::failed, e.what());
    } catch (const std::exception& e) {
        // Memory or the file system giving out: this run alone fails.
        return failed_row(0, {}, run_status::failed, e.what());
    }
}

run_row make_run(const definition& def, const fs::path& folder, std::size_t index) {
    run_row row = run_into(def.base, run_sets(def, index), folder, run_command_text(def, folder, index));
    row.index = index;
    row.values = run_values(def, index);
    return row;
}

// ---- runs in processes of their own
//
// The NetCDF and HDF5 libraries are not safe to call from two threads at
// once, so that runs writing results.nc on threads of one process take
// turns in them. In a sweep of several jobs, each thread hands such runs
// instead to a process of its own: this program again, started with the
// argument list below (never through a shell) when the thread meets its
// first such run, and kept for the thread's next ones: a process started
// for each run, the libraries loaded each time, cost 12 ms a run here, a
// quarter of a plane-beach run. The process makes each run as the thread
// would and hands its row back. The sweep
// keeps the folder, the table and the stop: a SIGINT or SIGTERM it receives
// is passed on to each run under way, which ends its step as a run on a
// thread does.

// The process's end of its socket to the sweep.
constexpr int sweep_descriptor = 3;

// A message and each of its fields are written as a length, a colon and
// the bytes: a message may hold any byte.
void put_field(std::string& message, std::string_view field) {
    message += std::to_string(field.size());
    message += ':';
    message += field;
}

std::string framed(std::string_view fields) {
    std::string message;
    put_field(message, fields);
    return message;
}

// The first field of text from `at`, moving `at` past it; nullopt where
// the text does not hold one whole.
std::optional<std::string> next_field(std::string_view text, std::size_t& at) {
    const std::size_t colon = text.find(':', at);
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    const auto r = std::from_chars(text.data() + at, text.data() + colon, size);
    if (r.ec != std::errc() || r.ptr != text.data() + colon || colon == at || size > text.size() - colon - 1)
        return std::nullopt;
    at = colon + 1 + size;
    return std::string(text.substr(colon + 1, size));
}

std::optional<std::vector<std::string>> fields_of(std::string_view message) {
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < message.size();) {
        std::optional<std::string> f = next_field(message, at);
        if (!f) return std::nullopt;
        fields.push_back(std::move(*f));
    }
    return fields;
}

// Takes the first whole message out of what a socket gave so far: nullopt
// while it is not whole; `broken` when what came cannot begin one.
std::optional<std::string> take_message(std::string& received, bool& broken) {
    const std::size_t colon = received.find(':');
    const std::size_t digits = colon == std::string::npos ? received.size() : colon;
    if (received.find_first_not_of("0123456789") < digits || digits > 19) {
        broken = true;
        return std::nullopt;
    }
    if (colon == std::string::npos) return std::nullopt;
    std::size_t at = 0;
    std::optional<std::string> message = next_field(received, at);
    if (message) received.erase(0, at);
    return message;
}

int send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string row_message(const run_row& row) {
    std::string fields;
    put_field(fields, status_name(row.status));
    put_field(fields, row.stopped ? "stopped" : "");
    put_field(fields, row.message);
    for (const std::string& f : row.figure) put_field(fields, f);
    put_field(fields, row.run_status_text);
    put_field(fields, row.warnings);
    return framed(fields);
}

std::optional<run_row> row_of_message(std::string_view message) {
    const std::optional<std::vector<std::string>> fields = fields_of(message);
    if (!fields || fields->size() != 5 + figure_columns.size()) return std::nullopt;
    const std::vector<std::string>& f = *fields;
    run_row row;
    bool known = false;
    for (const run_status s : {run_status::completed, run_status::failed, run_status::refused})
        if (f[0] == status_name(s)) row.status = s, known = true;
    if (!known) return std::nullopt;
    row.stopped = !f[1].empty();
    row.message = f[2];
    for (std::size_t k = 0; k < row.figure.size(); ++k) row.figure[k] = f[3 + k];
    row.run_status_text = f[3 + row.figure.size()];
    row.warnings = f[4 + row.figure.size()];
    return row;
}

std::string ending_text(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        const char* name = ::sigabbrev_np(signal);
        return name != nullptr ? std::string("was ended by SIG") + name
                               : "was ended by signal " + std::to_string(signal);
    }
    return "ended with status " + std::to_string(WEXITSTATUS(wait_status));
}

// A stop passed on before the process has its handlers is held for them,
// never the default death.
sigset_t stop_signals() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    return set;
}

// The process that makes one thread's NetCDF runs, started at its first.
// It is the child of that thread, and dies with it (PR_SET_PDEATHSIG): the
// thread alone may start and end it.
class run_process {
public:
    explicit run_process(fs::path program) : program_(std::move(program)) {}
    run_process(const run_process&) = delete;
    run_process& operator=(const run_process&) = delete;
    // Between runs: the process reads the end of its socket and ends.
    ~run_process() {
        if (pid_ >= 0) (void)lost();
    }

    // The run's row; nothing when no process can be started (no /proc, no
    // process left to the user), the run then being the thread's to make.
    std::optional<run_row> make(const definition& def, const fs::path& folder, std::size_t index) {
        const auto failed = [&](const std::string& message) {
            return with_partial(failed_row(index, run_values(def, index), run_status::failed, message), folder);
        };
        if (pid_ < 0 && !start()) return std::nullopt;
        std::string request;
        put_field(request, folder.string());
        put_field(request, def.base.string());
        put_field(request, run_command_text(def, folder, index));
        for (const std::string& s : run_sets(def, index)) put_field(request, s);
        if (send_all(socket_, framed(request)) != 0) {
            // A process that died between runs never took this one: a new
            // process makes it, and the run fails only if that one cannot
            // take it either.
            (void)lost();
            if (!start()) return std::nullopt;
            if (send_all(socket_, framed(request)) != 0)
                return failed("the run's process " + ending_text(lost()) + " before it took the run");
        }

        std::string received;
        int passed_on = 0;
        for (;;) {
            if (const int stop = runner::stop_signal(); stop != 0 && passed_on == 0) {
                (void)::kill(pid_, stop);
                passed_on = stop;
            }
            bool broken = false;
            if (std::optional<std::string> message = take_message(received, broken)) {
                if (std::optional<run_row> row = row_of_message(*message)) {
                    row->index = index;
                    row->values = run_values(def, index);
                    return *row;
                }
                broken = true;
            }
            if (broken) {
                (void)::kill(pid_, SIGKILL);
                (void)lost();
                return failed("the run's process gave a result that cannot be read");
            }
            pollfd p{socket_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(socket_, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
        const int status = lost();
        if (passed_on != 0 && WIFSIGNALED(status) && WTERMSIG(status) == passed_on) {
            run_row row = failed(std::string("stopped by ") + runner::signal_name(passed_on) + " as it began");
            row.stopped = true;
            return row;
        }
        return failed("the run's process " + ending_text(status) + " before it gave its result");
    }

private:
    bool start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        std::vector<std::string> words{"longwave", std::string(run_process_command), std::to_string(::getpid())};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_adddup2(&actions, ends[1], sweep_descriptor);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
        ::posix_spawn_file_actions_addclosefrom_np(&actions, sweep_descriptor + 1);
#endif
        const sigset_t held = stop_signals();
        ::posix_spawnattr_setsigmask(&attributes, &held);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        const int error = ::posix_spawn(&pid_, program_.c_str(), &actions, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (error != 0) {
            ::close(ends[0]);
            pid_ = -1;
            return false;
        }
        socket_ = ends[0];
        return true;
    }

    // Closes the socket and waits for the process: its wait status.
    int lost() {
        ::close(socket_);
        socket_ = -1;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    fs::path program_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

extern "C" void note_stop_for_the_sweep(int signal) { runner::request_stop(signal); }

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
    std::vector<char> netcdf(count, 0);
    parallel_for(count, options.jobs, [&](std::size_t i, std::size_t) {
        bool writes_netcdf = false;
        std::optional<run_row> row = settled_row(def, folder(i), i, writes_netcdf);
        netcdf[i] = writes_netcdf;
        if (row) {
            if (row->status == run_status::completed) ++kept;
            else leave_note(folder(i), row->message);
            record(std::move(*row));
        }
    });
    std::vector<std::size_t> to_make;
    for (std::size_t i = 0; i < count; ++i)
        if (!rows[i]) to_make.push_back(i);
    // One run at a time needs no process of its own: it has the libraries
    // to itself.
    const bool apart = !options.program.empty() && options.jobs > 1 && to_make.size() > 1;
    std::vector<std::unique_ptr<run_process>> processes(static_cast<std::size_t>(std::max(options.jobs, 1)));

    std::optional<runner::progress_bar> bar;
    if (options.progress && runner::progress_bar::wanted() && !to_make.empty())
        bar.emplace(static_cast<std::int64_t>(to_make.size()), "runs");
    std::int64_t made = 0, failed = 0;
    const auto draw = [&] {
        if (bar) bar->update(made, -1.0, failed);
    };
    parallel_for(
        to_make.size(), options.jobs,
        [&](std::size_t k, std::size_t slot) {
            // Once a stop is asked for, no run begins.
            if (runner::stop_signal() != 0) return;
            const std::size_t i = to_make[k];
            std::unique_ptr<run_process>& process = processes[slot];
            if (apart && netcdf[i] && !process) process = std::make_unique<run_process>(options.program);
            std::optional<run_row> apart_row = apart && netcdf[i] ? process->make(def, folder(i), i) : std::nullopt;
            run_row row = apart_row ? std::move(*apart_row) : make_run(def, folder(i), i);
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
        },
        [&](std::size_t slot) { processes[slot].reset(); });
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

int serve_run_process(int argc, char** argv) {
    struct stat st {};
    if (argc != 3 || ::fstat(sweep_descriptor, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::cerr << "longwave: " << run_process_command
                  << ": the process of the runs of a sweep, started by longwave sweep only\n"
                  << std::flush;
        return 2;
    }
    // The sweep gone, its runs go with it, as runs on its threads would (its
    // second SIGINT or SIGTERM, a SIGKILL).
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (std::to_string(::getppid()) != argv[2]) return 1;
    // The sweep passes each stop on; the same signal from the terminal as
    // well is the same request, never a second one that kills.
    struct sigaction action {};
    action.sa_handler = note_stop_for_the_sweep;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    const sigset_t held = stop_signals();
    ::sigprocmask(SIG_UNBLOCK, &held, nullptr);

    std::string received;
    for (;;) {
        bool broken = false;
        std::optional<std::string> request = take_message(received, broken);
        if (broken) return 2;
        if (!request) {
            char buffer[4096];
            const ssize_t n = ::read(sweep_descriptor, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0) return received.empty() ? 0 : 2;
            else if (errno != EINTR) return 1;
            continue;
        }
        const std::optional<std::vector<std::string>> f = fields_of(*request);
        if (!f || f->size() < 3) return 2;
        const std::vector<std::string> sets(f->begin() + 3, f->end());
        if (send_all(sweep_descriptor, row_message(run_into((*f)[1], sets, (*f)[0], (*f)[2]))) != 0) return 1;
    }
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
