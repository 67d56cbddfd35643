"""Case 2: the solitary waves of the laboratory on the 1:19.85 beach, one
that does not break (H/d = 0.0185) and one that does (H/d = 0.3): measured
profiles and maximum run-up, with one bottom friction for both."""

import os

import numpy as np

import suite
from suite import BeachGrid, Check, Findings

# The shallow-water solvers and the SGN solver beside them.
SOLVERS = suite.ALL_SOLVERS

TITLE = "Solitary waves on a 1:19.85 beach, laboratory (H/d = 0.0185 and 0.3)"
REFERENCES = ("synolakis1987", "synolakis2007")
ABOUT = ("The laboratory runs of the same beach (Synolakis 1987, California Institute of Technology; NOAA/NTHMP "
         "benchmark 4): a wave that does not break, H/d = 0.0185, and one that breaks, H/d = 0.3, with measured "
         "profiles and measured maximum run-up (R/d 0.076 and 0.55). Both solvers run with the same quadratic "
         "bottom friction, cf = 0.003, the law that is the same at every scale, with every other key at its "
         "default (the depth bound of the drag is the dry limit, 1e-4 d), on every laboratory run.")

# Quadratic drag, scale-free, every other key at its default.
FRICTION = {"kind": "quadratic", "cf": 0.003}
# height: measured R/d, the rule, the profile times, the steps per tau at d/1, the run's length (t/tau)
WAVES = {
    0.0185: {"runup": 0.076, "within": 0.10, "times": (30, 40, 50, 60, 70), "dt_tau": 25.0 / 32.0, "duration": 80},
    0.3: {"runup": 0.55, "within": 0.12, "times": (15, 20, 25, 30), "dt_tau": 25.0 / 64.0, "duration": 60,
          "largest_below": 0.10, "mean_below": 0.012},
}
# The misses this case reports, found when the suite was first run: the quick
# suite does not assert them, and asserts every other rule.
KNOWN = {
    0.3: {"runup": "The runup solver's momentum equation is in advective form, whose bores travel too slowly "
                   "(case 7): the breaking wave's front arrives late and climbs short. Its explicit drag, held "
                   "to the velocity at the default depth bound (the dry limit), stops the thin tongue sooner "
                   "than the former bound of 0.05 m let it (-21.5 % then).",
          "sgn": "The SGN wave climbs the beach ahead of the measured one (see the profiles' note)."},
}
# The profile rules of the breaking wave, which only a dispersive model can
# meet: the shallow-water solvers' misses are the reason for the SGN solver.
PROFILE_KNOWN = {
    "runup": "No dispersion: the wave steepens into a bore too early and too far seaward.",
    "fv": "No dispersion: the wave steepens into a bore too early and too far seaward.",
    "sgn": "The SGN wave runs about 0.75 τ ahead of the measured one at every profile time, from t/τ = 15 before "
           "it breaks; and its bore, a jump of one or two cells, cannot match the measured front, which rises "
           "over about 1 d at t/τ = 20, within 0.10 d at any time shift (docs/sgn_scheme.md).",
}
SHORE, LAND = 60.0, 12.0
# The velocity under the initial wave: the benchmark's long-wave law for the
# shallow-water solvers, and for the SGN solver the law of a wave of permanent
# form, as docs/sgn_scheme.md recommends for a steep solitary wave (the
# long-wave velocity lifts the H/d = 0.3 crest to 0.335 d within 2 tau).
VELOCITY_LAW = {"runup": "long_wave", "fv": "long_wave", "sgn": "permanent_form"}


def spacing(ctx):
    return 20 if ctx.quick else 40


def grid(ctx, height):
    return BeachGrid(spacing(ctx), SHORE, LAND, WAVES[height]["dt_tau"])


def label(height):
    return f"H{height}"


def plan(ctx):
    scenario = ctx.path("laboratory.toml")
    base = suite.read_toml(scenario)
    for height, wave in WAVES.items():
        g = grid(ctx, height)
        sets = g.sets(height, wave["duration"]) + [
            suite.assign("friction", FRICTION),
            suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [g.step_at(t) for t in wave["times"]]})]
        for solver in SOLVERS:
            ctx.run(f"{solver}_{label(height)}", scenario,
                    [suite.model_assignment(solver, base["model"]["g"], base["model"]["dry_limit"])] + sets
                    + [suite.assign("initial.velocity_law", VELOCITY_LAW[solver])])


