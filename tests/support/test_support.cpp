/*
 * Gives tests scratch directories, file access, reads bounded by a deadline, and child programs
 * whose streams are captured. The descriptor readers wait in poll before each read, so a silent
 * writer becomes a test failure instead of a hang. Program runs all go through one fork-and-exec
 * routine: the child sends its output to files in a private temporary directory, and the parent
 * reads them back after reaping the child. Most failures are recorded without throwing, so callers
 * still get a partial or empty result and carry on.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace longwave::testing {

temp_dir::temp_dir() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "longwave-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

temp_dir::~temp_dir() {
    // The error_code overloads report through ec instead of throwing, since an exception leaving a
    // destructor would end the test process.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no file " << path << " to read";
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

using steady = std::chrono::steady_clock;

// Milliseconds left until the deadline, 0 once it has passed.
int left_ms(steady::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now()).count();
    // A negative timeout would make poll wait without limit, hence the floor of 0, which only
    // checks the current state.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd can be read without blocking (bytes, an end or an error);
// false when the deadline comes first.
bool readable_by(int fd, steady::time_point until) {
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        // The time left is worked out again on each pass, so interrupting signals cannot extend
        // the deadline. A hang-up or error also makes poll return above 0, although only POLLIN is
        // requested.
        const int ready = ::poll(&pfd, 1, left_ms(until));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // the read itself then reports it
    }
}

// One read of up to 4096 bytes: their count, 0 at the end, -1 on an error.
ssize_t read_once(int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n > 0) into.append(buf, static_cast<std::size_t>(n));
    return n;
}

std::string shown(const std::string& bytes) {
    return ::testing::PrintToString(bytes.size() > 200 ? bytes.substr(0, 200) + "..." : bytes);
}

}  // namespace

std::string read_some(int fd, std::chrono::milliseconds span) {
    std::string got;
    if (!readable_by(fd, steady::now() + span)) {
        ADD_FAILURE() << "nothing arrived on descriptor " << fd << " within " << span.count() << " ms";
        return got;
    }
    read_once(fd, got);
    return got;
}

std::string read_to_end(int fd, std::chrono::milliseconds span) {
    // One deadline covers all the reads: a writer that keeps trickling bytes does not renew it.
    const auto until = steady::now() + span;
    std::string got;
    for (;;) {
        if (!readable_by(fd, until)) {
            ADD_FAILURE() << "descriptor " << fd << " still had a writer after " << span.count()
                          << " ms; what arrived: " << shown(got);
            return got;
        }
        if (read_once(fd, got) <= 0) return got;
    }
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            ADD_FAILURE() << "text does not end with a line end";
            break;
        }
        // The lf == start test comes first because an LF at index 0 has no byte before it. For
        // "a\r\nb\r\n" the first LF is at 2, so the line is one byte, "a", and the next search
        // starts at 3.
        if (lf == start || text[lf - 1] != '\r') {
            ADD_FAILURE() << "line " << lines.size() + 1 << " ends in a bare LF";
            lines.push_back(text.substr(start, lf - start));
        } else {
            lines.push_back(text.substr(start, lf - 1 - start));
        }
        start = lf + 1;
    }
    return lines;
}

run_result run_program(const std::string& program, const std::string& dir,
                       const std::function<void()>& prepare) {
    // Signal 0 skips the polling loop, so the empty ready function is never called.
    return run_program_until(program, dir, prepare, 0, {});
}

void exec_words(std::vector<std::string>& words) {
    std::vector<char*> argv;
    // The pointers refer to the strings' own buffers, so words must stay alive and unchanged until
    // execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

run_result run_program_until(const std::string& program, const std::string& dir,
                             const std::function<void()>& prepare, int signal,
                             const std::function<bool()>& ready) {
    // Kept apart from dir, so the captured streams never appear among the files the program leaves
    // there.
    temp_dir capture;
    const std::string out_path = capture.file("stdout");
    const std::string err_path = capture.file("stderr");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit ends the child without running destructors or flushing stdio buffers copied from
        // the parent. The caller sees a failed setup as exit status 127.
        if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Runs after the redirections and chdir, so it can replace any stream, and relative paths
        // resolve in dir.
        if (prepare) prepare();
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    run_result r;
    int status = 0;
    if (signal != 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool sent = false;
        while (std::chrono::steady_clock::now() < deadline) {
            // A match here has already reaped the child, so this branch must return without
            // reaching the final waitpid.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ADD_FAILURE() << program << " ended before it was sent signal " << signal;
                r.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                r.out = read_file(out_path);
                r.err = read_file(err_path);
                return r;
            }
            if (ready()) {
                ::kill(pid, signal);
                sent = true;
                break;
            }
            ::usleep(2000);
        }
        if (!sent) {
            // The failure is recorded, then SIGKILL makes sure the blocking wait below ends.
            ADD_FAILURE() << program << ": the moment to send signal " << signal << " never came";
            ::kill(pid, SIGKILL);
        }
    }
    ::waitpid(pid, &status, 0);
    // A program that catches SIGINT and exits with 130 gives exit_status 130 and signal 0; one
    // killed by it keeps -1 and gets signal 2.
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

const program_run& shared_run(const std::string& program) {
    static std::map<std::string, std::unique_ptr<program_run>> runs;
    // A new key yields a null pointer, which marks a program not yet run. Each result sits in its
    // own allocation, so references returned earlier stay valid as other programs are added.
    auto& run = runs[program];
    if (!run) {
        run = std::make_unique<program_run>();
        run->result = run_program(program, run->dir.path());
    }
    return *run;
}

}  // namespace longwave::testing
