/*
 * Refines one scenario over a series of grids, for one or more solvers, and judges how each result
 * figure converges. plan_study checks the request, turns each solver and level into key=value
 * settings and reads every resulting scenario before a run starts. run_study hands those settings
 * to the sweep, reads the figures back from the run folders, estimates orders and errors and
 * writes convergence.csv and convergence.json. A run's index in plan.levels ties the parts
 * together: it also selects the run's folder and its entry in the result's levels, whose values
 * follow the order of plan.quantities.
 */
#include "convergence_study.hpp"

#include "number_format.hpp"
#include "output_folder.hpp"
#include "reader.hpp"
#include "regular_file.hpp"
#include "run.hpp"
#include "run_warnings.hpp"
#include "texts.hpp"
#include "unit_table.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <cmath>
#include <climits>
#include <limits>
#include <optional>
#include <utility>

namespace longwave::sweep {
namespace {

namespace fs = std::filesystem;
using runner::json_string;
using scenario::grid_spacing;
using scenario::shortest_text;
using scenario::significant_text;

// Marks a figure that has no value, from reading through to output, where it becomes an empty CSV
// field or a JSON null.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// A count times ratio^k, whole: nullopt when it is not (a ratio that does
// not divide the grid) or when it does not fit.
std::optional<std::int64_t> scaled_count(std::int64_t count, double factor, std::int64_t largest) {
    const double scaled = static_cast<double>(count) * factor;
    const double whole = std::nearbyint(scaled);
    // The tolerance is relative and absorbs the rounding of the power: 100 intervals at 1.5
    // squared give 225, while 1.5 cubed gives 337.5 and is refused. Both comparisons are negated
    // so that a NaN is refused too.
    if (!(std::fabs(scaled - whole) <= 1e-9 * scaled) || !(whole <= static_cast<double>(largest))) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// An interval of steps kept at the same time: rounded where the ratio is
// not whole, never below one step.
std::int64_t scaled_interval(std::int64_t steps, double factor) {
    // At ratio 1.5 an interval of 5 steps becomes 7.5 and is rounded to 8, so its records can
    // stand slightly off the coarser level's times.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::nearbyint(static_cast<double>(steps) * factor)));
}

// Serves as the prefix of error and failure messages. The level counts from 1 here, whereas
// level_sets counts k from 0; callers pass an empty solver when the study has only one.
std::string level_name(const std::string& solver, int level, int levels) {
    return "level " + std::to_string(level) + " of " + std::to_string(levels) + (solver.empty() ? "" : " (" + solver + ")");
}

using assignments = std::vector<std::pair<std::string, std::string>>;

// What makes level k (0: the given grid) of the resolved scenario sc.
assignments level_sets(const scenario::scenario& sc, const study_request& req, int k, const std::string& where) {
    // The factor is taken from the given grid and not from the level before, so the rounding of
    // one level never carries into the next. At ratio 2 the levels have 1, 2, 4 and so on.
    const double factor = std::pow(req.ratio, k);
    assignments a;
    const scenario::grid_settings& g = sc.grid;
    switch (g.spacing) {
    case grid_spacing::uniform: {
        // Intervals are scaled, not nodes, so that the length of the grid is kept: 101 nodes at
        // factor 2 become 201 with half the dx. The limit of INT_MAX - 1 leaves room for the one
        // node added below.
        const auto intervals = scaled_count(g.nodes - 1, factor, INT_MAX - 1);
        if (!intervals)
            throw sweep_error(where + ": grid.nodes: " + std::to_string(g.nodes - 1) + " intervals times " +
                              shortest_text(factor) + " is not a whole number of intervals that a grid can hold; "
                              "give a --ratio that divides the grid");
        a.emplace_back("grid.nodes", std::to_string(*intervals + 1));
        a.emplace_back("grid.dx", scenario::toml_float(g.dx / factor));
        break;
    }
    // Only the smallest cell is prescribed here. The number of cells follows when plan_study reads
    // the level's scenario again.
    case grid_spacing::generated:
        a.emplace_back("grid.dx_min", scenario::toml_float(g.dx_min / factor));
        break;
    case grid_spacing::edges: {
        // The factor is cut to an integer below, which would silently change a broken ratio, so
        // such a ratio is refused first. Level 0 has factor 1 and needs no check.
        if (k > 0 && req.ratio != std::nearbyint(req.ratio))
            throw sweep_error(where + ": --ratio: cells given by their edges are split into a whole number of "
                              "cells; got " + shortest_text(req.ratio));
        const auto parts = static_cast<std::int64_t>(factor);
        const auto cells = scaled_count(static_cast<std::int64_t>(g.edges.size()) - 1, factor, INT_MAX - 1);
        if (!cells) throw sweep_error(where + ": grid.edges: more cells than a grid can hold");
        std::string edges = "{spacing = \"edges\", edges = [";
        // Each cell contributes its left edge and the points inside it; the last edge is added
        // after the loop. Edges 0, 10, 30 at factor 2 become 0, 5, 10, 20, 30, so the given edges
        // remain and each cell is split evenly.
        for (std::size_t i = 0; i + 1 < g.edges.size(); ++i)
            for (std::int64_t j = 0; j < parts; ++j) {
                const double x = g.edges[i] + (g.edges[i + 1] - g.edges[i]) * static_cast<double>(j) /
                                                  static_cast<double>(parts);
                edges += scenario::toml_float(x) + ", ";
            }
        // The whole grid table is replaced under a single key, unlike the other spacings, which
        // set single values inside it.
        a.emplace_back("grid", edges + scenario::toml_float(g.edges.back()) + "]}");
        break;
    }
    }
    // With a cfl there is no fixed step to divide, so none of these keys are set. Two solvers that
    // differ in this give different key lists, which plan_study refuses.
    if (!sc.model.cfl) {
        // A fixed step divided with dx keeps the Courant number, and the
        // records keep their times.
        const auto steps = scaled_count(sc.time.steps, factor, std::numeric_limits<std::int64_t>::max() / 2);
        if (!steps)
            throw sweep_error(where + ": time.steps: " + std::to_string(sc.time.steps) + " steps times " +
                              shortest_text(factor) + " is not a whole number of steps");
        // The step shrinks by the factor by which the count grows, so the simulated time stays the
        // same: 1000 steps of 0.1 s become 2000 of 0.05 s at factor 2.
        a.emplace_back("time.dt", scenario::toml_float(sc.time.dt / factor));
        a.emplace_back("time.steps", std::to_string(*steps));
        const scenario::output_settings& o = sc.output;
        // Which of the two groups of keys is written depends on the scenario alone and not on the
        // level, so that all levels of a solver set the same keys in the same order.
        if (!o.snapshot_steps.empty()) {
            std::string list = "[";
            for (const std::int64_t s : o.snapshot_steps)
                list += (list.size() > 1 ? ", " : "") + std::to_string(scaled_interval(s, factor));
            a.emplace_back("output.snapshot_steps", list + "]");
        } else {
            a.emplace_back("output.snapshot_interval", std::to_string(scaled_interval(o.snapshot_interval, factor)));
            a.emplace_back("output.snapshot_first", std::to_string(scaled_interval(o.snapshot_first, factor)));
        }
        a.emplace_back("output.progress_interval", std::to_string(scaled_interval(o.progress_interval, factor)));
    }
    return a;
}

// Reads and checks one scenario in full, its memory need included, and turns a scenario_error into
// a sweep_error that names the level, since the settings at fault may be ones the study made
// itself.
scenario::scenario read_level(const study_request& req, const std::vector<std::string>& sets, const std::string& where) {
    try {
        scenario::scenario sc = scenario::read_scenario(req.base, sets);
        runner::check_memory(sc, runner::memory_available());
        return sc;
    } catch (const scenario::scenario_error& e) {
        throw sweep_error(where + ": " + e.what());
    }
}

// The order is a contract with outcome_of, which fills values by position: 0 to 3 from the
// summary, then 4 + 2g for the highest level of gauge g and 5 + 2g for its arrival. study_line
// also relies on quantity 0 being the run-up. A new quantity must be added in both places.
std::vector<quantity> quantities_of(const std::vector<std::string>& gauges) {
    std::vector<quantity> q{{"run-up", "runup_m", "m"},
                            {"run-up x", "runup_x_m", "m"},
                            {"run-down", "rundown_m", "m"},
                            {"inundation", "inundation_m", "m"}};
    for (const std::string& g : gauges) {
        q.push_back({"gauge " + g + " highest level", "gauge_" + g + "_highest_m", "m"});
        q.push_back({"gauge " + g + " arrival", "gauge_" + g + "_arrival_s", "s"});
    }
    return q;
}

// The summary's columns of the first quantities, in their order.
constexpr std::array<std::string_view, 4> summary_columns{"runup_m", "runup_x_m", "rundown_m", "runup_inundation_m"};

// The name must be one of figure_columns. For any other name the result is their count, which is
// not a valid index.
std::size_t column_of(std::string_view name) {
    return static_cast<std::size_t>(std::find(figure_columns.begin(), figure_columns.end(), name) - figure_columns.begin());
}

// The whole text must be a number: 3.5 is read, while an empty text or 3.5m gives NaN. from_chars
// ignores the locale, so the decimal point is the same on every machine.
double number_of(std::string_view text) {
    double v = not_a_number;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return not_a_number;
    return v;
}

// Both start as NaN, so a gauge that never passes the arrival level, or has no record after
// extremes_after, reports no figure instead of 0.
struct gauge_figures {
    double highest = not_a_number;
    double arrival = not_a_number;
};

// From a gauge's series (time, level, velocity per line under a header):
// its highest level after extremes_after, and the time its level first
// stood more than arrival_level from where it stood at the first record,
// between the two records around that moment (linearly), so that it is not
// held to the records' spacing.
// The first `wanted` numbers of each line of a result file's text, comments
// and blank lines skipped, handed to `line` (fewer where the line has fewer);
// false when the file cannot be read or `line` refuses one.
template <typename Line>
bool each_row(const fs::path& file, std::size_t wanted, Line line) {
    constexpr std::size_t limit = std::size_t{1} << 31;
    const std::optional<std::string> text = read_regular_file(file, limit, nullptr, false);
    if (!text) return false;
    std::string_view rest(*text);
    std::vector<double> cols;
    while (!rest.empty()) {
        // A last line without a line break gives npos here: substr then takes all that remains,
        // and the rest is set empty, which ends the loop.
        const std::size_t end = rest.find('\n');
        std::string_view row = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        if (row.empty() || row.front() == '#') continue;
        // The vector is shared by all rows and overwritten by the next one, so the callback must
        // copy what it wants to keep.
        cols.clear();
        std::size_t i = 0;
        while (cols.size() < wanted) {
            while (i < row.size() && row[i] == ' ') ++i;
            // Only spaces separate numbers. At the end of the row find gives npos, j is held to
            // the row's size, i is no longer below it and the loop stops with fewer than the
            // wanted numbers.
            const std::size_t j = std::min(row.find(' ', i), row.size());
            if (i >= j) break;
            cols.push_back(number_of(row.substr(i, j - i)));
            i = j;
        }
        if (!line(cols)) return false;
    }
    return true;
}

// Works in one pass over the records and remembers only the first level and the record before. The
// first level is the reference for the arrival, and the highest level ignores records up to and
// including extremes_after.
gauge_figures read_gauge(const fs::path& file, double arrival_level, double extremes_after) {
    gauge_figures f;
    bool first = true;
    double start = 0, last_t = 0, last_level = 0;
    const bool read = each_row(file, 2, [&](const std::vector<double>& cols) {
        // One short or non-finite record rejects the whole series; the return at the end then
        // drops the figures gathered so far, so a damaged file never yields a partial maximum.
        if (cols.size() < 2 || !std::isfinite(cols[0]) || !std::isfinite(cols[1])) return false;
        const double t = cols[0], level = cols[1];
        // The comparison is negated so that the first level considered replaces the initial NaN,
        // for which a plain level > f.highest would always be false.
        if (t > extremes_after && !(level <= f.highest)) f.highest = level;
        if (first) start = level;
        if (std::isnan(f.arrival) && std::fabs(level - start) > arrival_level) {
            if (first) {
                f.arrival = t;
            } else {
                // The record before had not passed the level, so before <= arrival_level < after
                // and the divisor is above 0. With a level of 0.01 and departures of 0.004 at 10 s
                // and 0.024 at 12 s, the arrival is 10 + 2 * 0.006 / 0.020 = 10.6 s. Absolute
                // values make a falling surface count like a rising one.
                const double before = std::fabs(last_level - start), after = std::fabs(level - start);
                f.arrival = last_t + (t - last_t) * (arrival_level - before) / (after - before);
            }
        }
        first = false;
        last_t = t;
        last_level = level;
        return true;
    });
    return read ? f : gauge_figures{};
}

// Per node, its x and arrival time (m, s; -1: never) from a run's
// envelope.dat; empty where the file cannot be read as one.
std::vector<std::pair<double, double>> read_arrivals(const fs::path& file) {
    std::vector<std::pair<double, double>> nodes;
    // The first column is the node's x and the seventh its arrival; the columns between are read
    // only to reach it. As for a gauge, one bad row discards the whole file.
    const bool read = each_row(file, 7, [&](const std::vector<double>& cols) {
        if (cols.size() < 7 || !std::isfinite(cols[0]) || !std::isfinite(cols[6])) return false;
        nodes.emplace_back(cols[0], cols[6]);
        return true;
    });
    return read ? nodes : std::vector<std::pair<double, double>>{};
}

// The arrival at x between the two nodes around it, linearly (a node's own
// on it); NaN beyond the grid or where either node never arrived.
double arrival_at(const std::vector<std::pair<double, double>>& nodes, double x) {
    // The binary search needs the nodes in ascending x, which is the order of the file's rows as
    // they were read. An empty list ends in the NaN just below.
    const auto after = std::lower_bound(nodes.begin(), nodes.end(), x,
                                        [](const std::pair<double, double>& n, double v) { return n.first < v; });
    if (after == nodes.end()) return not_a_number;
    // An x read from text need not match the gauge's to the last bit. The margin is 1e-6 m up to 1
    // m from the origin and grows with the distance: 0.005 m at 5000 m.
    const double on = 1e-6 * std::max(1.0, std::fabs(x));
    // Turns the -1 of a node never reached into NaN. Interpolated as a time it would give a
    // plausible but false arrival; as NaN it carries through the sum below.
    const auto known = [](double a) { return a >= 0.0 ? a : not_a_number; };
    if (std::fabs(after->first - x) <= on) return known(after->second);
    if (after == nodes.begin()) return not_a_number;
    const auto before = after - 1;
    if (std::fabs(x - before->first) <= on) return known(before->second);
    const double w = (x - before->first) / (after->first - before->first);
    // Between nodes at 100 m (20 s) and 110 m (24 s), a gauge at 105 m has weight 0.5 and an
    // arrival of 22 s.
    return known(before->second) + w * (known(after->second) - known(before->second));
}

// Collects one run's results from its folder alone. Status, message and warnings are kept for
// failed runs as well, but their values all stay NaN, so the estimates can be formed over all
// levels without asking which runs succeeded.
level_outcome outcome_of(const study_plan& plan, const fs::path& out, std::size_t index) {
    const std::size_t count = plan.levels.size();
    level_outcome l;
    l.folder = (fs::path("runs") / run_name(index, count)).string();
    const folder_state state = read_run_folder(out / l.folder);
    const run_row row = row_of_folder(state, index, {});
    l.status = row.status;
    l.message = row.message;
    if (state.summary) l.warnings = summary_warnings(*state.summary);
    l.values.assign(plan.quantities.size(), not_a_number);
    l.wall_s = not_a_number;
    if (row.status != run_status::completed) return l;
    for (std::size_t q = 0; q < summary_columns.size(); ++q) l.values[q] = number_of(row.figure[column_of(summary_columns[q])]);
    l.wall_s = number_of(row.figure[column_of("wall_time_s")]);
    // Over a moving bed the arrivals come from the envelope, interpolated at the gauge's x, and
    // not from the gauge's own departure from its first level. The file holds all nodes, so it is
    // read once for all gauges, and only if there are any.
    const std::vector<std::pair<double, double>> arrivals =
        plan.moving_bed && !plan.gauges.empty() ? read_arrivals(out / l.folder / "envelope.dat")
                                                : std::vector<std::pair<double, double>>();
    for (std::size_t g = 0; g < plan.gauges.size(); ++g) {
        const gauge_figures f =
            read_gauge(out / l.folder / ("gauge_" + plan.gauges[g] + ".dat"), plan.arrival_level, plan.extremes_after);
        // The two slots of gauge g follow the summary's figures in the order laid down by
        // quantities_of.
        l.values[summary_columns.size() + 2 * g] = f.highest;
        l.values[summary_columns.size() + 2 * g + 1] = plan.moving_bed ? arrival_at(arrivals, plan.gauge_x[g]) : f.arrival;
    }
    return l;
}

// A figure as the run's own files hold it: single precision, by the
// project's digit algorithm; empty where there is none.
std::string figure_text(double v) {
    // The narrowing comes before the digits are formed, so a figure read from a run's file is
    // written here at the precision it had there.
    const float f = static_cast<float>(v);
    if (!std::isfinite(f)) return {};
    return format_list_real(f);
}

// JSON has no NaN, so a missing figure becomes null and the document stays readable by any parser.
std::string json_figure(double v) {
    const std::string t = figure_text(v);
    return t.empty() ? "null" : t;
}

std::string json_figure(const std::optional<double>& v) { return v ? json_figure(*v) : "null"; }


// The levels of one solver, by index into plan.levels, coarsest first.
std::vector<std::size_t> levels_of(const study_plan& plan, const std::string& solver) {
    // Coarsest first holds because plan_study appends the levels of each solver in rising order.
    // Callers rely on it when they take the last index as the finest grid.
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < plan.levels.size(); ++i)
        if (plan.levels[i].solver == solver) idx.push_back(i);
    return idx;
}

// The pointer refers into r.estimates and is valid only while r is. Callers dereference it without
// a test, which needs one estimate for every solver and quantity, as estimates_of makes them.
const quantity_estimate* estimate_for(const study_result& r, const std::string& solver, std::size_t q) {
    for (const quantity_estimate& e : r.estimates)
        if (e.solver == solver && e.quantity == q) return &e;
    return nullptr;
}

// The solvers' values of quantity q on their finest levels.
std::optional<convergence::spread> finest_spread(const study_result& r, std::size_t q) {
    // A spread needs at least two solvers. Without it the CSV column stays empty and the JSON list
    // has no entries.
    if (r.plan.solvers.size() < 2) return std::nullopt;
    std::vector<double> finest;
    for (const std::string& s : r.plan.solvers) finest.push_back(r.levels[levels_of(r.plan, s).back()].values[q]);
    return convergence::spread_of(finest.data(), static_cast<int>(finest.size()));
}

// Takes a fraction, not a percentage: 0.012 becomes 1.2 %.
std::string percent_text(double fraction) { return significant_text(100.0 * fraction, 2) + " %"; }

}  // namespace

study_plan plan_study(const study_request& req) {
    if (req.levels < 3) throw sweep_error("--levels: at least 3 grids are needed for an order, got " + std::to_string(req.levels));
    // A ratio of 1 or less would not refine, and written this way the test refuses NaN as well.
    if (!(req.ratio > 1.0) || !std::isfinite(req.ratio))
        throw sweep_error("--ratio: must be a number > 1, got " + shortest_text(req.ratio));
    // The tolerance is held as a fraction, but the message gives it in percent, as the option is
    // stated.
    if (!(req.tolerance > 0.0) || !std::isfinite(req.tolerance))
        throw sweep_error("--tolerance: must be a number > 0, got " + shortest_text(req.tolerance * 100.0));
    // Bounds the factor of the finest level, which also catches a power that overflows to
    // infinity. At ratio 2, 30 levels pass with 2^29, about 5.4e8, and 31 are refused.
    if (!(std::pow(req.ratio, req.levels - 1) <= 1e9))
        throw sweep_error("--levels: " + std::to_string(req.levels) + " levels at --ratio " + shortest_text(req.ratio) +
                          " refine the grid more than 1e9 times");
    study_plan plan;
    plan.request = req;
    plan.solvers = req.solvers;
    for (std::size_t i = 0; i < plan.solvers.size(); ++i) {
        const std::string& s = plan.solvers[i];
        if (!scenario::value_in(scenario::model_kind_names, s))
            throw sweep_error("--solvers: unknown solver " + scenario::toml_string(s) + " (expected runup, linear4, fv or sgn)");
        // Only the names before this one are searched. A repeated solver has to be refused because
        // levels_of selects by name and would mix the levels of both into one series.
        if (std::find(plan.solvers.begin(), plan.solvers.begin() + static_cast<std::ptrdiff_t>(i), s) !=
            plan.solvers.begin() + static_cast<std::ptrdiff_t>(i))
            throw sweep_error("--solvers: the solver " + scenario::toml_string(s) + " is given twice");
    }
    std::vector<std::string> sets = req.sets;
    {
        // A first reading with the caller's settings only, to learn which outputs are on and which
        // solver the scenario names. What is added to sets here applies to every level of the
        // study.
        const scenario::scenario given = scenario::read_scenario(req.base, sets);
        // The gauges are read from their text files.
        if (!given.output.text_enabled && !given.output.gauges.empty())
            sets.push_back(given.output.netcdf_enabled ? "output.format=[\"text\", \"netcdf\"]" : "output.format=[\"text\"]");
        if (plan.solvers.empty()) plan.solvers.emplace_back(scenario::name_of(given.model.kind));
    }
    // Taken from the request and not from the plan, whose list is never empty by now: a solver
    // that came from the scenario itself needs no model.kind setting.
    const bool vary_kind = !req.solvers.empty();
    const bool several = plan.solvers.size() > 1;
    std::vector<assignments> runs;
    for (const std::string& solver : plan.solvers) {
        std::vector<std::string> solver_sets = sets;
        if (vary_kind) solver_sets.push_back("model.kind=" + solver);
        const std::string label = several ? solver : std::string();
        // The scenario is resolved again for each solver, and its levels are derived from this
        // reading, so that the choice between a fixed and an adaptive step is the one that applies
        // under that solver.
        const scenario::scenario sc = read_level(req, solver_sets, level_name(label, 1, req.levels));
        // Gauges, seafloor motion and arrival settings are taken once, from the first solver, and
        // then used in reading the results of all runs.
        if (runs.empty()) {
            for (const scenario::gauge_settings& g : sc.output.gauges) {
                plan.gauges.push_back(g.name);
                plan.gauge_x.push_back(g.x);
            }
            plan.moving_bed = sc.seafloor.kind != scenario::source_kind::none;
            plan.arrival_level = sc.output.arrival_level;
            plan.extremes_after = sc.output.extremes_after;
        }
        for (int k = 0; k < req.levels; ++k) {
            const std::string where = level_name(label, k + 1, req.levels);
            assignments a = level_sets(sc, req, k, where);
            if (vary_kind) a.insert(a.begin(), {"model.kind", solver});
            std::vector<std::string> level_sets_text = sets;
            for (const auto& [key, value] : a) level_sets_text.push_back(key + "=" + value);
            // Every level is read in full before anything runs, so a grid that is refused is
            // reported at once with its level. The cells, dx and memory kept in the plan come from
            // this reading and not from the scaled numbers.
            const scenario::scenario at = read_level(req, level_sets_text, where);
            plan.levels.push_back({solver, k + 1, at.grid.nodes, at.grid.dx, runner::memory_needed(at)});
            // The axes below take their keys from the first run and their values by position from
            // the others, so every run must set the same keys in the same order. The values may
            // differ.
            if (!runs.empty() && (runs.front().size() != a.size() ||
                                  !std::equal(a.begin(), a.end(), runs.front().begin(),
                                              [](const auto& x, const auto& y) { return x.first == y.first; })))
                throw sweep_error("--solvers: " + where + " is refined by other keys than " +
                                  level_name(plan.solvers.front(), 1, req.levels) +
                                  " (a fixed and an adaptive time step): study the solvers one at a time");
            runs.push_back(std::move(a));
        }
    }
    plan.quantities = quantities_of(plan.gauges);
    std::vector<axis> axes;
    // Turns the table of runs on its side: axis j lists the value of key j in every run, so
    // position i along all axes together describes run i. Two solvers with three levels give six
    // values per axis, to be stepped through together and not combined.
    for (std::size_t j = 0; j < runs.front().size(); ++j) {
        axis ax;
        ax.key = runs.front()[j].first;
        for (const assignments& a : runs) ax.values.push_back(a[j].second);
        ax.written = ax.key + " (a level of the convergence study)";
        axes.push_back(std::move(ax));
    }
    // Only the settings common to all runs are passed as sets; what differs between levels is in
    // the axes.
    plan.def = define(req.base, sets, std::move(axes), true);
    return plan;
}

// Gives one estimate per solver and quantity, solver by solver, even where values are missing,
// because estimate_for expects to find each pair.
std::vector<quantity_estimate> estimates_of(const study_plan& plan, const std::vector<level_outcome>& levels) {
    std::vector<quantity_estimate> out;
    convergence::rules rules;
    rules.ratio = plan.request.ratio;
    rules.tolerance = plan.request.tolerance;
    for (const std::string& s : plan.solvers) {
        const std::vector<std::size_t> idx = levels_of(plan, s);
        const std::size_t n = idx.size();
        for (std::size_t q = 0; q < plan.quantities.size(); ++q) {
            quantity_estimate e;
            e.solver = s;
            e.quantity = q;
            // Only the three finest levels enter the estimate: with five levels these are 3, 4 and
            // 5. plan_study's minimum of three keeps n - 3 from wrapping below zero. Coarser
            // levels still appear in the tables.
            e.estimate = convergence::estimate_of(levels[idx[n - 3]].values[q], levels[idx[n - 2]].values[q],
                                                  levels[idx[n - 1]].values[q], rules);
            out.push_back(e);
        }
    }
    return out;
}

// Limits the runs at a time to what memory can hold. Adding up the largest needs first covers the
// worst case, since no other choice of as many runs needs more. Needs of 4, 2 and 1 GB in 6 GB
// allow two jobs.
int jobs_within(const study_plan& plan, int jobs, std::uint64_t available) {
    std::vector<std::uint64_t> needs;
    for (const study_level& l : plan.levels) needs.push_back(l.memory);
    std::sort(needs.begin(), needs.end(), std::greater<>());
    int fit = 0;
    std::uint64_t sum = 0;
    for (const std::uint64_t n : needs) {
        // The needs are unsigned, so the sum is held to the available amount before it is
        // subtracted; otherwise the difference could wrap to a huge number and let every run fit.
        if (n > available - std::min(sum, available)) break;
        sum += n;
        ++fit;
    }
    // At least one job is kept even where the largest run alone does not fit or a count below 1
    // was asked for.
    return std::max(1, std::min(jobs, fit));
}

// Runs the sweep first and judges afterwards from the folders it left, so failed runs become
// levels without values instead of ending the study.
study_result run_study(const study_plan& plan, const fs::path& out, const sweep_options& options) {
    study_result r;
    r.plan = plan;
    sweep_options within = options;
    within.jobs = jobs_within(plan, options.jobs, runner::memory_available());
    r.sweep = run_sweep(plan.def, out, within);
    // A stopped sweep returns with levels and estimates empty. Callers must look at stopped_by
    // before they pass the result to the functions below, which index both.
    if (r.sweep.stopped_by != 0) return r;
    for (std::size_t i = 0; i < plan.levels.size(); ++i) r.levels.push_back(outcome_of(plan, out, i));
    r.estimates = estimates_of(plan, r.levels);
    // A failure to write the two tables is passed on as a run_failure, so callers need not know
    // the folder's own exception type.
    try {
        const output_folder folder(out);
        folder.replace_file("convergence.csv", convergence_csv(r));
        folder.replace_file("convergence.json", convergence_json(r));
    } catch (const output_failure& e) {
        throw runner::run_failure(e.what());
    }
    return r;
}

// Puts an estimate into words. It dereferences gci, order and extrapolated without a test where
// the verdict implies them, so a converged estimate based on an order, or a slowly converging one,
// must carry all three. The others fall back to 0 or leave the figure out where it may be missing.
std::string verdict_text(const convergence::estimate& e, const std::string& unit, double tolerance) {
    const auto value = [&](double v) { return significant_text(v) + " " + unit; };
    switch (e.kind) {
    case convergence::verdict::converged:
        switch (e.basis) {
        case convergence::agreement::swing:
            return "converged within " + percent_text(*e.gci) + " (oscillating within the tolerance: no order)";
        case convergence::agreement::range:
            return "converged within " + percent_text(*e.gci) +
                   " (the three grids agree within the tolerance; their changes do not shrink: no order)";
        case convergence::agreement::finest_pair:
        case convergence::agreement::none:
            return "converged: the two finest grids agree (GCI " + percent_text(e.gci.value_or(0)) + ")";
        // The one basis that leaves the inner switch, to the text with order and extrapolated
        // value below it.
        case convergence::agreement::order: break;
        }
        return "converged within " + percent_text(*e.gci) + " (order " + significant_text(*e.order, 2) +
               ", extrapolated " + value(*e.extrapolated) + ")";
    case convergence::verdict::converging_slowly:
        return "converging slowly with order " + significant_text(*e.order, 2) + " (GCI " + percent_text(*e.gci) +
               ", above the " + percent_text(tolerance) + " tolerance; extrapolated " + value(*e.extrapolated) + ")";
    case convergence::verdict::oscillating:
        return "oscillating: the changes between the grids change sign (band " + value(e.band.value_or(0)) +
               ", " + percent_text(e.gci.value_or(0)) + "), no order";
    case convergence::verdict::diverging:
        // A positive order here means that the changes do shrink, but too slowly to count as
        // convergence; an order of 0 or less, or none, means that they do not shrink.
        if (e.order && *e.order > 0.0)
            return "diverging: the changes between the grids hardly shrink (order " + significant_text(*e.order, 2) +
                   ", below " + significant_text(convergence::rules{}.least_order) + ")";
        return std::string("diverging: the finest grids change it as much as the coarser ones or more") +
               (e.order ? " (order " + significant_text(*e.order, 2) + ")" : "");
    case convergence::verdict::undefined: break;
    }
    return "undefined: a level gives no value";
}

// Writes for each solver a block of rows: cells and dx, then the quantities, then the wall time.
// Every row has as many fields as the header, which is 3 + levels + 6, so three levels give 12
// columns.
std::string convergence_csv(const study_result& r) {
    const study_plan& p = r.plan;
    std::vector<std::string> header{"solver", "quantity", "unit"};
    for (int k = 1; k <= p.request.levels; ++k) header.push_back("level_" + std::to_string(k));
    for (const char* h : {"order", "extrapolated", "gci_percent", "band", "verdict", "solver_spread_percent"})
        header.emplace_back(h);
    std::string text;
    const auto line = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) text += ',';
            text += csv_field(fields[i]);
        }
        text += '\n';
    };
    // The scale turns the fraction of the gci into percent; the other figures pass with 1. A
    // missing value gives an empty field, not a zero.
    const auto optional_text = [](const std::optional<double>& v, double scale) {
        return v ? figure_text(scale * *v) : std::string();
    };
    line(header);
    for (const std::string& s : p.solvers) {
        const std::vector<std::size_t> idx = levels_of(p, s);
        const auto row = [&](const std::string& name, const std::string& unit, const auto& cell) {
            std::vector<std::string> fields{s, name, unit};
            for (const std::size_t i : idx) fields.push_back(cell(i));
            return fields;
        };
        const auto plain = [&](std::vector<std::string> fields) {
            // Rows without an estimate stop after their levels, so they are filled with empty
            // fields up to the header's width.
            fields.resize(header.size());
            line(fields);
        };
        plain(row("cells", "", [&](std::size_t i) { return std::to_string(p.levels[i].cells); }));
        plain(row("dx", "m", [&](std::size_t i) { return figure_text(p.levels[i].dx); }));
        for (std::size_t q = 0; q < p.quantities.size(); ++q) {
            std::vector<std::string> fields =
                row(p.quantities[q].name, p.quantities[q].unit, [&](std::size_t i) { return figure_text(r.levels[i].values[q]); });
            const convergence::estimate& e = estimate_for(r, s, q)->estimate;
            // The spread belongs to the quantity and not to one solver, so the same value appears
            // in the row of each solver.
            const std::optional<convergence::spread> sp = finest_spread(r, q);
            fields.push_back(optional_text(e.order, 1.0));
            fields.push_back(optional_text(e.extrapolated, 1.0));
            fields.push_back(optional_text(e.gci, 100.0));
            fields.push_back(optional_text(e.band, 1.0));
            fields.emplace_back(convergence::verdict_name(e.kind));
            fields.push_back(sp ? figure_text(100.0 * sp->relative) : std::string());
            line(fields);
        }
        plain(row("wall time", "s", [&](std::size_t i) { return figure_text(r.levels[i].wall_s); }));
    }
    return text;
}

