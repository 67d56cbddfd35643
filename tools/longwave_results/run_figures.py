"""Figures of any run folder (a run of the tool, or one of the programs'
folders) drawn from its Dataset, and of a sweep folder drawn from its table."""

import math
import os
import re

import numpy as np

from . import analysis as an
from . import sweep as sw
from .dataset import open_run
from .plotting import GROUND, SIZE, animate, plt, save, water

MAX_FRAMES = 120


def _name(text):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", text).strip("_") or "run"


def _x_scale(x_m):
    """Kilometres for a long grid, metres for a short one."""
    return (1000.0, "km") if x_m[-1] - x_m[0] > 5000.0 else (1.0, "m")


class Run:
    """A run's Dataset in the units of its figures: x in m or km, levels in
    m, velocities in m/s; the nodes that the files skip left out."""

    def __init__(self, folder):
        self.ds = ds = open_run(folder)
        self.title = str(ds.attrs.get("title", os.path.basename(os.path.abspath(folder))))
        self.prefix = _name(os.path.basename(os.path.abspath(folder)))
        eta = ds.eta.values.astype(float)
        self.nodes = np.isfinite(eta).any(axis=0)
        self.scale, self.unit = _x_scale(ds.x.values)
        self.x = ds.x.values[self.nodes] / self.scale
        self.time = ds.time.values
        self.eta = eta[:, self.nodes] / 100.0
        self.bed = ds.bed.values[self.nodes] / 100.0 if "bed" in ds else None
        self.wet = ds.wet.values[:, self.nodes] if "wet" in ds else None
        self.exact = ds.eta_exact.values[:, self.nodes] / 100.0 if "eta_exact" in ds else None

    def surface(self, values):
        """Levels where wet, NaN on dry ground."""
        return np.where(self.wet, values, np.nan) if self.wet is not None else values

    def level_limits(self):
        wet_levels = self.surface(self.eta)
        if self.exact is not None:
            wet_levels = np.concatenate([wet_levels, self.surface(self.exact)])
        top = np.nanmax(wet_levels)
        bottom = np.nanmin(wet_levels)
        if self.bed is not None:
            bottom = min(bottom, float(np.min(self.bed)))
        span = max(top - bottom, 1e-6)
        return bottom - 0.05 * span, top + 0.15 * span


def _ground(ax, run, bottom):
    if run.bed is not None:
        ax.fill_between(run.x, run.bed, bottom, color=GROUND, label="bed")


def run_animation(run, figures, written):
    bottom, top = run.level_limits()
    fig, ax = plt.subplots(figsize=(9, 4.5))
    _ground(ax, run, bottom)
    ax.axhline(0.0, color="0.4", lw=0.8, ls="--", label="still-water level")
    surface = run.surface(run.eta)
    shade = [None]
    if run.exact is not None:
        (exact_line,) = ax.plot(run.x, run.surface(run.exact)[0], color="k", lw=2.0, label="exact")
    (line,) = ax.plot(run.x, surface[0], color="tab:blue", lw=1.4, label="computed" if run.exact is not None
                      else "water level")
    title = ax.set_title("")
    ax.set_xlim(run.x[0], run.x[-1])
    ax.set_ylim(bottom, top)
    ax.set_xlabel(f"x ({run.unit})")
    ax.set_ylabel("elevation above still water (m)")
    ax.legend(loc="upper left", fontsize=8)

    def update(k):
        line.set_ydata(surface[k])
        if run.exact is not None:
            exact_line.set_ydata(run.surface(run.exact)[k])
        if run.bed is not None and run.wet is not None:
            if shade[0] is not None:
                shade[0].remove()
            shade[0] = water(ax, run.x, run.bed, run.eta[k], run.wet[k])
        title.set_text(f"{run.title}: water level, t = {run.time[k]:.6g} s")
        return line, title

    frames = np.unique(np.linspace(0, len(run.time) - 1, min(len(run.time), MAX_FRAMES)).round().astype(int))
    animate(fig, update, frames, figures, f"{run.prefix}_animation.gif", written)


def run_shoreline(run, figures, written):
    ds = run.ds
    if "shoreline_x" not in ds or not np.isfinite(ds.shoreline_x.values).any():
        return
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 6.5), sharex=True)
    for k, side in enumerate(ds.side.values if "side" in ds.coords else ("left", "right")):
        sx = ds.shoreline_x.values[:, k]
        if not np.isfinite(sx).any():
            continue
        top.plot(run.time, sx / run.scale, marker=".", ms=3, label=f"{side} shoreline")
        bottom.plot(run.time, ds.shoreline_z.values[:, k] / 100.0, marker=".", ms=3, label=f"{side} shoreline")
    top.set_ylabel(f"position ({run.unit})")
    bottom.set_ylabel("elevation (m)")
    bottom.axhline(0.0, color="0.4", lw=0.8, ls="--")
    bottom.set_xlabel("time t (s)")
    for ax in (top, bottom):
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    top.set_title(f"{run.title}: shoreline against time (one point per snapshot)")
    save(fig, figures, f"{run.prefix}_shoreline.png", written)


