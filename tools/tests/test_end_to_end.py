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
                subprocess.run([os.path.join(build, program, program)], cwd=folder, stdin=subprocess.DEVNULL,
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


if __name__ == "__main__":
    unittest.main()
