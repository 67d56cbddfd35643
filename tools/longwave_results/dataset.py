"""A run folder as an xarray Dataset, whichever files it holds.

`open_run(folder)` reads `results.nc` where the run wrote one, and otherwise
its text files: a run of the longwave tool (told by its `scenario.toml`) or
one of the three programs' folders (told by their file names, with their
fixed grids). Either way the Dataset has the same variables, coordinates
and units, those of the NetCDF file, in SI units and double precision:

    time (s), x and x_face (m), x_bounds (x, nv) m, the two edges of each
    node's cell (x's CF bounds); eta (time, x) m, the ground at a dry node, and
    u (time, x_face) m s-1; bed (x) m; wet (time, x) as booleans; shoreline_x
    (time, side) m and shoreline_z (time, side) m, NaN where a side has no
    shoreline; eta_max, eta_min, depth_max (x) m, speed_max (x) m s-1,
    momentum_flux_max (x) m3 s-2, arrival_time (x) s (NaN where the wave never
    came); eta_exact (time, x) m; gauge_name, gauge_x (m) over gauge,
    gauge_eta (m) and gauge_u (m s-1) over (gauge_time, gauge); runup_x (m)
    and runup_z (m) over runup_time (s), the landward shoreline; the gauge
    dimension is indexed by the names (ds.gauge_eta.sel(gauge="toe")).

The runs store the solver's own floats in cm and cm/s (the programs' files
print them so, results.nc holds them with a CF scale_factor): each value is
its stored float times the factor, in double precision, from either source.
What the text files do not hold is left out: velocities of the level-only
layouts, the bed of a scenario whose bed comes from a transect, the wet mask
where the bed is unknown, the cells' edges of a generated grid (the text
files give its centres alone: envelope.dat's x). Nodes that a level_list
file skips hold NaN. The attribute `geometry` is "radial" where x is the
distance r from a centre, "plane" otherwise.

How the run ended and what its result warns of, from results.nc's global
attributes or else summary.json, for runs of the tool: `status`
("complete", "stopped", "unstable", "failed"; "failed" too for a tool run's
folder without a readable summary.json); for a run that did not
complete `status_reason`, `stopped_at_step`, `stopped_at_time` (s) and
`status_note` ("stopped at t = 12.5 s (step 125): stopped by SIGINT ..."),
its envelope and arrival times those of the steps it took; and `warnings`,
the JSON text of a list of {"code", "text", and where given "x_m",
"time_s", "step"} (`run_warnings(ds)` gives the list). Opening a run that
did not complete, or one with warnings, issues a `RunWarning` for each.
"""

import json
import math
import os
import tomllib
import warnings

import numpy as np
import xarray as xr

from . import analysis as an
from .readers import ResultFileError, read_list, read_parabolic_bay, read_plane_beach, snapshots

NETCDF = "results.nc"
M_PER_CM = 0.01
SCENARIO = "scenario.toml"
SIDES = ("left", "right")

ATTRS = {
    "time": {"units": "s", "long_name": "time since the start of the run", "standard_name": "time", "axis": "T"},
    "x": {"units": "m", "long_name": "distance of the node from the left end", "axis": "X"},
    "x_face": {"units": "m", "long_name": "distance of the face from the left end", "axis": "X"},
    "x_bounds": {"units": "m", "long_name": "left and right edge of the node's cell"},
    "eta": {"units": "m", "long_name": "water level above the still-water datum, the ground where dry"},
    "u": {"units": "m s-1", "long_name": "depth-averaged velocity at the face, positive towards larger x"},
    "bed": {"units": "m", "long_name": "bed elevation above the still-water datum"},
    "wet": {"units": "1", "long_name": "node under water"},
    "shoreline_x": {"units": "m", "long_name": "position of the shoreline node"},
    "shoreline_z": {"units": "m", "long_name": "water level at the shoreline node"},
    "eta_max": {"units": "m", "long_name": "highest level reached at the node while wet"},
    "eta_min": {"units": "m", "long_name": "lowest level reached at the node while wet"},
    "depth_max": {"units": "m", "long_name": "largest water depth"},
    "speed_max": {"units": "m s-1", "long_name": "largest speed of the water at the node"},
    "momentum_flux_max": {"units": "m3 s-2", "long_name": "largest momentum flux h u^2 per unit width"},
    "arrival_time": {"units": "s", "long_name": "time at which the wave arrived"},
    "eta_exact": {"units": "m", "long_name": "exact water level, the ground where dry"},
    "gauge_name": {"long_name": "gauge name"},
    "gauge_x": {"units": "m", "long_name": "position of the gauge"},
    "gauge_time": {"units": "s", "long_name": "time of the gauge record", "standard_name": "time"},
    "gauge_eta": {"units": "m", "long_name": "water level at the gauge, interpolated between the nodes around it"},
    "gauge_u": {"units": "m s-1", "long_name": "velocity at the gauge, interpolated between the points where the solver holds it, positive towards larger x"},
    "runup_time": {"units": "s", "long_name": "time of the run-up record", "standard_name": "time"},
    "runup_x": {"units": "m", "long_name": "position of the landward shoreline"},
    "runup_z": {"units": "m", "long_name": "water level at the landward shoreline"},
}


