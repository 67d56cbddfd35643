"""Figures of any run folder (a run of the tool, or one of the programs'
folders) drawn from its Dataset, and of a sweep folder drawn from its table."""

import math
import os
import re
import textwrap

import numpy as np

from . import analysis as an
from . import sweep as sw
from .dataset import open_run
from .readers import ResultFileError
from .plotting import GROUND, SIZE, animate, plt, save, water

MAX_FRAMES = 120


def _name(text):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text).strip("_") or "run"


def _x_scale(x_m):
    """Kilometres for a long grid, metres for a short one."""
    return (1000.0, "km") if x_m[-1] - x_m[0] > 5000.0 else (1.0, "m")


UNIT_FACTORS = {"m": 1.0, "cm": 0.01, "m s-1": 1.0, "m/s": 1.0, "cm s-1": 0.01, "cm/s": 0.01}


def si(variable):
    """A variable's values in metres (or metres per second), converted by
    the units the dataset gives it: results.nc and open_run name them."""
    units = variable.attrs.get("units", "m")
    if units not in UNIT_FACTORS:
        raise ResultFileError(variable.name, None, f"expected units of m, cm, m s-1 or cm s-1, found {units!r}")
    return variable.values.astype(float) * UNIT_FACTORS[units]


def fitted(text, figure_width_in, fontsize=10):
    """A title wrapped to the width of its figure."""
    per_line = max(30, int(figure_width_in * 130 / fontsize))
    return textwrap.fill(text, per_line)


class Run:
    """A run's Dataset in the units of its figures: x in m or km, levels in
    m, velocities in m/s; the nodes that the files skip left out."""

    def __init__(self, folder):
        self.ds = ds = open_run(folder)
        self.folder = folder
        self.title = str(ds.attrs.get("title", os.path.basename(os.path.abspath(folder))))
        # A run that did not complete says so in every title, with the time
        # it stopped at.
        self.stopped_at = ds.attrs.get("stopped_at_time") if ds.attrs.get("status_note") else None
        if ds.attrs.get("status_note"):
            self.title += " (" + str(ds.attrs["status_note"]).split(":")[0] + ")"
        self.prefix = _name(os.path.basename(os.path.abspath(folder)))
        model = str(ds.attrs.get("longwave_model", "")).split(":")[0]
        # In a legend beside another run: the folder, and the solver.
        self.label = os.path.basename(os.path.abspath(folder)) + (f" ({model})" if model else "")
        eta = si(ds.eta)
        self.nodes = np.isfinite(eta).any(axis=0)
        self.scale, self.unit = _x_scale(ds.x.values)
        # The nodes' physical abscissae (a grid of unequal cells: its
        # centres), named r on a radial grid.
        self.x = ds.x.values[self.nodes] / self.scale
        self.axis = "r" if ds.attrs.get("geometry") == "radial" else "x"
        self.time = ds.time.values
        self.eta = eta[:, self.nodes]
        self.bed = si(ds.bed)[self.nodes] if "bed" in ds else None
        self.wet = ds.wet.values[:, self.nodes] if "wet" in ds else None
        self.exact = si(ds.eta_exact)[:, self.nodes] if "eta_exact" in ds else None

    def surface(self, values):
        """Levels where wet, NaN on dry ground."""
        return np.where(self.wet, values, np.nan) if self.wet is not None else values

    def water_levels(self):
        levels = [self.surface(self.eta)]
        if self.exact is not None:
            levels.append(self.surface(self.exact))
        return np.concatenate([v.ravel() for v in levels])

    def level_limits(self, others=(), ylim=None):
        """The levels the water takes, with a margin, so that a metre-high
        wave over a deep bed is not two flat lines: the bed below the
        lowest water is left out of view."""
        if ylim is not None:
            return ylim
        levels = np.concatenate([self.water_levels()] + [o.water_levels() for o in others])
        levels = levels[np.isfinite(levels)]
        if levels.size == 0:
            levels = self.bed if self.bed is not None else np.zeros(1)
        top, bottom = float(np.max(levels)), float(np.min(levels))
        span = max(top - bottom, 1e-3)
        return bottom - 0.3 * span, top + 0.3 * span

    def at(self, t):
        """The snapshot nearest time t."""
        return int(np.argmin(np.abs(self.time - t)))


def _ground(ax, run, bottom):
    if run.bed is not None:
        ax.fill_between(run.x, run.bed, bottom, color=GROUND, label="bed")


