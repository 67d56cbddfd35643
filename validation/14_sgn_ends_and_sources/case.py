"""Case 14: the SGN solver's ends and sources: a long-wave pulse through
every kind of open end against the model's own linear solution, a paddle's
long wave against u h / c, a generating end before a beach that used to
blow up, and waves made by a bed raised fast and slowly against the model's
linear theory, and a hump spreading on a radial grid against the model's
Hankel solution."""

import math
import os

import numpy as np

import suite
from suite import Check, Findings

TITLE = "The SGN solver's ends and sources: open ends, a paddle, a generating end before a beach, a raised bed"
ABOUT = ("(a) One 20 s period of a 3 cm long wave, level a sin(2π t/T) (and velocity a √(g/d) sin(2π t/T) where a "
         "series gives one) enters 4 m of still water through a series end with its velocity column, one without, "
         "and a pulse end (2 001 cells of 0.05 m, dt 0.005 s); the gauge 50 m in against the model's own linear "
         "solution for that boundary signal: its Fourier components carried with the model's dispersion relation "
         "(α = 1.159), whose crest stands 2.5 % above a, shed by the wave's corners. (b) A paddle (piston wave "
         "maker) pushed at a velocity that grows to U = 1 cm/s over 2 s in 1 m of water: the level 1.5 m before it "
         "against U h / c. (c) A sine of 0.5 m and 600 s over 10 m before a 1:100 beach whose shore is 1 000 m away: "
         "its default zone of one wavelength (5 943 m) covered the shore and the run blew up at t ≈ 147 s; laid up "
         "to the water half as deep as at the end, the run must complete. (d) A bed raised by 2 mm as a Gaussian of "
         "e-folding width d under 1 m of water, in 0.1 s and in 3 s: the level along the channel 6 s later against "
         "the model's linear theory with the non-hydrostatic pressure of the bed's acceleration. (e) A Gaussian hump of "
         "the level, σ = d, at rest at the centre of a radial grid: the level at t = 10 d/√(g d) against the model's "
         "own linear solution by Hankel transform. (f) The exact solitary wave a/d = 0.1 of the equations with α = 1 "
         "on cells whose widths swing smoothly between w and 1.6 w along its path (edges), w = d/10, d/20, d/40, "
         "after 30 d of travel.")

G = 9.81
A = 0.03
PERIOD = 20.0
DEPTH = 4.0
ALPHA = 1.159


def series_sets(ctx, with_velocity):
    """The pulse sampled every 0.25 s as a series file beside the runs."""
    t = np.arange(0.0, 40.0 + 1e-9, 0.25)
    level = np.where(t < PERIOD, A * np.sin(2 * np.pi * t / PERIOD), 0.0)
    path = os.path.join(ctx.work, f"pulse_{'velocity' if with_velocity else 'level'}.csv")
    with open(path, "w") as f:
        f.write("t,level,velocity\n" if with_velocity else "t,level\n")
        for ti, li in zip(t, level):
            f.write(f"{ti!r},{float(li)!r},{float(li) * math.sqrt(G / DEPTH)!r}\n" if with_velocity
                    else f"{ti!r},{float(li)!r}\n")
    return [suite.assign("left", {"kind": "series", "file": path})]


def wavenumber(omega, depth, alpha):
    w = omega ** 2 * depth / G
    qa, qb = (alpha - 1.0) / 3.0, 1.0 - alpha * w / 3.0
    K = 2.0 * w / (qb + np.sqrt(qb * qb + 4.0 * qa * w))
    return np.sqrt(K) / depth


def pulse_theory(x):
    """(crest, trough) at x of the boundary signal carried by the model's
    linear relation."""
    n, dt = 2 ** 16, 0.02
    t = np.arange(n) * dt - 200.0
    signal = np.where((t > 0) & (t < PERIOD), A * np.sin(2 * np.pi * t / PERIOD), 0.0)
    omega = 2 * np.pi * np.fft.rfftfreq(n, dt)
    k = np.zeros_like(omega)
    k[1:] = wavenumber(omega[1:], DEPTH, ALPHA)
    eta = np.fft.irfft(np.fft.rfft(signal) * np.exp(-1j * k * x), n)
    return float(eta.max()), float(eta.min())


PADDLE_U = 0.01
BEACH = [suite.assign("grid", {"nodes": 2001, "dx": 1.0}),
         suite.assign("time", {"dt": 0.05, "duration": 300.0}),
         suite.assign("bathymetry", {"kind": "plane_beach", "offshore_depth": 10.0, "slope": 0.01}),
         suite.assign("left", {"kind": "sine", "amplitude": 0.5, "period": 600.0}),
         suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [6000], "gauges": [{"x": 900.0, "name": "shore"}]})]

