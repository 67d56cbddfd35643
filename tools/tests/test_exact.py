"""The exact solutions against values from the literature and hand
calculations, and against the equations they solve: each is put back into
the shallow-water equations by finite differences, and its volume is
balanced against what flows in."""

import math
import os
import sys
import unittest

import numpy as np
from scipy import integrate

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from longwave_results import analysis as an  # noqa: E402
from longwave_results import exact as ex  # noqa: E402


class LinearRunup(unittest.TestCase):
    def test_ratio_at_known_arguments(self):
        first_zero_j0 = 2.404825557695773
        cases = [
            # (period s, beach length m, depth m, g, ratio, s)
            (1e9, 1000.0, 10.0, 9.81, 2.0, 0.0),  # a very long wave doubles, as at a wall
            (4 * math.pi * 1000.0 / (first_zero_j0 * math.sqrt(9.81 * 10.0)), 1000.0, 10.0, 9.81,
             2.0 / 0.5191474972894669, first_zero_j0),  # J0(s) = 0: 2 / J1(s)
            (600.0, 1000.0, 10.0, 9.8, 3.400, 2.11566),  # the plane_beach program's channel
        ]
        for period, length, depth, g, ratio, s in cases:
            with self.subTest(period=period):
                got_ratio, got_s = ex.linear_runup_ratio(period, length, depth, g)
                self.assertAlmostEqual(got_s, s, places=4)
                self.assertAlmostEqual(got_ratio, ratio, places=3)
                self.assertAlmostEqual(got_s, 2.0 * (2.0 * math.pi / period) * length / math.sqrt(g * depth), 12)

    def test_arrays_and_the_report_use_the_same_rule(self):
        periods = np.array([150.0, 600.0, 1200.0])
        ratios, s = ex.linear_runup_ratio(periods, 50000.0, 500.0)
        self.assertEqual(ratios.shape, (3,))
        for k, period in enumerate(periods):
            theory, s_report = an.runup_ratio_theory(2 * math.pi / period, 5e6, 981.0, 5e4)
            self.assertAlmostEqual(theory, ratios[k], places=12)
            self.assertAlmostEqual(s_report, s[k], places=12)


class Solitary(unittest.TestCase):
    def test_runup_law_on_the_standard_beach(self):
        # 2.831 * sqrt(19.85) * 0.019^1.25 = 2.831 * 4.45533 * 0.0070557
        law = float(ex.solitary_runup_law(0.019, 19.85))
        self.assertAlmostEqual(law, 0.08899, places=4)
        # The law is the asymptote of the analytic solution, whose run-up is about 0.091.
        self.assertLess(abs(law - 0.091) / 0.091, 0.03)
        self.assertAlmostEqual(ex.SolitaryBeach(0.19, 10.0, 19.85).runup(), 10.0 * law, places=12)

    def test_initial_state(self):
        wave = ex.SolitaryBeach(0.019, 1.0, 19.85)
        # gamma = sqrt(3 0.019 / 4), L = arccosh(sqrt(20)) / gamma.
        self.assertAlmostEqual(wave.half_length, math.log(math.sqrt(20) + math.sqrt(19)) / math.sqrt(0.01425), 12)
        self.assertAlmostEqual(wave.crest, 19.85 + 18.2477, places=3)
        self.assertAlmostEqual(float(wave.initial_level(wave.crest)), 0.019, places=15)
        self.assertAlmostEqual(float(wave.initial_level(wave.toe)), 0.019 / 20.0, places=15)
        x = np.array([-1.0, 0.0, 10.0, 19.85, 30.0])
        np.testing.assert_allclose(wave.bed(x), [1.0 / 19.85, 0.0, -10.0 / 19.85, -1.0, -1.0], rtol=1e-15)
        np.testing.assert_allclose(wave.initial_velocity(x), -math.sqrt(9.81) * wave.initial_level(x), rtol=1e-15)


