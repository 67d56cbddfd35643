// The grid-convergence study: the verdicts, orders, extrapolations and bands
// of made-up sequences; the levels a scenario is refined into; and the
// command end to end on a beach of 20 nodes, its resume, and its refusals.
#include "convergence_study.hpp"
#include "estimate.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace cv = longwave::convergence;
namespace sweep = longwave::sweep;
using longwave::testing::file_exists;
using longwave::testing::read_file;
using longwave::testing::run_result;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

// Plays two parts in the table below: as an input it is a level that gave no value, as an expected
// result it says the estimate must hold nothing. NaN compares unequal even to itself, so the
// checks have to ask std::isnan and can't compare with it.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

struct sequence_case {
    const char* what;
    double coarse, medium, fine;
    double ratio;
    double tolerance;
    cv::verdict verdict;
    // The logarithm to base ratio of |coarse - medium| / |medium - fine|. For 1.16, 1.04, 1.01
    // that is log2(0.12 / 0.03) = 2; for 1.0, 1.1, 1.3 the change doubles instead of shrinking and
    // the order is -1.
    double order;         // NaN: none
    // The finest value carried on to zero spacing: fine + (fine - medium) / (ratio^order - 1). For
    // 1.16, 1.04, 1.01 at order 2 this is 1.01 - 0.03 / 3 = 1.
    double extrapolated;  // NaN: none
    // A fraction of the finest value, to be set against the tolerance: 1.25 * 0.03 / 3 / 1.01 is
    // about 0.0124, converged at 0.02 but slow at 0.01. An oscillating row has no order to divide
    // by and takes half the range of the three values: 1.0, 1.2, 0.9 span 0.3, hence the 0.15.
    double gci;           // NaN: none
};

// f = f0 + c h^p on h = 4, 2, 1 (or 9, 3, 1 at ratio 3) gives back p and f0,
// and the index Fs |f2 - f1| / (r^p - 1) / |f1| with Fs = 1.25.
const sequence_case sequences[] = {
    {"second order from above", 1.16, 1.04, 1.01, 2, 0.02, cv::verdict::converged, 2, 1, 1.25 * 0.03 / 3 / 1.01},
    {"second order, index above the tolerance", 1.16, 1.04, 1.01, 2, 0.01, cv::verdict::converging_slowly, 2, 1,
     1.25 * 0.03 / 3 / 1.01},
    {"first order from below", 4.6, 4.8, 4.9, 2, 0.01, cv::verdict::converging_slowly, 1, 5, 1.25 * 0.1 / 4.9},
    {"second order at ratio 3", 2.081, 2.009, 2.001, 3, 0.01, cv::verdict::converged, 2, 2, 1.25 * 0.008 / 8 / 2.001},
    {"negative values, relative to their magnitude", -1.16, -1.04, -1.01, 2, 0.02, cv::verdict::converged, 2, -1,
     1.25 * 0.03 / 3 / 1.01},
    {"a finest value of 0: relative to the largest", 0.4, 0.1, 0.0, 2, 0.01, cv::verdict::converging_slowly,
     std::log2(3.0), -0.05, 1.25 * 0.1 / 2 / 0.4},
    {"oscillating", 1.0, 1.2, 0.9, 2, 0.01, cv::verdict::oscillating, none, none, 1.25 * 0.15 / 0.9},
    {"oscillating within the tolerance", 3.3124, 3.3326, 3.3322, 2, 0.01, cv::verdict::converged, none, none,
     1.25 * 0.0101 / 3.3322},
    {"growing differences", 1.0, 1.1, 1.3, 2, 0.01, cv::verdict::diverging, -1, none, none},
    {"equal differences: order 0", 1.0, 2.0, 3.0, 2, 0.01, cv::verdict::diverging, 0, none, none},
    {"differences that hardly shrink: order 0.0007", 3.0, 2.0, 1.0005, 2, 0.01, cv::verdict::diverging,
     std::log2(1.0 / 0.9995), none, none},
    {"order 0.15, just above the least: 1 - h^0.15 / 2", 1.0 - std::pow(4.0, 0.15) / 2, 1.0 - std::pow(2.0, 0.15) / 2,
     0.5, 2, 0.01, cv::verdict::converging_slowly, 0.15, 1.0, 1.25},
    {"the coarse pair equal, the finest not", 2.0, 2.0, 3.0, 2, 0.01, cv::verdict::diverging, none, none, none},
    {"equal values", 2.5, 2.5, 2.5, 2, 0.01, cv::verdict::converged, none, 2.5, 0},
    {"zero everywhere", 0.0, 0.0, 0.0, 2, 0.01, cv::verdict::converged, none, 0, 0},
    {"the finest pair equal", 3.0, 2.0, 2.0, 2, 0.01, cv::verdict::converged, none, 2, 0},
    {"differences of single-precision noise", 1.0000002, 1.0000001, 1.0, 2, 0.01, cv::verdict::converged, none, 1.0,
     1.25e-7},
    // Changes that do not shrink, all within the tolerance: a settled value
    // moved by a rounding at each level (the band Fs times the range), with
    // no order; beyond the tolerance they diverge.
    {"equal differences within the tolerance: no order", 1.0, 1.001, 1.002, 2, 0.01, cv::verdict::converged, none,
     none, 1.25 * 0.002 / 1.002},
    {"growing differences within the tolerance", 1.0, 1.000002, 1.000006, 2, 0.01, cv::verdict::converged, none, none,
     1.25 * 0.000006 / 1.000006},
    {"the coarse pair equal, the finest change within the tolerance", 5.0, 5.0, 5.00001, 2, 0.01,
     cv::verdict::converged, none, none, 1.25 * 0.00001 / 5.00001},
    {"an order below the least within the tolerance", 3.0, 3.001, 3.00199, 2, 0.01, cv::verdict::converged, none, none,
     1.25 * 0.00199 / 3.00199},
    {"equal differences whose range is a little beyond the tolerance", 1.0, 1.005, 1.01, 2, 0.01,
     cv::verdict::diverging, std::log2(0.005 / (1.01 - 1.005)), none, none},
    {"the coarse pair equal, the finest change beyond the tolerance", 5.0, 5.0, 5.05, 2, 0.01, cv::verdict::diverging,
     none, none, none},
    {"zero of both signs", -0.0, 0.0, -0.0, 2, 0.01, cv::verdict::converged, none, 0, 0},
    {"a value missing", 1.0, none, 1.0, 2, 0.01, cv::verdict::undefined, none, none, none},
    {"an infinite value", std::numeric_limits<double>::infinity(), 1.0, 1.0, 2, 0.01, cv::verdict::undefined, none,
     none, none},
};

