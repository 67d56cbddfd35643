"""Case 6: the parabolic bay at four resolutions against Thacker's exact
planar-surface solution: L1 and largest errors of the level, and the
observed order of each solver."""

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Planar oscillation in a parabolic bay (Thacker) at four resolutions"
REFERENCES = ("thacker1981",)
ABOUT = ("The water of a frictionless bay whose depth is a parabola (2 000 m at the centre, 63 km to either shore) "
         "rocks as one block, its surface a plane whose shorelines swing over 2B = 10 km. Reference: the exact "
         "solution of Thacker (1981), computed by the suite (tools/longwave_results/exact.py). The error of the "
         "level is taken every 100 s over 3 000 s (1.5 periods), at the nodes where either the exact or the "
         "computed water is wet; L1 is the mean absolute error over those nodes, averaged over the snapshots. The "
         "errors' scale is the level's amplitude A, the largest height of the exact surface above or below the still "
         "water at the nodes it covers (reached at the shorelines).")

LENGTH = 160000.0
DURATION = 3000.0


def spacings(ctx):
    return (4000.0, 2000.0, 1000.0, 500.0) if ctx.quick else (2000.0, 1000.0, 500.0, 250.0)


def plan(ctx):
    scenario = ctx.path("bay.toml")
    base = suite.read_toml(scenario)
    g, dry = base["model"]["g"], base["model"]["dry_limit"]
    models = {solver: suite.model_assignment(solver, g, dry) for solver in suite.SOLVERS}
    models.update({f"fv_{lim}": suite.limiter_assignment(lim, g, dry) for lim in suite.LIMITERS})
    for dx in spacings(ctx):
        dt = dx / 1000.0
        for solver, model in models.items():
            ctx.run(f"{solver}_dx{dx:g}", scenario,
                    [model,
                     suite.assign("grid", {"nodes": int(round(LENGTH / dx)) + 1, "dx": dx}),
                     suite.assign("time", {"dt": dt, "steps": int(round(DURATION / dt))}),
                     suite.assign("output", {"format": ["netcdf"], "snapshot_first": int(round(100 / dt)),
                                             "snapshot_interval": int(round(100 / dt))})])


def bay_of(ctx):
    from longwave_results import exact
    b = suite.read_toml(ctx.path("bay.toml"))
    return exact.ParabolicBay(b["bathymetry"]["centre_depth"], b["bathymetry"]["half_width"],
                              b["initial"]["amplitude"], b["model"]["g"], b["bathymetry"]["centre"])


def errors(result, bay):
    """(L1 averaged over the snapshots, largest over them), m."""
    x = result.x()
    l1, largest = [], 0.0
    for k, t in enumerate(result.times()):
        exact_level = bay.level(x, t)
        wet = (bay.surface(x, t) > bay.bed(x)) | result.wet(k)
        e = np.abs(result.level(k) - exact_level)[wet]
        l1.append(float(e.mean()))
        largest = max(largest, float(e.max()))
    return float(np.mean(l1)), largest


