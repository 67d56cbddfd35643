// Sweeps: the varied values and their order, the table and what it reads
// from a run folder, and the tool end to end: a sweep with failing runs and
// its resume, the refusal of another sweep in the same folder, runs that are
// the bytes of the same scenario run alone, and a plan run by GNU parallel
// and by the Slurm script whose collected table is the in-process one.
#include "definition.hpp"
#include "digest.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "sweep.hpp"
#include "table.hpp"
#include "nc_reader.hpp"
#include "test_support.hpp"
#include "writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sweep = longwave::sweep;
using longwave::testing::read_file;
using longwave::testing::run_result;
using longwave::testing::temp_dir;
using longwave::testing::write_file;

// execv does no PATH search and runs after the child has changed directory, so this has to be an
// absolute path.
const std::string longwave_exe = LONGWAVE_EXE;
const fs::path presets = fs::path(LONGWAVE_SOURCE_DIR) / "scenarios";

// A beach of 20 nodes and 50 steps: a run takes a millisecond. With
// time.dt=2 the Courant number is 1.25 (refused), 0.31 on grid.dx=20; with
// left.amplitude=100 the flow outruns its step (the stability guard stops it).
const std::string tiny_beach = R"(title = "tiny beach"
[model]
kind = "runup"
[grid]
nodes = 20
dx = 5.0
[time]
dt = 0.1
steps = 50
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.0
slope = 0.05
[initial]
kind = "rest"
[left]
kind = "sine"
amplitude = 0.1
period = 10.0
[right]
kind = "wall"
[output]
format = ["text"]
snapshot_interval = 10
snapshot_first = 10
)";

// Runs a program with arguments in dir, standard streams captured.
run_result run_in(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    return longwave::testing::run_program(words.front(), dir, [&words] { longwave::testing::exec_words(words); });
}

run_result longwave(const std::string& dir, std::vector<std::string> args) {
    // The executable goes in front because run_in takes the first word both as the program and as
    // argv[0].
    args.insert(args.begin(), longwave_exe);
    return run_in(dir, args);
}

run_result shell(const std::string& dir, const std::string& command) {
    // The command travels as one argument, so its quotes are read by this one shell and by nothing
    // before it.
    return run_in(dir, {"/bin/sh", "-c", command});
}

std::vector<std::string> lines(const std::string& text) {
    // getline yields no extra empty line after a final newline: "a\nb\n" and "a\nb" both give two
    // lines, and an empty text gives none. The size checks on standard error below rely on this to
    // mean one message.
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::string last_line(const std::string& text) {
    const std::vector<std::string> l = lines(text);
    // A program that printed nothing gives an empty string here, so the comparison fails with a
    // readable message instead of reading past the front of an empty vector.
    return l.empty() ? std::string() : l.back();
}

// The table without its last column, the wall time: the one figure that
// differs between two makings of the same run.
// The table without its column of wall times.
std::string without_wall_time(const std::string& table) {
    const std::vector<std::string> all = lines(table);
    if (all.empty()) return "";
    // A row's fields as written, a comma inside quotes kept in its field.
    const auto fields = [](const std::string& line) {
        std::vector<std::string> f(1);
        bool quoted = false;
        for (const char c : line) {
            if (c == '"') quoted = !quoted;
            if (c == ',' && !quoted) f.emplace_back();
            else f.back() += c;
        }
        return f;
    };
    const std::vector<std::string> header = fields(all[0]);
    const auto column = std::find(header.begin(), header.end(), "wall_time_s") - header.begin();
    std::string out;
    for (const std::string& line : all) {
        std::vector<std::string> f = fields(line);
        if (static_cast<std::size_t>(column) < f.size()) f.erase(f.begin() + column);
        for (std::size_t k = 0; k < f.size(); ++k) out += (k ? "," : "") + f[k];
        out += "\n";
    }
    return out;
}

std::string without_wall_time_line(const std::string& summary) {
    // Drops the whole line that holds the key, so any other figure written on that line would
    // escape the comparison too.
    std::string out;
    for (const std::string& line : lines(summary))
        if (line.find("\"wall_time_s\"") == std::string::npos) out += line + "\n";
    return out;
}

std::set<std::string> names_in(const fs::path& folder) {
    // Directory iteration has no fixed order; a set makes two listings comparable. Only direct
    // entries are listed, not the contents of subfolders.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Every file of a run folder equal to the other's, the wall time of the
// summary aside.
void expect_same_run(const fs::path& a, const fs::path& b) {
    // Compared first, so that each name read below exists on both sides. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(names_in(a), names_in(b)) << a << " and " << b;
    for (const std::string& name : names_in(a)) {
        const std::string x = read_file((a / name).string()), y = read_file((b / name).string());
        // The other files are compared inside EXPECT_TRUE, which keeps their whole contents out of
        // the failure message; the summary is compared with EXPECT_EQ, which shows the differing
        // line.
        if (name == "summary.json")
            EXPECT_EQ(without_wall_time_line(x), without_wall_time_line(y)) << a / name;
        else
            EXPECT_TRUE(x == y) << (a / name) << " differs from " << (b / name);
    }
}

// ------------------------------------------------------------ digest

TEST(SweepDigest, KnownSha256Values) {
    struct known {
        std::string text, digest;
    };
    // The lengths try the padding, which needs 9 bytes in blocks of 64. After 56 bytes it spills
    // into a second block; 112 bytes leave 48 in the second block, where it still fits; 1000000 is
    // exactly 15625 blocks, so the padding takes a block of its own.
    const std::vector<known> cases{
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message gives the length rather than the text, which for the last case is a million
    // characters.
    for (const known& c : cases) EXPECT_EQ(sweep::sha256_hex(c.text), c.digest) << c.text.size() << " bytes";
}

// ------------------------------------------------------------ --vary

TEST(SweepVary, ListsAndRanges) {
    struct good {
        std::string text, key;
        std::vector<std::string> values;
    };
    // A list is split at its commas, while START:STOP:COUNT is spaced by (STOP - START) / (COUNT -
    // 1): 150:1200:22 steps by 1050 / 21 = 50, and 1:0:3 steps down by 0.5. A count of 1 gives
    // START alone, with no division to make.
    const std::vector<good> cases{
        {"left.period=150,300", "left.period", {"150", "300"}},
        {" left.period = 150 , 300 ", "left.period", {"150", "300"}},
        {"initial.kind=solitary", "initial.kind", {"solitary"}},
        // Values as written: the reader, not the sweep, decides what they mean.
        {"time.dt=1e-1,0.10", "time.dt", {"1e-1", "0.10"}},
        {"x=0:1:3", "x", {"0", "0.5", "1"}},
        {"x=0.1:0.3:3", "x", {"0.1", "0.2", "0.3"}},
        {"x=1:0:3", "x", {"1", "0.5", "0"}},
        {"x=5:5:1", "x", {"5"}},
        {"left.period=150:1200:22", "left.period",
         {"150", "200", "250", "300", "350", "400", "450", "500", "550", "600", "650",
          "700", "750", "800", "850", "900", "950", "1000", "1050", "1100", "1150", "1200"}},
        // Commas and colons inside strings and lists belong to their value.
        {R"(output.format=["text","netcdf"],["text"])", "output.format", {R"(["text","netcdf"])", R"(["text"])"}},
        {R"(title="a,b:c:d",plain)", "title", {R"("a,b:c:d")", "plain"}},
        {R"(title="1:2:3")", "title", {R"("1:2:3")"}},
        {R"(title="say \",\"",'x,y')", "title", {R"("say \",\"")", "'x,y'"}},
    };
    for (const good& c : cases) {
        SCOPED_TRACE(c.text);
        const sweep::axis a = sweep::parse_vary(c.text);
        EXPECT_EQ(a.key, c.key);
        EXPECT_EQ(a.values, c.values);
        // The key and the values lose their surrounding blanks, but the written text keeps them,
        // as the second case shows.
        EXPECT_EQ(a.written, c.text);
    }
}

TEST(SweepVary, RangeValuesAreEvenlySpacedWithBothEndsExact) {
    // The step is 0.6 / 6 = 0.1. The ends are compared exactly, because adding up rounded steps
    // could miss 0.7 by a last digit; the values between them may be off by 1e-15.
    const std::vector<double> v = sweep::spaced_values(0.1, 0.7, 7);
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v.front(), 0.1);
    EXPECT_EQ(v.back(), 0.7);
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], 0.1 + 0.1 * static_cast<double>(i), 1e-15);
    // Each text reads back as its double: no digit lost.
    const sweep::axis a = sweep::parse_vary("x=0.1:0.7:7");
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(std::stod(a.values[i]), v[i]) << a.values[i];
}