def _x_limits(run, xlim):
    return xlim if xlim is not None else (run.x[0], run.x[-1])


def run_animation(run, figures, written, overlay=None, xlim=None, ylim=None):
    others = [overlay] if overlay is not None else []
    bottom, top = run.level_limits(others, ylim)
    fig, ax = plt.subplots(figsize=(9, 4.5))
    _ground(ax, run, bottom - (top - bottom))
    ax.axhline(0.0, color="0.4", lw=0.8, ls="--", label="still-water level")
    surface = run.surface(run.eta)
    exact_line = other_line = None
    if run.exact is not None:
        (exact_line,) = ax.plot(run.x, run.surface(run.exact)[0], color="k", lw=2.0, label="exact")
    (line,) = ax.plot(run.x, surface[0], color="tab:blue", lw=1.4,
                      label=run.label if overlay is not None else "computed" if run.exact is not None
                      else "water level")
    if overlay is not None:
        (other_line,) = ax.plot(overlay.x * overlay.scale / run.scale, overlay.surface(overlay.eta)[0],
                                color="tab:red", lw=1.2, ls="--", label=overlay.label)
    title = ax.set_title("", fontsize=10)
    ax.set_xlim(*_x_limits(run, xlim))
    ax.set_ylim(bottom, top)
    ax.set_xlabel(f"{run.axis} ({run.unit})")
    ax.set_ylabel("elevation above still water (m)")
    ax.legend(loc="upper left", fontsize=8)
    ax.grid(alpha=0.3)
    heading = fitted(run.title + (f" against {overlay.label}" if overlay is not None else ""), 9)
    shade = [None]

    def update(k):
        artists = []
        if run.bed is not None and run.wet is not None:
            if shade[0] is not None:
                shade[0].remove()
            shade[0] = water(ax, run.x, run.bed, run.eta[k], run.wet[k])
            artists.append(shade[0])
        line.set_ydata(surface[k])
        artists.append(line)
        if exact_line is not None:
            exact_line.set_ydata(run.surface(run.exact)[k])
            artists.append(exact_line)
        if other_line is not None:
            j = overlay.at(run.time[k])
            other_line.set_ydata(overlay.surface(overlay.eta)[j])
            artists.append(other_line)
        title.set_text(f"{heading}\nwater level at t = {run.time[k]:.6g} s")
        artists.append(title)
        return artists

    frames = np.unique(np.linspace(0, len(run.time) - 1, min(len(run.time), MAX_FRAMES)).round().astype(int))
    animate(fig, update, frames, figures, f"{run.prefix}_animation.gif", written)


def shoreline_series(run):
    """(name, t, x, z) of each shoreline to draw: the landward one from the
    run-up series the run wrote at every record (whose highest point is the
    run's run-up), the other side's from the snapshots."""
    ds = run.ds
    series = []
    landward = None
    if "runup_x" in ds and np.isfinite(ds.runup_x.values).any():
        # The run's rule: the landward side is the end whose ground is the higher.
        if "bed" in ds:
            landward = "right" if ds.bed.values[-1] >= ds.bed.values[0] else "left"
        series.append((f"{landward or 'landward'} shoreline, every record", ds.runup_time.values, ds.runup_x.values,
                       si(ds.runup_z)))
    if "shoreline_x" in ds and np.isfinite(ds.shoreline_x.values).any():
        sides = ds.side.values if "side" in ds.coords else ("left", "right")
        x, z = ds.shoreline_x.values, si(ds.shoreline_z)
        for k, side in enumerate(sides):
            if np.isfinite(x[:, k]).any() and (not series or (landward is not None and side != landward)):
                series.append((f"{side} shoreline, each snapshot", ds.time.values, x[:, k], z[:, k]))
    return series


def run_shoreline(run, figures, written, overlay=None, xlim=None, ylim=None):
    series = shoreline_series(run)
    if not series:
        return
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 6.5), sharex=True)
    runs = [(run, "-", f" ({run.label})" if overlay is not None else "")]
    if overlay is not None:
        runs.append((overlay, "--", f" ({overlay.label})"))
    for r, style, label in runs:
        for name, t, sx, sz in shoreline_series(r):
            dense = len(t) > 200
            top.plot(t, sx / run.scale, ls=style, marker="" if dense else ".", ms=3, label=f"{name}{label}")
            bottom.plot(t, sz, ls=style, marker="" if dense else ".", ms=3, label=f"{name}{label}")
    top.set_ylabel(f"position {run.axis} ({run.unit})")
    bottom.set_ylabel("elevation above still water (m)")
    bottom.axhline(0.0, color="0.4", lw=0.8, ls="--")
    bottom.set_xlabel("time t (s)")
    if ylim is not None:
        bottom.set_ylim(*ylim)
    for ax in (top, bottom):
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    top.set_title(fitted(f"{run.title}: shoreline against time", 10), fontsize=10)
    save(fig, figures, f"{run.prefix}_shoreline.png", written)


