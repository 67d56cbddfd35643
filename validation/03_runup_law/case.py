"""Case 3: the run-up law of non-breaking solitary waves, R/d = 2.831
sqrt(cot beta) (H/d)^(5/4), over a sweep of heights on the 1:19.85 beach
without friction."""

import numpy as np

import suite
from suite import BeachGrid, Check, Findings

TITLE = "The run-up law of non-breaking solitary waves on a 1:19.85 beach"
REFERENCES = ("synolakis1987",)
ABOUT = ("A sweep of solitary waves from H/d = 0.005 to 0.045 (the waves that do not break on this beach) without "
         "friction, each run by both solvers; the maximum run-up against the run-up law R/d = 2.831 sqrt(cot β) "
         "(H/d)^(5/4) (Synolakis 1987), the asymptotic result of the same analytic solution as case 1.")

SHORE, LAND = 130.0, 8.0
DURATION = 90  # t/tau
DT_TAU = 25.0 / 32.0


def heights(ctx):
    return (0.005, 0.015, 0.025, 0.035, 0.045) if ctx.quick else tuple(round(0.005 * i, 3) for i in range(1, 10))


def spacing(ctx):
    return 20 if ctx.quick else 40


def plan(ctx):
    scenario = ctx.path("runup_law.toml")
    base = suite.read_toml(scenario)
    g = BeachGrid(spacing(ctx), SHORE, LAND, DT_TAU)
    hs = heights(ctx)
    sets = g.sets(hs[0], DURATION) + [suite.assign("friction", {"kind": "none"}),
                                      suite.assign("output", {"format": ["netcdf"], "snapshot_interval": 1000000})]
    for solver in suite.SOLVERS:
        ctx.sweep(f"{solver}_sweep", scenario,
                  [suite.model_assignment(solver, base["model"]["g"], base["model"]["dry_limit"])] + sets,
                  [("initial.height", list(hs)), ("initial.crest", [SHORE - suite.crest_distance(h) for h in hs])])


def evaluate(ctx):
    from longwave_results import exact, plotting
    plt = plotting.plt
    case = "3 run-up law"
    hs = np.array(heights(ctx))
    law = exact.solitary_runup_law(hs, suite.COT_BETA)
    sweeps = {t.name.split("_")[0]: t for t in ctx.tasks}
    runup, errors = {}, {}
    for s in suite.SOLVERS:
        results = [suite.Result(r) for r in sweeps[s].runs]
        runup[s] = np.array([r.runup() if r.ok else np.nan for r in results])
        failed = [f"H/d = {h}: {r.error}" for h, r in zip(hs, results) if not r.ok]
        if failed:
            errors[s] = "; ".join(failed)
    diff = {s: (runup[s] - law) / law for s in suite.SOLVERS}
    span = f"H/d = {hs[0]}…{hs[-1]}, d/{spacing(ctx)}"
    checks = [
        Check(case, f"largest |R − law| / law over the sweep, {span}", 0.0,
              {s: float(np.max(np.abs(diff[s]))) for s in suite.SOLVERS}, reference_text="law", errors=errors),
        Check(case, f"mean (R − law) / law over the sweep, {span}", 0.0,
              {s: float(np.mean(diff[s])) for s in suite.SOLVERS}, reference_text="law", errors=errors),
    ]
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2))
    hh = np.linspace(hs[0], hs[-1], 200)
    axes[0].loglog(hh, exact.solitary_runup_law(hh, suite.COT_BETA), "k-", lw=1.5, label="2.831 √cot β (H/d)^(5/4)")
    colours = {"runup": "tab:blue", "fv": "tab:red"}
    for s in suite.SOLVERS:
        axes[0].loglog(hs, runup[s], "o", color=colours[s], label=suite.SOLVER_TITLES[s])
        axes[1].plot(hs, 100 * diff[s], "o-", color=colours[s], label=suite.SOLVER_TITLES[s])
    axes[0].set_xlabel("H/d")
    axes[0].set_ylabel("R/d")
    axes[0].set_title("Maximum run-up against the run-up law")
    axes[0].legend(fontsize=8)
    axes[1].axhline(0, color="k", lw=0.8)
    axes[1].set_xlabel("H/d")
    axes[1].set_ylabel("(R − law) / law, %")
    axes[1].set_title(f"Difference from the law at d/{spacing(ctx)}")
    axes[1].legend(fontsize=8)
    name = "03_runup_law.png"
    ctx.save_figure(fig, name)
    notes = ["Each wave's crest starts where its level at the toe of the beach has fallen to H/20 (X1 = 19.85 d + "
             "d arccosh(√20) / √(3H/4d)), the seaward end 130 d from the still shoreline."]
    return Findings(checks, [(name, "Run-up of the sweep against the law (left) and the relative difference (right).")],
                    notes)
