// results.nc as one of a run's writers, in a module of its own that the run
// engine loads only when a run asks for NetCDF: the NetCDF and HDF5
// libraries and the forty-odd libraries they pull in are then not loaded at
// all by the runs (and the presets) that write text alone.
#pragma once

#include "netcdf_results.hpp"
#include "result_sink.hpp"

#include <filesystem>

namespace longwave::writers {

// What the module's one entry point takes.
struct netcdf_sink_request {
    const output_folder* folder;  // the run's folder; the file is name inside it
    std::string name;
    netcdf_layout layout;
};

// The entry point's name and type; it returns a writer the caller owns, or
// throws output_failure.
inline constexpr const char* netcdf_sink_entry = "longwave_open_netcdf_sink";
using netcdf_sink_opener = result_sink* (*)(const netcdf_sink_request&);

}  // namespace longwave::writers
