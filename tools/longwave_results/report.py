"""Figures, animations and the validation report of one set of results."""

import json
import math
import os

import numpy as np

from . import analysis as an
from .dataset import open_run
from .plotting import SIZE, animate as _animate, plt, save as _save, water as _water
from .readers import read_report_line

# The programs' report speaks the programs' own units: levels in cm, as
# their files print them (open_run presents them in m).
CM_PER_M = 100.0


# ---------------------------------------------------------------- plane beach

def plane_beach(folder, figures, written):
    ds = open_run(folder)
    x = ds.x.values / 1000.0
    level = ds.eta.values.astype(float) * CM_PER_M
    ground = ds.bed.values.astype(float) * CM_PER_M
    times = ds.time.values
    shore = an.highest_wet_node(level, ground)
    shore_elevation = np.where(shore >= 0, ground[np.maximum(shore, 0)], np.nan)
    wet = an.wet_mask(level, ground)
    surface = np.where(wet, level, np.nan)

    # Animation of the surface over the beach.
    fig, ax = plt.subplots(figsize=(9, 4.5))
    ax.fill_between(x, ground, -1100, color="#b8a07e", label="beach")
    ax.axhline(0.0, color="0.4", lw=0.8, ls="--", label="still-water line")
    (line,) = ax.plot(x, surface[0], color="tab:blue", lw=1.6, label="water level")
    water = [_water(ax, x, ground, surface[0], wet[0])]
    title = ax.set_title("")
    ax.set_xlim(0, x[-1])
    ax.set_ylim(-400, 600)
    ax.set_xlabel("distance from the seaward end x (km)")
    ax.set_ylabel("elevation above still water (cm)")
    ax.legend(loc="upper left")

    def update(k):
        line.set_ydata(surface[k])
        water[0].remove()
        water[0] = _water(ax, x, ground, surface[k], wet[k])
        title.set_text(f"plane_beach: water level over the 1:100 beach, t = {times[k]:.0f} s")
        return water[0], line, title

    # Every other snapshot: one frame per 20 s of the run.
    _animate(fig, update, range(1, level.shape[0], 2), figures, "plane_beach_animation.gif", written)

    fig, ax = plt.subplots(figsize=SIZE)
    ax.plot(times, shore_elevation, color="tab:blue")
    ax.axhline(0.0, color="0.4", lw=0.8, ls="--", label="still-water shoreline")
    ax.set_xlabel("time t (s)")
    ax.set_ylabel("elevation of the highest wet node (cm)")
    ax.set_title("plane_beach: shoreline (highest wet node) against time, every 10 s")
    ax.legend()
    ax.grid(alpha=0.3)
    _save(fig, figures, "plane_beach_shoreline.png", written)

    fig, ax = plt.subplots(figsize=SIZE)
    ax.fill_between(x, ground, -1100, color="#b8a07e", label="beach")
    ever_wet = wet.any(axis=0)
    highest = np.where(ever_wet, np.max(np.where(wet, level, -np.inf), axis=0), np.nan)
    lowest = np.where(ever_wet, np.min(np.where(wet, level, np.inf), axis=0), np.nan)
    ax.plot(x, highest, color="tab:red", label="highest level")
    ax.plot(x, lowest, color="tab:blue", label="lowest level")
    ax.axhline(0.0, color="0.4", lw=0.8, ls="--", label="still-water line")
    ax.set_xlim(0, 1.6)
    ax.set_ylim(-500, 500)
    ax.set_xlabel("distance from the seaward end x (km)")
    ax.set_ylabel("water level (cm)")
    ax.set_title("plane_beach: envelope of the water level over the 300 snapshots")
    ax.legend(loc="upper left")
    ax.grid(alpha=0.3)
    _save(fig, figures, "plane_beach_envelope.png", written)

    theory, s = an.runup_ratio_theory(2.0 * math.pi / an.BEACH_PERIOD_S, an.BEACH_LENGTH_CM, an.BEACH_G,
                                      an.BEACH_DEPTH_CM)
    slmax = read_report_line(folder, "SLMAX=")
    runup_snapshots = float(np.nanmax(shore_elevation))
    runup = slmax if slmax is not None else runup_snapshots
    return {
        "runup_cm": runup,
        "runup_source": "SLMAX of the run" if slmax is not None else "highest wet node of the snapshots",
        "runup_snapshots_cm": runup_snapshots,
        "rundown_snapshots_cm": float(np.nanmin(shore_elevation)),
        "runup_ratio": runup / an.BEACH_AMPLITUDE_CM,
        "runup_ratio_theory": theory,
        "s": s,
    }