BED = {"b0": 0.002, "L": 1.0, "d": 1.0, "dx": 0.05, "cells": 800, "t_end": 6.0}
RISES = {"fast": 0.1, "slow": 3.0}


def bed_shape(tau, t):
    return np.where(t >= tau, 1.0, 0.5 * (1.0 - np.cos(np.pi * np.minimum(t, tau) / tau)))


def bed_sets(ctx, tau):
    """The bed's rise as a table file beside the runs: 41 times over the rise,
    every 5 cm over the first 10 m (the nodes' own abscissae)."""
    b = BED
    x = np.arange(0.0, 10.0 + 1e-9, b["dx"])
    times = np.concatenate([np.linspace(0.0, tau, 41), [b["t_end"] + 1.0]])
    shape = b["b0"] * np.exp(-((x + 0.5 * b["dx"]) / b["L"]) ** 2)
    path = os.path.join(ctx.work, f"bed_{tau:g}.csv")
    with open(path, "w") as f:
        f.write("t,x,dz\n")
        for t in times:
            for xi, dz in zip(x, shape * float(bed_shape(tau, t))):
                f.write(f"{float(t)!r},{float(xi)!r},{float(dz)!r}\n")
    return [suite.assign("grid", {"nodes": b["cells"], "dx": b["dx"]}),
            suite.assign("time", {"dt": 0.005, "duration": b["t_end"]}),
            suite.assign("bathymetry", {"kind": "flat", "depth": b["d"]}),
            suite.assign("left", {"kind": "wall"}),
            suite.assign("source", {"kind": "table", "file": path}),
            suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [1200], "gauges": [{"x": 0.0, "name": "centre"}]})]


def bed_theory(tau, x, accelerating=True):
    """The level at x at t_end: each cosine mode's two linear equations with
    the model's dispersion and the bed's forcing, by fourth-order Runge-Kutta."""
    b = BED
    d, L, b0 = b["d"], b["L"], b["b0"]
    dk = 0.01
    k = np.arange(0.5 * dk, 10.0 / L, dk)
    F = b0 * L * math.sqrt(math.pi) * np.exp(-(k * L) ** 2 / 4.0)
    lift = 1.0 + ALPHA * (k * d) ** 2 / 3.0
    w = math.pi / tau

    def rate(t):
        return 0.0 if t >= tau else 0.5 * w * math.sin(w * t)

    def acc(t):
        return 0.0 if t >= tau else 0.5 * w * w * math.cos(w * t)

    def f(t, a, v):
        push = (d * d / 2.0) * k * F * acc(t) if accelerating else 0.0
        D = (-(d ** 3 / 3.0) * G * k ** 3 * a + push) / lift
        return -d * k * v + F * rate(t), G * k * a + D / d

    a = np.zeros_like(k)
    v = np.zeros_like(k)
    h = 0.002
    steps = int(round(b["t_end"] / h))
    for n in range(steps):
        t = n * h
        a1, v1 = f(t, a, v)
        a2, v2 = f(t + h / 2, a + h / 2 * a1, v + h / 2 * v1)
        a3, v3 = f(t + h / 2, a + h / 2 * a2, v + h / 2 * v2)
        a4, v4 = f(t + h, a + h * a3, v + h * v3)
        a = a + h / 6 * (a1 + 2 * a2 + 2 * a3 + a4)
        v = v + h / 6 * (v1 + 2 * v2 + 2 * v3 + v4)
    return (np.cos(np.outer(x, k)) @ a) * dk / math.pi


HUMP = {"a": 0.001, "sigma": 1.0, "d": 1.0, "dx": 0.05, "cells": 1200}


def hump_sets(ctx):
    h = HUMP
    t_end = 10.0 * h["d"] / math.sqrt(G * h["d"])
    steps = int(round(t_end / 0.005))
    r = np.arange(h["cells"]) * h["dx"]
    path = os.path.join(ctx.work, "hump.csv")
    with open(path, "w") as f:
        f.write("x,level,velocity\n")
        for ri in r:
            f.write(f"{float(ri)!r},{float(h['a'] * math.exp(-(ri / h['sigma']) ** 2))!r},0.0\n")
    return [suite.assign("grid", {"nodes": h["cells"], "dx": h["dx"], "geometry": "radial"}),
            suite.assign("time", {"dt": 0.005, "steps": steps}),
            suite.assign("bathymetry", {"kind": "flat", "depth": h["d"]}),
            suite.assign("initial", {"kind": "profile", "file": path}),
            suite.assign("left", {"kind": "wall"}),
            suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [steps], "gauges": [{"x": 0.0, "name": "centre"}]})], t_end


