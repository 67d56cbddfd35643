"""Exact solutions of the nonlinear shallow-water equations that runs are
judged against: the periodic standing wave on a plane beach (Carrier and
Greenspan 1958), the dam breaks on a flat bed (Stoker 1957 wet, Ritter 1892
dry), the planar surface rocking in a parabolic bay (Thacker 1981), the
solitary wave on a plane beach with its run-up law (Synolakis 1987) and the
linear run-up of a periodic wave on a plane beach (Keller and Keller 1964).

Every function takes and gives SI values (m, s, m/s) unless it says so, and
accepts arrays for x and, where it makes sense, for t. Bessel functions and
root finding come from SciPy; nothing here steps a scheme.
"""

import math

import numpy as np
from scipy import optimize, special

G = 9.81


# ---------------------------------------------------------------- linear run-up

def linear_runup_ratio(period, length, depth, g=G):
    """Run-up over incident amplitude of a periodic long wave on a plane beach
    of `length` (toe to still shoreline) joined to water of constant `depth`:
    R / a = 2 / sqrt(J0(s)^2 + J1(s)^2), s = 2 omega L / sqrt(g d) = 4 pi L /
    (T sqrt(g d)). Returns (ratio, s); arrays of periods give arrays."""
    s = 4.0 * math.pi * np.asarray(length, dtype=float) / (np.asarray(period, dtype=float)
                                                             * np.sqrt(g * np.asarray(depth, dtype=float)))
    ratio = 2.0 / np.sqrt(special.j0(s) ** 2 + special.j1(s) ** 2)
    if np.ndim(ratio) == 0:
        return float(ratio), float(s)
    return ratio, s


# ---------------------------------------------------------------- solitary wave

def solitary_runup_law(height_ratio, cot_beta):
    """Maximum run-up over depth of a non-breaking solitary wave of height
    H / d on a plane beach of slope 1 : cot_beta: 2.831 sqrt(cot beta) (H/d)^(5/4)."""
    return 2.831 * np.sqrt(cot_beta) * np.asarray(height_ratio, dtype=float) ** 1.25


class SolitaryBeach:
    """A solitary wave of height H over water of depth d, about to climb a
    plane beach of slope 1 : cot_beta. x is measured from the still
    shoreline, positive seaward; the bed is flat at depth d beyond X0 = d
    cot_beta and rises linearly to the shore and on over land. The crest
    starts at X1 = X0 + L, where the wave's level has fallen to H / 20 at
    the toe: L = d arccosh(sqrt(20)) / gamma, gamma = sqrt(3 H / (4 d))."""

    def __init__(self, height, depth, cot_beta, g=G):
        self.height = float(height)
        self.depth = float(depth)
        self.cot_beta = float(cot_beta)
        self.g = float(g)
        self.gamma = math.sqrt(3.0 * self.height / (4.0 * self.depth))
        self.toe = self.depth * self.cot_beta
        self.half_length = self.depth * math.acosh(math.sqrt(20.0)) / self.gamma
        self.crest = self.toe + self.half_length

    def still_depth(self, x):
        """Depth below the still water, negative on land."""
        return np.minimum(np.asarray(x, dtype=float) / self.cot_beta, self.depth)

    def bed(self, x):
        return -self.still_depth(x)

    def initial_level(self, x):
        return self.height / np.cosh(self.gamma * (np.asarray(x, dtype=float) - self.crest) / self.depth) ** 2

    def initial_velocity(self, x):
        """Towards the shore, hence negative in this frame."""
        return -math.sqrt(self.g / self.depth) * self.initial_level(x)

    def runup(self):
        """Maximum run-up (m above still water) by the run-up law."""
        return float(self.depth * solitary_runup_law(self.height / self.depth, self.cot_beta))


# ---------------------------------------------------------------- parabolic bay