def _envelope(run):
    ds = run.ds
    if "eta_max" in ds:
        highest = si(ds.eta_max)[run.nodes]
        lowest = si(ds.eta_min)[run.nodes]
        over = "every step" if run.stopped_at is None else f"every step to t = {run.stopped_at:.6g} s"
        if run.bed is not None:
            never_wet = (highest == run.bed) & (lowest == run.bed)
            highest = np.where(never_wet, np.nan, highest)
            lowest = np.where(never_wet, np.nan, lowest)
    else:
        surface = run.surface(run.eta)
        seen = np.isfinite(surface).any(axis=0)
        highest = np.where(seen, np.nanmax(np.where(np.isfinite(surface), surface, -np.inf), axis=0), np.nan)
        lowest = np.where(seen, np.nanmin(np.where(np.isfinite(surface), surface, np.inf), axis=0), np.nan)
        over = f"the {len(run.time)} snapshots"
    return highest, lowest, over


def run_envelope(run, figures, written, overlay=None, xlim=None, ylim=None):
    highest, lowest, over = _envelope(run)
    if ylim is None:
        levels = np.concatenate([highest, lowest] + (list(_envelope(overlay)[:2]) if overlay is not None else []))
        levels = levels[np.isfinite(levels)]
        if levels.size:
            span = max(float(levels.max() - levels.min()), 1e-3)
            ylim = (float(levels.min()) - 0.3 * span, float(levels.max()) + 0.3 * span)
    bottom, top = run.level_limits((), ylim)
    fig, ax = plt.subplots(figsize=SIZE)
    _ground(ax, run, bottom - (top - bottom))
    ax.plot(run.x, highest, color="tab:red", label="highest level")
    ax.plot(run.x, lowest, color="tab:blue", label="lowest level")
    if overlay is not None:
        o_high, o_low, _ = _envelope(overlay)
        ax.plot(overlay.x * overlay.scale / run.scale, o_high, color="tab:red", ls="--", lw=1.0,
                label=f"highest level ({overlay.label})")
        ax.plot(overlay.x * overlay.scale / run.scale, o_low, color="tab:blue", ls="--", lw=1.0,
                label=f"lowest level ({overlay.label})")
    ax.axhline(0.0, color="0.4", lw=0.8, ls="--", label="still-water level")
    ax.set_xlim(*_x_limits(run, xlim))
    ax.set_ylim(bottom, top)
    ax.set_xlabel(f"{run.axis} ({run.unit})")
    ax.set_ylabel("water level above still water (m)")
    ax.set_title(fitted(f"{run.title}: envelope of the water level over {over}", SIZE[0]), fontsize=10)
    ax.legend(loc="upper left", fontsize=8)
    ax.grid(alpha=0.3)
    save(fig, figures, f"{run.prefix}_envelope.png", written)


def run_gauges(run, figures, written, overlay=None, xlim=None, ylim=None):
    ds = run.ds
    if "gauge_eta" not in ds or ds.sizes.get("gauge", 0) == 0:
        return
    count = ds.sizes["gauge"]
    fig, axes = plt.subplots(count, 2, figsize=(11, 2.6 * count + 1), sharex=True, squeeze=False)
    t = ds.gauge_time.values
    level, velocity = si(ds.gauge_eta), si(ds.gauge_u)
    other = overlay.ds if overlay is not None and "gauge_eta" in overlay.ds else None
    for k in range(count):
        name = str(ds.gauge_name.values[k])
        x = float(ds.gauge_x.values[k])
        axes[k, 0].plot(t, level[:, k], color="tab:blue", lw=1.0, label=run.label if other is not None else None)
        axes[k, 0].set_ylabel("level (m)")
        axes[k, 0].set_title(f"gauge {name} at {run.axis} = {x / run.scale:.6g} {run.unit}", fontsize=10)
        axes[k, 1].plot(t, velocity[:, k], color="tab:green", lw=1.0)
        axes[k, 1].set_ylabel("velocity (m/s)")
        if other is not None and name in list(other.gauge_name.values):
            j = list(other.gauge_name.values).index(name)
            axes[k, 0].plot(other.gauge_time.values, si(other.gauge_eta)[:, j], color="tab:red", ls="--", lw=1.0,
                            label=overlay.label)
            axes[k, 1].plot(other.gauge_time.values, si(other.gauge_u)[:, j], color="tab:red", ls="--", lw=1.0)
            axes[k, 0].legend(fontsize=7)
        if ylim is not None:
            axes[k, 0].set_ylim(*ylim)
        for ax in axes[k]:
            ax.grid(alpha=0.3)
    for ax in axes[-1]:
        ax.set_xlabel("time t (s)")
    fig.suptitle(fitted(f"{run.title}: gauges", 11, 12))
    save(fig, figures, f"{run.prefix}_gauges.png", written)


