"""Case 1: the solitary wave H/d = 0.019 on the 1:19.85 beach against the
analytic solution (maximum run-up and rundown, profiles, two gauges) and the
convergence of the run-up over four spacings."""

import math
import os

import numpy as np

import suite
from suite import BeachGrid, Check, Findings

# The shallow-water solvers and the SGN solver beside them.
SOLVERS = suite.ALL_SOLVERS

TITLE = "Solitary wave on a 1:19.85 beach, analytic (H/d = 0.019)"
REFERENCES = ("synolakis1987", "synolakis2007")
ABOUT = ("A solitary wave of H/d = 0.019 climbs a plane beach of slope 1:19.85 from water of depth d, without "
         "friction. Reference: the analytic solution of the nonlinear shallow-water equations (Synolakis 1987) as "
         "tabulated for the NOAA/NTHMP benchmark 1 (profiles at t/tau = 35 to 70, gauges at x/d = 0.25 and 9.95, "
         "maximum run-up R/d = 0.091).")

HEIGHT = 0.019
RUNUP = 0.091          # R/d, the analytic maximum run-up
RULE_SPACING = 20      # the rule holds at d/20
PROFILE_TIMES = (35, 40, 45, 50, 55, 60, 65, 70)
GAUGES = (0.25, 9.95)  # x/d
DURATION = 100         # t/tau
SHORE, LAND = 60.0, 5.0
DT_TAU = 25.0 / 32.0
# The depths (in d) below which the solvers count a node dry, beside the
# scenario's own: the run-up's thin tip is shallower than a tenth of a
# millimetre, and the runup solver's shoreline stops at the last node deeper
# than the limit.
DRY_LIMITS = (1e-3, 1e-5, 1e-6)


def spacings(ctx):
    return (5, 10, 20) if ctx.quick else (5, 10, 20, 40)


def grid(k):
    return BeachGrid(k, SHORE, LAND, DT_TAU)


def studied(ctx):
    """The spacings of the convergence study: the three finest."""
    return spacings(ctx)[-3:]


def plan(ctx):
    scenario = ctx.path("solitary.toml")
    base = suite.read_toml(scenario)
    # The run-up through `longwave converge`, each solver with its own
    # settings as in the runs below, from the coarsest of the three finest
    # spacings.
    g = grid(studied(ctx)[0])
    study_sets = g.sets(HEIGHT, DURATION) + [suite.assign("output", {"format": ["text"]})]
    for solver in SOLVERS:
        ctx.converge(f"converge_{solver}", scenario,
                     [suite.model_assignment(solver, base["model"]["g"], base["model"]["dry_limit"])] + study_sets)
    for k in spacings(ctx):
        g = grid(k)
        gauges = [gg for x in GAUGES for gg in g.bracketing_gauges(f"x{x}", g.shore - x)]
        sets = g.sets(HEIGHT, DURATION) + [
            suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [g.step_at(t) for t in PROFILE_TIMES],
                                    "gauges": gauges})]
        for solver in SOLVERS:
            ctx.run(f"{solver}_d{k}", scenario,
                    [suite.model_assignment(solver, base["model"]["g"], base["model"]["dry_limit"])] + sets)
            if k == spacings(ctx)[-1]:
                for limit in (base["model"]["dry_limit"],) + DRY_LIMITS:
                    ctx.run(f"{solver}_d{k}_dry{limit:g}", scenario,
                            [suite.model_assignment(solver, base["model"]["g"], limit, fv_too=True)] + sets)


def read_profiles(path):
    table = np.genfromtxt(path, skip_header=5)
    return table[:, 0], {t: table[:, j + 1] for j, t in enumerate(PROFILE_TIMES)}


def read_gauges(path):
    """{x/d: (t/tau, eta/d)} from the two column pairs, the second shorter."""
    pairs = {x: ([], []) for x in GAUGES}
    with open(path) as f:
        for line in f:
            fields = line.split()
            try:
                numbers = [float(v) for v in fields]
            except ValueError:
                continue
            for j, x in enumerate(GAUGES):
                if len(numbers) >= 2 * j + 2:
                    pairs[x][0].append(numbers[2 * j])
                    pairs[x][1].append(numbers[2 * j + 1])
    return {x: (np.array(t), np.array(e)) for x, (t, e) in pairs.items()}


def shoreline_elevation(x, eta):
    """The analytic shoreline's elevation/d in a profile: where the water depth,
    extrapolated linearly from the two landmost wet points, falls to zero."""
    wet = np.flatnonzero(np.isfinite(eta))
    i, j = wet[0], wet[1]
    depth = lambda n: eta[n] + x[n] / suite.COT_BETA  # noqa: E731
    x0 = x[i] - depth(i) * (x[j] - x[i]) / (depth(j) - depth(i))
    return -x0 / suite.COT_BETA


