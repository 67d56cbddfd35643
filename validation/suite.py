"""The machinery of the validation suite: the runs of each case through the
longwave tool, in parallel across the cores; the checks of what they give
against the references and rules; the report with its table and figures.

A case is a folder validation/NN_name/ with a case.py that has

    TITLE    one line for the report
    ABOUT    a paragraph: the set-up, the reference and its source
    plan(ctx)      -> the runs and sweeps the case needs (Run, Sweep)
    evaluate(ctx)  -> a Findings: checks for the table, figures, notes

plan() of every case comes first, then every run of every case goes through
one pool, then evaluate() of each case reads what its runs wrote. The cases
never run a solver themselves: they write scenarios (or assignments on top of
the scenario files in their folder) that the tool runs as it runs anyone's.
"""

import concurrent.futures
import dataclasses
import math
import os
import shutil
import subprocess
import sys
import tomllib

import numpy as np

# The shallow-water solvers, which every case runs; the dispersive solver
# runs beside them in the cases that are about dispersion, breaking and
# run-up of solitary waves (the cases that list it).
SOLVERS = ("runup", "fv")
ALL_SOLVERS = SOLVERS + ("sgn",)
SOLVER_TITLES = {"runup": "runup solver", "fv": "finite-volume solver", "sgn": "SGN solver"}
COLOURS = {"runup": "tab:blue", "fv": "tab:red", "sgn": "tab:green"}
# The solvers that hold the velocity at the cell centres, which are the nodes.
CELL_SOLVERS = ("fv", "sgn")

# The settings every case runs each solver with, the same everywhere: the
# runup solver with both passes of its flooding rule (as the documented
# solitary-wave and bay examples run it), the finite-volume solver with its
# defaults (second order, the MC limiter, its own dry limit) and its step
# from a Courant number of 0.9 (time.dt of a scenario is then the largest
# step it takes); the Serre-Green-Naghdi solver on the same finite volumes
# with its documented defaults (the improved dispersion, the breaking rule)
# and the limiter it was measured with, minmod. A case's dry limit is the
# runup solver's and the SGN solver's.
SOLVER_SETTINGS = {
    "runup": {"kind": "runup", "shoreline_passes": 2},
    "fv": {"kind": "fv", "cfl": 0.9},
    "sgn": {"kind": "sgn", "order": 2, "limiter": "minmod", "cfl": 0.9},
}


# The works the cases cite; each case names its own in REFERENCES.
REFERENCES = {
    "battjes1974": "Battjes, J. A. (1974). Surf similarity. Proceedings of the 14th International Conference on "
                   "Coastal Engineering, ASCE, 466–480.",
    "carrier1958": "Carrier, G. F. and Greenspan, H. P. (1958). Water waves of finite amplitude on a sloping beach. "
                   "Journal of Fluid Mechanics 4, 97–109.",
    "keller1964": "Keller, J. B. and Keller, H. B. (1964). Water wave run-up on a beach. Research report for the "
                  "Office of Naval Research, Department of the Navy, Washington, DC.",
    "ritter1892": "Ritter, A. (1892). Die Fortpflanzung der Wasserwellen. Zeitschrift des Vereines Deutscher "
                  "Ingenieure 36 (33), 947–954.",
    "stoker1957": "Stoker, J. J. (1957). Water Waves: The Mathematical Theory with Applications. Interscience, "
                  "New York.",
    "synolakis1987": "Synolakis, C. E. (1987). The runup of solitary waves. Journal of Fluid Mechanics 185, 523–545.",
    "synolakis2007": "Synolakis, C. E., Bernard, E. N., Titov, V. V., Kânoğlu, U. and González, F. I. (2007). "
                     "Standards, criteria, and procedures for NOAA evaluation of tsunami numerical models. NOAA "
                     "Technical Memorandum OAR PMEL-135, Seattle.",
    "thacker1981": "Thacker, W. C. (1981). Some exact solutions to the nonlinear shallow-water wave equations. "
                   "Journal of Fluid Mechanics 107, 499–508.",
}


