/*
 * Registers the run and check subcommands and holds the helpers for messages, exit statuses and
 * option checks that the sweep command uses too. Parsing does no work by itself: the callback of
 * the subcommand given stores a closure in chosen, to be called once parsing is over. That closure
 * reads the scenario with its overrides inside reported(), which turns the exceptions it knows
 * into one message and an exit status. The options live in a shared_ptr, because CLI11 fills them
 * during the parse and the closure reads them after add_run_command or add_check_command has
 * returned.
 */
#include "commands.hpp"

#include "reader.hpp"
#include "pre_run_checks.hpp"
#include "pre_run_sheet.hpp"
#include "run.hpp"
#include "solver_setup.hpp"
#include "texts.hpp"
#include "unit_table.hpp"
#include "writer.hpp"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace longwave::cli {

using scenario::significant_text;
namespace {

struct run_options {
    std::string scenario_file;
    std::vector<std::string> sets;
    std::string out;
    // Empty when --format was not given, which leaves output.format to the scenario and --set.
    std::string formats;
    bool overwrite = false;
    bool quiet = false;
};

// "run-up 1.29 m at x = 1064 m, t = 330 s", or "no run-up" on a grid
// without a landward shoreline.
std::string shoreline_text(const char* what, const runner::shoreline_record& r, const scenario::scenario& sc) {
    if (!r.seen) return std::string("no ") + what;
    // Levels are held in cm and shown in m: a z_cm of 129 gives 1.29 m.
    return std::string(what) + " " + significant_text(static_cast<double>(r.z_cm) / 100.0) + " m at x = " +
           scenario::position_text(r.x_m, sc.grid.dx) + " m, t = " + significant_text(r.time_s) + " s";
}

// Where the run-down of deeper water lies more than a node away (the
// shoreline's own precision), that the run-down depends on the depth that
// counts as water: " (-0.39 m at x = 1205 m in water at least 0.5 m deep:
// the run-down depends on output.runup_depth)".
std::string film_text(const runner::run_summary& s, const scenario::scenario& sc) {
    // One node away is dx and two are 2 dx, so a limit halfway between them keeps rounding in x_m
    // from deciding. With dx = 2 m, shorelines at 1064 m and 1066 m give no text (2 <= 3), at 1064
    // m and 1068 m they do (4 > 3). A run-down not seen at either depth gives none as well, since
    // its position means nothing.
    if (!s.rundown.seen || !s.rundown_deep.seen || std::fabs(s.rundown_deep.x_m - s.rundown.x_m) <= 1.5 * sc.grid.dx)
        return {};
    return " (" + significant_text(static_cast<double>(s.rundown_deep.z_cm) / 100.0) + " m at x = " +
           scenario::position_text(s.rundown_deep.x_m, sc.grid.dx) + " m in water at least " +
           significant_text(s.rundown_deep_depth_m) + " m deep: the run-down depends on output.runup_depth)";
}

// Makes --format one more assignment after those of --set, so that read_scenario receives both
// kinds of override in one list.
std::vector<std::string> all_sets(const run_options& o) {
    std::vector<std::string> sets = o.sets;
    if (!o.formats.empty()) sets.push_back(format_assignment(o.formats));
    return sets;
}

// CLI11 keeps references to the fields of o and writes to them while parsing, so o must outlive
// the parse.
void add_scenario_options(CLI::App& sub, run_options& o) {
    sub.add_option("scenario", o.scenario_file, "the scenario file (TOML)")->required();
    sub.add_option("--set", o.sets, "KEY=VALUE: overrides one value of the scenario, e.g. time.dt=0.05")
        ->type_name("KEY=VALUE");
    sub.add_option("--format", o.formats, "text, netcdf or text,netcdf: overrides output.format")
        ->check(format_validator());
}

}  // namespace

