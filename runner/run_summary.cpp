/*
 * Reduces the per-node level records to the run's two extremes and writes a filled run_summary out
 * as JSON text. summarise_levels only sets the highest and lowest fields, so it has to be called
 * before summary_json, which reads the summary and changes nothing. Levels are compared as the
 * stored floats in cm and become metres only as they are printed.
 */
#include "run_summary.hpp"

#include "float_discipline.hpp"
#include "number_format.hpp"
#include "run_loop.hpp"
#include "version.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace longwave::runner {

namespace {

constexpr double m_per_cm = 0.01;

// A figure as the text files hold it (single precision), or null where
// single precision cannot hold it: the summary is JSON whatever the run.
std::string json_number(double v) { return json_figure(v); }

std::string json_level(const level_record& r) {
    if (!r.seen) return "null";
    return "{\"value_m\": " + json_number(d(r.value_cm) * m_per_cm) + ", \"step\": " + std::to_string(r.step) +
           ", \"time_s\": " + json_number(r.time_s) + ", \"x_m\": " + json_number(r.x_m) + "}";
}

std::string json_shoreline(const shoreline_record& r) {
    // summary_json compares the result with this exact word before it adds a field to the object.
    if (!r.seen) return "null";
    return "{\"elevation_m\": " + json_number(d(r.z_cm) * m_per_cm) + ", \"x_m\": " + json_number(r.x_m) +
           ", \"time_s\": " + json_number(r.time_s) + ", \"step\": " + std::to_string(r.step) +
           ", \"inundation_m\": " + json_number(r.inundation_m) + "}";
}

}  // namespace

// The run's highest and lowest level of a wet interior node (nodes 2 to
// N-1), each with the first step and the first node that reached it.
void summarise_levels(const node_records& r, run_summary& s, double dt, const std::vector<double>& x_m) {
    // The bound is k + 1 < N because N is unsigned and N - 1 would wrap at zero; with fewer than
    // three nodes both extremes stay unseen.
    const std::size_t N = r.highest.size();
    for (std::size_t k = 1; k + 1 < N; ++k) {
        if (r.step_high[k] == 0) continue;  // never wet
        // Time is step times dt, which holds only for steps of equal length: step 200 at dt 0.05
        // gives 10 s.
        const auto at = [&](std::int64_t step) {
            return level_record{true, 0.0f, step, static_cast<double>(step) * dt, x_m[k]};
        };
        // The seen test comes first, or the initial 0 would beat levels that are all negative.
        // Equal levels go to the earlier step, and a full tie keeps the lower node: 12.5 cm at
        // node 5 in step 40 yields to node 9 in step 30, but not in step 40.
        if (!s.highest.seen || r.highest[k] > s.highest.value_cm ||
            (r.highest[k] == s.highest.value_cm && r.step_high[k] < s.highest.step)) {
            s.highest = at(r.step_high[k]);
            s.highest.value_cm = r.highest[k];
        }
        if (!s.lowest.seen || r.lowest[k] < s.lowest.value_cm ||
            (r.lowest[k] == s.lowest.value_cm && r.step_low[k] < s.lowest.step)) {
            s.lowest = at(r.step_low[k]);
            s.lowest.value_cm = r.lowest[k];
        }
    }
}

std::string summary_json(const run_summary& s) {
    std::string deep = json_shoreline(s.rundown_deep);
    // Position 1 is just past the opening brace, so depth_m becomes the first key.
    if (deep != "null") deep.insert(1, "\"depth_m\": " + json_number(s.rundown_deep_depth_m) + ", ");
    std::string status = "{\n  \"status\": \"" + std::string(status_name(s.status)) + "\"";
    // A complete run has neither key, so a reader should test status or partial first.
    if (s.status != run_status::complete)
        status += ",\n  \"reason\": " + json_string(s.reason) + ",\n  \"stopped_at\": {\"step\": " +
                  std::to_string(s.stopped_step) + ", \"time_s\": " + json_number(s.stopped_s) + "}";
    status += std::string(",\n  \"partial\": ") + (s.status == run_status::complete ? "false" : "true");
    return status + ",\n  \"runup\": " + json_shoreline(s.runup) + ",\n  \"rundown\": " + json_shoreline(s.rundown) +
           ",\n  \"rundown_deep_water\": " + deep +
           ",\n  \"highest_wet_level\": " + json_level(s.highest) + ",\n  \"lowest_wet_level\": " +
           json_level(s.lowest) + ",\n  \"max_courant\": " + json_number(s.max_courant) +
           ",\n  \"steps\": " + std::to_string(s.steps) + ",\n  \"simulated_s\": " + json_number(s.simulated_s) +
           ",\n  \"smallest_dt_s\": " + json_number(s.smallest_dt) + ",\n  \"largest_dt_s\": " +
           json_number(s.largest_dt) + ",\n  \"snapshots\": " + std::to_string(s.snapshots) +
           ",\n  \"wall_time_s\": " + json_number(s.wall_s) + ",\n  \"warnings\": " + warnings_json(s.warnings) +
           ",\n  \"version\": \"" + std::string(version) +
           "\",\n  \"commit\": \"" + std::string(commit) + "\"\n}\n";
}

std::string version_text() { return std::string("longwave ") + version + " (commit " + commit + ")"; }

}  // namespace longwave::runner