class ParabolicBay:
    """Thacker's planar surface rocking in a frictionless bay of depth
    D0 (1 - ((x - centre) / a)^2): the water moves as one block with
    u = -2 B omega sin(omega t), and its surface is the plane
    E = (2 B D0 / a^2) (2 (x - centre) cos(omega t) - B cos(2 omega t) - B),
    omega = sqrt(2 g D0) / a, above the bed wherever the bay is wet. B is half
    the swing of the shorelines, which stand at centre + 2 B cos(omega t) +- a.
    Any consistent units (the bay program's are cm and s with g = 981)."""

    def __init__(self, centre_depth, half_width, b, g=G, centre=0.0):
        self.centre_depth = float(centre_depth)
        self.half_width = float(half_width)
        self.b = float(b)
        self.g = float(g)
        self.centre = float(centre)
        self.omega = math.sqrt(2.0 * self.g * self.centre_depth) / self.half_width
        self.slope_coefficient = 2.0 * self.b * self.centre_depth / self.half_width ** 2

    def bed(self, x):
        r = (np.asarray(x, dtype=float) - self.centre) / self.half_width
        return -self.centre_depth * (1.0 - r * r)

    def surface(self, x, t):
        """The plane, also where it lies below the bed."""
        phase = self.omega * np.asarray(t, dtype=float)
        xc = np.asarray(x, dtype=float) - self.centre
        return self.slope_coefficient * (2.0 * xc * np.cos(phase) - self.b * np.cos(2.0 * phase) - self.b)

    def level(self, x, t):
        """The water level, the bed's elevation where the bay is dry."""
        e = self.surface(x, t)
        ground = self.bed(x)
        return np.where(e < ground, ground, e)

    def velocity(self, x, t):
        """The block velocity where wet, 0 where dry."""
        wet = self.surface(x, t) > self.bed(x)
        return np.where(wet, -2.0 * self.b * self.omega * np.sin(self.omega * np.asarray(t, dtype=float)), 0.0)

    def shorelines(self, t):
        """Left and right shoreline positions at time t."""
        middle = self.centre + 2.0 * self.b * np.cos(self.omega * np.asarray(t, dtype=float))
        return middle - self.half_width, middle + self.half_width


# ---------------------------------------------------------------- dam breaks

class DamBreak:
    """The dam on a flat bed at `dam` breaks at t = 0 with still water of depth
    h_left on its left and h_right <= h_left on its right: a rarefaction runs
    left at -sqrt(g h_left); over a wet bed (Stoker) a bore runs right into the
    shallow water behind a middle state (h_m, u_m), over a dry bed (Ritter)
    the wet front runs at 2 sqrt(g h_left). `bed` is the bed's elevation, so
    level = bed + depth."""

    def __init__(self, h_left, h_right=0.0, g=G, dam=0.0, bed=0.0):
        if not (h_left > 0.0 and 0.0 <= h_right <= h_left):
            raise ValueError(f"a dam break needs h_left > 0 and 0 <= h_right <= h_left, "
                             f"given {h_left} and {h_right}")
        self.h_left = float(h_left)
        self.h_right = float(h_right)
        self.g = float(g)
        self.dam = float(dam)
        self.bed = float(bed)
        self.c_left = math.sqrt(self.g * self.h_left)
        if self.h_right == 0.0:
            self.h_middle, self.u_middle = 0.0, 2.0 * self.c_left
            self.bore_speed = None
        elif self.h_right == self.h_left:
            self.h_middle, self.u_middle = self.h_left, 0.0
            self.bore_speed = math.sqrt(self.g * self.h_left)
        else:
            self.h_middle = optimize.brentq(self._middle_mismatch, self.h_right, self.h_left, xtol=1e-15)
            self.u_middle = 2.0 * (self.c_left - math.sqrt(self.g * self.h_middle))
            self.bore_speed = self.h_middle * self.u_middle / (self.h_middle - self.h_right)

    def _bore_velocity(self, h):
        """Velocity behind a bore of depth h running into still water of h_right
        (mass and momentum across the bore)."""
        hr = self.h_right
        return (h - hr) * math.sqrt(self.g * (h + hr) / (2.0 * h * hr))

    def _middle_mismatch(self, h):
        return 2.0 * (self.c_left - math.sqrt(self.g * h)) - self._bore_velocity(h)

    @property
    def front_speed(self):
        """Speed of the leading edge: the wet front over a dry bed, the bore over a wet one."""
        return 2.0 * self.c_left if self.h_right == 0.0 else self.bore_speed

    @property
    def rarefaction_head_speed(self):
        return -self.c_left

    @property
    def rarefaction_tail_speed(self):
        return self.u_middle - math.sqrt(self.g * self.h_middle)

    def state(self, x, t):
        """Depth and velocity at x for t > 0."""
        if t <= 0.0:
            raise ValueError("the dam-break solution is given for t > 0")
        xi = (np.asarray(x, dtype=float) - self.dam) / t
        fan_h = (2.0 * self.c_left - xi) ** 2 / (9.0 * self.g)
        fan_u = 2.0 * (self.c_left + xi) / 3.0
        tail = self.rarefaction_tail_speed
        h = np.where(xi <= -self.c_left, self.h_left, fan_h)
        u = np.where(xi <= -self.c_left, 0.0, fan_u)
        if self.h_right == 0.0:
            dry = xi >= 2.0 * self.c_left
            h = np.where(dry, 0.0, h)
            u = np.where(dry, 0.0, u)
        else:
            middle = (xi > tail) & (xi < self.bore_speed)
            ahead = xi >= self.bore_speed
            h = np.where(middle, self.h_middle, np.where(ahead, self.h_right, h))
            u = np.where(middle, self.u_middle, np.where(ahead, 0.0, u))
        return h, u

    def depth(self, x, t):
        return self.state(x, t)[0]

    def level(self, x, t):
        return self.bed + self.depth(x, t)

    def velocity(self, x, t):
        return self.state(x, t)[1]


