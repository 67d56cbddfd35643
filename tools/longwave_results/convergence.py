"""A convergence study's folder (`longwave converge`): DIR/convergence.json,
with each level's figures and each quantity's estimate, beside the sweep's
own files; and its figures, each quantity against the spacing with its
extrapolated value and the band of its grid convergence index."""

import json
import math
import os

from .plotting import plt, save
from .run_figures import fitted
from .readers import ResultFileError

STUDY = "convergence.json"
COLOURS = {"runup": "tab:blue", "fv": "tab:red", "sgn": "tab:green", "linear4": "tab:purple"}


def read_study(folder):
    path = os.path.join(folder, STUDY)
    try:
        with open(path) as f:
            study = json.load(f)
    except OSError as e:
        raise ResultFileError(path, None, f"cannot be read ({e.strerror})") from None
    except json.JSONDecodeError as e:
        raise ResultFileError(path, e.lineno, f"not JSON ({e.msg})") from None
    for key in ("quantities", "levels", "estimates"):
        if not isinstance(study.get(key), list):
            raise ResultFileError(path, None, f"expected a list {key!r}")
    return study


def _number(v):
    return float(v) if isinstance(v, (int, float)) else math.nan


def _name(key):
    return "".join(c if c.isalnum() or c in "_.-" else "_" for c in key)


def convergence_figures(folder, figures):
    """One figure per quantity of the study: its value on each level against
    dx (log scale), per solver, with the extrapolated value at dx = 0 and the
    GCI band about the finest level; the names written."""
    study = read_study(folder)
    os.makedirs(figures, exist_ok=True)
    solvers = []
    for level in study["levels"]:
        if level.get("solver") not in solvers:
            solvers.append(level.get("solver"))
    title = os.path.basename(os.path.abspath(folder))
    written = []
    for quantity in study["quantities"]:
        key, unit = quantity["key"], quantity.get("unit", "")
        fig, ax = plt.subplots(figsize=(6.5, 4.6))
        drawn = False
        notes = []
        for solver in solvers:
            levels = [lv for lv in study["levels"] if lv.get("solver") == solver]
            dx = [_number(lv.get("dx_m")) for lv in levels]
            values = [_number(lv.get(key)) for lv in levels]
            points = [(h, v) for h, v in zip(dx, values) if math.isfinite(h) and h > 0 and math.isfinite(v)]
            if not points:
                continue
            colour = COLOURS.get(solver, "k")
            ax.plot([p[0] for p in points], [p[1] for p in points], "o-", color=colour, label=solver)
            drawn = True
            estimate = next((e for e in study["estimates"]
                             if e.get("solver") == solver and e.get("quantity") == key), {})
            extrapolated, band = _number(estimate.get("extrapolated")), _number(estimate.get("band"))
            finest = min(points)
            if math.isfinite(band):
                ax.errorbar([finest[0]], [finest[1]], yerr=[band], color=colour, capsize=5, lw=1.5)
            if math.isfinite(extrapolated):
                ax.axhline(extrapolated, color=colour, ls="--", lw=1,
                           label=f"{solver}: extrapolated {extrapolated:.4g} {unit}")
            notes.append(f"{solver}: {estimate.get('text', 'no estimate')}")
        if not drawn:
            plt.close(fig)
            continue
        ax.set_xscale("log")
        spacings = sorted({_number(lv.get("dx_m")) for lv in study["levels"]} - {math.nan})
        ax.set_xticks(spacings, [f"{h:.4g}" for h in spacings])
        ax.minorticks_off()
        ax.invert_xaxis()
        ax.set_xlabel("dx (m), finer to the right")
        ax.set_ylabel(f"{quantity['name']} ({unit})" if unit else quantity["name"])
        ax.legend(fontsize=7)
        ax.set_title("\n".join([f"{title}: {quantity['name']}"] + [fitted(n, 6.5, 7) for n in notes]), fontsize=7)
        save(fig, figures, f"convergence_{_name(key)}.png", written)
    return written