// Builds the document by hand in a fixed order. Text values pass through json_string for quoting
// and figures through json_figure, so a missing one is written as null.
std::string convergence_json(const study_result& r) {
    const study_plan& p = r.plan;
    std::string j = "{\n  \"ratio\": " + json_figure(p.request.ratio) + ",\n  \"safety_factor\": " +
                    json_figure(convergence::rules{}.safety_factor) + ",\n  \"tolerance_percent\": " +
                    json_figure(100.0 * p.request.tolerance) + ",\n  \"quantities\": [";
    for (std::size_t q = 0; q < p.quantities.size(); ++q)
        j += std::string(q ? ", " : "") + "{\"name\": " + json_string(p.quantities[q].name) +
             ", \"key\": " + json_string(p.quantities[q].key) + ", \"unit\": " + json_string(p.quantities[q].unit) + "}";
    j += "],\n  \"levels\": [";
    for (std::size_t i = 0; i < p.levels.size(); ++i) {
        const study_level& l = p.levels[i];
        const level_outcome& o = r.levels[i];
        j += std::string(i ? "," : "") + "\n    {\"solver\": " + json_string(l.solver) + ", \"level\": " +
             std::to_string(l.level) + ", \"folder\": " + json_string(o.folder) + ", \"cells\": " +
             std::to_string(l.cells) + ", \"dx_m\": " + json_figure(l.dx) + ", \"status\": " +
             json_string(status_name(o.status)) + ", \"message\": " + json_string(o.message) +
             ", \"wall_time_s\": " + json_figure(o.wall_s) + ", \"warnings\": [";
        for (std::size_t w = 0; w < o.warnings.size(); ++w) j += std::string(w ? ", " : "") + json_string(o.warnings[w]);
        j += "]";
        // Each quantity becomes a member of the level's object under its own key. These keys
        // contain the gauge names, which is why they are quoted like any other text.
        for (std::size_t q = 0; q < p.quantities.size(); ++q)
            j += ", " + json_string(p.quantities[q].key) + ": " + json_figure(o.values[q]);
        j += "}";
    }
    j += "\n  ],\n  \"estimates\": [";
    for (std::size_t k = 0; k < r.estimates.size(); ++k) {
        const quantity_estimate& e = r.estimates[k];
        const quantity& q = p.quantities[e.quantity];
        j += std::string(k ? "," : "") + "\n    {\"solver\": " + json_string(e.solver) + ", \"quantity\": " +
             json_string(q.key) + ", \"order\": " + json_figure(e.estimate.order) + ", \"extrapolated\": " +
             json_figure(e.estimate.extrapolated) + ", \"gci_percent\": " +
             json_figure(e.estimate.gci ? std::optional<double>(100.0 * *e.estimate.gci) : std::nullopt) +
             ", \"band\": " + json_figure(e.estimate.band) + ", \"verdict\": " +
             json_string(convergence::verdict_name(e.estimate.kind)) + ", \"text\": " +
             json_string(verdict_text(e.estimate, q.unit, p.request.tolerance)) + "}";
    }
    j += "\n  ],\n  \"solver_spread\": [";
    // Quantities without a spread are skipped, so the index cannot tell whether a comma is due;
    // this flag records that an entry was written.
    bool any = false;
    for (std::size_t q = 0; q < p.quantities.size(); ++q) {
        const std::optional<convergence::spread> sp = finest_spread(r, q);
        if (!sp) continue;
        j += std::string(any ? "," : "") + "\n    {\"quantity\": " + json_string(p.quantities[q].key) +
             ", \"range\": " + json_figure(sp->range) + ", \"percent\": " + json_figure(100.0 * sp->relative) + "}";
        any = true;
    }
    // The empty path asks study_line for the verdict alone, without folder, failures or warnings,
    // which this document already holds level by level.
    j += std::string(any ? "\n  " : "") + "],\n  \"runup_verdict\": " + json_string(study_line(r, {})) + "\n}\n";
    return j;
}

