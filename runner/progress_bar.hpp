// A one-line progress bar on standard error for a person watching a long
// run: fraction, step, simulated time, elapsed and remaining time, redrawn
// at most ten times a second. Only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace longwave::runner {

class progress_bar {
public:
    progress_bar(std::int64_t total, std::string what);
    ~progress_bar();
    // Cheap to call every step: reads the clock every 64 calls only.
    void update(std::int64_t done, double simulated_s, std::int64_t failed = -1);
    void done();

    // Whether standard error is a terminal.
    static bool wanted();

    // The bar's text for the given figures (tests).
    static std::string line(std::int64_t done, std::int64_t total, double simulated_s, double elapsed_s,
                            std::int64_t failed, const std::string& what);

private:
    std::int64_t total_;
    std::string what_;
    std::chrono::steady_clock::time_point start_, last_;
    std::int64_t calls_ = 0;
    bool drawn_ = false;
};

}  // namespace longwave::runner