def model_speed(k, depth, alpha):
    kh2 = (k * depth) ** 2
    return np.sqrt(G * depth * (1.0 + (alpha - 1.0) * kh2 / 3.0) / (1.0 + alpha * kh2 / 3.0))


def j0(x):
    """Bessel's J0 by its integral, (1/pi) int_0^pi cos(x sin(theta)) dtheta."""
    theta = (np.arange(600) + 0.5) * (np.pi / 600)
    return np.mean(np.cos(np.multiply.outer(x, np.sin(theta))), axis=-1)


def hump_theory(r, t):
    """The model's linear solution of the hump at rest: int F(k) cos(omega t) J0(k r) k dk."""
    h = HUMP
    dk = 0.005
    k = np.arange(0.5 * dk, 12.0 / h["sigma"], dk)
    F = 0.5 * h["a"] * h["sigma"] ** 2 * np.exp(-(k * h["sigma"]) ** 2 / 4.0)
    weight = F * np.cos(k * model_speed(k, h["d"], ALPHA) * t) * k * dk
    return np.array([float(np.sum(weight * j0(k * ri))) for ri in r])


SOLITARY = {"a": 0.1, "d": 1.0, "start": 25.0, "travel": 30.0, "length": 85.0}
SPLITS = (1, 2, 4)  # the widths swing between w and 1.6 w, w = d/10 halved and halved again


def solitary_widths(split):
    widths, x = [], 0.0
    while x < SOLITARY["length"]:
        w = 0.1 * (1.3 + 0.3 * math.sin(2.0 * math.pi * x / 13.0))
        widths.append(w)
        x += w
    return [w / split for w in widths for _ in range(split)]


def solitary_level(x, t):
    s = SOLITARY
    kappa = math.sqrt(3.0 * s["a"] / (4.0 * s["d"] ** 2 * (s["d"] + s["a"])))
    c = math.sqrt(G * (s["d"] + s["a"]))
    return s["a"] / np.cosh(kappa * (np.asarray(x, dtype=float) - s["start"] - c * t)) ** 2


def solitary_sets(ctx, split):
    s = SOLITARY
    widths = solitary_widths(split)
    edges = np.concatenate([[0.0], np.cumsum(widths)])
    grid_file = os.path.join(ctx.work, f"edges_{split}.csv")
    with open(grid_file, "w") as f:
        f.write("x\n" + "".join(f"{float(e)!r}\n" for e in edges))
    x = np.arange(0.0, edges[-1] + 0.005, 0.005)
    eta = solitary_level(x, 0.0)
    u = math.sqrt(G * (s["d"] + s["a"])) * eta / (s["d"] + eta)
    initial = os.path.join(ctx.work, f"solitary_{split}.csv")
    with open(initial, "w") as f:
        f.write("x,level,velocity\n")
        for row in zip(x, eta, u):
            f.write(",".join(repr(float(v)) for v in row) + "\n")
    duration = s["travel"] / math.sqrt(G * (s["d"] + s["a"]))
    steps = int(math.ceil(duration / (0.5 * min(widths) / math.sqrt(G * 1.2))))
    return [suite.assign("grid", {"spacing": "edges", "file": grid_file}),
            suite.assign("time", {"dt": duration / steps, "steps": steps}),
            suite.assign("bathymetry", {"kind": "flat", "depth": s["d"]}),
            suite.assign("initial", {"kind": "profile", "file": initial}),
            suite.assign("left", {"kind": "wall"}), suite.assign("right", {"kind": "wall"}),
            suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [steps], "gauges": []})], duration