// Lists one line for each run that did not complete, with its folder and message. The solver is
// named only when the study has several.
std::vector<std::string> level_failures(const study_result& r) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < r.levels.size(); ++i)
        if (r.levels[i].status != run_status::completed)
            lines.push_back(level_name(r.plan.solvers.size() > 1 ? r.plan.levels[i].solver : std::string(),
                                       r.plan.levels[i].level, r.plan.request.levels) +
                            " (" + r.levels[i].folder + "): " + r.levels[i].message);
    return lines;
}

// Makes the one-line summary of the study. It needs a finished result, with levels and estimates
// filled. An empty out leaves the part about grids and folder and the warnings at the end away.
std::string study_line(const study_result& r, const fs::path& out) {
    const study_plan& p = r.plan;
    const std::vector<std::string>& solvers = p.solvers;
    std::string line;
    if (!out.empty()) {
        const study_level& first = p.levels.front();
        // The range of cells and dx is that of the first solver only; the other solvers' grids are
        // not quoted.
        const study_level& last = p.levels[levels_of(p, first.solver).back()];
        line = "converge: " + std::to_string(p.request.levels) + " levels, " + std::to_string(first.cells) + " to " +
               std::to_string(last.cells) + " cells (dx " + significant_text(first.dx) + " to " +
               significant_text(last.dx) + " m), into " + out.string();
        if (const std::size_t failed = level_failures(r).size(); failed > 0)
            line += " (" + std::to_string(failed) + " of " + std::to_string(p.levels.size()) + " runs failed)";
        line += "; ";
    }
    for (std::size_t k = 0; k < solvers.size(); ++k) {
        const std::string& s = solvers[k];
        const std::size_t finest = levels_of(p, s).back();
        // Quantity 0 is the run-up by the order of quantities_of. If the finest run gave none, the
        // number is left out and the verdict alone is printed.
        const double runup = r.levels[finest].values[0];
        line += std::string(k ? "; " : "") + (solvers.size() > 1 ? s + ": " : "") + "run-up " +
                (std::isfinite(runup) ? significant_text(runup) + " m on the finest grid, " : std::string()) +
                verdict_text(estimate_for(r, s, 0)->estimate, "m", p.request.tolerance);
    }
    if (const std::optional<convergence::spread> sp = finest_spread(r, 0))
        line += "; the solvers' run-ups differ by " + significant_text(sp->range) + " m (" + percent_text(sp->relative) +
                ") on their finest grids";
    // A level whose run warns may not be trusted, however well the
    // levels agree: the study says so beside its verdict.
    std::size_t warned = 0;
    // Keeps each warning code once, in the order first met, while warned counts the runs. Three
    // runs that share one code give a count of 3 and a single code in the list.
    std::vector<std::string> codes;
    for (const level_outcome& o : r.levels) {
        if (!o.warnings.empty()) ++warned;
        for (const std::string& c : o.warnings)
            if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
    }
    if (warned > 0 && !out.empty()) {
        line += "; " + std::to_string(warned) + " of " + std::to_string(p.levels.size()) + " runs warn:";
        for (std::size_t k = 0; k < codes.size(); ++k) line += std::string(k ? ", " : " ") + codes[k];
        line += " (see their summary.json)";
    }
    return line;
}

}  // namespace longwave::sweep
