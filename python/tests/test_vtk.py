"""permsim --vtk: the VTK time series read back with the VTK library's own readers and compared
with what the same run printed (its maps, echoes, summary rows and well reports)."""

from __future__ import annotations

import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np
import pytest

vtk = pytest.importorskip("vtk")
from vtk.util import numpy_support  # noqa: E402

import permsim  # noqa: E402

TOP = Path(__file__).resolve().parents[2]
DECKS = {
    "waterflood": TOP / "examples" / "waterflood" / "INPUT.DAT",
    "gel": TOP / "examples" / "gel" / "INPUT.DAT",
    "pressure-wells": TOP / "examples" / "pressure-wells" / "INPUT.DAT",
    "depletion": TOP / "examples" / "depletion" / "INPUT.DAT",
    "gas-injection": TOP / "examples" / "gas-injection" / "INPUT.DAT",
    # block sizes per row and column, node modifications, a top depth per block column
    "options-grid": TOP / "tests" / "decks" / "options-grid" / "INPUT.DAT",
}


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    out = {}
    for name, deck in DECKS.items():
        r = permsim.run(deck, tmp_path_factory.mktemp("vtk-" + name), args=["--vtk"])
        assert r.status == 0, r.stderr
        out[name] = r
    return out


class Series:
    """The collection of a run: per output time its blocks (.vtu) and wells (.vtp), read by VTK."""

    def __init__(self, pvd: Path):
        root = ET.parse(pvd).getroot()
        assert root.get("type") == "Collection"
        parts = {}
        for ds in root.iter("DataSet"):
            parts.setdefault(int(ds.get("part")), []).append((float(ds.get("timestep")), pvd.parent / ds.get("file")))
        self.times = [t for t, _ in parts[0]]
        assert [t for t, _ in parts[1]] == self.times
        self.blocks = [read_blocks(f) for _, f in parts[0]]
        self.wells = [read_wells_file(f) for _, f in parts[1]]


def series_of(run) -> Series:
    """The series beside a run's reports: named after the main report without its extension."""
    main = Path(run.main_report)
    return Series(main.parent / (main.stem + ".pvd"))


def _field(data, name):
    a = data.GetFieldData().GetArray(name)
    return a.GetValue(0)


def read_blocks(path: Path) -> dict:
    r = vtk.vtkXMLUnstructuredGridReader()
    r.SetFileName(str(path))
    r.Update()
    g = r.GetOutput()
    assert g.GetNumberOfCells() > 0, path
    cd = g.GetCellData()
    arrays = {cd.GetArrayName(i): numpy_support.vtk_to_numpy(cd.GetArray(i)) for i in range(cd.GetNumberOfArrays())}
    bounds = np.array([g.GetCell(c).GetBounds() for c in range(g.GetNumberOfCells())])
    types = {g.GetCellType(c) for c in range(g.GetNumberOfCells())}
    return {"grid": g, "arrays": arrays, "bounds": bounds, "types": types, "time": _field(g, "TimeValue"),
            "step": int(_field(g, "STEP"))}


def read_wells_file(path: Path) -> dict:
    r = vtk.vtkXMLPolyDataReader()
    r.SetFileName(str(path))
    r.Update()
    p = r.GetOutput()
    names = p.GetCellData().GetAbstractArray("NAME")
    lines = []
    for c in range(p.GetNumberOfCells()):
        ids = p.GetCell(c).GetPointIds()
        lines.append(np.array([p.GetPoint(ids.GetId(k)) for k in range(ids.GetNumberOfIds())]))
    return {"names": [names.GetValue(c) for c in range(names.GetNumberOfValues())], "lines": lines,
            "time": _field(p, "TimeValue"), "step": int(_field(p, "STEP"))}


def shape_of(blocks) -> tuple[int, int, int]:
    a = blocks["arrays"]
    return int(a["K"].max()), int(a["J"].max()), int(a["I"].max())


def cube(blocks, name) -> np.ndarray:
    """A cell array as (K, J, I), the layout of the maps permsim.read_maps returns."""
    return blocks["arrays"][name].reshape(shape_of(blocks))


def printed_equal(exact, printed, decimals):
    """Whether exact values print as the printed ones with that many decimals (NaN: not printed)."""
    exact = np.asarray(exact, dtype=float)
    printed = np.asarray(printed, dtype=float)
    ok = np.isnan(printed) | (np.abs(exact - printed) <= 0.5 * 10.0 ** -decimals * (1 + 1e-6) + 1e-6 * np.abs(exact))
    return bool(ok.all())


