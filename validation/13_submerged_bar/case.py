"""Case 13: periodic waves over a submerged bar: the measured series at five
gauges on the bar's slope, on its crest and behind it, against the solvers'
after one time shift fitted at the first gauge."""

import math

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Periodic waves over a submerged bar (Beji and Battjes 1993)"
ABOUT = ("Regular waves of period 2.02 s and height 2 cm in water 0.4 m deep (kh ≈ 0.67) climb a 1:20 slope onto a "
         "bar whose crest lies 0.1 m under the surface, and go down a 1:10 slope behind it. On the bar they steepen "
         "and bound higher harmonics grow; behind it the harmonics are released as free waves that travel at their "
         "own speeds, which a model without dispersion cannot follow. Measured series at gauges 4 to 8 (x = 10.5, "
         "12.5, 13.5, 14.5 and 15.7 m; Beji and Battjes, Coastal Eng. 19, 1993; Luth, Klopman and Kitou, Delft "
         "Hydraulics H1573, 1994; Dingemans 1994). The series' time origin is arbitrary: each solver's series are "
         "shifted by the one time that best matches gauge 4, the same shift at every gauge.")

GAUGES = {"g4": 10.5, "g5": 12.5, "g6": 13.5, "g7": 14.5, "g8": 15.7}
PERIOD = 2.02
WINDOW_START = 40.0  # s: the fitted series start after this time of the run, once the wave is steady


def spacing(ctx):
    return 0.04 if ctx.quick else 0.02


def read_gauge(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.lstrip().startswith("#"):
                continue
            fields = line.split()
            if len(fields) >= 2:
                rows.append((float(fields[0]), float(fields[1])))
    table = np.array(rows)
    return table[:, 0], table[:, 1] / 100.0


def plan(ctx):
    scenario = ctx.path("bar.toml")
    base = suite.read_toml(scenario)
    dx = spacing(ctx)
    nodes = int(round(36.0 / dx)) + 1
    dt = 0.4 * dx  # a Courant number sqrt(g 0.4) dt / dx of 0.79, within the runup solver's limit
    steps = int(round(60.0 / dt))
    sets = [suite.assign("grid", {"nodes": nodes, "dx": dx}), suite.assign("time", {"dt": dt, "steps": steps}),
            suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [steps],
                                    "gauges": [{"name": n, "x": x} for n, x in GAUGES.items()]})]
    for solver in suite.ALL_SOLVERS:
        ctx.run(solver, scenario, [suite.model_assignment(solver, base["model"]["g"], base["model"]["dry_limit"])]
                + sets)


def fitted_shift(t_model, eta_model, t_meas, eta_meas):
    """The shift s (s) within one period after the window's start that
    minimises the RMS of model(t_meas + s) - measured."""
    start = WINDOW_START - t_meas[0]
    shifts = start + np.arange(0.0, PERIOD, 0.002)
    rms = [np.sqrt(np.mean((np.interp(t_meas + s, t_model, eta_model) - eta_meas) ** 2)) for s in shifts]
    return float(shifts[int(np.argmin(rms))])


def nrms(t_model, eta_model, t_meas, eta_meas, shift):
    model = np.interp(t_meas + shift, t_model, eta_model)
    return float(np.sqrt(np.mean((model - eta_meas) ** 2)) / np.sqrt(np.mean(eta_meas ** 2)))


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "13 submerged bar"
    measured = {n: read_gauge(ctx.path("gauges", f"gauge_{n[1:]}.txt")) for n in GAUGES}
    res = {r.name: suite.Result(r) for r in ctx.tasks}
    shifts, errors, fails = {}, {n: {} for n in GAUGES}, {}
    for s in suite.ALL_SOLVERS:
        r = res[s]
        if not r.ok:
            fails[s] = r.error
            for n in GAUGES:
                errors[n][s] = float("nan")
            continue
        t4, e4 = r.gauge("g4")
        shifts[s] = fitted_shift(t4, e4, *measured["g4"])
        for n in GAUGES:
            t, e = r.gauge(n)
            errors[n][s] = nrms(t, e, *measured[n], shifts[s])
    checks = []
    for n, x in GAUGES.items():
        checks.append(Check(case, f"normalised RMS error, gauge {n[1:]} (x = {x} m), dx = {spacing(ctx)} m", 0.0,
                            errors[n], reference_text="measured", errors=fails, digits=3))
    figures = []
    fig, axes = plt.subplots(len(GAUGES), 1, figsize=(9, 2.0 * len(GAUGES)), sharex=True)
    for ax, (n, x) in zip(axes, GAUGES.items()):
        tm, em = measured[n]
        ax.plot(tm - tm[0], em * 100.0, "k.", ms=4, label="measured")
        for s in suite.ALL_SOLVERS:
            if s not in shifts:
                continue
            t, e = res[s].gauge(n)
            tt = np.linspace(tm[0], tm[-1], 600)
            ax.plot(tt - tm[0], np.interp(tt + shifts[s], t, e) * 100.0, color=suite.COLOURS[s], lw=1,
                    label=f"{suite.SOLVER_TITLES[s]} (nRMS {errors[n][s]:.2f})")
        ax.set_ylabel("η (cm)")
        ax.set_title(f"gauge {n[1:]}, x = {x} m", fontsize=9)
        ax.legend(fontsize=6, loc="upper right", ncol=4)
    axes[-1].set_xlabel("t (s) from the first measured sample")
    name = "13_submerged_bar.png"
    ctx.save_figure(fig, name)
    figures.append((name, "Measured (dots) and computed series at the five gauges, each solver shifted once in time "
                          "to match gauge 4."))
    notes = [f"Spacing {spacing(ctx)} m (quick: 0.04 m), output steps of 0.4 dx s; the fitted shifts put the "
             f"compared series after t = {WINDOW_START:.0f} s of the run, when the waves at the gauges are steady. "
             "The SGN solver generates the wave in a relaxation zone one wavelength wide at the left end and lets it "
             "leave through a sponge 8 m wide at the right end; the shallow-water solvers drive their own sine end "
             "and radiate at the right."]
    return Findings(checks, figures, notes)