def profile_errors(result, g, x, profiles):
    """Per time, the largest and the mean |eta - eta_analytic|/d over the
    analytic solution's wet points."""
    out = {}
    for t in PROFILE_TIMES:
        wet = np.isfinite(profiles[t])
        k = result.snapshot(t * suite.TAU)
        e = np.abs(suite.level_on_points(result, k, g, x[wet]) - profiles[t][wet])
        out[t] = (float(e.max()), float(e.mean()))
    return out


def gauge_errors(result, g, gauges):
    out = {}
    for x, (t_ref, e_ref) in gauges.items():
        t, level = g.gauge_series(result, f"x{x}", g.shore - x)
        keep = np.isfinite(e_ref) & (t_ref * suite.TAU >= t[0]) & (t_ref * suite.TAU <= t[-1])
        e = np.abs(np.interp(t_ref[keep] * suite.TAU, t, level) - e_ref[keep])
        out[x] = (float(e.max()), float(e.mean()))
    return out


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "1 solitary, analytic"
    x, profiles = read_profiles(ctx.path("analytic_profiles.txt"))
    gauges = read_gauges(ctx.path("analytic_gauges.txt"))
    rundown = shoreline_elevation(x, profiles[70])
    ks = spacings(ctx)
    res = {(s, k): suite.Result(r) for r in ctx.tasks for s in SOLVERS for k in ks
           if r.name == f"{s}_d{k}"}
    errors = {s: {} for s in SOLVERS}

    def value(solver, k, f):
        r = res[(solver, k)]
        if not r.ok:
            errors[solver][k] = r.error
            return float("nan")
        return f(r)

    runup = {s: {k: value(s, k, lambda r: r.runup()) for k in ks} for s in SOLVERS}
    lowest = {s: {k: value(s, k, lambda r: r.rundown()) for k in ks} for s in SOLVERS}
    checks = []
    for k in ks:
        rule = k == RULE_SPACING
        checks.append(Check(case, f"maximum run-up R/d at d/{k}", RUNUP, {s: runup[s][k] for s in SOLVERS},
                            within=0.05 if rule else None, rule="within 5 %" if rule else "",
                            errors={s: errors[s][k] for s in SOLVERS if k in errors[s]},
                            figure="01_solitary_convergence.png"))
    checks.append(Check(case, f"rundown (the shoreline's lowest level)/d at d/{RULE_SPACING}", rundown,
                        {s: lowest[s][RULE_SPACING] for s in SOLVERS},
                        reference_text=f"{rundown:.4f} (t/τ = 70)"))
    perr = {s: (profile_errors(res[(s, RULE_SPACING)], grid(RULE_SPACING), x, profiles)
                if res[(s, RULE_SPACING)].ok else None) for s in SOLVERS}
    checks.append(Check(case, f"profiles t/τ = 35…70, largest error/d at d/{RULE_SPACING}", 0.0,
                        {s: max(v[0] for v in perr[s].values()) if perr[s] else float("nan") for s in SOLVERS},
                        reference_text="analytic"))
    checks.append(Check(case, f"profiles t/τ = 35…70, mean error/d at d/{RULE_SPACING}", 0.0,
                        {s: float(np.mean([v[1] for v in perr[s].values()])) if perr[s] else float("nan")
                         for s in SOLVERS}, reference_text="analytic"))
    gerr = {s: (gauge_errors(res[(s, RULE_SPACING)], grid(RULE_SPACING), gauges)
                if res[(s, RULE_SPACING)].ok else None) for s in SOLVERS}
    for x_g in GAUGES:
        for j, what in enumerate(("largest", "mean")):
            checks.append(Check(case, f"gauge x/d = {x_g}, {what} error/d at d/{RULE_SPACING}", 0.0,
                                {s: gerr[s][x_g][j] if gerr[s] else float("nan") for s in SOLVERS},
                                reference_text="analytic"))
    base_limit = suite.read_toml(ctx.path("solitary.toml"))["model"]["dry_limit"]
    finest = ks[-1]
    # Both solvers at each dry limit, the scenario's included (the finite
    # volumes' main runs keep their own).
    by_limit = {}
    for limit in (base_limit,) + DRY_LIMITS:
        found = {s: suite.Result(next(r for r in ctx.tasks if r.name == f"{s}_d{finest}_dry{limit:g}"))
                 for s in suite.SOLVERS}
        by_limit[limit] = {s: found[s].runup() if found[s].ok else float("nan") for s in suite.SOLVERS}
        checks.append(Check(case, f"maximum run-up R/d at d/{finest}, dry limit {limit:g} d", RUNUP,
                            by_limit[limit], errors={s: found[s].error for s in suite.SOLVERS if not found[s].ok}))
    orders = {s: suite.observed_order([1.0 / k for k in ks], [abs(runup[s][k] - RUNUP) for k in ks])
              for s in SOLVERS}
    checks.append(Check(case, f"observed order of the run-up error, d/{ks[0]}…d/{ks[-1]}", float("nan"), orders,
                        reference_text="—", digits=3))

    # The run-up's convergence as `longwave converge` gives it.
    studies = {s: next(t for t in ctx.tasks if t.name == f"converge_{s}") for s in SOLVERS}
    span = f"d/{studied(ctx)[0]}, d/{studied(ctx)[1]}, d/{studied(ctx)[2]}"
    estimate = {s: studies[s].estimate() for s in SOLVERS}

    def figure(s, key, scale=1.0):
        v = estimate[s].get(key)
        return float(v) * scale if isinstance(v, (int, float)) else float("nan")

    study_errors = {s: studies[s].error or "no estimate" for s in SOLVERS if not studies[s].ok}
    checks.append(Check(case, f"run-up R/d extrapolated from {span} (longwave converge)", RUNUP,
                        {s: figure(s, "extrapolated") for s in SOLVERS}, errors=study_errors,
                        figure="01_solitary_converge.png"))
    checks.append(Check(case, f"grid convergence index of the run-up at d/{studied(ctx)[2]}, % (longwave converge)",
                        float("nan"), {s: figure(s, "gci_percent") for s in SOLVERS}, reference_text="—",
                        errors=study_errors, digits=3))
    checks.append(Check(case, f"observed order of the run-up, {span} (longwave converge)", float("nan"),
                        {s: figure(s, "order") for s in SOLVERS}, reference_text="—", errors=study_errors,
                        digits=3))

    # Profiles at the rule's spacing.
    figures = []
    fig, axes = plt.subplots(2, 4, figsize=(13, 6), sharex=True)
    xs = np.linspace(-2.0, 8.0, 400)
    colours = suite.COLOURS
    for ax, t in zip(axes.ravel(), PROFILE_TIMES):
        ax.plot(xs, -xs / suite.COT_BETA, color=plotting.GROUND, lw=1.5)
        ax.plot(x, profiles[t], "k.", ms=3, label="analytic")
        for s in SOLVERS:
            r = res[(s, RULE_SPACING)]
            if r.ok:
                k = r.snapshot(t * suite.TAU)
                ax.plot(xs, suite.wet_level_on_points(r, k, grid(RULE_SPACING), xs), color=colours[s], lw=1,
                        label=suite.SOLVER_TITLES[s])
        ax.set_title(f"t/τ = {t}", fontsize=9)
        ax.set_xlim(-2, 8)
        ax.set_ylim(-0.04, 0.1)
    for ax in axes[1]:
        ax.set_xlabel("x/d (seaward of the still shoreline)")
    for ax in axes[:, 0]:
        ax.set_ylabel("η/d")
    axes[0, 0].legend(fontsize=7)
    fig.suptitle(f"Solitary wave H/d = {HEIGHT}: profiles at d/{RULE_SPACING} against the analytic solution")
    name = "01_solitary_profiles.png"
    ctx.save_figure(fig, name)
    figures.append((name, f"Profiles at d/{RULE_SPACING}, both solvers, against the analytic solution (dots)."))

    fig, axes = plt.subplots(1, 2, figsize=(12, 4))
    for ax, x_g in zip(axes, GAUGES):
        t_ref, e_ref = gauges[x_g]
        ax.plot(t_ref, e_ref, "k-", lw=2.5, alpha=0.35, label="analytic")
        for s in SOLVERS:
            r = res[(s, RULE_SPACING)]
            if r.ok:
                t, level = grid(RULE_SPACING).gauge_series(r, f"x{x_g}", SHORE - x_g)
                ax.plot(t / suite.TAU, level, color=colours[s], lw=1, label=suite.SOLVER_TITLES[s])
        ax.set_xlim(0, DURATION)
        ax.set_title(f"gauge at x/d = {x_g}", fontsize=10)
        ax.set_xlabel("t/τ")
        ax.set_ylabel("η/d")
    axes[0].legend(fontsize=8)
    name = "01_solitary_gauges.png"
    ctx.save_figure(fig, name)
    figures.append((name, f"Gauges at d/{RULE_SPACING} against the analytic series (where the analytic point is wet)."))

    fig, ax = plt.subplots(figsize=(6, 4.5))
    h = np.array([1.0 / k for k in ks])
    for s in SOLVERS:
        e = np.array([abs(runup[s][k] - RUNUP) / RUNUP for k in ks])
        ax.loglog(h, e, "o-", color=colours[s], label=f"{suite.SOLVER_TITLES[s]} (slope {orders[s]:.2f})")
    ax.axhline(0.05, color="grey", ls="--", lw=1, label="5 % rule")
    ax.set_xlabel("dx/d")
    ax.set_ylabel("|R − R_analytic| / R_analytic")
    ax.set_title("Run-up error against spacing")
    ax.legend(fontsize=8)
    name = "01_solitary_convergence.png"
    ctx.save_figure(fig, name)
    figures.append((name, "Relative run-up error against spacing, log-log, with the fitted slopes."))

    fig, ax = plt.subplots(figsize=(6, 4.5))
    for s in SOLVERS:
        if not studies[s].ok:
            continue
        h = [level["dx_m"] for level in studies[s].study["levels"]]
        ax.plot(h, studies[s].values(), "o-", color=colours[s], label=suite.SOLVER_TITLES[s])
        ext, band = figure(s, "extrapolated"), figure(s, "band")
        if math.isfinite(band):
            ax.errorbar([h[-1]], [studies[s].values()[-1]], yerr=[band], color=colours[s], capsize=5)
        if math.isfinite(ext):
            ax.axhline(ext, color=colours[s], ls="--", lw=1)
    ax.axhline(RUNUP, color="k", lw=1.5, label=f"analytic R/d = {RUNUP}")
    ax.set_xscale("log")
    ax.set_xticks([1.0 / k for k in studied(ctx)], [f"1/{k}" for k in studied(ctx)])
    ax.minorticks_off()
    ax.invert_xaxis()
    ax.set_xlabel("dx/d")
    ax.set_ylabel("R/d")
    ax.set_title("longwave converge: run-up, extrapolation (dashed) and GCI band at the finest grid", fontsize=9)
    ax.legend(fontsize=8)
    name = "01_solitary_converge.png"
    ctx.save_figure(fig, name)
    figures.append((name, f"The run-up through `longwave converge` at {span}: each solver's values, its "
                          "extrapolated run-up (dashed) and the band of its grid convergence index about the finest."))

    notes = [f"The analytic rundown is the shoreline elevation of the t/τ = 70 profile (the depth of its two "
             f"landmost wet points extrapolated to zero); the solvers' is the run-down of their summaries, the "
             f"lowest level of the landward shoreline (the last node under output.runup_depth of water) over "
             f"every step. The run-up is their summaries' too, the shoreline's highest level."]
    if len(ks) > 1:
        change = "; ".join(
            f"the {suite.SOLVER_TITLES[s]}'s from {100 * suite.relative_difference(runup[s][ks[-2]], RUNUP):+.1f} % "
            f"to {100 * suite.relative_difference(runup[s][ks[-1]], RUNUP):+.1f} %" for s in SOLVERS)
        notes.append(f"From d/{ks[-2]} to d/{ks[-1]} the run-up's difference from the analytic value goes {change}. "
                     f"Both solvers run this case at a Courant number √(g d) dt/dx of {DT_TAU:.3g}.")
    within = []
    for s in SOLVERS:
        e = estimate[s]
        if not e:
            within.append(f"the {suite.SOLVER_TITLES[s]}: {study_errors.get(s, 'no estimate')}")
            continue
        ext, band = figure(s, "extrapolated"), figure(s, "band")
        place = (f"the analytic {RUNUP} lies {'within' if abs(ext - RUNUP) <= band else 'outside'} the band "
                 f"{ext:.4g} ± {band:.2g}" if math.isfinite(ext) and math.isfinite(band)
                 else f"no extrapolation; the finest value {studies[s].values()[-1]:.4g}")
        within.append(f"the {suite.SOLVER_TITLES[s]}: {e['text']}; {place}")
    notes.append(f"`longwave converge` on the run-up at {span} (each solver's own settings, as in the runs above): "
                 + "; ".join(within) + ". The band is the grid's uncertainty alone: a solver converged short of the "
                 "analytic value has converged to its own model's run-up, not to the analytic one (for the runup solver, "
                 "the share of its dry limit, below).")
    limits = sorted(by_limit, reverse=True)
    notes.append(
        "Why the runup solver's run-up stops converging short of the analytic value: a node is dry when its water "
        f"is shallower than the dry limit ({base_limit:g} d in this scenario), and the run-up's last stretch is a "
        "tip thinner than that, which the solver's shoreline, the last node deeper than the limit, never reaches. "
        f"At d/{finest}, with the limit at " + ", ".join(f"{v:g}" for v in limits) + " d, its R/d is " +
        ", ".join(f"{by_limit[v]['runup']:.4g}" for v in limits) + " (the finite-volume solver's " +
        ", ".join(f"{by_limit[v]['fv']:.4g}" for v in limits) + f") against {RUNUP}: the part of the shortfall "
        "that a finer grid leaves is the limit's.")
    return Findings(checks, figures, notes)