class ParabolicBay(unittest.TestCase):
    # The bay program: D0 = 2 km, a = 63 km (its 1 / a is 1.5873016e-7 per cm),
    # B = 5 km, g = 981 cm/s^2, node i at (i - 80) km from the axis.
    bay = ex.ParabolicBay(200000.0, 1.0 / 1.5873016e-07, 500000.0, g=981.0)

    def test_the_programs_listed_values(self):
        # The program holds the coefficient to float precision.
        self.assertAlmostEqual(self.bay.slope_coefficient / 0.00503905304, 1.0, delta=1e-7)
        # Node 1 is dry at the start: its level is its ground.
        for node, t, level in ((80, 0.0, -5039.05), (50, 1.0, -35273.17), (1, 0.0, 114487.28)):
            with self.subTest(node=node, t=t):
                self.assertAlmostEqual(float(self.bay.level((node - 80) * 1e5, t)), level, places=2)

    def test_it_solves_the_equations_and_meets_the_bed_at_the_shorelines(self):
        bay, dt = self.bay, 1e-2
        period = 2 * math.pi / bay.omega
        for t in (0.3 * period, 0.55 * period, 0.9 * period):
            left, right = bay.shorelines(t)
            x = np.linspace(left + 1e5, right - 1e5, 7)
            depth = lambda tt: bay.level(x, tt) - bay.bed(x)
            flux = lambda xx: (bay.level(xx, t) - bay.bed(xx)) * bay.velocity(xx, t)
            dh_dt = (depth(t + dt) - depth(t - dt)) / (2 * dt)
            dq_dx = (flux(x + 1.0) - flux(x - 1.0)) / 2.0
            du_dt = (bay.velocity(x, t + dt) - bay.velocity(x, t - dt)) / (2 * dt)
            deta_dx = (bay.surface(x + 1.0, t) - bay.surface(x - 1.0, t)) / 2.0
            scale = np.max(np.abs(dq_dx))
            np.testing.assert_allclose(dh_dt + dq_dx, 0.0, atol=1e-6 * scale)
            np.testing.assert_allclose(du_dt + bay.g * deta_dx, 0.0, atol=1e-6 * np.max(np.abs(du_dt)))
            for shore in (left, right):
                self.assertAlmostEqual(float(bay.surface(shore, t) - bay.bed(shore)), 0.0, delta=1e-6)
            outside = np.array([left - 2e5, right + 2e5])
            np.testing.assert_array_equal(bay.level(outside, t), bay.bed(outside))
            np.testing.assert_array_equal(bay.velocity(outside, t), 0.0)


class DamBreaks(unittest.TestCase):
    g = 9.81

    def volume_change(self, dam, t, left, right):
        """Volume gained over [left, right] since the dam broke: zero for a
        solution that keeps its mass."""
        kinks = sorted({dam.rarefaction_head_speed * t, dam.rarefaction_tail_speed * t, dam.front_speed * t})
        initial = lambda x: np.where(x < 0.0, dam.h_left, dam.h_right)
        pieces = [left] + [k for k in kinks if left < k < right] + [right]
        change = 0.0
        for a, b in zip(pieces[:-1], pieces[1:]):
            change += integrate.quad(lambda x: float(dam.depth(x, t) - initial(x)), a, b, epsabs=1e-12)[0]
        return change

    def test_the_rarefaction_is_a_simple_wave(self):
        # Inside the fan the invariant from the still water is kept, and each
        # point lies on the backward characteristic x / t = u - sqrt(g h).
        for dam in (ex.ritter(2.0, self.g), ex.stoker(2.0, 0.2, self.g)):
            t = 1.5
            xi = np.linspace(dam.rarefaction_head_speed, dam.rarefaction_tail_speed, 7)[1:-1]
            h, u = dam.state(xi * t, t)
            np.testing.assert_allclose(u + 2 * np.sqrt(self.g * h), 2 * dam.c_left, rtol=1e-13)
            np.testing.assert_allclose(u - np.sqrt(self.g * h), xi, atol=1e-13)

    def test_ritter(self):
        h0, t = 2.0, 3.0
        dam = ex.ritter(h0, self.g)
        c = math.sqrt(self.g * h0)
        self.assertEqual(dam.front_speed, 2 * c)
        x = np.array([-c * t - 1.0, -c * t, 0.0, 2 * c * t - 1e-6, 2 * c * t, 2 * c * t + 1.0])
        h, u = dam.state(x, t)
        np.testing.assert_allclose(h[:3], [h0, h0, 4.0 / 9.0 * h0], rtol=1e-14)
        self.assertGreater(h[3], 0.0)
        self.assertLess(h[3], 1e-12)
        np.testing.assert_array_equal(h[4:], 0.0)
        np.testing.assert_allclose(u[:3], [0.0, 0.0, 2.0 / 3.0 * c], atol=1e-14)
        self.assertAlmostEqual(self.volume_change(dam, t, -3 * c * t, 3 * c * t), 0.0, delta=1e-10 * 6 * c * t * h0)

    def test_stoker_middle_state(self):
        h_left, h_right = 10.0, 1.0
        dam = ex.stoker(h_left, h_right, self.g)
        hm, um, s = dam.h_middle, dam.u_middle, dam.bore_speed
        # Published value for h_left / h_right = 10.
        self.assertAlmostEqual(hm, 3.9617, places=4)
        # Riemann invariant across the rarefaction.
        self.assertAlmostEqual(um + 2 * math.sqrt(self.g * hm), 2 * math.sqrt(self.g * h_left), delta=1e-10)
        # Mass and momentum across the bore, in its own frame.
        self.assertAlmostEqual(hm * (um - s), h_right * (0.0 - s), delta=1e-10)
        self.assertAlmostEqual(hm * (um - s) ** 2 + 0.5 * self.g * hm ** 2,
                               h_right * s ** 2 + 0.5 * self.g * h_right ** 2, delta=1e-10)
        t = 2.0
        h, u = dam.state(np.array([(s - 1e-9) * t, (s + 1e-9) * t, dam.rarefaction_tail_speed * t + 1e-9]), t)
        np.testing.assert_allclose(h, [hm, h_right, hm], rtol=1e-12)
        np.testing.assert_allclose(u, [um, 0.0, um], rtol=1e-12)
        self.assertAlmostEqual(float(dam.level(0.0, t) - dam.depth(0.0, t)), 0.0)
        self.assertAlmostEqual(self.volume_change(dam, t, -20 * t, 20 * t), 0.0, delta=1e-10 * 40 * t * h_left)

    def test_bad_depths_are_refused(self):
        for h_left, h_right in ((1.0, 2.0), (0.0, 0.0), (1.0, -0.5)):
            with self.subTest(h_left=h_left, h_right=h_right), self.assertRaises(ValueError):
                ex.DamBreak(h_left, h_right)
        with self.assertRaises(ValueError):
            ex.stoker(1.0, 0.0)


