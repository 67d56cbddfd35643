"""The validation suite's own numbers: the TOML it hands the tool, the rules
of its table, the fitted orders, the grids of the beach cases and the
shorelines it reads off a run. Small hand-made inputs, each with the value
worked out by hand."""

import importlib.util
import math
import os
import sys
import tempfile
import tomllib
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

import suite  # noqa: E402


def case_module(folder):
    found = importlib.util.spec_from_file_location(f"case_{folder}", os.path.join(HERE, folder, "case.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


class ToTheTool(unittest.TestCase):
    def test_values_read_back_as_toml(self):
        for value in (1e-05, 0.1, 9.81, 3.0, 1e22, -0.0, 5, True, "a \"quoted\" \\ name",
                      [1, 2.5], {"kind": "fv", "cfl": 0.9, "order": 2}, {"gauges": [{"x": 1.5, "name": "g"}]}):
            with self.subTest(value=value):
                self.assertEqual(tomllib.loads("v = " + suite.toml_value(value))["v"], value)

    def test_a_model_table_replaces_the_files_whole(self):
        # The finite volumes keep their own dry limit; the case's is the
        # runup solver's.
        for solver, table in (("fv", {"kind": "fv", "cfl": 0.9, "g": 9.81}),
                              ("runup", {"kind": "runup", "shoreline_passes": 2, "g": 9.81, "dry_limit": 1e-4})):
            key, value = suite.model_assignment(solver, 9.81, 1e-4).split("=", 1)
            self.assertEqual(key, "model")
            self.assertEqual(tomllib.loads("m = " + value)["m"], table)
        # A case that compares dry limits gives the finite volumes its own.
        value = suite.model_assignment("fv", 9.81, 1e-3, fv_too=True).split("=", 1)[1]
        self.assertEqual(tomllib.loads("m = " + value)["m"]["dry_limit"], 1e-3)

    def test_overrides_take_the_place_of_the_cases_keys(self):
        suite.SOLVER_OVERRIDES["fv"]["dry_limit"] = 1e-6
        try:
            value = suite.model_assignment("fv", 9.81, 1e-4).split("=", 1)[1]
            self.assertEqual(tomllib.loads("m = " + value)["m"]["dry_limit"], 1e-6)
            value = suite.limiter_assignment("minmod", 9.81, 1e-4).split("=", 1)[1]
            self.assertEqual(tomllib.loads("m = " + value)["m"],
                             {"kind": "fv", "cfl": 0.9, "limiter": "minmod", "g": 9.81, "dry_limit": 1e-6})
        finally:
            suite.SOLVER_OVERRIDES["fv"].clear()


class Rules(unittest.TestCase):
    def test_met_or_not(self):
        within = dict(case="c", quantity="q", reference=0.091, within=0.05, rule="within 5 %")
        cases = [
            (within, 0.0865, True),       # -4.9 %
            (within, 0.0864, False),      # -5.1 %
            (within, 0.0955, True),       # +4.9 %
            (within, float("nan"), False),
            (dict(case="c", quantity="q", reference=0.0, below=0.01, rule="below 1 %"), 0.0099, True),
            (dict(case="c", quantity="q", reference=0.0, below=0.01, rule="below 1 %"), 0.0101, False),
            (dict(case="c", quantity="q", reference=0.0), 123.0, None),
        ]
        for fields, value, met in cases:
            with self.subTest(fields=fields, value=value):
                self.assertIs(suite.Check(values={"runup": value}, **fields).met("runup"), met)

    def test_the_quick_suite_asserts_only_what_holds_at_its_spacing(self):
        missed = dict(case="c", reference=1.0, within=0.1, rule="within 10 %", values={"runup": 2.0, "fv": 1.0})
        checks = [
            suite.Check(quantity="asserted", **missed),
            suite.Check(quantity="reported", quick="report", **missed),
            suite.Check(quantity="known", known={"runup": "a finding"}, **missed),
        ]
        failures = suite.quick_failures(checks)
        self.assertEqual(len(failures), 1)
        self.assertIn("asserted", failures[0])
        self.assertIn("runup solver", failures[0])
        self.assertEqual([(c.quantity, s) for c, s in suite.misses(checks)],
                         [("asserted", "runup"), ("reported", "runup"), ("known", "runup")])

    def test_the_closing_line_counts_what_the_table_shows(self):
        missed = dict(case="c", reference=1.0, within=0.1, rule="within 10 %", values={"runup": 2.0, "fv": 1.0})
        met = dict(missed, values={"runup": 1.0, "fv": 1.05})
        checks = [
            suite.Check(quantity="asserted, missed", **missed),
            suite.Check(quantity="asserted, met", **met),
            suite.Check(quantity="not asserted here", quick="report", **missed),
            suite.Check(quantity="known", known={"runup": "a finding"}, **missed),
            suite.Check(case="c", quantity="no rule", reference=1.0, values={"runup": 5.0}),
        ]
        # Quick: three rules asserted, one met by both solvers, the one miss
        # that fails the suite, two misses the table reports without
        # asserting them.
        self.assertEqual(suite.rule_counts(checks, quick=True), (3, 1, 1, 2))
        self.assertEqual(suite.rule_counts(checks, quick=True)[2], len(suite.quick_failures(checks)))
        # Full: every rule counts; the known miss is reported, not failing.
        self.assertEqual(suite.rule_counts(checks, quick=False), (4, 1, 2, 1))


class Numbers(unittest.TestCase):
    def test_observed_order(self):
        h = np.array([0.2, 0.1, 0.05, 0.025])
        self.assertAlmostEqual(suite.observed_order(h, 3.0 * h ** 2), 2.0, places=12)
        self.assertAlmostEqual(suite.observed_order(h, 0.5 * h), 1.0, places=12)
        self.assertAlmostEqual(suite.observed_order(h, [0.4, float("nan"), 0.1, 0.0]), 1.0, places=12)
        self.assertTrue(math.isnan(suite.observed_order(h, [0.4, 0.0, float("nan"), 0.0])))

    def test_relative_l1(self):
        self.assertAlmostEqual(suite.relative_l1([1.0, -2.5, 3.0], [1.0, -2.0, 2.0]), 1.5 / 5.0)


class BeachGrids(unittest.TestCase):
    def test_the_crest_of_the_standard_wave(self):
        # X1 = 19.85 + arccosh(sqrt 20) / sqrt(3 H / 4), by hand for H = 0.019.
        self.assertAlmostEqual(suite.crest_distance(0.019), 19.85 + 2.1782722 / 0.1193734, places=4)

    def test_steps_land_on_the_profile_times(self):
        g = suite.BeachGrid(20, 60.0, 5.0, 25.0 / 32.0)
        self.assertEqual(g.nodes, 1301)
        self.assertAlmostEqual(g.dt, 25.0 / 32.0 * math.sqrt(1 / 9.81) / 20)
        self.assertEqual([g.step_at(t) for t in (35, 70, 100)], [896, 1792, 2560])
        self.assertAlmostEqual(float(g.tool_x(0.25)), 59.75)
        with self.assertRaises(ValueError):
            suite.BeachGrid(5, 60.0, 5.0, 25.0 / 32.0).step_at(36)

    def test_a_gauge_between_nodes_reads_between_them(self):
        g = suite.BeachGrid(5, 60.0, 5.0, 25.0 / 32.0)
        gauges = g.bracketing_gauges("x0.25", 59.75)
        self.assertEqual([round(x["x"], 9) for x in gauges], [59.6, 59.8])
        self.assertEqual(len(g.bracketing_gauges("x1", 59.0)), 1)

        class Run:
            def gauge(self, name):
                level = {"x0.25_298": np.array([1.0, 2.0]), "x0.25_299": np.array([3.0, 6.0])}[name]
                return np.array([0.1, 0.2]), level

        t, level = g.gauge_series(Run(), "x0.25", 59.75)
        np.testing.assert_allclose(level, [2.5, 5.0])  # three quarters of the way to the 59.8 m node


class ShippedInputs(unittest.TestCase):
    def test_the_carrier_greenspan_folders_files_are_the_exact_solution_at_its_spacing(self):
        case = case_module("04_carrier_greenspan")
        scenario = suite.read_toml(os.path.join(HERE, "04_carrier_greenspan", "carrier_greenspan.toml"))
        with tempfile.TemporaryDirectory() as folder:
            case.write_inputs(folder, case.exact_solution(), scenario["grid"]["dx"], scenario["grid"]["nodes"])
            for name in ("initial.csv", "boundary.csv"):
                with self.subTest(file=name):
                    with open(os.path.join(folder, name)) as made, \
                            open(os.path.join(HERE, "04_carrier_greenspan", name)) as shipped:
                        self.assertEqual(shipped.read(), made.read())


class Shorelines(unittest.TestCase):
    def test_the_analytic_profiles_shoreline(self):
        case = case_module("01_solitary_analytic")
        # A level of -0.02 over the bed -x/19.85: the depth vanishes at x = 0.397.
        x = np.array([0.2, 0.3, 0.4, 0.5, 0.6])
        eta = np.array([np.nan, np.nan, -0.02, -0.02, -0.02])
        self.assertAlmostEqual(case.shoreline_elevation(x, eta), -0.02, places=12)

    def test_a_runs_shoreline_between_its_nodes(self):
        case = case_module("04_carrier_greenspan")

        class Run:
            def x(self):
                return np.arange(5) * 10.0

            def bed(self):
                return -1.0 + 0.1 * self.x()  # dry from x = 10 m at rest

            def depth(self, k):
                return np.array([1.25, 0.75, 0.25, 0.0, 0.0])  # reaches zero at x = 25 m

            def wet(self, k):
                return self.depth(k) > 1e-4

        x0, z0 = case.shoreline_estimate(Run(), 0)
        self.assertAlmostEqual(x0, 25.0)
        self.assertAlmostEqual(z0, 1.5)


if __name__ == "__main__":
    unittest.main()