def printed_e_equal(exact, printed, digits=3):
    """Whether exact values print as the printed ones in E format with that many digits."""
    exact = np.asarray(exact, dtype=float)
    printed = np.asarray(printed, dtype=float)
    mag = np.where(printed == 0, 1.0, np.abs(printed))
    tol = np.where(printed == 0, 1e-37, 0.5 * 10.0 ** (np.floor(np.log10(mag)) - digits + 1) * (1 + 1e-6))
    return bool((np.isnan(printed) | (np.abs(exact - printed) <= tol)).all())


@pytest.mark.parametrize("name", list(DECKS))
def test_series_has_the_initial_state_and_every_summary_row(runs, name):
    r = runs[name]
    s = series_of(r)
    summary = r.summary
    assert len(s.times) == len(summary) + 1
    assert s.times[0] == 0 and s.blocks[0]["step"] == 0
    # Times as the summary prints them (F8.2), steps exactly; the two files of a time agree.
    assert [b["step"] for b in s.blocks[1:]] == list(summary["N"])
    assert np.allclose([b["time"] for b in s.blocks[1:]], summary["ETI"], atol=0.0051)
    assert all(b["time"] == t for b, t in zip(s.blocks, s.times))
    assert all(w["time"] == b["time"] and w["step"] == b["step"] for w, b in zip(s.wells, s.blocks))
    assert all(b["types"] == {vtk.VTK_HEXAHEDRON} for b in s.blocks)
    chemical = name == "gel"
    want = {"P", "SO", "SW", "SG", "PBUB", "PHI", "KX", "KY", "KZ", "DEPTH", "I", "J", "K"}
    if chemical:
        want |= {"CHROMATE", "THIOUREA", "CHROMIUM", "POLYMER", "GEL", "RRF", "DMUW"}
    assert set(s.blocks[0]["arrays"]) == want


@pytest.mark.parametrize("name", ["waterflood", "gel", "pressure-wells", "depletion", "gas-injection"])
def test_block_arrays_are_the_state_the_maps_print(runs, name):
    r = runs[name]
    s = series_of(r)
    maps = permsim.read_maps(r.main_report)
    by_step = {b["step"]: b for b in s.blocks}
    decimals = {"P": 0, "PBUB": 0, "SO": 3, "SW": 3, "SG": 3, "CHROMATE": 3, "THIOUREA": 3, "CHROMIUM": 3,
                "POLYMER": 3, "GEL": 3}
    compared = 0
    for q, arr in maps.items():
        for t, step in enumerate(maps.steps[q]):
            b = by_step.get(int(step))
            if b is None:
                continue  # a step report of a step that wrote no summary row
            assert printed_equal(cube(b, q), arr[t], decimals[q]), (q, int(step))
            compared += 1
    assert compared >= 8  # the initial maps and those of several steps


def test_chemical_arrays_are_those_of_the_chemical_report(runs):
    """Resistance factor and viscosity increase: the chemical report prints them over the time at
    the start of the step that wrote them; the gel example writes a summary row every step, so
    that step's blocks follow the blocks of the time printed."""
    r = runs["gel"]
    s = series_of(r)
    chem = permsim.read_chem_maps(r.chem_report)
    compared = 0
    for q in ("RRF", "DMUW", "GEL", "POLYMER"):
        for t, when in enumerate(chem.times[q]):
            before = int(np.argmin(np.abs(np.array(s.times) - when)))
            assert abs(s.times[before] - when) < 0.01
            b = s.blocks[before + 1]
            assert printed_e_equal(cube(b, q), chem[q][t]), (q, when)  # E11.3
            compared += 1
    assert compared >= 8
    rrf = np.concatenate([cube(b, "RRF").ravel() for b in s.blocks])
    assert rrf.max() > 1  # the gel has formed somewhere