TEST(SweepVary, BadTextsAreRefusedWithWhatIsWrong) {
    struct bad {
        std::string text, message;
    };
    // Each message is a fragment to be found in the error text, so a case pins down only the part
    // that tells its fault from the others.
    const std::vector<bad> cases{
        {"left.period", "--vary left.period: expected KEY=V1,V2,... or KEY=START:STOP:COUNT"},
        {"=1,2", "--vary =1,2: \"\" is not a scenario key"},
        {"left period=1", "\"left period\" is not a scenario key"},
        {"x=1,,2", "--vary x=1,,2: an empty value in the list"},
        {"x=", "an empty value in the list"},
        {"x=1:2:0", "COUNT of START:STOP:COUNT must be a whole number of at least 1"},
        {"x=1:2:2.5", "COUNT of START:STOP:COUNT must be a whole number"},
        {"x=a:2:3", "START and STOP of START:STOP:COUNT must be finite numbers"},
        {"x=1:inf:3", "START and STOP of START:STOP:COUNT must be finite numbers"},
        {"x=1:2:99999999", "COUNT above"},
    };
    for (const bad& c : cases) {
        // Written out instead of EXPECT_THROW because the text of the error is checked too. An
        // exception of another type is not caught here and fails the test.
        try {
            sweep::parse_vary(c.text);
            ADD_FAILURE() << c.text << " accepted";
        } catch (const sweep::sweep_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// ------------------------------------------------------------ runs and their order

class SweepDefinition : public ::testing::Test {
protected:
    // Runs before each test on a fresh fixture, so a test may overwrite files in its directory
    // without touching the next one.
    void SetUp() override { write_file(base.string(), tiny_beach); }
    // Parses each text into an axis, in the order given, which is the order that decides the
    // numbering of the runs. The sets are assignments shared by all runs. Nothing here makes a run
    // folder.
    sweep::definition define(const std::vector<std::string>& varies, bool zip = false,
                             const std::vector<std::string>& sets = {}) {
        std::vector<sweep::axis> axes;
        for (const std::string& v : varies) axes.push_back(sweep::parse_vary(v));
        return sweep::define(base, sets, axes, zip);
    }
    temp_dir dir;
    // Must stay below dir: members are initialised in order of declaration, and this one reads
    // dir.path().
    fs::path base = fs::path(dir.path()) / "tiny.toml";
};

TEST_F(SweepDefinition, ProductVariesTheLastKeyFastestAndZipTakesValuesTogether) {
    // Indices count from 0 and the last key turns fastest. With three values of b.y, run 4 takes
    // a.x number 4 / 3 = 1, which is 2, and b.y number 4 % 3 = 1, which is q.
    const sweep::definition product = define({"a.x=1,2", "b.y=p,q,r"}, false, {"time.steps=10"});
    ASSERT_EQ(sweep::run_count(product), 6u);
    const std::vector<std::vector<std::string>> expected{{"1", "p"}, {"1", "q"}, {"1", "r"},
                                                         {"2", "p"}, {"2", "q"}, {"2", "r"}};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sweep::run_values(product, i), expected[i]) << i;
    // The shared assignments come first and the run's own values follow in the order of the axes.
    EXPECT_EQ(sweep::run_sets(product, 4), (std::vector<std::string>{"time.steps=10", "a.x=2", "b.y=q"}));

    // Zipped lists pair by position, so three values and three values make 3 runs, not 9.
    const sweep::definition zipped = define({"a.x=1,2,3", "b.y=p,q,r"}, true);
    ASSERT_EQ(sweep::run_count(zipped), 3u);
    EXPECT_EQ(sweep::run_values(zipped, 1), (std::vector<std::string>{"2", "q"}));
}

TEST_F(SweepDefinition, SweepsThatCannotBeAreRefused) {
    // In turn: a key varied twice, zipped lists of 2 and 3 values, and no axis at all. A base that
    // is missing or invalid raises the scenario's own error type instead.
    EXPECT_THROW(define({"a.x=1,2", "a.x=3"}), sweep::sweep_error);
    EXPECT_THROW(define({"a.x=1,2", "b.y=p,q,r"}, true), sweep::sweep_error);
    EXPECT_THROW(define({}), sweep::sweep_error);
    EXPECT_THROW(sweep::define(base.parent_path() / "missing.toml", {}, {sweep::parse_vary("a.x=1")}, false),
                 longwave::scenario::scenario_error);
    // The base is read with its shared assignments when the sweep is defined, so a bad one is
    // caught here. The varied key a.x is not checked at this stage, which is why these tests can
    // use invented keys.
    EXPECT_THROW(define({"a.x=1"}, false, {"time.dt=-1"}), longwave::scenario::scenario_error);
}

TEST_F(SweepDefinition, RunFoldersHaveFourDigitsOrAsManyAsTheRunsNeed) {
    // The first argument is the index from 0, the second the number of runs. The width comes from
    // the number of runs, not from the index, so all folders of one sweep have equally long names
    // and sort in run order: 10000 runs need five digits even for the first.
    EXPECT_EQ(sweep::run_name(0, 1), "0001");
    EXPECT_EQ(sweep::run_name(9998, 9999), "9999");
    EXPECT_EQ(sweep::run_name(0, 10000), "00001");
    EXPECT_EQ(sweep::run_name(9999, 10000), "10000");
}

TEST_F(SweepDefinition, StoredDefinitionReadsBackAndTellsAnotherSweepApart) {
    // The first title holds an apostrophe, escaped quotes and a comma, so the stored file has to
    // escape it properly for the axis to read back equal.
    const sweep::definition def =
        define({R"(title="it's \"a\", b",c)", "left.period=10:20:3"}, false, {R"(output.format=["text"])"});
    const fs::path file = fs::path(dir.path()) / "sweep.toml";
    write_file(file.string(), sweep::definition_toml(def));
    const sweep::definition back = sweep::read_definition(file);
    EXPECT_EQ(back.base, def.base);
    EXPECT_EQ(back.sets, def.sets);
    EXPECT_EQ(back.axes, def.axes);
    EXPECT_EQ(back.zip, def.zip);
    EXPECT_EQ(back.base_digest, def.base_digest);
    // An empty text means the same sweep; otherwise the text is the reason shown to the user.
    EXPECT_EQ(sweep::difference(back, def), "");

    struct other {
        sweep::definition def;
        std::string why;
    };
    // Each entry departs from the stored sweep in one respect: the count of a range, the shared
    // assignments, the number of keys, and their order. The assignments count as part of the base.
    // In the messages the stored sweep comes first, so "2 keys, not 1" means that the folder has
    // 2.
    const std::vector<other> others{
        {define({R"(title="it's \"a\", b",c)", "left.period=10:20:4"}, false, {R"(output.format=["text"])"}),
         "it varies left.period over other values"},
        {define({R"(title="it's \"a\", b",c)", "left.period=10:20:3"}, false, {"time.steps=40"}),
         "its base scenario differs"},
        {define({"left.period=10:20:3"}, false, {R"(output.format=["text"])"}), "it varies 2 keys, not 1"},
        {define({"left.period=10:20:3", R"(title="it's \"a\", b",c)"}, false, {R"(output.format=["text"])"}),
         "its varied key 1 is title, not left.period"},
    };
    for (const other& o : others) EXPECT_NE(sweep::difference(back, o.def).find(o.why), std::string::npos) << o.why;

    // The first text is valid TOML with a value of the wrong type, the second is not TOML at all.
    // Both must arrive as sweep_error, so that a caller has one type to catch.
    write_file(file.string(), "base = 3\n");
    EXPECT_THROW(sweep::read_definition(file), sweep::sweep_error);
    write_file(file.string(), "base = [\n");
    EXPECT_THROW(sweep::read_definition(file), sweep::sweep_error);
}

// ------------------------------------------------------------ the table

TEST(SweepTable, FieldsAreQuotedOnlyWhereCsvNeedsIt) {
    // A comma, a quote or a line break calls for quotes, and a quote inside them is doubled.
    // Blanks, colons and an empty field do not.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0.1", "0.1"},
        {"", ""},
        {"a b:c", "a b:c"},
        {"a,b", "\"a,b\""},
        {"say \"x\"", "\"say \"\"x\"\"\""},
        {"two\nlines", "\"two\nlines\""},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(sweep::csv_field(text), field) << text;
}

TEST(SweepTable, FiguresAreTheSummarysOwnTexts) {
    longwave::runner::run_summary s;
    // Only the run-up and the highest level are marked as seen; the run-down and the lowest level
    // keep their defaults and stand for events that never happened.
    s.runup = {true, 129.0f, 1064.0, 330.5, 3305, 64.0};
    s.highest = {true, 12.5f, 38, 3.8, 5.0};
    s.max_courant = 0.5;
    s.wall_s = 0.25;
    const std::string json = longwave::runner::summary_json(s);
    const std::optional<sweep::figures> f = sweep::summary_figures(json);
    ASSERT_TRUE(f.has_value()) << json;
    // Looks a column up by name, so these checks do not depend on its position in the table.
    const auto column = [&f](std::string_view name) {
        const auto at = std::find(sweep::figure_columns.begin(), sweep::figure_columns.end(), name);
        EXPECT_NE(at, sweep::figure_columns.end()) << name;
        return (*f)[static_cast<std::size_t>(at - sweep::figure_columns.begin())];
    };
    // The summary gives a hundredth of the stored 129.0 in single precision, printed with nine
    // significant digits; that is why it reads 1.28999996 and not 1.29.
    EXPECT_EQ(column("runup_m"), "1.28999996");
    // The columns are pasted into the expected JSON, so the match holds only if the table carries
    // the same characters as the summary, not merely equal numbers.
    EXPECT_NE(json.find("\"runup\": {\"elevation_m\": 1.28999996, \"x_m\": " + column("runup_x_m") +
                        ", \"time_s\": " + column("runup_time_s") + ", \"step\": 3305, \"inundation_m\": " +
                        column("runup_inundation_m") + "}"),
              std::string::npos)
        << json;
    EXPECT_EQ(column("runup_x_m"), "1064.00000");
    EXPECT_EQ(column("runup_inundation_m"), "64.0000000");
    // A run-down never seen: null in the summary, empty in the table.
    EXPECT_NE(json.find("\"rundown\": null"), std::string::npos) << json;
    EXPECT_EQ(column("rundown_m"), "");
    EXPECT_EQ(column("rundown_inundation_m"), "");
    EXPECT_EQ(column("highest_wet_level_m"), "0.125000000");
    EXPECT_NE(json.find("\"time_s\": " + column("highest_wet_level_time_s")), std::string::npos) << json;
    EXPECT_NE(json.find("\"x_m\": " + column("highest_wet_level_x_m") + "}"), std::string::npos) << json;
    EXPECT_EQ(column("lowest_wet_level_m"), "");
    EXPECT_EQ(column("lowest_wet_level_x_m"), "");
    EXPECT_NE(json.find("\"max_courant\": " + column("max_courant")), std::string::npos);
    EXPECT_NE(json.find("\"wall_time_s\": " + column("wall_time_s")), std::string::npos);

    // The summary of a run made before the run-up was recorded still gives
    // its other figures.
    std::string older = json;
    // The cut runs from the start of one key to the start of a later one, so what remains is still
    // well-formed JSON.
    older.erase(older.find("\"runup\""), older.find("\"highest_wet_level\"") - older.find("\"runup\""));
    const std::optional<sweep::figures> g = sweep::summary_figures(older);
    ASSERT_TRUE(g.has_value()) << older;
    EXPECT_EQ((*g)[0], "");
    // Index 8 follows the four run-up and four run-down columns: missing figures leave empty
    // fields and do not shift the later ones.
    EXPECT_EQ((*g)[8], "0.125000000");

    // A summary cut short by a run stopped while writing it is not complete.
    for (std::size_t cut : {std::size_t{0}, json.size() / 2, json.size() - 3})
        EXPECT_FALSE(sweep::summary_figures(json.substr(0, cut)).has_value()) << cut;
    // Well-formed JSON is not enough either: a summary that lacks the other figures does not count
    // as complete.
    EXPECT_FALSE(sweep::summary_figures("{\"max_courant\": 1}").has_value());
}

TEST(SweepTable, FolderTellsHowItsRunEnded) {
    temp_dir dir;
    const fs::path f = dir.path();
    const auto row = [&] { return sweep::row_of_folder(sweep::read_run_folder(f), 2, {"v"}); };

    sweep::run_row r = row();
    EXPECT_EQ(r.status, sweep::run_status::failed);
    EXPECT_EQ(r.message, "no complete result");

    write_file((f / "error.txt").string(), "something first\nlongwave: --set time.dt=2: time.dt: too long\n");
    r = row();
    EXPECT_EQ(r.status, sweep::run_status::refused);
    EXPECT_EQ(r.message, "--set time.dt=2: time.dt: too long");

    write_file((f / "scenario.toml").string(), "title = \"x\"\n");
    EXPECT_EQ(row().status, sweep::run_status::failed);
    write_file((f / "summary.json").string(), longwave::runner::summary_json({}));
    r = row();
    EXPECT_EQ(r.status, sweep::run_status::completed);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(sweep::csv_line(r, 3), "0003,v,completed,,,,,,,,,,,,,,,,0.00000000E+00,0.00000000E+00,complete,\n");

    // A run that stopped: failed, with the figures it reached and its status;
    // a resume makes it again.
    longwave::runner::run_summary stopped;
    stopped.status = longwave::runner::run_status::stopped;
    stopped.reason = "stopped by SIGINT after step 3";
    stopped.max_courant = 0.5;
    fs::remove(f / "error.txt");
    write_file((f / "summary.json").string(), longwave::runner::summary_json(stopped));
    const sweep::folder_state state = sweep::read_run_folder(f);
    EXPECT_FALSE(state.summary.has_value());
    EXPECT_TRUE(state.partial.has_value());
    r = row();
    EXPECT_EQ(r.status, sweep::run_status::failed);
    EXPECT_EQ(r.run_status_text, "stopped");
    EXPECT_EQ(sweep::csv_line(r, 3), "0003,v,failed,no complete result,,,,,,,,,,,,,,,0.500000000,0.00000000E+00,stopped,\n");

    // A run's warnings, by their codes, in the last column: complete or not.
    for (const auto status : {longwave::runner::run_status::complete, longwave::runner::run_status::unstable}) {
        longwave::runner::run_summary warned = stopped;
        warned.status = status;
        warned.warnings = {{"breaking", "the waves broke", {}, {}, {}}, {"courant", "close to 1", {}, {}, {}}};
        write_file((f / "summary.json").string(), longwave::runner::summary_json(warned));
        r = row();
        EXPECT_EQ(r.warnings, "breaking courant");
        EXPECT_TRUE(sweep::csv_line(r, 3).ends_with(",breaking courant\n")) << sweep::csv_line(r, 3);
    }
}

TEST(SweepTable, ShellWordsSurviveTheShell) {
    temp_dir dir;
    for (const std::string text : {"plain/path.toml", "with space", "it's", "a\"b", "$HOME", "`x`", "a;b", "",
                                   "title=\"a b\"", "x\\y"}) {
        // printf '%s' adds no line end, so the output must equal the text exactly after the shell
        // has taken the quoting off.
        const run_result r = shell(dir.path(), "printf '%s' " + sweep::shell_word(text));
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, text);
    }
    // A word without special characters is left as it is, not quoted all the same.
    EXPECT_EQ(sweep::shell_word("left.period=150"), "left.period=150");
}

// ------------------------------------------------------------ end to end

// The sweep of the tiny beach over spacing, dt and amplitude: runs 1-3 and 5
// complete, 4 and 6 outrun their step, 7 and 8 are refused (Courant number
// 1.25): every value passes in the first run that holds it, only their
// combination is refused.
const std::vector<std::string> tiny_sweep{"--vary", "grid.dx=20,5", "--vary", "time.dt=0.1,2", "--vary",
                                          "left.amplitude=0.1,100"};

// Takes the first list by value, so the argument lists shared by several commands stay unchanged.
// Where a list ends in "--out", the first word added has to be the folder.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SweepRuns, FailingRunsAreRecordedAndAResumeRerunsOnlyThem) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    const std::vector<std::string> args = with({"sweep", "tiny.toml", "--out", "out", "--jobs", "2"}, tiny_sweep);
    const run_result first = longwave(dir.path(), args);
    EXPECT_EQ(first.exit_status, 1) << first.err;
    EXPECT_EQ(last_line(first.out), "sweep: 4 of 8 runs completed, 4 failed (2 of them refused)");

    const fs::path out = fs::path(dir.path()) / "out";
    const std::string table = read_file((out / "sweep.csv").string());
    const std::vector<std::string> rows = lines(table);
    ASSERT_EQ(rows.size(), 9u) << table;
    EXPECT_EQ(rows[0],
              "run,grid.dx,time.dt,left.amplitude,status,message,runup_m,runup_x_m,runup_time_s,runup_inundation_m,"
              "rundown_m,rundown_x_m,rundown_time_s,rundown_inundation_m,highest_wet_level_m,"
              "highest_wet_level_time_s,highest_wet_level_x_m,lowest_wet_level_m,lowest_wet_level_time_s,"
              "lowest_wet_level_x_m,max_courant,wall_time_s,run_status,warnings");
    const std::vector<std::string> starts{"0001,20,0.1,0.1,completed,,", "0002,20,0.1,100,completed,,",
                                          "0003,20,2,0.1,completed,,",   "0004,20,2,100,failed,\"step ",
                                          "0005,5,0.1,0.1,completed,,",  "0006,5,0.1,100,failed,\"step ",
                                          "0007,5,2,0.1,refused,\"--set time.dt=2: time.dt: the Courant number",
                                          "0008,5,2,100,refused,\"--set time.dt=2: time.dt: the Courant number"};
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_TRUE(rows[i + 1].starts_with(starts[i])) << rows[i + 1];
    EXPECT_NE(rows[6].find("Courant number"), std::string::npos) << rows[6];
    EXPECT_TRUE(rows[7].ends_with(std::string(sweep::figure_columns.size() + 1, ','))) << rows[7];
    // A run stopped by the stability guard: the figures it reached, and its status.
    EXPECT_TRUE(rows[6].ends_with(",unstable,resolution")) << rows[6];
    EXPECT_NE(first.err.find("longwave: run 0006: step "), std::string::npos) << first.err;

    // The figures are those of each run's summary.
    const fs::path run3 = out / "runs" / "0005";
    const std::optional<sweep::figures> f = sweep::summary_figures(read_file((run3 / "summary.json").string()));
    ASSERT_TRUE(f.has_value());
    std::string figures;
    for (const std::string& x : *f) figures += "," + x;
    EXPECT_TRUE(rows[5].ends_with(figures + ",complete,resolution")) << rows[5];
    // Each completed run holds its resolved scenario; a refused one its note only.
    EXPECT_EQ(read_file((run3 / "scenario.toml").string()),
              longwave::scenario::resolved_toml(longwave::scenario::read_scenario(
                  dir.file("tiny.toml"), {"grid.dx=5", "time.dt=0.1", "left.amplitude=0.1"})));
    EXPECT_EQ(names_in(out / "runs" / "0007"), std::set<std::string>{"error.txt"});
    EXPECT_TRUE(names_in(out / "runs" / "0006").contains("scenario.toml"));
    EXPECT_EQ(sweep::summary_status(read_file((out / "runs" / "0006" / "summary.json").string())), "unstable");

    // The resume keeps the complete runs as they are and makes the others again.
    for (const char* run : {"0001", "0002", "0003", "0005", "0006"})
        write_file((out / "runs" / run / "mark").string(), "");
    const run_result again = longwave(dir.path(), args);
    EXPECT_EQ(again.exit_status, 1) << again.err;
    EXPECT_NE(again.out.find("sweep: 4 of 8 runs complete already, kept"), std::string::npos) << again.out;
    EXPECT_EQ(last_line(again.out), last_line(first.out));
    EXPECT_EQ(without_wall_time(read_file((out / "sweep.csv").string())), without_wall_time(table));
    for (const char* run : {"0001", "0002", "0003", "0005"}) EXPECT_TRUE(fs::exists(out / "runs" / run / "mark")) << run;
    EXPECT_FALSE(fs::exists(out / "runs" / "0006" / "mark"));

    // A complete run whose scenario is not the one the sweep now gives it is
    // made again.
    write_file((run3 / "scenario.toml").string(), "title = \"another\"\n");
    const run_result third = longwave(dir.path(), args);
    EXPECT_NE(third.out.find("sweep: 3 of 8 runs complete already, kept"), std::string::npos) << third.out;
    EXPECT_FALSE(fs::exists(run3 / "mark"));
    EXPECT_EQ(without_wall_time(read_file((out / "sweep.csv").string())), without_wall_time(table));
}

// A disk that fills during the sweep (each file held to 2 KiB, as a full
// disk holds it): every run that fails gets its "run NNNN:" line, the table
// that cannot be written whole gets its own, the status says failed, and no
// sweep.csv.partial is left behind.
TEST(SweepRuns, AFullDiskLeavesEveryFailedRunsLineAndNoPartialTable) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    // Snapshots at every step: a run's LEVEL.dat outgrows the limit; forty
    // failed rows outgrow it in the table.
    // Its messages reach a file outside the limit (through cat), its status
    // and last line one inside it.
    const run_result r = shell(dir.path(), "(trap '' XFSZ; ulimit -f 2; '" + longwave_exe +
                                               "' sweep tiny.toml --out out --jobs 4 --quiet --set "
                                               "output.snapshot_interval=1 --set output.snapshot_first=1 "
                                               "--vary left.amplitude=0.01:0.4:40; echo $? >status.txt) "
                                               "2>&1 >said.txt | cat >&2");
    EXPECT_EQ(read_file(dir.file("status.txt")), "1\n") << r.err;
    const std::vector<std::string> said = lines(r.err);
    std::size_t run_lines = 0, table_lines = 0;
    for (const std::string& l : said) {
        if (l.starts_with("longwave: run ") && l.find("LEVEL.dat: write failed") != std::string::npos) ++run_lines;
        if (l.find("sweep.csv.partial: write failed") != std::string::npos) ++table_lines;
    }
    EXPECT_EQ(run_lines, 40u) << r.err;
    EXPECT_EQ(table_lines, 1u) << r.err;
    EXPECT_EQ(read_file(dir.file("said.txt")), "sweep: 0 of 40 runs completed, 40 failed\n");
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "out" / "sweep.csv.partial"));
}

TEST(SweepRuns, AllCompletedIsStatusZero) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    // --zip with a single list is allowed and changes nothing: 8:12:3 gives 8, 10 and 12, one run
    // each.
    const run_result r =
        longwave(dir.path(), {"sweep", "tiny.toml", "--out", "out", "--vary", "left.period=8:12:3", "--zip"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(last_line(r.out), "sweep: 3 of 3 runs completed, 0 failed");
    EXPECT_EQ(r.err, "");
}

// Runs refused as their scenario is read end first, before any run is
// made; the table still comes out in run order.
TEST(SweepRuns, TableIsInRunOrderWhateverOrderRunsEnd) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    const run_result r = longwave(dir.path(), {"sweep", "tiny.toml", "--out", "out", "--quiet", "--vary",
                                               "time.dt=0.1,2", "--vary", "grid.dx=20,5,10"});
    EXPECT_EQ(r.exit_status, 1);
    const std::vector<std::string> rows = lines(read_file(dir.file("out/sweep.csv")));
    ASSERT_EQ(rows.size(), 7u);
    // Spacing turns fastest here, so run 0005, index 4, takes dt number 4 / 3 = 1 and spacing
    // number 4 % 3 = 1: dt 2 on spacing 5. That is the only refused pair, since spacing 10 halves
    // the Courant number of 1.25.
    const std::vector<std::string> starts{"0001,0.1,20,completed,", "0002,0.1,5,completed,", "0003,0.1,10,completed,",
                                          "0004,2,20,completed,", "0005,2,5,refused,\"", "0006,2,10,completed,"};
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_TRUE(rows[i + 1].starts_with(starts[i])) << rows[i + 1];
    EXPECT_NE(rows[5].find("time.dt"), std::string::npos) << rows[5];
}

TEST(SweepRuns, AnotherSweepOrAnotherFolderIsRefusedAndNothingChanges) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    const std::vector<std::string> base_args{"sweep", "tiny.toml", "--out", "out", "--quiet"};
    // The expected status is 1, not 0, because this sweep contains runs that fail; its folder is
    // complete all the same.
    ASSERT_EQ(longwave(dir.path(), with(base_args, tiny_sweep)).exit_status, 1);
    const fs::path out = fs::path(dir.path()) / "out";
    const std::string table = read_file((out / "sweep.csv").string());
    // Kept together with the table to show that a refused command rewrites neither file.
    const std::string held = read_file((out / "sweep.toml").string());

    struct refused {
        std::vector<std::string> args;
        std::string message;
    };
    // These are only the options that follow base_args. In the zipped case dt is 0.1 twice,
    // because 0.1,2 would pair dt 2 with spacing 5, a scenario refused for its Courant number. Its
    // dt values differ from the stored ones as well, but the zip is what gets reported.
    const std::vector<refused> cases{
        {{"--vary", "grid.dx=20,5", "--vary", "time.dt=0.05,2", "--vary", "left.amplitude=0.1,100"},
         "the folder holds another sweep: it varies time.dt over other values"},
        {with(tiny_sweep, {"--set", "time.steps=40"}), "the folder holds another sweep: its base scenario differs"},
        {with(tiny_sweep, {"--vary", "left.period=5,6"}), "the folder holds another sweep: it varies 3 keys, not 4"},
        {{"--vary", "grid.dx=20,5", "--vary", "time.dt=0.1,0.1", "--vary", "left.amplitude=0.1,100", "--zip"},
         "the folder holds another sweep: it was not zipped"},
    };
    for (const refused& c : cases) {
        const run_result r = longwave(dir.path(), with(base_args, c.args));
        EXPECT_EQ(r.exit_status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }
    EXPECT_EQ(read_file((out / "sweep.csv").string()), table);
    EXPECT_EQ(read_file((out / "sweep.toml").string()), held);

    // A base changed on disk is another sweep too.
    std::string changed = tiny_beach;
    // The search text and its replacement are both 10 characters long, so only the number of steps
    // changes.
    changed.replace(changed.find("steps = 50"), 10, "steps = 60");
    write_file(dir.file("tiny.toml"), changed);
    // The command line is the very one that made the folder, so only the content of the base file
    // can tell the two sweeps apart.
    const run_result r = longwave(dir.path(), with(base_args, tiny_sweep));
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("its base scenario differs"), std::string::npos) << r.err;
    // The original base is put back so that the commands below fail for their own reasons.
    write_file(dir.file("tiny.toml"), tiny_beach);

    // Bad command lines and folders: one line, status 2, no folder made.
    fs::create_directories(fs::path(dir.path()) / "other");
    write_file(dir.file("other/notes.txt"), "mine");
    // Unlike the cases above, each entry here is a whole command line, without base_args.
    const std::vector<refused> bad{
        {{"sweep", "tiny.toml", "--out", "other", "--vary", "left.period=5,6"},
         "other: --out: the folder is not empty and holds no sweep"},
        {{"sweep", "tiny.toml", "--out", "made", "--vary", "left.period=5:6:0"}, "COUNT of START:STOP:COUNT"},
        {{"sweep", "tiny.toml", "--out", "made", "--vary", "left.period=5,6", "--vary", "time.dt=1", "--zip"},
         "--zip: the varied lists must be as long as each other"},
        {{"sweep", "missing.toml", "--out", "made", "--vary", "left.period=5,6"}, "missing.toml"},
        {{"sweep", "tiny.toml", "--out", "made"}, "at least one --vary"},
        {{"sweep", "tiny.toml", "--out", "made", "--vary", "left.period=5", "--jobs", "0"}, "--jobs"},
        {{"sweep", "--collect", "made"}, "made: --collect: no sweep here (no sweep.toml)"},
        {{"sweep", "--collect", "out", "--vary", "left.period=5"}, "--collect DIR builds the table"},
    };
    for (const refused& c : bad) {
        const run_result b = longwave(dir.path(), c.args);
        EXPECT_EQ(b.exit_status, 2) << c.message;
        EXPECT_NE(b.err.find(c.message), std::string::npos) << b.err;
        EXPECT_EQ(lines(b.err).size(), 1u) << b.err;
    }
    // Several of the commands above name this folder; each has to be turned down before it creates
    // anything there.
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "made"));
    EXPECT_EQ(names_in(fs::path(dir.path()) / "other"), std::set<std::string>{"notes.txt"});
}

// A sweep checks the first run of each varied value before it makes its
// folder; a folder left by a sweep whose runs were all refused (none began)
// gives way to the corrected sweep.
TEST(SweepRuns, AMisspeltOrRefusedValueCreatesNothingAndARefusedSweepGivesWay) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    struct refused {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<refused> cases{
        {{"--vary", "left.perod=5,6"},
         "longwave: --vary left.perod=5,6: the value 5 is refused (run 0001), nothing was made: --set left.perod=5: "
         "left.perod: unknown key (did you mean \"period\"?)\n"},
        {{"--vary", "left.period=5,6", "--vary", "time.dt=0.1,2"},
         "longwave: --vary time.dt=0.1,2: the value 2 is refused (run 0002), nothing was made: --set time.dt=2: "
         "time.dt: the Courant number (|u| + sqrt(g h)) dt / dx is 1.253 on the initial state, above 1; the grid "
         "allows a time step of at most 1.596 s there (model.cfl takes an adaptive step)\n"},
        {{"--vary", "left.period=5,-6"}, "(run 0002), nothing was made: --set left.period=-6: left.period: must be > 0"},
        // The first run of a value holds the first value of every other
        // axis: the assignment refused by itself is the one named.
        {{"--vary", "left.amplitud=0.5,1", "--vary", "left.period=60,90"},
         "longwave: --vary left.amplitud=0.5,1: the value 0.5 is refused (run 0001), nothing was made: --set "
         "left.amplitud=0.5: left.amplitud: unknown key (did you mean \"amplitude\"?)\n"},
        {{"--vary", "left.period=60,90", "--vary", "left.amplitud=0.5,1"},
         "longwave: --vary left.amplitud=0.5,1: the value 0.5 is refused (run 0001), nothing was made: --set "
         "left.amplitud=0.5: left.amplitud: unknown key (did you mean \"amplitude\"?)\n"},
        // Each value passes alone; their run is refused.
        {{"--vary", "time.dt=0.5,0.1", "--vary", "grid.dx=5,1"},
         "longwave: --vary: run 0002 (time.dt=0.5, grid.dx=1) is refused, nothing was made: --set time.dt=0.5: "},
        {{"--vary", "time.dt=0.1,2", "--vary", "left.period=5,6", "--zip"},
         "longwave: --zip: run 0002 (time.dt=2, left.period=6) is refused, nothing was made: --set time.dt=2: "},
    };
    for (const refused& c : cases)
        for (const char* plan : {"", "--plan"}) {
            std::vector<std::string> args = with({"sweep", "tiny.toml", "--out", "out", "--quiet"}, c.args);
            if (*plan) args.push_back(plan);
            const run_result r = longwave(dir.path(), args);
            EXPECT_EQ(r.exit_status, 2) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "out"));
        }

    // The folder of the misspelt sweep as an unchecked sweep leaves it.
    const fs::path out = fs::path(dir.path()) / "out";
    const sweep::definition misspelt =
        sweep::define(dir.file("tiny.toml"), {}, {sweep::parse_vary("left.perod=5,6")}, false);
    fs::create_directories(out / "runs" / "0001");
    fs::create_directories(out / "runs" / "0002");
    write_file((out / "sweep.toml").string(), sweep::definition_toml(misspelt));
    for (const char* run : {"0001", "0002"})
        write_file((out / "runs" / run / "error.txt").string(), "longwave: --set left.perod=5: unknown key\n");
    write_file((out / "sweep.csv").string(), "run,left.perod,status\n");
    const run_result corrected =
        longwave(dir.path(), {"sweep", "tiny.toml", "--out", "out", "--quiet", "--vary", "left.period=5,6"});
    EXPECT_EQ(corrected.exit_status, 0) << corrected.err;
    EXPECT_EQ(last_line(corrected.out), "sweep: 2 of 2 runs completed, 0 failed");
    EXPECT_TRUE(lines(read_file((out / "sweep.csv").string()))[0].starts_with("run,left.period,status,"));
    EXPECT_FALSE(fs::exists(out / "runs" / "0001" / "error.txt"));

    // A sweep with a run that began is another sweep's result: kept.
    const run_result other =
        longwave(dir.path(), {"sweep", "tiny.toml", "--out", "out", "--quiet", "--vary", "left.period=7,8"});
    EXPECT_EQ(other.exit_status, 2);
    EXPECT_NE(other.err.find("the folder holds another sweep"), std::string::npos) << other.err;

    // So is a plan whose runs have not started: its jobs may be waiting.
    const run_result plan = longwave(dir.path(), {"sweep", "tiny.toml", "--out", "planned", "--quiet", "--plan",
                                                  "--vary", "left.period=5,6"});
    ASSERT_EQ(plan.exit_status, 0) << plan.err;
    const run_result over_plan = longwave(dir.path(), {"sweep", "tiny.toml", "--out", "planned", "--quiet",
                                                       "--vary", "left.period=7,8"});
    EXPECT_EQ(over_plan.exit_status, 2);
    EXPECT_NE(over_plan.err.find("the folder holds another sweep"), std::string::npos) << over_plan.err;
}

