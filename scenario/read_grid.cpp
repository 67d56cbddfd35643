// [grid]: equal nodes, the edges of unequal cells (inline or a CSV file), or cells
// generated from the bed once it is read.
#include "reading.hpp"

#include "csv_table.hpp"
#include "geometry.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace longwave::scenario::reading {

// Turns the grid section into a node count, a spacing and, for unequal cells, edges and centres.
// It works in two stages, because generated cells follow the bed: read_grid runs once the model
// kind is known and leaves length_ for the bed's defaults, then generate_grid runs after the
// bathymetry is read. Given edges pass check_edges before set_cells derives the rest from them;
// generated edges go to the same set_cells.
void reader::read_grid(const section& g) {
    g.refuse_unknown();
    grid_settings& gr = s_.grid;
    gr.geometry = g.choice("geometry", grid_geometry_names, grid_geometry::plane);
    if (gr.geometry == grid_geometry::radial && s_.model.kind != model_kind::fv && s_.model.kind != model_kind::sgn)
        g.fail("geometry", "\"radial\" needs model kind \"fv\" or \"sgn\", got " + in_quotes(name_of(s_.model.kind)));
    gr.spacing = g.choice("spacing", grid_spacing_names, grid_spacing::uniform);
    if (gr.spacing != grid_spacing::uniform) {
        if (s_.model.kind != model_kind::fv && s_.model.kind != model_kind::sgn)
            g.fail("spacing", in_quotes(name_of(gr.spacing)) + " needs model kind \"fv\" or \"sgn\", got " +
                                  in_quotes(name_of(s_.model.kind)));
        if (gr.geometry == grid_geometry::radial)
            g.fail("spacing", in_quotes(name_of(gr.spacing)) + " needs geometry \"plane\": a radial grid is uniform");
    }
    const std::string kind = "grid spacing " + in_quotes(name_of(gr.spacing));
    switch (gr.spacing) {
    case grid_spacing::uniform:
        g.refuse_inapplicable({"nodes", "dx", "geometry", "spacing"}, kind);
        // The upper limit INT_MAX keeps the cast to int from changing the count.
        gr.nodes = static_cast<int>(g.whole("nodes", 5, std::nullopt, INT_MAX));
        gr.dx = g.real("dx", bound::positive, std::nullopt);
        break;
    case grid_spacing::edges: {
        g.refuse_inapplicable({"spacing", "edges", "file"}, kind);
        if (g.has("file") && g.has("edges")) g.fail_key("edges", "not with grid.file: give the edges in one place");
        if (g.has("file")) {
            const auto name = g.text("file");
            if (name->empty()) g.fail("file", "empty file name");
            // A relative name is taken from base_; an absolute one replaces it, as the path
            // operator does.
            gr.file = base_ / *name;
            const std::string key = g.dotted("file");
            csv_table table = read_csv_table(gr.file, {"x"}, key);
            // Only the column is moved out, so table.lines still holds the line of each row for
            // the message below.
            gr.edges = std::move(table.columns[0]);
            check_edges(gr.edges, [&](std::size_t i, const std::string& why) {
                // Too few edges are reported at index e.size(), one past the last row: with 4
                // edges, i = 4 becomes row 3. The table has at least 2 rows, so the subtraction
                // cannot wrap.
                const std::size_t row = std::min(i, table.lines.size() - 1);
                throw scenario_error(gr.file.string() + ":" + std::to_string(table.lines[row]) + ": " + key + ": " + why);
            });
        } else {
            if (!g.has("edges")) g.missing("edges", "an array of the cells' edges, or grid.file");
            gr.edges = g.numbers("edges");
            const array& xs = *g.find("edges")->as_array();
            check_edges(gr.edges, [&](std::size_t i, const std::string& why) {
                // An index past the array means the count is wrong, so the key as a whole is named
                // instead of an element.
                if (i >= xs.size()) g.fail("edges", why);
                g.fail_at(*xs.get(i), g.element_key("edges", i), why);
            });
        }
        break;
    }
    case grid_spacing::generated:
        g.refuse_inapplicable({"spacing", "dx_min", "shallow_depth", "max_ratio", "length"}, kind);
        gr.dx_min = g.real("dx_min", bound::positive, std::nullopt);
        gr.shallow_depth = g.real("shallow_depth", bound::positive, std::nullopt);
        gr.max_ratio = g.real("max_ratio", bound::positive, grid_settings{}.max_ratio);
        if (!(gr.max_ratio > 1.0 && gr.max_ratio <= 2.0))
            g.fail("max_ratio", "must be > 1 and <= 2, got " + shortest_text(gr.max_ratio));
        gr.length = g.real("length", bound::positive, std::nullopt);
        // Checked before any edge is generated: 2000 m at a dx_min of 0.00001 m would be 2e8 cells
        // and is refused.
        if (!(gr.length / gr.dx_min <= 1e8))
            g.fail("length", "more than 1e8 cells of grid.dx_min: " + shortest_text(gr.length / gr.dx_min));
        break;
    }
    if (gr.spacing == grid_spacing::edges) set_cells(gr);
    // A generated grid has no edges yet, so the length asked for stands in for it.
    length_ = gr.spacing == grid_spacing::generated ? gr.length : geometry::grid_length(gr);
    if (!(length_ <= largest_number))
        g.fail("dx", "makes the grid " + shortest_text(length_) + " m long, longer than " +
                         shortest_text(largest_number) + " m (a single-precision number of centimetres)");
}

// Edges rise strictly from 0, at least 6 of them (5 cells).
void reader::check_edges(const std::vector<double>& e, const std::function<void(std::size_t, const std::string&)>& fail) {
    // The callback must throw, not return: with an empty list the next check would read a first
    // element that does not exist.
    if (e.size() < 6) fail(e.size(), "fewer than 6 edges (5 cells): " + std::to_string(e.size()));
    if (e.front() != 0) fail(0, "the first edge must be at 0, got " + shortest_text(e.front()));
    // Equal neighbours fail too: 0, 1, 1 is refused at index 2, as a cell without width.
    for (std::size_t i = 1; i < e.size(); ++i)
        if (!(e[i] > e[i - 1]))
            fail(i, "edges must increase strictly: " + shortest_text(e[i]) + " follows " + shortest_text(e[i - 1]));
}

// The cells of a grid of edges: their count, the narrowest (the grid's
// dx) and their centres.
void reader::set_cells(grid_settings& gr) {
    // One cell lies between each two edges: 0, 2, 3, 5, 8, 12 give 5 nodes and, from widths 2, 1,
    // 2, 3, 4, a dx of 1.
    gr.nodes = static_cast<int>(gr.edges.size()) - 1;
    gr.dx = gr.edges[1] - gr.edges[0];
    for (std::size_t i = 1; i < gr.edges.size(); ++i) gr.dx = std::min(gr.dx, gr.edges[i] - gr.edges[i - 1]);
    gr.centres = geometry::centres_of(gr.edges);
}

// A generated grid, once the bed is known.
void reader::generate_grid(const section& g) {
    grid_settings& gr = s_.grid;
    if (gr.spacing != grid_spacing::generated) return;
    // The callback receives the cell count and stores it in gr.nodes before layout_check, which is
    // handed the whole scenario and may be null.
    gr.edges = geometry::generated_edges(gr, s_.bathymetry, [&](std::size_t cells) {
        if (cells < 5) g.fail("length", "gives " + std::to_string(cells) + " cells, fewer than 5");
        gr.nodes = static_cast<int>(cells);
        if (layout_check != nullptr) layout_check(s_);
    });
    set_cells(gr);
}

}  // namespace longwave::scenario::reading
