"""Case 7: dam breaks on a flat bed against their exact solutions, over a
wet bed (Stoker) and over a dry one (Ritter): level and velocity at one
time, and the speeds of the bore and of the wet front."""

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Dam breaks on a flat bed: wet (Stoker) and dry (Ritter)"
REFERENCES = ("stoker1957", "ritter1892")
ABOUT = ("Still water 1 m deep behind a dam at x = 500.5 m, released at t = 0, with 0.1 m of still water in front "
         "(Stoker 1957) or a dry bed (Ritter 1892). Reference: the exact solutions of the shallow-water equations, "
         "computed by the suite (tools/longwave_results/exact.py): a rarefaction running back at −√(g h0), and a "
         "bore at the speed that mass and momentum across it give, or a wet front at 2√(g h0). The relative L1 "
         "errors of depth and velocity are taken at t = 40 s over the whole channel, each solver's velocity where "
         "it holds it (faces for the runup solver, cells for the finite-volume solver). The speeds are fitted to "
         "the positions every second from t = 10 s to 40 s: the bore where the depth crosses the mean of the "
         "depths on its two sides, the front at the last node holding the dry limit of the runup solver, 1e-4 m.")

H_LEFT = 1.0
CASES = {"stoker": 0.1, "ritter": 0.0}
DAM = 500.5
T_COMPARE = 40.0
T_FIT = 10.0


def spacing(ctx):
    return 2.0 if ctx.quick else 1.0


def plan(ctx):
    scenario = ctx.path("dam_break.toml")
    base = suite.read_toml(scenario)
    dx = spacing(ctx)
    dt = 0.1 * dx
    g, dry = base["model"]["g"], base["model"]["dry_limit"]
    models = {solver: suite.model_assignment(solver, g, dry) for solver in suite.SOLVERS}
    models.update({f"fv_{lim}": suite.limiter_assignment(lim, g, dry) for lim in suite.LIMITERS})
    for name, h_right in CASES.items():
        for solver, model in models.items():
            ctx.run(f"{solver}_{name}", scenario,
                    [model,
                     suite.assign("grid", {"nodes": int(round(1000.0 / dx)) + 1, "dx": dx}),
                     suite.assign("time", {"dt": dt, "steps": int(round(T_COMPARE / dt))}),
                     suite.assign("initial", {"kind": "profile", "x": [0.0, DAM - 0.25 * dx, DAM + 0.25 * dx, 1000.0],
                                              "level": [H_LEFT, H_LEFT, h_right, h_right],
                                              "velocity": [0.0, 0.0, 0.0, 0.0]}),
                     suite.assign("output", {"format": ["netcdf"], "snapshot_first": int(round(1.0 / dt)),
                                             "snapshot_interval": int(round(1.0 / dt))})])


def bore_position(x, h, h_mid, h_right):
    """The seaward-most crossing of the mean of the middle and the right depth."""
    level = 0.5 * (h_mid + h_right)
    above = np.flatnonzero(h >= level)
    if above.size == 0 or above[-1] + 1 >= x.size:
        return np.nan
    i = above[-1]
    return x[i] + (h[i] - level) / (h[i] - h[i + 1]) * (x[i + 1] - x[i])


def front_position(x, h, dry_limit):
    wet = np.flatnonzero(h >= dry_limit)
    return x[wet[-1]] if wet.size else np.nan


