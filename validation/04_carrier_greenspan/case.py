"""Case 4: the periodic wave of Carrier and Greenspan on a plane beach,
forced at the seaward end from the same exact solution: relative L1 errors
of level, momentum and velocity at four times of a late period, and the
shoreline's excursion."""

import os
import shutil

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Periodic wave on a plane beach (Carrier and Greenspan), forced from the exact solution"
REFERENCES = ("carrier1958",)
ABOUT = ("The exact nonlinear standing wave of Carrier and Greenspan (1958) on a frictionless 1:100 beach, 500 m deep "
         "at the seaward end and 50 km to the still shoreline, of period 900 s and amplitude 1 m at the seaward end "
         "(the set-up of published wetting-drying validations). The run starts from the exact state at t = 0 and "
         "its seaward end is given the exact level and velocity there as a `series` boundary; the solution is "
         "computed by the suite (tools/longwave_results/exact.py). Errors are taken over ten periods' run, at four "
         "times of the last period (its odd eighths, where neither the level nor the velocity vanishes "
         "everywhere), over the points wet in the exact or the computed solution, relative to the exact solution's "
         "L1 norm there.")

PERIOD = 900.0
PERIODS = 10
LENGTH = 51000.0
SERIES_STEP = 2.5  # s between the boundary series' points
RULES = {"level": 0.01, "momentum": 0.025, "velocity": 0.10}
SHORELINE_SAMPLES = 120  # a period


def grids(ctx):
    """(dx, dt) of each run: the Courant number sqrt(g h0) dt / dx near 0.7,
    with steps that land on every eighth of a period; the rules apply at the
    last (the finest of the full suite)."""
    return ((200.0, 1.875), (100.0, 0.9375)) if ctx.quick else ((100.0, 0.9375), (50.0, 0.5), (25.0, 0.25))


RULE_SPACING = 25.0


def compare_times():
    start = (PERIODS - 1) * PERIOD
    return [start + k * PERIOD / 8.0 for k in (1, 3, 5, 7)]


def exact_solution():
    from longwave_results import exact
    return exact.CarrierGreenspan(length=50000.0, depth=500.0, period=PERIOD, amplitude=1.0, g=9.81)


def state(cg, x, t):
    """(level, velocity, depth) of the exact solution at points x and time t."""
    w, u = cg._si(np.asarray(x, dtype=float), t)
    bed = cg.bed(x)
    wet = np.isfinite(w)
    level = np.where(wet, cg.h0 * np.where(wet, w, 0.0), bed)
    velocity = np.where(wet, cg.c0 * np.where(wet, u, 0.0), 0.0)
    return level, velocity, np.maximum(level - bed, 0.0)


def write_inputs(folder, cg, dx, nodes):
    """initial.csv (the exact state at t = 0 at the nodes and the faces, the
    runup solver taking its velocities half a spacing before the nodes) and
    boundary.csv (the exact level and velocity at x = 0) beside a copy of the
    scenario."""
    x = np.arange(2 * nodes - 1) * (0.5 * dx)
    level, velocity, _ = state(cg, x, 0.0)
    with open(os.path.join(folder, "initial.csv"), "w") as f:
        f.write("x,level,velocity\n")
        for row in zip(x, level, velocity):
            f.write(",".join(repr(float(v)) for v in row) + "\n")
    times = np.arange(0.0, PERIODS * PERIOD + SERIES_STEP / 2, SERIES_STEP)
    with open(os.path.join(folder, "boundary.csv"), "w") as f:
        f.write("t,level,velocity\n")
        for t in times:
            lv, ve, _ = state(cg, np.array([0.0]), t)
            f.write(f"{float(t)!r},{float(lv[0])!r},{float(ve[0])!r}\n")


def plan(ctx):
    cg = exact_solution()
    for dx, dt in grids(ctx):
        nodes = int(round(LENGTH / dx)) + 1
        steps = int(round(PERIODS * PERIOD / dt))
        folder = os.path.join(ctx.work, f"inputs_dx{dx:g}")
        os.makedirs(folder, exist_ok=True)
        write_inputs(folder, cg, dx, nodes)
        scenario = os.path.join(folder, "carrier_greenspan.toml")
        shutil.copy(ctx.path("carrier_greenspan.toml"), scenario)
        base = suite.read_toml(scenario)
        start = (PERIODS - 1) * PERIOD
        shore = [start + k * PERIOD / SHORELINE_SAMPLES for k in range(SHORELINE_SAMPLES + 1)]
        snapshot_steps = sorted({int(round(t / dt)) for t in compare_times() + shore})
        for solver in suite.SOLVERS:
            ctx.run(f"{solver}_dx{dx:g}", scenario,
                    [suite.model_assignment(solver, base["model"]["g"], base["model"]["dry_limit"]),
                     suite.assign("grid", {"nodes": nodes, "dx": dx}), suite.assign("time", {"dt": dt, "steps": steps}),
                     suite.assign("output", {"format": ["netcdf"], "snapshot_steps": snapshot_steps})])