def _printed_float(values):
    """The values of the tool's own text files: 32-bit floats printed with
    nine digits, read back to the very float."""
    return np.asarray(values, dtype=float).astype(np.float32).astype(float)


def metres(stored_cm):
    """The stored floats (cm, cm/s) in m and m/s, in double precision: what
    results.nc's scale_factor of 0.01 gives."""
    return np.asarray(stored_cm, dtype=np.float32).astype(float) * M_PER_CM


class RunSetup:
    """What the text files leave unsaid: the grid, the snapshot steps and
    times, the bed, the layout of the files."""

    def __init__(self, title, model, nodes, dx, dt, layout, stride=1, bed=None, schedule=None,
                 variable_step=False, gauges=(), gauge_interval=1, scenario_text=None, source=None,
                 centres=None, bounds=None, radial=False, moving_bed=False):
        self.title = title
        self.centres = centres  # unequal cells: the nodes' x (m); else None, nodes dx apart
        self.bounds = bounds  # (nodes, 2) edges of each node's cell (m), None where unknown
        self.radial = radial
        self.model = model
        self.nodes = nodes
        self.dx = dx
        self.dt = dt
        self.layout = layout
        self.stride = stride
        self.bed = bed
        self.schedule = schedule  # snapshot steps of a complete run
        self.variable_step = variable_step
        self.moving_bed = moving_bed  # the seafloor moves: arrivals lie between records
        self.gauges = list(gauges)
        self.gauge_interval = gauge_interval
        self.scenario_text = scenario_text
        self.source = source

    @property
    def x(self):
        return self.centres if self.centres is not None else np.arange(self.nodes) * self.dx

    @property
    def unequal(self):
        return self.centres is not None


def uniform_bounds(nodes, dx, radial=False):
    """The edges of the cells of nodes dx apart from x = 0: half a spacing
    either side of each node, the first cell of a radial grid from the
    centre (the run's rule, in its order of operations)."""
    x = np.arange(nodes) * dx
    bounds = np.stack([x - 0.5 * dx, x + 0.5 * dx], axis=1)
    if radial:
        bounds[0, 0] = 0.0
    return bounds


def edge_bounds(edges):
    """Centres and bounds of the cells between edges."""
    edges = np.asarray(edges, dtype=float)
    return 0.5 * (edges[:-1] + edges[1:]), np.stack([edges[:-1], edges[1:]], axis=1)


# ---------------------------------------------------------------- the programs' fixed set-ups

def _plane_beach_program():
    return RunSetup("plane_beach", "runup", 401, 5.0, 0.1, "level_velocity",
                    bed=an.beach_ground(401).astype(np.float32), schedule=100 * np.arange(1, 301))


def _parabolic_bay_program():
    return RunSetup("parabolic_bay", "runup", 161, 1000.0, 1.0, "level_exact",
                    bed=an.bay_ground(161).astype(np.float32), schedule=50 * np.arange(60) + 1)


def _ocean_channel_program():
    return RunSetup("ocean_channel", "linear4", 1001, 10000.0, 5.0, "level_list", stride=2,
                    bed=np.full(1001, -an.OCEAN_DEPTH_CM, dtype=np.float32), schedule=np.array(an.OCEAN_STEPS))


PROGRAM_FILES = (
    ("LEVEL_ANALYTIC_PARAB.dat", _parabolic_bay_program),
    ("LEVEL.dat", _plane_beach_program),
    ("f_higher.dat", _ocean_channel_program),
)

LAYOUT_FILES = {"level_velocity": "LEVEL.dat", "level_exact": "LEVEL_ANALYTIC_PARAB.dat", "level_list": "f_higher.dat"}


# ---------------------------------------------------------------- a tool run's scenario

def _key(table, dotted, path, default=None, required=False):
    value = table
    for part in dotted.split("."):
        if not isinstance(value, dict) or part not in value:
            if required:
                raise ResultFileError(path, None, f"expected the key {dotted}")
            return default
        value = value[part]
    return value


