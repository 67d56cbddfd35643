"""Case 10: from the ocean to the shore on a generated grid: a long wave
across a 4 000 m ocean, a shelf and a 1:50 beach, on the grid the tool
generates from the bed and on the uniform grid of the same finest spacing:
cells, cost and run-up."""

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Ocean, shelf and beach on a generated grid against the uniform grid"
ABOUT = ("A long wave 0.1 m high (a Gaussian 25 km in radius, running shorewards) crosses a 4 000 m deep ocean, "
         "climbs a continental slope onto a shelf 100 m deep and 30 km wide, and runs up a 1:50 beach. It is run "
         "on the grid the tool generates from the bed (`[grid] spacing = \"generated\"`: cells of dx_min where the "
         "still water is shallower than 5 m and on land, dx_min √(h / 5 m) elsewhere, neighbours within a ratio of "
         "1.1) and on the uniform grid of dx_min. Reference: the uniform grid's run. The run-up (the highest level "
         "a wet node reaches) moves by up to 4 % with where the nodes fall against the beach's still shoreline "
         "(a sawtooth over one spacing), so each grid runs with the transect (all but its flat ocean end) and "
         "the wave shifted by 0, ¼, ½ and ¾ of dx_min, which moves the shoreline by as much, and the run-ups "
         "are averaged. "
         "Compared, for the finite volumes and the SGN solver (each against its own uniform run): the mean run-up, "
         "the count of cells and the cost (the runs' wall time).")

SHIFTS = (0.0, 0.25, 0.5, 0.75)
AMPLITUDE = 0.1
RADIUS = 25000.0
CREST = 80000.0
LENGTH = 279000.0


def dx_min(ctx):
    return 20.0 if ctx.quick else 10.0


def shifted(base, shift, g):
    """The bathymetry and the initial wave moved shorewards by shift (m):
    every point of the transect but the first (the ocean is flat there), so
    that the beach, and its still shoreline, move by the whole shift (with
    its last point held, the beach would tilt and its shoreline move by half
    the shift, and four placements would cover half of a spacing)."""
    bed = base["bathymetry"]
    xs = [bed["x"][0]] + [x + shift for x in bed["x"][1:]]
    x = np.arange(0.0, LENGTH + 1.0, 1000.0)
    eta = AMPLITUDE * np.exp(-((x - CREST - shift) / RADIUS) ** 2)
    eta = np.where(x > xs[1], 0.0, eta)
    u = eta * np.sqrt(g / 4000.0)
    return [suite.assign("bathymetry", {"kind": "profile", "x": xs, "z": bed["z"]}),
            suite.assign("initial", {"kind": "profile", "x": [float(v) for v in x],
                                     "level": [float(v) for v in eta], "velocity": [float(v) for v in u]})]


