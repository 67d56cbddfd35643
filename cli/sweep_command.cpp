/*
 * Registers the sweep subcommand, which works in one of three ways: it collects the table of an
 * existing sweep folder, writes a plan for other tools to carry out, or runs the sweep itself.
 * sweep_work picks the way from the options given and checks that they fit together, since the
 * parser cannot require options that one way needs and another refuses. Collecting and running
 * both end in finish(), which turns the outcome into messages and an exit status. As with the
 * other commands, parsing just stores a closure in chosen, and the shared options stay alive with
 * it.
 */
#include "commands.hpp"

#include "reader.hpp"
#include "run.hpp"
#include "sweep.hpp"
#include "unit_table.hpp"

#include <filesystem>
#include <iostream>
#include <memory>

namespace longwave::cli {
namespace {

namespace fs = std::filesystem;

// The command line as parsed. sweep::sweep_options, filled in sweep_work, is a separate type that
// run_sweep takes.
struct sweep_options {
    std::string base;
    std::vector<std::string> varies;
    std::vector<std::string> sets;
    std::string formats;
    std::string out;
    std::string collect;
    // 0 stands for not given; it cannot be typed, as the validator of --jobs asks for at least 1.
    int jobs = 0;
    bool zip = false;
    bool plan = false;
    bool quiet = false;
};

// Where jobs.txt finds this program: the running binary, wherever it was
// started from.
fs::path this_program() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable link the bare name is left, for the shell to find on its PATH.
    return ec ? fs::path("longwave") : exe;
}

// Reports each failure first and prints the summary last, so the closing line stands below the
// details.
int finish(const sweep::outcome& o) {
    for (const std::string& f : o.failures) report(f);
    if (!o.table_failure.empty()) report(o.table_failure);
    if (o.skipped > 0)
        print("sweep: " + std::to_string(o.skipped) + " of " + std::to_string(o.runs) + " runs complete already, kept\n");
    print(sweep::outcome_line(o) + "\n");
    // A stop outranks failed runs: stopped by SIGINT (2) the sweep returns 130, whatever else
    // failed.
    if (o.stopped_by != 0) return 128 + o.stopped_by;
    // A table that could not be made counts as a failure even when every run succeeded.
    return o.failed == 0 && o.table_failure.empty() ? status_done : status_failed;
}

int sweep_work(const sweep_options& o) {
    if (!o.collect.empty()) {
        // Options that would have no effect on collecting are refused rather than ignored; --jobs
        // and --quiet are not part of this test and change nothing here.
        if (!o.base.empty() || !o.varies.empty() || !o.out.empty() || o.plan || o.zip || !o.sets.empty() ||
            !o.formats.empty()) {
            report("sweep: --collect DIR builds the table of a sweep folder and takes no scenario, --vary, --out, "
                   "--set, --format, --zip or --plan");
            return status_bad_input;
        }
        return finish(sweep::collect(o.collect));
    }
    // Tested here and not with required() on the options, because --collect must parse without
    // them.
    if (o.base.empty() || o.varies.empty() || o.out.empty()) {
        report("sweep: give a base scenario, at least one --vary KEY=VALUES and --out DIR (or --collect DIR)");
        return status_bad_input;
    }
    std::vector<sweep::axis> axes;
    // The axes keep the order of the --vary options, on which it depends which key varies fastest.
    for (const std::string& v : o.varies) axes.push_back(sweep::parse_vary(v));
    std::vector<std::string> sets = o.sets;
    if (!o.formats.empty()) sets.push_back(format_assignment(o.formats));
    const sweep::definition def = sweep::define(o.base, sets, std::move(axes), o.zip);
    if (o.plan) {
        // The commands printed below use the folder that write_plan returns, not the text of
        // --out. The program goes in by its resolved path, since /proc/self/exe in jobs.txt would
        // name whichever process read it.
        const fs::path out = sweep::write_plan(def, o.out, this_program());
        print("sweep: " + std::to_string(sweep::run_count(def)) + " runs planned in " + (out / "jobs.txt").string() +
              " and " + (out / "sweep.sbatch").string() + "\n" +
              "  here or over ssh: parallel --jobs N [--sshloginfile FILE] < " +
              sweep::shell_word((out / "jobs.txt").string()) + "\n" +
              "  on Slurm:         sbatch " + sweep::shell_word((out / "sweep.sbatch").string()) + "\n" +
              "  then the table:   longwave sweep --collect " + sweep::shell_word(out.string()) + "\n");
        return status_done;
    }
    sweep::sweep_options options;
    options.jobs = o.jobs > 0 ? o.jobs : sweep::available_cores();
    options.progress = !o.quiet;
    // The link is enough here: in a process forked from this one it still leads to this binary.
    options.program = "/proc/self/exe";
    return finish(sweep::run_sweep(def, o.out, options));
}

}  // namespace

void add_sweep_command(CLI::App& app, command& chosen) {
    auto o = std::make_shared<sweep_options>();
    CLI::App* sub = app.add_subcommand(
        "sweep", "runs a scenario over the product (or --zip) of varied values, one folder per run, on every core");
    sub->add_option("scenario", o->base, "the base scenario file (TOML)");
    // The values stay one word, commas included, for parse_vary to split. Each --vary takes a
    // single word, as a vector option would otherwise go on to swallow the scenario file in
    // "--vary KEY=1,2 base.toml".
    sub->add_option("--vary", o->varies,
                    "KEY=V1,V2,... or KEY=START:STOP:COUNT (evenly spaced, both ends included); "
                    "repeat for more keys, the last varying fastest")
        ->type_name("KEY=VALUES")
        ->allow_extra_args(false);
    sub->add_option("--set", o->sets, "KEY=VALUE: overrides one value of the base for every run")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    sub->add_option("--format", o->formats, "text, netcdf or text,netcdf: overrides output.format")
        ->check(format_validator());
    sub->add_option("--out", o->out, "the sweep's folder: sweep.csv, sweep.toml and runs/NNNN/");
    sub->add_option("--jobs", o->jobs,
                    "runs at once, each on a thread of its own, a NetCDF run in a process of its own "
                    "(default: the cores this process may use)")
        ->check(whole_at_least(1));
    sub->add_flag("--zip", o->zip, "take the varied lists together, value by value, instead of their product");
    sub->add_flag("--plan", o->plan,
                  "write DIR/jobs.txt (for GNU parallel) and DIR/sweep.sbatch (a Slurm job array) instead of running");
    sub->add_option("--collect", o->collect, "build DIR/sweep.csv from the run folders of a planned sweep")
        ->type_name("DIR");
    sub->add_flag("--quiet", o->quiet, "no progress bar");
    sub->callback([o, &chosen] {
        chosen = [o] { return reported_sweep([&o] { return sweep_work(*o); }); };
    });
}

// Adds sweep_error to what reported() handles. The inner try sees it first and returns
// status_bad_input; other exceptions go on to the handlers of reported().
int reported_sweep(const std::function<int()>& work) {
    runner::install_stop_handlers();
    return reported([&work] {
        try {
            return work();
        } catch (const sweep::sweep_error& e) {
            report(e.what());
            return status_bad_input;
        }
    });
}

}  // namespace longwave::cli
