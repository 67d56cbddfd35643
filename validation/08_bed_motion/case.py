"""Case 8: a strip of bed raised in a given time, the water lifted with it,
against the linear long-wave theory of waves made by bed motion: the
amplitude and the shape of the wave leaving it, for a fast and a slow rise."""

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Waves made by a bed raised over a strip, fast and slow (linear theory)"
ABOUT = ("A flat bed 50 m deep is raised by ζ0 = 5 cm over a strip L = 10 km wide (35 to 45 km, 20 m ramps at its "
         "edges), linearly in time over a rise time T, the water lifted with it. Reference: the linear long-wave "
         "equations with the bed's motion as a source of mass, η_t + h u_x = ζ_t, u_t + g η_x = 0 (Hammack 1973 "
         "without dispersion): the wave running towards +x is a(x, t) = ½ ∫_0^t ζ_t(x − c(t − s), s) ds, "
         "c = √(g h), so beyond the strip it is a trapezium of height (ζ0/2) min(1, L/(c T)): half the uplift when "
         "the bed rises faster than a wave crosses the strip (T < L/c = 451 s), less in proportion to L/(c T) when "
         "it rises slower. The suite integrates a(x, t) for the table's own ζ(x, t) at the gauge 35 km beyond the "
         "strip and compares the finite-volume solver's gauge record (the only solver with a moving bed): its "
         "highest level and the relative L1 difference of the whole record.")

DEPTH = 50.0
RISE_TIMES = {"fast": 10.0, "slow": 2000.0}
GAUGE_X = 80000.0


def spacing(ctx):
    return 100.0 if ctx.quick else 50.0


def plan(ctx):
    scenario = ctx.path("bed_motion.toml")
    base = suite.read_toml(scenario)
    dx = spacing(ctx)
    source = base["source"]
    for name, rise in RISE_TIMES.items():
        ctx.run(f"fv_{name}", scenario,
                [suite.model_assignment("fv", base["model"]["g"], base["model"]["dry_limit"]),
                 suite.assign("grid", {"nodes": int(round(120000.0 / dx)) + 1, "dx": dx}),
                 suite.assign("source", {"kind": "table", "t": [0.0, rise], "x": source["x"], "dz": source["dz"]})])


def theory(t, x, rise, xs, zs, g):
    """The right-going wave a(x, t) of the linear equations for a bed
    raised to zs(xs) linearly over [0, rise]: (1 / 2 rise) times the integral
    over s in [0, min(t, rise)] of Z(x - c (t - s))."""
    c = np.sqrt(g * DEPTH)
    a = np.zeros_like(t)
    for i, ti in enumerate(t):
        if ti <= 0.0:
            continue
        s = np.linspace(0.0, min(ti, rise), 4001)
        z = np.interp(x - c * (ti - s), xs, zs)
        a[i] = 0.5 * float(np.sum(0.5 * (z[1:] + z[:-1]) * np.diff(s))) / rise
    return a


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "8 bed motion"
    base = suite.read_toml(ctx.path("bed_motion.toml"))
    g = base["model"]["g"]
    xs = np.asarray(base["source"]["x"], dtype=float)
    zs = np.asarray(base["source"]["dz"][1], dtype=float)
    uplift = float(zs.max())
    width = 10000.0
    c = np.sqrt(g * DEPTH)
    checks = []
    fig, axes = plt.subplots(1, 2, figsize=(12, 4))
    for ax, (name, rise) in zip(axes, RISE_TIMES.items()):
        r = suite.Result(next(t for t in ctx.tasks if t.name == f"fv_{name}"))
        peak = 0.5 * uplift * min(1.0, width / (c * rise))
        label = f"{name} rise, T = {rise:g} s (c T / L = {c * rise / width:.3g})"
        if not r.ok:
            checks.append(Check(case, f"{label}: highest level at the gauge (m)", peak, {}, within=0.02,
                                rule="within 2 %", errors={"fv": r.error}))
            continue
        t, eta = r.gauge("far")
        a = theory(t, GAUGE_X, rise, xs, zs, g)
        checks.append(Check(case, f"{label}: highest level at the gauge (m)", peak, {"fv": float(eta.max())},
                            within=0.02, rule="within 2 %", figure="08_bed_motion.png",
                            reference_text=f"{peak:.4g} = (ζ0/2) min(1, L/(c T))"))
        # The fast rise sends a square wave whose edges the limiter spreads
        # over some ten cells: its record's difference is reported; the slow
        # rise's trapezium is smooth enough to hold to a rule.
        l1 = suite.relative_l1(eta, a)
        if rise * c < width:
            checks.append(Check(case, f"{label}: gauge record, relative L1", 0.0, {"fv": l1},
                                reference_text="linear theory"))
        else:
            checks.append(Check(case, f"{label}: gauge record, relative L1", 0.0, {"fv": l1}, below=0.02,
                                rule="below 2 %", figure="08_bed_motion.png", reference_text="linear theory"))
        ax.plot(t, a, "k-", lw=3, alpha=0.35, label="linear theory")
        ax.plot(t, eta, color="tab:red", lw=1, label=suite.SOLVER_TITLES["fv"])
        ax.set_title(label, fontsize=9)
        ax.set_xlabel("t (s)")
        ax.set_ylabel(f"level at x = {GAUGE_X / 1000:g} km (m)")
        ax.legend(fontsize=8)
    name = "08_bed_motion.png"
    ctx.save_figure(fig, name)
    return Findings(checks, [(name, "The wave leaving the raised strip at the gauge 35 km beyond it, against the "
                                    "linear theory, for a fast and a slow rise.")])