// Ctrl-C during a sweep: the runs under way end their step, no other run
// begins, the table is written whole, one line says so and the status is
// 130; the same command then resumes, and the table is the one of a sweep
// never stopped.
TEST(SweepRuns, StoppedSweepResumesToTheTableOfAnUnstoppedOne) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    const std::vector<std::string> args{"sweep",
                                        "tiny.toml",
                                        "--quiet",
                                        "--jobs",
                                        "2",
                                        "--set",
                                        "time.steps=400000",
                                        "--set",
                                        "grid.nodes=200",
                                        "--set",
                                        "output.snapshot_interval=40000",
                                        "--set",
                                        "output.snapshot_first=40000",
                                        "--vary",
                                        "left.period=8:12:6",
                                        "--out"};
    ASSERT_EQ(longwave(dir.path(), with(args, {"whole"})).exit_status, 0);

    std::vector<std::string> words = with(args, {"stopped"});
    words.insert(words.begin(), longwave_exe);
    const fs::path first_run = fs::path(dir.path()) / "stopped" / "runs" / "0001" / "snapshots.txt";
    const run_result stopped = longwave::testing::run_program_until(
        longwave_exe, dir.path(),
        [&words] { longwave::testing::exec_words(words); },
        SIGINT, [&] {
            std::error_code ec;
            return fs::file_size(first_run, ec) > 0 && !ec;
        });
    EXPECT_EQ(stopped.exit_status, 130) << stopped.err;
    const std::string line = last_line(stopped.out);
    EXPECT_TRUE(line.starts_with("sweep: stopped by SIGINT: ")) << line;
    EXPECT_TRUE(line.ends_with("; sweep.csv and the run folders hold every completed run; the same command again "
                               "resumes the sweep"))
        << line;
    EXPECT_EQ(lines(stopped.out).size(), 1u) << stopped.out;
    EXPECT_EQ(stopped.err, "");
    const std::vector<std::string> rows = lines(read_file(dir.file("stopped/sweep.csv")));
    ASSERT_EQ(rows.size(), 7u);
    std::size_t unfinished = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) unfinished += rows[i].find(",failed,") != std::string::npos;
    EXPECT_GE(unfinished, 1u);

    const run_result resumed = longwave(dir.path(), with(args, {"stopped"}));
    EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_EQ(last_line(resumed.out), "sweep: 6 of 6 runs completed, 0 failed");
    EXPECT_EQ(without_wall_time(read_file(dir.file("stopped/sweep.csv"))),
              without_wall_time(read_file(dir.file("whole/sweep.csv"))));
}