def toml_value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        text = repr(v)
        return text if any(c in text for c in ".en") else text + ".0"
    if isinstance(v, str):
        return '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(toml_value(e) for e in v) + "]"
    if isinstance(v, dict):
        return "{ " + ", ".join(f"{k} = {toml_value(e)}" for k, e in v.items()) + " }"
    raise TypeError(f"no TOML text for {v!r}")


def assign(key, value):
    """A --set assignment of a Python value."""
    return f"{key}={toml_value(value)}"


# Keys that take the place of the suite's and the cases' own for one solver
# (tools/validate --fv KEY=VALUE), to measure the suite under other settings.
SOLVER_OVERRIDES = {"runup": {}, "fv": {}, "sgn": {}}


def model_assignment(solver, g, dry_limit, fv_too=False, **extra):
    """The whole [model] table of a solver, replacing the scenario file's
    (with extra keys of the case's own, e.g. dispersion_alpha). The dry
    limit is the case's; the finite volumes keep their own unless fv_too (a
    case that compares dry limits)."""
    table = dict(SOLVER_SETTINGS[solver])
    table.update(extra)
    table["g"] = float(g)
    if solver != "fv" or fv_too:
        table["dry_limit"] = float(dry_limit)
    table.update(SOLVER_OVERRIDES[solver])
    return assign("model", table)


# The two limiters the dam breaks and the bay compare side by side.
LIMITERS = ("minmod", "mc")
LIMITER_COLOURS = {"minmod": "tab:green", "mc": "tab:red"}


def limiter_assignment(limiter, g, dry_limit):
    """The finite-volume solver's [model] table with the given limiter."""
    table = dict(SOLVER_SETTINGS["fv"])
    table["limiter"] = limiter
    table["g"] = float(g)
    table.update({k: v for k, v in SOLVER_OVERRIDES["fv"].items() if k != "limiter"})
    return assign("model", table)


def read_toml(path):
    with open(path, "rb") as f:
        return tomllib.load(f)


# ---------------------------------------------------------------- runs


@dataclasses.dataclass
class Run:
    """One `longwave run` of a scenario with assignments on top."""
    name: str  # the run's folder under the case's work folder
    scenario: str
    sets: list
    folder: str = ""
    error: str = ""

    @property
    def ok(self):
        return not self.error and os.path.isfile(os.path.join(self.folder, "summary.json"))


@dataclasses.dataclass
class Sweep:
    """Runs of one base scenario over lists of values taken together (the
    first values of each list, then the second...), through `longwave sweep
    --zip` where the tool has it, otherwise as single runs."""
    name: str
    scenario: str
    sets: list
    vary: list  # [(key, [values])]
    runs: list = dataclasses.field(default_factory=list)  # Run per value, in order, after the sweep
    error: str = ""

    def count(self):
        return len(self.vary[0][1])

    def single_runs(self, folder):
        runs = []
        for i in range(self.count()):
            sets = list(self.sets) + [assign(k, values[i]) for k, values in self.vary]
            runs.append(Run(f"{i + 1:04d}", self.scenario, sets, os.path.join(folder, "runs", f"{i + 1:04d}")))
        return runs


@dataclasses.dataclass
class Converge:
    """A grid-convergence study of a scenario through `longwave converge`:
    the scenario's grid and `levels - 1` finer ones by `ratio`; `study` is its
    convergence.json once it has run."""
    name: str
    scenario: str
    sets: list
    levels: int = 3
    ratio: float = 2.0
    folder: str = ""
    error: str = ""
    study: dict = None

    @property
    def ok(self):
        return self.study is not None

    def estimate(self, quantity="runup_m"):
        """The study's estimate of a quantity (order, extrapolated, gci_percent,
        band, verdict, text), {} where there is none."""
        if self.study is None:
            return {}
        return next((e for e in self.study["estimates"] if e["quantity"] == quantity), {})

    def values(self, quantity="runup_m"):
        if self.study is None:
            return []
        return [level.get(quantity) for level in self.study["levels"]]


