/*
 * Passes a run's records on to one netcdf_results, and exports the function that creates this
 * writer. Only snapshots change on the way: an absent shoreline's abscissa becomes NaN, and an
 * empty wet mask becomes all ones.
 */
#include "netcdf_sink.hpp"

#include <limits>
#include <vector>

namespace longwave::writers {
namespace {

class netcdf_sink final : public result_sink {
public:
    explicit netcdf_sink(const netcdf_sink_request& r)
        : file_(*r.folder, r.name, r.layout), all_wet_(r.layout.x_m.size(), 1) {}
    void snapshot(const snapshot_view& v) override {
        std::array<double, 2> x{};
        // Node 0 marks the absent side, since its default x_m of 0.0 could pass for a real place;
        // z_cm goes on unchanged.
        for (int side = 0; side < 2; ++side)
            x[side] = v.shoreline.node[side] == 0 ? std::numeric_limits<double>::quiet_NaN() : v.shoreline.x_m[side];
        // A solver without wet and dry nodes has every node wet.
        file_.snapshot(v.time_s, v.eta_cm, v.u_cm_s, v.wet.empty() ? std::span<const std::int32_t>(all_wet_) : v.wet,
                       v.exact_cm, x, v.shoreline.z_cm);
    }
    void gauges(double time_s, std::span<const float> eta_cm, std::span<const float> u_cm_s) override {
        file_.gauges(time_s, eta_cm, u_cm_s);
    }
    void runup(double time_s, double x_m, float z_cm) override { file_.runup(time_s, x_m, z_cm); }
    void finish(const node_extremes& e) override { file_.finish(e); }
    void annotate(const std::vector<std::pair<std::string, std::string>>& facts) override { file_.annotate(facts); }

private:
    netcdf_results file_;
    // One entry per node of the layout, kept as a member so snapshots need not rebuild it.
    std::vector<std::int32_t> all_wet_;
};

}  // namespace
}  // namespace longwave::writers

// The unmangled name must match netcdf_sink_entry and the signature netcdf_sink_opener; a lookup
// by name checks neither type nor spelling at compile time.
extern "C" [[gnu::visibility("default")]] longwave::writers::result_sink* longwave_open_netcdf_sink(
    const longwave::writers::netcdf_sink_request& request) {
    return new longwave::writers::netcdf_sink(request);
}
