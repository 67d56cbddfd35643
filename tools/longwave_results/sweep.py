"""A sweep folder: DIR/sweep.csv (one row per run: run number, the varied
values, status, message, summary figures) and DIR/runs/NNNN/ with each run's
resolved scenario; and the theory that a run's scenario has for its run-up.

The table is read by its header, so that the columns may come in any order
and number: the varied keys are the columns between `run` and `status` (or,
without a status column, the dotted names), the summary figures the numeric
columns after them.
"""

import copy
import csv
import math
import os
import tomllib

import numpy as np

from . import exact
from .readers import ResultFileError

TABLE = "sweep.csv"
RUNS = "runs"
FAILED = ("fail", "error", "refused", "unstable", "nan")
RUNUP = "runup_m"


class Sweep:
    def __init__(self, folder, runs, varied, summaries, values, status, scenarios):
        self.folder = folder
        self.runs = runs            # run numbers, in table order
        self.varied = varied        # varied keys
        self.summaries = summaries  # summary figures
        self.values = values        # column name -> list of cells (float where numeric, else text)
        self.status = status        # list of texts ("" where the table has none)
        self.scenarios = scenarios  # run number -> resolved scenario (dict), where its folder holds one

    def completed(self):
        """Row indices of the runs that did not fail."""
        return [k for k, s in enumerate(self.status) if not s.strip().lower().startswith(FAILED)]

    def numeric(self, column):
        return all(isinstance(v, float) for v in self.values[column])


def _cell(text):
    """A number, NaN for an empty cell (a figure the run never met), else the text."""
    if not text.strip():
        return math.nan
    try:
        return float(text)
    except ValueError:
        return text.strip()


def _scenario(path):
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as e:
        raise ResultFileError(path, None, f"not a readable scenario ({e})") from None


def read_sweep(folder):
    path = os.path.join(folder, TABLE)
    if not os.path.isfile(path):
        raise ResultFileError(path, None, "the file is missing")
    with open(path, newline="") as f:
        rows = [row for row in csv.reader(f) if row and any(cell.strip() for cell in row)]
    if not rows:
        raise ResultFileError(path, None, "the file is empty")
    header = [name.strip() for name in rows[0]]
    lower = [name.lower() for name in header]
    for number, row in enumerate(rows[1:], start=2):
        if len(row) != len(header):
            raise ResultFileError(path, number, f"expected {len(header)} columns as in the header, found {len(row)}")
    run_column = lower.index("run") if "run" in lower else 0
    status_column = lower.index("status") if "status" in lower else None
    if status_column is not None and status_column > run_column:
        varied = header[run_column + 1:status_column]
        rest = [h for k, h in enumerate(header) if k > status_column]
    else:
        varied = [h for k, h in enumerate(header) if k != run_column and "." in h]
        rest = [h for k, h in enumerate(header) if k != run_column and k != status_column and h not in varied]
    values = {h: [_cell(row[k]) for row in rows[1:]] for k, h in enumerate(header)}
    try:
        runs = [int(float(v)) for v in values[header[run_column]]]
    except ValueError:
        raise ResultFileError(path, None, f"expected run numbers in the column {header[run_column]!r}") from None
    status = [str(v) for v in values[header[status_column]]] if status_column is not None else [""] * len(runs)
    # A summary figure is a column of numbers, empty where a run has none.
    summaries = [h for h in rest if h.lower() != "message"
                 and all(isinstance(v, float) for v in values[h])
                 and any(math.isfinite(v) for v in values[h])]
    scenarios = {}
    runs_folder = os.path.join(folder, RUNS)
    if os.path.isdir(runs_folder):
        for name in os.listdir(runs_folder):
            scenario = os.path.join(runs_folder, name, "scenario.toml")
            if name.isdigit() and os.path.isfile(scenario):
                scenarios[int(name)] = _scenario(scenario)
    return Sweep(folder, runs, varied, summaries, values, status, scenarios)


def set_key(scenario, dotted, value):
    """A copy of the scenario with the dotted key set."""
    out = copy.deepcopy(scenario)
    table = out
    parts = dotted.split(".")
    for part in parts[:-1]:
        table = table.setdefault(part, {})
    table[parts[-1]] = value
    return out


def _get(scenario, dotted, default=None):
    value = scenario
    for part in dotted.split("."):
        if not isinstance(value, dict) or part not in value:
            return default
        value = value[part]
    return value


class Theory:
    """The run-up that a theory gives a scenario, and what it is measured by."""

    def __init__(self, label, scale_label, runup, scale):
        self.label = label
        self.scale_label = scale_label  # "a" or "d"
        self.runup = runup              # scenario -> run-up (m) or None
        self.scale = scale              # scenario -> the length the run-up is measured by (m)


def _plane_beach(scenario):
    if _get(scenario, "bathymetry.kind") != "plane_beach":
        return None
    depth, slope = _get(scenario, "bathymetry.offshore_depth"), _get(scenario, "bathymetry.slope")
    if not isinstance(depth, (int, float)) or not isinstance(slope, (int, float)) or depth <= 0 or slope <= 0:
        return None
    return float(depth), float(slope)


def _sine_runup(scenario):
    beach = _plane_beach(scenario)
    if beach is None or _get(scenario, "left.kind") != "sine":
        return None
    depth, slope = beach
    period, amplitude = _get(scenario, "left.period"), _get(scenario, "left.amplitude")
    if not isinstance(period, (int, float)) or not isinstance(amplitude, (int, float)) or period <= 0:
        return None
    ratio, _ = exact.linear_runup_ratio(period, depth / slope, depth, float(_get(scenario, "model.g", exact.G)))
    return amplitude * ratio


def _solitary_runup(scenario):
    beach = _plane_beach(scenario)
    if beach is None or _get(scenario, "initial.kind") != "solitary":
        return None
    depth, slope = beach
    height = _get(scenario, "initial.height")
    if not isinstance(height, (int, float)) or height <= 0:
        return None
    return depth * float(exact.solitary_runup_law(height / depth, 1.0 / slope))


SINE = Theory("frictionless linear theory, 2 / sqrt(J0(s)^2 + J1(s)^2)", "a", _sine_runup,
              lambda s: float(_get(s, "left.amplitude")))
SOLITARY = Theory("frictionless run-up law, 2.831 sqrt(cot beta) (H/d)^(5/4)", "d", _solitary_runup,
                  lambda s: float(_get(s, "bathymetry.offshore_depth")))


def runup_theory(scenario):
    """The theory for the run-up of this scenario, or None."""
    for theory in (SINE, SOLITARY):
        value = theory.runup(scenario)
        if value is not None and math.isfinite(value):
            return theory
    return None


def theory_curve(theory, scenario, key, values):
    """Run-up (m) by the theory along values of the varied key, the other
    values as in the scenario; NaN where the theory does not apply."""
    out = []
    for v in values:
        r = theory.runup(set_key(scenario, key, float(v)))
        out.append(math.nan if r is None else r)
    return np.array(out)