def _printed_distribution(main_report: Path, heading: str, shape, lead=1, width=6) -> np.ndarray:
    """The last distribution printed under the heading: layers " K = n", rows of fields."""
    lines = main_report.read_bytes().decode("latin-1").split("\r\n")
    at = max(i for i, ln in enumerate(lines) if ln.strip() == heading)
    kk, jj, ii = shape
    out = np.full(shape, np.nan)
    k = None
    j = 0
    for ln in lines[at + 1:]:
        if ln.startswith(" K ="):
            k = int(ln[4:]) - 1
            j = 0
            continue
        if k is None or not ln.strip():
            if k is not None and j == jj and k == kk - 1:
                break
            continue
        out[k, j] = [float(ln[lead + n * width: lead + (n + 1) * width]) for n in range(ii)]
        j += 1
    return out


def test_geometry_and_static_arrays_as_the_deck_defines_them(runs):
    """options-grid: DX per row (layer 2 copying layer 1, then DX(3,2,2) = 250), DY per column,
    DZ 20 and 30 ft by layer with DZ(2,1,2) = 25, a top depth per block column."""
    r = runs["options-grid"]
    s = series_of(r)
    b = s.blocks[0]
    assert shape_of(b) == (2, 2, 3)
    top = {(1, 1): 5000, (2, 1): 5010, (3, 1): 5020, (1, 2): 5005, (2, 2): 5015, (3, 2): 5025}
    for c, (x0, x1, y0, y1, z0, z1) in enumerate(b["bounds"]):
        i, j, k = (int(b["arrays"][n][c]) for n in "IJK")
        dx = {1: 100, 2: 150, 3: 200}[i]
        if (i, j, k) == (3, 2, 2):
            dx = 250
        xs = sum({1: 100, 2: 150, 3: 200}[m] for m in range(1, i))
        dy = {1: 80, 2: 90}[j]
        dz1 = 20
        dz2 = 25 if (i, j) == (2, 1) else 30
        depth_top = top[i, j] + (0 if k == 1 else dz1)
        dz = dz1 if k == 1 else dz2
        assert (x0, x1) == (xs, xs + dx), (i, j, k)
        assert (y0, y1) == (0 if j == 1 else 80, (0 if j == 1 else 80) + dy), (i, j, k)
        assert (z0, z1) == (-(depth_top + dz), -depth_top), (i, j, k)  # z up, -depth
        assert b["arrays"]["DEPTH"][c] == depth_top + dz / 2
    # Static arrays as the main report's last echo of each distribution prints them.
    main = Path(r.main_report)
    shape = shape_of(b)
    for q, heading, decimals in [
        ("DEPTH", "********** NODE MIDPOINT ELEVATIONS **********", 0),
        ("PHI", "**********POROSITY DISTRIBUTION FOLLOWS**********", 4),
        ("KX", "**********PERMEABILITY (KX) DISTRIBUTION**********", 2),
        ("KY", "**********PERMEABILITY (KY) DISTRIBUTION**********", 2),
        ("KZ", "**********PERMEABILITY (KZ) DISTRIBUTION**********", 2),
    ]:
        printed = _printed_distribution(main, heading, shape)
        assert not np.isnan(printed).any(), q
        for blocks in (s.blocks[0], s.blocks[-1]):  # static: the same at every time
            assert printed_equal(cube(blocks, q), printed, decimals), q
    assert cube(b, "PHI")[0, 1, 1] == np.float32(0.25)  # the node modification


@pytest.mark.parametrize("name", ["waterflood", "pressure-wells", "gel"])
def test_wells_are_lines_through_the_blocks_the_well_report_names(runs, name):
    r = runs[name]
    s = series_of(r)
    report = permsim.read_wells(r.main_report)
    compared = 0
    for b, w in zip(s.blocks[1:], s.wells[1:]):
        rows = report[np.abs(report["ETI"].astype(float) - b["time"]) < 5e-6]
        if rows.empty:
            continue  # no well report printed at this time
        want = sorted({(row.WELL, int(row.I), int(row.J), int(row.K)) for row in rows.itertuples()})
        got = set()
        for well, line in zip(w["names"], w["lines"]):
            assert len(line) % 2 == 0
            for top, bottom in zip(line[0::2], line[1::2]):
                mid = (top + bottom) / 2
                inside = [c for c, (x0, x1, y0, y1, z0, z1) in enumerate(b["bounds"])
                          if x0 < mid[0] < x1 and y0 < mid[1] < y1 and z0 < mid[2] < z1]
                assert len(inside) == 1, (well, mid)
                c = inside[0]
                got.add((well, *(int(b["arrays"][n][c]) for n in "IJK")))
        assert sorted(got) == want, (name, b["time"])
        compared += 1
    assert compared >= 3