// Hands the scenario code a check to apply to generated grids. The free memory is asked for inside
// the lambda, thus at each check and not once when the hook is set.
void refuse_grids_past_memory() {
    scenario::check_generated_grids_with(
        [](const scenario::scenario& sc) { runner::check_memory(sc, runner::memory_available()); });
}

// Messages go to standard error, so that the sheet and scenario that check prints can be
// redirected without them.
void report(const std::string& message) {
    std::cerr << "longwave: " << scenario::one_line(message) << '\n' << std::flush;
}

// Writes to the descriptor itself, past the buffer of std::cout, so that a failed write (a full
// disk, say) is known at once. It then throws run_failure, so call it inside reported(), which
// makes that a message and status_failed.
void print(const std::string& text) {
    if (const int error = write_all(STDOUT_FILENO, text.data(), text.size()); error != 0)
        throw runner::run_failure(std::string("standard output: write failed: ") + std::strerror(error));
}

// Runs work and returns its status, or the one that belongs to the exception it threw. A
// scenario_error gives status_bad_input and failures of the run or its output status_failed, so a
// script can tell bad input from a failed run. Exception types without a handler here pass through
// to the caller; sweep_error, for one, is dealt with in reported_sweep.
int reported(const std::function<int()>& work) {
    try {
        return work();
    } catch (const std::filesystem::filesystem_error& e) {
        // The file system refusing what the command needs of it (the working
        // folder deleted, a link that loops): one line, never an abort.
        report(e.what());
        return status_failed;
    } catch (const scenario::scenario_error& e) {
        report(e.what());
        return status_bad_input;
    } catch (const runner::run_failure& e) {
        report(e.what());
        return status_failed;
    } catch (const output_failure& e) {
        report(e.what());
        return status_failed;
    } catch (const runner::run_stopped& e) {
        report(e.what());
        // The shell's convention for a process ended by a signal: SIGINT (2) gives 130, SIGTERM
        // (15) gives 143.
        return 128 + e.signal;
    } catch (const std::bad_alloc&) {
        // What the memory estimate did not foresee: one line, never an abort.
        report("out of memory: the run needs more memory than the machine gives it");
        return status_failed;
    }
}

// Splits at every comma and keeps empty words: "text," gives "text" and "", and an empty list
// gives one empty word. The result therefore has at least one element, and a stray comma reaches
// format_validator as a word to look up instead of vanishing.
std::vector<std::string> comma_words(const std::string& list) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        words.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return words;
        start = comma + 1;
    }
}

CLI::Validator whole_at_least(int least) {
    // CLI11 takes an empty string from a validator as acceptance and other text as the error to
    // show.
    return CLI::Validator(
        [least](std::string& text) {
            int n = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
            // from_chars stops at the first character that does not fit, so the end must be
            // checked too: "4x" and "4.5" both parse as 4 but leave r.ptr short of the end. Empty
            // text, a leading space or a plus sign fail through r.ec, as does a number too large
            // for int.
            if (r.ec != std::errc() || r.ptr != text.data() + text.size() || n < least)
                return "must be a whole number of at least " + std::to_string(least) + ", got " + text;
            return std::string();
        },
        "N");
}

// Checks the words without changing the text; format_assignment splits it again later.
CLI::Validator format_validator() {
    return CLI::Validator(
        [](std::string& text) {
            const std::vector<std::string> words = comma_words(text);
            for (std::size_t i = 0; i < words.size(); ++i) {
                const std::string& w = words[i];
                if (std::find(scenario::format_names.begin(), scenario::format_names.end(), w) ==
                    scenario::format_names.end())
                    return "unknown format " + scenario::toml_string(w) + " (expected text, netcdf or text,netcdf)";
                // Searches only the words before i, so a word does not match itself: in
                // "text,netcdf,text" the word at i = 2 is found at 0 and refused.
                if (std::find(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i), w) !=
                    words.begin() + static_cast<std::ptrdiff_t>(i))
                    return "the format " + scenario::toml_string(w) + " is given twice";
            }
            return std::string();
        },
        "FORMATS");
}