// Turns the table's NaN into a demand that the optional is empty. Other values are compared within
// 1e-9 of their size, with 1e-9 itself as the floor for sizes below 1, so an expected 0 can still
// be met.
void expect_near_or_none(const std::optional<double>& got, double want, const char* what, const char* name) {
    if (std::isnan(want)) {
        // value_or keeps the message from dereferencing an optional that is empty, as it should be
        // here.
        EXPECT_FALSE(got.has_value()) << what << ": " << name << " " << got.value_or(0);
        return;
    }
    // Leaves this helper alone, not the calling test, so the remaining figures and sequences are
    // still checked. It must come before the dereference below.
    ASSERT_TRUE(got.has_value()) << what << ": no " << name;
    EXPECT_NEAR(*got, want, 1e-9 * std::max(1.0, std::fabs(want))) << what << ": " << name;
}

// Runs the table through estimate_of and checks the verdict, order, extrapolated value and index
// of each row, then that the band agrees with the index.
TEST(ConvergenceEstimate, VerdictOrderExtrapolationAndIndexOfMadeUpSequences) {
    for (const sequence_case& c : sequences) {
        // Ratio and tolerance are the two rules a row sets. The others keep their defaults, so the
        // factor 1.25 in the expected indices rests on the default safety factor.
        cv::rules r;
        r.ratio = c.ratio;
        r.tolerance = c.tolerance;
        const cv::estimate e = cv::estimate_of(c.coarse, c.medium, c.fine, r);
        // Compared by name so that a failure prints the verdicts as words.
        EXPECT_EQ(cv::verdict_name(e.kind), cv::verdict_name(c.verdict)) << c.what;
        expect_near_or_none(e.order, c.order, c.what, "order");
        expect_near_or_none(e.extrapolated, c.extrapolated, c.what, "extrapolated");
        // The index is loose at the noise floor, where it is the change itself.
        if (!std::isnan(c.gci) && c.gci < 1e-6) {
            // Unlike the assertions inside the helper, this one ends the whole test, and the rows
            // after it go unchecked. Rows expecting an index of 0 come this way too, since 0 is
            // below 1e-6; rows expecting none have NaN and take the other branch.
            ASSERT_TRUE(e.gci.has_value()) << c.what;
            EXPECT_NEAR(*e.gci, c.gci, 1e-7) << c.what;
        } else {
            expect_near_or_none(e.gci, c.gci, c.what, "gci");
        }
        // The value the index is relative to. A finest value of 0 can't be divided by, so the
        // largest magnitude stands in: for 0.4, 0.1, 0.0 the scale is 0.4, the index 1.25 * 0.1 /
        // 2 / 0.4 = 0.15625 and the band 0.0625.
        const double scale =
            c.fine != 0 ? std::fabs(c.fine) : std::max({std::fabs(c.coarse), std::fabs(c.medium), std::fabs(c.fine)});
        // The band is the index turned back into the unit of the values, so the two must agree
        // wherever both are given.
        if (e.gci && e.band) {
            EXPECT_NEAR(*e.band, *e.gci * scale, 1e-12) << c.what;
        }
    }
}