def test_collection_closes_even_when_the_run_fails(tmp_path):
    """A deck that ends too early: status 4, the times written before stay listed in a complete
    collection."""
    deck = DECKS["waterflood"].read_bytes().decode("latin-1").split("\n")
    cut = "\n".join(deck[:-3]) + "\n"  # the last record pair is missing
    r = permsim.run(cut, tmp_path, args=["--vtk"])
    assert r.status == 4, r.stderr
    assert r.stderr.count("\n") == 1 and "end of file" in r.stderr
    s = Series(tmp_path / "WFLOOD.pvd")
    assert len(s.times) >= 2 and s.blocks[-1]["step"] > 0


def test_picture_tool_draws_a_time_of_the_series(runs, tmp_path):
    """tools/vtk-picture, which drew the guide's picture: a PNG of the time nearest the one asked."""
    import subprocess
    import sys

    r = runs["waterflood"]
    main = Path(r.main_report)
    out = tmp_path / "sw.png"
    p = subprocess.run([sys.executable, str(TOP / "tools" / "vtk-picture"), str(main.parent / (main.stem + ".pvd")),
                        "SW", "600", "-o", str(out)], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    assert "SW at 602.643 days from WFLOOD_0037.vtu" in p.stdout
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and out.stat().st_size > 20000
    bad = subprocess.run([sys.executable, str(TOP / "tools" / "vtk-picture"), str(main.parent / (main.stem + ".pvd")),
                          "GEL", "600", "-o", str(tmp_path / "x.png")], capture_output=True, text=True)
    assert bad.returncode == 2 and "no array GEL" in bad.stderr
    layer = subprocess.run([sys.executable, str(TOP / "tools" / "vtk-picture"), str(main.parent / (main.stem + ".pvd")),
                            "SW", "600", "--layer", "2", "-o", str(tmp_path / "layer.png")],
                           capture_output=True, text=True)
    assert layer.returncode == 0 and "SW at 602.643 days from WFLOOD_0037.vtu, layer 2" in layer.stdout, layer.stderr
    assert (tmp_path / "layer.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    none = subprocess.run([sys.executable, str(TOP / "tools" / "vtk-picture"), str(main.parent / (main.stem + ".pvd")),
                           "SW", "600", "--layer", "3", "-o", str(tmp_path / "x.png")], capture_output=True, text=True)
    assert none.returncode == 2 and "no layer 3" in none.stderr


# ---- binary and ASCII, the wells' values, a killed run, a large grid ----

def _arrays_of(data) -> dict:
    """Every array of a data set read by VTK: points, cells, cell and field data, as numpy."""
    out = {"Points": numpy_support.vtk_to_numpy(data.GetPoints().GetData())} if data.GetPoints() else {}
    cells = data.GetCells() if hasattr(data, "GetCells") else data.GetLines()
    out["offsets"] = numpy_support.vtk_to_numpy(cells.GetOffsetsArray())
    out["connectivity"] = numpy_support.vtk_to_numpy(cells.GetConnectivityArray())
    for where, d in (("cell", data.GetCellData()), ("field", data.GetFieldData())):
        for i in range(d.GetNumberOfArrays()):
            a = d.GetAbstractArray(i)
            if isinstance(a, vtk.vtkStringArray):
                out[where + ":" + a.GetName()] = [a.GetValue(k) for k in range(a.GetNumberOfValues())]
            else:
                out[where + ":" + a.GetName()] = numpy_support.vtk_to_numpy(a)
    return out


def _read(path: Path):
    r = vtk.vtkXMLUnstructuredGridReader() if path.suffix == ".vtu" else vtk.vtkXMLPolyDataReader()
    r.SetFileName(str(path))
    r.Update()
    assert r.GetErrorCode() == 0, path
    return r.GetOutput()


def _files_of(pvd: Path) -> list[Path]:
    return [pvd.parent / ds.get("file") for ds in ET.parse(pvd).getroot().iter("DataSet")]


