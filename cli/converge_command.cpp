/*
 * Registers a subcommand that runs one scenario on successively finer grids and turns the outcome
 * into an exit status. Parsing only checks the options, gathers them in one shared struct and
 * leaves the work in `chosen`. When the caller invokes that, the struct becomes a request, the
 * request a plan, and the plan is run and reported under reported_sweep.
 */
#include "commands.hpp"

#include "convergence_study.hpp"
#include "run.hpp"
#include "sweep.hpp"

#include <charconv>
#include <cmath>
#include <memory>

namespace longwave::cli {
namespace {

struct converge_options {
    std::string scenario_file;
    std::vector<std::string> sets;
    std::string formats;
    std::string out;
    std::string solvers;
    // 0 stands for "not given": the check on --jobs refuses anything below 1, so the command line
    // cannot produce it.
    int jobs = 0;
    int levels = 3;
    double ratio = 2.0;
    double tolerance_percent = 1.0;
    bool quiet = false;
};

// Accepts a finite number strictly above `least`; an empty result means accepted. `what` is kept
// as a bare pointer, so it must outlive the parse, as a string literal does.
CLI::Validator number_above(double least, const char* what) {
    return CLI::Validator(
        [least, what](std::string& text) {
            double v = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            // from_chars stops at the first character it cannot use, so the end pointer is
            // compared too: "2x" parses as 2 but is refused.
            if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v) || !(v > least))
                return std::string("must be ") + what + ", got " + text;
            return std::string();
        },
        "X");
}

int converge_work(const converge_options& o) {
    sweep::study_request req;
    req.base = o.scenario_file;
    req.sets = o.sets;
    if (!o.formats.empty()) req.sets.push_back(format_assignment(o.formats));
    req.levels = o.levels;
    req.ratio = o.ratio;
    // Percent to fraction: the default 1 becomes 0.01.
    req.tolerance = o.tolerance_percent / 100.0;
    if (!o.solvers.empty()) req.solvers = comma_words(o.solvers);
    const sweep::study_plan plan = sweep::plan_study(req);
    sweep::sweep_options options;
    options.jobs = o.jobs > 0 ? o.jobs : sweep::available_cores();
    options.progress = !o.quiet;
    // The Linux link to the running executable, independent of the path or folder the program was
    // called from.
    options.program = "/proc/self/exe";
    const sweep::study_result r = sweep::run_study(plan, o.out, options);
    for (const std::string& f : sweep::level_failures(r)) report(f);
    if (r.sweep.skipped > 0)
        print("converge: " + std::to_string(r.sweep.skipped) + " of " + std::to_string(r.sweep.runs) +
              " levels complete already, kept\n");
    // A stopped study returns before its convergence line is printed; SIGINT (2) gives 130.
    if (r.sweep.stopped_by != 0) {
        for (const std::string& f : r.sweep.failures) report(f);
        print(sweep::outcome_line(r.sweep) + "\n");
        return 128 + r.sweep.stopped_by;
    }
    print(sweep::study_line(r, o.out) + "\n");
    return r.sweep.failed == 0 ? status_done : status_failed;
}

}  // namespace

void add_converge_command(CLI::App& app, command& chosen) {
    // The options write into this struct after this function has returned, so the callbacks share
    // its ownership.
    auto o = std::make_shared<converge_options>();
    CLI::App* sub = app.add_subcommand(
        "converge", "runs a scenario on grids refined by a ratio, in parallel, and says how far its figures have "
                    "converged (observed order, extrapolated value, grid convergence index)");
    sub->add_option("scenario", o->scenario_file, "the scenario file (TOML): its grid is the coarsest level")->required();
    sub->add_option("--set", o->sets, "KEY=VALUE: overrides one value of the scenario at every level")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    sub->add_option("--format", o->formats, "text, netcdf or text,netcdf: overrides output.format")
        ->check(format_validator());
    sub->add_option("--out", o->out, "the study's folder: convergence.csv, convergence.json, runs/NNNN/ per level")
        ->required();
    sub->add_option("--jobs", o->jobs, "levels run at once, each on one thread (default: the cores this process may use)")
        ->check(whole_at_least(1));
    // An observed order needs three grids: with ratio 2, a spacing of 5 m is followed by 2.5 and
    // 1.25 m.
    sub->add_option("--levels", o->levels, "grids, the given one and each finer by --ratio (default 3)")
        ->check(whole_at_least(3));
    sub->add_option("--ratio", o->ratio, "the spacing of each grid over the next finer one's (default 2)")
        ->check(number_above(1.0, "a number > 1"));
    sub->add_option("--solvers", o->solvers, "runup,fv,sgn: the same study with each solver, and their spread")
        ->type_name("KINDS");
    sub->add_option("--tolerance", o->tolerance_percent,
                    "the grid convergence index (%) up to which a quantity counts as converged (default 1)")
        ->check(number_above(0.0, "a number of percent > 0"));
    sub->add_flag("--quiet", o->quiet, "no progress bar");
    sub->callback([o, &chosen] {
        chosen = [o] { return reported_sweep([&o] { return converge_work(*o); }); };
    });
}

}  // namespace longwave::cli
