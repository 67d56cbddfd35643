// Pieces of the run frame that tests exercise on their own.
#pragma once

namespace longwave {

// All exceptions masked, round to nearest, 53-bit significand.
void set_numeric_environment();

// The end of a run waits for Enter only on an interactive console.
bool wait_for_enter_wanted(int input_fd, int error_fd);

// Reads and discards one line; end of input or an error also ends the wait.
void wait_for_line(int input_fd);

}  // namespace longwave
