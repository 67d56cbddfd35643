"""The three programs, then the figure command, end to end: every figure and
the report are written, and the report's numbers lie within their bounds.

The built programs' folder comes from LONGWAVE_BUILD (the CMake build tree).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def built_tool():
    """The longwave tool of the build named by LONGWAVE_BUILD, or the test is skipped."""
    build = os.environ.get("LONGWAVE_BUILD")
    tool = os.path.join(build, "cli", "longwave") if build else ""
    if not os.path.isfile(tool):
        raise unittest.SkipTest("LONGWAVE_BUILD holds no longwave tool")
    return tool


def run_both_ways(tool, args, out):
    """Runs the tool into out, and copies the folder without its results.nc:
    the same run as the text files alone give it."""
    subprocess.run([tool, "run"] + args + ["--out", out, "--quiet"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    text_only = out + "_text"
    shutil.copytree(out, text_only)
    os.remove(os.path.join(text_only, "results.nc"))
    return out, text_only
PROGRAMS = ("plane_beach", "parabolic_bay", "ocean_channel")
FIGURES = ("plane_beach_animation.gif", "plane_beach_shoreline.png", "plane_beach_envelope.png",
           "parabolic_bay_snapshots.png", "parabolic_bay_animation.gif", "parabolic_bay_differences.png",
           "ocean_channel_snapshots.png", "report.md", "summary.json")


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = os.environ.get("LONGWAVE_BUILD")
        if not build:
            raise unittest.SkipTest("LONGWAVE_BUILD names no build tree")
        cls.work = tempfile.mkdtemp(prefix="longwave-figures-")
        results = os.path.join(cls.work, "results")
        for program in PROGRAMS:
            folder = os.path.join(results, program)
            os.makedirs(folder)
            with open(os.path.join(folder, "console.txt"), "wb") as out:
                subprocess.run([os.path.join(build, "programs", program, program)], cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.DEVNULL, check=True)
        cls.figures = os.path.join(cls.work, "figures")
        # "python3" as the PATH gives it, as the documented command runs.
        cls.result = subprocess.run(["python3", os.path.join(TOOLS, "figures.py"), results, cls.figures],
                                 capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_every_figure_and_the_report_are_written(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        for name in FIGURES:
            path = os.path.join(self.figures, name)
            self.assertTrue(os.path.isfile(path), name)
            self.assertGreater(os.path.getsize(path), 1000 if name.endswith((".png", ".gif")) else 100, name)

    def test_report_numbers_lie_within_their_bounds(self):
        with open(os.path.join(self.figures, "summary.json")) as f:
            summary = json.load(f)
        beach, bay, ocean = summary["plane_beach"], summary["parabolic_bay"], summary["ocean_channel"]
        self.assertTrue(2.5 <= beach["runup_ratio"] <= 3.5, beach["runup_ratio"])
        self.assertLess(bay["largest_relative_l1"], 0.05)
        for speed in ocean["speeds_km_s"]:
            self.assertAlmostEqual(speed / ocean["long_wave_speed_km_s"], 1.0, delta=0.01)
        with open(os.path.join(self.figures, "report.md")) as f:
            report = f.read()
        self.assertIn(f"{beach['runup_ratio']:.3f}", report)
        self.assertIn(f"{bay['largest_relative_l1']:.4f}", report)

    def test_a_missing_result_file_is_named(self):
        broken = os.path.join(self.work, "broken")
        shutil.copytree(os.path.join(self.work, "results"), broken)
        os.remove(os.path.join(broken, "parabolic_bay", "level_analytic.dat"))
        run = subprocess.run([sys.executable, os.path.join(TOOLS, "figures.py"), broken,
                              os.path.join(self.work, "out")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("level_analytic.dat: the file is missing", run.stderr)


class ToolRunsOpenTheSameEitherWay(unittest.TestCase):
    """A preset run by the longwave tool with both formats, opened from its
    results.nc and from its text files alone: the same variables, coordinates,
    bed, shorelines, extremes, gauges and run-up series; the programs' levels
    within the E14.4 rounding, the tool's own files within a float's."""

    @classmethod
    def setUpClass(cls):
        tool = built_tool()
        cls.work = tempfile.mkdtemp(prefix="longwave-open-run-")
        cls.runs = {}
        root = os.path.join(TOOLS, "..")
        gauges = 'output.gauges=[{ name = "mid", x = 502.4 }, { name = "toe", x = 900.0 }]'
        for preset, extra in (("plane_beach", ["--set", gauges, "--set", "output.gauge_interval=10"]),
                              ("parabolic_bay", []), ("ocean_channel", [])):
            cls.runs[preset] = run_both_ways(
                tool, [os.path.join(root, "scenarios", preset + ".toml"), "--format", "text,netcdf"] + extra,
                os.path.join(cls.work, preset))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_same_dataset(self):
        sys.path.insert(0, TOOLS)
        import numpy as np
        from longwave_results import open_run
        for preset, (both, text) in self.runs.items():
            with self.subTest(preset=preset):
                nc, txt = open_run(both), open_run(text)
                # What the text layouts do not hold.
                left_out = {"plane_beach": set(), "parabolic_bay": {"u"}, "ocean_channel": {"u", "wet"}}[preset]
                self.assertEqual(set(nc.variables) - set(txt.variables), left_out)
                self.assertEqual(set(txt.variables) - set(nc.variables), set())
                # Where the printed digits cannot tell a thin water column from
                # the ground: within two units of the ground's fourth digit.
                thin = np.abs(nc.eta.values - nc.bed.values) <= 2.0 * 10.0 ** (
                    np.floor(np.log10(np.maximum(np.abs(nc.bed.values), 1e-30))) - 3)
                wet_differs = (nc.wet.values != txt.wet.values) if "wet" in txt else np.zeros(nc.eta.shape, bool)
                for name in txt.variables:
                    a, b = nc[name], txt[name]
                    self.assertEqual(a.dims, b.dims, name)
                    self.assertEqual(a.dtype, b.dtype, name)
                    self.assertEqual(a.attrs.get("units"), b.attrs.get("units"), name)
                    if name in ("eta", "eta_exact"):
                        printed = np.isfinite(b.values)
                        # Half a unit of the fourth digit (ties go away from zero), and
                        # the rounding of the printed number to a float; where the wet
                        # flags differ, one shows the ground and the other the thin water.
                        x, y = a.values.astype(float), b.values.astype(float)
                        unit = 10.0 ** (np.floor(np.log10(np.maximum(np.maximum(np.abs(x), np.abs(y)), 1e-30))) - 3)
                        close = np.abs(x - y) <= 0.5 * unit + 6e-8 * np.abs(y)
                        if name == "eta":
                            close = close | (wet_differs & thin)
                        self.assertTrue(close[printed].all(), name)
                    elif name in ("eta_max", "eta_min", "depth_max", "speed_max", "momentum_flux_max", "shoreline_z",
                                  "gauge_eta", "gauge_u", "runup_z"):
                        # The tool's own files: the SI value rounded once to a float
                        # (which takes a level of a few subnormal cm to zero).
                        np.testing.assert_allclose(a.values, b.values, rtol=6e-8, atol=1.5e-45, err_msg=name)
                    elif name == "wet":
                        self.assertTrue((~wet_differs | thin).all())
                        self.assertLess(wet_differs.mean(), 1e-3)
                    else:
                        np.testing.assert_array_equal(a.values, b.values, err_msg=name)


# A shelf and a beach on cells from 50 m down to 5 m, and a hump spreading
# from a centre: small grids of each kind the figures and the reader meet.
GENERATED = """title = "generated grid"
[model]
kind = "fv"
cfl = 0.9
[grid]
spacing = "generated"
dx_min = 5.0
shallow_depth = 2.0
max_ratio = 1.2
length = 2000.0
[time]
dt = 1.0
duration = 40.0
[bathymetry]
kind = "profile"
x = [0.0, 1000.0, 1900.0, 2000.0]
z = [-200.0, -200.0, -2.0, 2.0]
[initial]
kind = "profile"
x = [0.0, 300.0, 500.0, 700.0, 2000.0]
level = [0.0, 0.0, 0.1, 0.0, 0.0]
velocity = [0.0, 0.0, 0.0, 0.0, 0.0]
[left]
kind = "wall"
[right]
kind = "wall"
[output]
format = ["text", "netcdf"]
snapshot_interval = 10
snapshot_first = 10
gauges = [{ x = 1500.0, name = "slope" }]
"""

EDGES = GENERATED.replace("""spacing = "generated"
dx_min = 5.0
shallow_depth = 2.0
max_ratio = 1.2
length = 2000.0""", """spacing = "edges"
edges = [0.0, 400.0, 700.0, 900.0, 1000.0, 1050.0, 1100.0, 1500.0, 2000.0]""")

RADIAL = """title = "radial hump"
[model]
kind = "fv"
cfl = 0.9
[grid]
nodes = 41
dx = 10.0
geometry = "radial"
[time]
dt = 1.0
duration = 10.0
[bathymetry]
kind = "flat"
depth = 10.0
[initial]
kind = "profile"
x = [0.0, 50.0, 100.0, 400.0]
level = [0.01, 0.005, 0.0, 0.0]
velocity = [0.0, 0.0, 0.0, 0.0]
[left]
kind = "wall"
[right]
kind = "radiating"
[output]
format = ["text", "netcdf"]
snapshot_interval = 5
snapshot_first = 5
gauges = [{ x = 100.0, name = "ring" }]
"""


class CellsOfTheGrid(unittest.TestCase):
    """Runs of the tool on unequal and radial grids, opened by the reader
    and drawn by the figure tools: the cells' edges as x's CF bounds, and
    the physical x (r on a radial grid) in every figure."""

    @classmethod
    def setUpClass(cls):
        tool = built_tool()
        cls.work = tempfile.mkdtemp(prefix="longwave-cells-")
        cls.runs = {}
        for name, text in (("generated", GENERATED), ("edges", EDGES), ("radial", RADIAL)):
            scenario = os.path.join(cls.work, name + ".toml")
            with open(scenario, "w") as f:
                f.write(text)
            cls.runs[name] = run_both_ways(tool, [scenario], os.path.join(cls.work, name))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_results_carry_the_cells_edges_as_bounds(self):
        sys.path.insert(0, TOOLS)
        import numpy as np
        import xarray as xr
        from longwave_results import open_run
        edges = np.array([0.0, 400.0, 700.0, 900.0, 1000.0, 1050.0, 1100.0, 1500.0, 2000.0])
        for name, (both, _) in self.runs.items():
            with self.subTest(grid=name):
                ds = open_run(both)
                x, bounds = ds.x.values, ds.x_bounds.values
                self.assertEqual(ds.x_bounds.dims, ("x", "nv"))
                self.assertEqual(ds.x.attrs["bounds"], "x_bounds")
                # Cells that tile the grid from its start, each about its node.
                np.testing.assert_array_equal(bounds[1:, 0], bounds[:-1, 1])
                self.assertTrue((bounds[:, 0] <= x).all() and (x < bounds[:, 1]).all())
                self.assertEqual(bounds[0, 0], 0.0)
                if name == "radial":
                    # The half cell at the centre, then rings about the nodes.
                    np.testing.assert_array_equal(bounds[0], [0.0, 5.0])
                    np.testing.assert_array_equal(bounds[1:, 0], x[1:] - 5.0)
                    self.assertEqual(ds.attrs["geometry"], "radial")
                else:
                    # Unequal cells: x is the centre of its two edges, the last at the length.
                    np.testing.assert_array_equal(x, 0.5 * (bounds[:, 0] + bounds[:, 1]))
                    self.assertEqual(bounds[-1, 1], 2000.0)
                    self.assertGreater(np.ptp(np.diff(bounds, axis=1)), 1.0)
                    self.assertEqual(ds.attrs["geometry"], "plane")
                if name == "edges":
                    np.testing.assert_array_equal(bounds[:, 0], edges[:-1])
                    np.testing.assert_array_equal(bounds[:, 1], edges[1:])
                # A CF reader of its own finds the bounds through x's attribute.
                with xr.open_dataset(os.path.join(both, "results.nc"), decode_coords="all") as raw:
                    self.assertIn("x_bounds", raw.coords)
                    np.testing.assert_array_equal(raw.x_bounds.values, bounds)

    def test_text_files_alone_give_the_same_grid(self):
        sys.path.insert(0, TOOLS)
        import numpy as np
        from longwave_results import open_run
        for name, (both, text) in self.runs.items():
            with self.subTest(grid=name):
                nc, txt = open_run(both), open_run(text)
                self.assertEqual(txt.attrs["geometry"], nc.attrs["geometry"])
                if name == "generated":
                    # The rule alone is in the scenario: the centres come from
                    # envelope.dat as floats, the edges from nowhere.
                    np.testing.assert_allclose(txt.x.values, nc.x.values, rtol=6e-8)
                    self.assertNotIn("x_bounds", txt)
                else:
                    np.testing.assert_array_equal(txt.x.values, nc.x.values)
                    np.testing.assert_array_equal(txt.x_bounds.values, nc.x_bounds.values)
                np.testing.assert_allclose(txt.eta.values, nc.eta.values, rtol=1e-3, atol=1e-6)

    def test_figures_take_the_physical_x(self):
        sys.path.insert(0, TOOLS)
        import numpy as np
        from longwave_results import open_run
        from longwave_results.run_figures import Run, run_figures
        for name, (both, text) in self.runs.items():
            for source, folder in (("results.nc", both), ("text", text)):
                with self.subTest(grid=name, source=source):
                    run = Run(folder)
                    centres = open_run(both).x.values
                    np.testing.assert_allclose(run.x * run.scale, centres, rtol=6e-8)
                    self.assertEqual(run.axis, "r" if name == "radial" else "x")
                    out = os.path.join(self.work, f"figures-{name}-{source}")
                    written = run_figures(folder, out)
                    self.assertIn(f"{os.path.basename(folder)}_envelope.png", written)


# Grids whose node positions LEVEL.dat's four digits of km cannot tell
# apart: 2003 nodes 0.5 m apart (1000.5 m prints as 1.000 km) and 279 km at
# 10 m (100 005 m prints as 100.0 km); text files alone.
SHORT_PRINTED = {
    "half_metre": (2003, 0.5, 4.0),
    "ten_metres": (27901, 10.0, 200.0),
}


def short_printed_scenario(nodes, dx, depth):
    return f"""title = "positions printed short"