def read_profile(path):
    rows = []
    with open(path) as f:
        for line in f:
            try:
                rows.append([float(v) for v in line.split()[:2]])
            except ValueError:
                continue
    table = np.array(rows)
    return table[:, 0], table[:, 1]


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "2 solitary, laboratory"
    k = spacing(ctx)
    res = {(s, h): suite.Result(r) for r in ctx.tasks for s in SOLVERS for h in WAVES
           if r.name == f"{s}_{label(h)}"}
    checks = []
    profiles = {h: {t: read_profile(ctx.path("lab_profiles", f"H{h}_t{t}.txt")) for t in w["times"]}
                for h, w in WAVES.items()}
    for height, wave in WAVES.items():
        g = grid(ctx, height)
        values, errors, largest, mean = {}, {}, {}, {}
        for s in SOLVERS:
            r = res[(s, height)]
            if not r.ok:
                values[s] = largest[s] = mean[s] = float("nan")
                errors[s] = r.error
                continue
            values[s] = r.runup()
            e = []
            for t in wave["times"]:
                x, eta = profiles[height][t]
                e.append(np.abs(suite.level_on_points(r, r.snapshot(t * suite.TAU), g, x) - eta))
            largest[s] = float(max(v.max() for v in e))
            mean[s] = float(np.mean(np.concatenate(e)))
        checks.append(Check(case, f"maximum run-up R/d, H/d = {height}, d/{k}", wave["runup"], values,
                            within=wave["within"], rule=f"within {wave['within'] * 100:.0f} %", errors=errors,
                            known=KNOWN.get(height, {}), figure=f"02_laboratory_H{height}.png"))
        times = ", ".join(str(t) for t in wave["times"])
        for what, values_of in (("largest", largest), ("mean", mean)):
            bound = wave.get(f"{what}_below")
            checks.append(Check(case, f"profiles t/τ = {times}, H/d = {height}: {what} error/d", 0.0, values_of,
                                below=bound, rule=f"below {bound} d" if bound else "", reference_text="measured",
                                known=PROFILE_KNOWN if bound else {}, figure=f"02_laboratory_H{height}.png"))

    figures = []
    colours = suite.COLOURS
    for height, wave in WAVES.items():
        g = grid(ctx, height)
        n = len(wave["times"])
        fig, axes = plt.subplots(1, n, figsize=(3.2 * n, 3.6), sharey=True)
        for ax, t in zip(axes, wave["times"]):
            x, eta = profiles[height][t]
            xs = np.linspace(-8.0 if height > 0.1 else -2.0, 20.0, 600)
            ax.plot(xs, -xs / suite.COT_BETA, color=plotting.GROUND, lw=1.5)
            ax.plot(x, eta, "k.", ms=3, label="measured")
            for s in SOLVERS:
                r = res[(s, height)]
                if r.ok:
                    ax.plot(xs, suite.wet_level_on_points(r, r.snapshot(t * suite.TAU), g, xs), color=colours[s],
                            lw=1, label=suite.SOLVER_TITLES[s])
            ax.set_title(f"t/τ = {t}", fontsize=9)
            ax.set_xlabel("x/d")
            top = 0.7 if height > 0.1 else 0.1
            ax.set_ylim(-0.1 * top * 4 if height > 0.1 else -0.04, top)
            ax.set_xlim(xs[0], xs[-1])
        axes[0].set_ylabel("η/d")
        axes[0].legend(fontsize=7)
        fig.suptitle(f"Laboratory solitary wave H/d = {height} at d/{k}, cf = {FRICTION['cf']}")
        name = f"02_laboratory_H{height}.png"
        fig.tight_layout()
        fig.savefig(ctx.figure(name), dpi=100)
        plt.close(fig)
        figures.append((name, f"H/d = {height}: computed profiles against the measured ones (dots)."))
    notes = [f"One friction for every laboratory run: quadratic, cf = {FRICTION['cf']}, its depth bound at the "
             f"default (the dry limit); the waves run at d/{k}. With the bound of 0.05 m that was the default "
             f"before, a sixth of a tank's depth or more, the drag vanished in the thin run-up tongue and the "
             f"finite volumes over-predicted the non-breaking wave's run-up by 11.9 % at d/40."]
    crests = []
    g = grid(ctx, 0.3)
    for t in (15, 20):
        x, eta = profiles[0.3][t]
        j = int(np.argmax(eta))
        parts = [f"measured {eta[j]:.3f} d at x/d = {x[j]:.2f}"]
        for s in SOLVERS:
            r = res[(s, 0.3)]
            if r.ok:
                xs = np.linspace(-3.0, 20.0, 2301)
                level = suite.wet_level_on_points(r, r.snapshot(t * suite.TAU), g, xs)
                i = int(np.nanargmax(level))
                parts.append(f"{suite.SOLVER_TITLES[s]} {level[i]:.3f} d at {xs[i]:.2f}")
        crests.append(f"t/τ = {t}: " + ", ".join(parts))
    notes.append("The breaking wave's crest (H/d = 0.3): " + "; ".join(crests) + ".")
    return Findings(checks, figures, notes)
