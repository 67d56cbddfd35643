// A libFuzzer target for the scenario reader: any bytes as a scenario file,
// with the assignments of a command line after it (each line that starts
// with "--set " past the first one). The reader either refuses the text
// with a scenario_error or returns a scenario whose resolved TOML reads
// back as the same case and the same text; a scenario of a small grid is
// also set up for its solver (runner::derive: the memory, the state in
// single precision, the Courant number), which either refuses it in the
// same way or derives its figures. Anything else (a crash, a hang, undefined
// behaviour, another exception, a resolved text that reads differently) is
// a fault.
#include "pre_run_sheet.hpp"
#include "reader.hpp"
#include "run.hpp"
#include "writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sc = longwave::scenario;

// A folder of small profile files that a fuzzed scenario may name, taken
// away when the fuzzer ends.
struct profile_folder {
    fs::path path = fs::temp_directory_path() / ("longwave-fuzz-" + std::to_string(::getpid()));
    profile_folder() {
        fs::create_directories(path);
        put("bed.csv", "x,z\n0,-2\n20,-1\n40,0.5\n");
        put("state.csv", "0,0.1,0\n20,0,0.5\n40,0,0\n");
        put("series.csv", "t,level\n0,0\n1,0.1\n1000,0\n");
        put("dz.csv", "t,x,dz\n0,0,0\n0,40,0\n1,0,0.1\n1,40,-0.1\n");
        put("edges.csv", "0\n5\n10\n20\n30\n40\n");
        put("cf.csv", "x,cf\n0,0.003\n40,0.001\n");
        put("n.csv", "x,n\n0,0.02\n1000,0.03\n");
    }
    ~profile_folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void put(const char* name, const char* text) const {
        if (std::FILE* out = std::fopen((path / name).c_str(), "wb")) {
            std::fputs(text, out);
            std::fclose(out);
        }
    }
};

const fs::path& profiles() {
    static const profile_folder folder;
    return folder.path;
}

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "scenario_fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// A generated grid takes time and memory in proportion to its cells, up to
// the reader's bound of 1e8 cells of dx_min (seconds, and 2 GB): left out
// beyond 1e5, so that the fuzzer keeps its pace and its memory limit. The
// figures are found in the text itself (every "dx_min =" and "length =";
// one that is not a plain number leaves the input out), and an assignment
// that touches the grid of a text that may generate one leaves it out too.
// (Parsing the text here would run the TOML library's own code under the
// sanitizers, which the reader reaches only as built.)
bool laid_out_at_length(std::string_view text, const std::vector<std::string>& sets) {
    const auto mentions = [](std::string_view s, std::string_view word) { return s.find(word) != std::string_view::npos; };
    bool generated = mentions(text, "generated");
    for (const std::string& a : sets) generated = generated || mentions(a, "generated");
    if (!generated) return false;
    for (const std::string& a : sets)
        if (mentions(a, "grid")) return true;
    // The most cells any pair of the figures could give.
    double finest = HUGE_VAL, longest = 0.0;
    for (const auto& [word, figure] : {std::pair<std::string_view, double*>{"dx_min", &finest}, {"length", &longest}}) {
        for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
            std::size_t k = at + word.size();
            while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
            if (k >= text.size() || text[k] != '=') continue;  // a word inside another, or a table's name
            const std::string rest(text.substr(k + 1, 64));
            char* end = nullptr;
            const double v = std::strtod(rest.c_str(), &end);
            if (end == rest.c_str() || !std::isfinite(v)) return true;
            *figure = word == "dx_min" ? std::min(*figure, v) : std::max(*figure, v);
        }
    }
    return !(finest > 0.0) || !(longest / finest <= 1e5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view marker = "\n--set ";
    std::string_view text = input;
    std::vector<std::string> sets;
    if (const auto first = input.find(marker); first != std::string_view::npos) {
        text = input.substr(0, first);
        std::string_view rest = input.substr(first + marker.size());
        for (;;) {
            const auto next = rest.find(marker);
            sets.emplace_back(rest.substr(0, next));
            if (next == std::string_view::npos) break;
            rest = rest.substr(next + marker.size());
        }
    }
    if (laid_out_at_length(text, sets)) return 0;
    sc::scenario s;
    try {
        s = sc::parse_scenario(text, "fuzz.toml", profiles(), sets);
    } catch (const sc::scenario_error& e) {
        const std::string_view m = e.what();
        if (m.find_first_of("\r\n") != std::string_view::npos) fault("a message of more than one line", std::string(m));
        return 0;
    } catch (const std::exception& e) {
        fault("an exception that is no scenario_error", e.what());
    }
    const std::string resolved = sc::resolved_toml(s);
    try {
        const sc::scenario again = sc::parse_scenario(resolved, "resolved.toml", "");
        if (!sc::same_case(s, again)) fault("the resolved text reads as another case", resolved);
        if (sc::resolved_toml(again) != resolved) fault("the resolved text resolves differently", resolved);
    } catch (const sc::scenario_error& e) {
        fault("the resolved text is refused", std::string(e.what()) + "\n" + resolved);
    }
    // The set-up costs a few arrays of the grid: small grids only, so that
    // the fuzzer keeps its pace.
    constexpr int most_nodes = 4096;
    if (s.grid.nodes <= most_nodes) {
        try {
            longwave::runner::derive(s);
        } catch (const sc::scenario_error& e) {
            const std::string_view m = e.what();
            if (m.find_first_of("\r\n") != std::string_view::npos) fault("a message of more than one line", std::string(m));
        } catch (const std::exception& e) {
            fault("an exception of the set-up that is no scenario_error", e.what());
        }
    }
    return 0;
}
