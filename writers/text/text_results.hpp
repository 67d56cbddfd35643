// The text files of a run, written through a unit table: one of the three
// snapshot layouts of the programs (so that a preset writes exactly a
// program's files), and beside them the snapshot times, the shorelines, the
// gauges and the envelope. Lines end in CR LF, numbers come from the
// project's digit algorithm. The files beside the layouts are the tool's
// own: SI units, a header line naming the columns.
#pragma once

#include "output_folder.hpp"
#include "result_sink.hpp"
#include "scenario.hpp"
#include "unit_table.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace longwave::writers {

class text_results final : public result_sink {
public:
    // Every file is opened inside folder; a gauge whose file name would not
    // be one file there is refused (output_failure) before any is opened.
    text_results(unit_table& units, const output_folder& folder, const run_grid& grid,
                 scenario::text_layout layout, int node_stride);
    void snapshot(const snapshot_view& v) override;
    void gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s) override;
    void runup(double time_s, double x_m, float z_cm) override;
    void finish(const node_extremes& e) override;

    // The names of every file a run of this layout writes, gauges included.
    static std::vector<std::string> file_names(scenario::text_layout layout,
                                               const std::vector<std::string>& gauge_names);

private:
    void open(std::int32_t unit, const std::string& name);

    // Node i's abscissa in km: the programs' running sum x (cm) on a
    // uniform grid, the cell's centre on one of unequal cells.
    float km_at(int i, double x_cm) const;

    unit_table& units_;
    const output_folder& folder_;
    const run_grid& grid_;
    scenario::text_layout layout_;
    int node_stride_;
    std::int32_t first_gauge_unit_ = 0;
};

}  // namespace longwave::writers
