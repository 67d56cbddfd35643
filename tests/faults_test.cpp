// Every program under the faults of the world around it: the folder, the
// disk, signals, the console. A result is either complete or reported as
// failed, and no result file ever holds bytes of an earlier run.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using longwave::testing::read_file;
using longwave::testing::run_program;
using longwave::testing::run_result;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

struct program {
    const char* name;
    const char* exe;
    std::vector<std::string> files;  // in the order the program opens them
    std::vector<int> units;
};

const program programs[] = {
    {"plane_beach", PLANE_BEACH_EXE, {"LEVEL.dat", "VELOCITY.dat"}, {15, 16}},
    {"parabolic_bay", PARABOLIC_BAY_EXE, {"LEVEL_ANALYTIC_PARAB.dat", "level_analytic.dat"}, {15, 16}},
    {"ocean_channel", OCEAN_CHANNEL_EXE, {"f_higher.dat"}, {10}},
};

void PrintTo(const program& p, std::ostream* os) { *os << p.name; }

using longwave::testing::end_message;

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The outputs of a normal run, once per program.
struct reference_run {
    run_result result;
    std::vector<std::string> files;
};

const reference_run& reference(const program& p) {
    static std::map<std::string, reference_run> runs;
    auto it = runs.find(p.name);
    if (it == runs.end()) {
        const auto& run = longwave::testing::shared_run(p.exe);
        reference_run r{run.result, {}};
        for (const std::string& f : p.files) r.files.push_back(read_file(run.dir.file(f)));
        it = runs.emplace(p.name, std::move(r)).first;
    }
    return it->second;
}

bool is_prefix(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// One line on standard error: the program, the unit, the file, what failed and why.
void expect_unit_diagnostic(const run_result& r, const program& p, int unit, const std::string& file,
                            const std::string& operation, const std::string& reason) {
    const std::string expected =
        std::string(p.name) + ": unit " + std::to_string(unit) + ", file \"" + file + "\": " + operation + ": " + reason + "\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_NE(r.exit_status, 0);
}

class Faults : public ::testing::TestWithParam<program> {};

// Root passes every permission check; the run then drops to an unprivileged
// user so that the folder's mode is what decides.
TEST_P(Faults, FolderNotWritable) {
    const program& p = GetParam();
    temp_dir top;
    ::chmod(top.path().c_str(), 0755);
    const std::string dir = top.file("results");
    ASSERT_EQ(::mkdir(dir.c_str(), 0555), 0);
    uid_t user = ::getuid();
    if (user == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "running as root and no user 'nobody' to drop to";
        user = nobody->pw_uid;
    }
    const run_result r = run_program(p.exe, dir, [user] {
        if (::getuid() == 0 && ::setuid(user) != 0) ::_exit(126);
    });
    ASSERT_NE(r.exit_status, 126) << "could not drop to an unprivileged user";
    expect_unit_diagnostic(r, p, p.units[0], p.files[0], "cannot open", "Permission denied");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(entries(dir).empty());
}

TEST_P(Faults, ResultFileNameIsADirectory) {
    const program& p = GetParam();
    for (std::size_t k = 0; k < p.files.size(); ++k) {
        temp_dir dir;
        ASSERT_EQ(::mkdir(dir.file(p.files[k]).c_str(), 0755), 0);
        const run_result r = run_program(p.exe, dir.path());
        SCOPED_TRACE(p.files[k]);
        expect_unit_diagnostic(r, p, p.units[k], p.files[k], "cannot open", "Is a directory");
        EXPECT_EQ(r.out, "");
        // The files opened before it were empty and are taken away again.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{p.files[k]});
    }
}

TEST_P(Faults, ResultFileOnAFullDevice) {
    const program& p = GetParam();
    const reference_run& ref = reference(p);
    for (std::size_t k = 0; k < p.files.size(); ++k) {
        temp_dir dir;
        ASSERT_EQ(::symlink("/dev/full", dir.file(p.files[k]).c_str()), 0);
        for (std::size_t j = 0; j < p.files.size(); ++j)
            if (j != k) write_file(dir.file(p.files[j]), std::string(300000, '#'));
        const run_result r = run_program(p.exe, dir.path());
        SCOPED_TRACE(p.files[k]);
        expect_unit_diagnostic(r, p, p.units[k], p.files[k], "write failed", "No space left on device");
        EXPECT_TRUE(is_prefix(r.out, ref.result.out));
        for (std::size_t j = 0; j < p.files.size(); ++j) {
            if (j == k) continue;
            const std::string content = read_file(dir.file(p.files[j]));
            EXPECT_TRUE(is_prefix(content, ref.files[j])) << p.files[j] << " holds other bytes";
            EXPECT_TRUE(content.empty() || content.substr(content.size() - 2) == "\r\n") << "a record cut short";
        }
    }
}

TEST_P(Faults, ResultFileLinkedToDevNull) {
    const program& p = GetParam();
    const reference_run& ref = reference(p);
    temp_dir dir;
    ASSERT_EQ(::symlink("/dev/null", dir.file(p.files[0]).c_str()), 0);
    const run_result r = run_program(p.exe, dir.path());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, end_message);
    EXPECT_EQ(r.out, ref.result.out);
    for (std::size_t j = 1; j < p.files.size(); ++j) EXPECT_EQ(read_file(dir.file(p.files[j])), ref.files[j]);
}