// Values typed as a user types them: a bare file name is a string, and the
// table shows each value plain, without TOML's quotes.
TEST(SweepRuns, TableHoldsPlainValues) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    const run_result r = longwave(dir.path(), {"sweep", "tiny.toml", "--out", "out", "--quiet", "--vary",
                                               "title=beach a,\"beach, b\"", "--vary", "left.period=8,9"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The comma inside the quotes does not split the list, so there are two titles and two
    // periods: four runs and the header.
    const std::vector<std::string> rows = lines(read_file(dir.file("out/sweep.csv")));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[1].starts_with("0001,beach a,8,completed,")) << rows[1];
    // Title is the slower key, so its second value starts at run 0003. The quotes here are those
    // of CSV, needed for the comma; "beach a" has none.
    EXPECT_TRUE(rows[3].starts_with("0003,\"beach, b\",8,completed,")) << rows[3];
    EXPECT_NE(read_file(dir.file("out/runs/0003/scenario.toml")).find("title = \"beach, b\""), std::string::npos);
}

// A sweep over a preset with one value equal to the preset's own: that run
// is the preset's run, byte for byte, and every run is the same whatever
// the number of threads.
TEST(SweepRuns, RunsAreTheBytesOfTheSameScenarioRunAlone) {
    struct preset_case {
        std::string preset, vary, preset_run;
    };
    // With one varied key, the run number is the place of the value in the list: 600 is second for
    // the beach and so run 0002, while the bay lists the preset's own value first.
    const std::vector<preset_case> cases{
        {"plane_beach", "left.period=300,600,900", "0002"},
        {"ocean_channel", "left.amplitude=2,1", "0002"},
        {"parabolic_bay", "initial.amplitude=5000,4000", "0001"},
    };
    for (const preset_case& c : cases) {
        SCOPED_TRACE(c.preset);
        temp_dir dir;
        const std::string base = (presets / (c.preset + ".toml")).string();
        for (const char* jobs : {"1", "2"}) {
            // The folder is named after the number of workers, so that both sweeps lie side by
            // side for the comparisons below.
            const run_result r = longwave(dir.path(), {"sweep", base, "--vary", c.vary, "--out",
                                                       std::string("jobs") + jobs, "--jobs", jobs, "--quiet"});
            ASSERT_EQ(r.exit_status, 0) << r.err;
        }
        ASSERT_EQ(longwave(dir.path(), {"run", base, "--out", "alone", "--quiet"}).exit_status, 0);
        const fs::path d = dir.path();
        // The resolved scenario is among the files compared, so a value that comes from --vary
        // must be stored just as the same value from the preset is.
        expect_same_run(d / "jobs1" / "runs" / c.preset_run, d / "alone");
        // The value equal to the preset's was enough for the run made alone; between the two
        // worker counts, every run is compared.
        for (const auto& e : fs::directory_iterator(d / "jobs1" / "runs"))
            expect_same_run(e.path(), d / "jobs2" / "runs" / e.path().filename());
        EXPECT_EQ(without_wall_time(read_file((d / "jobs1" / "sweep.csv").string())),
                  without_wall_time(read_file((d / "jobs2" / "sweep.csv").string())));
    }
}

