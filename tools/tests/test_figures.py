"""Figures of a run folder and of a sweep folder: the sweep table read by its
header whatever its columns, the theory that a scenario has for its run-up,
and the figures that each kind of folder gets."""

import os
import subprocess
import sys
import unittest

import numpy as np

TESTS = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(TESTS, "..")
sys.path.insert(0, TOOLS)
sys.path.insert(0, TESTS)

from longwave_results import exact as ex  # noqa: E402
from longwave_results.convergence import convergence_figures  # noqa: E402
from longwave_results import sweep as sw  # noqa: E402
from longwave_results.readers import ResultFileError  # noqa: E402
from longwave_results.run_figures import run_figures, sweep_figures  # noqa: E402
from test_dataset import Folder, write_netcdf, write_tool_run  # noqa: E402

SINE_SCENARIO = """title = "sine"
[model]
kind = "runup"
g = 9.81
[bathymetry]
kind = "plane_beach"
offshore_depth = 10.0
flat_length = 0.0
slope = 0.01
[initial]
kind = "rest"
[left]
kind = "sine"
amplitude = {amplitude}
period = {period}
"""

SOLITARY_SCENARIO = """[bathymetry]
kind = "plane_beach"
offshore_depth = 2.0
flat_length = 100.0
slope = 0.05037783375314862
[initial]
kind = "solitary"
height = {height}
crest = 200.0
[left]
kind = "wall"
"""

SUMMARY = ("runup_m,runup_x_m,runup_time_s,runup_inundation_m,rundown_m,rundown_x_m,rundown_time_s,"
           "rundown_inundation_m,highest_wet_level_m,highest_wet_level_time_s,highest_wet_level_x_m,lowest_wet_level_m,"
           "lowest_wet_level_time_s,lowest_wet_level_x_m,max_courant,wall_time_s")


def make_sweep(folder, header, rows, scenario=None, values=None):
    os.makedirs(os.path.join(folder, "runs"), exist_ok=True)
    with open(os.path.join(folder, "sweep.csv"), "w") as f:
        f.write(header + "\n" + "".join(row + "\n" for row in rows))
    for run, settings in (values or {}).items():
        os.makedirs(os.path.join(folder, "runs", f"{run:04d}"))
        with open(os.path.join(folder, "runs", f"{run:04d}", "scenario.toml"), "w") as f:
            f.write(scenario.format(**settings))


class SweepTable(Folder):
    def test_columns_are_found_by_the_header(self):
        cases = [
            # (header, rows, varied, summaries, completed rows)
            # The integrator's table: run folders' names, a failed and a refused run, and a
            # completed one whose lowest level was never met.
            (f"run,left.period,status,message,{SUMMARY}",
             ["0001,300,completed,,1.2,1300,900,100,-0.6,1100,700,-100,2.5,900,1200,-1,600,800,0.4,1.5",
              '0002,600,failed,"step 12 (t = 1.2 s): not finite, node 3",,,,,,,,,,,,,,,,',
              "0003,900,refused,time.dt: too long,,,,,,,,,,,,,,,,", "0004,1200,completed,,1.2,1300,900,100,-0.6,1100,700,-100,2.1,900,1180,,,,0.4,1.5"],
             ["left.period"], SUMMARY.split(","), [0, 3]),
            (f"run,left.period,friction.cf,status,message,{SUMMARY}",
             ["1,300,0,ok,,1.2,1300,900,100,-0.6,1100,700,-100,2.5,900,1200,-1,600,800,0.4,1.5", "2,300,0.003,ok,,1.2,1300,900,100,-0.6,1100,700,-100,2.2,900,1180,-1,600,800,0.4,1.5"],
             ["left.period", "friction.cf"], SUMMARY.split(","), [0, 1]),
            # No status column; summary figures in another order, one unknown, blanks in the header.
            (" run , initial.height , max_courant , highest_wet_level_m , overtopping_volume_m3",
             ["1,0.01,0.3,0.04,0", "2,0.02,0.3,0.09,1.5"],
             ["initial.height"], ["max_courant", "highest_wet_level_m", "overtopping_volume_m3"], [0, 1]),
        ]
        for k, (header, rows, varied, summaries, completed) in enumerate(cases):
            with self.subTest(header=header):
                folder = self.sub(f"sweep{k}")
                make_sweep(folder, header, rows)
                table = sw.read_sweep(folder)
                self.assertEqual(table.varied, varied)
                self.assertEqual(table.summaries, summaries)
                self.assertEqual(table.completed(), completed)
                self.assertEqual(table.runs, list(range(1, len(rows) + 1)))
                self.assertEqual(table.values[varied[0]][1], float(rows[1].split(",")[1]))

    def test_bad_tables_are_named(self):
        cases = [
            ("run,left.period,status\n1,300,ok,2.5\n", 2, "expected 3 columns"),
            ("run,left.period,status\nfirst,300,ok\n", None, "expected run numbers"),
            ("", None, "the file is empty"),
        ]
        for k, (text, line, words) in enumerate(cases):
            with self.subTest(text=text):
                folder = self.sub(f"bad{k}")
                with open(os.path.join(folder, "sweep.csv"), "w") as f:
                    f.write(text)
                with self.assertRaises(ResultFileError) as caught:
                    sw.read_sweep(folder)
                self.assertEqual(caught.exception.line, line)
                self.assertIn(words, str(caught.exception))


