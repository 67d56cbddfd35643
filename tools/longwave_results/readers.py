"""Readers of the result files: every file into arrays, with a clear error
for a file that is missing, truncated or not of the expected shape.

Lines end in CR LF. Snapshots follow one another without headers; they are
told apart by their line counts. Numbers are E14.4 fields (14 characters
each) or list-directed items (one number after a blank); "Inf", "-Inf",
"NaN" and "-NaN" are read as such.
"""

import math
import os

import numpy as np


class ResultFileError(Exception):
    """A result file that cannot be read as what it should be."""

    def __init__(self, path, line, expected):
        where = f"{path}, line {line}" if line else path
        super().__init__(f"{where}: {expected}")
        self.path = path
        self.line = line
        self.expected = expected


def _number(text, path, line):
    word = text.strip()
    special = {"Inf": math.inf, "-Inf": -math.inf, "NaN": math.nan, "-NaN": math.nan}
    if word in special:
        return special[word]
    try:
        return float(word)
    except ValueError:
        raise ResultFileError(path, line, f"expected a number, found {text!r}") from None


def read_lines(path):
    """The lines of a result file, without their CR LF ends."""
    if not os.path.isfile(path):
        raise ResultFileError(path, None, "the file is missing")
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        raise ResultFileError(path, None, "the file is empty")
    if not data.endswith(b"\r\n"):
        count = data.count(b"\n") + 1
        raise ResultFileError(path, count, "truncated: the last line has no CR LF line end")
    lines = data[:-2].split(b"\r\n")
    for number, line in enumerate(lines, start=1):
        if b"\n" in line or b"\r" in line:
            raise ResultFileError(path, number, "expected a line ended by CR LF")
    try:
        return [line.decode("ascii") for line in lines]
    except UnicodeDecodeError as e:
        raise ResultFileError(path, None, f"not a text file ({e})") from None


def read_fields(path, fields, width=14):
    """A file of records of `fields` E fields each: an array (lines, fields)."""
    lines = read_lines(path)
    out = np.empty((len(lines), fields))
    for number, line in enumerate(lines, start=1):
        if len(line) != fields * width:
            raise ResultFileError(path, number, f"expected {fields} fields of {width} characters, "
                                                f"found a line of {len(line)} characters")
        for k in range(fields):
            out[number - 1, k] = _number(line[k * width:(k + 1) * width], path, number)
    return out


def read_list(path):
    """A file of list-directed records of one number each: an array (lines,)."""
    lines = read_lines(path)
    out = np.empty(len(lines))
    for number, line in enumerate(lines, start=1):
        if not line.startswith(" ") or len(line.split()) != 1:
            raise ResultFileError(path, number, f"expected a blank and one number, found {line!r}")
        out[number - 1] = _number(line, path, number)
    return out


def snapshots(values, nodes, path, count=None):
    """Rows of `values` split into snapshots of `nodes` lines each."""
    lines = values.shape[0]
    if lines % nodes != 0:
        raise ResultFileError(path, lines, f"expected whole snapshots of {nodes} lines, "
                                           f"found {lines} lines ({lines % nodes} left over)")
    if count is not None and lines != count * nodes:
        raise ResultFileError(path, lines, f"expected {count} snapshots of {nodes} lines "
                                           f"({count * nodes} lines), found {lines} lines")
    return values.reshape((lines // nodes, nodes) + values.shape[1:])


def read_plane_beach(folder, nodes=401, count=None):
    """LEVEL.dat and VELOCITY.dat: abscissa (km), level and velocity per snapshot."""
    level_path = os.path.join(folder, "LEVEL.dat")
    velocity_path = os.path.join(folder, "VELOCITY.dat")
    level = snapshots(read_fields(level_path, 2), nodes, level_path, count)
    velocity = snapshots(read_list(velocity_path), nodes, velocity_path, count)
    if velocity.shape[0] != level.shape[0]:
        raise ResultFileError(velocity_path, None, f"expected {level.shape[0]} snapshots as in "
                                                   f"{level_path}, found {velocity.shape[0]}")
    return {"x_km": level[0, :, 0], "level": level[:, :, 1], "velocity": velocity}


def read_parabolic_bay(folder, nodes=161, count=None):
    """LEVEL_ANALYTIC_PARAB.dat and level_analytic.dat: distance (km), computed and exact level."""
    both_path = os.path.join(folder, "LEVEL_ANALYTIC_PARAB.dat")
    exact_path = os.path.join(folder, "level_analytic.dat")
    both = snapshots(read_fields(both_path, 3), nodes, both_path, count)
    exact = snapshots(read_fields(exact_path, 2), nodes, exact_path, count)
    if exact.shape != both[:, :, [0, 2]].shape or not np.array_equal(exact, both[:, :, [0, 2]], equal_nan=True):
        raise ResultFileError(exact_path, None, f"expected the distances and exact levels of {both_path}")
    return {"x_km": both[0, :, 0], "computed": both[:, :, 1], "exact": both[:, :, 2]}


def read_ocean_channel(folder, nodes=501, count=4):
    """f_higher.dat: the level at every other node (20 km apart) per snapshot."""
    path = os.path.join(folder, "f_higher.dat")
    level = snapshots(read_list(path), nodes, path, count)
    return {"x_km": np.arange(nodes) * 20.0, "level": level}


def read_report_line(folder, key):
    """The number after `key` (for example "SLMAX=") in console.txt, or None."""
    path = os.path.join(folder, "console.txt")
    if not os.path.isfile(path):
        return None
    for number, line in enumerate(read_lines(path), start=1):
        words = line.split()
        if words and words[0] == key:
            return _number(words[1], path, number)
    return None