// The plan run by GNU parallel (the engine people have) and one task of the
// Slurm array run as Slurm would, then collected: the table of the sweep run
// in this process. The base sits in a folder whose name the shell must be
// told about, and a shared value holds quotes and a blank.
TEST(SweepPlan, GnuParallelRunsThePlanAndCollectGivesTheSameTable) {
    // The shell's own lookup decides whether the tool is there; without it the test is skipped,
    // not failed.
    if (shell("/", "command -v parallel").exit_status != 0) GTEST_SKIP() << "GNU parallel is not installed (tools/setup)";
    temp_dir dir;
    const fs::path d = dir.path();
    // The apostrophe and the blanks only survive if the planned commands quote the path for the
    // shell.
    fs::create_directories(d / "base's folder");
    const std::string base = (d / "base's folder" / "tiny beach.toml").string();
    write_file(base, tiny_beach);
    const std::vector<std::string> args{"sweep", base, "--set", "title=\"a b's\"", "--quiet", "--out"};

    const run_result here = longwave(dir.path(), with(with(args, {"here", "--jobs", "2"}), tiny_sweep));
    // Four runs of this sweep do not complete, hence status 1 even though the sweep went through.
    ASSERT_EQ(here.exit_status, 1) << here.err;

    const run_result plan = longwave(dir.path(), with(with(args, {"planned", "--plan"}), tiny_sweep));
    // Planning makes no run, so the combinations that will fail do not affect the status here.
    ASSERT_EQ(plan.exit_status, 0) << plan.err;
    const fs::path planned = d / "planned";
    const std::vector<std::string> jobs = lines(read_file((planned / "jobs.txt").string()));
    // One line for every run, including the two that will be refused: each values' first run
    // passed the check, and the combination is only met when its job runs.
    ASSERT_EQ(jobs.size(), 8u);
    EXPECT_TRUE(jobs[0].starts_with(longwave_exe + " run ")) << jobs[0];
    EXPECT_NE(read_file((planned / "sweep.sbatch").string()).find("#SBATCH --array=1-8\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(planned / "sweep.csv"));

    // Started inside the planned folder, because the redirection names jobs.txt without a path.
    const run_result engine = shell(planned.string(), "parallel --jobs 2 < jobs.txt");
    // GNU parallel returns the number of failed jobs, here the two that outrun their step and the
    // two that are refused.
    EXPECT_EQ(engine.exit_status, 4) << "four runs fail\n" << engine.err;
    const run_result collected = longwave(dir.path(), {"sweep", "--collect", "planned"});
    // Collecting reports like the sweep itself: the same status, closing line and error lines,
    // although the runs were made by other processes.
    EXPECT_EQ(collected.exit_status, 1) << collected.err;
    EXPECT_EQ(last_line(collected.out), last_line(here.out));
    EXPECT_EQ(collected.err, here.err);
    const std::string table = read_file((d / "here" / "sweep.csv").string());
    EXPECT_EQ(without_wall_time(read_file((planned / "sweep.csv").string())), without_wall_time(table));
    for (const char* run : {"0001", "0002", "0003"})
        expect_same_run(d / "here" / "runs" / run, planned / "runs" / run);

    // One task of the array, as Slurm runs it: its status is its run's.
    fs::remove(planned / "runs" / "0003" / "summary.json");
    const run_result task3 = shell(planned.string(), "SLURM_ARRAY_TASK_ID=3 bash sweep.sbatch");
    EXPECT_EQ(task3.exit_status, 0) << task3.err;
    EXPECT_TRUE(fs::exists(planned / "runs" / "0003" / "summary.json"));
    // Run 0006 outruns its step again; the script has to pass that status on, or the scheduler
    // would count the task as successful.
    EXPECT_EQ(shell(planned.string(), "SLURM_ARRAY_TASK_ID=6 bash sweep.sbatch").exit_status, 1);

    // An in-process sweep into the planned folder keeps what the plan made.
    const run_result resumed = longwave(dir.path(), with(with(args, {"planned"}), tiny_sweep));
    EXPECT_NE(resumed.out.find("sweep: 4 of 8 runs complete already, kept"), std::string::npos) << resumed.out;
}

// ------------------------------------------------------------ NetCDF runs in processes

// Every variable and attribute of two results.nc files the same, but the
// history, which says when the file was made.
void expect_same_netcdf(const fs::path& a, const fs::path& b) {
    SCOPED_TRACE(a.string() + " against " + b.string());
    const longwave::testing::nc_file x(a.string()), y(b.string());
    // The raw bytes of variable or attribute `name` of `var`, strings as
    // their texts.
    const auto bytes_of = [](int id, int var, const char* att) {
        nc_type type = 0;
        std::size_t count = 1;
        if (att != nullptr) {
            EXPECT_EQ(nc_inq_att(id, var, att, &type, &count), NC_NOERR) << att;
        } else {
            int ndims = 0;
            nc_inq_var(id, var, nullptr, &type, &ndims, nullptr, nullptr);
            std::vector<int> dims(static_cast<std::size_t>(ndims));
            nc_inq_vardimid(id, var, dims.data());
            for (const int d : dims) {
                std::size_t n = 0;
                nc_inq_dimlen(id, d, &n);
                count *= n;
            }
        }
        if (type == NC_STRING) {
            std::vector<char*> texts(count);
            if (count > 0) {
                if (att != nullptr) nc_get_att_string(id, var, att, texts.data());
                else nc_get_var_string(id, var, texts.data());
            }
            std::string joined;
            for (char* t : texts) joined += std::string(t) + '\0';
            if (count > 0) nc_free_string(count, texts.data());
            return joined;
        }
        std::size_t size = 0;
        nc_inq_type(id, type, nullptr, &size);
        std::string raw(count * size, '\0');
        if (!raw.empty()) {
            if (att != nullptr) nc_get_att(id, var, att, raw.data());
            else nc_get_var(id, var, raw.data());
        }
        return raw;
    };
    const auto attributes = [&](int id, int var) {
        int n = 0;
        nc_inq_varnatts(id, var, &n);
        std::map<std::string, std::string> out;
        for (int k = 0; k < n; ++k) {
            char name[NC_MAX_NAME + 1] = {};
            nc_inq_attname(id, var, k, name);
            if (var == NC_GLOBAL && std::string(name) == "history") continue;
            out[name] = bytes_of(id, var, name);
        }
        return out;
    };
    EXPECT_EQ(attributes(x.id, NC_GLOBAL), attributes(y.id, NC_GLOBAL));
    int nx = 0, ny = 0;
    nc_inq_nvars(x.id, &nx);
    nc_inq_nvars(y.id, &ny);
    ASSERT_EQ(nx, ny);
    EXPECT_GT(nx, 0);
    for (int v = 0; v < nx; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_varname(x.id, v, name);
        int w = -1;
        ASSERT_EQ(nc_inq_varid(y.id, name, &w), NC_NOERR) << name;
        EXPECT_TRUE(bytes_of(x.id, v, nullptr) == bytes_of(y.id, w, nullptr)) << name << " differs";
        EXPECT_EQ(attributes(x.id, v), attributes(y.id, w)) << name;
    }
}

// Two run folders of the same runs, results.nc compared by its values.
void expect_same_netcdf_run(const fs::path& a, const fs::path& b) {
    ASSERT_EQ(names_in(a), names_in(b)) << a << " and " << b;
    for (const std::string& name : names_in(a)) {
        if (name == "results.nc") {
            expect_same_netcdf(a / name, b / name);
            continue;
        }
        const std::string x = read_file((a / name).string()), y = read_file((b / name).string());
        if (name == "summary.json")
            EXPECT_EQ(without_wall_time_line(x), without_wall_time_line(y)) << a / name;
        else
            EXPECT_TRUE(x == y) << (a / name) << " differs from " << (b / name);
    }
}

// The processes that make a sweep's NetCDF runs: the children of `sweep`
// started as the process of the runs of a sweep.
std::vector<pid_t> run_processes(pid_t sweep) {
    // A thread or a process may end while it is looked at: what vanished
    // holds no process.
    const auto read_if_there = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(sweep) + "/task", ec)) {
        std::istringstream children(read_if_there((task.path() / "children").string()));
        for (pid_t child = 0; children >> child;) {
            const std::string argv = read_if_there("/proc/" + std::to_string(child) + "/cmdline");
            if (argv.find(std::string(sweep::run_process_command) + '\0') != std::string::npos)
                found.push_back(child);
        }
    }
    return found;
}