def run_exact_difference(run, figures, written, overlay=None, xlim=None, ylim=None):
    if run.exact is None:
        return
    both = run.wet if run.wet is not None else np.ones(run.eta.shape, dtype=bool)
    if run.bed is not None:
        # The exact level stands on the ground where the exact solution is
        # dry: compare where both are wet, by the rule for printed levels
        # (in cm).
        both = both & an.wet_mask(run.exact * 100.0, run.bed * 100.0)
    d = np.where(both, np.abs(run.eta - run.exact), np.nan)
    fig, ax = plt.subplots(figsize=SIZE)
    ax.plot(run.time, np.nanmax(d, axis=1), marker="o", ms=3, label="largest |computed - exact|")
    ax.plot(run.time, np.sqrt(np.nanmean(d * d, axis=1)), marker="s", ms=3, label="root-mean-square difference")
    ax.set_xlabel("time t (s)")
    ax.set_ylabel("difference over the nodes both call wet (m)")
    ax.set_title(fitted(f"{run.title}: distance of the computed level from the exact one", SIZE[0]), fontsize=10)
    ax.legend()
    ax.grid(alpha=0.3)
    save(fig, figures, f"{run.prefix}_exact_difference.png", written)


def run_figures(folder, figures, overlay=None, xlim=None, ylim=None):
    """Every figure of one run folder; the names written. overlay: another
    run folder drawn over it; xlim, ylim: (low, high) in the figure's units
    of x (m or km) and of levels (m), in place of the ranges that fit the
    water."""
    os.makedirs(figures, exist_ok=True)
    run = Run(folder)
    other = Run(overlay) if overlay is not None else None
    written = []
    for draw in (run_animation, run_shoreline, run_envelope, run_gauges, run_exact_difference):
        draw(run, figures, written, other, xlim, ylim)
    return written


# ---------------------------------------------------------------- sweeps

def _positions(values):
    """Numeric values as they are; texts at 0, 1, ... in order of appearance."""
    if all(isinstance(v, float) for v in values):
        return np.array(values, dtype=float), None
    labels = list(dict.fromkeys(str(v) for v in values))
    return np.array([labels.index(str(v)) for v in values], dtype=float), labels


def _groups(table, rows, key):
    """Rows grouped by the values of the other varied keys."""
    others = [k for k in table.varied if k != key]
    groups = {}
    for r in rows:
        groups.setdefault(tuple(table.values[k][r] for k in others), []).append(r)
    return others, groups


def _group_label(others, values):
    return ", ".join(f"{k} = {v:g}" if isinstance(v, float) else f"{k} = {v}" for k, v in zip(others, values))


LEGEND_GROUPS = 8

# The unit of each scenario key that a sweep may vary (docs/scenarios.md).
KEY_UNITS = {
    "model.g": "m s-2", "model.dry_limit": "m", "model.cfl": "1", "model.order": "1",
    "model.shoreline_passes": "1", "grid.nodes": "1", "grid.dx": "m", "time.dt": "s", "time.steps": "1",
    "time.duration": "s", "bathymetry.offshore_depth": "m", "bathymetry.flat_length": "m",
    "bathymetry.slope": "1", "bathymetry.centre_depth": "m", "bathymetry.half_width": "m",
    "bathymetry.centre": "m", "bathymetry.depth": "m", "initial.level": "m", "initial.height": "m",
    "initial.crest": "m", "initial.amplitude": "m", "friction.cf": "1", "friction.n": "s m-1/3",
    "friction.min_depth": "m", "output.extremes_after": "s",
}
for _end in ("left", "right"):
    KEY_UNITS.update({f"{_end}.amplitude": "m", f"{_end}.period": "s", f"{_end}.periods": "1"})

