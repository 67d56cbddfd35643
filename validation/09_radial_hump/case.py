"""Case 9: the radial form of the equations. A circular hump at the centre
against the exact linear solution (a Hankel transform), at three spacings;
and a ring far from the centre against the plane form, whose waves the
radial form must reproduce there with the geometric spreading sqrt(r0/r)."""

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Radial form: a circular hump (Hankel-transform solution) and a far ring (plane form)"
ABOUT = ("A Gaussian hump η0 = A exp(−(r/σ)²), A = 1 cm, σ = 200 m, at rest over a flat bed h = 10 m at the centre "
         "of a radial grid (`[grid] geometry = \"radial\"`, a wall at r = 0) spreads as a circular wave. Reference: "
         "the linear equations η_tt = c² (η_rr + η_r / r), c = √(g h), solved by the Hankel transform, "
         "η(r, t) = ∫_0^∞ F(k) cos(c k t) J0(k r) k dk with F(k) = (A σ²/2) exp(−k² σ²/4), which the suite "
         "integrates with SciPy's J0. Compared: the relative L1 difference of the level over the grid at "
         "t = 50, 100 and 200 s, at spacings σ/10, σ/20 and σ/40, and its observed order; the level at the "
         "centre. Second, the same hump as a ring at r0 = 20 km, run in the radial form and in the plane "
         "form (a channel): far from the centre the radial waves are the plane ones scaled by the geometric "
         "spreading √(r0/r), so the crests of the outgoing and the ingoing wave after 100 s (1 km run) stand "
         "at √(r0/r) times the plane crest. The finite-volume solver only (the other solvers are plane).")

A = 0.01
SIGMA = 200.0
DEPTH = 10.0
LENGTH = 5000.0
TIMES = (50.0, 100.0, 200.0)
RING = 20000.0
RING_LENGTH = 30000.0
RING_TIME = 100.0


def spacings(ctx):
    return (20.0, 10.0) if ctx.quick else (20.0, 10.0, 5.0)


def hump(r, centre=0.0):
    return A * np.exp(-((r - centre) / SIGMA) ** 2)


def initial(x, centre=0.0):
    return {"kind": "profile", "x": [float(v) for v in x], "level": [float(v) for v in hump(x, centre)],
            "velocity": [0.0] * len(x)}


def plan(ctx):
    scenario = ctx.path("radial_hump.toml")
    base = suite.read_toml(scenario)
    model = suite.model_assignment("fv", base["model"]["g"], base["model"]["dry_limit"])
    for dx in spacings(ctx):
        x = np.arange(0.0, LENGTH + 0.5 * dx, dx)
        ctx.run(f"hump_dx{dx:g}", scenario,
                [model, suite.assign("grid", {"nodes": len(x), "dx": dx, "geometry": "radial"}),
                 suite.assign("initial", initial(x))])
    dx = 10.0
    x = np.arange(0.0, RING_LENGTH + 0.5 * dx, dx)
    steps = int(round(RING_TIME / base["time"]["dt"]))
    for geometry in ("radial", "plane"):
        ctx.run(f"ring_{geometry}", scenario,
                [model, suite.assign("grid", {"nodes": len(x), "dx": dx, "geometry": geometry}),
                 suite.assign("initial", initial(x, RING)),
                 suite.assign("time", {"dt": base["time"]["dt"], "steps": steps}),
                 suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [steps]})])


def exact(r, t, g):
    """The Hankel-transform solution of the linear equations."""
    from scipy.special import j0
    c = np.sqrt(g * DEPTH)
    k = np.linspace(0.0, 14.0 / SIGMA, 8001)
    weight = 0.5 * A * SIGMA ** 2 * np.exp(-(k * SIGMA) ** 2 / 4.0) * np.cos(c * k * t) * k
    dk = k[1] - k[0]
    out = np.empty_like(r)
    for i, ri in enumerate(r):
        f = weight * j0(k * ri)
        out[i] = dk * (np.sum(f) - 0.5 * (f[0] + f[-1]))
    return out