def evaluate(ctx):
    from longwave_results import exact, plotting
    plt = plotting.plt
    case = "7 dam breaks"
    g = suite.read_toml(ctx.path("dam_break.toml"))["model"]["g"]
    dry_limit = suite.read_toml(ctx.path("dam_break.toml"))["model"]["dry_limit"]
    res = {(s, n): suite.Result(r) for r in ctx.tasks for s in suite.SOLVERS for n in CASES if r.name == f"{s}_{n}"}
    checks = []
    ratios = {s: [] for s in suite.SOLVERS}
    colours = {"runup": "tab:blue", "fv": "tab:red"}
    fig, axes = plt.subplots(2, 2, figsize=(12, 6.5), sharex=True)
    for col, (name, h_right) in enumerate(CASES.items()):
        dam = exact.stoker(H_LEFT, h_right, g, DAM) if h_right > 0 else exact.ritter(H_LEFT, g, DAM)
        dh, du, speed, errors = {}, {}, {}, {}
        for s in suite.SOLVERS:
            r = res[(s, name)]
            if not r.ok:
                dh[s] = du[s] = speed[s] = float("nan")
                errors[s] = r.error
                continue
            k = r.snapshot(T_COMPARE)
            x = r.x()
            dh[s] = suite.relative_l1(r.depth(k), dam.depth(x, T_COMPARE))
            xu, u = r.velocity(k)
            inside = (xu >= 0) & (xu <= x[-1])
            du[s] = suite.relative_l1(u[inside], dam.velocity(xu[inside], T_COMPARE))
            times = r.times()
            fit = times >= T_FIT - 1e-9
            if h_right > 0:
                pos = np.array([bore_position(x, r.depth(j), dam.h_middle, h_right) for j in np.flatnonzero(fit)])
            else:
                # The last node holding the case's dry limit, whatever the
                # solver's own dry limit (the finite volumes' is smaller).
                pos = np.array([front_position(x, r.depth(j), dry_limit) for j in np.flatnonzero(fit)])
            keep = np.isfinite(pos)
            speed[s] = float(np.polyfit(times[fit][keep], pos[keep], 1)[0]) if keep.sum() >= 2 else float("nan")
        label = "Stoker, wet" if h_right > 0 else "Ritter, dry"
        checks.append(Check(case, f"{label}: depth, relative L1 at t = {T_COMPARE:g} s", 0.0, dh,
                            reference_text="exact", errors=errors))
        checks.append(Check(case, f"{label}: velocity, relative L1 at t = {T_COMPARE:g} s", 0.0, du,
                            reference_text="exact", errors=errors))
        what = "bore" if h_right > 0 else "wet front"
        exact_speed = dam.bore_speed if h_right > 0 else 2.0 * dam.c_left - 3.0 * np.sqrt(g * dry_limit)
        for s in suite.SOLVERS:
            ratios[s].append(f"its {what} at {100 * speed[s] / exact_speed:.0f} %")
        if h_right > 0:
            checks.append(Check(case, f"{label}: bore speed (m/s)", dam.bore_speed, speed, errors=errors))
        else:
            # The last wet node carries at least the dry limit: its exact
            # speed is that of the depth dry_limit in the fan.
            front = 2.0 * dam.c_left - 3.0 * np.sqrt(g * dry_limit)
            checks.append(Check(case, f"{label}: wet-front speed (m/s)", float(front), speed, errors=errors,
                                reference_text=f"{front:.4g} (2√(g h0) = {2 * dam.c_left:.4g})"))
        xs = np.linspace(300, 850, 1101)
        axes[0, col].plot(xs, dam.depth(xs, T_COMPARE), "k-", lw=3, alpha=0.35, label="exact")
        axes[1, col].plot(xs, dam.velocity(xs, T_COMPARE), "k-", lw=3, alpha=0.35, label="exact")
        for s in suite.SOLVERS:
            r = res[(s, name)]
            if r.ok:
                k = r.snapshot(T_COMPARE)
                axes[0, col].plot(r.x(), r.depth(k), color=colours[s], lw=1, label=suite.SOLVER_TITLES[s])
                xu, u = r.velocity(k)
                axes[1, col].plot(xu, u, color=colours[s], lw=1, label=suite.SOLVER_TITLES[s])
        axes[0, col].set_title(f"{label} at t = {T_COMPARE:g} s, dx = {spacing(ctx):g} m")
        axes[0, col].set_ylabel("depth (m)")
        axes[1, col].set_ylabel("velocity (m/s)")
        axes[1, col].set_xlabel("x (m)")
        axes[0, col].set_xlim(300, 850)
        axes[0, col].legend(fontsize=8)
    name = "07_dam_breaks.png"
    ctx.save_figure(fig, name)
    checks += limiter_checks(ctx, case, g)
    limiters_name = limiter_figure(ctx, g)
    notes = ["Of the exact speeds: " + "; ".join(f"the {suite.SOLVER_TITLES[s]} runs " + " and ".join(ratios[s])
                                                 for s in suite.SOLVERS) + "."]
    return Findings(checks, [(name, "Depth (top) and velocity (bottom) at t = 40 s against the exact solutions."),
                             (limiters_name, "The finite volumes with the minmod and the MC limiter at t = 40 s: the "
                                             "depth near the dry front, at the foot and the head of the rarefaction "
                                             "and across the bore, against the exact solutions.")],
                    notes)


