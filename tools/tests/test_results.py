"""Readers and report figures on small hand-made files: a known input gives
the known number, and a broken file the error that says what is wrong."""

import math
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from longwave_results import analysis as an  # noqa: E402
from longwave_results import readers as rd  # noqa: E402


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def expect_error(self, call, line, words):
        with self.assertRaises(rd.ResultFileError) as caught:
            call()
        self.assertEqual(caught.exception.line, line)
        self.assertIn(words, str(caught.exception))


class Readers(Files):
    def test_e_fields_with_special_texts(self):
        path = self.write("LEVEL.dat", b"    0.0000E+00   -0.1235E+02\r\n    0.5000E-02Inf           \r\n"
                                       b"    0.1000E-01-NaN          \r\n")
        values = rd.read_fields(path, 2)
        self.assertEqual(values.shape, (3, 2))
        self.assertEqual(values[0, 1], -12.35)
        self.assertEqual(values[1, 1], math.inf)
        self.assertTrue(math.isnan(values[2, 1]))

    def test_list_items(self):
        path = self.write("VELOCITY.dat", b" 0.00000000E+00\r\n -0.500000000\r\n 12.3450003\r\n -Inf\r\n")
        np.testing.assert_array_equal(rd.read_list(path), [0.0, -0.5, 12.3450003, -math.inf])

    def test_missing_truncated_and_malformed_files(self):
        self.expect_error(lambda: rd.read_lines(os.path.join(self.dir.name, "none.dat")), None, "missing")
        self.expect_error(lambda: rd.read_lines(self.write("a.dat", b" 1.0\r\n 2.0")), 2, "truncated")
        self.expect_error(lambda: rd.read_lines(self.write("b.dat", b" 1.0\n 2.0\r\n")), 1, "CR LF")
        self.expect_error(lambda: rd.read_fields(self.write("c.dat", b"    0.1000E+01\r\n    0.1000E+01    0.2\r\n"), 1),
                          2, "1 fields of 14 characters")
        self.expect_error(lambda: rd.read_fields(self.write("d.dat", b"    0.1000E+01    x.1000E+01\r\n"), 2),
                          1, "expected a number")
        self.expect_error(lambda: rd.read_list(self.write("e.dat", b" 1.0\r\n2.0\r\n")), 2, "a blank and one number")

    def test_snapshots_by_line_count(self):
        level = b"".join(b"    0.%04dE+00    0.1000E+01\r\n" % k for k in range(6))
        velocity = b" 1.00000000\r\n" * 6
        self.write("LEVEL.dat", level)
        self.write("VELOCITY.dat", velocity)
        data = rd.read_plane_beach(self.dir.name, nodes=3)
        self.assertEqual(data["level"].shape, (2, 3))
        np.testing.assert_allclose(data["x_km"], [0.0, 0.0001, 0.0002])
        self.expect_error(lambda: rd.read_plane_beach(self.dir.name, nodes=4), 6, "whole snapshots of 4 lines")
        self.expect_error(lambda: rd.read_plane_beach(self.dir.name, nodes=3, count=300), 6, "300 snapshots")
        self.write("VELOCITY.dat", velocity[: len(velocity) // 2])
        self.expect_error(lambda: rd.read_plane_beach(self.dir.name, nodes=3), None, "expected 2 snapshots")

    def test_bay_files_must_agree(self):
        self.write("LEVEL_ANALYTIC_PARAB.dat", b"    0.0000E+00   -0.8466E+05    0.1145E+06\r\n")
        self.write("level_analytic.dat", b"    0.0000E+00    0.1145E+06\r\n")
        data = rd.read_parabolic_bay(self.dir.name, nodes=1)
        self.assertEqual(data["computed"][0, 0], -84660.0)
        self.write("level_analytic.dat", b"    0.0000E+00    0.1146E+06\r\n")
        self.expect_error(lambda: rd.read_parabolic_bay(self.dir.name, nodes=1), None, "exact levels")

    def test_report_line_of_the_console(self):
        self.write("console.txt", b"99.6699982  % done\r\nSLMAX= 306.502167  at time M =  9351\r\nDONE\r\n")
        self.assertEqual(rd.read_report_line(self.dir.name, "SLMAX="), 306.502167)
        self.assertIsNone(rd.read_report_line(self.dir.name, "SLMIN="))


class Figures(unittest.TestCase):
    def test_bessel_functions(self):
        self.assertAlmostEqual(an.bessel_j(0, 1.0), 0.7651976866, places=9)
        self.assertAlmostEqual(an.bessel_j(1, 1.0), 0.4400505857, places=9)
        self.assertAlmostEqual(an.bessel_j(0, 2.404825557695773), 0.0, places=9)

    def test_runup_theory_of_this_beach(self):
        ratio, s = an.runup_ratio_theory(2 * math.pi / 600, 100000.0, 980.0, 1000.0)
        self.assertAlmostEqual(s, 2.11566, places=4)
        self.assertAlmostEqual(ratio, 3.400, places=3)

    def test_wet_nodes_and_shoreline(self):
        ground = np.array([-100.0, -5.0, 0.0, 5.0, 10.0])
        # Wet up to node 3 (0-based); node 4 sits on its ground.
        level = np.array([[3.0, 3.0, 3.0, 5.02, 10.0], [1.0, 1.0, 0.0, 5.0, 10.0]])
        np.testing.assert_array_equal(an.wet_mask(level, ground)[0], [True, True, True, True, False])
        np.testing.assert_array_equal(an.highest_wet_node(level, ground), [3, 1])

    def test_bay_differences(self):
        ground = np.array([100.0, -100.0, -100.0, -100.0, 100.0])
        exact = np.array([[100.0, 10.0, 20.0, -40.0, 100.0]])
        computed = np.array([[100.0, 11.0, 18.0, -40.0, 100.0]])
        row = an.bay_differences(computed, exact, ground)[0]
        self.assertEqual(row["largest"], 2.0)
        self.assertEqual(row["mean"], 1.0)
        # Depths 110, 120, 60 exact against 111, 118, 60: 3 / 290.
        self.assertAlmostEqual(row["relative_l1"], 3.0 / 290.0)
        self.assertEqual(an.shorelines(exact, ground, np.arange(5.0)), [(1.0, 3.0)])

    def test_crest_from_a_parabola_through_three_samples(self):
        x = np.arange(0.0, 200.0, 20.0)
        level = np.where(np.abs(x - 93.0) < 40.0, 10.0 - (x - 93.0) ** 2 / 100.0, 0.0)
        position, height = an.crest(level, x)
        self.assertAlmostEqual(position, 93.0)
        self.assertAlmostEqual(height, 10.0)

    def test_phase_lag_of_the_two_schemes(self):
        self.assertAlmostEqual(an.scheme_phase_lag_s(10000.0, True), 11.6, delta=0.2)
        self.assertAlmostEqual(an.scheme_phase_lag_s(10000.0, False), 570.0, delta=2.0)
        # The level after step 31 is that of t = 150 s at the driven end: the crest is there.
        self.assertEqual(an.predicted_crest_km(31), 0.0)
        self.assertAlmostEqual(an.predicted_crest_km(2001) - an.predicted_crest_km(1), 10000 * 0.19999, delta=0.1)


if __name__ == "__main__":
    unittest.main()