TEST_P(Faults, OlderLongerAndShorterFilesAreReplacedExactly) {
    const program& p = GetParam();
    const reference_run& ref = reference(p);
    for (const std::size_t extra : {std::size_t{5'000'000}, std::size_t{10}}) {
        temp_dir dir;
        for (std::size_t j = 0; j < p.files.size(); ++j)
            write_file(dir.file(p.files[j]), std::string(extra > 10 ? ref.files[j].size() + extra : extra, 'x'));
        const run_result r = run_program(p.exe, dir.path());
        EXPECT_EQ(r.exit_status, 0);
        for (std::size_t j = 0; j < p.files.size(); ++j)
            EXPECT_TRUE(read_file(dir.file(p.files[j])) == ref.files[j]) << p.files[j] << " after a file of " << extra;
    }
}

// Waits for the end of a child, killing it when the deadline comes first;
// false then.
bool wait_for_exit(pid_t pid, int& status, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        ::poll(nullptr, 0, 5);
    }
    return true;
}

// A pipe with room for only a few more bytes, for a program's standard
// output: the program writes its first records, then blocks on a full pipe
// for as long as the test holds the read end without reading. However the
// machine schedules the two, the program cannot finish before the test
// acts; a reader that merely read a little and went away could be too slow
// for a program with few console lines, which would then end normally.
// The bytes that fill it come first on the read end.
struct narrow_pipe {
    static constexpr std::size_t room = 100;  // below every program's console output
    int read_end = -1;
    int write_end = -1;
    std::size_t filled = 0;

    narrow_pipe() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        read_end = fds[0];
        write_end = fds[1];
        // Usually one page; whatever the kernel grants is read back.
        ::fcntl(write_end, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE)));
        const int capacity = ::fcntl(write_end, F_GETPIPE_SZ);
        if (capacity <= static_cast<int>(room)) throw std::runtime_error("pipe capacity unknown");
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::string block(page, 'p');
        const int flags = ::fcntl(write_end, F_GETFL);
        ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
        for (std::size_t left = static_cast<std::size_t>(capacity) - room; left > 0;) {
            const ssize_t n = ::write(write_end, block.data(), std::min(left, page));
            if (n <= 0) throw std::runtime_error("pipe does not take its capacity");
            left -= static_cast<std::size_t>(n);
            filled += static_cast<std::size_t>(n);
        }
        ::fcntl(write_end, F_SETFL, flags);
    }
    narrow_pipe(const narrow_pipe&) = delete;
    narrow_pipe& operator=(const narrow_pipe&) = delete;
    ~narrow_pipe() {
        close_read_end();
        if (write_end >= 0) ::close(write_end);
    }
    void close_read_end() {
        if (read_end >= 0) ::close(read_end);
        read_end = -1;
    }

    // Waits until the program has written its first bytes.
    bool program_has_written(std::chrono::milliseconds span) const {
        const auto until = std::chrono::steady_clock::now() + span;
        for (;;) {
            int queued = 0;
            if (::ioctl(read_end, FIONREAD, &queued) != 0) return false;
            if (static_cast<std::size_t>(queued) > filled) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            ::poll(nullptr, 0, 2);
        }
    }
};