class CarrierGreenspan(unittest.TestCase):
    cg = ex.CarrierGreenspan()  # 1:100 beach, L = 50 km, h0 = 500 m, 900 s, a = 1 m

    def test_scales(self):
        self.assertAlmostEqual(self.cg.T, 1.2606, places=4)
        self.assertAlmostEqual(self.cg.eps, 0.002, places=15)

    def test_the_boundary_follows_the_forcing(self):
        for t in np.linspace(0.0, 900.0, 13):
            with self.subTest(t=t):
                self.assertAlmostEqual(self.cg.boundary_level(t), math.cos(2 * math.pi * t / 900.0), delta=0.01)

    def test_roots_and_the_shallow_water_equations(self):
        cg, d = self.cg, 1e-4
        for t in (0.1, 0.45, 0.8, 1.2):
            xs = cg.dimensionless_shoreline(t)[0]
            for x in (0.0, 0.3, 0.7, xs - 0.01):
                with self.subTest(t=t, x=x):
                    w, u = cg.dimensionless_solution(np.array([x - d, x, x + d]), t)
                    for k, dx in enumerate((-d, 0.0, d)):
                        for r in cg.residuals(w[k], u[k], x + dx, t):
                            self.assertLess(abs(r), 1e-10)
                    w_before, u_before = cg.dimensionless_solution(np.array([x]), t - d)
                    w_after, u_after = cg.dimensionless_solution(np.array([x]), t + d)
                    depth = 1.0 + w - (x + np.array([-d, 0.0, d]))
                    continuity = (w_after[0] - w_before[0]) / (2 * d) + (depth[2] * u[2] - depth[0] * u[0]) / (2 * d)
                    momentum = (u_after[0] - u_before[0]) / (2 * d) + u[1] * (u[2] - u[0]) / (2 * d) \
                        + (w[2] - w[0]) / (2 * d)
                    self.assertLess(abs(continuity), 1e-6)
                    self.assertLess(abs(momentum), 1e-6)

    def test_shoreline(self):
        cg = self.cg
        # The shoreline stands on the bed, the bed is dry landward of it, and
        # the water thins to nothing towards it.
        for t in (0.0, 200.0, 500.0):
            xs, us, zs = cg.shoreline(t)
            self.assertAlmostEqual(float(cg.bed(xs)), zs, places=9)
            self.assertEqual(float(cg.depth(np.array([xs + 1.0]), t)[0]), 0.0)
            self.assertEqual(float(cg.level(np.array([xs + 1.0]), t)[0]), float(cg.bed(xs + 1.0)))
            self.assertLess(float(cg.depth(np.array([xs - 1.0]), t)[0]), 0.05)
        # Highest at u_s = 0 with cos = sign(A): the run-up is |A| h0 = a / |J0(4 pi / T)|.
        elevations = [cg.shoreline(t)[2] for t in np.linspace(0.0, 900.0, 361)]
        from scipy.special import j0
        self.assertAlmostEqual(max(elevations), 1.0 / abs(j0(cg.k)), delta=1e-3)
        self.assertAlmostEqual(max(elevations), abs(cg.A) * 500.0, delta=1e-3)

    def test_volume_follows_the_inflow(self):
        cg = self.cg
        t1, t2 = 100.0, 325.0

        def volume(t):
            xs = cg.shoreline(t)[0]
            return integrate.fixed_quad(lambda x: cg.depth(x, t), 0.0, xs, n=200)[0]

        inflow = integrate.fixed_quad(np.vectorize(lambda t: float(cg.momentum(np.array([0.0]), t)[0])),
                                      t1, t2, n=60)[0]
        change = volume(t2) - volume(t1)
        self.assertGreater(abs(change), 1e3)
        self.assertAlmostEqual(change / inflow, 1.0, delta=1e-8)
        np.testing.assert_allclose(cg.momentum(np.array([0.0, 1e4]), t1),
                                   cg.depth(np.array([0.0, 1e4]), t1) * cg.velocity(np.array([0.0, 1e4]), t1))


if __name__ == "__main__":
    unittest.main()