# Words of the summary's columns, by the unit their names end in.
COLUMN_WORDS = {"max_courant": "largest Courant number (1)"}
COLUMN_UNITS = (("_m_s", "m/s"), ("_time_s", "s"), ("_s", "s"), ("_m", "m"))


def axis_label(name):
    """A varied key or a summary column with its unit: left.period (s),
    highest wet level (m)."""
    if name in COLUMN_WORDS:
        return COLUMN_WORDS[name]
    if name in KEY_UNITS:
        return f"{name} ({KEY_UNITS[name]})"
    for suffix, unit in COLUMN_UNITS:
        if name.endswith(suffix):
            words = name[: -len(suffix)] + ("_time" if suffix == "_time_s" else "")
            return f"{words.replace('_', ' ')} ({unit})"
    return name


def _sweep_panel(ax, table, rows, key, column, theory, normalised):
    """One summary figure against one varied key: a line per combination of
    the other varied values, the theory's curve for each, and a mark at the
    values where a run failed."""
    x, labels = _positions(table.values[key])
    others, groups = _groups(table, rows, key)
    named = len(groups) <= LEGEND_GROUPS
    theory_drawn = False
    for g, (values, members) in enumerate(groups.items()):
        colour = f"C{g % 10}"
        members = sorted(members, key=lambda r: x[r])
        y = np.array([table.values[column][r] for r in members])
        scenarios = [table.scenarios.get(table.runs[r]) for r in members]
        if normalised:
            y = np.array([v / theory.scale(s) if s is not None else math.nan for v, s in zip(y, scenarios)])
        ax.plot(x[members], y, marker="o", ms=4, color=colour, lw=1.0,
                label=(_group_label(others, values) or "computed") if named else None)
        base = next((s for s in scenarios if s is not None), None)
        if theory is not None and base is not None and labels is None and len(members) > 0:
            dense = np.linspace(x[members].min(), x[members].max(), 200) if len(members) > 1 else x[members]
            curve = sw.theory_curve(theory, base, key, dense)
            if normalised:
                curve = curve / np.array([theory.scale(sw.set_key(base, key, float(v))) for v in dense])
            if np.isfinite(curve).any():
                ax.plot(dense, curve, color=colour, ls="--", lw=1.2,
                        label=theory.label if not theory_drawn else None)
                theory_drawn = True
    failed = sorted({x[r] for r in range(len(table.runs)) if r not in set(rows)})
    for k, v in enumerate(failed):
        ax.axvline(v, color="tab:red", lw=0.8, ls=":", label="a failed run" if k == 0 else None)
    if not named:
        ax.set_title(f"one line per value of {', '.join(others)}", fontsize=8)
    if labels is not None:
        ax.set_xticks(range(len(labels)))
        ax.set_xticklabels(labels, rotation=30, fontsize=8)
    ax.set_xlabel(axis_label(key))
    ax.grid(alpha=0.3)
    ax.legend(fontsize=7)


def sweep_figures(folder, figures):
    """Each summary figure of a sweep against each varied value, with the
    theory's run-up where the scenario has one; the names written."""
    os.makedirs(figures, exist_ok=True)
    table = sw.read_sweep(folder)
    rows = table.completed()
    failed = len(table.runs) - len(rows)
    note = f" ({failed} of {len(table.runs)} runs failed)" if failed else ""
    first = next((table.scenarios[table.runs[r]] for r in rows if table.runs[r] in table.scenarios), None)
    theory = sw.runup_theory(first) if first is not None else None
    keys = table.varied or ["run"]
    written = []
    plots = [(column, False) for column in table.summaries]
    if theory is not None and sw.RUNUP in table.summaries:
        plots.append((sw.RUNUP, True))
    for column, normalised in plots:
        fig, axes = plt.subplots(1, len(keys), figsize=(5.5 * len(keys) + 1, 4.8), squeeze=False)
        for ax, key in zip(axes[0], keys):
            _sweep_panel(ax, table, rows, key, column, theory if column == sw.RUNUP else None, normalised)
            ax.set_ylabel(f"run-up R / {theory.scale_label} (1)" if normalised else axis_label(column))
        what = f"run-up over {theory.scale_label}" if normalised else axis_label(column)
        fig.suptitle(fitted(f"sweep {os.path.basename(os.path.abspath(folder))}: {what}{note}",
                            5.5 * len(keys) + 1, 12))
        save(fig, figures, f"sweep_{'runup_ratio' if normalised else _name(column)}.png", written)
    return written
