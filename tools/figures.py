#!/usr/bin/env python3
"""Figures, animations and a validation report from the result files.

Usage: python3 tools/figures.py FOLDER FIGURES

FOLDER is one of:
- the results of the three programs, one folder each (plane_beach,
  parabolic_bay, ocean_channel), as tools/run-programs writes them:
  FIGURES receives their figures, GIF animations, report.md and
  summary.json (the report's numbers);
- one run folder: a run of `longwave run` (results.nc or its text files)
  or one program's folder: its animation, shoreline, envelope, gauges and,
  where the run has one, the distance from the exact solution;
- a sweep folder (sweep.csv and runs/): each summary figure against each
  varied value, with the theory's run-up where there is one.
"""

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

from longwave_results.dataset import run_setup  # noqa: E402
from longwave_results.readers import ResultFileError  # noqa: E402
from longwave_results.report import PROGRAMS, make_all  # noqa: E402
from longwave_results.run_figures import run_figures, sweep_figures  # noqa: E402
from longwave_results.sweep import TABLE  # noqa: E402


def draw(folder, figures):
    """The figures of whatever FOLDER holds; the names written."""
    if os.path.isfile(os.path.join(folder, TABLE)):
        return sweep_figures(folder, figures)
    if any(os.path.isdir(os.path.join(folder, program)) for program in PROGRAMS):
        return make_all(folder, figures)
    if not os.path.isdir(folder):
        raise ResultFileError(folder, None, "no such folder")
    if not os.path.isfile(os.path.join(folder, "results.nc")):
        run_setup(folder)  # names what the folder lacks
    return run_figures(folder, figures)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        written = draw(argv[1], argv[2])
    except ResultFileError as e:
        sys.stderr.write(f"figures.py: {e}\n")
        return 1
    for name in written:
        print(os.path.join(argv[2], name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
