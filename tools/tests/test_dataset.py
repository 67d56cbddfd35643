"""open_run on small hand-made run folders: one per kind of source (a tool
run's text layouts, the three programs' folders, results.nc), the same
Dataset in m and m/s from NetCDF as from text, and the errors that name what
is wrong."""

import math
import os
import sys
import tempfile
import unittest

import numpy as np
import xarray as xr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from longwave_results import open_run  # noqa: E402
from longwave_results.readers import ResultFileError  # noqa: E402


def e14(v):
    """An E14.4 field as the programs print it: 0.dddd, exponent of two digits."""
    if v == 0.0:
        return "    0.0000E+00"
    e = math.floor(math.log10(abs(v))) + 1
    digits = round(abs(v) / 10.0 ** e * 1e4)
    if digits == 10000:
        digits, e = 1000, e + 1
    return f"{'-' if v < 0 else ''}0.{digits:04d}E{e:+03d}".rjust(14)


def listed(*values):
    return "".join(f" {v:.9g}" for v in values)


def edit(path, old, new):
    with open(path) as f:
        text = f.read()
    assert old in text, old
    with open(path, "w") as f:
        f.write(text.replace(old, new))


def write(folder, name, lines):
    with open(os.path.join(folder, name), "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


# A 5-node beach, 2 m apart, 1 m deep at the left end, rising 1:4: bed -100,
# -50, 0, 50, 100 cm. Two snapshots, at steps 2 and 4 of 0.5 s. The runs
# store cm and cm/s; the tool's own files and open_run give m and m/s.
X = np.arange(5) * 2.0
BED = np.array([-100.0, -50.0, 0.0, 50.0, 100.0], dtype=np.float32)
ETA = np.array([[10.0, 12.5, 15.0, 50.0, 100.0],
                [-20.0, -25.0, 0.0, 50.0, 100.0]], dtype=np.float32)
# The programs' layout holds the solver's own level, which the runup solver
# leaves at 0 on its dry landward end node; a dry node's level is its ground.
SOLVER_ETA = ETA.copy()
SOLVER_ETA[1, 4] = 0.0
U = np.array([[0.0, 1.5, -2.25, 3.0, 0.0],
              [0.0, -4.0, 0.5, 0.0, 0.0]], dtype=np.float32)
WET = np.array([[True, True, True, False, False], [True, True, False, False, False]])
SHORE_X = np.array([[np.nan, 4.0], [np.nan, 2.0]])
SHORE_Z = np.array([[np.nan, 15.0], [np.nan, -25.0]], dtype=np.float32)
ETA_MAX = np.array([10.0, 12.5, 15.0, 50.0, 100.0], dtype=np.float32)
ETA_MIN = np.array([-20.0, -25.0, 0.0, 50.0, 100.0], dtype=np.float32)
# The series: the initial state's record at t = 0, then one a step.
GAUGE_TIME = np.array([0.0, 0.5, 1.0, 1.5, 2.0])
GAUGE_ETA = np.array([[0.0], [12.0], [12.5], [-20.0], [-25.0]], dtype=np.float32)
GAUGE_U = np.array([[0.0], [1.0], [1.5], [-3.0], [-4.0]], dtype=np.float32)
DEPTH_MAX = np.array([110.0, 62.5, 15.0, 0.0, 0.0], dtype=np.float32)
SPEED_MAX = np.array([1.5, 4.0, 2.25, 3.0, 0.0], dtype=np.float32)
FLUX_MAX = np.array([247.5, 1000.0, 75.9375, 0.0, 0.0], dtype=np.float32)
ARRIVAL = np.array([1.0, 1.0, 1.0, np.nan, np.nan])
RUNUP_X = np.array([4.0, 4.0, 4.0, 2.0, np.nan])
RUNUP_Z = np.array([0.0, 15.0, 15.0, -25.0, np.nan], dtype=np.float32)


def metres(cm):
    """Stored cm (or cm/s) as open_run presents them."""
    return np.asarray(cm, dtype=np.float32).astype(float) * 0.01


def m_text(cm):
    """A value of the tool's own files: the SI value rounded once to a float."""
    return float(np.float32(float(np.float32(cm)) * 0.01))

SCENARIO = """title = "five-node beach"
[model]
kind = "runup"
[grid]
nodes = 5
dx = 2.0
[time]
dt = 0.5
steps = 4
[bathymetry]
kind = "plane_beach"
offshore_depth = 1.0
flat_length = 0.0
slope = 0.25
[output]
snapshot_interval = 2
snapshot_first = 2
snapshot_steps = []
text = "{layout}"
node_stride = {stride}
gauges = [{{ name = "toe", x = 2.2 }}]
gauge_interval = 1
"""


def write_tool_run(folder, layout="level_velocity", stride=1, shoreline=True):
    with open(os.path.join(folder, "scenario.toml"), "w") as f:
        f.write(SCENARIO.format(layout=layout, stride=stride))
    # As a run that reached its end writes it, last.
    with open(os.path.join(folder, "summary.json"), "w") as f:
        f.write('{"status": "complete", "partial": false, "warnings": [], "version": "0.3.0"}\n')
    if layout == "level_velocity":
        write(folder, "LEVEL.dat", [e14(x / 1000.0) + e14(v) for row in SOLVER_ETA for x, v in zip(X, row)])
        write(folder, "VELOCITY.dat", [listed(v) for row in U for v in row])
    elif layout == "level_exact":
        write(folder, "LEVEL_ANALYTIC_PARAB.dat", [e14(x / 1000.0) + e14(v) + e14(e + 1.0)
                                                   for row, exact in zip(SOLVER_ETA, ETA) for x, v, e in zip(X, row, exact)])
        write(folder, "level_analytic.dat", [e14(x / 1000.0) + e14(v + 1.0) for row in ETA for x, v in zip(X, row)])
    else:
        write(folder, "f_higher.dat", [listed(v) for row in SOLVER_ETA for v in row[::stride]])
    write(folder, "snapshots.txt", ["# step  time [s]", listed(2, 1.0), listed(4, 2.0)])
    write(folder, "envelope.dat", ["# x [m]  highest level [m]  lowest level [m]  ..."] +
          [listed(x, m_text(hi), m_text(lo), m_text(h), m_text(v), float(np.float32(f * 1e-6)),
                  -1 if np.isnan(t) else t)
           for x, hi, lo, h, v, f, t in zip(X, ETA_MAX, ETA_MIN, DEPTH_MAX, SPEED_MAX, FLUX_MAX, ARRIVAL)])
    if shoreline:
        write(folder, "shoreline.dat", ["# step  time [s]  left shoreline x [m] ...",
                                        listed(2, 1.0, -1, 0, 4.0, m_text(15.0)),
                                        listed(4, 2.0, -1, 0, 2.0, m_text(-25.0))])
    write(folder, "gauge_toe.dat", ["# time [s]  level [m]  velocity [m s-1]"] +
          [listed(t, m_text(h), m_text(v)) for t, h, v in zip(GAUGE_TIME, GAUGE_ETA[:, 0], GAUGE_U[:, 0])])
    write(folder, "runup.dat", ["# time [s]  landward shoreline x [m]  its level [m]  (x -1: none)"] +
          [listed(t, -1, 0) if np.isnan(x) else listed(t, x, m_text(z))
           for t, x, z in zip(GAUGE_TIME, RUNUP_X, RUNUP_Z)])


def write_netcdf(path, layout="level_velocity", growing=False):
    """results.nc of a complete run, or with growing=True of a run killed
    while the file grew: NetCDF-3, gauge names as characters, gauge_time of
    a complete run's length with fill past the records written."""
    import netCDF4
    pad = 3 if growing else 0
    with netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET" if growing else "NETCDF4") as nc:
        nc.Conventions = "CF-1.8"
        nc.title = "five-node beach"
        nc.longwave_model = "runup"
        for name, size in (("time", None), ("x", 5), ("x_face", 5), ("nv", 2), ("gauge", 1),
                           ("gauge_time", len(GAUGE_TIME) + pad if growing else None), ("side", 2),
                           ("runup_time", len(GAUGE_TIME) + pad if growing else None)):
            nc.createDimension(name, size)

        def var(name, kind, dims, values, units=None, fill=None):
            v = nc.createVariable(name, kind, dims, fill_value=fill)
            v.set_auto_maskandscale(False)
            if units == "cm" or units == "cm s-1":
                # stored in the solver's units, presented in SI, as the tool writes it
                units = "m" if units == "cm" else "m s-1"
                v.scale_factor = 0.01
            if units:
                v.units = units
            v[:] = values
            return v

        var("time", "f8", ("time",), [1.0, 2.0], "s")
        x = var("x", "f8", ("x",), X, "m")
        x.axis, x.bounds = "X", "x_bounds"
        var("x_bounds", "f8", ("x", "nv"), np.stack([X - 1.0, X + 1.0], axis=1), "m")
        var("x_face", "f8", ("x_face",), X - 1.0, "m").axis = "X"
        var("eta", "f4", ("time", "x"), ETA, "cm")
        if layout == "level_velocity":
            var("u", "f4", ("time", "x_face"), U, "cm s-1")
        else:
            var("eta_exact", "f4", ("time", "x"), ETA + np.float32(1.0), "cm")
        var("bed", "f4", ("x",), BED, "cm")
        wet = var("wet", "i1", ("time", "x"), WET.astype(np.int8))
        wet.flag_values = np.array([0, 1], dtype=np.int8)
        wet.flag_meanings = "dry wet"
        var("shoreline_x", "f8", ("time", "side"), np.where(np.isnan(SHORE_X), -1e30, SHORE_X), "m", -1e30)
        var("shoreline_z", "f4", ("time", "side"), np.where(np.isnan(SHORE_Z), -1e30, SHORE_Z), "cm",
            np.float32(-1e30))
        var("eta_max", "f4", ("x",), ETA_MAX, "cm")
        var("eta_min", "f4", ("x",), ETA_MIN, "cm")
        var("depth_max", "f4", ("x",), DEPTH_MAX, "cm")
        var("speed_max", "f4", ("x",), SPEED_MAX, "cm s-1")
        var("momentum_flux_max", "f4", ("x",), FLUX_MAX, "m3 s-2").scale_factor = 1e-6
        var("arrival_time", "f8", ("x",), np.where(np.isnan(ARRIVAL), 9.96920996838687e36, ARRIVAL), "s",
            9.96920996838687e36)
        fill_x, fill_z = np.full(pad, 9.969209968386869e36), np.full(pad, np.float32(9.96921e36))
        var("runup_time", "f8", ("runup_time",), np.concatenate([GAUGE_TIME, fill_x]), "s")
        var("runup_x", "f8", ("runup_time",),
            np.concatenate([np.where(np.isnan(RUNUP_X), 9.969209968386869e36, RUNUP_X), fill_x]), "m",
            9.969209968386869e36)
        var("runup_z", "f4", ("runup_time",),
            np.concatenate([np.where(np.isnan(RUNUP_Z), np.float32(9.96921e36), RUNUP_Z), fill_z]), "cm",
            np.float32(9.96921e36))
        if growing:
            nc.createDimension("gauge_name_length", 3)
            names = nc.createVariable("gauge_name", "S1", ("gauge", "gauge_name_length"))
            names._Encoding = "utf-8"
            names[0] = "toe"
        else:
            names = nc.createVariable("gauge_name", str, ("gauge",))
            names[0] = "toe"
        var("gauge_x", "f8", ("gauge",), [2.2], "m")
        var("gauge_time", "f8", ("gauge_time",), np.concatenate([GAUGE_TIME, np.full(pad, 9.969209968386869e36)]),
            "s")
        var("gauge_eta", "f4", ("gauge_time", "gauge"),
            np.concatenate([GAUGE_ETA, np.full((pad, 1), np.float32(9.96921e36))]), "cm")
        var("gauge_u", "f4", ("gauge_time", "gauge"),
            np.concatenate([GAUGE_U, np.full((pad, 1), np.float32(9.96921e36))]), "cm s-1")


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name

    def sub(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(path)
        return path


class ToolRunFromText(Folder):
    def test_level_velocity_layout(self):
        write_tool_run(self.dir)
        ds = open_run(self.dir)
        np.testing.assert_array_equal(ds.time, [1.0, 2.0])
        np.testing.assert_array_equal(ds.x, X)
        np.testing.assert_array_equal(ds.x_face, X - 1.0)
        # The programs' layout in cm, each value times 0.01 in double
        # precision; the dry end node at its ground, not at the solver's 0.
        for name, units, values in (("eta", "m", metres(ETA)), ("u", "m s-1", metres(U)), ("bed", "m", metres(BED)),
                                    ("shoreline_x", "m", SHORE_X), ("gauge_x", "m", [2.2]),
                                    ("gauge_time", "s", GAUGE_TIME), ("time", "s", [1.0, 2.0]), ("x", "m", X),
                                    ("arrival_time", "s", ARRIVAL), ("runup_x", "m", RUNUP_X),
                                    ("runup_time", "s", GAUGE_TIME)):
            with self.subTest(variable=name):
                self.assertEqual(ds[name].attrs["units"], units)
                np.testing.assert_array_equal(ds[name].values, values)
        # The tool's own files in SI: each value rounded once to a float.
        for name, units, values in (("eta_max", "m", ETA_MAX), ("eta_min", "m", ETA_MIN),
                                    ("depth_max", "m", DEPTH_MAX), ("speed_max", "m s-1", SPEED_MAX),
                                    ("shoreline_z", "m", SHORE_Z), ("gauge_eta", "m", GAUGE_ETA),
                                    ("gauge_u", "m s-1", GAUGE_U), ("runup_z", "m", RUNUP_Z)):
            with self.subTest(variable=name):
                self.assertEqual(ds[name].attrs["units"], units)
                np.testing.assert_allclose(ds[name].values, metres(values), rtol=1e-7, atol=0)
        np.testing.assert_allclose(ds.momentum_flux_max, FLUX_MAX * 1e-6, rtol=1e-7)
        self.assertEqual(ds.momentum_flux_max.attrs["units"], "m3 s-2")
        self.assertEqual(ds.eta.dims, ("time", "x"))
        self.assertEqual(ds.u.dims, ("time", "x_face"))
        self.assertEqual(ds.runup_z.dims, ("runup_time",))
        self.assertEqual(ds.eta.dtype, np.float64)
        np.testing.assert_array_equal(ds.wet, WET)
        self.assertEqual(list(ds.side.values), ["left", "right"])
        self.assertEqual(list(ds.gauge_name.values), ["toe"])
        self.assertEqual(list(ds.gauge.values), ["toe"])
        np.testing.assert_allclose(ds.gauge_eta.sel(gauge="toe"), metres(GAUGE_ETA[:, 0]), rtol=1e-7)
        self.assertEqual(float(ds.gauge_x.sel(gauge="toe")), 2.2)
        self.assertEqual(ds.attrs["title"], "five-node beach")
        self.assertIn("[bathymetry]", ds.attrs["scenario"])
        self.assertNotIn("eta_exact", ds)

    def test_level_exact_layout(self):
        write_tool_run(self.dir, "level_exact")
        ds = open_run(self.dir)
        np.testing.assert_array_equal(ds.eta, metres(ETA))
        np.testing.assert_array_equal(ds.eta_exact, metres(ETA + np.float32(1.0)))
        self.assertEqual(ds.eta_exact.attrs["units"], "m")
        self.assertNotIn("u", ds)

    def test_level_list_layout_skips_nodes(self):
        write_tool_run(self.dir, "level_list", stride=2)
        ds = open_run(self.dir)
        # Without the wet mask the level is the solver's own.
        np.testing.assert_array_equal(ds.eta.isel(x=[0, 2, 4]), metres(SOLVER_ETA[:, [0, 2, 4]]))
        self.assertTrue(np.isnan(ds.eta.isel(x=[1, 3])).all())
        # The bed is known; which of the skipped nodes are wet is not.
        np.testing.assert_array_equal(ds.bed, metres(BED))
        self.assertNotIn("wet", ds)
        self.assertNotIn("u", ds)

    def test_shoreline_from_the_wet_nodes_where_the_run_wrote_none(self):
        write_tool_run(self.dir, shoreline=False)
        ds = open_run(self.dir)
        np.testing.assert_array_equal(ds.shoreline_x, SHORE_X)
        np.testing.assert_array_equal(ds.shoreline_z, metres(SHORE_Z))

    def test_bed_of_each_bathymetry_kind(self):
        cases = [
            ('kind = "plane_beach"\noffshore_depth = 1.0\nflat_length = 4.0\nslope = 0.25', [-100, -100, -100, -50, 0]),
            # A half-width of 256 cm, whose inverse a float holds exactly.
            ('kind = "parabolic_bay"\ncentre_depth = 2.0\nhalf_width = 2.56\ncentre = 4.0',
             [288.28125, -77.9296875, -200, -77.9296875, 288.28125]),
            ('kind = "flat"\ndepth = 3.5', [-350] * 5),
            ('kind = "profile"\nx = [0.0, 6.0, 10.0]\nz = [-3.0, 0.0, 0.5]', [-300, -200, -100, 0, 25]),
        ]
        for bathymetry, bed in cases:
            with self.subTest(bathymetry=bathymetry):
                folder = self.sub(bathymetry.split('"')[1])
                write_tool_run(folder)
                edit(os.path.join(folder, "scenario.toml"),
                     'kind = "plane_beach"\noffshore_depth = 1.0\nflat_length = 0.0\nslope = 0.25', bathymetry)
                np.testing.assert_array_equal(open_run(folder).bed, metres(bed))
        folder = self.sub("profile-by-file")
        write_tool_run(folder)
        edit(os.path.join(folder, "scenario.toml"), 'kind = "plane_beach"', 'kind = "profile"\nfile = "transect.csv"')
        ds = open_run(folder)
        self.assertNotIn("bed", ds)
        self.assertNotIn("wet", ds)

    def test_a_run_without_snapshots_opens_with_its_records(self):
        # The schedule's first snapshot beyond the run's end: the level files
        # are empty, the gauges, the run-up and the maxima are whole.
        emptied = {"level_velocity": ["LEVEL.dat", "VELOCITY.dat"],
                   "level_exact": ["LEVEL_ANALYTIC_PARAB.dat", "level_analytic.dat"], "level_list": ["f_higher.dat"]}
        for layout, names in emptied.items():
            for listed_times in (True, False):
                with self.subTest(layout=layout, snapshots_txt=listed_times):
                    folder = self.sub(f"{layout}-{listed_times}")
                    write_tool_run(folder, layout)
                    edit(os.path.join(folder, "scenario.toml"), "snapshot_first = 2", "snapshot_first = 9")
                    for name in names:
                        open(os.path.join(folder, name), "wb").close()
                    write(folder, "snapshots.txt", ["# step  time [s]"])
                    if not listed_times:
                        os.remove(os.path.join(folder, "snapshots.txt"))
                    write(folder, "shoreline.dat", ["# step  time [s]  left shoreline x [m] ..."])
                    ds = open_run(folder)
                    self.assertEqual(ds.sizes["time"], 0)
                    self.assertEqual(ds.eta.shape, (0, 5))
                    np.testing.assert_array_equal(ds.x, X)
                    np.testing.assert_allclose(ds.gauge_eta.sel(gauge="toe"), metres(GAUGE_ETA[:, 0]), rtol=1e-7)
                    np.testing.assert_array_equal(ds.runup_x, RUNUP_X)
                    np.testing.assert_allclose(ds.eta_max, metres(ETA_MAX), rtol=1e-7, atol=0)
                    np.testing.assert_array_equal(ds.arrival_time, ARRIVAL)

    def test_times_from_the_schedule_without_snapshots_txt(self):
        write_tool_run(self.dir)
        os.remove(os.path.join(self.dir, "snapshots.txt"))
        np.testing.assert_array_equal(open_run(self.dir).time, [1.0, 2.0])
        edit(os.path.join(self.dir, "scenario.toml"), "steps = 4", "duration = 2.0")
        np.testing.assert_array_equal(open_run(self.dir).time, [1.0, 2.0])


class ProgramFolders(Folder):
    def test_plane_beach(self):
        ground = 5.0 * np.arange(1, 402) - 1005.0
        level = np.where(ground < 30.0, 30.0, ground)  # one snapshot, water at 30 cm
        write(self.dir, "LEVEL.dat", [e14(0.005 * k) + e14(v) for k, v in enumerate(level)])
        write(self.dir, "VELOCITY.dat", [listed(0.25)] * 401)
        ds = open_run(self.dir)
        np.testing.assert_array_equal(ds.time, [10.0])
        np.testing.assert_allclose(ds.x[[0, 1, -1]], [0.0, 5.0, 2000.0])
        np.testing.assert_array_equal(ds.bed, metres(ground))
        # Wet up to the last node below 30 cm (ground 25 cm, node 207).
        self.assertEqual(int(ds.wet.isel(time=0).sum()), 206)
        np.testing.assert_array_equal(ds.eta.isel(time=0), metres(level))
        np.testing.assert_array_equal(ds.shoreline_x.isel(time=0), [np.nan, 1025.0])
        self.assertEqual(ds.attrs["title"], "plane_beach")

    def test_parabolic_bay(self):
        write(self.dir, "LEVEL_ANALYTIC_PARAB.dat", [e14(k) + e14(-100.0) + e14(-90.0) for k in range(161)])
        write(self.dir, "level_analytic.dat", [e14(k) + e14(-90.0) for k in range(161)])
        ds = open_run(self.dir)
        np.testing.assert_array_equal(ds.time, [1.0])
        self.assertEqual(float(ds.bed.sel(x=79000.0)), -2000.0)
        np.testing.assert_array_equal(ds.eta_exact.isel(time=0, x=[0, 80]), [-0.9, -0.9])

    def test_ocean_channel(self):
        write(self.dir, "f_higher.dat", [listed(k % 7) for k in range(4 * 501)])
        ds = open_run(self.dir)
        np.testing.assert_array_equal(ds.time, [600.0, 10000.0, 20000.0, 30000.0])
        self.assertEqual(ds.sizes["x"], 1001)
        self.assertEqual(float(ds.eta.isel(time=1, x=2)), ((501 + 1) % 7) * 0.01)
        self.assertTrue(np.isnan(ds.eta.isel(time=1, x=1)))
        self.assertEqual(float(ds.bed.max()), -4077.0)
        self.assertEqual(ds.attrs["longwave_model"], "linear4")


class NetCDF(Folder):
    def test_netcdf_and_text_give_the_same_dataset(self):
        for layout in ("level_velocity", "level_exact"):
            with self.subTest(layout=layout):
                text_run, nc_run = self.sub(layout + "-text"), self.sub(layout + "-nc")
                write_tool_run(text_run, layout)
                write_netcdf(os.path.join(nc_run, "results.nc"), layout)
                a, b = open_run(text_run), open_run(nc_run)
                self.assertEqual(set(a.variables), set(b.variables))
                # The tool's own text files round each SI value once to a float.
                rounded = {"shoreline_z", "eta_max", "eta_min", "depth_max", "speed_max", "momentum_flux_max",
                           "gauge_eta", "gauge_u", "runup_z"}
                for name in a.variables:
                    if name in rounded:
                        xr.testing.assert_allclose(a[name], b[name], rtol=1e-7, atol=0)
                    else:
                        xr.testing.assert_equal(a[name], b[name])
                    self.assertEqual(a[name].dtype, b[name].dtype, name)
                    self.assertEqual(a[name].attrs.get("units"), b[name].attrs.get("units"), name)

    def test_a_file_killed_while_it_grew_reads_as_the_records_written(self):
        whole, killed = self.sub("whole"), self.sub("killed")
        write_netcdf(os.path.join(whole, "results.nc"))
        write_netcdf(os.path.join(killed, "results.nc"), growing=True)
        a, b = open_run(whole), open_run(killed)
        self.assertEqual(set(a.variables), set(b.variables))
        for name in a.variables:
            xr.testing.assert_equal(a[name], b[name])

    def test_xarray_alone_decodes_the_file_in_si(self):
        write_netcdf(os.path.join(self.dir, "results.nc"))
        with xr.open_dataset(os.path.join(self.dir, "results.nc")) as ds:
            self.assertEqual(ds.eta.attrs["units"], "m")
            self.assertEqual(ds.u.attrs["units"], "m s-1")
            np.testing.assert_allclose(ds.eta.values, metres(ETA), rtol=1e-7)
            np.testing.assert_allclose(ds.u.values, metres(U), rtol=1e-7)
            np.testing.assert_allclose(ds.momentum_flux_max.values, FLUX_MAX * 1e-6, rtol=1e-7)
            self.assertTrue(np.isnan(ds.runup_z.values[4]))

    def test_netcdf_wins_over_text(self):
        write_tool_run(self.dir)
        write_netcdf(os.path.join(self.dir, "results.nc"))
        os.remove(os.path.join(self.dir, "LEVEL.dat"))
        np.testing.assert_array_equal(open_run(self.dir).eta, metres(ETA))


class UnfinishedRuns(Folder):
    """A tool run's folder that its run never finished (killed, a full disk,
    still running) opens as failed, saying why, where it would otherwise
    pass for a complete run."""

    def test_a_folder_without_its_summary_says_so(self):
        import warnings
        from longwave_results import RunWarning

        def as_netcdf(folder):
            write_netcdf(os.path.join(folder, "results.nc"))

        def no_summary(folder):
            os.remove(os.path.join(folder, "summary.json"))

        def cut_summary(folder):
            with open(os.path.join(folder, "summary.json"), "w") as f:
                f.write('{"status": "comp')

        cases = [
            ("complete", [], "complete"),
            ("without summary.json", [no_summary], "failed"),
            ("half-written summary.json", [cut_summary], "failed"),
            ("results.nc, without summary.json", [as_netcdf, no_summary], "failed"),
        ]
        for name, spoils, status in cases:
            with self.subTest(name):
                folder = self.sub(name)
                write_tool_run(folder)
                for spoil in spoils:
                    spoil(folder)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    ds = open_run(folder)
                shown = [str(w.message) for w in caught if issubclass(w.category, RunWarning)]
                self.assertEqual(ds.attrs["status"], status)
                if status == "complete":
                    self.assertNotIn("status_note", ds.attrs)
                    self.assertEqual(shown, [])
                else:
                    self.assertIn("no readable summary.json", ds.attrs["status_note"])
                    self.assertEqual(len(shown), 1, shown)
                    self.assertIn("the run was killed", shown[0])


class Errors(Folder):
    def test_what_is_wrong_is_named(self):
        def scenario_dx(folder):
            edit(os.path.join(folder, "scenario.toml"), "dx = 2.0", "dx = 3.0")

        def short_shoreline(folder):
            write(folder, "shoreline.dat", [listed(2, 1.0, -1, 0, 4.0, 15.0)])

        def more_snapshots(folder):
            os.remove(os.path.join(folder, "snapshots.txt"))
            edit(os.path.join(folder, "scenario.toml"), "steps = 4", "steps = 3")

        def broken_netcdf(folder):
            write(folder, "results.nc", ["not a NetCDF file"])

        def bad_toml(folder):
            edit(os.path.join(folder, "scenario.toml"), "[grid]", "[grid")

        cases = [
            (lambda f: os.remove(os.path.join(f, "gauge_toe.dat")), "gauge_toe.dat: the file is missing"),
            (scenario_dx, "LEVEL.dat: expected the node positions of a grid of 5 nodes 3 m apart"),
            (short_shoreline, "shoreline.dat: expected 2 lines, one per snapshot, found 1"),
            (more_snapshots, "LEVEL.dat: expected at most 1 snapshots, found 2"),
            (broken_netcdf, "results.nc: not a readable NetCDF file"),
            # Empty where snapshots.txt lists two: cut short, not a run without snapshots.
            (lambda f: open(os.path.join(f, "LEVEL.dat"), "wb").close(), "LEVEL.dat: the file is empty"),
            (lambda f: write(f, "snapshots.txt", ["# step  time [s]"]) or open(os.path.join(f, "LEVEL.dat"), "wb").close(),
             "VELOCITY.dat: expected no snapshot"),
            (bad_toml, "scenario.toml: not a TOML file"),
            (lambda f: os.remove(os.path.join(f, "scenario.toml")) or os.remove(os.path.join(f, "LEVEL.dat")),
             "expected a run folder"),
            # A sweep's refused run: its note alone, whose line is named.
            (lambda f: [os.remove(os.path.join(f, n)) for n in os.listdir(f)] and
             write(f, "error.txt", ["longwave: run 0004: --set time.dt=2: time.dt: too long"]),
             "the run made no result (error.txt): run 0004: --set time.dt=2: time.dt: too long"),
        ]
        for k, (spoil, message) in enumerate(cases):
            with self.subTest(message=message):
                folder = self.sub(f"case{k}")
                write_tool_run(folder)
                spoil(folder)
                with self.assertRaises(ResultFileError) as caught:
                    open_run(folder)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