def _same_series(binary_pvd: Path, ascii_pvd: Path, times=None):
    """The two series list the same times and their files hold the same arrays, types and values."""
    fb, fa = _files_of(binary_pvd), _files_of(ascii_pvd)
    if times is not None:
        fb, fa = fb[:2 * times], fa[:2 * times]
    assert [f.name for f in fb] == [f.name for f in fa] and fb
    for b, a in zip(fb, fa):
        assert b"vtkZLibDataCompressor" in b.read_bytes()[:300]
        assert b'format="appended"' in b.read_bytes() or b.suffix == ".vtp"  # a time without wells: no arrays
        assert b'format="appended"' not in a.read_bytes()
        xb, xa = _arrays_of(_read(b)), _arrays_of(_read(a))
        assert xb.keys() == xa.keys(), b
        for k in xb:
            if isinstance(xb[k], list):
                assert xb[k] == xa[k], (b, k)
            else:
                assert xb[k].dtype == xa[k].dtype and np.array_equal(xb[k], xa[k]), (b, k)


@pytest.mark.parametrize("name", ["gel", "options-grid", "pressure-wells"])
def test_binary_series_holds_the_values_of_the_ascii_one(runs, name, tmp_path):
    r = permsim.run(DECKS[name], tmp_path, args=["--vtk=ascii"])
    assert r.status == 0, r.stderr
    main = Path(runs[name].main_report)
    _same_series(main.parent / (main.stem + ".pvd"), tmp_path / (main.stem + ".pvd"))
    # The reports are those of the binary run.
    for f in ("main_report", "summary_report", "chem_report"):
        assert Path(getattr(r, f)).read_bytes() == Path(getattr(runs[name], f)).read_bytes()


def test_every_nth_summary_time(runs, tmp_path):
    r = permsim.run(DECKS["waterflood"], tmp_path, args=["--vtk-every=5"])  # implies --vtk
    assert r.status == 0, r.stderr
    every = Series(tmp_path / "WFLOOD.pvd")
    full = series_of(runs["waterflood"])
    assert every.times == full.times[0:1] + full.times[5::5]
    assert [b["step"] for b in every.blocks] == [b["step"] for b in full.blocks[0:1] + full.blocks[5::5]]


def _wells_beside_their_report(run):
    """(file, arrays, well report rows of its time) for each wells file of a run whose time has a
    well report."""
    main = Path(run.main_report)
    report = permsim.read_wells(run.main_report)
    for f in _files_of(main.parent / (main.stem + ".pvd"))[3::2]:
        data = _read(f)
        when = data.GetFieldData().GetArray("TimeValue").GetValue(0)
        rows = report[np.abs(report["ETI"].astype(float) - when) < 5e-6]
        if not rows.empty:
            yield f, _arrays_of(data), rows


@pytest.mark.parametrize("name", ["waterflood", "pressure-wells", "gas-injection"])
def test_wells_carry_the_rates_pressures_and_cumulatives_of_the_well_report(runs, name):
    compared = 0
    for f, a, rows in _wells_beside_their_report(runs[name]):
        for n, well in enumerate(a["cell:NAME"]):
            mine = rows[rows["WELL"] == well]
            assert not mine.empty, (f, well)
            # Rates (F9.0) and cumulatives (F8.0) summed over the completions as printed.
            for q, col, tol in [("QO", "QO", 0.5), ("QW", "QW", 0.5), ("QG", "QG", 0.5),
                                ("CUMO", "CUMOC", 0.5), ("CUMW", "CUMWC", 0.5), ("CUMG", "CUMGC", 0.5)]:
                assert abs(a["cell:" + q][n] - mine[col].astype(float).sum()) <= tol * len(mine) + 1e-3, (f, well, q)
            top = mine.iloc[0]
            want = float(top["BHFPC"]) if float(top["BHFPC"]) >= 0 else float(top["BHFP"])
            assert abs(a["cell:BHP"][n] - want) <= 0.5, (f, well)
        compared += 1
    assert compared >= 3


def test_wells_carry_the_control_the_well_report_marks(tmp_path):
    """A well of a switching kind carries the control of each time (1 its rate, 2 its pressure
    limit) as the well report marks it (RATE or PRES); other kinds carry 0."""
    r = permsim.run(TOP / "examples" / "well-limits" / "INPUT.DAT", tmp_path, args=["--vtk"])
    assert r.status == 0, r.stderr
    seen = set()
    for f, a, rows in _wells_beside_their_report(r):
        for n, well in enumerate(a["cell:NAME"]):
            mark = rows[rows["WELL"] == well].iloc[0]["CONTROL"]
            want = {"RATE": 1, "PRES": 2}.get(str(mark).strip(), 0)
            assert a["cell:CONTROL"][n] == want, (f, well, mark)
            seen.add(want)
    assert seen >= {1, 2}


