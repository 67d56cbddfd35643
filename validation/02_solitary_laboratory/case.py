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
          "mean_below": 0.017},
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
# The profile rule of the breaking wave, at the tank's clock, which only a
# dispersive model can meet: the shallow-water solvers' misses are the reason
# for the SGN solver.
PROFILE_KNOWN = {
    "runup": "No dispersion: the wave steepens into a bore too early and too far seaward.",
    "fv": "No dispersion: the wave steepens into a bore too early and too far seaward.",
}
SHORE, LAND = 60.0, 12.0
# Each profile is compared at its own time and, to tell a wave that runs
# ahead from one of the wrong shape, at times shifted by up to SHIFT_SPAN tau
# in steps of SHIFT_STEP tau (snapshots at the nearest steps): the shift that
# fits it best (least mean error) is reported beside the rules.
SHIFT_STEP, SHIFT_SPAN = 0.25, 2.0
# Every computed wave, and those of independent codes on the same benchmark,
# leads the measured profiles by about as much: the errors after this one
# shift, fixed before any run and the same for every solver, are reported as
# a sensitivity to the tank's clock, never scored. The profiles are scored
# at zero shift.
CLOCK_SHIFT = -0.8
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


def shifted_steps(g, times):
    """The steps of the profile times and of the shifted times around them."""
    n = int(round(SHIFT_SPAN / SHIFT_STEP))
    steps = {g.step_at(t) for t in times} | {clock_step(g, t) for t in times}
    for t in times:
        for j in range(-n, n + 1):
            steps.add(int(round((t + j * SHIFT_STEP) * g.k / g.dt_tau)))
    return sorted(steps)


def clock_step(g, t):
    """The step nearest the profile time t (tau) moved by CLOCK_SHIFT."""
    return int(round((t + CLOCK_SHIFT) * g.k / g.dt_tau))


def best_shift(r, g, x, eta, t):
    """(shift in tau, mean error/d, largest error/d) of the snapshot near t
    that fits the measured profile best."""
    times = r.times() / suite.TAU
    best = None
    for k in np.nonzero(np.abs(times - t) <= SHIFT_SPAN + 1e-9)[0]:
        e = np.abs(suite.level_on_points(r, int(k), g, x) - eta)
        if best is None or e.mean() < best[1]:
            best = (float(times[k] - t), float(e.mean()), float(e.max()))
    return best


def plan(ctx):
    scenario = ctx.path("laboratory.toml")
    base = suite.read_toml(scenario)
    for height, wave in WAVES.items():
        g = grid(ctx, height)
        sets = g.sets(height, wave["duration"]) + [
            suite.assign("friction", FRICTION),
            suite.assign("output", {"format": ["netcdf"], "snapshot_steps": shifted_steps(g, wave["times"])})]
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
    checks, shift_notes = [], []
    profiles = {h: {t: read_profile(ctx.path("lab_profiles", f"H{h}_t{t}.txt")) for t in w["times"]}
                for h, w in WAVES.items()}
    for height, wave in WAVES.items():
        g = grid(ctx, height)
        values, errors, largest, mean, shift, shifted_mean = {}, {}, {}, {}, {}, {}
        clock_largest, clock_mean = {}, {}
        for s in SOLVERS:
            r = res[(s, height)]
            if not r.ok:
                values[s] = largest[s] = mean[s] = shift[s] = shifted_mean[s] = float("nan")
                clock_largest[s] = clock_mean[s] = float("nan")
                errors[s] = r.error
                continue
            values[s] = r.runup()
            e, fits, moved = [], [], []
            for t in wave["times"]:
                x, eta = profiles[height][t]
                e.append(np.abs(suite.level_on_points(r, r.snapshot(t * suite.TAU), g, x) - eta))
                fits.append(best_shift(r, g, x, eta, t))
                at = clock_step(g, t) * g.dt_tau / g.k * suite.TAU
                moved.append(np.abs(suite.level_on_points(r, r.snapshot(at), g, x) - eta))
            largest[s] = float(max(v.max() for v in e))
            mean[s] = float(np.mean(np.concatenate(e)))
            clock_largest[s] = float(max(v.max() for v in moved))
            clock_mean[s] = float(np.mean(np.concatenate(moved)))
            shift[s] = float(np.mean([f[0] for f in fits]))
            shifted_mean[s] = float(np.mean([f[1] for f in fits]))
            shift_notes.append(f"H/d = {height}, {suite.SOLVER_TITLES[s]}: " + ", ".join(
                f"t/τ = {t} {f[0]:+.2f} τ (mean {f[1]:.4f} d, largest {f[2]:.3f} d)"
                for t, f in zip(wave["times"], fits)))
        checks.append(Check(case, f"maximum run-up R/d, H/d = {height}, d/{k}", wave["runup"], values,
                            within=wave["within"], rule=f"within {wave['within'] * 100:.0f} %", errors=errors,
                            known=KNOWN.get(height, {}), figure=f"02_laboratory_H{height}.png"))
        times = ", ".join(str(t) for t in wave["times"])
        for what, values_of in (("largest", largest), ("mean", mean)):
            bound = wave.get(f"{what}_below")
            checks.append(Check(case, f"profiles t/τ = {times}, H/d = {height}: {what} error/d at the tank's clock "
                                      f"(no shift)", 0.0, values_of,
                                below=bound, rule=f"at most {bound} d" if bound else "", reference_text="measured",
                                known=PROFILE_KNOWN if bound else {}, figure=f"02_laboratory_H{height}.png"))
        for what, values_of in (("largest", clock_largest), ("mean", clock_mean)):
            checks.append(Check(case, f"profiles t/τ = {times}, H/d = {height}: {what} error/d with the clock "
                                      f"moved by {CLOCK_SHIFT} τ for every solver (sensitivity to the tank's "
                                      f"clock, not scored)", 0.0, values_of, reference_text="measured",
                                errors=errors))
        checks.append(Check(case, f"profiles t/τ = {times}, H/d = {height}: time shift that fits best (τ, mean of "
                                  f"the profiles'; negative: the computed wave is ahead)", 0.0, shift,
                            reference_text="measured", digits=3, errors=errors))
        checks.append(Check(case, f"profiles t/τ = {times}, H/d = {height}: mean error/d at each profile's best "
                                  f"shift", 0.0, shifted_mean, reference_text="measured", errors=errors))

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
        ctx.save_figure(fig, name)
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
    notes.append(f"The time shift of each profile that fits it best (snapshots every {SHIFT_STEP} τ within "
                 f"{SHIFT_SPAN} τ): " + "; ".join(shift_notes) + ".")
    return Findings(checks, figures, notes)
