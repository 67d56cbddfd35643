#!/usr/bin/env python3
"""Figures, animations and a validation report from the result files.

Usage: python3 tools/figures.py RESULTS FIGURES

RESULTS holds one folder per program (plane_beach, parabolic_bay,
ocean_channel), as tools/run-programs writes them. FIGURES receives PNG
figures, GIF animations, report.md and summary.json (the report's numbers).
"""

import os
import sys

SYSTEM_PYTHON = "/usr/bin/python3"


def _ensure_libraries():
    """numpy and matplotlib come from Debian's packages, which install into
    the system's interpreter: where another python3 comes first on the PATH,
    run again with the system's one."""
    try:
        import matplotlib  # noqa: F401
        import numpy  # noqa: F401
        return
    except ImportError:
        pass
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON) \
            and not os.environ.get("LONGWAVE_FIGURES_REEXEC"):
        os.environ["LONGWAVE_FIGURES_REEXEC"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    sys.exit("figures.py: numpy and matplotlib are missing; install them with: tools/setup figures")


_ensure_libraries()
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from longwave_results.report import make_all  # noqa: E402
from longwave_results.readers import ResultFileError  # noqa: E402


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        written = make_all(argv[1], argv[2])
    except ResultFileError as e:
        sys.stderr.write(f"figures.py: {e}\n")
        return 1
    for name in written:
        print(os.path.join(argv[2], name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