class Theory(unittest.TestCase):
    def scenario(self, text, **values):
        import tomllib
        return tomllib.loads(text.format(**values))

    def test_sine_wave_on_a_plane_beach(self):
        scenario = self.scenario(SINE_SCENARIO, amplitude=0.5, period=600.0)
        theory = sw.runup_theory(scenario)
        self.assertIs(theory, sw.SINE)
        # Beach of 10 m / 0.01 = 1 km from a boundary 10 m deep.
        ratio, _ = ex.linear_runup_ratio(600.0, 1000.0, 10.0, 9.81)
        self.assertAlmostEqual(theory.runup(scenario), 0.5 * ratio, places=12)
        self.assertEqual(theory.scale(scenario), 0.5)
        periods = np.array([150.0, 600.0, 1200.0])
        np.testing.assert_allclose(sw.theory_curve(theory, scenario, "left.period", periods),
                                   0.5 * ex.linear_runup_ratio(periods, 1000.0, 10.0, 9.81)[0], rtol=1e-14)

    def test_solitary_wave_on_a_plane_beach(self):
        scenario = self.scenario(SOLITARY_SCENARIO, height=0.038)
        theory = sw.runup_theory(scenario)
        self.assertIs(theory, sw.SOLITARY)
        # H/d = 0.019 on 1:19.85.
        self.assertAlmostEqual(theory.runup(scenario) / 2.0, float(ex.solitary_runup_law(0.019, 19.85)), places=12)

    def test_no_theory(self):
        for text in (SINE_SCENARIO.replace('kind = "plane_beach"', 'kind = "flat"\ndepth = 10.0'),
                     SINE_SCENARIO.replace('kind = "sine"', 'kind = "wall"'),
                     SOLITARY_SCENARIO.replace('kind = "solitary"', 'kind = "rest"')):
            with self.subTest(text=text):
                self.assertIsNone(sw.runup_theory(self.scenario(text, amplitude=1.0, period=600.0, height=0.1)))


