"""Case 11: the exact solitary wave of the Serre-Green-Naghdi equations on a
flat bed, a/d = 0.1 and 0.3, travelling 100 d: its amplitude and speed, the
observed order of convergence of its profile, and the shallow-water solvers
beside it (which have no dispersion to balance its steepening)."""

import math
import os

import numpy as np

import suite
from suite import Check, Findings

TITLE = "Solitary wave of the Serre-Green-Naghdi equations, flat bed (a/d = 0.1 and 0.3)"
ABOUT = ("The equations with alpha = 1 have an exact solitary wave: η = a sech²(κ (x − c t)), κ d = √(3 a / (4 (d + "
         "a))), c = √(g (d + a)), u = c η / (d + η) (Serre 1953; Green and Naghdi 1976). Started from it on a flat "
         "bed of depth d, it must travel unchanged; the shallow-water solvers, started from the same state, "
         "steepen it towards a bore. Travel 100 d; the crest's height and place from a parabola through the three "
         "highest nodes.")

AMPLITUDES = (0.1, 0.3)
DEPTH = 1.0
G = 9.81
START = 25.0      # x/d of the crest at t = 0
TRAVEL = 100.0    # d
LENGTH = 150.0    # d
COURANT = 0.5     # sqrt(g d) dt / dx of the output step, within every solver's limit
AMPLITUDE_RULE, SPEED_RULE = 0.01, 0.002


def spacings(ctx):
    return (5, 10) if ctx.quick else (5, 10, 20)


def speed(a):
    return math.sqrt(G * (DEPTH + a))


def exact_level(a, x, t):
    kappa = math.sqrt(3.0 * a / (4.0 * DEPTH * DEPTH * (DEPTH + a)))
    y = kappa * (np.asarray(x, dtype=float) - START - speed(a) * t)
    return a / np.cosh(y) ** 2


def steps(k, a):
    """Output steps of the run: the duration in steps of COURANT dx / sqrt(g d)."""
    duration = TRAVEL / speed(a)
    return int(math.ceil(duration / (COURANT / k / math.sqrt(G * DEPTH)))), duration


def write_initial(path, a, k):
    x = np.arange(int(round(LENGTH * k)) + 1) / k
    eta = exact_level(a, x, 0.0)
    u = speed(a) * eta / (DEPTH + eta)
    with open(path, "w") as f:
        f.write("x,level,velocity\n")
        for row in zip(x, eta, u):
            f.write(",".join(repr(float(v)) for v in row) + "\n")


def label(solver, a, k):
    return f"{solver}_a{a}_d{k}"


