#include "commands.hpp"

namespace longwave::cli {

void add_sweep_command(CLI::App&, command&) {}

}  // namespace longwave::cli
