/*
 * A lock-free atomic int carries the stop request from the signal handler, or from request_stop,
 * to whoever polls stop_signal; zero means no request, and a later store replaces an earlier one.
 */
#include "stop_request.hpp"

#include <atomic>
#include <csignal>

namespace longwave::runner {
namespace {

std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

extern "C" void note_stop(int signal) {
    // Relaxed order is enough because the number is the whole message: no other data is published
    // with it.
    requested.store(signal, std::memory_order_relaxed);
    // The next one is not asked politely.
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    ::sigemptyset(&dflt.sa_mask);
    ::sigaction(signal, &dflt, nullptr);
}

}  // namespace

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = note_stop;
    ::sigemptyset(&action.sa_mask);
    // SA_RESTART lets restartable system calls resume after the handler instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() noexcept { return requested.load(std::memory_order_relaxed); }

void request_stop(int signal) noexcept { requested.store(signal, std::memory_order_relaxed); }

const char* signal_name(int signal) noexcept {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}

}  // namespace longwave::runner
