"""Case 5: the run-up of sine waves on the plane_beach program's 1:100 beach
against the linear theory, R/a = 2 / sqrt(J0(s)^2 + J1(s)^2), over periods
from 150 s to 1 200 s, at the program's amplitude and at a tenth of it."""

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Run-up of sine waves on a 1:100 beach against the linear theory"
REFERENCES = ("keller1964", "battjes1974")
ABOUT = ("A sine wave of amplitude a enters the plane_beach program's beach (1:100, 10 m deep at the seaward end, "
         "the still shoreline 1 km away) without friction and runs up it, for periods from 150 s to 1 200 s. "
         "Reference: the linear run-up of a periodic long wave on a plane beach joined to water of constant depth "
         "(Keller and Keller 1964), R/a = 2 / √(J0(s)² + J1(s)²) with s = 4π L / (T √(g d)). The program's "
         "amplitude a = 1 m (a/d = 0.1) is far from linear; a tenth of it is close to the theory's limit.")

DEPTH, LENGTH = 10.0, 1000.0
SLOPE = DEPTH / LENGTH
# A wave breaks on the beach where its surf similarity tan(beta) / sqrt(H /
# L0), H = 2a and L0 = g T^2 / (2 pi), falls below about 3.3 (Battjes 1974);
# the linear theory describes the waves that surge up without breaking.
SURGING = 3.3
PERIODS_RUN, PERIODS_MEASURED = 6, 2
AMPLITUDES = (1.0, 0.1)


def periods(ctx):
    return (150.0, 300.0, 600.0, 900.0, 1200.0) if ctx.quick else tuple(float(p) for p in np.linspace(150, 1200, 20))


def grid(ctx):
    """(nodes, dx, dt)"""
    return (201, 10.0, 0.2) if ctx.quick else (401, 5.0, 0.1)


def plan(ctx):
    scenario = ctx.path("sine_runup.toml")
    base = suite.read_toml(scenario)
    nodes, dx, dt = grid(ctx)
    ps = periods(ctx)
    steps = [int(round(PERIODS_RUN * p / dt)) for p in ps]
    interval = [max(1, int(round(p / (60 * dt)))) for p in ps]
    for a in AMPLITUDES:
        for solver in suite.SOLVERS:
            ctx.sweep(f"{solver}_a{a}", scenario,
                      [suite.model_assignment(solver, base["model"]["g"], base["model"]["dry_limit"]),
                       suite.assign("grid", {"nodes": nodes, "dx": dx}), f"time.dt={dt}", f"left.amplitude={a}"],
                      [("left.period", list(ps)), ("time.steps", steps), ("output.snapshot_interval", interval)])


def late_runup(result, period):
    """The landward shoreline's highest level over the last measured periods,
    from the run-up series (every step)."""
    t, _, z = result.runup_series()
    late = t >= (PERIODS_RUN - PERIODS_MEASURED) * period - 1e-9
    return float(np.nanmax(z[late]))


def surf_similarity(a, period, g):
    deep_wavelength = g * np.asarray(period, dtype=float) ** 2 / (2.0 * np.pi)
    return SLOPE / np.sqrt(2.0 * a / deep_wavelength)