def errors_at(result, cg, t, dx):
    """The relative L1 errors of level, momentum and velocity at time t."""
    k = result.snapshot(t)
    x = result.x()
    half = np.arange(2 * x.size - 1) * (0.5 * dx)
    level_e, velocity_e, depth_e = state(cg, half, t)
    nodes = slice(0, None, 2)
    level_c = result.level(k)
    wet = (depth_e[nodes] > 0) | result.wet(k)
    out = {"level": suite.relative_l1(level_c[wet], level_e[nodes][wet])}
    xu, u = result.velocity(k)
    _, hu = result.momentum(k)
    inside = (xu >= 0) & (xu <= x[-1])
    j = np.rint(xu[inside] / (0.5 * dx)).astype(int)
    # A velocity point counts where the exact water or a computed wet node next to it is.
    wet_nodes = result.wet(k)
    if result.model == "fv":
        computed_wet = wet_nodes[inside]
    else:
        i = np.flatnonzero(inside)
        computed_wet = wet_nodes[i] | wet_nodes[np.maximum(i - 1, 0)]
    counted = (depth_e[j] > 0) | computed_wet
    out["velocity"] = suite.relative_l1(u[inside][counted], velocity_e[j][counted])
    out["momentum"] = suite.relative_l1(hu[inside][counted], (depth_e[j] * velocity_e[j])[counted])
    return out


def shoreline_estimate(result, k):
    """(x, elevation) of the shoreline in snapshot k: where the water depth of
    the last two wet nodes, extrapolated linearly, falls to zero (within the
    spacing beyond the last wet node)."""
    wet = np.flatnonzero(result.wet(k))
    x, h, bed = result.x(), result.depth(k), result.bed()
    i = wet[-1]
    dx = x[1] - x[0]
    reach = h[i] * dx / (h[i - 1] - h[i]) if h[i - 1] > h[i] else dx
    x0 = x[i] + min(max(reach, 0.0), dx)
    return x0, float(np.interp(x0, x, bed))