// The verdict's text says what a converged verdict rests on.
TEST(ConvergenceEstimate, EachConvergedVerdictSaysWhatItRestsOn) {
    const struct {
        double coarse, medium, fine;
        const char* text;
    } cases[] = {
        {1.16, 1.04, 1.01, "converged within 1.2 % (order 2, extrapolated 1 m)"},
        {3.0, 2.0, 2.0, "converged: the two finest grids agree (GCI 0 %)"},
        {3.3124, 3.3326, 3.3322, "converged within 0.38 % (oscillating within the tolerance: no order)"},
        {1.0, 1.001, 1.002,
         "converged within 0.25 % (the three grids agree within the tolerance; their changes do not shrink: no order)"},
        {5.0, 5.0, 5.5, "diverging: the finest grids change it as much as the coarser ones or more"},
    };
    // One tolerance of 2 % serves all five texts. The first sequence has an index of 1.24 %, so it
    // converges here though the same values are slow at 1 % in the table above; the last changes
    // by 0.5 in 5.5, about 9 %, and stays diverging.
    cv::rules r;
    r.tolerance = 0.02;
    for (const auto& c : cases)
        EXPECT_EQ(longwave::sweep::verdict_text(cv::estimate_of(c.coarse, c.medium, c.fine, r), "m", r.tolerance), c.text)
            << c.coarse << ", " << c.medium << ", " << c.fine;
}

// The relative spread is the range over the mean: 6.082 - 4.665 = 1.417, over a mean of 5.3735,
// about 26 %.
TEST(ConvergenceEstimate, SpreadOfTheSolversFinestValues) {
    const double two[] = {4.665, 6.082};
    const std::optional<cv::spread> s = cv::spread_of(two, 2);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->range, 1.417, 1e-12);
    EXPECT_NEAR(s->relative, 1.417 / 5.3735, 1e-12);
    // A missing value is left out before the range is taken. Here a single value remains, and one
    // value has no spread.
    const double one_missing[] = {4.665, none};
    EXPECT_FALSE(cv::spread_of(one_missing, 2));
    // With the missing value left out, 1 and 3 remain: range 2 over mean 2 gives exactly 1.
    const double three_with_missing[] = {1.0, none, 3.0};
    ASSERT_TRUE(cv::spread_of(three_with_missing, 3));
    EXPECT_DOUBLE_EQ(cv::spread_of(three_with_missing, 3)->relative, 1.0);
    // The mean is 0 as well, where a plain division would give NaN; agreement at 0 has to count as
    // a spread of 0.
    const double zeros[] = {0.0, 0.0};
    EXPECT_EQ(cv::spread_of(zeros, 2)->relative, 0.0);
}

// A beach of 20 nodes and 300 steps, a sine wave running up it past a gauge:
// the three levels together take a few milliseconds.
const std::string tiny_beach = R"(title = "tiny beach"
[model]
kind = "runup"
[grid]
nodes = 20
dx = 5.0
[time]
dt = 0.1
steps = 300
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.1
period = 10.0
[right]
kind = "wall"
[output]
format = ["netcdf"]
snapshot_interval = 10
snapshot_first = 10
gauges = [{ x = 30.0, name = "sea" }]
)";

// A line end at the close of the text adds no empty last line, so a message of one line counts as
// 1. The tests of failures and refusals rely on that when they count the lines of standard error.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Splits at every comma and knows nothing of quoting, so it suits rows whose fields hold no
// commas.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, ',')) out.push_back(f);
    // getline yields nothing after a final comma, so a row of 12 columns with an empty last one
    // would come back as 11. The empty field is put back here.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

// The row of convergence.csv for a solver and quantity.
std::vector<std::string> row_of(const std::string& table, const std::string& solver, const std::string& quantity) {
    // With three levels the columns the tests use are: 0 solver, 1 quantity, 3 to 5 the values
    // from coarsest to finest, 6 order, 7 extrapolated value, 9 band, 10 verdict and 11 the
    // solvers' spread in percent. Another number of levels would move those after the values.
    for (const std::string& l : lines(table)) {
        const std::vector<std::string> f = fields(l);
        if (f.size() > 2 && f[0] == solver && f[1] == quantity) return f;
    }
    // ADD_FAILURE records the failure but doesn't stop the test, and the caller gets an empty row.
    // Callers therefore use at(), which throws, or assert the size of 12 before indexing with [].
    ADD_FAILURE() << "no row " << solver << "," << quantity << " in\n" << table;
    return {};
}

// The tool run by a shell in dir, under the shell's `limit` (ulimit) when given.
run_result longwave(const std::string& dir, const std::vector<std::string>& args, const std::string& limit = {}) {
    // exec puts the tool in the shell's place, so the exit status is the tool's own, and a limit
    // set just before stays in force for it.
    std::string line = (limit.empty() ? std::string() : limit + "; ") + "exec '" + LONGWAVE_EXE + "'";
    // Single quotes keep the shell from touching brackets, commas and double quotes in an
    // argument. An argument must not itself hold a single quote, which would end the quoting
    // early.
    for (const std::string& a : args) line += " '" + a + "'";
    // execl returns only when it fails. The child then leaves with 127, the shell's own status for
    // a command it can't run, and by _exit, so that it doesn't run the test program's exit
    // handlers or flush its buffers a second time.
    return longwave::testing::run_program("/bin/sh", dir, [&] {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    });
}

// Gives the text after the first line that starts with the key and " = ", whatever table it stands
// in, so a key found in two tables yields the earlier one. Asking for dx doesn't match dx_min,
// because the " = " must follow at once. A trailing comment is cut: "dx = 2.5 # m" gives "2.5".
// Strings keep their quotes, and an absent key gives an empty text.
std::string value_of(const std::string& toml, const std::string& key) {
    for (const std::string& l : lines(toml))
        if (l.rfind(key + " = ", 0) == 0) return l.substr(key.size() + 3, l.find(" #") == std::string::npos ? std::string::npos : l.find(" #") - key.size() - 3);
    return {};
}