std::string format_assignment(const std::string& formats) {
    std::string list = "output.format=[";
    // The list ends with the opening bracket only before the first word, which therefore gets no
    // comma in front.
    for (const std::string& w : comma_words(formats)) list += (list.ends_with("[") ? "" : ", ") + scenario::toml_string(w);
    return list + "]";
}

// Joins the arguments with single spaces, as given and without quoting; argc = 0 gives an empty
// string.
std::string command_line_text(int argc, char** argv) {
    std::string text;
    for (int i = 0; i < argc; ++i) text += (i ? " " : "") + std::string(argv[i]);
    return text;
}

void add_run_command(CLI::App& app, command& chosen) {
    auto o = std::make_shared<run_options>();
    CLI::App* sub = app.add_subcommand("run", "runs one scenario into a folder of results");
    add_scenario_options(*sub, *o);
    sub->add_option("--out", o->out, "the folder of the results (made if missing)")->required();
    sub->add_flag("--overwrite", o->overwrite, "replace the results of an earlier run in --out");
    sub->add_flag("--quiet", o->quiet, "no progress bar and no closing line");
    sub->callback([o, &chosen, &app] {
        chosen = [o, &app] {
            (void)app;
            // Set before the scenario is read, so that a stop signal during the reading already
            // meets the handlers.
            runner::install_stop_handlers();
            return reported([&o] {
                runner::run_request request;
                request.out = o->out;
                request.overwrite = o->overwrite;
                request.progress = !o->quiet;
                const scenario::scenario sc = scenario::read_scenario(o->scenario_file, all_sets(*o));
                // Put together from the parsed options in a fixed order, so the same scenario,
                // folder and overrides give the same text however they were typed. --overwrite and
                // --quiet are left out of it.
                request.command_line = "longwave run " + o->scenario_file + " --out " + o->out;
                for (const std::string& s : o->sets) request.command_line += " --set " + s;
                if (!o->formats.empty()) request.command_line += " --format " + o->formats;
                // Warnings come before the run starts and also under --quiet, which silences just
                // the progress bar and the closing line. A zone can give both warnings.
                for (const runner::relaxation_zone& z : runner::relaxation_zones(sc)) {
                    if (z.extent.shortened) report("warning: " + runner::shortened_zone_text(z));
                    if (const std::string narrow = runner::narrow_zone_text(z); !narrow.empty())
                        report("warning: " + narrow);
                }
                const runner::run_summary s = runner::run(sc, request);
                // Values not seen during the run have no number to show: the shorelines then read
                // "no run-up" or "no run-down", and the highest level "none".
                if (!o->quiet)
                    print("longwave: " + std::to_string(s.steps) + " steps into " + o->out + " in " +
                          significant_text(s.wall_s) + " s; " + shoreline_text("run-up", s.runup, sc) + "; " +
                          shoreline_text("run-down", s.rundown, sc) + film_text(s, sc) + "; highest wet level " +
                          (s.highest.seen ? significant_text(static_cast<double>(s.highest.value_cm) / 100.0) + " m"
                                          : std::string("none")) +
                          runner::warnings_text(s.warnings) + "\n");
                return status_done;
            });
        };
    });
}

void add_check_command(CLI::App& app, command& chosen) {
    auto o = std::make_shared<run_options>();
    CLI::App* sub = app.add_subcommand(
        "check", "reads and checks a scenario without running it; prints it resolved, with its derived figures");
    add_scenario_options(*sub, *o);
    sub->callback([o, &chosen] {
        chosen = [o] {
            return reported([&o] {
                // Reads with the same overrides as run does, so what is printed is the scenario
                // that run would be given for these options.
                const scenario::scenario sc = scenario::read_scenario(o->scenario_file, all_sets(*o));
                // The sheet first; the resolved scenario, profiles and all, after it.
                print(runner::pre_run_sheet(sc) + "\n" + scenario::resolved_toml(sc));
                return status_done;
            });
        };
    });
}

}  // namespace longwave::cli