// Whether the process holds a file of a run's folder open.
bool holds_a_run_file(pid_t process) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(fd.path(), link_ec);
        if (!link_ec && target.string().find("/runs/") != std::string::npos) return true;
    }
    return false;
}

// A sweep of several jobs makes its NetCDF runs in processes of its own:
// the table, the failures, the refusals and every file are those of the
// same sweep on one job (results.nc by its values: its history says when it
// was made), and a resume keeps them all.
TEST(SweepProcesses, NetcdfSweepOnSeveralJobsIsTheSweepOnOne) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    const auto args = [](const char* out, const char* jobs) {
        return with({"sweep", "tiny.toml", "--out", out, "--jobs", jobs, "--quiet", "--format", "netcdf"},
                    tiny_sweep);
    };
    const run_result one = longwave(dir.path(), args("one", "1"));
    const run_result four = longwave(dir.path(), args("four", "4"));
    EXPECT_EQ(one.exit_status, 1) << one.err;
    EXPECT_EQ(four.exit_status, 1) << four.err;
    EXPECT_EQ(last_line(four.out), "sweep: 4 of 8 runs completed, 4 failed (2 of them refused)");
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.err, one.err);
    const fs::path d = dir.path();
    const std::string table = read_file((d / "one" / "sweep.csv").string());
    EXPECT_EQ(without_wall_time(read_file((d / "four" / "sweep.csv").string())), without_wall_time(table));
    // The unstable runs' rows hold their figures and status as on one job.
    EXPECT_NE(table.find(",unstable,resolution"), std::string::npos) << table;
    for (const auto& e : fs::directory_iterator(d / "one" / "runs"))
        expect_same_netcdf_run(e.path(), d / "four" / "runs" / e.path().filename());
    EXPECT_TRUE(fs::exists(d / "four" / "runs" / "0001" / "results.nc"));

    const run_result again = longwave(dir.path(), args("four", "4"));
    EXPECT_NE(again.out.find("sweep: 4 of 8 runs complete already, kept"), std::string::npos) << again.out;
    EXPECT_EQ(without_wall_time(read_file((d / "four" / "sweep.csv").string())), without_wall_time(table));
}

