#!/usr/bin/env python3
"""Figures, animations and a validation report from the result files.

Usage: python3 tools/figures.py FOLDER FIGURES [--overlay OTHER_RUN]
                                 [--xlim LOW,HIGH] [--ylim LOW,HIGH]

FOLDER is one of:
- the results of the three programs, one folder each (plane_beach,
  parabolic_bay, ocean_channel), as tools/run-programs writes them:
  FIGURES receives their figures, GIF animations, report.md and
  summary.json (the report's numbers);
- one run folder: a run of `longwave run` (results.nc or its text files)
  or one program's folder: its animation, shoreline, envelope, gauges and,
  where the run has one, the distance from the exact solution;
- a sweep folder (sweep.csv and runs/): each summary figure against each
  varied value, with the theory's run-up where there is one;
- a convergence study's folder (`longwave converge`, convergence.json):
  each quantity against the spacing, per solver, with its extrapolated
  value and the band of its grid convergence index.

A run's figures show the range of levels the water takes (the bed below it
out of view); --xlim and --ylim give the ranges instead (x in the figure's
unit, m or km; levels in m), and --overlay draws another run folder over
the run, dashed, to compare the two.
"""

import argparse
import os
import sys

SYSTEM_PYTHON = "/usr/bin/python3"


def _ensure_libraries():
    """numpy, matplotlib, SciPy, xarray and netCDF4 come from Debian's
    packages, which install into the system's interpreter: where another
    python3 comes first on the PATH, run again with the system's one."""
    try:
        import matplotlib  # noqa: F401
        import netCDF4  # noqa: F401
        import numpy  # noqa: F401
        import scipy  # noqa: F401
        import xarray  # noqa: F401
        return
    except ImportError:
        pass
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON) \
            and not os.environ.get("LONGWAVE_FIGURES_REEXEC"):
        os.environ["LONGWAVE_FIGURES_REEXEC"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    sys.exit("figures.py: numpy, matplotlib, scipy, xarray or netCDF4 is missing; "
             "install them with: tools/setup figures")


_ensure_libraries()
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from longwave_results.convergence import STUDY, convergence_figures  # noqa: E402
from longwave_results.dataset import run_setup  # noqa: E402
from longwave_results.readers import ResultFileError  # noqa: E402
from longwave_results.report import PROGRAMS, make_all  # noqa: E402
from longwave_results.run_figures import run_figures, sweep_figures  # noqa: E402
from longwave_results.sweep import TABLE  # noqa: E402


def _run_folder(folder):
    if not os.path.isdir(folder):
        raise ResultFileError(folder, None, "no such folder")
    if not os.path.isfile(os.path.join(folder, "results.nc")):
        run_setup(folder)  # names what the folder lacks


def draw(folder, figures, overlay=None, xlim=None, ylim=None):
    """The figures of whatever FOLDER holds; the names written."""
    # A study is a sweep too: its own figures first.
    if os.path.isfile(os.path.join(folder, STUDY)):
        return convergence_figures(folder, figures)
    if os.path.isfile(os.path.join(folder, TABLE)):
        return sweep_figures(folder, figures)
    if any(os.path.isdir(os.path.join(folder, program)) for program in PROGRAMS):
        return make_all(folder, figures)
    _run_folder(folder)
    if overlay is not None:
        _run_folder(overlay)
    return run_figures(folder, figures, overlay, xlim, ylim)


def _limits(text):
    try:
        low, high = (float(v) for v in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected LOW,HIGH (two numbers), got {text!r}") from None
    if not low < high:
        raise argparse.ArgumentTypeError(f"expected LOW below HIGH, got {text!r}")
    return low, high


def main(argv):
    parser = argparse.ArgumentParser(prog="figures.py", usage=__doc__.split("\n\n")[1].removeprefix("Usage: "))
    parser.add_argument("folder")
    parser.add_argument("figures")
    parser.add_argument("--overlay", metavar="OTHER_RUN")
    parser.add_argument("--xlim", type=_limits, metavar="LOW,HIGH")
    parser.add_argument("--ylim", type=_limits, metavar="LOW,HIGH")
    # A range that starts below zero ("-1,1") is the option's value, not an option.
    words = []
    for word in argv[1:]:
        if words and words[-1] in ("--xlim", "--ylim") and word.startswith("-"):
            words[-1] += "=" + word
        else:
            words.append(word)
    args = parser.parse_args(words)
    try:
        written = draw(args.folder, args.figures, args.overlay, args.xlim, args.ylim)
    except ResultFileError as e:
        sys.stderr.write(f"figures.py: {e}\n")
        return 1
    for name in written:
        print(os.path.join(args.figures, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
