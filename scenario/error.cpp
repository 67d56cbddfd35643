#include "error.hpp"

#include <string>

namespace longwave::scenario {

scenario_error error_at(const scenario& s, const std::string& key, const std::string& what) {
    // A key a default filled in is placed at the nearest table the file gave.
    std::string k = key;
    auto it = s.positions.find(k);
    while (it == s.positions.end()) {
        const auto cut = k.find_last_of(".[");
        if (cut == std::string::npos) break;
        k.resize(cut);
        it = s.positions.find(k);
    }
    std::string place = s.source.string();
    if (it != s.positions.end()) {
        const source_position& p = it->second;
        if (!p.assignment.empty())
            place = p.assignment;
        else if (p.line > 0)
            place += ':' + std::to_string(p.line) + ':' + std::to_string(p.column);
    }
    return scenario_error(place + ": " + key + ": " + what);
}

}  // namespace longwave::scenario
