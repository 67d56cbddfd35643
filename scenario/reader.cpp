/*
 * Turns TOML text into a checked scenario. Parsing yields a document, assignments are merged into
 * it, and only then does a reader walk its tables and fill the scenario. The reader's steps share
 * that scenario and run in a fixed order, since later ones use what earlier ones stored. Failures
 * leave as exceptions, so a caller gets a complete scenario or none.
 */
#include "reader.hpp"

#include "csv_table.hpp"
#include "reading.hpp"
#include "toml_bounds.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace longwave::scenario {

namespace reading {

void (*layout_check)(const scenario&) = nullptr;

void reader::read() {
    const section root(c_, &doc_, "");
    root.refuse_unknown();
    // Without a title, a name of "runs/bay.toml" gives "bay".
    s_.title = root.text("title").value_or(std::filesystem::path(c_.name).stem().string());
    read_model(root.sub("model"));
    read_grid(root.sub("grid"));
    read_time(root.sub("time"));
    read_bathymetry(root.sub("bathymetry"));
    // Second visit to the grid table, now with time and bathymetry already read.
    generate_grid(root.sub("grid"));
    read_initial(root.sub("initial"));
    read_boundary(root.sub("left"), s_.left);
    read_boundary(root.sub("right"), s_.right);
    // Needs both the geometry and the left end, so it cannot run before read_boundary.
    if (s_.grid.geometry == grid_geometry::radial && s_.left.kind != boundary_kind::wall)
        root.sub("left").fail("kind", "a radial grid's left end is its centre: must be \"wall\", got " +
                                          in_quotes(name_of(s_.left.kind)));
    check_wet_ends(root);
    check_still_level(root);
    read_friction(root.sub("friction"));
    read_source(root.sub("source"));
    check_linear4(root);
    read_output(root.sub("output"));
}

std::string reader::kind_text(const section& sec, std::string_view kind) {
    return sec.key() + " kind " + in_quotes(kind);
}

void reader::inside_grid(const section& sec, std::string_view k, double x) const {
    // Both ends are accepted; the negated form also refuses a NaN, for which every comparison is
    // false.
    if (!(x >= 0 && x <= length_))
        sec.fail(k, "must be inside the grid [0, " + shortest_text(length_) + "], got " + shortest_text(x));
}

}  // namespace reading

using reading::apply_assignment;
using reading::place_text;
using reading::reader;
using toml::table;

scenario parse_scenario(std::string_view text, const std::string& name, const std::filesystem::path& base_dir,
                        const std::vector<std::string>& sets) {
    check_toml_nesting(text, name);
    table doc;
    try {
        doc = toml::parse(text, std::string(name));
    } catch (const toml::parse_error& e) {
        throw scenario_error(place_text(e.source(), name) + ": " + std::string(e.description()));
    }
    // Merged before any checking, so a file's bad value can be replaced by an assignment.
    for (const auto& set : sets) apply_assignment(doc, set);
    scenario s;
    s.source = name;
    // The reader keeps references to doc and s, which both outlive this temporary.
    reader(doc, name, base_dir, s).read();
    return s;
}

void check_generated_grids_with(void (*check)(const scenario&)) { reading::layout_check = check; }

scenario read_scenario(const std::filesystem::path& file, const std::vector<std::string>& sets) {
    return parse_scenario(read_text_file(file), file.string(), file.parent_path(), sets);
}

bool same_case(const scenario& a, const scenario& b) {
    // Takes its scenario by value, so clearing fields leaves the caller's a and b untouched.
    auto settings = [](scenario s) {
        s.source.clear();
        s.positions.clear();
        s.bathymetry.file.clear();
        s.initial.file.clear();
        s.left.file.clear();
        s.right.file.clear();
        s.friction.file.clear();
        s.seafloor.file.clear();
        s.grid.file.clear();
        return s;
    };
    return settings(a) == settings(b);
}

}  // namespace longwave::scenario