// The long NetCDF runs of the tests that follow: 0.3 s each (a few
// seconds under the sanitizers), a kill or a stop finding them under way.
const std::vector<std::string> long_netcdf_runs{"--quiet",
                                                "--format",
                                                "netcdf",
                                                "--set",
                                                "time.steps=400000",
                                                "--set",
                                                "grid.nodes=200",
                                                "--set",
                                                "output.gauge_interval=1000",
                                                "--set",
                                                "output.snapshot_interval=40000",
                                                "--set",
                                                "output.snapshot_first=4000",
                                                "--vary",
                                                "left.period=8:12:4",
                                                "--out"};

// A run's process that dies (here killed) is its run failed, named, never
// a success; the other runs go on, and the resume makes the failed run
// again.
TEST(SweepProcesses, ARunProcessThatDiesIsItsRunFailedAndTheOthersGoOn) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    std::vector<std::string> words = with({longwave_exe, "sweep", "tiny.toml", "--jobs", "2"}, long_netcdf_runs);
    words.push_back("killed");
    std::vector<pid_t> killed;
    const run_result r = longwave::testing::run_program_until(
        longwave_exe, dir.path(),
        [&words] { longwave::testing::exec_words(words); },
        // Sent to the sweep once a run's process is killed: asks nothing.
        SIGCONT, [&] {
            // The sweep is this test's one child.
            const std::vector<pid_t> sweeps = [] {
                std::vector<pid_t> p;
                std::istringstream in(read_file("/proc/self/task/" + std::to_string(::gettid()) + "/children"));
                for (pid_t c = 0; in >> c;) p.push_back(c);
                return p;
            }();
            if (sweeps.size() != 1) return false;
            // Killed with its run under way (its run's files open), not
            // between two runs, when a new process would make the next.
            for (const pid_t p : run_processes(sweeps.front())) {
                if (!holds_a_run_file(p)) continue;
                ::kill(p, SIGKILL);
                killed.push_back(p);
                return true;
            }
            return false;
        });
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(last_line(r.out), "sweep: 3 of 4 runs completed, 1 failed");
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), 1u) << r.err;
    EXPECT_TRUE(said[0].starts_with("longwave: run 000")) << said[0];
    EXPECT_TRUE(said[0].ends_with(": the run's process was ended by SIGKILL before it gave its result")) << said[0];
    const std::vector<std::string> rows = lines(read_file(dir.file("killed/sweep.csv")));
    ASSERT_EQ(rows.size(), 5u);
    std::size_t failed = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].find(",failed,") == std::string::npos) {
            EXPECT_NE(rows[i].find(",completed,"), std::string::npos) << rows[i];
            continue;
        }
        ++failed;
        const std::string run = rows[i].substr(0, 4);
        EXPECT_NE(read_file(dir.file("killed/runs/" + run + "/error.txt")).find("ended by SIGKILL"), std::string::npos);
    }
    EXPECT_EQ(failed, 1u);

    const run_result resumed = longwave(dir.path(), with(with({"sweep", "tiny.toml", "--jobs", "2"}, long_netcdf_runs),
                                                         {"killed"}));
    EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("sweep: 3 of 4 runs complete already, kept"), std::string::npos) << resumed.out;
}