def crest(x, eta, lo, hi):
    """The highest level between lo and hi and where it stands."""
    inside = (x >= lo) & (x <= hi)
    j = np.flatnonzero(inside)[np.argmax(eta[inside])]
    return float(eta[j]), float(x[j])


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "9 radial"
    g = suite.read_toml(ctx.path("radial_hump.toml"))["model"]["g"]
    checks = []
    fig, axes = plt.subplots(1, 3, figsize=(15, 4))
    errors = {t: [] for t in TIMES}
    finest = spacings(ctx)[-1]
    for dx in spacings(ctx):
        r = suite.Result(next(t for t in ctx.tasks if t.name == f"hump_dx{dx:g}"))
        if not r.ok:
            for t in TIMES:
                errors[t].append(float("nan"))
            continue
        x = r.x()
        for t in TIMES:
            k = r.snapshot(t)
            ref = exact(x, t, g)
            errors[t].append(suite.relative_l1(r.level(k), ref))
            if dx == finest:
                axes[0].plot(x / 1000, ref, "k-", lw=3, alpha=0.35, label="exact (Hankel)" if t == TIMES[0] else None)
                axes[0].plot(x / 1000, r.level(k), lw=1, label=f"t = {t:g} s")
                if t == TIMES[1]:
                    checks.append(Check(case, f"hump: level at the centre at t = {t:g} s (m), dx = {dx:g} m",
                                        float(ref[0]), {"fv": float(r.level(k)[0])}, within=0.02,
                                        rule="within 2 %", figure="09_radial.png"))
    for t in TIMES:
        for dx, e in zip(spacings(ctx), errors[t]):
            rule = {"below": 0.02, "rule": "below 2 %"} if (t == TIMES[1] and dx == finest) else {}
            checks.append(Check(case, f"hump: level, relative L1 at t = {t:g} s, dx = {dx:g} m", 0.0, {"fv": e},
                                reference_text="exact (Hankel)", figure="09_radial.png", **rule))
        order = suite.observed_order(spacings(ctx), errors[t])
        checks.append(Check(case, f"hump: observed order of the level's L1 at t = {t:g} s", 2.0, {"fv": order},
                            reference_text="2 (smooth)", digits=3))
        axes[1].loglog(spacings(ctx), errors[t], "o-", label=f"t = {t:g} s")
    axes[0].set_xlim(0, 3)
    axes[0].set_xlabel("r (km)")
    axes[0].set_ylabel("level (m)")
    axes[0].set_title(f"circular hump, dx = {finest:g} m")
    axes[0].legend(fontsize=8)
    axes[1].set_xlabel("dx (m)")
    axes[1].set_ylabel("relative L1 of the level")
    axes[1].set_title("convergence to the Hankel solution")
    axes[1].legend(fontsize=8)

    radial = suite.Result(next(t for t in ctx.tasks if t.name == "ring_radial"))
    plane = suite.Result(next(t for t in ctx.tasks if t.name == "ring_plane"))
    if radial.ok and plane.ok:
        kr, kp = len(radial.times()) - 1, len(plane.times()) - 1
        x = radial.x()
        er, ep = radial.level(kr), plane.level(kp)
        for side, lo, hi in (("outgoing", RING, RING + 3000.0), ("ingoing", RING - 3000.0, RING)):
            pc, px = crest(x, ep, lo, hi)
            rc, rx = crest(x, er, lo, hi)
            spread = np.sqrt(RING / rx)
            checks.append(Check(case, f"far ring: {side} crest at t = {RING_TIME:g} s over the plane crest",
                                float(spread), {"fv": rc / pc}, within=0.01, rule="within 1 %",
                                reference_text=f"{spread:.4f} = √(r0/r) at r = {rx / 1000:.3f} km",
                                figure="09_radial.png", digits=4))
        axes[2].plot(x / 1000, ep, "k-", lw=3, alpha=0.35, label="plane form")
        axes[2].plot(x / 1000, er, color="tab:red", lw=1, label="radial form")
        axes[2].set_xlim(RING / 1000 - 3, RING / 1000 + 3)
        axes[2].set_xlabel("r (km)")
        axes[2].set_title(f"a ring at r0 = {RING / 1000:g} km after {RING_TIME:g} s")
        axes[2].legend(fontsize=8)
    else:
        checks.append(Check(case, "far ring: crests over the plane crest", 1.0, {}, within=0.01, rule="within 1 %",
                            errors={"fv": radial.error or plane.error}))
    name = "09_radial.png"
    ctx.save_figure(fig, name)
    return Findings(checks, [(name, "Left: the circular hump against the Hankel-transform solution; middle: the "
                                    "relative L1 difference against the spacing; right: a ring far from the centre "
                                    "in the radial and the plane form.")])