// Reads the first two columns, time and level, and passes over blank and # lines. A series without
// rows gives -1e30, which no level in the table will equal.
double highest_in_series(const std::string& series) {
    double highest = -1e30;
    for (const std::string& l : lines(series)) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream in(l);
        double t = 0, level = 0;
        in >> t >> level;
        highest = std::max(highest, level);
    }
    return highest;
}

TEST(ConvergeCommand, RunsEachLevelRefinedAndWritesTheEstimates) {
    temp_dir dir;
    write_file(dir.file("beach.toml"), tiny_beach);
    const run_result r = longwave(dir.path(), {"converge", "beach.toml", "--out", "study", "--jobs", "3", "--quiet"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("converge: 3 levels, 20 to 77 cells (dx 5 to 1.25 m), into study; run-up "), std::string::npos)
        << r.out;
    // Each level's grid and step divided alike, the records at the same times;
    // the gauges written as text whatever the format asked.
    const struct {
        // Held as text because they are compared with the resolved scenario as written, "5.0" and
        // not "5". Refining multiplies the intervals, not the nodes: 19, 38 and 76 intervals make
        // 20, 39 and 77 nodes. Steps times dt stays 30 s, and interval times dt stays 1 s, so the
        // levels cover the same time and record at the same moments.
        const char* folder;
        const char* nodes;
        const char* dx;
        const char* dt;
        const char* steps;
        const char* interval;
    } levels[] = {{"0001", "20", "5.0", "0.1", "300", "10"},
                  {"0002", "39", "2.5", "0.05", "600", "20"},
                  {"0003", "77", "1.25", "0.025", "1200", "40"}};
    const std::string table = read_file(dir.file("study/convergence.csv"));
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string run = dir.file(std::string("study/runs/") + levels[k].folder);
        const std::string resolved = read_file(run + "/scenario.toml");
        EXPECT_EQ(value_of(resolved, "nodes"), levels[k].nodes) << resolved;
        EXPECT_EQ(value_of(resolved, "dx"), levels[k].dx);
        EXPECT_EQ(value_of(resolved, "dt"), levels[k].dt);
        EXPECT_EQ(value_of(resolved, "steps"), levels[k].steps);
        EXPECT_EQ(value_of(resolved, "snapshot_interval"), levels[k].interval);
        EXPECT_TRUE(file_exists(run + "/results.nc"));
        // The level's figures are its own summary's and gauge's.
        const std::string summary = read_file(run + "/summary.json");
        // Kept as text and looked up in summary.json digit for digit. The comma closing the search
        // text stops a shorter number from matching the start of a longer one.
        const std::string runup = row_of(table, "runup", "run-up").at(3 + k);
        EXPECT_NE(summary.find("\"elevation_m\": " + runup + ","), std::string::npos) << runup << "\n" << summary;
        // The table and the gauge file need not print a level with the same number of digits, so
        // both are rounded to single precision before they are compared.
        EXPECT_EQ(static_cast<float>(std::stod(row_of(table, "runup", "gauge sea highest level").at(3 + k))),
                  static_cast<float>(highest_in_series(read_file(run + "/gauge_sea.dat"))));
        EXPECT_EQ(row_of(table, "runup", "cells").at(3 + k), levels[k].nodes);
    }
    const std::string json = read_file(dir.file("study/convergence.json"));
    for (const char* part : {"\"ratio\": 2.00000000", "\"safety_factor\": 1.25000000", "\"folder\": \"runs/0003\"",
                             "\"quantity\": \"gauge_sea_arrival_s\"", "\"runup_verdict\": \"run-up "})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    // The same command again keeps every level and writes the same study.
    const run_result again = longwave(dir.path(), {"converge", "beach.toml", "--out", "study", "--quiet"});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.out.find("3 of 3 levels complete already, kept"), std::string::npos) << again.out;
    // The whole table is compared, not just some rows: a study put together from kept runs must
    // read exactly like the one that made them.
    EXPECT_EQ(read_file(dir.file("study/convergence.csv")), table);
}

