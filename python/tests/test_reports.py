"""read_wells, read_maps and read_chem_maps on real runs of the examples, checked against the
report text itself (plain splitting of lines the tests pick out, the TOTALS lines the reader
leaves out, the summary report, the other report's copy of the same maps)."""

from __future__ import annotations

import re

import numpy as np
import pytest

import permsim
from conftest import EXAMPLES, report_text


def well_blocks(main_report):
    """(elapsed days, [well line words], totals words) of every well report, by plain splitting."""
    out = []
    cur = None
    for line in report_text(main_report):
        m = re.search(r"WELL REPORT FOR ALL ACTIVE WELLS\s+ELAPSED TIME =\s*(\S+)", line)
        if m:
            cur = (float(m.group(1)), [], None)
            out.append(cur)
        elif cur is not None and line.startswith("            TOTALS"):
            out[-1] = (cur[0], cur[1], line.split()[1:])
            cur = None
        elif cur is not None and re.match(r"^ {11}\S", line) and not line.strip().startswith("WELL"):
            words = line.split()
            if len(words) == 15 and words[1].isdigit():
                cur[1].append(words + [""])
            elif len(words) == 16 and words[1].isdigit() and words[15] in ("RATE", "PRES"):
                cur[1].append(words)
    return out


@pytest.mark.parametrize("name", EXAMPLES)
def test_well_rows_are_the_printed_lines(example_runs, name):
    run = example_runs[name]
    wells = permsim.read_wells(run.main_report)
    blocks = well_blocks(run.main_report)
    assert len(blocks) > 0
    assert len(wells) == sum(len(b[1]) for b in blocks)
    assert list(wells.columns[:6]) == ["N", "ETI", "WELL", "I", "J", "K"]
    assert wells.attrs["units"]["QO"] == "STB/D" and wells.attrs["units"]["CUMWC"] == "MSTB"
    # first, middle and last well report: every line, word for word
    for b in {0: blocks[0], 1: blocks[len(blocks) // 2], 2: blocks[-1]}.values():
        eti, lines, totals = b
        got = wells[wells["ETI"] == eti]
        assert len(got) == len(lines)
        for (_, row), words in zip(got.iterrows(), lines):
            assert row["WELL"] == words[0]
            assert [row["I"], row["J"], row["K"]] == [int(w) for w in words[1:4]]
            assert row.iloc[6:-1].tolist() == [float(w) for w in words[4:15]]
            assert row["CONTROL"] == words[15]
    # every report: the rates add up to the TOTALS line the reader does not read
    for eti, lines, totals in blocks:
        got = wells[wells["ETI"] == eti]
        n = len(got)
        for col, tot in zip(["QO", "QG", "QW", "CUMOC", "CUMGC", "CUMWC"], totals):
            assert abs(got[col].sum() - float(tot)) <= 0.5 * n + 0.5, (eti, col)


@pytest.mark.parametrize("name", EXAMPLES)
def test_well_steps_and_field_rates(example_runs, name):
    """Where a step is numbered, its wells' oil rates add up to the summary row of that step."""
    run = example_runs[name]
    wells = permsim.read_wells(run.main_report)
    summary = run.summary
    numbered = wells.dropna(subset=["N"])
    assert len(numbered) > 0
    assert numbered.groupby("N")["ETI"].nunique().max() == 1  # one time per step
    producing = numbered[numbered["QO"] > 0].groupby("N")["QO"].sum()
    checked = 0
    for _, row in summary.iterrows():
        if row["N"] in producing.index:
            k = (wells["N"] == row["N"]).sum()
            assert abs(producing[row["N"]] - row["OPR"]) <= 0.5 * k + 0.1
            assert abs(wells.loc[wells["N"] == row["N"], "ETI"].iloc[0] - row["ETI"]) <= 0.0051
            checked += 1
    assert checked > 0


def test_well_control_column(example_runs):
    """The wells that switch carry their control: PROD1 of the well-limits example produces its
    target on RATE and stands at its floor on PRES; the wells of the other examples carry none."""
    wells = permsim.read_wells(example_runs["well-limits"].main_report)
    assert set(wells["CONTROL"]) == {"RATE", "PRES"}
    prod = wells[wells["WELL"] == "PROD1"]
    for eti, step in prod.groupby("ETI"):
        assert step["CONTROL"].nunique() == 1
        if step["CONTROL"].iloc[0] == "RATE":
            target = 1500.0 if eti < 400 else 600.0
            assert abs(step["QO"].sum() - target) <= 1.0, eti
            assert (step["BHFPC"] >= 1999.0).all()
        else:
            assert (step["BHFPC"] == 2000.0).all()
    controls = list(prod.groupby("ETI", sort=False)["CONTROL"].first())
    runs = [c for i, c in enumerate(controls) if i == 0 or c != controls[i - 1]]
    assert runs == ["RATE", "PRES", "RATE", "PRES"]  # the floor, the lower rate, the floor again
    assert (permsim.read_wells(example_runs["waterflood"].main_report)["CONTROL"] == "").all()


def test_well_steps_counted_between_step_reports(example_runs):
    """The waterflood prints step reports for its first 20 steps only: those steps are numbered,
    the later ones (no step report after them to confirm the count) are not."""
    wells = permsim.read_wells(example_runs["waterflood"].main_report)
    steps = wells.groupby("ETI", sort=False)["N"].first()
    known = steps.dropna()
    assert list(known) == list(range(1, len(known) + 1))
    assert steps.iloc[len(known):].isna().all()


def map_text(main_report, heading, step):
    """The rows (lists of numbers) under a map heading in the step report of the given step
    (0: the initial maps), by plain splitting."""
    lines = report_text(main_report)
    cur = 0
    i = 0
    while i < len(lines):
        m = re.search(r"TIME STEP NUMBER\s+=\s*(\d+)", lines[i])
        if m:
            cur = int(m.group(1))
        if cur == step and heading in lines[i]:
            rows = []
            i += 1
            while i < len(lines) and not re.search(r"\*\*\*|===", lines[i]):
                if re.match(r"^\s+[-\d.]+(\s+[-\d.]+)*$", lines[i]):
                    rows.append([float(w) for w in lines[i].split()])
                i += 1
            return rows
        i += 1
    return None


@pytest.mark.parametrize("name", EXAMPLES)
def test_maps_are_the_printed_ones(example_runs, name):
    run = example_runs[name]
    maps = permsim.read_maps(run.main_report)
    kk, jj, ii = maps.shape
    for q in ("P", "SO", "SW", "SG"):
        assert maps[q].shape[1:] == (kk, jj, ii)
        assert maps.times[q][0] == 0.0 and maps.steps[q][0] == 0
    headings = {"P": "RESERVOIR PRESSURE DISTRIBUTION", "SW": "WATER SATURATION"}
    for q, heading in headings.items():
        for t in {0, min(1, len(maps[q]) - 1), len(maps[q]) - 1}:
            step = int(maps.steps[q][t])
            rows = map_text(run.main_report, heading, step)
            assert rows is not None
            assert maps[q][t].reshape(kk * jj, ii).tolist() == rows, (q, step)
    # the three saturations of every block add up to one (each printed to three decimals, and
    # the explicit update keeps their sum to about 0.002)
    both = [t for t in range(len(maps.steps["SO"])) if maps.steps["SO"][t] in set(maps.steps["SG"])]
    for t in both:
        s = maps["SO"][t] + maps["SW"][t] + maps["SG"][t]
        assert np.all(np.abs(s - 1.0) <= 0.004)


def test_map_index_order(example_runs):
    """maps[q][t, K-1, J-1, I-1]: the gel example's injector is in block (1,1,1), its producer in
    (5,5,1); the waterflood has two layers with the injector in column 1, row 1."""
    gel = permsim.read_maps(example_runs["gel"].main_report)
    p = gel["P"][1, 0]
    assert p[0, 0] == p.max() and p[4, 4] == p.min()
    assert gel["P"][1, 0, 0, 1] == 2723.0  # second value of the first printed row
    c = gel["CHROMATE"][1, 0]
    assert c[0, 0] == 34.072 and c.sum() == 34.072
    wf = permsim.read_maps(example_runs["waterflood"].main_report)
    assert wf.shape[0] == 2
    sw = wf["SW"][-1]
    assert sw[0, 0, 0] == sw[0].max() and sw[1, 0, 0] == sw[1].max()
    assert not np.array_equal(sw[0], sw[1])


def test_chem_maps_equal_the_main_report_copy(example_runs):
    """The chemical report's concentration maps (written during the step that starts at the
    printed time) are the main report's maps at the end of that step, to the printed digits."""
    run = example_runs["gel"]
    main = permsim.read_maps(run.main_report)
    chem = permsim.read_chem_maps(run.chem_report)
    assert chem.shape == main.shape
    assert list(chem) == ["CHROMATE", "THIOUREA", "CHROMIUM", "POLYMER", "GEL", "RRF", "DMUW"]
    assert list(chem.times["RRF"]) == [20.0, 40.0, 60.0, 80.0, 100.0, 120.0, 140.0]
    checked = 0
    for q in permsim.COMPONENTS:
        for t, start in enumerate(chem.times[q]):
            later = np.flatnonzero(main.times[q] > start)
            end = later[0]
            assert np.allclose(main[q][end], chem[q][t], rtol=0.0051, atol=0.0006), (q, start)
            checked += 1
    assert checked == 35
    # the first resistance-factor map as printed: 0.211E+01 in block (1,1,1), the rest 1
    rrf = chem["RRF"][0, 0]
    assert rrf[0, 0] == 2.11 and np.all(np.delete(rrf.ravel(), 0) == 1.0)
    assert chem["DMUW"][0, 0, 0, 0] == 2.06 and chem["DMUW"][0, 0, 0, 1] == 0.00959


def test_cut_reports_keep_their_complete_maps(example_runs, tmp_path):
    run = example_runs["gel"]
    full = permsim.read_maps(run.main_report)
    data = run.main_report.read_bytes()
    # cut in the middle of a row of the pressure map of the third step report
    lines = data.split(b"\r\n")
    heads = [i for i, ln in enumerate(lines) if b"RESERVOIR PRESSURE DISTRIBUTION" in ln]
    at = heads[3] + 5  # the second row of that map
    cut = tmp_path / "CUT.OUT"
    cut.write_bytes(b"\r\n".join(lines[:at]) + b"\r\n" + lines[at][:14])
    maps = permsim.read_maps(cut)
    assert len(maps["P"]) == 3 and np.array_equal(maps["P"], full["P"][:3])
    assert len(maps["CHROMATE"]) == 3
    wells = permsim.read_wells(cut)
    assert len(wells) == 6  # three steps of two wells; the third step's well report is whole
    # the chemical report cut inside the polymer map of its second set
    chem = permsim.read_chem_maps(run.chem_report)
    clines = run.chem_report.read_bytes().split(b"\r\n")
    sets = [i for i, ln in enumerate(clines) if ln.endswith(b" DAYS")]
    comp4 = [i for i, ln in enumerate(clines) if b"COMPONENT =  4" in ln]
    at = [i for i in comp4 if i > sets[1]][0] + 3
    ccut = tmp_path / "CUT.CHM"
    ccut.write_bytes(b"\r\n".join(clines[:at]) + b"\r\n")
    got = permsim.read_chem_maps(ccut)
    assert [len(got[q]) for q in got] == [2, 2, 2, 1, 1, 1, 1]
    assert np.array_equal(got["CHROMIUM"], chem["CHROMIUM"][:2])


def widened(example: str, dims: str, producer: str) -> str:
    """An example deck on another grid: its dimension record and its producer's column (in every
    well data set) changed."""
    from conftest import TOP

    deck = (TOP / "examples" / example / "INPUT.DAT").read_bytes().decode("latin-1")
    lines = deck.split("\r\n")
    lines[4] = dims
    return re.sub(r"(PROD1\r\n)\S+ \S+", lambda m: m.group(1) + producer, "\r\n".join(lines))


def test_rows_longer_than_a_line(tmp_path):
    """25 blocks in I: a pressure row takes two lines (20 + 5 values), a chemical row three
    (11 + 11 + 3). The grid comes from the deck beside the reports, or from the line pattern."""
    run = permsim.run(widened("gel", "25 3 1", "25 3"), tmp_path / "wide")
    assert run.ok, run.stderr
    maps = permsim.read_maps(run.main_report)
    chem = permsim.read_chem_maps(run.chem_report)
    assert maps.shape == chem.shape == (1, 3, 25)
    text = report_text(run.main_report)
    at = [i for i, ln in enumerate(text) if "RESERVOIR PRESSURE DISTRIBUTION" in ln][1]
    first_row = [float(w) for w in text[at + 5].split() + text[at + 6].split()]
    assert len(first_row) == 25 and maps["P"][1, 0, 0].tolist() == first_row
    ctext = report_text(run.chem_report)
    at = ctext.index("        COMPONENT =  1")
    c_row = [float(w) for ln in ctext[at + 1:at + 4] for w in ln.split()]
    assert len(c_row) == 25 and chem["CHROMATE"][0, 0, 0].tolist() == c_row
    # the same reports away from their deck: the grid is read from the maps
    alone = tmp_path / "alone"
    alone.mkdir()
    for p in (run.main_report, run.chem_report):
        (alone / p.name).write_bytes(p.read_bytes())
    m2 = permsim.read_maps(alone / run.main_report.name)
    c2 = permsim.read_chem_maps(alone / run.chem_report.name)
    assert m2.shape == (1, 3, 25) and np.array_equal(m2["P"], maps["P"])
    assert np.array_equal(m2["GEL"], maps["GEL"]) and np.array_equal(c2["RRF"], chem["RRF"])


def test_rows_that_fill_whole_lines(tmp_path):
    """40 blocks in I, one row: every printed line holds 20 values, which 20 x 2 blocks would
    print the same way. The deck beside the report, or grid=, tells them apart."""
    run = permsim.run(widened("waterflood", "40 1 2", "40 1"), tmp_path / "long")
    assert run.ok, run.stderr
    maps = permsim.read_maps(run.main_report)
    assert maps.shape == (2, 1, 40)
    alone = tmp_path / "alone"
    alone.mkdir()
    copy = alone / run.main_report.name
    copy.write_bytes(run.main_report.read_bytes())
    assert permsim.read_maps(copy).shape == (2, 2, 20)  # the assumption when nothing tells
    given = permsim.read_maps(copy, grid=(40, 1, 2))
    assert given.shape == (2, 1, 40) and np.array_equal(given["SW"], maps["SW"])


def test_times_too_wide_for_the_well_report(example_runs, tmp_path):
    """From 10 000 days on the well report's elapsed time (F11.6) is asterisks: the step report
    after it gives the time (and the step)."""
    run = example_runs["gel"]
    text = run.main_report.read_bytes().decode("latin-1")
    cut = re.sub(r"ELAPSED TIME = +\d+\.\d{6} DAYS", lambda m: "ELAPSED TIME =" + "*" * 11 + " DAYS", text)
    assert cut != text
    p = tmp_path / "WIDE.OUT"
    p.write_bytes(cut.encode("latin-1"))
    full = permsim.read_wells(run.main_report)
    wide = permsim.read_wells(p)
    assert list(wide["N"]) == list(full["N"])
    assert np.allclose(wide["ETI"], full["ETI"], atol=0.0051)
    assert wide.drop(columns="ETI").equals(full.drop(columns="ETI"))


@pytest.mark.parametrize("reader, report, named", [
    (permsim.read_maps, "chem_report", "a chemical report, not the main report: read it with read_chem_maps"),
    (permsim.read_maps, "summary_report", "a summary report, not the main report: read it with read_summary"),
    (permsim.read_wells, "chem_report", "a chemical report, not the main report"),
    (permsim.read_wells, "summary_report", "a summary report, not the main report"),
    (permsim.read_chem_maps, "main_report",
     "a main report, not the chemical report: read it with read_wells or read_maps"),
    (permsim.read_chem_maps, "summary_report", "a summary report, not the chemical report"),
    (permsim.read_summary, "main_report", "a main report, not the summary report"),
    (permsim.read_summary, "chem_report", "a chemical report, not the summary report: read it with read_chem_maps"),
])
def test_another_kind_of_report_is_named_not_read_as_empty(example_runs, reader, report, named):
    path = getattr(example_runs["gel"], report)
    with pytest.raises(ValueError, match=re.escape(f"{path}: {named}")):
        reader(path)


def test_reports_without_maps_or_wells_still_read_as_empty(example_runs, tmp_path):
    # the waterflood's chemical report is empty (no chemical model); a main report cut before its
    # first map, or a deck that failed at once, has no maps: none of them is another kind of report
    assert len(permsim.read_chem_maps(example_runs["waterflood"].chem_report)) == 0
    text = example_runs["gel"].main_report.read_bytes()
    cut = tmp_path / "GEL.OUT"
    cut.write_bytes(text[:text.index(b"RESERVOIR PRESSURE DISTRIBUTION")])
    assert len(permsim.read_maps(cut, grid=(5, 5, 1))) == 0
    assert len(permsim.read_wells(cut)) == 0
    failed = permsim.run(example_runs["gel"].folder.joinpath("INPUT.DAT").read_text().replace("0.22", "0.2O"),
                         tmp_path / "failed")
    assert failed.status == 4
    assert len(permsim.read_maps(failed.main_report)) == 0 and len(permsim.read_wells(failed.main_report)) == 0