// A program of the suite with standard output on the narrow pipe, standard
// input from /dev/null and standard error into err_path (or /dev/null).
pid_t start_on_pipe(const program& p, const std::string& dir, narrow_pipe& out, const std::string& err_path = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = err_path.empty() ? ::open("/dev/null", O_WRONLY)
                                         : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out.write_end, 1);
        ::dup2(err, 2);
        // The test's read end must be the only one, or closing it breaks nothing.
        ::close(out.read_end);
        ::close(out.write_end);
        // As from a shell: a pipeline's writer starts with SIGPIPE at its default.
        std::signal(SIGPIPE, SIG_DFL);
        ::execl(p.exe, p.exe, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out.write_end);
    out.write_end = -1;
    return pid;
}

// How long a whole run may take, in the slowest (sanitizer) builds.
constexpr std::chrono::seconds run_deadline{60};

TEST_P(Faults, InterruptedRunLeavesNoBytesOfAnEarlierRun) {
    const program& p = GetParam();
    const reference_run& ref = reference(p);
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        temp_dir dir;
        for (const std::string& f : p.files) write_file(dir.file(f), std::string(2'000'000, 'o'));
        narrow_pipe out;
        const pid_t pid = start_on_pipe(p, dir.path(), out);
        // The signal lands while the run is under way, its first progress
        // lines written and the next one held up by the full pipe.
        ASSERT_TRUE(out.program_has_written(run_deadline)) << "no console output within the deadline";
        ::kill(pid, sig);
        int status = 0;
        const bool ended = wait_for_exit(pid, status, run_deadline);
        out.close_read_end();
        ASSERT_TRUE(ended) << "the signal did not end the run";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended with status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        for (std::size_t j = 0; j < p.files.size(); ++j) {
            const std::string content = read_file(dir.file(p.files[j]));
            EXPECT_TRUE(is_prefix(content, ref.files[j])) << p.files[j] << " holds bytes of an earlier run";
        }
    }
}