// Under a moving seafloor each level's gauge arrives as the nodes around it
// do (at their leading wave's crest or trough, from envelope.dat), not at
// its level's first departure, which over the source is the ground's own
// rise within the first second: a gauge over the fault at the first record
// step, one on a node of the beach at that node's arrival, one between two
// nodes between theirs.
TEST(ConvergeCommand, UnderAMovingSeafloorAGaugeArrivesAsItsNodesDo) {
    temp_dir dir;
    write_file(dir.file("fault.toml"), R"([model]
kind = "fv"
cfl = 0.9
[grid]
nodes = 561
dx = 250.0
[time]
dt = 5.0
duration = 1200.0
[bathymetry]
kind = "plane_beach"
offshore_depth = 1500.0
flat_length = 100000.0
slope = 0.05
[source]
kind = "okada"
top_x = 20000.0
top_depth = 3000.0
dip = 15.0
width = 30000.0
slip = 3.0
rise_time = 20.0
[left]
kind = "radiating"
[right]
kind = "wall"
[output]
format = ["text"]
gauges = [{ x = 30000.0, name = "fault" }, { x = 120000.0, name = "beach" }, { x = 120100.0, name = "between" }]
)");
    const run_result r = longwave(dir.path(), {"converge", "fault.toml", "--out", "study", "--jobs", "3", "--quiet"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::string table = read_file(dir.file("study/convergence.csv"));
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k + 1);
        // Built afresh for each level from envelope.dat, whose columns 0 and 6 of the seven read
        // are the node's position and its arrival.
        std::vector<std::pair<double, double>> nodes;  // x, arrival
        for (const std::string& l : lines(read_file(dir.file("study/runs/000" + std::to_string(k + 1) + "/envelope.dat")))) {
            if (l.empty() || l[0] == '#') continue;
            std::istringstream in(l);
            std::vector<double> v(7);
            for (double& c : v) in >> c;
            nodes.emplace_back(v[0], v[6]);
        }
        // The first node at or beyond x, which takes the rows to be in order of rising x. With
        // none that far it returns the number of nodes, which is not a valid index.
        const auto node_at = [&](double x) {
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i].first >= x) return i;
            return nodes.size();
        };
        const auto arrival = [&](const char* gauge) {
            return std::stod(row_of(table, "fv", std::string("gauge ") + gauge + " arrival").at(3 + k));
        };
        // 5 s is the scenario's time.dt, the first record step, and it is the same on the three
        // levels.
        EXPECT_EQ(arrival("fault"), 5.0);
        // Spacings of 250, 125 and 62.5 m all put a node at exactly 120000 m, so its position can
        // be compared without a tolerance. 120100 m falls between nodes on each level: 120000 and
        // 120250, then 120000 and 120125, then 120062.5 and 120125.
        const std::size_t beach = node_at(120000.0), after = node_at(120100.0);
        ASSERT_EQ(nodes[beach].first, 120000.0);
        // The ground has stopped rising after 20 s, so an arrival beyond 500 s can't be its own
        // movement and must be the wave reaching the beach.
        EXPECT_GT(nodes[beach].second, 500.0);
        EXPECT_EQ(arrival("beach"), nodes[beach].second);
        // Linear interpolation between the nodes on either side of the gauge. On the first level
        // the weight is 100 / 250 = 0.4, on the second 100 / 125 = 0.8, on the third 37.5 / 62.5 =
        // 0.6.
        const auto [x0, a0] = nodes[after - 1];
        const auto [x1, a1] = nodes[after];
        EXPECT_NEAR(arrival("between"), a0 + (120100.0 - x0) / (x1 - x0) * (a1 - a0), 1e-3);
    }
}