def _number_key(table, dotted, path, default=None, required=False):
    value = _key(table, dotted, path, default, required)
    if value is not None and (isinstance(value, bool) or not isinstance(value, (int, float))):
        raise ResultFileError(path, None, f"expected a number for {dotted}, found {value!r}")
    return value


def _f32(values):
    return np.asarray(values, dtype=float).astype(np.float32).astype(float)


def scenario_bed(scenario, x, path=SCENARIO):
    """Bed elevation (cm, as float) at the nodes x (m), formed in the order
    and precision in which the run forms its depths; None for a transect
    that the scenario names by its file only."""
    kind = _key(scenario, "bathymetry.kind", path, "flat")
    index = np.arange(len(x), dtype=float)
    unequal = _key(scenario, "grid.spacing", path, "uniform") != "uniform"
    dx_cm = None if unequal else _f32(float(_number_key(scenario, "grid.dx", path, required=True)) * 100.0)
    if unequal and kind in ("plane_beach", "parabolic_bay"):
        # The finite volumes' still depth at each centre, in m, then in cm.
        if kind == "plane_beach":
            off = float(_number_key(scenario, "bathymetry.offshore_depth", path, required=True))
            flat = float(_number_key(scenario, "bathymetry.flat_length", path, 0.0))
            slope = float(_number_key(scenario, "bathymetry.slope", path, required=True))
            depth = np.where(x < flat, off, off - slope * (x - flat))
        else:
            d0 = float(_number_key(scenario, "bathymetry.centre_depth", path, required=True))
            a = float(_number_key(scenario, "bathymetry.half_width", path, required=True))
            r = (x - float(_number_key(scenario, "bathymetry.centre", path, 0.0))) / a
            depth = d0 * (1.0 - r * r)
        depth_cm = _f32(depth * 100.0)
    elif kind == "plane_beach":
        off = float(_number_key(scenario, "bathymetry.offshore_depth", path, required=True)) * 100.0
        flat = float(_number_key(scenario, "bathymetry.flat_length", path, 0.0)) * 100.0
        slope = float(_number_key(scenario, "bathymetry.slope", path, required=True))
        x_cm = index * dx_cm
        depth_cm = _f32(np.where(x_cm <= flat, off, off - slope * (x_cm - flat)))
    elif kind == "parabolic_bay":
        d0 = _f32(float(_number_key(scenario, "bathymetry.centre_depth", path, required=True)) * 100.0)
        a = _f32(float(_number_key(scenario, "bathymetry.half_width", path, required=True)) * 100.0)
        axis = float(_number_key(scenario, "bathymetry.centre", path, 0.0)) * 100.0
        inv_a = _f32(1.0 / a)
        r = (index * dx_cm - axis) * inv_a
        depth_cm = _f32(d0 * (1.0 - r * r))
    elif kind == "flat":
        depth_cm = _f32(np.full(x.shape, float(_number_key(scenario, "bathymetry.depth", path, required=True)) * 100.0))
    elif kind == "profile" and isinstance(_key(scenario, "bathymetry.x", path), list):
        px = np.asarray(_key(scenario, "bathymetry.x", path), dtype=float)
        pz = np.asarray(_key(scenario, "bathymetry.z", path, required=True), dtype=float)
        if px.shape != pz.shape or px.size == 0:
            raise ResultFileError(path, None, "expected bathymetry.x and bathymetry.z of one length")
        j = np.clip(np.searchsorted(px, x, side="right"), 1, max(px.size - 1, 1))
        if px.size == 1:
            bed = np.full(x.shape, pz[0])
        else:
            bed = pz[j - 1] + (pz[j] - pz[j - 1]) * (x - px[j - 1]) / (px[j] - px[j - 1])
            bed = np.where(x <= px[0], pz[0], np.where(x >= px[-1], pz[-1], bed))
        depth_cm = _f32(-bed * 100.0)
    else:
        return None
    return (-depth_cm).astype(np.float32)


def snapshot_schedule(scenario, path=SCENARIO):
    """The snapshot steps of a complete run of the scenario."""
    steps = _number_key(scenario, "time.steps", path)
    if steps is None:
        duration = _number_key(scenario, "time.duration", path, required=True)
        steps = round(duration / _number_key(scenario, "time.dt", path, required=True))
    steps = int(steps)
    listed = _key(scenario, "output.snapshot_steps", path, [])
    if listed:
        return np.array(sorted(int(m) for m in listed if 1 <= int(m) <= steps))
    first = int(_number_key(scenario, "output.snapshot_first", path, 100))
    interval = int(_number_key(scenario, "output.snapshot_interval", path, 100))
    if interval <= 0:
        raise ResultFileError(path, None, f"expected a positive output.snapshot_interval, found {interval}")
    return np.arange(max(first, 1), steps + 1, interval) if first <= steps else np.array([], dtype=int)


