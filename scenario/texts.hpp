// The words a scenario is written in: the name of every kind, and the text of
// numbers and strings, shared by the reader (which accepts them and quotes them
// in messages) and the writer (which writes them back).
#pragma once

#include "scenario.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace longwave::scenario {

template <class E, std::size_t N>
using name_table = std::array<std::pair<E, std::string_view>, N>;

inline constexpr name_table<model_kind, 4> model_kind_names{{
    {model_kind::runup, "runup"}, {model_kind::linear4, "linear4"}, {model_kind::fv, "fv"}, {model_kind::sgn, "sgn"}}};
inline constexpr name_table<bathymetry_kind, 4> bathymetry_kind_names{{{bathymetry_kind::plane_beach, "plane_beach"},
                                                                         {bathymetry_kind::parabolic_bay, "parabolic_bay"},
                                                                         {bathymetry_kind::flat, "flat"},
                                                                         {bathymetry_kind::profile, "profile"}}};
inline constexpr name_table<initial_kind, 4> initial_kind_names{{{initial_kind::rest, "rest"},
                                                                   {initial_kind::solitary, "solitary"},
                                                                   {initial_kind::tilted, "tilted"},
                                                                   {initial_kind::profile, "profile"}}};
inline constexpr name_table<boundary_kind, 6> boundary_kind_names{{{boundary_kind::wall, "wall"},
                                                                     {boundary_kind::radiating, "radiating"},
                                                                     {boundary_kind::sine, "sine"},
                                                                     {boundary_kind::pulse, "pulse"},
                                                                     {boundary_kind::series, "series"},
                                                                     {boundary_kind::paddle, "paddle"}}};
inline constexpr name_table<friction_kind, 3> friction_kind_names{{
    {friction_kind::none, "none"}, {friction_kind::quadratic, "quadratic"}, {friction_kind::manning, "manning"}}};
inline constexpr name_table<grid_geometry, 2> grid_geometry_names{{
    {grid_geometry::plane, "plane"}, {grid_geometry::radial, "radial"}}};
inline constexpr name_table<grid_spacing, 3> grid_spacing_names{{
    {grid_spacing::uniform, "uniform"}, {grid_spacing::edges, "edges"}, {grid_spacing::generated, "generated"}}};
inline constexpr name_table<source_kind, 3> source_kind_names{{
    {source_kind::none, "none"}, {source_kind::table, "table"}, {source_kind::okada, "okada"}}};
inline constexpr name_table<text_layout, 3> text_layout_names{{{text_layout::level_velocity, "level_velocity"},
                                                                 {text_layout::level_exact, "level_exact"},
                                                                 {text_layout::level_list, "level_list"}}};
inline constexpr name_table<run_log, 3> run_log_names{{
    {run_log::beach, "beach"}, {run_log::bay, "bay"}, {run_log::channel, "channel"}}};

template <class E, std::size_t N>
constexpr std::string_view name_in(const name_table<E, N>& table, E value) {
    for (const auto& [e, name] : table)
        if (e == value) return name;
    return "?";
}

template <class E, std::size_t N>
constexpr std::optional<E> value_in(const name_table<E, N>& table, std::string_view name) {
    for (const auto& [e, n] : table)
        if (n == name) return e;
    return std::nullopt;
}

inline std::string_view name_of(model_kind v) { return name_in(model_kind_names, v); }
inline std::string_view name_of(bathymetry_kind v) { return name_in(bathymetry_kind_names, v); }
inline std::string_view name_of(initial_kind v) { return name_in(initial_kind_names, v); }
inline std::string_view name_of(boundary_kind v) { return name_in(boundary_kind_names, v); }
inline std::string_view name_of(friction_kind v) { return name_in(friction_kind_names, v); }
inline std::string_view name_of(grid_geometry v) { return name_in(grid_geometry_names, v); }
inline std::string_view name_of(grid_spacing v) { return name_in(grid_spacing_names, v); }
inline std::string_view name_of(source_kind v) { return name_in(source_kind_names, v); }
inline std::string_view name_of(text_layout v) { return name_in(text_layout_names, v); }
inline std::string_view name_of(run_log v) { return name_in(run_log_names, v); }

// The string values that are kept as text in the model.
inline constexpr std::array<std::string_view, 3> limiter_names{"minmod", "mc", "vanleer"};
inline constexpr std::array<std::string_view, 2> direction_names{"right", "left"};
inline constexpr std::array<std::string_view, 2> velocity_law_names{"long_wave", "permanent_form"};
inline constexpr std::array<std::string_view, 2> format_names{"text", "netcdf"};

// The shortest decimal text that reads back as the same double: plain digits
// from 1e-5 to 1e16 ("0.1", "0.0001", "-0"), an exponent outside ("1e-06",
// "1.5e+20"), and "inf", "nan".
std::string shortest_text(double v);

// A figure of a message to `digits` significant digits ("1.29", "1.5e+20"):
// what the tool tells of a run and of a scenario, not what it writes back.
std::string significant_text(double v, int digits = 4);

// A position along the grid (m) for a message: to four significant digits
// and, finer where it must be, to a tenth of the spacing, so that the text
// of two neighbouring nodes differs ("255000" and "255200" 200 m apart,
// "1000.5"); plain digits below 1e15 m ("0", "-12.5", "2755000").
std::string position_text(double x, double spacing);

// The same as a TOML float: with a point or an exponent, so that it does not
// read back as an integer ("5.0", "1e-04", "-0.0").
std::string toml_float(double v);

// A TOML basic string with its quotes, every character that needs it escaped.
std::string toml_string(std::string_view s);

}  // namespace longwave::scenario
