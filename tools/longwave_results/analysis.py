"""The numbers of the validation report, each a plain function of arrays."""

import math

import numpy as np
from scipy import special

from . import exact

# plane_beach: 401 nodes 500 cm apart, ground 5 i - 1005 cm, 10 m deep at the
# seaward end, a wave of 600 s period whose incident amplitude is 100 cm.
BEACH_DX_CM = 500.0
BEACH_DEPTH_CM = 1000.0
BEACH_LENGTH_CM = 100000.0  # seaward end to the still-water shoreline
BEACH_G = 980.0
BEACH_PERIOD_S = 600.0
BEACH_AMPLITUDE_CM = 100.0
BEACH_SNAPSHOT_S = 10.0

# parabolic_bay: 161 nodes 1 km apart, snapshots after steps 1, 51, ... of 1 s.
BAY_DX_CM = 100000.0
BAY_DEPTH_CM = 200000.0
BAY_INV_HALF_WIDTH = 1.5873016e-07

# ocean_channel: snapshots after steps 120, 2000, 4000, 6000 of 5 s, nodes
# 10 km apart, 4077 m deep; the driven crest leaves a quarter period
# (150 s) after the start.
OCEAN_G_CM = 981.0
OCEAN_DEPTH_CM = 407700.0
OCEAN_DT_S = 5.0
OCEAN_DX_KM = 10.0
OCEAN_STEPS = (120, 2000, 4000, 6000)
OCEAN_PERIOD_S = 600.0
OCEAN_CREST_LEAVES_S = 150.0


def bessel_j(n, x):
    """J_n(x) of integer order."""
    return float(special.jv(n, x))


def runup_ratio_theory(omega, length, g, depth):
    """Run-up over incident amplitude of a periodic long wave on a plane
    beach of `length` joined to water of constant `depth`, and its argument
    s = 2 omega L / sqrt(g d) (any consistent units)."""
    return exact.linear_runup_ratio(2.0 * math.pi / omega, length, depth, g)


def wet_mask(level, ground, digits=4):
    """Nodes whose printed level stands above the printed ground by more
    than one unit of the last printed digit (the fourth of an E14.4 field,
    the ninth of a list-directed number): a dry node prints its ground,
    which the digit generator may round either way."""
    magnitude = np.maximum(np.abs(ground), 1e-30)
    unit = 10.0 ** (np.floor(np.log10(magnitude)) + 1 - digits)
    return level - ground > unit


def beach_ground(nodes=401):
    i = np.arange(1, nodes + 1)
    return 5.0 * i - 1005.0


def highest_wet_node(level, ground):
    """Per snapshot the index (0-based) of the highest wet interior node."""
    wet = wet_mask(level, ground)
    wet[:, 0] = wet[:, -1] = False
    idx = np.where(wet.any(axis=1), wet.shape[1] - 1 - np.argmax(wet[:, ::-1], axis=1), -1)
    return idx


def bay_ground(nodes=161):
    c = np.arange(1, nodes + 1) - 80.0
    r = c * BAY_DX_CM * BAY_INV_HALF_WIDTH
    return -(BAY_DEPTH_CM * (1.0 - r * r)).astype(np.float32).astype(float)


def bay_differences(computed, exact, ground):
    """Per snapshot: largest, mean and RMS of |computed - exact| over the
    nodes that both call wet, and the relative L1 difference of the water
    depth h = level - ground over the interior nodes, sum|h_c - h_e| /
    sum|h_e| (a dry node has h = 0), the measure of wetting-drying test
    suites; the level itself passes through zero and admits no such ratio."""
    rows = []
    for c, e in zip(computed, exact):
        both = wet_mask(c, ground) & wet_mask(e, ground)
        both[0] = both[-1] = False
        d = np.abs(c[both] - e[both])
        h_c = np.where(wet_mask(c, ground), c - ground, 0.0)[1:-1]
        h_e = np.where(wet_mask(e, ground), e - ground, 0.0)[1:-1]
        rows.append({
            "largest": float(d.max()) if d.size else 0.0,
            "mean": float(d.mean()) if d.size else 0.0,
            "rms": float(np.sqrt(np.mean(d * d))) if d.size else 0.0,
            "relative_l1": float(np.abs(h_c - h_e).sum() / np.abs(h_e).sum()) if h_e.any() else 0.0,
        })
    return rows


def shorelines(level, ground, x_km):
    """Per snapshot the first and last wet node's position in km."""
    out = []
    for row in level:
        wet = np.flatnonzero(wet_mask(row, ground))
        out.append((float(x_km[wet[0]]), float(x_km[wet[-1]])) if wet.size else (math.nan, math.nan))
    return out


def crest(level, x_km):
    """The leading crest: a parabola through the highest sample and its two
    neighbours; its vertex position and height."""
    j = int(np.argmax(level[1:-1])) + 1
    a, b, c = level[j - 1], level[j], level[j + 1]
    denominator = a - 2.0 * b + c
    offset = 0.5 * (a - c) / denominator if denominator != 0.0 else 0.0
    spacing = x_km[1] - x_km[0]
    return float(x_km[j] + offset * spacing), float(b - 0.25 * (a - c) * offset)


def long_wave_speed_km_s():
    return math.sqrt(OCEAN_G_CM * OCEAN_DEPTH_CM) * 1e-5


def predicted_crest_km(step):
    """Where sqrt(g h) puts the crest after `step`: the level after step mo is
    that of time (mo - 1) dt at the driven end."""
    return long_wave_speed_km_s() * ((step - 1) * OCEAN_DT_S - OCEAN_CREST_LEAVES_S)


def scheme_phase_lag_s(distance_km, fourth_order=True):
    """Lag of a wave of the forcing period behind sqrt(g h) after `distance_km`,
    from the dispersion relation of forward-backward stepping on the
    staggered grid: sin(w dt / 2) = (c dt / 2) K, with K = (27 sin(k dx / 2) -
    sin(3 k dx / 2)) / (12 dx) for the fourth-order and 2 sin(k dx / 2) / dx
    for the second-order difference."""
    c = long_wave_speed_km_s()
    k = 2.0 * math.pi / (c * OCEAN_PERIOD_S)
    dx = OCEAN_DX_KM
    if fourth_order:
        K = (27.0 * math.sin(k * dx / 2.0) - math.sin(3.0 * k * dx / 2.0)) / (12.0 * dx)
    else:
        K = 2.0 * math.sin(k * dx / 2.0) / dx
    w = 2.0 * math.asin(c * OCEAN_DT_S / 2.0 * K) / OCEAN_DT_S
    return distance_km / (w / k) - distance_km / c