class Context:
    """What a case sees: its folder, its work folder, the mode."""

    def __init__(self, case_dir, work, figures, quick):
        self.case_dir = case_dir
        self.work = work
        self.figures = figures
        self.quick = quick
        self.tasks = []

    def path(self, *parts):
        return os.path.join(self.case_dir, *parts)

    def run(self, name, scenario, sets):
        r = Run(name, scenario, list(sets), os.path.join(self.work, name))
        self.tasks.append(r)
        return r

    def sweep(self, name, scenario, sets, vary):
        s = Sweep(name, scenario, list(sets), [(k, list(v)) for k, v in vary])
        lengths = {len(v) for _, v in s.vary}
        if len(lengths) != 1:
            raise ValueError(f"sweep {name}: the varied lists differ in length")
        self.tasks.append(s)
        return s

    def converge(self, name, scenario, sets, levels=3, ratio=2.0):
        c = Converge(name, scenario, list(sets), levels, ratio, os.path.join(self.work, name))
        self.tasks.append(c)
        return c

    def figure(self, name):
        return os.path.join(self.figures, name)

    def save_figure(self, fig, name):
        """Lays the figure out, writes it as figures/name and lets it go."""
        import matplotlib.pyplot as plt
        fig.tight_layout()
        fig.savefig(self.figure(name), dpi=100)
        plt.close(fig)


