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

// A running program of the suite, with standard output on a pipe.
struct child {
    pid_t pid = -1;
    int out = -1;
    int status = 0;

    int wait() {
        ::waitpid(pid, &status, 0);
        return status;
    }
};

child start_with_pipe(const program& p, const std::string& dir) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open("/dev/null", O_WRONLY);
        if (in < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(fds[1], 1);
        ::dup2(err, 2);
        ::close(fds[0]);
        ::execl(p.exe, p.exe, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

TEST_P(Faults, InterruptedRunLeavesNoBytesOfAnEarlierRun) {
    const program& p = GetParam();
    const reference_run& ref = reference(p);
    for (const int sig : {SIGINT, SIGTERM}) {
        bool interrupted = false;
        // The signal lands as soon as the first progress line has arrived;
        // a run that finishes first is tried again.
        for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
            temp_dir dir;
            for (const std::string& f : p.files) write_file(dir.file(f), std::string(2'000'000, 'o'));
            child c = start_with_pipe(p, dir.path());
            char buf[64];
            (void)::read(c.out, buf, sizeof buf);
            ::kill(c.pid, sig);
            ::close(c.out);
            const int status = c.wait();
            if (!WIFSIGNALED(status)) continue;
            interrupted = true;
            EXPECT_EQ(WTERMSIG(status), sig);
            for (std::size_t j = 0; j < p.files.size(); ++j) {
                const std::string content = read_file(dir.file(p.files[j]));
                EXPECT_TRUE(is_prefix(content, ref.files[j])) << p.files[j] << " holds bytes of an earlier run";
            }
        }
        EXPECT_TRUE(interrupted) << "the program always finished before the signal " << sig;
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
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    temp_dir capture;
    const std::string err_path = capture.file("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (err < 0 || in < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(fds[1], 1);
        ::dup2(err, 2);
        ::close(fds[0]);
        ::close(fds[1]);
        // As from a shell: a pipeline's writer starts with SIGPIPE at its default.
        std::signal(SIGPIPE, SIG_DFL);
        ::execl(p.exe, p.exe, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[16];
    ASSERT_GT(::read(fds[0], buf, sizeof buf), 0);  // the reader takes a little, then goes away
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(read_file(err_path), std::string(p.name) + ": standard output: write failed: Broken pipe\n");
    for (std::size_t j = 0; j < p.files.size(); ++j) {
        const std::string path = dir.file(p.files[j]);
        if (::access(path.c_str(), F_OK) != 0) continue;  // empty and taken away
        EXPECT_TRUE(is_prefix(read_file(path), ref.files[j])) << p.files[j];
    }
}

// ------------------------------------------------------------ the console

// A program on a pseudo-terminal: standard input, output and error all on
// its slave side unless told otherwise. Output processing is off, so the
// test sees the bytes the program wrote.
struct terminal_run {
    pid_t pid = -1;
    int master = -1;
    std::string seen;

    // Reads what arrives within the time given.
    void read_for(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd pfd{master, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return;
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Reads until text has arrived or the time is up.
    bool read_until(const std::string& text, std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
            read_for(std::chrono::milliseconds(50));
        return seen.find(text) != std::string::npos;
    }

    bool running() {
        int status;
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }

    int finish(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            read_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ~terminal_run() {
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