[model]
kind = "fv"
[grid]
nodes = {nodes}
dx = {dx}
[time]
dt = {0.4 * dx / (9.81 * depth) ** 0.5:.6g}
steps = 6
[bathymetry]
kind = "flat"
depth = {depth}
[left]
kind = "sine"
amplitude = 0.1
period = {200 * dx / (9.81 * depth) ** 0.5:.6g}
[right]
kind = "wall"
[output]
format = ["text"]
snapshot_steps = [3, 6]
gauges = [{{ x = {dx * (nodes // 2) + 0.5 * dx}, name = "mid" }}]
"""


class PositionsPrintedShort(unittest.TestCase):
    """Text-only runs open with the positions of the run's own grid and
    draw, where the level files print x too short to tell nodes apart."""

    @classmethod
    def setUpClass(cls):
        tool = built_tool()
        cls.work = tempfile.mkdtemp(prefix="longwave-short-x-")
        cls.runs = {}
        for name, grid in SHORT_PRINTED.items():
            scenario = os.path.join(cls.work, name + ".toml")
            with open(scenario, "w") as f:
                f.write(short_printed_scenario(*grid))
            out = os.path.join(cls.work, name)
            subprocess.run([tool, "run", scenario, "--out", out, "--quiet"], check=True, capture_output=True)
            cls.runs[name] = out

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_open_and_draw(self):
        sys.path.insert(0, TOOLS)
        import numpy as np
        from longwave_results import open_run
        from longwave_results.run_figures import run_figures
        for name, (nodes, dx, _) in SHORT_PRINTED.items():
            with self.subTest(grid=name):
                folder = self.runs[name]
                self.assertFalse(os.path.exists(os.path.join(folder, "results.nc")))
                with open(os.path.join(folder, "LEVEL.dat")) as f:
                    printed = [float(line.split()[0]) for line in f.readlines()[:nodes]]
                # The fault's own ground: neighbours printed alike.
                self.assertIn(0.0, np.diff(printed))
                ds = open_run(folder)
                np.testing.assert_array_equal(ds.x.values, np.arange(nodes) * dx)
                self.assertEqual(ds.sizes["time"], 2)
                written = run_figures(folder, os.path.join(self.work, "figures-" + name))
                self.assertIn(f"{name}_envelope.png", written)

    def test_positions_that_are_not_the_grids_are_still_refused(self):
        sys.path.insert(0, TOOLS)
        from longwave_results import open_run
        from longwave_results.readers import ResultFileError
        nodes, dx, _ = SHORT_PRINTED["half_metre"]
        copy = os.path.join(self.work, "moved")
        shutil.copytree(self.runs["half_metre"], copy)
        path = os.path.join(copy, "LEVEL.dat")
        with open(path, newline="") as f:
            lines = f.readlines()
        # Node 1001 (500 m) printed at 501 m: two units of the fourth digit off.
        words = lines[1000].split()
        self.assertEqual(float(words[0]), 0.5)
        lines[1000] = lines[1000].replace(words[0], "0.5010E+00", 1)
        with open(path, "w", newline="") as f:
            f.writelines(lines)
        with self.assertRaisesRegex(ResultFileError, f"grid of {nodes} nodes {dx:g} m apart"):
            open_run(copy)


STUDY_SCENARIO = """title = "study"
[grid]
nodes = 20
dx = 5.0
[time]
dt = 0.1
steps = 300
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.1
period = 10.0
[right]
kind = "wall"
[output]
format = ["text"]
gauges = [{ x = 30.0, name = "sea" }]
"""


class ConvergenceStudyDrawn(unittest.TestCase):
    """A study that `longwave converge` wrote, drawn by the figure command:
    the reader and the command agree on the study's file."""

    def test_each_quantity_drawn_from_the_tools_study(self):
        tool = built_tool()
        work = tempfile.mkdtemp(prefix="longwave-study-")
        self.addCleanup(shutil.rmtree, work, True)
        scenario = os.path.join(work, "beach.toml")
        with open(scenario, "w") as f:
            f.write(STUDY_SCENARIO)
        study = os.path.join(work, "study")
        subprocess.run([tool, "converge", scenario, "--out", study, "--solvers", "runup,fv", "--quiet"], check=True,
                       capture_output=True)
        figures = os.path.join(work, "figures")
        drawn = subprocess.run([sys.executable, os.path.join(TOOLS, "figures.py"), study, figures],
                               capture_output=True, text=True)
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        written = sorted(os.listdir(figures))
        self.assertIn("convergence_runup_m.png", written)
        self.assertIn("convergence_gauge_sea_highest_m.png", written)
        self.assertFalse([name for name in written if name.startswith("sweep_")], written)


# A sine running up a 1:20 beach, snapshots every 100 steps: the shoreline
# figure from the run-up series of every step, not from the snapshots.
SINE_BEACH = """title = "sine beach"
[model]
kind = "fv"
[grid]
nodes = 101
dx = 2.0
[time]
dt = 0.1
steps = 600
[bathymetry]
kind = "plane_beach"
offshore_depth = 2.0
flat_length = 100.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.2
period = 20.0
[right]
kind = "wall"
[output]
format = ["text", "netcdf"]
snapshot_interval = 100
"""


class ShorelineFigure(unittest.TestCase):
    """The shoreline figure's landward series is the run-up series: its
    highest point is the summary's run-up, from the text files as from
    results.nc, beginning at t = 0."""

    @classmethod
    def setUpClass(cls):
        tool = built_tool()
        cls.work = tempfile.mkdtemp(prefix="longwave-shoreline-")
        scenario = os.path.join(cls.work, "beach.toml")
        with open(scenario, "w") as f:
            f.write(SINE_BEACH)
        cls.runs = run_both_ways(tool, [scenario], os.path.join(cls.work, "beach"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_the_figures_peak_is_the_summarys(self):
        sys.path.insert(0, TOOLS)
        import numpy as np
        from longwave_results.run_figures import Run, run_figures, shoreline_series
        with open(os.path.join(self.runs[0], "summary.json")) as f:
            runup = json.load(f)["runup"]
        for folder in self.runs:
            with self.subTest(source=os.path.basename(folder)):
                series = shoreline_series(Run(folder))
                name, t, x, z = series[0]
                self.assertEqual(name, "right shoreline, every record")
                self.assertEqual(len(t), 601)
                self.assertEqual(t[0], 0.0)
                k = int(np.nanargmax(z))
                self.assertEqual(np.float32(z[k]), np.float32(runup["elevation_m"]))
                self.assertEqual(x[k], runup["x_m"])
                # The snapshots alone miss the peak between them.
                snap = Run(folder).ds
                landward = snap.shoreline_z.sel(side="right").values
                self.assertLess(np.nanmax(landward), z[k])
                self.assertNotIn("right shoreline, each snapshot", [s[0] for s in series])
                written = run_figures(folder, os.path.join(self.work, "figures-" + os.path.basename(folder)))
                self.assertIn(f"{os.path.basename(folder)}_shoreline.png", written)



# A beach driven for a million steps: long enough to stop by a signal.
LONG_BEACH = """title = "long beach"
[grid]
nodes = 60
dx = 5.0
[time]
dt = 0.1
steps = 1000000
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.1
period = 10.0
[output]
format = ["text", "netcdf"]
snapshot_interval = 2000
gauges = [{ x = 10, name = "off" }]
"""


def stop_when(command, cwd, ready, sig, limit=60.0):
    """Starts command, sends sig once ready() holds, and returns its status."""
    import signal as _  # noqa: F401
    import time
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    start = time.monotonic()
    while not ready() and process.poll() is None and time.monotonic() - start < limit:
        time.sleep(0.02)
    process.send_signal(sig)
    out, err = process.communicate(timeout=limit)
    return process.returncode, out.decode(), err.decode()


def records(path):
    try:
        with open(path) as f:
            return sum(1 for line in f if line.strip() and not line.startswith("#"))
    except OSError:
        return 0


class StoppedRunsSayWhereTheyStopped(unittest.TestCase):
    """A run or a sweep stopped by SIGINT or SIGTERM: opened from another
    folder, from results.nc and from the text files alone, the run says it
    stopped and when, and holds the maxima it reached; its figures say so."""

    @classmethod
    def setUpClass(cls):
        import signal
        cls.tool = built_tool()
        cls.work = tempfile.mkdtemp(prefix="longwave-stopped-")
        cls.scenario = os.path.join(cls.work, "long.toml")
        with open(cls.scenario, "w") as f:
            f.write(LONG_BEACH)
        cls.runs = {}
        for sig in (signal.SIGINT, signal.SIGTERM):
            out = os.path.join(cls.work, f"run_{sig.name}")
            status, _, err = stop_when([cls.tool, "run", cls.scenario, "--out", out, "--quiet"], cls.work,
                                       lambda out=out: records(os.path.join(out, "snapshots.txt")) >= 2, sig)
            text_only = out + "_text"
            shutil.copytree(out, text_only)
            os.remove(os.path.join(text_only, "results.nc"))
            cls.runs[sig] = (status, err, out, text_only)
        cls.sweeps = {}
        for sig in (signal.SIGINT, signal.SIGTERM):
            sweep = os.path.join(cls.work, f"sweep_{sig.name}")
            first = os.path.join(sweep, "runs", "0001", "snapshots.txt")
            status, out, _ = stop_when(
                [cls.tool, "sweep", cls.scenario, "--out", sweep, "--quiet", "--jobs", "2", "--vary",
                 "left.period=8,9,10,11"], cls.work, lambda first=first: records(first) >= 2, sig)
            cls.sweeps[sig] = (status, out, sweep)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def open_elsewhere(self, folder):
        """open_run from another working folder, its RunWarnings caught."""
        sys.path.insert(0, TOOLS)
        import warnings
        from longwave_results import RunWarning, open_run
        here = os.getcwd()
        elsewhere = tempfile.mkdtemp(dir=self.work)
        try:
            os.chdir(elsewhere)
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                ds = open_run(folder)
        finally:
            os.chdir(here)
        return ds, [w for w in caught if issubclass(w.category, RunWarning)]

    def test_a_stopped_run_opens_as_stopped_with_its_maxima(self):
        import numpy as np
        for sig, (status, err, out, text_only) in self.runs.items():
            self.assertEqual(status, 128 + sig, err)
            step = int(err.split("after step ")[1].split()[0])
            for folder in (out, text_only):
                with self.subTest(signal=sig.name, folder=os.path.basename(folder)):
                    ds, caught = self.open_elsewhere(folder)
                    self.assertEqual(ds.attrs["status"], "stopped")
                    self.assertEqual(ds.attrs["stopped_at_step"], step)
                    self.assertAlmostEqual(ds.attrs["stopped_at_time"], 0.1 * step, delta=1e-3)
                    self.assertTrue(ds.attrs["status_note"].startswith(
                        f"stopped at t = {ds.attrs['stopped_at_time']:.6g} s (step {step}): stopped by {sig.name}"),
                        ds.attrs["status_note"])
                    self.assertTrue(any("stopped at t = " in str(w.message) for w in caught), caught)
                    # The maxima so far: every wet node's, none NaN; the
                    # wave has reached the gauge offshore.
                    wet = ds.bed.values < 0.0
                    self.assertTrue(np.isfinite(ds.eta_max.values[wet]).all())
                    self.assertGreater(float(np.nanmax(ds.eta_max.values)), 0.05)
                    self.assertTrue(np.isfinite(ds.arrival_time.values[1]))
                    self.assertLessEqual(float(np.nanmax(ds.arrival_time.values)), 0.1 * step + 1e-6)

    def test_the_figures_of_a_stopped_run_say_when_it_stopped(self):
        sys.path.insert(0, TOOLS)
        import warnings
        import numpy as np
        from longwave_results.run_figures import Run, _envelope, run_figures
        for folder in self.runs[min(self.runs)][2:]:
            with self.subTest(folder=os.path.basename(folder)):
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    run = Run(folder)
                    written = run_figures(folder, os.path.join(self.work, "figures-" + os.path.basename(folder)))
                self.assertIn(f"(stopped at t = {run.stopped_at:.6g} s (step ", run.title)
                highest, _, over = _envelope(run)
                self.assertEqual(over, f"every step to t = {run.stopped_at:.6g} s")
                self.assertTrue(np.isfinite(highest).any())
                self.assertIn(f"{os.path.basename(folder)}_envelope.png", written)

    def test_a_stopped_sweep_gives_each_runs_status(self):
        import csv
        for sig, (status, out, sweep) in self.sweeps.items():
            with self.subTest(signal=sig.name):
                self.assertEqual(status, 128 + sig, out)
                with open(os.path.join(sweep, "sweep.csv"), newline="") as f:
                    rows = list(csv.DictReader(f))
                self.assertEqual(len(rows), 4)
                by_run = {row["run"]: row for row in rows}
                # The runs under way stopped at a step, with the maxima they
                # reached; the others never began.
                stopped = [r for r in rows if r["run_status"] == "stopped"]
                self.assertGreaterEqual(len(stopped), 1, rows)
                for row in stopped:
                    self.assertEqual(row["status"], "failed")
                    self.assertNotEqual(row["highest_wet_level_m"], "")
                    ds, _ = self.open_elsewhere(os.path.join(sweep, "runs", row["run"]))
                    self.assertEqual(ds.attrs["status"], "stopped")
                    self.assertIn(f"stopped by {sig.name}", ds.attrs["status_reason"])
                    self.assertGreater(float(ds.eta_max.max()), 0.0)
                for row in rows:
                    self.assertIn(row["run_status"], ("stopped", ""), row)
                self.assertEqual(by_run["0001"]["run_status"], "stopped")


WARNED_BEACH = """title = "warned beach"
[model]
kind = "fv"
[grid]
nodes = 27
dx = 2.5
[time]
dt = 0.1
steps = 600
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 40.0
slope = 0.05
[left]
kind = "sine"
amplitude = 0.1
period = 20.0
[right]
kind = "wall"
[output]
format = ["text", "netcdf"]
snapshot_interval = 100
"""


# A thrust under a 1500 m ocean with a fixed step, its beach 50 km beyond
# the fault: arrivals at the leading wave's crests and troughs.
FAULT = """title = "fault"
[model]
kind = "fv"
[grid]
nodes = 561
dx = 250.0
[time]
dt = 1.0
duration = 900.0
[bathymetry]
kind = "plane_beach"
offshore_depth = 1500.0
flat_length = 100000.0
slope = 0.05
[source]
kind = "okada"
top_x = 20000.0
top_depth = 3000.0
dip = 15.0
width = 30000.0
slip = 3.0
rise_time = 20.0
[left]
kind = "radiating"
[right]
kind = "wall"
[output]
format = ["text", "netcdf"]
snapshot_interval = 300
"""


class ArrivalsUnderAMovingSeafloor(unittest.TestCase):
    """Under a moving seafloor a node's arrival lies between the records (the
    vertex of its leading wave's peak): the text files give results.nc's to a
    float, not rounded to the record step."""

    def test_the_same_arrivals_either_way(self):
        sys.path.insert(0, TOOLS)
        import numpy as np
        from longwave_results import open_run
        tool = built_tool()
        work = tempfile.mkdtemp(prefix="longwave-fault-")
        try:
            scenario = os.path.join(work, "fault.toml")
            with open(scenario, "w") as f:
                f.write(FAULT)
            both, text = run_both_ways(tool, [scenario], os.path.join(work, "fault"))
            nc, txt = open_run(both).arrival_time.values, open_run(text).arrival_time.values
            np.testing.assert_array_equal(np.isnan(nc), np.isnan(txt))
            known = ~np.isnan(nc)
            np.testing.assert_allclose(txt[known], nc[known], rtol=6e-8)
            between = known & (np.abs(nc - np.rint(nc)) > 0.01)
            self.assertGreater(between.sum(), 100)
        finally:
            shutil.rmtree(work, ignore_errors=True)


class WarningsReachTheReader(unittest.TestCase):
    """A result's warnings in Dataset.attrs and as a RunWarning when it is
    opened, from results.nc and from the text files alone; none on the
    same beach made long enough."""

    def test_warned_and_clean(self):
        sys.path.insert(0, TOOLS)
        import warnings
        from longwave_results import RunWarning, open_run, run_warnings
        tool = built_tool()
        work = tempfile.mkdtemp(prefix="longwave-warned-")
        try:
            scenario = os.path.join(work, "beach.toml")
            with open(scenario, "w") as f:
                f.write(WARNED_BEACH)
            for nodes, expected in ((27, ["landward_end"]), (41, [])):
                both, text = run_both_ways(tool, [scenario, "--set", f"grid.nodes={nodes}"],
                                           os.path.join(work, f"beach{nodes}"))
                for folder in (both, text):
                    with self.subTest(nodes=nodes, folder=os.path.basename(folder)):
                        with warnings.catch_warnings(record=True) as caught:
                            warnings.simplefilter("always")
                            ds = open_run(folder)
                        self.assertEqual(ds.attrs["status"], "complete")
                        self.assertNotIn("status_note", ds.attrs)
                        self.assertEqual([w["code"] for w in run_warnings(ds)], expected)
                        shown = [str(w.message) for w in caught if issubclass(w.category, RunWarning)]
                        self.assertEqual(len(shown), len(expected), shown)
                        for code, message in zip(expected, shown):
                            self.assertIn(f": {code}: the water reached the landward end", message)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