def tool_has_sweep(longwave):
    try:
        r = subprocess.run([longwave, "sweep", "--help"], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0


def last_line(text):
    lines = [line for line in text.strip().splitlines() if line.strip()]
    return lines[-1] if lines else "no message"


def execute_run(longwave, run):
    os.makedirs(os.path.dirname(run.folder), exist_ok=True)
    command = [longwave, "run", run.scenario, "--out", run.folder, "--overwrite", "--quiet"]
    for s in run.sets:
        command += ["--set", s]
    r = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        run.error = last_line(r.stderr or r.stdout)
    return run


def execute_converge(longwave, study):
    """One study, its levels one after the other (the pool runs the studies
    and the single runs side by side)."""
    import json
    shutil.rmtree(study.folder, ignore_errors=True)
    os.makedirs(os.path.dirname(study.folder), exist_ok=True)
    command = [longwave, "converge", study.scenario, "--out", study.folder, "--quiet", "--jobs", "1",
               "--levels", str(study.levels), "--ratio", repr(float(study.ratio))]
    for s in study.sets:
        command += ["--set", s]
    r = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        study.error = last_line(r.stderr or r.stdout)
        return study
    with open(os.path.join(study.folder, "convergence.json")) as f:
        study.study = json.load(f)
    return study


def execute_sweep(longwave, sweep, folder, jobs):
    command = [longwave, "sweep", sweep.scenario, "--out", folder, "--zip", "--quiet", "--jobs", str(jobs)]
    for s in sweep.sets:
        command += ["--set", s]
    for key, values in sweep.vary:
        command += ["--vary", key + "=" + ",".join(toml_value(v) for v in values)]
    r = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    sweep.runs = sweep.single_runs(folder)
    for run in sweep.runs:
        if not os.path.isfile(os.path.join(run.folder, "summary.json")):
            run.error = last_line(r.stderr or r.stdout) if r.returncode != 0 else "the sweep left no result"
    return sweep


def execute(longwave, contexts, jobs, use_sweep):
    """Every task of every case: sweeps through the tool's sweep (each on
    every core, one after the other), then the single runs in one pool."""
    singles = []
    for ctx in contexts:
        for t in ctx.tasks:
            if isinstance(t, (Run, Converge)):
                singles.append(t)
                continue
            folder = os.path.join(ctx.work, t.name)
            shutil.rmtree(folder, ignore_errors=True)
            if use_sweep:
                execute_sweep(longwave, t, folder, jobs)
            else:
                t.runs = t.single_runs(folder)
                singles.extend(t.runs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(lambda r: execute_converge(longwave, r) if isinstance(r, Converge) else execute_run(longwave, r),
                      singles))


# ---------------------------------------------------------------- results


class Result:
    """What one run left: its summary and its results file, read once."""

    def __init__(self, run):
        self.run = run
        self._ds = None
        self._summary = None

    @property
    def ok(self):
        return self.run.ok

    @property
    def error(self):
        return self.run.error or ("no results" if not self.run.ok else "")

    @property
    def summary(self):
        if self._summary is None:
            import json
            with open(os.path.join(self.run.folder, "summary.json")) as f:
                self._summary = json.load(f)
        return self._summary

    @property
    def ds(self):
        if self._ds is None:
            from longwave_results import open_run
            self._ds = open_run(self.run.folder).load()
        return self._ds

    @property
    def model(self):
        return read_toml(os.path.join(self.run.folder, "scenario.toml"))["model"]["kind"]

    def runup(self):
        """The run-up (m): the landward shoreline's highest level."""
        r = self.summary["runup"]
        return float("nan") if r is None else float(r["elevation_m"])

    def rundown(self):
        """The run-down (m): the landward shoreline's lowest level."""
        r = self.summary["rundown"]
        return float("nan") if r is None else float(r["elevation_m"])

    def runup_series(self):
        """(times, x, level): the landward shoreline (m) at every gauge record."""
        ds = self.ds
        return (np.asarray(ds["runup_time"].values, dtype=float), np.asarray(ds["runup_x"].values, dtype=float),
                np.asarray(ds["runup_z"].values, dtype=float))

    def highest(self):
        h = self.summary["highest_wet_level"]
        return float("nan") if h is None else float(h["value_m"])

    def lowest(self):
        h = self.summary["lowest_wet_level"]
        return float("nan") if h is None else float(h["value_m"])

    def times(self):
        return np.asarray(self.ds["time"].values, dtype=float)

    def snapshot(self, t, tolerance=1e-6):
        """Index of the snapshot at time t (s)."""
        times = self.times()
        k = int(np.argmin(np.abs(times - t)))
        if abs(times[k] - t) > tolerance * max(1.0, abs(t)):
            raise LookupError(f"{self.run.folder}: no snapshot at t = {t} s (nearest {times[k]} s)")
        return k

    def x(self):
        return np.asarray(self.ds["x"].values, dtype=float)

    def level(self, k):
        """Level (m) at the nodes in snapshot k."""
        return np.asarray(self.ds["eta"].values[k], dtype=float)

    def bed(self):
        return np.asarray(self.ds["bed"].values, dtype=float)

    def depth(self, k):
        return np.maximum(self.level(k) - self.bed(), 0.0)

    def wet(self, k):
        return np.asarray(self.ds["wet"].values[k], dtype=bool)

    def velocity(self, k):
        """(x, u): the velocity (m/s) where the solver holds it. The runup
        solver's lies on the faces between nodes, the finite-volume solver's
        at the cell centres, which are the nodes (its results file files it
        under the faces all the same)."""
        u = np.asarray(self.ds["u"].values[k], dtype=float)
        if self.model in CELL_SOLVERS:
            return self.x(), u
        return np.asarray(self.ds["x_face"].values, dtype=float), u

    def momentum(self, k):
        """(x, h u) where the velocity lies: at a face of the runup grid with
        the mean of its two nodes' water depths."""
        xu, u = self.velocity(k)
        h = self.depth(k)
        if self.model in CELL_SOLVERS:
            return xu, h * u
        hf = np.empty_like(h)
        hf[1:] = 0.5 * (h[1:] + h[:-1])
        hf[0] = h[0]
        return xu, hf * u

    def shoreline(self, side="right"):
        """(times, x, z): the shoreline node's place (m) and level (m) per snapshot."""
        ds = self.ds
        j = list(ds["side"].values).index(side)
        return (self.times(), np.asarray(ds["shoreline_x"].values[:, j], dtype=float),
                np.asarray(ds["shoreline_z"].values[:, j], dtype=float))

    def gauge(self, name):
        """(times, level m) of the gauge named so."""
        ds = self.ds
        names = [str(n) for n in ds["gauge_name"].values]
        j = names.index(name)
        return (np.asarray(ds["gauge_time"].values, dtype=float),
                np.asarray(ds["gauge_eta"].values[:, j], dtype=float))


# ---------------------------------------------------------------- numbers


def observed_order(spacings, errors):
    """The slope of log(error) against log(spacing), least squares, over the
    finite positive errors; NaN with fewer than two."""
    h = np.asarray(spacings, dtype=float)
    e = np.asarray(errors, dtype=float)
    keep = np.isfinite(e) & (e > 0)
    if keep.sum() < 2:
        return float("nan")
    return float(np.polyfit(np.log(h[keep]), np.log(e[keep]), 1)[0])


def relative_l1(computed, exact):
    computed = np.asarray(computed, dtype=float)
    exact = np.asarray(exact, dtype=float)
    return float(np.sum(np.abs(computed - exact)) / np.sum(np.abs(exact)))


def relative_difference(value, reference):
    return (value - reference) / abs(reference)


# ---------------------------------------------------------------- checks


@dataclasses.dataclass
class Check:
    """One row of the report's table: a quantity of both solvers against its
    reference, and the rule where the case has one.

    within: the rule's bound on |value - reference| / |reference| (or, with
    below, on the value itself); None for a quantity that is reported only.
    quick: whether the quick suite asserts the rule ("assert") or only
    reports it ("report", for a rule that holds only at the full spacing).
    known: solver -> why a miss of this rule is a finding the quick suite
    reports rather than asserts.
    """
    case: str
    quantity: str
    reference: float
    values: dict
    within: float = None
    below: float = None
    rule: str = ""
    quick: str = "assert"
    known: dict = dataclasses.field(default_factory=dict)
    digits: int = 4
    reference_text: str = ""
    errors: dict = dataclasses.field(default_factory=dict)  # solver -> why there is no value
    figure: str = ""  # the figure that shows it, for a miss

    def has_rule(self):
        return self.within is not None or self.below is not None

    def met(self, solver):
        """True, False, or None where there is no rule or no value."""
        if not self.has_rule() or solver not in self.values:
            return None
        v = self.values[solver]
        if v is None or not math.isfinite(v):
            return False
        if self.below is not None:
            return abs(v) <= self.below
        return abs(v - self.reference) <= self.within * abs(self.reference)

    def deviation(self, solver):
        v = self.values.get(solver)
        if v is None or not math.isfinite(v) or self.below is not None or not self.reference:
            return None
        if not (isinstance(self.reference, float) and math.isfinite(self.reference)):
            return None
        return relative_difference(v, self.reference)


def number_text(v, digits=4):
    if v is None:
        return "—"
    if isinstance(v, float) and not math.isfinite(v):
        return "NaN"
    if v == 0:
        return "0"
    if abs(v) >= 1e5 or abs(v) < 1e-3:
        return f"{v:.{digits - 1}e}"
    return f"{v:.{digits}g}"


@dataclasses.dataclass
class Findings:
    checks: list
    figures: list  # (file name in figures/, caption)
    notes: list = dataclasses.field(default_factory=list)


def quick_failures(checks):
    """The rules the quick suite asserts that a solver misses."""
    out = []
    for c in checks:
        if not c.has_rule() or c.quick != "assert":
            continue
        for s in ALL_SOLVERS:
            if s in c.values and s not in c.known and c.met(s) is False:
                out.append(f"{c.case}: {c.quantity}: {SOLVER_TITLES[s]} {number_text(c.values[s], c.digits)}"
                           f" against {c.rule}" + (f" ({c.errors[s]})" if s in c.errors else ""))
    return out


def rule_counts(checks, quick):
    """What the closing line says of the table's rules: (rules asserted,
    those met by every solver that runs them, misses that fail the suite,
    misses the table reports as known or, in the quick suite, not asserted
    at its spacing)."""
    asserted = met = failing = reported = 0
    for c in checks:
        if not c.has_rule():
            continue
        misses = [s for s in ALL_SOLVERS if c.met(s) is False]
        if quick and c.quick != "assert":
            reported += len(misses)
            continue
        asserted += 1
        met += not misses
        failing += len([s for s in misses if s not in c.known])
        reported += len([s for s in misses if s in c.known])
    return asserted, met, failing, reported


def misses(checks):
    out = []
    for c in checks:
        for s in ALL_SOLVERS:
            if c.met(s) is False:
                out.append((c, s))
    return out


# ---------------------------------------------------------------- the 1:19.85 beach

# The solitary-wave cases in units of the offshore depth: d = 1 m and g =
# 9.81 m/s^2, so that x/d and eta/d read in metres and tau = sqrt(d/g).
COT_BETA = 19.85
G_BEACH = 9.81
TAU = math.sqrt(1.0 / G_BEACH)


def crest_distance(height):
    """X1/d: the crest's distance from the still shoreline at t = 0, where the
    wave's level at the toe of the beach has fallen to H/20."""
    from longwave_results import exact
    return exact.SolitaryBeach(height, 1.0, COT_BETA, G_BEACH).crest


@dataclasses.dataclass
class BeachGrid:
    """A spacing of d/k on the beach's grid: x from 0 (the seaward end) to
    shore + land (m), still shoreline at x = shore; steps of dt_tau tau / k,
    so that the Courant number sqrt(g d) dt / dx is dt_tau whatever k, and a
    time t/tau that is a multiple of 5 lands on a step whenever k is a
    multiple of 5 and dt_tau is 25/32 or 25/64."""
    k: int
    shore: float
    land: float
    dt_tau: float

    @property
    def dx(self):
        return 1.0 / self.k

    @property
    def nodes(self):
        return int(round((self.shore + self.land) * self.k)) + 1

    @property
    def dt(self):
        return self.dt_tau * TAU / self.k

    def step_at(self, t_tau):
        m = t_tau * self.k / self.dt_tau
        if abs(m - round(m)) > 1e-9:
            raise ValueError(f"t/tau = {t_tau} falls between the steps of d/{self.k}")
        return int(round(m))

    def tool_x(self, x_over_d):
        """The tool's x (m) of a point x/d seaward of the still shoreline."""
        return self.shore - np.asarray(x_over_d, dtype=float)

    def sets(self, height, duration_tau):
        return [assign("grid", {"nodes": self.nodes, "dx": self.dx}),
                assign("time", {"dt": self.dt, "steps": self.step_at(duration_tau)}),
                assign("bathymetry", {"kind": "plane_beach", "offshore_depth": 1.0,
                                      "flat_length": self.shore - COT_BETA, "slope": 1.0 / COT_BETA}),
                assign("initial", {"kind": "solitary", "height": float(height),
                                   "crest": self.shore - crest_distance(height), "direction": "right"})]

    def bracketing_gauges(self, name, x):
        """Gauges at the two nodes around x (one where x is a node), whose
        levels interpolate to x."""
        i = (x / self.dx)
        lo, hi = int(math.floor(i + 1e-9)), int(math.ceil(i - 1e-9))
        nodes = sorted({lo, hi})
        return [{"x": n * self.dx, "name": f"{name}_{n}"} for n in nodes]

    def gauge_series(self, result, name, x):
        """(t, level) at x, interpolated between the bracketing gauges."""
        gauges = self.bracketing_gauges(name, x)
        series = [result.gauge(g["name"]) for g in gauges]
        t = series[0][0]
        if len(series) == 1:
            return t, series[0][1]
        x0, x1 = gauges[0]["x"], gauges[1]["x"]
        w = (x - x0) / (x1 - x0)
        return t, (1.0 - w) * series[0][1] + w * series[1][1]


def level_on_points(result, k, grid, x_over_d):
    """The computed level/d of snapshot k at points x/d seaward of the shore."""
    return np.interp(grid.tool_x(x_over_d), result.x(), result.level(k))


def wet_level_on_points(result, k, grid, x_over_d):
    """The same, NaN where the interpolated water depth is below the dry limit
    (for drawing the water alone)."""
    x = grid.tool_x(x_over_d)
    level = np.interp(x, result.x(), result.level(k))
    depth = np.interp(x, result.x(), result.depth(k))
    return np.where(depth > 1e-4, level, np.nan)