TEST_P(Faults, StandardOutputClosedOrFull) {
    const program& p = GetParam();
    const struct {
        const char* what;
        std::function<void()> prepare;
        const char* reason;
    } cases[] = {
        {"closed", [] { ::close(1); }, "Bad file descriptor"},
        {"/dev/full",
         [] {
             const int fd = ::open("/dev/full", O_WRONLY);
             ::dup2(fd, 1);
         },
         "No space left on device"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        const run_result r = run_program(p.exe, dir.path(), c.prepare);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, std::string(p.name) + ": standard output: write failed: " + c.reason + "\n");
        // The run failed at its first console record, before any result:
        // the files it had made are empty and taken away.
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

TEST_P(Faults, StandardOutputReaderExitsEarly) {
    const program& p = GetParam();
    const reference_run& ref = reference(p);
    temp_dir dir;
    temp_dir capture;
    const std::string err_path = capture.file("stderr");
    narrow_pipe out;
    const pid_t pid = start_on_pipe(p, dir.path(), out, err_path);
    // The reader takes the first records, then goes away mid-run.
    ASSERT_TRUE(out.program_has_written(run_deadline)) << "no console output within the deadline";
    out.close_read_end();
    int status = 0;
    ASSERT_TRUE(wait_for_exit(pid, status, run_deadline)) << "the run went on after its reader had gone";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(err_path), std::string(p.name) + ": standard output: write failed: Broken pipe\n");
    // The run made every file: those that got records are kept with them,
    // those that got none are taken away, none is left behind empty.
    for (std::size_t j = 0; j < p.files.size(); ++j) {
        const std::string path = dir.file(p.files[j]);
        if (!longwave::testing::file_exists(path)) continue;
        const std::string content = read_file(path);
        EXPECT_FALSE(content.empty()) << p.files[j] << " was made and left behind empty";
        EXPECT_TRUE(is_prefix(content, ref.files[j])) << p.files[j];
    }
}

// ------------------------------------------------------------ the console

// A program on a pseudo-terminal: standard input, output and error all on
// its slave side unless told otherwise. Output processing is off, so the
// test sees the bytes the program wrote. Every read waits in poll() for a
// bounded time, so none can block the test.
struct terminal_run {
    pid_t pid = -1;
    int master = -1;
    std::string seen;
    bool ended = false;  // reaped, with its status below
    int status = 0;

    // Reads what arrives within the time given; false once no writer is
    // left on the slave side (the master then reads EIO).
    bool read_for(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd pfd{master, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return ready == 0;
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Reads until text has arrived or the time is up.
    bool read_until(const std::string& text, std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
            if (!read_for(std::chrono::milliseconds(50))) break;
        return seen.find(text) != std::string::npos;
    }

    bool reap() {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    }

    bool running() { return !reap(); }

    // Waits for the end of the run, then reads what it wrote last: bytes
    // can still be on their way when the exit is seen. The exit status, or
    // -1 when killed at the deadline or ended by a signal.
    int finish(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (!reap()) {
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the run did not end within " << span.count() << " ms";
                kill_now();
                return -1;
            }
            if (!read_for(std::chrono::milliseconds(20))) ::poll(nullptr, 0, 5);
        }
        drain(std::chrono::milliseconds(5000));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Everything that is left, up to EIO once the last slave descriptor has gone.
    void drain(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (read_for(std::chrono::milliseconds(50)))
            if (std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "the terminal still had a writer " << span.count() << " ms after the run ended";
                return;
            }
    }

    void kill_now() {
        if (pid <= 0 || ended) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ended = true;
    }

    ~terminal_run() {
        kill_now();
        if (master >= 0) ::close(master);
    }
};

enum class input { terminal, dev_null };
enum class error { terminal, file };

void start_on_terminal(terminal_run& t, const program& p, const std::string& dir, input in, error err,
                       const std::string& err_path = {}) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(::tcgetattr(slave, &mode), 0);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
    t.master = master;
    t.pid = ::fork();
    if (t.pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int in_fd = in == input::terminal ? slave : ::open("/dev/null", O_RDONLY);
        const int err_fd = err == error::terminal ? slave : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in_fd, 0);
        ::dup2(slave, 1);
        ::dup2(err_fd, 2);
        ::close(master);
        ::execl(p.exe, p.exe, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
}

// The console bytes of a terminal: a carriage return, then the lines of the
// run that a pipe would carry.
std::string terminal_console(const program& p) { return "\r" + reference(p).result.out; }

TEST_P(Faults, TerminalShowsTheLinesThenWaitsForEnter) {
    const program& p = GetParam();
    temp_dir dir;
    terminal_run t;
    start_on_terminal(t, p, dir.path(), input::terminal, error::terminal);
    const std::string expected = terminal_console(p) + end_message;
    ASSERT_TRUE(t.read_until(end_message, std::chrono::seconds(30))) << t.seen.substr(0, 200);
    EXPECT_TRUE(t.seen == expected) << "first bytes: " << testing::PrintToString(t.seen.substr(0, 40));
    t.read_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(t.running()) << "did not wait for Enter";
    ASSERT_EQ(::write(t.master, "\n", 1), 1);
    EXPECT_EQ(t.finish(std::chrono::seconds(10)), 0);
}

TEST_P(Faults, TerminalAtItsEndWhileWaitingEndsTheRun) {
    const program& p = GetParam();
    temp_dir dir;
    terminal_run t;
    start_on_terminal(t, p, dir.path(), input::terminal, error::terminal);
    ASSERT_TRUE(t.read_until(end_message, std::chrono::seconds(30)));
    t.read_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(t.running());
    const char eof = 4;  // Ctrl-D at the start of a line
    ASSERT_EQ(::write(t.master, &eof, 1), 1);
    EXPECT_EQ(t.finish(std::chrono::seconds(10)), 0);
}

TEST_P(Faults, NoWaitWithoutATerminalOnBothInputAndError) {
    const program& p = GetParam();
    {
        temp_dir dir;
        temp_dir capture;
        terminal_run t;
        start_on_terminal(t, p, dir.path(), input::terminal, error::file, capture.file("stderr"));
        EXPECT_EQ(t.finish(std::chrono::seconds(30)), 0) << "waited with standard error redirected";
        EXPECT_TRUE(t.seen == terminal_console(p));
        EXPECT_EQ(read_file(capture.file("stderr")), end_message);
    }
    {
        temp_dir dir;
        terminal_run t;
        start_on_terminal(t, p, dir.path(), input::dev_null, error::terminal);
        EXPECT_EQ(t.finish(std::chrono::seconds(30)), 0) << "waited with standard input from /dev/null";
        EXPECT_TRUE(t.seen == terminal_console(p) + end_message);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Faults, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<program>& param) { return std::string(param.param.name); });

}  // namespace