def stoker(h_left, h_right, g=G, dam=0.0, bed=0.0):
    """The wet dam break."""
    if h_right <= 0.0:
        raise ValueError(f"Stoker's dam break needs water on both sides, given h_right = {h_right}")
    return DamBreak(h_left, h_right, g, dam, bed)


def ritter(h_left, g=G, dam=0.0, bed=0.0):
    """The dam break over a dry bed."""
    return DamBreak(h_left, 0.0, g, dam, bed)


# ---------------------------------------------------------------- Carrier and Greenspan

class CarrierGreenspan:
    """The periodic standing wave on a plane beach (Carrier and Greenspan
    1958). x is measured landward from the seaward boundary, the bed is
    z(x) = (h0 / L) x - h0: depth h0 at x = 0, still shoreline at x = L.

    In units of L, h0, sqrt(g h0) and L / sqrt(g h0), with eps = a / h0,
    T = Tp sqrt(g h0) / L and A = eps / J0(4 pi / T), the level w and the
    velocity u at a wet point (x, t) solve
        w + u^2 / 2 - A J0(4 pi / T sqrt(H)) cos(2 pi / T (t + u)) = 0,
        u + A J1(4 pi / T sqrt(H)) / sqrt(H) sin(2 pi / T (t + u)) = 0,
    where H = 1 + w - x is the water depth. Both J0(k sqrt(H)) and
    J1(k sqrt(H)) / sqrt(H) are entire functions of H, taken through I0 and
    I1 for H < 0, so that the root finder meets no square root of a negative
    number near the shoreline. The shoreline's velocity u_s solves
    u_s + (2 pi A / T) sin(2 pi / T (t + u_s)) = 0, and it stands at
    x_s = 1 - u_s^2 / 2 + A cos(2 pi / T (t + u_s)); landward of it the bed
    is dry."""

    def __init__(self, length=50000.0, depth=500.0, period=900.0, amplitude=1.0, g=G):
        self.length = float(length)
        self.h0 = float(depth)
        self.period = float(period)
        self.amplitude = float(amplitude)
        self.g = float(g)
        self.c0 = math.sqrt(self.g * self.h0)
        self.eps = self.amplitude / self.h0
        self.T = self.period * self.c0 / self.length
        self.omega = 2.0 * math.pi / self.T
        self.k = 4.0 * math.pi / self.T
        self.A = self.eps / special.j0(self.k)

    # Dimensionless pieces.

    def _j0h(self, H):
        r = math.sqrt(abs(H))
        return special.j0(self.k * r) if H >= 0.0 else special.i0(self.k * r)

    def _j1h(self, H):
        """J1(k sqrt(H)) / sqrt(H) and its derivative in H."""
        k = self.k
        if abs(H) < 1e-12:
            return k / 2.0 - k ** 3 * H / 16.0, -k ** 3 / 16.0
        r = math.sqrt(abs(H))
        if H > 0.0:
            return special.j1(k * r) / r, -k * special.jv(2, k * r) / (2.0 * H)
        return special.i1(k * r) / r, k * special.iv(2, k * r) / (2.0 * H)

    def _residual(self, unknowns, x, t):
        H, u = unknowns
        w = H - 1.0 + x
        theta = self.omega * (t + u)
        c, s = math.cos(theta), math.sin(theta)
        j0 = self._j0h(H)
        j1, dj1 = self._j1h(H)
        dj0 = -0.5 * self.k * j1
        A, om = self.A, self.omega
        f = [w + 0.5 * u * u - A * j0 * c, u + A * j1 * s]
        jac = [[1.0 - A * dj0 * c, u + A * j0 * s * om],
               [A * dj1 * s, 1.0 + A * j1 * c * om]]
        return f, jac

    def residuals(self, w, u, x, t):
        """The two equations' left sides at dimensionless (w, u, x, t)."""
        return self._residual((1.0 + w - x, u), x, t)[0]

    def _shoreline_velocity(self, t):
        c = self.omega * self.A
        if c == 0.0:
            return 0.0
        bound = 2.0 * abs(c)
        return optimize.brentq(lambda u: u + c * math.sin(self.omega * (t + u)), -bound, bound,
                               xtol=1e-16)

    def dimensionless_shoreline(self, t):
        """(x_s, u_s, w_s) at dimensionless time t."""
        u = self._shoreline_velocity(t)
        w = -0.5 * u * u + self.A * math.cos(self.omega * (t + u))
        return 1.0 + w, u, w

    def dimensionless_solution(self, x, t):
        """(w, u) at dimensionless points x (array) and time t (scalar); NaN
        where the bed is dry. Points are solved from the shoreline seaward,
        each Newton iteration starting from its landward neighbour's root."""
        x = np.atleast_1d(np.asarray(x, dtype=float))
        w = np.full(x.shape, np.nan)
        u = np.full(x.shape, np.nan)
        xs, us, ws = self.dimensionless_shoreline(t)
        at_shore = x == xs
        w[at_shore], u[at_shore] = ws, us
        guess_x, guess = xs, (0.0, us)
        for j in sorted(np.flatnonzero(x < xs), key=lambda j: -x[j]):
            start = (guess[0] + (guess_x - x[j]), guess[1])
            found = optimize.root(self._residual, start, args=(x[j], t), jac=True, method="hybr",
                                  options={"xtol": 1e-14})
            # hybr reports a failure when it can no longer improve a root
            # that is already exact to rounding: the residual decides.
            if not found.success and max(abs(r) for r in found.fun) > 1e-13:
                raise ArithmeticError(f"Carrier-Greenspan solution at x = {x[j]}, t = {t}: {found.message}")
            H, uj = found.x
            w[j], u[j] = H - 1.0 + x[j], uj
            guess_x, guess = x[j], (H, uj)
        return w, u

    # SI values.

    def bed(self, x):
        return self.h0 * (np.asarray(x, dtype=float) / self.length - 1.0)

    def _si(self, x, t):
        x = np.asarray(x, dtype=float)
        w, u = self.dimensionless_solution(x.ravel() / self.length, float(t) * self.c0 / self.length)
        return w.reshape(x.shape), u.reshape(x.shape)

    def level(self, x, t):
        """Water level (m above still water) at x (m) and t (s), the bed where dry."""
        w, _ = self._si(x, t)
        return np.where(np.isnan(w), self.bed(x), self.h0 * w)

    def depth(self, x, t):
        w, _ = self._si(x, t)
        return np.where(np.isnan(w), 0.0, self.h0 * w - self.bed(x))

    def velocity(self, x, t):
        """Velocity (m/s, positive landward), 0 where dry."""
        _, u = self._si(x, t)
        return np.where(np.isnan(u), 0.0, self.c0 * u)

    def momentum(self, x, t):
        """Depth times velocity (m^2/s), 0 where dry."""
        w, u = self._si(x, t)
        return np.where(np.isnan(w), 0.0, (self.h0 * w - self.bed(x)) * self.c0 * u)

    def boundary_level(self, t):
        """The level at x = 0 that drives the seaward boundary."""
        return float(self.level(np.array([0.0]), t)[0])

    def shoreline(self, t):
        """Shoreline position x_s (m), velocity (m/s) and elevation (m) at t (s)."""
        xs, us, ws = self.dimensionless_shoreline(float(t) * self.c0 / self.length)
        return xs * self.length, us * self.c0, ws * self.h0