def plan(ctx):
    scenario = ctx.path("ocean_shelf_beach.toml")
    base = suite.read_toml(scenario)
    g = base["model"]["g"]
    dx = dx_min(ctx)
    generated = dict(base["grid"])
    generated["dx_min"] = dx
    for solver, prefix in (("fv", ""), ("sgn", "sgn_")):
        model = suite.model_assignment(solver, g, base["model"]["dry_limit"])
        for k, shift in enumerate(SHIFTS):
            moved = shifted(base, shift * dx, g)
            ctx.run(f"{prefix}generated_{k}", scenario, [model, suite.assign("grid", generated)] + moved)
            ctx.run(f"{prefix}uniform_{k}", scenario,
                    [model, suite.assign("grid", {"nodes": int(round(LENGTH / dx)) + 1, "dx": dx})] + moved)


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "10 ocean-shelf-beach"
    runs = {t.name: suite.Result(t) for t in ctx.tasks}
    failed = [r for r in runs.values() if not r.ok]
    if failed:
        return Findings([Check(case, "run-up (m), generated grid against uniform", float("nan"), {}, within=0.01,
                               rule="within 1 %", errors={"fv": failed[0].error})], [])
    kinds = ("generated", "uniform", "sgn_generated", "sgn_uniform")
    runup = {kind: [runs[f"{kind}_{k}"].highest() for k in range(len(SHIFTS))] for kind in kinds}
    wall = {kind: sum(runs[f"{kind}_{k}"].summary["wall_time_s"] for k in range(len(SHIFTS))) for kind in kinds}

    def cells(name):
        return int(runs[name].ds["x"].size)

    n_gen, n_uni = cells("generated_0"), cells("uniform_0")
    mean_gen, mean_uni = float(np.mean(runup["generated"])), float(np.mean(runup["uniform"]))
    spread = max(runup["uniform"]) - min(runup["uniform"])
    sgn_gen, sgn_uni = float(np.mean(runup["sgn_generated"])), float(np.mean(runup["sgn_uniform"]))
    sgn_spread = max(runup["sgn_uniform"]) - min(runup["sgn_uniform"])
    checks = [
        Check(case, f"run-up (m), mean over {len(SHIFTS)} placements, dx_min = {dx_min(ctx):g} m", mean_uni,
              {"fv": mean_gen}, within=0.01, rule="within 1 %", figure="10_ocean_shelf_beach.png",
              reference_text=f"{mean_uni:.4g} (uniform grid; its placements spread {spread:.3g} m)"),
        Check(case, f"run-up (m) of the SGN solver, mean over {len(SHIFTS)} placements, dx_min = {dx_min(ctx):g} m",
              sgn_uni, {"sgn": sgn_gen}, within=0.01, rule="within 1 %", figure="10_ocean_shelf_beach.png",
              reference_text=f"{sgn_uni:.4g} (SGN, uniform grid; its placements spread {sgn_spread:.3g} m)"),
        Check(case, "cells of the generated grid over cells of the uniform grid", 0.1,
              {"fv": n_gen / n_uni, "sgn": n_gen / n_uni}, below=0.1, rule="below 0.1",
              reference_text=f"{n_gen} / {n_uni}", digits=3),
        Check(case, "cost: wall time of the generated grid's runs over the uniform grid's", 0.1,
              {"fv": wall["generated"] / wall["uniform"], "sgn": wall["sgn_generated"] / wall["sgn_uniform"]},
              below=0.1, rule="below 0.1",
              reference_text=f"fv {wall['generated']:.3g} s / {wall['uniform']:.3g} s, "
                             f"sgn {wall['sgn_generated']:.3g} s / {wall['sgn_uniform']:.3g} s", quick="report"),
    ]
    fig, axes = plt.subplots(1, 2, figsize=(12, 4))
    g0, u0 = runs["generated_0"], runs["uniform_0"]
    xg = g0.x()
    widths = np.diff(xg)
    axes[0].semilogy(xg[1:] / 1000, widths, color="tab:red")
    axes[0].set_xlabel("x (km)")
    axes[0].set_ylabel("distance between cell centres (m)")
    ax2 = axes[0].twinx()
    ax2.plot(xg / 1000, g0.bed(), "k-", lw=1)
    ax2.set_ylabel("bed (m)")
    axes[0].set_title(f"generated grid: {n_gen} cells against {n_uni}")
    kg, ku = g0.snapshot(2000.0), u0.snapshot(2000.0)
    axes[1].plot(u0.x() / 1000, u0.level(ku), "k-", lw=3, alpha=0.35, label="uniform grid")
    axes[1].plot(xg / 1000, g0.level(kg), color="tab:red", lw=1, label="generated grid")
    s0, su = runs["sgn_generated_0"], runs["sgn_uniform_0"]
    axes[1].plot(su.x() / 1000, su.level(su.snapshot(2000.0)), "b-", lw=3, alpha=0.25, label="SGN, uniform grid")
    axes[1].plot(s0.x() / 1000, s0.level(s0.snapshot(2000.0)), color="tab:blue", lw=1, ls="--",
                 label="SGN, generated grid")
    axes[1].set_xlim(255, 276)
    axes[1].set_ylim(-0.3, 1.0)
    axes[1].set_xlabel("x (km)")
    axes[1].set_ylabel("level (m)")
    axes[1].set_title("the wave on the shelf and the beach at t = 2 000 s")
    axes[1].legend(fontsize=8)
    name = "10_ocean_shelf_beach.png"
    ctx.save_figure(fig, name)
    notes = [f"Run-ups of the four placements: generated {', '.join(f'{v:.4f}' for v in runup['generated'])} m; "
             f"uniform {', '.join(f'{v:.4f}' for v in runup['uniform'])} m.",
             f"SGN run-ups of the four placements: generated "
             f"{', '.join(f'{v:.4f}' for v in runup['sgn_generated'])} m; "
             f"uniform {', '.join(f'{v:.4f}' for v in runup['sgn_uniform'])} m."]
    return Findings(checks, [(name, "Left: the generated grid's spacing over the bed; right: the wave on the shelf "
                                    "and the beach on both grids.")], notes)