def run_envelope(run, figures, written):
    ds = run.ds
    if "eta_max" in ds:
        highest = ds.eta_max.values[run.nodes] / 100.0
        lowest = ds.eta_min.values[run.nodes] / 100.0
        over = "every step"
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
    bottom, top = run.level_limits()
    fig, ax = plt.subplots(figsize=SIZE)
    _ground(ax, run, bottom)
    ax.plot(run.x, highest, color="tab:red", label="highest level")
    ax.plot(run.x, lowest, color="tab:blue", label="lowest level")
    ax.axhline(0.0, color="0.4", lw=0.8, ls="--", label="still-water level")
    ax.set_xlim(run.x[0], run.x[-1])
    ax.set_ylim(bottom, top)
    ax.set_xlabel(f"x ({run.unit})")
    ax.set_ylabel("water level (m)")
    ax.set_title(f"{run.title}: envelope of the water level over {over}")
    ax.legend(loc="upper left", fontsize=8)
    ax.grid(alpha=0.3)
    save(fig, figures, f"{run.prefix}_envelope.png", written)


def run_gauges(run, figures, written):
    ds = run.ds
    if "gauge_eta" not in ds or ds.sizes.get("gauge", 0) == 0:
        return
    count = ds.sizes["gauge"]
    fig, axes = plt.subplots(count, 2, figsize=(11, 2.6 * count + 1), sharex=True, squeeze=False)
    t = ds.gauge_time.values
    for k in range(count):
        name = str(ds.gauge_name.values[k])
        x = float(ds.gauge_x.values[k])
        axes[k, 0].plot(t, ds.gauge_eta.values[:, k] / 100.0, color="tab:blue", lw=1.0)
        axes[k, 0].set_ylabel("level (m)")
        axes[k, 0].set_title(f"gauge {name} at x = {x / run.scale:.6g} {run.unit}", fontsize=10)
        axes[k, 1].plot(t, ds.gauge_u.values[:, k] / 100.0, color="tab:green", lw=1.0)
        axes[k, 1].set_ylabel("velocity (m/s)")
        for ax in axes[k]:
            ax.grid(alpha=0.3)
    for ax in axes[-1]:
        ax.set_xlabel("time t (s)")
    fig.suptitle(f"{run.title}: gauges")
    save(fig, figures, f"{run.prefix}_gauges.png", written)


def run_exact_difference(run, figures, written):
    if run.exact is None:
        return
    both = run.wet if run.wet is not None else np.ones(run.eta.shape, dtype=bool)
    if run.bed is not None:
        # The exact level stands on the ground where the exact solution is
        # dry: compare where both are wet, by the rule for printed levels.
        both = both & an.wet_mask(run.exact * 100.0, run.bed * 100.0)
    d = np.where(both, np.abs(run.eta - run.exact), np.nan)
    fig, ax = plt.subplots(figsize=SIZE)
    ax.plot(run.time, np.nanmax(d, axis=1), marker="o", ms=3, label="largest |computed - exact|")
    ax.plot(run.time, np.sqrt(np.nanmean(d * d, axis=1)), marker="s", ms=3, label="root-mean-square difference")
    ax.set_xlabel("time t (s)")
    ax.set_ylabel("difference over the nodes both call wet (m)")
    ax.set_title(f"{run.title}: distance of the computed level from the exact one")
    ax.legend()
    ax.grid(alpha=0.3)
    save(fig, figures, f"{run.prefix}_exact_difference.png", written)


def run_figures(folder, figures):
    """Every figure of one run folder; the names written."""
    os.makedirs(figures, exist_ok=True)
    run = Run(folder)
    written = []
    run_animation(run, figures, written)
    run_shoreline(run, figures, written)
    run_envelope(run, figures, written)
    run_gauges(run, figures, written)
    run_exact_difference(run, figures, written)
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
    ax.set_xlabel(key)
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
            ax.set_ylabel(f"run-up R / {theory.scale_label}" if normalised else column)
        what = f"run-up over {theory.scale_label}" if normalised else column
        fig.suptitle(f"sweep {os.path.basename(os.path.abspath(folder))}: {what}{note}")
        save(fig, figures, f"sweep_{'runup_ratio' if normalised else _name(column)}.png", written)
    return written