def _tool_setup(folder):
    path = os.path.join(folder, SCENARIO)
    with open(path, "rb") as f:
        raw = f.read()
    try:
        scenario = tomllib.loads(raw.decode("utf-8"))
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as e:
        raise ResultFileError(path, None, f"not a TOML file ({e})") from None
    radial = _key(scenario, "grid.geometry", path, "plane") == "radial"
    spacing = _key(scenario, "grid.spacing", path, "uniform")
    centres = bounds = None
    if spacing == "edges":
        edges = _key(scenario, "grid.edges", path, required=True)
        if not isinstance(edges, list) or len(edges) < 2 or not all(
                isinstance(e, (int, float)) and not isinstance(e, bool) for e in edges):
            raise ResultFileError(path, None, "expected grid.edges to be a list of numbers")
        centres, bounds = edge_bounds(edges)
    elif spacing == "generated":
        # The resolved scenario keeps the rule; the run wrote the centres it
        # made in envelope.dat (as floats), the edges nowhere but results.nc.
        envelope = os.path.join(folder, "envelope.dat")
        if not os.path.isfile(envelope):
            raise ResultFileError(envelope, None, "the file is missing (a run on a generated grid without "
                                                  "results.nc takes its cells' centres from it)")
        centres = _records(envelope, 7)[:, 0]
    elif spacing != "uniform":
        raise ResultFileError(path, None, f"expected grid.spacing to be uniform, edges or generated, found {spacing!r}")
    if centres is not None:
        if centres.size < 2 or not np.all(np.diff(centres) > 0.0):
            raise ResultFileError(path, None, "expected the cells' centres to rise")
        nodes = int(centres.size)
        dx = float(np.min(np.diff(bounds, axis=1))) if bounds is not None else float(np.min(np.diff(centres)))
    else:
        nodes = int(_number_key(scenario, "grid.nodes", path, required=True))
        dx = float(_number_key(scenario, "grid.dx", path, required=True))
        bounds = uniform_bounds(nodes, dx, radial)
    dt = float(_number_key(scenario, "time.dt", path, required=True))
    layout = _key(scenario, "output.text", path, "level_velocity")
    if layout not in LAYOUT_FILES:
        raise ResultFileError(path, None, f"expected output.text to be one of {', '.join(LAYOUT_FILES)}, "
                                          f"found {layout!r}")
    gauges = []
    for k, g in enumerate(_key(scenario, "output.gauges", path, []), start=1):
        name = g.get("name", f"gauge{k}") if isinstance(g, dict) else None
        x = g.get("x") if isinstance(g, dict) else None
        if name is None or not isinstance(x, (int, float)):
            raise ResultFileError(path, None, f"expected output.gauges entry {k} to hold a name and an x")
        gauges.append((str(name), float(x)))
    source = None
    summary = os.path.join(folder, "summary.json")
    if os.path.isfile(summary):
        try:
            with open(summary) as f:
                facts = json.load(f)
            if "version" in facts:
                source = f"longwave {facts['version']} (commit {facts.get('commit', 'unknown')})"
        except (OSError, ValueError):
            pass
    return RunSetup(_key(scenario, "title", path, os.path.basename(os.path.abspath(folder))),
                    _key(scenario, "model.kind", path, "runup"), nodes, dx, dt, layout,
                    stride=int(_number_key(scenario, "output.node_stride", path, 1)),
                    bed=scenario_bed(scenario, centres if centres is not None else np.arange(nodes) * dx, path),
                    schedule=snapshot_schedule(scenario, path),
                    variable_step=_key(scenario, "model.cfl", path) is not None,
                    gauges=gauges, gauge_interval=int(_number_key(scenario, "output.gauge_interval", path, 1)),
                    scenario_text=raw.decode("utf-8"), source=source, centres=centres, bounds=bounds,
                    radial=radial, moving_bed=_key(scenario, "source.kind", path, "none") != "none")


def run_setup(folder):
    """The set-up of a run folder without results.nc."""
    if os.path.isfile(os.path.join(folder, SCENARIO)):
        return _tool_setup(folder)
    for name, setup in PROGRAM_FILES:
        if os.path.isfile(os.path.join(folder, name)):
            return setup()
    note = _refusal_note(folder)
    if note:
        raise ResultFileError(folder, None, f"the run made no result ({ERROR_NOTE}): {note}")
    raise ResultFileError(folder, None, f"expected a run folder: {NETCDF}, {SCENARIO} or the result files of "
                                        "plane_beach, parabolic_bay or ocean_channel")


# A sweep's run that was refused, or failed before its folder held a result,
# leaves its one line in this note alone.
ERROR_NOTE = "error.txt"