def _whole_series(pvd: Path) -> int:
    """The collection parses and lists whole files only, each read by VTK with its arrays."""
    files = _files_of(pvd)
    for f in files:
        data = _read(f)
        assert data.GetNumberOfCells() > 0, f
        names = set(_arrays_of(data))
        assert ("cell:P" in names) if f.suffix == ".vtu" else ("cell:KIND" in names), f
    return len(files) // 2


def test_a_run_killed_at_any_moment_leaves_a_series_vtk_opens(tmp_path):
    """SIGKILL at random moments of a small --vtk run: the collection is whole and every file it
    lists is whole, whenever the run was killed."""
    import random
    import signal
    import subprocess

    rng = random.Random(22)
    deck = DECKS["waterflood"].read_bytes()
    program = str(permsim.find_program())
    times = []
    for trial in range(14):
        work = tmp_path / f"kill{trial}"
        work.mkdir()
        (work / "INPUT.DAT").write_bytes(deck)
        p = subprocess.Popen([program, "--vtk"], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            p.wait(rng.uniform(0.0, 0.4))
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGKILL)
            p.wait()
        pvd = work / "WFLOOD.pvd"
        if pvd.exists():
            times.append(_whole_series(pvd))
    assert len(times) >= 8 and max(times) > min(times)  # killed at several points of the series


PEER = TOP / "bench" / "peers" / "scale-100x100x2" / "INPUT.DAT"


def _until(path: Path, seconds=60.0):
    import time

    end = time.monotonic() + seconds
    while not path.exists():
        assert time.monotonic() < end, path
        time.sleep(0.0002)


@pytest.mark.skipif(not PEER.exists(), reason="the peer case is not in this tree")
def test_a_run_killed_in_its_first_step_leaves_the_start_up_lines_whole(tmp_path):
    """20 000 blocks: killed as soon as the initial state's files are there, within the first
    step, the main report ends with a whole line (not at a buffer's boundary)."""
    import os
    import subprocess
    import time

    (tmp_path / "INPUT.DAT").write_bytes(PEER.read_bytes())
    p = subprocess.Popen([str(permsim.find_program()), "--vtk"], cwd=tmp_path, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env={**os.environ, "OMP_NUM_THREADS": "1"})
    try:
        _until(tmp_path / "MAIN_0000_wells.vtp")
        while b"MAIN_0000_wells.vtp" not in (tmp_path / "MAIN.pvd").read_bytes():
            time.sleep(0.0002)
        time.sleep(0.003)  # the reports are flushed right after; a step of 20 000 blocks takes longer
    finally:
        p.kill()
        p.wait()
    main = (tmp_path / "MAIN.OUT").read_bytes()
    assert len(main) > 4096 and main.endswith(b"\r\n"), len(main)


def _peer_until_time(folder: Path, args, times: int):
    """The 20 000-block peer case with args, stopped by SIGTERM once the series lists times
    output times (the collection then names them)."""
    import os
    import signal
    import subprocess

    folder.mkdir()
    (folder / "INPUT.DAT").write_bytes(PEER.read_bytes())
    p = subprocess.Popen([str(permsim.find_program()), *args], cwd=folder, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env={**os.environ, "OMP_NUM_THREADS": "2"})
    try:
        _until(folder / f"MAIN_{times - 1:04d}_wells.vtp")
        p.send_signal(signal.SIGTERM)
        assert p.wait(60) == 128 + signal.SIGTERM
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    return folder / "MAIN.pvd"


@pytest.mark.skipif(not PEER.exists(), reason="the peer case is not in this tree")
def test_large_grid_binary_series_is_small_and_holds_the_ascii_values(tmp_path):
    binary = _peer_until_time(tmp_path / "binary", ["--vtk"], 2)
    text = _peer_until_time(tmp_path / "ascii", ["--vtk=ascii"], 2)
    _same_series(binary, text, times=2)
    blocks = 100 * 100 * 2
    for t in range(2):
        size = sum((binary.parent / f"MAIN_{t:04d}{tail}").stat().st_size for tail in (".vtu", "_wells.vtp"))
        assert size / blocks <= 40, (t, size / blocks)