def plan(ctx):
    scenario = ctx.path("channel.toml")
    for solver in ("sgn", "fv"):
        model = suite.model_assignment(solver, G, 1e-4)
        ctx.run(f"{solver}_series_velocity", scenario, [model] + series_sets(ctx, True))
        ctx.run(f"{solver}_series_level", scenario, [model] + series_sets(ctx, False))
        ctx.run(f"{solver}_pulse", scenario, [model])
        paddle = {"kind": "paddle", "t": [0.0, 0.5, 1.0, 1.5, 2.0, 10.0],
                  "velocity": [PADDLE_U * 0.5 * (1 - math.cos(math.pi * t / 2.0)) for t in (0.0, 0.5, 1.0, 1.5)]
                  + [PADDLE_U, PADDLE_U]}
        ctx.run(f"{solver}_paddle", scenario,
                [model, suite.assign("grid", {"nodes": 401, "dx": 0.05}), suite.assign("time", {"dt": 0.01, "duration": 6.0}),
                 suite.assign("bathymetry", {"kind": "flat", "depth": 1.0}), suite.assign("left", paddle),
                 suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [600], "gauges": [{"x": 1.5, "name": "near"}]})])
    sgn = suite.model_assignment("sgn", G, 1e-4, breaking={"enabled": False})
    ctx.run("sgn_beach", scenario, [suite.model_assignment("sgn", G, 1e-4)] + BEACH)
    for name, tau in RISES.items():
        ctx.run(f"sgn_bed_{name}", scenario, [sgn] + bed_sets(ctx, tau))
    ctx.run("sgn_radial_hump", scenario, [sgn] + hump_sets(ctx)[0])
    exact_model = suite.model_assignment("sgn", G, 1e-4, dispersion_alpha=1.0, limiter="mc", breaking={"enabled": False})
    for split in SPLITS:
        ctx.run(f"sgn_stretched_{split}", scenario, [exact_model] + solitary_sets(ctx, split)[0])


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "14 SGN ends and sources"
    res = {r.name: suite.Result(r) for r in ctx.tasks}
    checks, notes, figures = [], [], []
    crest, trough = pulse_theory(50.0)
    fig, axes = plt.subplots(1, 3, figsize=(15, 4))
    for end, title in (("series_velocity", "series end, level and velocity"), ("series_level", "series end, level alone"),
                       ("pulse", "pulse end")):
        values = {}
        for solver in ("sgn", "fv"):
            r = res[f"{solver}_{end}"]
            if not r.ok:
                continue
            t, level = r.gauge("inside")
            values[solver] = (float(level.max()), float(level.min()))
            axes[0].plot(t, level, lw=1, label=f"{solver}, {end}")
        checks.append(Check(case, f"(a) crest 50 m in, {title}", crest, {"sgn": values.get("sgn", (np.nan,))[0]},
                            within=0.02, rule="within 2 %", reference_text=f"{crest:.4f} m (the model's linear solution)"))
        checks.append(Check(case, f"(a) trough 50 m in, {title}", trough, {"sgn": values.get("sgn", (0, np.nan))[1]},
                            within=0.02, rule="within 2 %", reference_text=f"{trough:.4f} m"))
        checks.append(Check(case, f"(a) crest and trough / a, {title}", 1.0,
                            {s: 0.5 * (v[0] - v[1]) / A for s, v in values.items()},
                            reference_text="a = 0.03 m, the signal's height; the finite volumes have no dispersion"))
    axes[0].set_xlabel("t (s)")
    axes[0].set_ylabel("level 50 m in (m)")
    axes[0].legend(fontsize=7)
    expected = PADDLE_U * math.sqrt(1.0 / G) + PADDLE_U ** 2 / (4 * G)
    paddle = {}
    for solver in ("sgn", "fv"):
        r = res[f"{solver}_paddle"]
        if r.ok:
            t, level = r.gauge("near")
            paddle[solver] = float(level[-1])
            axes[1].plot(t, level, lw=1, label=solver)
    axes[1].axhline(expected, color="k", lw=0.8)
    axes[1].set_xlabel("t (s)")
    axes[1].set_ylabel("level 1.5 m before the paddle (m)")
    axes[1].legend(fontsize=7)
    checks.append(Check(case, "(b) a paddle's long wave at t = 6 s, 1.5 m before it", expected, paddle, within=0.01,
                        rule="within 1 %", reference_text=f"{expected:.5f} m (U h / c with its U²/4g)", digits=5))
    beach = res["sgn_beach"]
    checks.append(Check(case, "(c) largest Courant number of the sine before the beach (completes)", 1.0,
                        {"sgn": beach.summary["max_courant"] if beach.ok else float("nan")}, below=1.0, rule="below 1",
                        errors={} if beach.ok else {"sgn": beach.error}))
    for name, tau in RISES.items():
        r = res[f"sgn_bed_{name}"]
        if not r.ok:
            checks.append(Check(case, f"(d) bed raised in {tau:g} s", 0.0, {}, within=0.02, errors={"sgn": r.error}))
            continue
        x = r.x() + 0.5 * BED["dx"]
        level = r.level(r.snapshot(BED["t_end"]))
        theory, plain = bed_theory(tau, x, True), bed_theory(tau, x, False)
        err = float(np.sum(np.abs(level - theory)) / np.sum(np.abs(theory)))
        apart = float(np.sum(np.abs(plain - theory)) / np.sum(np.abs(theory)))
        checks.append(Check(case, f"(d) relative L1 of the level at 6 s, bed raised in {tau:g} s", 0.0, {"sgn": err},
                            below=0.02 if name == "slow" else 0.03, rule="below 2 %" if name == "slow" else "below 3 %",
                            reference_text=f"the model's linear theory (without the bed's acceleration: {apart:.3f} from it)",
                            digits=3))
        axes[2].plot(x, theory, "k-", lw=2, alpha=0.35)
        axes[2].plot(x, level, lw=1, label=f"rise in {tau:g} s")
    r = res["sgn_radial_hump"]
    if r.ok:
        x = r.x()[:500]
        level = r.level(r.snapshot(r.times()[-1]))[:500]
        theory = hump_theory(x, float(r.times()[-1]))
        err = float(np.sum(np.abs(level - theory) * x) / np.sum(np.abs(theory) * x))
        checks.append(Check(case, f"(e) radial hump σ = d at t = 10 d/√(g d), relative L1 over r ≤ 25 d, dx = σ/20", 0.0,
                            {"sgn": err}, below=0.02, rule="below 2 %",
                            reference_text="the model's linear solution (Hankel transform, its own relation)", digits=3))
    else:
        checks.append(Check(case, "(e) radial hump", 0.0, {}, below=0.02, errors={"sgn": r.error}))
    errors = []
    for split in SPLITS:
        r = res[f"sgn_stretched_{split}"]
        if not r.ok:
            errors.append(float("nan"))
            checks.append(Check(case, f"(f) stretched solitary, w = d/{10 * split}", 0.0, {}, errors={"sgn": r.error}))
            continue
        duration = SOLITARY["travel"] / math.sqrt(G * (SOLITARY["d"] + SOLITARY["a"]))
        x = r.x()
        eta = r.level(r.snapshot(r.times()[-1]))
        widths = np.asarray(solitary_widths(split))
        errors.append(float(np.sum(np.abs(eta - solitary_level(x, duration)) * widths) /
                            np.sum(np.abs(solitary_level(x, duration)) * widths)))
        if split == 2:
            i = int(np.argmax(eta))
            x0, x1, x2 = x[i - 1:i + 2]
            y0, y1, y2 = eta[i - 1:i + 2]
            d01, d12 = (y1 - y0) / (x1 - x0), (y2 - y1) / (x2 - x1)
            curve = (d12 - d01) / (x2 - x0)
            vertex = 0.5 * (x0 + x1) - d01 / (2.0 * curve)
            height = y1 + d01 * (vertex - x1) + curve * (vertex - x0) * (vertex - x1)
            c = math.sqrt(G * (SOLITARY["d"] + SOLITARY["a"]))
            checks.append(Check(case, "(f) stretched solitary a/d = 0.1, α = 1, crest height / a after 30 d, w = d/20",
                                1.0, {"sgn": height / SOLITARY["a"]}, within=0.005, rule="within 0.5 %", digits=5))
            checks.append(Check(case, "(f) stretched solitary, crest speed / √(g (d + a)), w = d/20", 1.0,
                                {"sgn": (vertex - SOLITARY["start"]) / duration / c}, within=0.005, rule="within 0.5 %",
                                digits=5))
    order = suite.observed_order([0.1 / sp for sp in SPLITS], errors)
    checks.append(Check(case, "(f) stretched solitary: relative L1 errors at w = d/10, d/20, d/40", float("nan"),
                        {"sgn": errors[-1]}, reference_text=", ".join(f"{e:.3g}" for e in errors), digits=3))
    checks.append(Check(case, "(f) stretched solitary: observed order of the L1 error", 2.0, {"sgn": order},
                        within=0.1, rule="within 0.2 of 2", digits=3))
    axes[2].set_xlim(0, 25)
    axes[2].set_xlabel("x (m)")
    axes[2].set_ylabel("level at 6 s (m)")
    axes[2].legend(fontsize=7)
    name = "14_sgn_ends_and_sources.png"
    ctx.save_figure(fig, name)
    figures.append((name, "Left: the pulse 50 m in through each open end; middle: the paddle's wave; right: the waves "
                          "of a raised bed (lines) against the model's linear theory (grey)."))
    notes.append(f"The model's linear solution of the pulse at 50 m: crest {crest:.5f} m, trough {trough:.5f} m.")
    return Findings(checks, figures, notes)