TEST(ConvergeCommand, LevelsWhoseRunsWarnAreNamedBesideTheVerdict) {
    // The tiny beach's 10 s wave has 6 and 12 points per wavelength on the
    // two coarser levels, 25 on the finest; a 40 s wave has enough on each.
    const struct {
        // In 1 m of water a long wave travels about 3.13 m/s, so a period of 10 s is about 31 m
        // long: 6 cells of 5 m, 12 of 2.5 m, 25 of 1.25 m. At 40 s the wave is four times as long
        // and the coarsest grid already has 25.
        const char* period;
        const char* said;  // in the closing line; nothing where empty
        const char* warnings[3];
    } cases[] = {{"10", "; 2 of 3 runs warn: resolution (see their summary.json)",
                  {"[\"resolution\"]", "[\"resolution\"]", "[]"}},
                 {"40", "", {"[]", "[]", "[]"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        temp_dir dir;
        write_file(dir.file("beach.toml"), tiny_beach);
        const run_result r = longwave(dir.path(), {"converge", "beach.toml", "--out", "study", "--quiet", "--set",
                                                   std::string("left.period=") + c.period});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        if (*c.said) {
            // Matched at the very end of the output, so the warning must close the line and
            // nothing may follow it.
            EXPECT_TRUE(r.out.ends_with(std::string(c.said) + "\n")) << r.out;
        } else {
            EXPECT_EQ(r.out.find("warn"), std::string::npos) << r.out;
        }
        const std::string json = read_file(dir.file("study/convergence.json"));
        for (int k = 0; k < 3; ++k) {
            const std::string level = "\"folder\": \"runs/000" + std::to_string(k + 1) + "\"";
            const std::size_t at = json.find(level);
            ASSERT_NE(at, std::string::npos) << json;
            // The level's entry is cut from its folder to the next closing brace. This works as
            // long as the warnings follow the folder in the same object with no nested object
            // between them; otherwise another level's warnings could be read.
            const std::string entry = json.substr(at, json.find('}', at) - at);
            EXPECT_NE(entry.find(std::string("\"warnings\": ") + c.warnings[k]), std::string::npos) << entry;
        }
    }
}

TEST(ConvergeCommand, EachSolverStudiedAlikeWithTheirSpreadAtTheFinestLevel) {
    temp_dir dir;
    write_file(dir.file("beach.toml"), tiny_beach);
    const run_result r =
        longwave(dir.path(), {"converge", "beach.toml", "--out", "study", "--solvers", "runup,fv", "--quiet"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("; fv: run-up "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the solvers' run-ups differ by "), std::string::npos) << r.out;
    const std::string table = read_file(dir.file("study/convergence.csv"));
    const std::vector<std::string> runup = row_of(table, "runup", "run-up"), fv = row_of(table, "fv", "run-up");
    ASSERT_EQ(runup.size(), 12u);
    ASSERT_EQ(fv.size(), 12u);
    const double a = std::stod(runup[5]), b = std::stod(fv[5]);
    // Column 11 is the difference of the two finest run-ups over the mean of their magnitudes, in
    // percent. Both rows carry the same figure, as it belongs to the pair and not to one solver.
    EXPECT_NEAR(std::stod(runup[11]), 100.0 * std::fabs(a - b) / ((std::fabs(a) + std::fabs(b)) / 2), 1e-4);
    EXPECT_EQ(runup[11], fv[11]);
    // Runs are numbered through the solvers in the order given: 0001 to 0003 for runup, 0004 to
    // 0006 for fv, so 0006 is the finest level of fv.
    EXPECT_NE(read_file(dir.file("study/runs/0006/scenario.toml")).find("kind = \"fv\""), std::string::npos);
}

// The analytic solitary run-up R/d = 0.091 (H/d = 0.019 on a 1:19.85 beach,
// no friction) at d/10, d/20 and d/40, with the validation case's dry limit
// of 1e-4 d (the run-up is the shoreline under 1e-3 d of water): the finite
// volumes converge at an order near 1.4, and their extrapolated run-up lies
// within its band of the exact value.
const std::string solitary_beach = R"(title = "solitary wave on a plane beach, d/10"
[model]
kind = "fv"
dry_limit = 1e-4
[grid]
nodes = 651
dx = 0.1
[time]
dt = 0.02494339284430082
steps = 1280
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.15
slope = 0.05037783375314861
[initial]
kind = "solitary"
height = 0.019
crest = 21.90244342784575
[left]
kind = "radiating"
[right]
kind = "wall"
[output]
format = ["text"]
)";

TEST(ConvergeCommand, ExtrapolatedSolitaryRunupLiesWithinItsBandOfTheExactValue) {
    temp_dir dir;
    write_file(dir.file("solitary.toml"), solitary_beach);
    const run_result r = longwave(dir.path(), {"converge", "solitary.toml", "--out", "study", "--quiet"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const std::vector<std::string> runup = row_of(read_file(dir.file("study/convergence.csv")), "fv", "run-up");
    ASSERT_EQ(runup.size(), 12u);
    // The water is 1 m deep, so the run-up in metres is also R/d and can be set against 0.091
    // directly.
    const double order = std::stod(runup[6]), extrapolated = std::stod(runup[7]), band = std::stod(runup[9]);
    EXPECT_EQ(runup[10], "converged");
    EXPECT_GT(order, 1.0);
    EXPECT_LT(order, 2.5);
    EXPECT_LE(std::fabs(extrapolated - 0.091), band) << extrapolated << " +- " << band;
    // The band is a finite-grid figure, not a blanket: a few times the gap.
    EXPECT_LT(band, 0.01 * 0.091);
}

// Unequal cells, a narrowing at 40 m, and a fixed step.
const std::string edges_channel = R"(title = "edges"
[model]
kind = "fv"
[grid]
spacing = "edges"
edges = [0.0, 10.0, 20.0, 30.0, 40.0, 45.0, 50.0, 55.0]
[time]
dt = 0.1
steps = 20
[bathymetry]
kind = "flat"
depth = 1.0
[left]
kind = "sine"
amplitude = 0.01
period = 5.0
[right]
kind = "wall"
[output]
format = ["text"]
)";

// The edges of a resolved scenario's grid, as numbers.
std::vector<double> edges_of(const std::string& toml) {
    // The 9 is the length of "edges = [", so the text cut out starts at the first number and stops
    // before the bracket. std::stod skips the blanks after the commas. A scenario without edges
    // gives an empty list.
    const std::size_t start = toml.find("edges = [");
    if (start == std::string::npos) return {};
    std::vector<double> edges;
    std::istringstream in(toml.substr(start + 9, toml.find(']', start) - start - 9));
    std::string item;
    while (std::getline(in, item, ',')) edges.push_back(std::stod(item));
    return edges;
}

TEST(ConvergeCommand, CellsGivenByEdgesAreSplitAndGeneratedGridsRefinedByTheirFinestSpacing) {
    temp_dir dir;
    write_file(dir.file("edges.toml"), edges_channel);
    ASSERT_EQ(longwave(dir.path(), {"converge", "edges.toml", "--out", "edges", "--quiet"}).exit_status, 0);
    const std::vector<double> given{0.0, 10.0, 20.0, 30.0, 40.0, 45.0, 50.0, 55.0};
    for (int level = 1; level <= 3; ++level) {
        // 1, 2 and 4 parts per cell. The cell from 0 to 10 becomes 0, 2.5, 5, 7.5 at the third
        // level. Halves and quarters of these edges are exact in binary, which is why the lists
        // can be compared for equality.
        const int parts = 1 << (level - 1);
        std::vector<double> split;
        for (std::size_t i = 0; i + 1 < given.size(); ++i)
            for (int j = 0; j < parts; ++j) split.push_back(given[i] + (given[i + 1] - given[i]) * j / parts);
        split.push_back(given.back());
        const std::string resolved = read_file(dir.file("edges/runs/000" + std::to_string(level) + "/scenario.toml"));
        EXPECT_EQ(edges_of(resolved), split) << "level " << level;
        EXPECT_EQ(value_of(resolved, "steps"), std::to_string(20 * parts));
    }
    // The column gives the smallest cell: the 5 m ones cut in four, not the 10 m ones.
    EXPECT_EQ(row_of(read_file(dir.file("edges/convergence.csv")), "fv", "dx").at(5), "1.25000000");

    // A generated grid: its finest spacing divided, the rest of its rule kept;
    // an adaptive step (no time.dt) keeps its record steps.
    write_file(dir.file("generated.toml"), R"(title = "generated"
[model]
kind = "fv"
[grid]
spacing = "generated"
dx_min = 2.0
shallow_depth = 1.0
length = 200.0
[time]
duration = 10.0
steps = 10
[bathymetry]
kind = "plane_beach"
offshore_depth = 4.0
flat_length = 100.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.05
period = 5.0
[right]
kind = "wall"
[output]
format = ["text"]
)");
    ASSERT_EQ(longwave(dir.path(), {"converge", "generated.toml", "--out", "generated", "--quiet"}).exit_status, 0);
    const char* dx_min[] = {"2.0", "1.0", "0.5"};
    std::vector<std::string> cells = row_of(read_file(dir.file("generated/convergence.csv")), "fv", "cells");
    for (int level = 1; level <= 3; ++level) {
        const std::string resolved = read_file(dir.file("generated/runs/000" + std::to_string(level) + "/scenario.toml"));
        EXPECT_EQ(value_of(resolved, "dx_min"), dx_min[level - 1]);
        EXPECT_EQ(value_of(resolved, "shallow_depth"), "1.0");
        // A duration of 10 s over 10 record steps is 1 s on each level. With an adaptive step this
        // is the interval between records and not the solver's step, so it isn't divided with the
        // grid.
        EXPECT_EQ(value_of(resolved, "dt"), "1.0");
        EXPECT_EQ(value_of(resolved, "duration"), "10.0");
    }
    // Cells as the rule lays them: close to twice as many at each level.
    const double c1 = std::stod(cells.at(3)), c2 = std::stod(cells.at(4)), c3 = std::stod(cells.at(5));
    // Not exactly 2, because the generating rule fits a whole number of cells into a given length;
    // 5 % either way is allowed.
    EXPECT_NEAR(c2 / c1, 2.0, 0.1);
    EXPECT_NEAR(c3 / c2, 2.0, 0.1);
}

TEST(ConvergeCommand, LevelsThatFailLeaveTheirQuantitiesUndefinedAndStatus1) {
    temp_dir dir;
    write_file(dir.file("beach.toml"), tiny_beach);
    // A wave of 100 m outruns its step on every level: the guard stops each.
    const run_result r = longwave(dir.path(), {"converge", "beach.toml", "--out", "study", "--quiet", "--set",
                                               "left.amplitude=100"});
    // Status 1 means that the study ran but levels failed; a command refused before anything ran
    // gives 2, as the last test checks.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("longwave: level 1 of 3 (runs/0001): step 10 (t = 1 s): the flow's Courant number"),
              std::string::npos)
        << r.err;
    // One line for each failed level, three in all.
    EXPECT_EQ(lines(r.err).size(), 3u) << r.err;
    EXPECT_NE(r.out.find("(3 of 3 runs failed); run-up undefined: a level gives no value"), std::string::npos)
        << r.out;
    // The table is still written when no level succeeds: the row keeps its 12 columns, with empty
    // values and the verdict undefined.
    const std::vector<std::string> runup = row_of(read_file(dir.file("study/convergence.csv")), "runup", "run-up");
    ASSERT_EQ(runup.size(), 12u);
    EXPECT_EQ(runup[3], "");
    EXPECT_EQ(runup[10], "undefined");
    EXPECT_NE(read_file(dir.file("study/convergence.json")).find("\"status\": \"failed\""), std::string::npos);
}

TEST(ConvergeCommand, AStudyStoppedBySigintWritesNoEstimatesAndResumes) {
    temp_dir dir;
    write_file(dir.file("beach.toml"), tiny_beach);
    // Long enough that SIGINT finds the levels running: 800 to 3 197 nodes.
    std::vector<std::string> words{LONGWAVE_EXE, "converge", "beach.toml", "--out", "study", "--quiet", "--jobs", "1",
                                   "--set", "grid.nodes=800", "--set", "grid.dx=0.125", "--set", "time.dt=0.0025",
                                   "--set", "time.steps=20000", "--set", "bathymetry.flat_length=40.0",
                                   "--set", "output.gauges=[]"};
    const fs::path first = fs::path(dir.path()) / "study" / "runs" / "0001" / "scenario.toml";
    const run_result stopped = longwave::testing::run_program_until(
        LONGWAVE_EXE, dir.path(),
        [&words] { longwave::testing::exec_words(words); },
        SIGINT, [&] {
            // The overload with an error code doesn't throw while the file is still missing. It
            // then returns the largest value of its type, which is greater than 0, so the test of
            // ec is needed as well as the size. A non-empty scenario.toml shows that the first
            // level has started, and the signal waits for that.
            std::error_code ec;
            return fs::file_size(first, ec) > 0 && !ec;
        });
    // 128 plus 2, the number of SIGINT: the status a shell reports for a program ended by that
    // signal.
    EXPECT_EQ(stopped.exit_status, 130) << stopped.err;
    EXPECT_NE(stopped.out.find("sweep: stopped by SIGINT: "), std::string::npos) << stopped.out;
    EXPECT_FALSE(file_exists(dir.file("study/convergence.csv")));
    EXPECT_FALSE(file_exists(dir.file("study/convergence.json")));
    // The words without the program itself, which longwave() puts in front. The arguments must be
    // the same as before, since this is the study being resumed.
    std::vector<std::string> again(words.begin() + 1, words.end());
    const run_result resumed = longwave(dir.path(), again);
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("converge: 3 levels, 800 to 3197 cells"), std::string::npos) << resumed.out;
    EXPECT_TRUE(file_exists(dir.file("study/convergence.json")));
}

TEST(ConvergeCommand, LevelsRunAtOnceAsFarAsTheirMemoryGoes) {
    sweep::study_plan plan;
    // The levels differ here in their last member, the memory each needs.
    for (const std::uint64_t bytes : {100u, 200u, 400u, 800u}) plan.levels.push_back({"runup", 1, 5, 1.0, bytes});
    const struct {
        int jobs;
        std::uint64_t available;
        // The allowed number is how many of the largest levels fit together, since those may be
        // the ones running at once. 800 + 400 = 1200 exceeds 1000 but fits in 1300; 800 + 400 +
        // 200 = 1400 just fits in 1400. The number asked for is a ceiling, and 1 is the floor even
        // when 700 can't hold the largest level.
        int allowed;
    } cases[] = {{8, 1000, 1}, {8, 1300, 2}, {8, 1400, 3}, {8, 1500, 4}, {3, 1500, 3}, {8, 700, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(sweep::jobs_within(plan, c.jobs, c.available), c.allowed) << c.jobs << " jobs in " << c.available;
}

TEST(ConvergeCommand, RefusesWhatCannotBeStudiedWithOneLineAndNothingWritten) {
    temp_dir dir;
    write_file(dir.file("beach.toml"), tiny_beach);
    write_file(dir.file("edges.toml"), edges_channel);
    // The refusals come from level sizes worked out before anything runs. 19 intervals times 1.5
    // is 28.5. With 21 nodes the 20 intervals become 30, so the grid passes and the 51 steps,
    // 76.5, are what is refused. 200001 nodes doubled five times are 200000 * 32 + 1 = 6400001 at
    // level 6, too many for the memory limit set.
    const struct {
        std::vector<std::string> args;
        const char* limit;
        const char* message;
    } cases[] = {
        {{"beach.toml", "--levels", "2"}, "", "--levels: must be a whole number of at least 3, got 2"},
        {{"beach.toml", "--ratio", "1"}, "", "--ratio: must be a number > 1, got 1"},
        {{"beach.toml", "--ratio", "nan"}, "", "--ratio: must be a number > 1, got nan"},
        {{"beach.toml", "--ratio", "1.5"}, "", "level 2 of 3: grid.nodes: 19 intervals times 1.5 is not a whole number"},
        {{"beach.toml", "--set", "time.steps=51", "--ratio", "1.5", "--set", "grid.nodes=21"}, "",
         "level 2 of 3: time.steps: 51 steps times 1.5 is not a whole number"},
        {{"edges.toml", "--ratio", "1.5"}, "", "level 2 of 3: --ratio: cells given by their edges are split into a whole number of cells; got 1.5"},
        {{"beach.toml", "--solvers", "runup,runup"}, "", "--solvers: the solver \"runup\" is given twice"},
        {{"beach.toml", "--solvers", "runup,waves"}, "", "--solvers: unknown solver \"waves\""},
        {{"beach.toml", "--solvers", "runup,fv", "--set", "grid.geometry=radial"}, "", "grid.geometry: \"radial\" needs model kind \"fv\""},
        {{"beach.toml", "--set", "grid.nodes=200001", "--levels", "8"}, "ulimit -v 1000000",
         "level 6 of 8: --set grid.nodes=6400001: grid.nodes: a run of 6400001 nodes needs about"},
        {{"beach.toml", "--set", "grid.dxx=1"}, "", "grid.dxx: unknown key"},
        {{"beach.toml", "--tolerance", "0"}, "", "--tolerance: must be a number of percent > 0, got 0"},
    };
    for (const auto& c : cases) {
        // The address sanitizer reserves a huge range of virtual addresses at startup, so under
        // ulimit -v the tool would fail before it reached its own check.
        if (longwave::testing::under_address_sanitizer && *c.limit != '\0') continue;
        std::vector<std::string> args{"converge"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--out", "study", "--quiet"});
        const run_result r = longwave(dir.path(), args, c.limit);
        EXPECT_EQ(r.exit_status, 2) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.out, "");
        // The cases share one directory, so a study folder left behind by one of them would make
        // the later ones fail here too.
        EXPECT_FALSE(file_exists(dir.file("study"))) << c.message;
    }
}

}  // namespace
