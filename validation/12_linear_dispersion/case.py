"""Case 12: the phase speed of small waves, from the period of a standing
wave between walls, at kh = 0.5, 1 and 2, against the model's own linear
relation and against Airy's, with the original equations (alpha = 1) and
with the improved dispersion (the published optimum alpha = 1.159)."""

import math
import os

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Linear dispersion: phase speed of small waves (kh = 0.5, 1, 2)"
ABOUT = ("A standing wave η = a cos(k x), a = 10⁻⁴ d, between two walls two wavelengths apart over a flat bed of "
         "depth d swings with the frequency of the model's linear relation, c² = g d (1 + (α − 1)(kd)²/3) / (1 + "
         "α (kd)²/3) (Bonneton et al., J. Comput. Phys. 230, 2011); Airy's is c² = (g/k) tanh(kd). The phase speed "
         "is two wavelengths over the period found from the level at the left wall (its zero crossings). The "
         "finite-volume solver beside it has no dispersion: c = √(g d) at every kh.")

KH = (0.5, 1.0, 2.0)
ALPHAS = (1.0, 1.159)
AMPLITUDE = 1e-4
G = 9.81
RULE = 0.01


def cells_per_depth(ctx, kh):
    base = 10 if ctx.quick else 20
    return base * (2 if kh > 1.5 else 1)


def model_speed(kh, alpha):
    k2 = kh * kh
    return math.sqrt(G * (1.0 + (alpha - 1.0) * k2 / 3.0) / (1.0 + alpha * k2 / 3.0))


def airy_speed(kh):
    return math.sqrt(G / kh * math.tanh(kh))


def layout(ctx, kh):
    """(cells, dx, dt, steps): two wavelengths in whole cells, steps of
    0.25 dx / sqrt(g d) over 2.6 periods of the slowest relation."""
    wavelength = 2.0 * math.pi / kh
    cells = int(round(2.0 * wavelength * cells_per_depth(ctx, kh)))
    dx = 2.0 * wavelength / cells
    dt = 0.25 * dx / math.sqrt(G)
    period = wavelength / min(model_speed(kh, a) for a in ALPHAS)
    return cells, dx, dt, int(math.ceil(2.6 * period / dt))


def write_initial(path, kh, cells, dx):
    x = np.arange(cells) * dx
    level = AMPLITUDE * np.cos(kh * (x + 0.5 * dx))  # the wall is the outer face of the first cell
    with open(path, "w") as f:
        f.write("x,level,velocity\n")
        for xi, li in zip(x, level):
            f.write(f"{xi!r},{float(li)!r},0.0\n")


def runs(ctx):
    out = [(f"sgn_alpha{a}", "sgn", {"dispersion_alpha": a, "breaking": {"enabled": False}}) for a in ALPHAS]
    return out + [("fv", "fv", {})]


def plan(ctx):
    scenario = ctx.path("basin.toml")
    for kh in KH:
        cells, dx, dt, steps = layout(ctx, kh)
        initial = os.path.join(ctx.work, f"initial_kh{kh}.csv")
        write_initial(initial, kh, cells, dx)
        sets = [suite.assign("grid", {"nodes": cells, "dx": dx}),
                suite.assign("time", {"dt": dt, "steps": steps}),
                suite.assign("initial", {"kind": "profile", "file": initial}),
                suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [steps],
                                        "gauges": [{"x": 0.0, "name": "wall"}]})]
        for name, solver, extra in runs(ctx):
            ctx.run(f"{name}_kh{kh}", scenario, [suite.model_assignment(solver, G, 1e-4, **extra)] + sets)


def measured_speed(result, kh):
    t, level = result.gauge("wall")
    t = np.concatenate([[0.0], t])
    level = np.concatenate([[AMPLITUDE], level])
    s = np.sign(level)
    i = np.flatnonzero(s[:-1] * s[1:] < 0)
    crossings = t[i] + (t[i + 1] - t[i]) * level[i] / (level[i] - level[i + 1])
    if len(crossings) < 5:
        return float("nan")
    period = (crossings[4] - crossings[0]) / 2.0
    return 2.0 * math.pi / kh / period


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "12 linear dispersion"
    res = {r.name: suite.Result(r) for r in ctx.tasks}
    checks = []
    speeds = {}
    for kh in KH:
        for name, solver, extra in runs(ctx):
            r = res[f"{name}_kh{kh}"]
            speeds[(name, kh)] = measured_speed(r, kh) if r.ok else float("nan")
    for kh in KH:
        for a in ALPHAS:
            c = speeds[(f"sgn_alpha{a}", kh)]
            k = cells_per_depth(ctx, kh)
            checks.append(Check(case, f"phase speed / model's relation, kh = {kh}, α = {a}, d/{k}", 1.0,
                                {"sgn": c / model_speed(kh, a)}, within=RULE, rule="within 1 %",
                                figure="12_linear_dispersion.png", digits=5))
            checks.append(Check(case, f"phase speed / Airy's, kh = {kh}, α = {a}", 1.0,
                                {"sgn": c / airy_speed(kh), "fv": speeds[("fv", kh)] / airy_speed(kh)},
                                reference_text=f"Airy: c/√(g d) = {airy_speed(kh) / math.sqrt(G):.4f}", digits=4))
    figures = []
    fig, ax = plt.subplots(figsize=(7, 4.5))
    kk = np.linspace(0.01, 3.0, 300)
    ax.plot(kk, [airy_speed(v) / math.sqrt(G) for v in kk], "k-", lw=2, alpha=0.4, label="Airy")
    for a, style in zip(ALPHAS, ("--", "-")):
        ax.plot(kk, [model_speed(v, a) / math.sqrt(G) for v in kk], style, color=suite.COLOURS["sgn"], lw=1,
                label=f"SGN relation, α = {a}")
        ax.plot(KH, [speeds[(f"sgn_alpha{a}", kh)] / math.sqrt(G) for kh in KH], "o" if a > 1 else "s",
                color=suite.COLOURS["sgn"], mfc="none" if a == 1.0 else suite.COLOURS["sgn"],
                label=f"SGN solver, α = {a}")
    ax.plot(KH, [speeds[("fv", kh)] / math.sqrt(G) for kh in KH], "^", color=suite.COLOURS["fv"],
            label=suite.SOLVER_TITLES["fv"])
    ax.set_xlabel("k d")
    ax.set_ylabel("c / √(g d)")
    ax.legend(fontsize=8)
    name = "12_linear_dispersion.png"
    ctx.save_figure(fig, name)
    figures.append((name, "Phase speed of small waves: the solvers' (markers) against the relations (lines)."))
    notes = ["Spacings: d/20 at kh = 0.5 and 1, d/40 at kh = 2 (quick: half as fine); steps of 0.25 dx/√(g d) "
             "with the suite's Courant number of 0.9 as the bound; the SGN solver's breaking rule off (it does not "
             "trigger on these waves, and the case is about the linear relation alone)."]
    return Findings(checks, figures, notes)