class Figures(Folder):
    def test_a_run_folder_of_each_source(self):
        cases = [
            ("text", lambda f: write_tool_run(f),
             ["animation.gif", "shoreline.png", "envelope.png", "gauges.png"]),
            ("netcdf", lambda f: write_netcdf(os.path.join(f, "results.nc")),
             ["animation.gif", "shoreline.png", "envelope.png", "gauges.png"]),
            ("exact", lambda f: write_tool_run(f, "level_exact"),
             ["animation.gif", "shoreline.png", "envelope.png", "gauges.png", "exact_difference.png"]),
            # No shoreline in the snapshots: the run-up series alone draws it.
            ("skipped nodes", lambda f: write_tool_run(f, "level_list", stride=2, shoreline=False),
             ["animation.gif", "shoreline.png", "envelope.png", "gauges.png"]),
        ]
        for name, make, figures in cases:
            with self.subTest(source=name):
                run, out = self.sub(name.replace(" ", "_")), os.path.join(self.dir, name + "-figures")
                make(run)
                written = run_figures(run, out)
                self.assertEqual(written, [f"{os.path.basename(run)}_{f}" for f in figures])
                for f in written:
                    self.assertGreater(os.path.getsize(os.path.join(out, f)), 1000, f)

    def test_overlay_and_limits(self):
        run, other, out = self.sub("beach"), self.sub("other"), os.path.join(self.dir, "overlay-figures")
        write_tool_run(run)
        write_netcdf(os.path.join(other, "results.nc"))
        written = run_figures(run, out, overlay=other, xlim=(1.0, 3.0), ylim=(-0.5, 0.5))
        self.assertEqual(written, [f"beach_{f}" for f in ("animation.gif", "shoreline.png", "envelope.png",
                                                           "gauges.png")])
        command = [sys.executable, os.path.join(TOOLS, "figures.py"), run, out, "--overlay", other,
                   "--xlim", "1,3", "--ylim", "-0.5,0.5"]
        self.assertEqual(subprocess.run(command, capture_output=True, text=True).returncode, 0)
        for bad in (["--xlim", "3"], ["--ylim", "1,-1"]):
            with self.subTest(arguments=bad):
                done = subprocess.run(command[:4] + bad, capture_output=True, text=True)
                self.assertEqual(done.returncode, 2)
                self.assertIn("expected LOW", done.stderr)

    def test_levels_in_si_whatever_units_the_dataset_gives(self):
        import xarray as xr
        from longwave_results.readers import ResultFileError
        from longwave_results.run_figures import si
        for units, values, metres in (("cm", [150.0, -20.0], [1.5, -0.2]), ("m", [1.5, -0.2], [1.5, -0.2]),
                                      ("cm s-1", [50.0], [0.5]), ("m s-1", [0.5], [0.5])):
            with self.subTest(units=units):
                np.testing.assert_allclose(si(xr.DataArray(values, attrs={"units": units})), metres)
        with self.assertRaises(ResultFileError):
            si(xr.DataArray([1.0], name="eta", attrs={"units": "ft"}))

    def test_every_sweep_axis_has_its_unit(self):
        from longwave_results.run_figures import axis_label
        for name, label in (("left.period", "left.period (s)"), ("friction.cf", "friction.cf (1)"),
                            ("highest_wet_level_m", "highest wet level (m)"),
                            ("highest_wet_level_time_s", "highest wet level time (s)"),
                            ("lowest_wet_level_x_m", "lowest wet level x (m)"),
                            ("max_courant", "largest Courant number (1)"), ("wall_time_s", "wall time (s)"),
                            ("runup_m", "runup (m)")):
            with self.subTest(name=name):
                self.assertEqual(axis_label(name), label)

    def test_a_sweep_folder(self):
        folder = self.sub("sweep")
        periods = {1: 300.0, 2: 600.0, 3: 900.0}
        make_sweep(folder, f"run,left.period,status,message,{SUMMARY}",
                   ["1,300,ok,,1.2,1300,900,100,-0.6,1100,700,-100,2.5,900,1200,-1,600,800,0.4,1.5", "2,600,failed,unstable,,,,,,,,,,,,,,,,",
                    "3,900,ok,,1.2,1300,900,100,-0.6,1100,700,-100,2.1,900,1150,-1,600,800,0.4,1.5"],
                   SINE_SCENARIO, {k: {"amplitude": 1.0, "period": p} for k, p in periods.items()})
        out = os.path.join(self.dir, "figures")
        written = sweep_figures(folder, out)
        expected = ["sweep_" + name + ".png" for name in SUMMARY.split(",")] + ["sweep_runup_ratio.png"]
        self.assertEqual(written, expected)
        for f in written:
            self.assertGreater(os.path.getsize(os.path.join(out, f)), 1000, f)

    def test_the_command_names_a_folder_it_cannot_draw(self):
        empty = self.sub("empty")
        run = subprocess.run([sys.executable, os.path.join(TOOLS, "figures.py"), empty,
                              os.path.join(self.dir, "out")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("expected a run folder", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out")))


STUDY = {
    "ratio": 2.0, "safety_factor": 1.25, "tolerance_percent": 1.0,
    "quantities": [{"name": "run-up", "key": "runup_m", "unit": "m"},
                   {"name": "gauge a arrival", "key": "gauge_a_arrival_s", "unit": "s"}],
    "levels": [{"solver": s, "level": k + 1, "folder": f"runs/{i:04d}", "dx_m": 2.0 / 2 ** k, "status": "completed",
                "runup_m": v, "gauge_a_arrival_s": None}
               for i, (s, k, v) in enumerate([("runup", 0, 1.16), ("runup", 1, 1.04), ("runup", 2, 1.01),
                                               ("fv", 0, 1.0), ("fv", 1, 1.2), ("fv", 2, 0.9)], start=1)],
    "estimates": [{"solver": "runup", "quantity": "runup_m", "order": 2.0, "extrapolated": 1.0, "band": 0.0125,
                   "verdict": "converging_slowly", "text": "converging slowly with order 2"},
                  {"solver": "fv", "quantity": "runup_m", "order": None, "extrapolated": None, "band": 0.19,
                   "verdict": "oscillating", "text": "oscillating"}],
}


class ConvergenceStudy(Folder):
    def test_each_quantity_with_a_value_gets_its_figure(self):
        import json
        folder = self.sub("study")
        with open(os.path.join(folder, "convergence.json"), "w") as f:
            json.dump(STUDY, f)
        # The study's folder is a sweep's too: the study's figures win.
        make_sweep(folder, f"run,grid.nodes,status,message,{SUMMARY}", [])
        out = os.path.join(self.dir, "figures")
        run = subprocess.run([sys.executable, os.path.join(TOOLS, "figures.py"), folder, out],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        # No level gives the arrival: no figure of it.
        self.assertEqual(sorted(os.listdir(out)), ["convergence_runup_m.png"])
        self.assertGreater(os.path.getsize(os.path.join(out, "convergence_runup_m.png")), 1000)

    def test_a_broken_study_is_named(self):
        folder = self.sub("broken")
        with open(os.path.join(folder, "convergence.json"), "w") as f:
            f.write('{"levels": [')
        with self.assertRaises(ResultFileError) as e:
            convergence_figures(folder, os.path.join(self.dir, "out"))
        self.assertIn("convergence.json", str(e.exception))
        self.assertIn("not JSON", str(e.exception))


if __name__ == "__main__":
    unittest.main()
