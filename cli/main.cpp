// longwave: runs any beach, bay or channel from a scenario file.
#include "commands.hpp"

#include "run.hpp"
#include "run_frame.hpp"
#include "sweep.hpp"

#include <csignal>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    using namespace longwave::cli;
    // A reader that went away is a failed write to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // A file that reaches the size limit (ulimit -f) is a failed write to
    // report, naming the file, not a silent death.
    std::signal(SIGXFSZ, SIG_IGN);
    longwave::set_numeric_environment();
    refuse_grids_past_memory();
    if (argc > 1 && argv[1] == longwave::sweep::run_process_command)
        return longwave::sweep::serve_run_process(argc, argv);

    CLI::App app{"longwave: long-wave (shallow-water) runs of any beach, bay or channel from a scenario file"};
    app.set_version_flag("--version", longwave::runner::version_text());
    app.require_subcommand(1);
    command chosen;
    add_run_command(app, chosen);
    add_check_command(app, chosen);
    add_sweep_command(app, chosen);
    add_converge_command(app, chosen);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        report(e.what());
        return status_bad_input;
    }
    return chosen ? chosen() : status_bad_input;
}
