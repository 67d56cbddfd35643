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
        build = os.environ.get("LONGWAVE_BUILD")
        tool = os.path.join(build, "cli", "longwave") if build else ""
        if not os.path.isfile(tool):
            raise unittest.SkipTest("LONGWAVE_BUILD holds no longwave tool")
        cls.work = tempfile.mkdtemp(prefix="longwave-open-run-")
        cls.runs = {}
        root = os.path.join(TOOLS, "..")
        gauges = 'output.gauges=[{ name = "mid", x = 502.4 }, { name = "toe", x = 900.0 }]'
        for preset, extra in (("plane_beach", ["--set", gauges, "--set", "output.gauge_interval=10"]),
                              ("parabolic_bay", []), ("ocean_channel", [])):
            both = os.path.join(cls.work, preset)
            subprocess.run([tool, "run", os.path.join(root, "scenarios", preset + ".toml"), "--format", "text,netcdf",
                            "--out", both, "--quiet"] + extra, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           check=True)
            text = both + "_text"
            shutil.copytree(both, text)
            os.remove(os.path.join(text, "results.nc"))
            cls.runs[preset] = (both, text)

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


if __name__ == "__main__":
    unittest.main()