// SIGINT or SIGTERM sent to the sweep alone reaches its runs' processes:
// the runs under way end their step and are marked stopped, their
// results.nc open with every record they made, no other run begins, the
// status is 128 + the signal; the same command resumes to the table of a
// sweep never stopped.
TEST(SweepProcesses, AStopReachesTheRunsProcessesAndLeavesReadableFiles) {
    temp_dir dir;
    write_file(dir.file("tiny.toml"), tiny_beach);
    const std::vector<std::string> args = with({"sweep", "tiny.toml", "--jobs", "2"}, long_netcdf_runs);
    ASSERT_EQ(longwave(dir.path(), with(args, {"whole"})).exit_status, 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        std::vector<std::string> words = with(args, {name});
        words.insert(words.begin(), longwave_exe);
        const fs::path first_run = fs::path(dir.path()) / name / "runs" / "0001" / "results.nc";
        const run_result stopped = longwave::testing::run_program_until(
            longwave_exe, dir.path(),
            [&words] { longwave::testing::exec_words(words); },
            signal, [&] { return fs::exists(first_run); });
        EXPECT_EQ(stopped.exit_status, 128 + signal) << stopped.err;
        EXPECT_TRUE(last_line(stopped.out).starts_with("sweep: stopped by " + name + ": ")) << stopped.out;
        EXPECT_EQ(stopped.err, "");
        const std::vector<std::string> rows = lines(read_file(dir.file(name + "/sweep.csv")));
        ASSERT_EQ(rows.size(), 5u);
        std::size_t marked = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].find(",stopped,") == std::string::npos) continue;
            ++marked;
            EXPECT_NE(rows[i].find(",failed,\"" + (fs::path(name) / "runs").string()), std::string::npos) << rows[i];
            // The file holds the snapshots the run says it made.
            const std::string before = "up to that step (";
            const std::size_t said = rows[i].find(before);
            ASSERT_NE(said, std::string::npos) << rows[i];
            const std::size_t from = said + before.size();
            const std::string file = dir.file(name + "/runs/" + rows[i].substr(0, 4) + "/results.nc");
            const longwave::testing::nc_file nc(file);
            EXPECT_EQ(std::to_string(nc.dim("time")), rows[i].substr(from, rows[i].find(' ', from) - from)) << file;
        }
        EXPECT_GE(marked, 1u) << read_file(dir.file(name + "/sweep.csv"));

        const run_result resumed = longwave(dir.path(), with(args, {name}));
        EXPECT_EQ(resumed.exit_status, 0) << resumed.err;
        EXPECT_EQ(without_wall_time(read_file(dir.file(name + "/sweep.csv"))),
                  without_wall_time(read_file(dir.file("whole/sweep.csv"))));
    }
}

}  // namespace
