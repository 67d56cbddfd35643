// Helpers of the tests: temporary directories, whole files, and running a
// built program in a directory of its own with its streams captured.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// AddressSanitizer reserves more address space than any resource limit a
// test could set, so its build cannot run a case under `ulimit -v`.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LONGWAVE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(LONGWAVE_UNDER_ASAN)
#define LONGWAVE_UNDER_ASAN 1
#endif

namespace longwave::testing {

#ifdef LONGWAVE_UNDER_ASAN
inline constexpr bool under_address_sanitizer = true;
#else
inline constexpr bool under_address_sanitizer = false;
#endif

// What every completed run writes on standard error.
inline const std::string end_message = "Program Completed\nPress Enter to Continue.\n";

// A fresh empty directory, removed with its contents at destruction.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The whole content of a file that must be there: a missing file fails the
// test, so that a file removed is never taken for a file kept empty.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// Whether anything, of any kind, is there under path.
bool file_exists(const std::string& path);

// Reads of a pipe or a pseudo-terminal, each bounded by a deadline, so that
// code which writes less than a test expects fails that test in seconds
// instead of leaving it blocked until the suite's time limit.
inline constexpr std::chrono::milliseconds read_deadline{5000};

// What one read brings once bytes are there: "" at the end of input; fails
// the test when nothing arrives within span.
std::string read_some(int fd, std::chrono::milliseconds span = read_deadline);

// Everything until no writer is left (end of file on a pipe, EIO on the
// master side of a pseudo-terminal); fails the test, with what had arrived,
// when the end does not come within span.
std::string read_to_end(int fd, std::chrono::milliseconds span = read_deadline);

// Lines of a text with CR LF ends; fails the test on a bare LF or a
// missing final line end.
std::vector<std::string> crlf_lines(const std::string& text);

struct run_result {
    int exit_status = -1;   // exit code, or -1 when killed
    int signal = 0;         // terminating signal, or 0
    std::string out;        // standard output
    std::string err;        // standard error
};

// Runs program with no arguments in dir; standard input is /dev/null unless
// prepare (run in the child before exec) redirects it.
run_result run_program(const std::string& program, const std::string& dir,
                       const std::function<void()>& prepare = {});

// The same, sent `signal` as soon as ready() holds (asked every 2 ms, for
// at most 20 s; the test fails if it never does); signal 0 sends nothing.
run_result run_program_until(const std::string& program, const std::string& dir,
                             const std::function<void()>& prepare, int signal,
                             const std::function<bool()>& ready);

// For prepare: replaces the child with words[0], given words as its
// arguments (no shell); exits 127 where it cannot.
[[noreturn]] void exec_words(std::vector<std::string>& words);

// One run of a built program in an empty directory of its own, shared by
// the tests of a process: the first call runs it, later calls return it.
struct program_run {
    temp_dir dir;
    run_result result;
};
const program_run& shared_run(const std::string& program);

}  // namespace longwave::testing
