// Runs each program given RUNS times, every run in an empty folder of its
// own with its streams on /dev/null, and prints the median wall time and
// the peak resident memory. Usage: program_timer RUNS COMMAND... where a
// COMMAND is a program, or a program and its arguments separated by blanks
// (the tool's "longwave run SCENARIO --out run").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct sample {
    double seconds;
    long max_rss_kib;
};

sample run_once(const std::string& program, const std::filesystem::path& dir) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_in = ::open("/dev/null", O_RDONLY);
        const int null_out = ::open("/dev/null", O_WRONLY);
        if (null_in < 0 || null_out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(null_in, 0);
        ::dup2(null_out, 1);
        ::dup2(null_out, 2);
        std::vector<std::string> words;
        for (std::size_t at = 0; at < program.size();) {
            const std::size_t end = std::min(program.find(' ', at), program.size());
            if (end > at) words.push_back(program.substr(at, end - at));
            at = end + 1;
        }
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "program_timer: %s failed\n", program.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: program_timer RUNS PROGRAM...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const auto base = std::filesystem::temp_directory_path() / ("longwave-timer-" + std::to_string(::getpid()));
    // Runs go round the programs in turn, so that every program meets the
    // same state of a shared machine.
    const int count = argc - 2;
    std::vector<std::vector<double>> times(static_cast<std::size_t>(count));
    std::vector<long> rss(static_cast<std::size_t>(count), 0);
    for (int r = 0; r < runs; ++r) {
        for (int a = 0; a < count; ++a) {
            const auto dir = base / std::to_string(a);
            std::filesystem::create_directories(dir);
            const std::string command = argv[a + 2];
            const std::size_t blank = std::min(command.find(' '), command.size());
            const sample s = run_once(
                std::filesystem::absolute(command.substr(0, blank)).string() + command.substr(blank), dir);
            std::filesystem::remove_all(dir);
            times[static_cast<std::size_t>(a)].push_back(s.seconds);
            rss[static_cast<std::size_t>(a)] = std::max(rss[static_cast<std::size_t>(a)], s.max_rss_kib);
        }
    }
    for (int a = 0; a < count; ++a) {
        auto& t = times[static_cast<std::size_t>(a)];
        std::sort(t.begin(), t.end());
        const std::string command = argv[a + 2];
        const std::string shown = std::filesystem::path(command.substr(0, command.find(' '))).filename().string() +
                                  (command.find(' ') == std::string::npos ? "" : command.substr(command.find(' ')));
        std::printf("%-30s median %8.2f ms  (min %8.2f ms, %d runs)  peak memory %6.1f MiB\n", shown.c_str(), t[t.size() / 2] * 1e3, t.front() * 1e3,
                    runs, static_cast<double>(rss[static_cast<std::size_t>(a)]) / 1024.0);
    }
    std::filesystem::remove_all(base);
    return 0;
}
