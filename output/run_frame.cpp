#include "record_output.hpp"
#include "run_frame.hpp"
#include "unit_table.hpp"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#if defined(__i386__) && defined(__GLIBC__)
#include <fpu_control.h>
#endif

namespace longwave {
namespace {

bool descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A stream that the caller closed is replaced by /dev/null, so that no result
// file is ever opened on descriptor 0, 1 or 2. Standard output is opened for
// reading only: every console record then fails and is reported, instead of
// vanishing or landing in a result file.
void occupy_missing_stream(int fd, int flags) {
    if (descriptor_open(fd)) return;
    const int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
}

}  // namespace

void set_numeric_environment() {
    std::fesetenv(FE_DFL_ENV);
    std::fesetround(FE_TONEAREST);
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
    fedisableexcept(FE_ALL_EXCEPT);
#endif
#if defined(__i386__) && defined(__GLIBC__)
    // x87: 53-bit significand, round to nearest, all exceptions masked.
    fpu_control_t cw = (_FPU_DEFAULT & ~_FPU_EXTENDED) | _FPU_DOUBLE;
    _FPU_SETCW(cw);
#endif
}

bool wait_for_enter_wanted(int input_fd, int error_fd) {
    return ::isatty(input_fd) == 1 && ::isatty(error_fd) == 1;
}

void wait_for_line(int input_fd) {
    char c;
    for (;;) {
        const ssize_t n = ::read(input_fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') return;
    }
}

void start_run() {
    occupy_missing_stream(STDIN_FILENO, O_RDONLY);
    occupy_missing_stream(STDOUT_FILENO, O_RDONLY);
    occupy_missing_stream(STDERR_FILENO, O_WRONLY);
    // A reader that went away is a failed write to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file that reaches the size limit (ulimit -f).
    std::signal(SIGXFSZ, SIG_IGN);
    set_numeric_environment();
    process_units();
}

void end_run() {
    process_units().finish();
    static constexpr char end_message[] = "Program Completed\nPress Enter to Continue.\n";
    // The message is for a person; nothing is left to report to if it fails.
    (void)write_all(STDERR_FILENO, end_message, sizeof end_message - 1);
    if (wait_for_enter_wanted(STDIN_FILENO, STDERR_FILENO)) wait_for_line(STDIN_FILENO);
    std::exit(EXIT_SUCCESS);
}

}  // namespace longwave