def limiter_results(ctx):
    return {(lim, n): suite.Result(r) for r in ctx.tasks for lim in suite.LIMITERS for n in CASES
            if r.name == f"fv_{lim}_{n}"}


def limiter_checks(ctx, case, g):
    """The finite volumes' depth and velocity errors with each limiter."""
    from longwave_results import exact
    res = limiter_results(ctx)
    checks = []
    for name, h_right in CASES.items():
        dam = exact.stoker(H_LEFT, h_right, g, DAM) if h_right > 0 else exact.ritter(H_LEFT, g, DAM)
        label = "Stoker, wet" if h_right > 0 else "Ritter, dry"
        for lim in suite.LIMITERS:
            r = res[(lim, name)]
            dh = du = float("nan")
            if r.ok:
                k = r.snapshot(T_COMPARE)
                x = r.x()
                dh = suite.relative_l1(r.depth(k), dam.depth(x, T_COMPARE))
                xu, u = r.velocity(k)
                du = suite.relative_l1(u, dam.velocity(xu, T_COMPARE))
            errors = {} if r.ok else {"fv": r.error}
            checks.append(Check(case, f"{label}: depth, relative L1 at t = {T_COMPARE:g} s, limiter {lim}", 0.0,
                                {"fv": dh}, reference_text="exact", errors=errors))
            checks.append(Check(case, f"{label}: velocity, relative L1 at t = {T_COMPARE:g} s, limiter {lim}", 0.0,
                                {"fv": du}, reference_text="exact", errors=errors))
    return checks


def limiter_figure(ctx, g):
    """Close-ups of the two limiters where they differ: the dry front and
    the corners of the rarefaction (Ritter), the bore (Stoker)."""
    from longwave_results import exact, plotting
    plt = plotting.plt
    res = limiter_results(ctx)
    c0 = np.sqrt(g * H_LEFT)
    ritter = exact.ritter(H_LEFT, g, DAM)
    stoker = exact.stoker(H_LEFT, CASES["stoker"], g, DAM)
    bore = DAM + stoker.bore_speed * T_COMPARE
    views = [("ritter", ritter, DAM + 2 * c0 * T_COMPARE - 60, DAM + 2 * c0 * T_COMPARE + 5, "Ritter: the dry front"),
             ("ritter", ritter, DAM - c0 * T_COMPARE - 25, DAM - c0 * T_COMPARE + 25, "Ritter: the rarefaction's head"),
             ("ritter", ritter, DAM - 25, DAM + 25, "Ritter: the dam's place"),
             ("stoker", stoker, bore - 20, bore + 10, "Stoker: the bore")]
    fig, axes = plt.subplots(1, len(views), figsize=(15, 3.8))
    for ax, (name, dam, lo, hi, title) in zip(axes, views):
        xs = np.linspace(lo, hi, 801)
        ax.plot(xs, dam.depth(xs, T_COMPARE), "k-", lw=3, alpha=0.35, label="exact")
        for lim in suite.LIMITERS:
            r = res[(lim, name)]
            if r.ok:
                k = r.snapshot(T_COMPARE)
                x = r.x()
                keep = (x >= lo) & (x <= hi)
                ax.plot(x[keep], r.depth(k)[keep], ".-", ms=3, lw=0.8, color=suite.LIMITER_COLOURS[lim],
                        label=lim)
        ax.set_xlim(lo, hi)
        ax.set_title(title, fontsize=9)
        ax.set_xlabel("x (m)")
    axes[0].set_ylabel("depth (m)")
    axes[0].legend(fontsize=8)
    name = "07_dam_break_limiters.png"
    fig.suptitle(f"Finite volumes, minmod against MC, t = {T_COMPARE:g} s, dx = {spacing(ctx):g} m", fontsize=10)
    ctx.save_figure(fig, name)
    return name