def _refusal_note(folder):
    """The last line of the folder's error.txt without the tool's prefix, or None."""
    path = os.path.join(folder, ERROR_NOTE)
    if not os.path.isfile(path):
        return None
    try:
        with open(path, "rb") as f:
            text = f.read(1 << 20).decode("utf-8", "replace")
    except OSError:
        return None
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    if not lines:
        return None
    last = lines[-1]
    return last[len("longwave: "):] if last.startswith("longwave: ") else last


# ---------------------------------------------------------------- text files

def _records(path, columns):
    """A file of list-directed records of `columns` numbers (or at least
    that many when columns is negative): an array (lines, columns)."""
    if not os.path.isfile(path):
        raise ResultFileError(path, None, "the file is missing")
    with open(path, "rb") as f:
        text = f.read().decode("ascii", errors="replace")
    rows = []
    for number, line in enumerate(text.splitlines(), start=1):
        words = line.split()
        if not words or words[0].startswith("#"):  # the header line of the tool's files
            continue
        if (columns > 0 and len(words) != columns) or (columns < 0 and len(words) < -columns):
            want = f"{columns}" if columns > 0 else f"at least {-columns}"
            raise ResultFileError(path, number, f"expected {want} numbers, found {len(words)}")
        try:
            rows.append([float(w) for w in words])
        except ValueError:
            raise ResultFileError(path, number, f"expected numbers, found {line.strip()!r}") from None
    if not rows:  # a run that recorded nothing of this kind
        return np.empty((0, abs(columns)))
    return np.array(rows, dtype=float).reshape(len(rows), -1)


def _check_positions(x_km, setup, path, every=1):
    """The printed node positions must be those of the grid. The positions
    themselves are the grid's (from scenario.toml): the level files print
    them in km to four digits, which cannot tell 1000 m from 1000.5 m."""
    expected = setup.x[::every] / 1000.0
    if x_km.shape != expected.shape:
        raise ResultFileError(path, None, _grid_words(setup))
    # Within half a unit of the fourth digit (and the float's rounding).
    unit = 10.0 ** (np.floor(np.log10(np.maximum(np.abs(expected), 1e-30))) - 3)
    close = np.abs(x_km - expected) <= 0.5 * unit * (1.0 + 1e-6) + 1e-7 * np.abs(expected)
    if not close.all():
        raise ResultFileError(path, None, _grid_words(setup))


def _grid_words(setup):
    if setup.unequal:
        return f"expected the centres of the {setup.nodes} cells of the scenario's grid"
    return f"expected the node positions of a grid of {setup.nodes} nodes {setup.dx:g} m apart"


def _snapshot_times(folder, setup, count):
    path = os.path.join(folder, "snapshots.txt")
    if os.path.isfile(path):
        table = _records(path, 2)
        if table.shape[0] != count:
            raise ResultFileError(path, None, f"expected {count} snapshots as in the level file, "
                                              f"found {table.shape[0]}")
        steps = table[:, 0].astype(np.int64)
        times = table[:, 1] if setup.variable_step else steps * setup.dt
        return steps, times
    if setup.variable_step:
        raise ResultFileError(path, None, "the file is missing (a run with a Courant-number step needs it)")
    if count > len(setup.schedule):
        raise ResultFileError(os.path.join(folder, LAYOUT_FILES[setup.layout]), None,
                              f"expected at most {len(setup.schedule)} snapshots, found {count}")
    steps = np.asarray(setup.schedule[:count], dtype=np.int64)
    return steps, steps * setup.dt


def shoreline_nodes(wet):
    """Per snapshot the left shoreline node (the first wet node, unless it
    is the first node) and the right one (the last wet node, unless it is
    the last node), -1 where a side has none: the tool's rule."""
    n = wet.shape[1]
    any_wet = wet.any(axis=1)
    first = np.argmax(wet, axis=1)
    last = n - 1 - np.argmax(wet[:, ::-1], axis=1)
    return np.where(any_wet & (first > 0), first, -1), np.where(any_wet & (last < n - 1), last, -1)


# The companions of each layout's level file, empty with it in a run without
# snapshots.
_COMPANION_FILES = {"level_velocity": ("VELOCITY.dat",), "level_exact": ("level_analytic.dat",), "level_list": ()}


