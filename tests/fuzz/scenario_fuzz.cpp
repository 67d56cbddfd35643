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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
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