def evaluate(ctx):
    from longwave_results import exact, plotting
    plt = plotting.plt
    case = "5 sine run-up"
    g = suite.read_toml(ctx.path("sine_runup.toml"))["model"]["g"]
    ps = np.array(periods(ctx))
    theory, s_arg = exact.linear_runup_ratio(ps, LENGTH, DEPTH, g)
    sweeps = {t.name: t for t in ctx.tasks}
    ratio, checks, notes = {}, [], []
    dx = grid(ctx)[1]
    for a in AMPLITUDES:
        errors = {}
        for s in suite.SOLVERS:
            results = [suite.Result(r) for r in sweeps[f"{s}_a{a}"].runs]
            ratio[(s, a)] = np.array([late_runup(r, p) / a if r.ok else np.nan for r, p in zip(results, ps)])
            failed = [f"T = {p:.0f} s: {r.error}" for p, r in zip(ps, results) if not r.ok]
            if failed:
                errors[s] = "; ".join(failed)
        diff = {s: (ratio[(s, a)] - theory) / theory for s in suite.SOLVERS}
        span = f"T = {ps[0]:.0f}…{ps[-1]:.0f} s, a = {a} m, dx = {dx:g} m"
        checks.append(Check(case, f"largest |R/a − theory| / theory, {span}", 0.0,
                            {s: float(np.nanmax(np.abs(diff[s]))) for s in suite.SOLVERS},
                            reference_text="linear theory", errors=errors))
        checks.append(Check(case, f"mean (R/a − theory) / theory, {span}", 0.0,
                            {s: float(np.nanmean(diff[s])) for s in suite.SOLVERS},
                            reference_text="linear theory", errors=errors))
        xi = surf_similarity(a, ps, g)
        surging = xi >= SURGING
        if not surging.all():
            if surging.any():
                checks.append(Check(case, f"largest |R/a − theory| / theory over the periods that do not break "
                                          f"(surf similarity ≥ {SURGING}: T = {ps[surging][0]:.0f}…{ps[-1]:.0f} s), "
                                          f"a = {a} m", 0.0,
                                    {s: float(np.nanmax(np.abs(diff[s][surging]))) for s in suite.SOLVERS},
                                    reference_text="linear theory", errors=errors))
            worst = {s: int(np.nanargmax(np.abs(diff[s]))) for s in suite.SOLVERS}
            where = ", ".join(f"{100 * abs(diff[s][worst[s]]):.0f} % for the {suite.SOLVER_TITLES[s]} at "
                              f"T = {ps[worst[s]]:.0f} s, surf similarity {xi[worst[s]]:.2f}" for s in suite.SOLVERS)
            # tan(beta) T sqrt(g / (2 pi H)) = SURGING
            threshold = SURGING / SLOPE * np.sqrt(2.0 * np.pi * 2.0 * a / g)
            limit = f" (here the periods below {threshold:.0f} s)"
            breaking = all(xi[worst[s]] < SURGING for s in suite.SOLVERS)
            notes.append(f"At a = {a} m the wave breaks on the beach at the periods whose surf similarity "
                         f"tan β / √(H/L0) (H = 2a, L0 = g T²/2π) is below about {SURGING} (Battjes 1974){limit}: "
                         "outside the linear theory, which takes a wave that surges up the beach without breaking; "
                         "the solvers then run a bore, the runup solver's too slowly (case 7). The largest "
                         f"differences ({where}) are {'at such periods' if breaking else 'not all at such periods'}.")
    fig, ax = plt.subplots(figsize=(8, 4.8))
    pp = np.linspace(ps[0], ps[-1], 300)
    ax.plot(pp, exact.linear_runup_ratio(pp, LENGTH, DEPTH, g)[0], "k-", lw=1.5, label="linear theory")
    colours = {"runup": "tab:blue", "fv": "tab:red"}
    for a, marker in zip(AMPLITUDES, ("o", "s")):
        for s in suite.SOLVERS:
            ax.plot(ps, ratio[(s, a)], marker, color=colours[s], mfc="none" if a < 1 else colours[s], ms=5,
                    label=f"{suite.SOLVER_TITLES[s]}, a = {a} m")
    ax.set_xlabel("period T (s)")
    ax.set_ylabel("run-up R / a")
    ax.set_title("Run-up ratio of sine waves on the 1:100 beach, frictionless")
    ax.legend(fontsize=8)
    name = "05_sine_runup.png"
    ctx.save_figure(fig, name)
    notes.insert(0, f"R is the landward shoreline's highest level (the run-up series of the results, every step) "
                    f"over the last {PERIODS_MEASURED} of {PERIODS_RUN} periods, after the start's transient has left "
                    f"through the seaward end.")
    return Findings(checks, [(name, "Run-up ratio against the period, both solvers and both amplitudes, with the "
                                    "linear theory.")], notes)