# ---------------------------------------------------------------- parabolic bay

def parabolic_bay(folder, figures, written):
    ds = open_run(folder)
    x = ds.x.values / 1000.0
    computed, exact = ds.eta.values.astype(float) * CM_PER_M, ds.eta_exact.values.astype(float) * CM_PER_M
    ground = ds.bed.values.astype(float) * CM_PER_M
    # One step is one second: the snapshot's step is its time.
    steps = np.rint(ds.time.values).astype(int)
    c_wet = np.where(an.wet_mask(computed, ground), computed, np.nan)
    e_wet = np.where(an.wet_mask(exact, ground), exact, np.nan)

    fig, axes = plt.subplots(2, 2, figsize=(11, 7), sharex=True, sharey=True)
    for ax, k in zip(axes.flat, (0, 10, 20, 40)):
        ax.fill_between(x, ground / 100.0, -2100, color="#b8a07e")
        _water(ax, x, ground / 100.0, c_wet[k] / 100.0, ~np.isnan(c_wet[k]))
        ax.plot(x, e_wet[k] / 100.0, color="k", lw=2.2, label="exact")
        ax.plot(x, c_wet[k] / 100.0, color="tab:orange", lw=1.2, ls="--", label="computed")
        ax.set_title(f"t = {steps[k]} s")
        ax.set_ylim(-2100, 1400)
        ax.grid(alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("distance from node 1 (km)")
    for ax in axes[:, 0]:
        ax.set_ylabel("level above the datum (m)")
    axes[0, 0].legend(loc="upper center")
    fig.suptitle("parabolic_bay: computed and exact water level over the bay bed")
    _save(fig, figures, "parabolic_bay_snapshots.png", written)

    fig, ax = plt.subplots(figsize=(9, 4.5))
    ax.fill_between(x, ground / 100.0, -2100, color="#b8a07e", label="bay bed")
    (e_line,) = ax.plot(x, e_wet[0] / 100.0, color="k", lw=2.2, label="exact")
    (c_line,) = ax.plot(x, c_wet[0] / 100.0, color="tab:orange", lw=1.2, ls="--", label="computed")
    c_mask = ~np.isnan(c_wet)
    water = [_water(ax, x, ground / 100.0, c_wet[0] / 100.0, c_mask[0])]
    title = ax.set_title("")
    ax.set_ylim(-2100, 1400)
    ax.set_xlabel("distance from node 1 (km)")
    ax.set_ylabel("level above the datum (m)")
    ax.legend(loc="upper center")

    def update(k):
        e_line.set_ydata(e_wet[k] / 100.0)
        c_line.set_ydata(c_wet[k] / 100.0)
        water[0].remove()
        water[0] = _water(ax, x, ground / 100.0, c_wet[k] / 100.0, c_mask[k])
        title.set_text(f"parabolic_bay: computed and exact level, t = {steps[k]} s")
        return water[0], e_line, c_line, title

    _animate(fig, update, range(computed.shape[0]), figures, "parabolic_bay_animation.gif", written, fps=6)

    rows = an.bay_differences(computed, exact, ground)
    fig, ax = plt.subplots(figsize=SIZE)
    ax.plot(steps, [r["largest"] / 100.0 for r in rows], marker="o", ms=3, label="largest |computed - exact|")
    ax.plot(steps, [r["rms"] / 100.0 for r in rows], marker="s", ms=3, label="root-mean-square difference")
    ax.set_xlabel("time t (s)")
    ax.set_ylabel("difference over the wet nodes (m)")
    ax.set_title("parabolic_bay: distance of the computed level from the exact one")
    ax.legend()
    ax.grid(alpha=0.3)
    _save(fig, figures, "parabolic_bay_differences.png", written)

    computed_shores = an.shorelines(computed, ground, x)
    exact_shores = an.shorelines(exact, ground, x)
    return {
        "steps": steps.tolist(),
        "differences": rows,
        "shorelines_computed_km": computed_shores,
        "shorelines_exact_km": exact_shores,
        "largest_relative_l1": max(r["relative_l1"] for r in rows),
    }


# ---------------------------------------------------------------- ocean channel

def ocean_channel(folder, figures, written):
    ds = open_run(folder)
    printed = np.isfinite(ds.eta.values).all(axis=0)
    x = ds.x.values[printed] / 1000.0
    level = ds.eta.values[:, printed].astype(float) * CM_PER_M
    c = an.long_wave_speed_km_s()
    crests = [an.crest(row, x) for row in level]

    fig, axes = plt.subplots(len(an.OCEAN_STEPS), 1, figsize=(10, 9), sharex=True)
    for ax, step, row, (position, height) in zip(axes, an.OCEAN_STEPS, level, crests):
        ax.plot(x, row, color="tab:blue", lw=1.0)
        predicted = an.predicted_crest_km(step)
        ax.axvline(predicted, color="tab:red", lw=1.0, ls="--", label=f"sqrt(g h) crest: {predicted:.0f} km")
        ax.plot([position], [height], "k.", ms=6, label=f"computed crest: {position:.0f} km, {height:.1f} cm")
        ax.set_title(f"after step {step} (t = {step * an.OCEAN_DT_S:.0f} s)", fontsize=10)
        ax.set_ylabel("level (cm)")
        ax.set_ylim(-110, 110)
        ax.legend(loc="upper right", fontsize=8)
        ax.grid(alpha=0.3)
        # Trailing ripples of the scheme's dispersion, enlarged behind the pulse.
        if step > an.OCEAN_STEPS[0]:
            inset = ax.inset_axes([0.70, 0.08, 0.28, 0.45])
            window = (x > position - 600) & (x < position + 150)
            inset.plot(x[window], row[window], color="tab:blue", lw=0.8)
            inset.set_ylim(-8, 8)
            inset.set_title("behind the pulse, ±8 cm", fontsize=7)
            inset.tick_params(labelsize=6)
    axes[-1].set_xlabel("distance from the driven end x (km)")
    fig.suptitle("ocean_channel: the one-period wave crossing the 10 000 km channel")
    _save(fig, figures, "ocean_channel_snapshots.png", written)

    speeds = []
    for k in range(2, len(an.OCEAN_STEPS)):
        dt = (an.OCEAN_STEPS[k] - an.OCEAN_STEPS[k - 1]) * an.OCEAN_DT_S
        speeds.append((crests[k][0] - crests[k - 1][0]) / dt)
    return {
        "steps": list(an.OCEAN_STEPS),
        "crest_km": [p for p, _ in crests],
        "crest_height_cm": [h for _, h in crests],
        "predicted_km": [an.predicted_crest_km(s) for s in an.OCEAN_STEPS],
        "speeds_km_s": speeds,
        "long_wave_speed_km_s": c,
        "lag_s": [(an.predicted_crest_km(s) - p) / c for s, (p, _) in zip(an.OCEAN_STEPS, crests)],
        "scheme_lag_4th_s": an.scheme_phase_lag_s(10000.0, True),
        "scheme_lag_2nd_s": an.scheme_phase_lag_s(10000.0, False),
    }


# ---------------------------------------------------------------- report

def report_text(beach, bay, ocean):
    out = ["# longwave validation report", ""]
    out += ["## plane_beach: maximum run-up", "",
            "Linear long-wave theory for a periodic wave on a plane beach of length L joined to water of",
            "constant depth d (Keller & Keller 1964; Synolakis 1987, J. Fluid Mech. 185):",
            "R / A = 2 / sqrt(J0(s)^2 + J1(s)^2), s = 2 omega L / sqrt(g d).", "",
            "| quantity | computed | theory |", "|---|---|---|",
            f"| s (omega = 2 pi / 600 s, L = 1 km, d = 10 m) | | {beach['s']:.4f} |",
            f"| run-up R ({beach['runup_source']}) | {beach['runup_cm']:.1f} cm | |",
            f"| R / A, A = 100 cm | {beach['runup_ratio']:.3f} | {beach['runup_ratio_theory']:.3f} |",
            f"| highest / lowest shoreline of the snapshots | {beach['runup_snapshots_cm']:.0f} cm / "
            f"{beach['rundown_snapshots_cm']:.0f} cm | |", "",
            "The theory is frictionless and linear; the computation has quadratic bottom friction",
            "(cf = 0.003), which lowers the run-up.", ""]
    out += ["## parabolic_bay: computed level against the exact solution", "",
            "Exact planar oscillation in a parabolic bay (Thacker 1981, J. Fluid Mech. 107). Differences",
            "over the nodes that both call wet; relative L1 = sum|h_c - h_e| / sum|h_e| of the water depth",
            "h = level - ground over the interior nodes (0 where dry). A node",
            "counts as wet where its level stands above its ground by more than the four printed digits",
            "resolve; the shorelines are the first and last such node.", "",
            "| t (s) | largest (cm) | mean (cm) | relative L1 | shore left computed / exact (km) |"
            " shore right computed / exact (km) |", "|---|---|---|---|---|---|"]
    for step, row, cs, es in zip(bay["steps"], bay["differences"], bay["shorelines_computed_km"],
                                 bay["shorelines_exact_km"]):
        out.append(f"| {step} | {row['largest']:.0f} | {row['mean']:.1f} | {row['relative_l1']:.4f} | "
                   f"{cs[0]:.0f} / {es[0]:.0f} | {cs[1]:.0f} / {es[1]:.0f} |")
    out += ["", f"Largest relative L1 difference: {bay['largest_relative_l1']:.4f}.", ""]
    c = ocean["long_wave_speed_km_s"]
    out += ["## ocean_channel: crest position and speed against sqrt(g h)", "",
            f"sqrt(g h) = sqrt(981 cm/s^2 x 4077 m) = {c * 1000:.2f} m/s. The crest is the vertex of a",
            "parabola through the three highest samples; the predicted position is that of a crest that",
            "left the driven end a quarter period (150 s) after the start.", "",
            "| after step | crest (km) | predicted (km) | lag (s) | crest height (cm) |", "|---|---|---|---|---|"]
    for step, p, q, lag, h in zip(ocean["steps"], ocean["crest_km"], ocean["predicted_km"], ocean["lag_s"],
                                  ocean["crest_height_cm"]):
        out.append(f"| {step} | {p:.2f} | {q:.2f} | {lag:.1f} | {h:.2f} |")
    out += ["", "| between steps | crest speed (m/s) | relative to sqrt(g h) |", "|---|---|---|"]
    for k, v in enumerate(ocean["speeds_km_s"]):
        out.append(f"| {ocean['steps'][k + 1]}-{ocean['steps'][k + 2]} | {v * 1000:.2f} | {v / c:.5f} |")
    out += ["", "Phase lag that the dispersion relation of forward-backward stepping on the staggered grid",
            "predicts for a 600 s wave over 10 000 km: "
            f"{ocean['scheme_lag_4th_s']:.1f} s with the fourth-order difference, "
            f"{ocean['scheme_lag_2nd_s']:.0f} s with the second-order one.",
            "The pulse also loses height as the dispersion spreads it into trailing ripples (see the",
            "insets of ocean_channel_snapshots.png).", ""]
    return "\n".join(out)


PROGRAMS = ("plane_beach", "parabolic_bay", "ocean_channel")


def make_all(results, figures):
    os.makedirs(figures, exist_ok=True)
    written = []
    beach = plane_beach(os.path.join(results, "plane_beach"), figures, written)
    bay = parabolic_bay(os.path.join(results, "parabolic_bay"), figures, written)
    ocean = ocean_channel(os.path.join(results, "ocean_channel"), figures, written)
    with open(os.path.join(figures, "report.md"), "w") as f:
        f.write(report_text(beach, bay, ocean))
    written.append("report.md")
    with open(os.path.join(figures, "summary.json"), "w") as f:
        json.dump({"plane_beach": beach, "parabolic_bay": bay, "ocean_channel": ocean}, f, indent=1)
    written.append("summary.json")
    return written