def plan(ctx):
    scenario = ctx.path("flat.toml")
    for a in AMPLITUDES:
        for k in spacings(ctx):
            initial = os.path.join(ctx.work, f"initial_a{a}_d{k}.csv")
            write_initial(initial, a, k)
            m, duration = steps(k, a)
            sets = [suite.assign("grid", {"nodes": int(round(LENGTH * k)) + 1, "dx": 1.0 / k}),
                    suite.assign("time", {"dt": duration / m, "steps": m}),
                    suite.assign("initial", {"kind": "profile", "file": initial}),
                    suite.assign("output", {"format": ["netcdf"], "snapshot_steps": [m // 2, m]})]
            for solver in suite.ALL_SOLVERS:
                extra = {"dispersion_alpha": 1.0} if solver == "sgn" else {}
                ctx.run(label(solver, a, k), scenario, [suite.model_assignment(solver, G, 1e-4, **extra)] + sets)


def crest(result, k):
    """(x, height) of the crest in snapshot k by a parabola through the
    highest node and its neighbours."""
    x = result.x()
    eta = result.level(k)
    i = int(np.argmax(eta))
    left, top, right = eta[i - 1], eta[i], eta[i + 1]
    bend = left - 2.0 * top + right
    shift = 0.5 * (left - right) / bend if bend != 0 else 0.0
    dx = x[1] - x[0]
    return x[i] + shift * dx, top - 0.25 * (left - right) * shift


def evaluate(ctx):
    from longwave_results import plotting
    plt = plotting.plt
    case = "11 SGN solitary, flat bed"
    ks = spacings(ctx)
    finest = ks[-1]
    res = {(s, a, k): suite.Result(r) for r in ctx.tasks for s in suite.ALL_SOLVERS for a in AMPLITUDES for k in ks
           if r.name == label(s, a, k)}
    checks, notes = [], []
    l1 = {a: [] for a in AMPLITUDES}
    for a in AMPLITUDES:
        m, duration = steps(finest, a)
        heights, speeds, errors = {}, {}, {}
        for s in suite.ALL_SOLVERS:
            r = res[(s, a, finest)]
            if not r.ok:
                heights[s] = speeds[s] = float("nan")
                errors[s] = r.error
                continue
            last = r.snapshot(duration)
            x_c, top = crest(r, last)
            heights[s] = top / a
            speeds[s] = (x_c - START) / duration / speed(a)
        checks.append(Check(case, f"crest height / a after 100 d, a/d = {a}, d/{finest}", 1.0, heights,
                            within=AMPLITUDE_RULE, rule="SGN within 1 %", errors=errors,
                            known={s: "No dispersion: the wave steepens into a bore (see the figure)."
                                   for s in suite.SOLVERS}, figure="11_sgn_solitary_profiles.png"))
        checks.append(Check(case, f"crest speed / √(g (d + a)), a/d = {a}, d/{finest}", 1.0, speeds,
                            within=SPEED_RULE, rule="SGN within 0.2 %", errors=errors,
                            known={s: "No dispersion: the crest runs ahead as the front steepens."
                                   for s in suite.SOLVERS}, figure="11_sgn_solitary_profiles.png", digits=5))
        for k in ks:
            r = res[("sgn", a, k)]
            if not r.ok:
                l1[a].append(float("nan"))
                continue
            _, duration_k = steps(k, a)
            last = r.snapshot(duration_k)
            l1[a].append(suite.relative_l1(r.level(last), exact_level(a, r.x(), duration_k)))
        for k, e in zip(ks, l1[a]):
            checks.append(Check(case, f"SGN relative L1 error of the level after 100 d, a/d = {a}, d/{k}", 0.0,
                                {"sgn": e}, reference_text="exact", digits=3))
        order = suite.observed_order([1.0 / k for k in ks], l1[a])
        checks.append(Check(case, f"SGN observed order of the L1 error, a/d = {a}, d/{ks[0]}…d/{finest}",
                            float("nan"), {"sgn": order}, reference_text="—", digits=3))

    figures = []
    fig, axes = plt.subplots(1, len(AMPLITUDES), figsize=(12, 4))
    for ax, a in zip(axes, AMPLITUDES):
        _, duration = steps(finest, a)
        xs = np.linspace(START + TRAVEL - 15.0, START + TRAVEL + 10.0, 800)
        ax.plot(xs, exact_level(a, xs, duration), "k-", lw=3, alpha=0.3, label="exact")
        for s in suite.ALL_SOLVERS:
            r = res[(s, a, finest)]
            if r.ok:
                ax.plot(r.x(), r.level(r.snapshot(duration)), color=suite.COLOURS[s], lw=1,
                        label=suite.SOLVER_TITLES[s])
        ax.set_xlim(xs[0], xs[-1])
        ax.set_title(f"a/d = {a} after 100 d, d/{finest}", fontsize=10)
        ax.set_xlabel("x/d")
        ax.set_ylabel("η/d")
    axes[0].legend(fontsize=8)
    name = "11_sgn_solitary_profiles.png"
    ctx.save_figure(fig, name)
    figures.append((name, "The solitary wave after travelling 100 d: the SGN solver on the exact wave; the "
                          "shallow-water solvers, started from the same state, have steepened it."))

    fig, ax = plt.subplots(figsize=(6, 4.5))
    h = np.array([1.0 / k for k in ks])
    for a, marker in zip(AMPLITUDES, ("o", "s")):
        order = suite.observed_order(h, l1[a])
        ax.loglog(h, l1[a], marker + "-", color=suite.COLOURS["sgn"], label=f"a/d = {a} (slope {order:.2f})")
    ax.set_xlabel("dx/d")
    ax.set_ylabel("relative L1 error of η after 100 d")
    ax.legend(fontsize=8)
    name = "11_sgn_solitary_convergence.png"
    ctx.save_figure(fig, name)
    figures.append((name, "The SGN solver's error against the exact solitary wave, log-log, with the fitted slopes."))
    notes.append(f"Output steps of {COURANT} dx/√(g d), within the runup solver's limit; the finite-volume and SGN "
                 "solvers take steps of a Courant number of at most 0.9 within them. The SGN solver runs with "
                 "dispersion_alpha = 1 (the equations whose exact solution this is), its other settings the suite's.")
    return Findings(checks, figures, notes)
