// A stop asked for from outside a run: SIGINT (Ctrl-C) or SIGTERM. The
// handler only notes the signal; each run looks at the note once a step,
// ends there with every complete record written, and the command says where
// it stopped and exits with 128 + the signal's number.
#pragma once

#include <stdexcept>
#include <string>

namespace longwave::runner {

// Notes SIGINT and SIGTERM instead of dying; a second one of either ends the
// process at once, as without the handler.
void install_stop_handlers();

// The signal that asked for a stop, or 0.
int stop_signal() noexcept;

// Asks for a stop as the signal would (for the handler, and for tests);
// 0 takes the request back.
void request_stop(int signal) noexcept;

// "SIGINT", "SIGTERM", or "a signal".
const char* signal_name(int signal) noexcept;

// A run that ended at a step because a stop was asked for: its files hold
// every record up to that step, and it has no summary.json.
struct run_stopped : std::runtime_error {
    run_stopped(int by, const std::string& what) : std::runtime_error(what), signal(by) {}
    int signal;
};

}  // namespace longwave::runner