def _holds_no_snapshot(folder, setup, level_file):
    """Whether the run's level files are empty because its schedule gives no
    snapshot: snapshots.txt lists none (or, without it, the schedule of a
    fixed step is empty). An empty level file of a run that has snapshots
    stays an error."""
    if not os.path.isfile(level_file) or os.path.getsize(level_file) != 0:
        return False
    listed = os.path.join(folder, "snapshots.txt")
    if os.path.isfile(listed):
        if _records(listed, 2).shape[0] != 0:
            return False
    elif setup.variable_step or len(setup.schedule) != 0:
        return False
    for name in _COMPANION_FILES[setup.layout]:
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            raise ResultFileError(path, None, "the file is missing")
        if os.path.getsize(path) != 0:
            raise ResultFileError(path, None, f"expected no snapshot, as {level_file} holds none")
    return True


def _from_text(folder):
    setup = run_setup(folder)
    n = setup.nodes
    level_file = os.path.join(folder, LAYOUT_FILES[setup.layout])
    stored = {}  # the programs' layouts: cm and cm/s as printed
    digits = 4
    if _holds_no_snapshot(folder, setup, level_file):
        # A run whose schedule gives no snapshot leaves its level files empty:
        # the run is still whole, with its gauges, run-up and maxima.
        level = np.empty((0, n))
        if setup.layout == "level_velocity":
            stored["u"] = (("time", "x_face"), np.empty((0, n)))
        elif setup.layout == "level_exact":
            stored["eta_exact"] = (("time", "x"), np.empty((0, n)))
        else:
            digits = 9
    elif setup.layout == "level_velocity":
        files = read_plane_beach(folder, nodes=n)
        _check_positions(files["x_km"], setup, level_file)
        stored["u"] = (("time", "x_face"), files["velocity"])
        level = files["level"]
    elif setup.layout == "level_exact":
        files = read_parabolic_bay(folder, nodes=n)
        _check_positions(files["x_km"], setup, level_file)
        stored["eta_exact"] = (("time", "x"), files["exact"])
        level = files["computed"]
    else:
        printed = (n + setup.stride - 1) // setup.stride
        values = snapshots(read_list(level_file), printed, level_file)
        level = np.full((values.shape[0], n), np.nan)
        level[:, ::setup.stride] = values
        digits = 9
    count = level.shape[0]
    steps, times = _snapshot_times(folder, setup, count)

    data = {}
    wet = None
    shown = level
    if setup.bed is not None:
        data["bed"] = (("x",), metres(setup.bed))
        if setup.stride == 1:
            wet = an.wet_mask(level, setup.bed.astype(float), digits)
            data["wet"] = (("time", "x"), wet)
            # A dry node's level is its ground (the runup solver leaves its
            # dry end nodes at another value in the programs' layouts).
            shown = np.where(wet, level, setup.bed.astype(np.float32))
    data["eta"] = (("time", "x"), metres(shown))
    for name, (dims, values) in stored.items():
        data[name] = (dims, metres(values))

    shore_path = os.path.join(folder, "shoreline.dat")
    if os.path.isfile(shore_path):
        table = _records(shore_path, 6)
        if table.shape[0] != count:
            raise ResultFileError(shore_path, None, f"expected {count} lines, one per snapshot, found {table.shape[0]}")
        sx = table[:, [2, 4]].copy()
        sz = _printed_float(table[:, [3, 5]])
        none = sx < 0.0
        sx[none] = np.nan
        sz[none] = np.nan
    elif wet is not None:
        sx = np.full((count, 2), np.nan)
        sz = np.full((count, 2), np.nan)
        for side, nodes in enumerate(shoreline_nodes(wet)):
            found = nodes >= 0
            sx[found, side] = setup.x[nodes[found]]
            sz[found, side] = metres(level[found, nodes[found]])
    if os.path.isfile(shore_path) or wet is not None:
        data["shoreline_x"] = (("time", "side"), sx)
        data["shoreline_z"] = (("time", "side"), sz)

    envelope_path = os.path.join(folder, "envelope.dat")
    if os.path.isfile(envelope_path):
        envelope = _records(envelope_path, 7)
        if envelope.shape[0] != n:
            raise ResultFileError(envelope_path, None, f"expected {n} lines, one per node, found {envelope.shape[0]}")
        if not np.allclose(envelope[:, 0], setup.x, rtol=1e-6, atol=1e-6 * setup.dx):
            raise ResultFileError(envelope_path, None, _grid_words(setup))
        for k, name in enumerate(("eta_max", "eta_min", "depth_max", "speed_max", "momentum_flux_max"), start=1):
            data[name] = (("x",), _printed_float(envelope[:, k]))
        arrival = envelope[:, 6]
        if not setup.variable_step and not setup.moving_bed:
            # printed as floats; the run's own are whole steps (under a moving
            # seafloor a leading wave's peak lies between them)
            arrival = np.rint(arrival / setup.dt) * setup.dt
        data["arrival_time"] = (("x",), np.where(envelope[:, 6] < 0.0, np.nan, arrival))

    # The finite-volume solver's velocity is its cells' own, at the nodes;
    # the staggered solvers' lies half a spacing before each node.
    face_offset = 0.0 if setup.model in ("fv", "sgn") or setup.unequal else 0.5 * setup.dx
    coords = {"time": times.astype(float), "x": setup.x, "x_face": setup.x - face_offset}
    if setup.bounds is not None:
        data["x_bounds"] = (("x", "nv"), setup.bounds)
    if setup.gauges:
        series = []
        for name, _ in setup.gauges:
            path = os.path.join(folder, f"gauge_{name}.dat")
            # time, level at the node, velocity at its face (the last number)
            series.append((path, _records(path, -3)))
        first_path, first = series[0]
        for path, table in series[1:]:
            if table.shape[0] != first.shape[0] or not np.array_equal(table[:, 0], first[:, 0]):
                raise ResultFileError(path, None, f"expected the record times of {first_path}")
        coords["gauge_time"] = _record_times(first[:, 0], setup, first_path)
        data["gauge_name"] = (("gauge",), np.array([name for name, _ in setup.gauges], dtype=object))
        data["gauge_x"] = (("gauge",), np.array([x for _, x in setup.gauges], dtype=float))
        data["gauge_eta"] = (("gauge_time", "gauge"), _printed_float(np.stack([t[:, 1] for _, t in series], axis=1)))
        data["gauge_u"] = (("gauge_time", "gauge"), _printed_float(np.stack([t[:, -1] for _, t in series], axis=1)))

    runup_path = os.path.join(folder, "runup.dat")
    if os.path.isfile(runup_path):
        table = _records(runup_path, 3)
        coords["runup_time"] = _record_times(table[:, 0], setup, runup_path)
        none = table[:, 1] < 0.0
        data["runup_x"] = (("runup_time",), np.where(none, np.nan, table[:, 1]))
        data["runup_z"] = (("runup_time",), np.where(none, np.nan, _printed_float(table[:, 2])))

    attrs = {"title": setup.title, "longwave_model": setup.model, "geometry": "radial" if setup.radial else "plane"}
    if setup.scenario_text is not None:
        attrs["scenario"] = setup.scenario_text
    if setup.source is not None:
        attrs["source"] = setup.source
    return xr.Dataset(data, coords=coords, attrs=attrs)