def amplitude(bay):
    """The scale of the level's errors: the largest height of the exact
    surface above or below the still water over a period, at the nodes it
    covers (the water at the shorelines swings by as much)."""
    x = np.linspace(0.0, LENGTH, 4001)
    highest = 0.0
    for t in np.linspace(0.0, DURATION, 121):
        wet = bay.surface(x, t) > bay.bed(x)
        highest = max(highest, float(np.max(np.abs(bay.level(x, t)[wet]))))
    return highest


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "6 parabolic bay"
    bay = bay_of(ctx)
    hs = spacings(ctx)
    res = {(s, dx): suite.Result(r) for r in ctx.tasks for s in suite.SOLVERS for dx in hs
           if r.name == f"{s}_dx{dx:g}"}
    l1 = {s: [] for s in suite.SOLVERS}
    mx = {s: [] for s in suite.SOLVERS}
    failed = {s: {} for s in suite.SOLVERS}
    for s in suite.SOLVERS:
        for dx in hs:
            r = res[(s, dx)]
            if r.ok:
                a, b = errors(r, bay)
            else:
                a = b = float("nan")
                failed[s][dx] = r.error
            l1[s].append(a)
            mx[s].append(b)
    checks = []
    scale = amplitude(bay)
    for j, dx in enumerate(hs):
        errs = {s: failed[s][dx] for s in suite.SOLVERS if dx in failed[s]}
        checks.append(Check(case, f"level L1 error (m), dx = {dx / 1000:g} km", 0.0,
                            {s: l1[s][j] for s in suite.SOLVERS}, reference_text="exact", errors=errs))
        checks.append(Check(case, f"level L1 error / the level's amplitude A, dx = {dx / 1000:g} km", 0.0,
                            {s: l1[s][j] / scale for s in suite.SOLVERS},
                            reference_text=f"A = {scale:.4g} m", errors=errs))
        checks.append(Check(case, f"level largest error (m), dx = {dx / 1000:g} km", 0.0,
                            {s: mx[s][j] for s in suite.SOLVERS}, reference_text="exact", errors=errs))
    order = {s: suite.observed_order(hs, l1[s]) for s in suite.SOLVERS}
    order_max = {s: suite.observed_order(hs, mx[s]) for s in suite.SOLVERS}
    span = f"dx = {hs[0] / 1000:g}…{hs[-1] / 1000:g} km"
    checks.append(Check(case, f"observed order of the L1 error, {span}", float("nan"), order, reference_text="—",
                        digits=3))
    checks.append(Check(case, f"observed order of the largest error, {span}", float("nan"), order_max,
                        reference_text="—", digits=3))

    colours = {"runup": "tab:blue", "fv": "tab:red"}
    fig, axes = plt.subplots(1, 3, figsize=(15, 4.3))
    shown = hs[1]
    t_show = DURATION
    xs = np.linspace(0, LENGTH, 2001)
    exact_wet = bay.surface(xs, t_show) > bay.bed(xs)
    axes[0].plot(xs / 1000, bay.bed(xs), color=plotting.GROUND, lw=1.5)
    axes[0].plot(xs / 1000, np.where(exact_wet, bay.surface(xs, t_show), np.nan), "k-", lw=3, alpha=0.35,
                 label="exact")
    for s in suite.SOLVERS:
        r = res[(s, shown)]
        if r.ok:
            k = r.snapshot(t_show)
            axes[0].plot(r.x() / 1000, np.where(r.wet(k), r.level(k), np.nan), color=colours[s], lw=1,
                         label=suite.SOLVER_TITLES[s])
            counted = (bay.surface(r.x(), t_show) > bay.bed(r.x())) | r.wet(k)
            axes[1].plot(r.x() / 1000, np.where(counted, r.level(k) - bay.level(r.x(), t_show), np.nan),
                         color=colours[s], lw=1, label=suite.SOLVER_TITLES[s])
    axes[0].set_xlabel("x (km)")
    axes[0].set_ylabel("level (m)")
    axes[0].set_title(f"Level at t = {t_show:.0f} s, dx = {shown / 1000:g} km")
    axes[0].legend(fontsize=8)
    axes[1].axhline(0, color="k", lw=0.6)
    axes[1].set_xlabel("x (km)")
    axes[1].set_ylabel("computed − exact level (m)")
    axes[1].set_title(f"Error where either is wet, t = {t_show:.0f} s, dx = {shown / 1000:g} km", fontsize=10)
    axes[1].legend(fontsize=8)
    for s in suite.SOLVERS:
        axes[2].loglog(np.array(hs) / 1000, l1[s], "o-", color=colours[s],
                       label=f"{suite.SOLVER_TITLES[s]}, L1 (slope {order[s]:.2f})")
        axes[2].loglog(np.array(hs) / 1000, mx[s], "s--", color=colours[s], mfc="none",
                       label=f"{suite.SOLVER_TITLES[s]}, largest (slope {order_max[s]:.2f})")
    axes[2].set_xlabel("dx (km)")
    axes[2].set_ylabel("level error (m)")
    axes[2].set_title("Errors against spacing")
    axes[2].legend(fontsize=7)
    name = "06_parabolic_bay.png"
    ctx.save_figure(fig, name)

    # The finite volumes with each limiter.
    lim_l1 = {}
    for lim in suite.LIMITERS:
        lim_l1[lim] = []
        for dx in hs:
            r = next((suite.Result(t) for t in ctx.tasks if t.name == f"fv_{lim}_dx{dx:g}"), None)
            lim_l1[lim].append(errors(r, bay)[0] if r is not None and r.ok else float("nan"))
        checks.append(Check(case, f"finite volumes, limiter {lim}: level L1 error (m), dx = {hs[-1] / 1000:g} km",
                            0.0, {"fv": lim_l1[lim][-1]}, reference_text="exact"))
        checks.append(Check(case, f"finite volumes, limiter {lim}: observed order of the L1 error, {span}",
                            float("nan"), {"fv": suite.observed_order(hs, lim_l1[lim])}, reference_text="—",
                            digits=3))
    fig, axes = plt.subplots(1, 2, figsize=(11, 4))
    for lim in suite.LIMITERS:
        axes[0].loglog(np.array(hs) / 1000, lim_l1[lim], "o-", color=suite.LIMITER_COLOURS[lim],
                       label=f"{lim} (slope {suite.observed_order(hs, lim_l1[lim]):.2f})")
        r = next((suite.Result(t) for t in ctx.tasks if t.name == f"fv_{lim}_dx{shown:g}"), None)
        if r is not None and r.ok:
            k = r.snapshot(t_show)
            counted = (bay.surface(r.x(), t_show) > bay.bed(r.x())) | r.wet(k)
            axes[1].plot(r.x() / 1000, np.where(counted, r.level(k) - bay.level(r.x(), t_show), np.nan),
                         color=suite.LIMITER_COLOURS[lim], lw=1, label=lim)
    axes[0].set_xlabel("dx (km)")
    axes[0].set_ylabel("level L1 error (m)")
    axes[0].set_title("Finite volumes: L1 error against spacing")
    axes[0].legend(fontsize=8)
    axes[1].axhline(0, color="k", lw=0.6)
    axes[1].set_xlabel("x (km)")
    axes[1].set_ylabel("computed − exact level (m)")
    axes[1].set_title(f"Error where either is wet, t = {t_show:.0f} s, dx = {shown / 1000:g} km", fontsize=10)
    axes[1].legend(fontsize=8)
    limiters_name = "06_parabolic_bay_limiters.png"
    ctx.save_figure(fig, limiters_name)
    return Findings(checks, [(name, "The level at the end of the run against the exact plane (left), its error "
                                    "along the bay (middle), and the errors against the spacing, log-log, with the "
                                    "fitted slopes (right)."),
                             (limiters_name, "The finite volumes with the minmod and the MC limiter: the L1 error "
                                             "against the spacing (left) and the error along the bay (right).")])