def late_shoreline(result):
    """(times, x, elevation) of the shoreline over the last period's snapshots."""
    t = result.times()
    late = np.flatnonzero(t >= (PERIODS - 1) * PERIOD - 1e-6)
    points = np.array([shoreline_estimate(result, k) for k in late])
    return t[late], points[:, 0], points[:, 1]


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "4 Carrier-Greenspan"
    cg = exact_solution()
    spacings = [dx for dx, _ in grids(ctx)]
    finest = spacings[-1]
    res = {(s, dx): suite.Result(r) for r in ctx.tasks for s in suite.SOLVERS for dx in spacings
           if r.name == f"{s}_dx{dx:g}"}
    times = compare_times()
    errs, failed = {}, {}
    for (s, dx), r in res.items():
        if r.ok:
            errs[(s, dx)] = [errors_at(r, cg, t, dx) for t in times]
        else:
            failed.setdefault(dx, {})[s] = r.error
    checks = []
    when = ", ".join(f"{t:g}" for t in times)
    for q, bound in RULES.items():
        largest = {}
        for dx in spacings:
            values = {s: max(e[q] for e in errs[(s, dx)]) if (s, dx) in errs else float("nan") for s in suite.SOLVERS}
            largest[dx] = values
            ruled = dx == RULE_SPACING
            checks.append(Check(case, f"{q}: relative L1 error, largest of t = {when} s, dx = {dx:g} m", 0.0, values,
                                below=bound if dx == finest else None,
                                rule=(f"below {bound * 100:g} %" + ("" if ruled else f" (at {RULE_SPACING:g} m)"))
                                if dx == finest else "",
                                quick="assert" if ruled else "report", reference_text="exact",
                                errors=failed.get(dx, {}), figure="04_carrier_greenspan.png"))
        checks.append(Check(case, f"{q}: observed order of the error, dx = {spacings[0]:g}…{finest:g} m", float("nan"),
                            {s: suite.observed_order(spacings, [largest[dx][s] for dx in spacings])
                             for s in suite.SOLVERS}, reference_text="—", digits=3))
    shore_t = np.linspace((PERIODS - 1) * PERIOD, PERIODS * PERIOD, 241)
    exact_shore = np.array([cg.shoreline(t) for t in shore_t])
    late = {s: late_shoreline(res[(s, finest)]) for s in suite.SOLVERS if res[(s, finest)].ok}
    nan = float("nan")
    where = f"over the last period, dx = {finest:g} m"
    checks.append(Check(case, f"shoreline: highest elevation (m) {where}", float(exact_shore[:, 2].max()),
                        {s: float(late[s][2].max()) if s in late else nan for s in suite.SOLVERS},
                        errors=failed.get(finest, {})))
    checks.append(Check(case, f"shoreline: lowest elevation (m) {where}", float(exact_shore[:, 2].min()),
                        {s: float(late[s][2].min()) if s in late else nan for s in suite.SOLVERS},
                        errors=failed.get(finest, {})))
    checks.append(Check(case, f"shoreline: horizontal excursion (m) {where}",
                        float(exact_shore[:, 0].max() - exact_shore[:, 0].min()),
                        {s: float(late[s][1].max() - late[s][1].min()) if s in late else nan for s in suite.SOLVERS},
                        errors=failed.get(finest, {})))
    res = {s: res[(s, finest)] for s in suite.SOLVERS}
    dx, dt = grids(ctx)[-1]

    colours = {"runup": "tab:blue", "fv": "tab:red"}
    fig, axes = plt.subplots(2, 2, figsize=(13, 8))
    xs = np.linspace(0, LENGTH, 1021)
    shades = ("0.15", "0.35", "0.55", "0.75")
    for t, shade in zip(times, shades):
        level_e, velocity_e, depth_e = state(cg, xs, t)
        wet_e = depth_e > 0
        for ax, values in ((axes[0, 0], level_e), (axes[0, 1], velocity_e)):
            ax.plot(xs / 1000, np.where(wet_e, values, np.nan), color=shade, lw=3, alpha=0.5)
        near = xs >= 47000
        axes[1, 0].plot(xs[near] / 1000, np.where(wet_e, level_e, np.nan)[near], color=shade, lw=3, alpha=0.5)
        for s in suite.SOLVERS:
            r = res[s]
            if not r.ok:
                continue
            k = r.snapshot(t)
            wet = r.wet(k)
            axes[0, 0].plot(r.x() / 1000, np.where(wet, r.level(k), np.nan), color=colours[s], lw=0.8)
            xu, u = r.velocity(k)
            axes[0, 1].plot(xu / 1000, u, color=colours[s], lw=0.8)
            near_c = r.x() >= 47000
            axes[1, 0].plot(r.x()[near_c] / 1000, np.where(wet, r.level(k), np.nan)[near_c], color=colours[s], lw=0.8)
    axes[1, 0].plot(xs[xs >= 47000] / 1000, cg.bed(xs[xs >= 47000]), color=plotting.GROUND, lw=1.5)
    axes[0, 0].set_title(f"Level at t = {', '.join(f'{t:g}' for t in times)} s (exact grey)", fontsize=10)
    axes[0, 0].set_ylabel("level (m)")
    axes[0, 1].set_title("Velocity at the same times", fontsize=10)
    axes[0, 1].set_ylabel("velocity (m/s)")
    axes[1, 0].set_title("Level near the shore", fontsize=10)
    axes[1, 0].set_ylabel("level (m)")
    axes[1, 0].set_ylim(-6, 6)
    for ax in (axes[0, 0], axes[0, 1], axes[1, 0]):
        ax.set_xlabel("x (km)")
    axes[1, 1].plot(shore_t, exact_shore[:, 2], "k-", lw=3, alpha=0.35, label="exact")
    for s in suite.SOLVERS:
        if s in late:
            axes[1, 1].plot(late[s][0], late[s][2], color=colours[s], lw=1, label=suite.SOLVER_TITLES[s])
    axes[1, 1].set_xlabel("t (s)")
    axes[1, 1].set_ylabel("shoreline elevation (m)")
    axes[1, 1].set_title("Shoreline elevation over the last period", fontsize=10)
    axes[1, 1].legend(fontsize=7)
    for s in suite.SOLVERS:
        axes[0, 0].plot([], [], color=colours[s], label=suite.SOLVER_TITLES[s])
    axes[0, 0].legend(fontsize=8)
    fig.suptitle(f"Carrier-Greenspan periodic wave, dx = {dx:g} m, dt = {dt:g} s, tenth period")
    name = "04_carrier_greenspan.png"
    ctx.save_figure(fig, name)
    notes = ["The exact state at t = 0 and the series at the seaward end are written by case.py from the exact "
             f"solution (the series every {SERIES_STEP:g} s, interpolated linearly by the tool). The runup solver "
             "takes the series' level at its end node, x = 0; the finite-volume solver fills its ghost cells, "
             "whose outer face lies half a spacing seaward of x = 0, with the series' level and velocity at x = 0.",
             "The computed shoreline is where the water depth of the last two wet nodes, extrapolated linearly, "
             "falls to zero, in each of 120 snapshots of the last period. The rules apply at dx = "
             f"{RULE_SPACING:g} m; the coarser spacings show how the errors fall."]
    return Findings(checks, [(name, "Level and velocity at the four times against the exact solution (grey), the "
                                    "level near the shore, and the shoreline's elevation over the last period.")],
                    notes)