def _record_times(printed, setup, path):
    """The times of a series recorded at t = 0 and every gauge_interval-th
    step: the file holds them as floats, the run's own are exact multiples
    of the step."""
    if setup.variable_step:
        return printed
    exact_times = setup.gauge_interval * np.arange(len(printed)) * setup.dt
    if not np.allclose(printed, exact_times, rtol=1e-6, atol=1e-6 * setup.dt):
        raise ResultFileError(path, None, f"expected a record every {setup.gauge_interval} steps of {setup.dt:g} s")
    return exact_times


# ---------------------------------------------------------------- NetCDF

def _from_netcdf(path):
    """The file's variables with their stored values unpacked by their own
    _FillValue (to NaN) and scale_factor, in double precision; xarray's own
    decoding keeps float32, which would round each presented value again."""
    try:
        with xr.open_dataset(path, decode_times=False, decode_timedelta=False, mask_and_scale=False) as ds:
            ds = ds.load()
    except (OSError, ValueError, RuntimeError) as e:
        raise ResultFileError(path, None, f"not a readable NetCDF file ({e})") from None
    for name in list(ds.variables):
        v = ds[name]
        if v.dtype.kind != "f":
            continue
        fill = v.attrs.pop("_FillValue", None)
        scale = v.attrs.pop("scale_factor", None)
        if fill is None and scale is None:
            continue
        values = v.values.astype(float)
        if fill is not None:
            values = np.where(v.values == fill, np.nan, values)
        if scale is not None:
            values = values * float(scale)
        ds[name] = v.copy(data=values)
    return ds


# The double fill of NetCDF: in a file killed while it grew, the gauge and
# run-up records past the last one written (gauge_time and runup_time have a
# complete run's length).
_DOUBLE_FILL = 9.969209968386869e36


