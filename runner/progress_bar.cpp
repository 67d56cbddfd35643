/*
 * Draws a progress line on standard error and redraws it in place. update() filters calls by count
 * and then by time, has line() compose the text from its arguments alone, and writes it after a
 * carriage return. drawn_ ties the parts together: it lets the first drawing ignore the time limit
 * and tells done(), which the destructor also calls, whether a line is waiting for its newline.
 */
#include "progress_bar.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <unistd.h>

namespace longwave::runner {
namespace {

std::string fixed(double v, int digits) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    // A figure too long for fixed digits (a simulated time past 1e60 s)
    // goes with an exponent, which always fits.
    if (r.ec != std::errc{}) r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits);
    return std::string(buf, r.ptr);
}

std::string duration(double s) {
    // Catches NaN as well as the -1 that line() passes when no estimate exists.
    if (!(s >= 0.0)) return "?";
    if (s < 60.0) return fixed(s, 1) + " s";
    if (s < 3600.0) return fixed(s / 60.0, 1) + " min";
    return fixed(s / 3600.0, 1) + " h";
}

}  // namespace

// A total below 1 is raised to 1, so that the fraction never divides by zero.
progress_bar::progress_bar(std::int64_t total, std::string what)
    : total_(std::max<std::int64_t>(total, 1)), what_(std::move(what)), start_(std::chrono::steady_clock::now()),
      last_(start_) {}

progress_bar::~progress_bar() { done(); }

bool progress_bar::wanted() { return ::isatty(STDERR_FILENO) == 1; }

std::string progress_bar::line(std::int64_t done, std::int64_t total, double simulated_s, double elapsed_s,
                               std::int64_t failed, const std::string& what) {
    constexpr int width = 30;
    const double fraction = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    // Truncates, so the bar fills only at 100 %: a fraction of 0.99 gives 29 of 30 marks.
    const int filled = static_cast<int>(fraction * width);
    std::string bar(1, '[');
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), ' ');
    bar += "] " + fixed(100.0 * fraction, 1) + " %  " + what + " " + std::to_string(done) + "/" + std::to_string(total);
    if (failed >= 0) bar += "  failed " + std::to_string(failed);
    if (simulated_s >= 0.0) bar += "  t = " + fixed(simulated_s, 1) + " s";
    // Assumes the average pace so far: 25 of 100 after 10 s leaves 10 * 75 / 25 = 30 s.
    const double remaining = done > 0 ? elapsed_s * static_cast<double>(total - done) / static_cast<double>(done) : -1.0;
    bar += "  elapsed " + duration(elapsed_s) + "  remaining " + duration(remaining);
    return bar;
}

void progress_bar::update(std::int64_t done, double simulated_s, std::int64_t failed) {
    // The final count and calls that carry a failure count pass this filter at once; the latter
    // still face the 100 ms limit below.
    if (++calls_ % 64 != 0 && done != total_ && failed < 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total_) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string text(1, '\r');
    text += line(done, total_, simulated_s, elapsed, failed, what_);
    // Erases to the end of the line, or a shorter text would leave the tail of the previous one.
    text += "\033[K";
    // A progress bar that cannot be drawn is no reason to stop a run.
    (void)!::write(STDERR_FILENO, text.data(), text.size());
    drawn_ = true;
}

void progress_bar::done() {
    if (!drawn_) return;
    // Cleared so that a call by hand followed by the destructor writes one newline, not two.
    drawn_ = false;
    (void)!::write(STDERR_FILENO, "\n", 1);
}

}  // namespace longwave::runner