def _normalise(ds):
    for series in ("gauge_time", "runup_time"):
        if series in ds.dims:
            written = ds[series].values != _DOUBLE_FILL
            if not written.all():
                ds = ds.isel({series: np.flatnonzero(written)})
    if "wet" in ds:
        ds["wet"] = ds["wet"].fillna(0).astype(bool) if ds["wet"].dtype.kind == "f" else ds["wet"].astype(bool)
    if "side" in ds.dims and "side" not in ds.coords:
        ds = ds.assign_coords(side=("side", list(SIDES[:ds.sizes["side"]])))
    if "gauge_name" in ds:
        names = np.array([str(v) for v in ds["gauge_name"].values], dtype=object)
        ds["gauge_name"] = ("gauge", names)
        # The names index the gauges: ds.gauge_eta.sel(gauge="toe").
        ds = ds.assign_coords(gauge=("gauge", names))
    for name, attrs in ATTRS.items():
        if name in ds.variables:
            for key, value in attrs.items():
                ds[name].attrs.setdefault(key, value)
    if "x_bounds" in ds:
        ds["x"].attrs.setdefault("bounds", "x_bounds")
    ds.attrs.setdefault("geometry", scenario_geometry(ds.attrs.get("scenario")))
    return ds


def scenario_geometry(text):
    """"radial" where the resolved scenario's grid is radial, else "plane"."""
    if not text:
        return "plane"
    try:
        grid = tomllib.loads(str(text)).get("grid", {})
    except tomllib.TOMLDecodeError:
        return "plane"
    return "radial" if isinstance(grid, dict) and grid.get("geometry") == "radial" else "plane"


class RunWarning(UserWarning):
    """A run that did not complete, or a warning its result carries."""


SUMMARY = "summary.json"


def _summary_facts(folder):
    """The status and warnings of the run's summary.json as attributes:
    empty where the folder has none (the programs' folders, older runs)."""
    path = os.path.join(folder, SUMMARY)
    if not os.path.isfile(path):
        return {}
    try:
        with open(path) as f:
            facts = json.load(f)
    except (OSError, ValueError):
        return {}
    if not isinstance(facts, dict):
        return {}
    attrs = {"status": str(facts.get("status", "complete"))}
    stopped = facts.get("stopped_at")
    if attrs["status"] != "complete":
        attrs["status_reason"] = str(facts.get("reason", ""))
        if isinstance(stopped, dict):
            attrs["stopped_at_step"] = stopped.get("step")
            attrs["stopped_at_time"] = stopped.get("time_s")
    attrs["warnings"] = json.dumps(facts.get("warnings", []))
    return attrs


def run_warnings(ds):
    """The warnings of a run's Dataset: a list of dicts with "code", "text"
    and where given "x_m", "time_s", "step"."""
    text = ds.attrs.get("warnings")
    if not text:
        return []
    try:
        listed = json.loads(str(text))
    except ValueError:
        return []
    return [w for w in listed if isinstance(w, dict)] if isinstance(listed, list) else []


# The tool writes summary.json as a run ends, however it ends; a run folder
# without one was left by a run that never reached its end.
UNFINISHED = ("the folder holds no readable summary.json: the run was killed, failed to write its files (a full "
              "disk) or is still running; its files hold what it wrote until then")


def _status_attrs(ds, folder):
    """Status and warnings: results.nc's own, else summary.json's; the
    numbers as numbers, and the note that titles and reports show."""
    if "status" not in ds.attrs:
        facts = _summary_facts(folder)
        if not facts and os.path.isfile(os.path.join(folder, SCENARIO)):
            facts = {"status": "failed", "status_reason": UNFINISHED, "warnings": "[]"}
        ds.attrs.update(facts)
    for key, kind in (("stopped_at_step", int), ("stopped_at_time", float)):
        if key in ds.attrs:
            try:
                ds.attrs[key] = kind(ds.attrs[key])
            except (TypeError, ValueError):
                del ds.attrs[key]
    status = ds.attrs.get("status")
    if status is not None and status != "complete":
        t = ds.attrs.get("stopped_at_time")
        m = ds.attrs.get("stopped_at_step")
        at = f" at t = {t:.6g} s" + (f" (step {m})" if m is not None else "") if t is not None else ""
        word = "stopped" if status == "stopped" else f"stopped ({status})"
        reason = str(ds.attrs.get("status_reason", "")).strip()
        ds.attrs["status_note"] = f"{word}{at}" + (f": {reason}" if reason else "")
    return ds


def status_note(ds):
    """"stopped at t = ... s" and its reason for a run that did not
    complete, else None."""
    return ds.attrs.get("status_note")


def open_run(folder):
    """The run in `folder` as an xarray.Dataset (see the module's text)."""
    path = os.path.join(folder, NETCDF)
    ds = _from_netcdf(path) if os.path.isfile(path) else _from_text(folder)
    ds = _status_attrs(_normalise(ds), folder)
    if status_note(ds):
        warnings.warn(f"{folder}: {status_note(ds)}; its envelope and arrival times are those of the steps it "
                      "took", RunWarning, stacklevel=2)
    for w in run_warnings(ds):
        warnings.warn(f"{folder}: {w.get('code', 'warning')}: {w.get('text', '')}", RunWarning, stacklevel=2)
    return ds
