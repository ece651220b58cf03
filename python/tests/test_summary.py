"""read_summary on real runs: the values are the printed ones, a cut report reads its whole rows."""

from __future__ import annotations

import math
import re

import pytest

import permsim
from conftest import EXAMPLES, report_text


def step_reports(main_report):
    """(step, elapsed days, {label: value}) of every step report of the main report, found by
    its printed labels."""
    out = []
    step = eti = None
    values = {}
    pats = {
        "OPR": r"OIL PRODUCTION RATE \(STB/D\) =\s*(\S+)",
        "GPR": r"GAS PRODUCTION RATE \(MSCF/D\)=\s*(\S+)",
        "WPR": r"WATER PRODUCTION RATE\(STB/D\)=\s*(\S+)",
        "WIR": r"WATER INJECTION RATE \(STB/D\)=\s*(\S+)",
        "PAVG": r"CURRENT AVG RES PRESSURE    =\s*(\S+)",
        "COP": r"CUM. OIL PRODUCTION \(STB\)    =\s*(\S+)",
    }
    for line in report_text(main_report):
        m = re.search(r"ELAPSED TIME \(DAYS\)        =\s*(\S+)\s+TIME STEP NUMBER\s+=\s*(\d+)", line)
        if m:
            if step is not None:
                out.append((step, eti, values))
            eti, step, values = float(m.group(1)), int(m.group(2)), {}
        for key, pat in pats.items():
            m = re.search(pat, line)
            if m:
                values[key] = float(m.group(1))
    if step is not None:
        out.append((step, eti, values))
    return out


@pytest.mark.parametrize("name", EXAMPLES)
def test_rows_equal_the_printed_numbers(example_runs, name):
    run = example_runs[name]
    df = run.summary
    assert df is not None and len(df) > 0
    assert list(df.columns) == ["N", "ETI", "PAVG", "OPR", "COP", "GPR", "CGP", "FOR", "WPR",
                                "CWP", "WOR", "PVWI", "CPOI", "WIR", "CWI"]
    assert df.attrs["units"]["ETI"] == "DAY" and df.attrs["units"]["OPR"] == "STB/D"
    lines = report_text(run.summary_report)
    assert df.attrs["title"] == lines[0].rstrip()
    assert not df.attrs["cut"]
    # Rows whose fields are separated by blanks can be read by splitting: first, middle, last.
    rows = [ln for ln in lines[8:] if ln.strip()]
    assert len(rows) == len(df)
    for i in sorted({0, len(rows) // 2, len(rows) - 1}):
        words = rows[i].split()
        if len(words) == 15:
            assert df.iloc[i].tolist() == [float(w) for w in words]
    # The step report of the same step in the main report prints the same field values.
    by_step = {s: (t, v) for s, t, v in step_reports(run.main_report)}
    checked = 0
    for _, row in df.iterrows():
        if row["N"] not in by_step:
            continue
        eti, v = by_step[row["N"]]
        assert row["ETI"] == eti
        for key in ("OPR", "GPR", "WPR", "WIR", "PAVG"):
            if key in v:
                assert row[key] == pytest.approx(v[key], abs=0.051), key
        assert row["COP"] == pytest.approx(v["COP"], rel=1e-3, abs=0.06)
        checked += 1
    assert checked > 0


def test_a_known_row_of_the_gel_example(example_runs):
    df = example_runs["gel"].summary
    first = df.iloc[0]
    # "     1    1.25  2619.5   524.9     656.2   141.7   177.2   0.00043 ..."
    assert (first["N"], first["ETI"], first["PAVG"], first["OPR"], first["COP"]) == (1, 1.25, 2619.5, 524.9, 656.2)
    assert first["FOR"] == 0.00043 and first["CPOI"] == 841.9


def test_cut_report_reads_its_complete_rows(example_runs, tmp_path):
    src = example_runs["waterflood"].summary_report.read_bytes()
    full = permsim.read_summary(example_runs["waterflood"].summary_report)
    lines = src.split(b"\r\n")
    # heading is 8 lines; keep 5 whole rows and 40 characters of the sixth
    cut = b"\r\n".join(lines[:13]) + b"\r\n" + lines[13][:40]
    p = tmp_path / "CUT.SUM"
    p.write_bytes(cut)
    df = permsim.read_summary(p)
    assert len(df) == 5 and df.attrs["cut"]
    assert df.equals(full.iloc[:5])
    # cut inside the line end of the fifth row: the row's characters are all there
    p2 = tmp_path / "CUT2.SUM"
    p2.write_bytes(b"\r\n".join(lines[:13]) + b"\r")
    assert len(permsim.read_summary(p2)) == 5
    # only the heading written
    p3 = tmp_path / "HEAD.SUM"
    p3.write_bytes(b"\r\n".join(lines[:8]) + b"\r\n")
    assert len(permsim.read_summary(p3)) == 0


def test_touching_and_overflowing_fields(example_runs, tmp_path):
    """Fields are read by their columns: a value that fills its field, touching its neighbour,
    and a field of asterisks (a value too wide) are read on their own."""
    lines = report_text(example_runs["waterflood"].summary_report)
    row = lines[8]
    # CGP is F8.1 in columns 49-56 (1-based), FOR is F10.5 in columns 57-66
    touched = row[:48] + "123456.7" + "*" * 10 + row[66:]
    p = tmp_path / "T.SUM"
    p.write_bytes(("\r\n".join(lines[:8] + [touched]) + "\r\n").encode())
    df = permsim.read_summary(p)
    orig = permsim.read_summary(example_runs["waterflood"].summary_report).iloc[0]
    assert df.iloc[0]["CGP"] == 123456.7
    assert math.isnan(df.iloc[0]["FOR"])
    assert df.iloc[0]["GPR"] == orig["GPR"] and df.iloc[0]["WPR"] == orig["WPR"]


def test_values_too_wide_in_the_e_form(example_runs, tmp_path):
    """A value too wide for its F field is written as E w.(w-6): read like any other number,
    touching its neighbours or not."""
    lines = report_text(example_runs["waterflood"].summary_report)
    row = lines[8]
    # COP (F10.1, columns 31-40) as E10.4 with its sign, CGP (F8.1, 49-56) as E8.2
    wide = row[:30] + "-.1235E+08" + row[40:48] + "0.13E+07" + row[56:]
    p = tmp_path / "E.SUM"
    p.write_bytes(("\r\n".join(lines[:8] + [wide]) + "\r\n").encode())
    df = permsim.read_summary(p)
    assert df.iloc[0]["COP"] == -12350000.0 and df.iloc[0]["CGP"] == 1300000.0
    assert df.iloc[0]["FOR"] == permsim.read_summary(example_runs["waterflood"].summary_report).iloc[0]["FOR"]


def test_not_a_summary_report(tmp_path):
    p = tmp_path / "X.SUM"
    p.write_bytes(b"SOME TITLE\r\nnothing else\r\n")
    with pytest.raises(ValueError, match="no summary heading"):
        permsim.read_summary(p)


# The summary row's layout as the report prints it: 1X, I5, F8.2, 2F8.1, F10.1, F8.1, F8.1, F10.5,
# F8.1, F10.1, F8.2, F9.4, F10.1, F7.1, F10.1 -- each field below fills its width, touching both
# neighbours, so a boundary read one column off changes two values.
FULL_WIDTH_FIELDS = [
    ("N", "12345", 12345), ("ETI", "23456.78", 23456.78), ("PAVG", "345678.9", 345678.9),
    ("OPR", "456789.1", 456789.1), ("COP", "56789012.3", 56789012.3), ("GPR", "678901.2", 678901.2),
    ("CGP", "789012.3", 789012.3), ("FOR", "8901.23456", 8901.23456), ("WPR", "901234.5", 901234.5),
    ("CWP", "12345678.9", 12345678.9), ("WOR", "23456.78", 23456.78), ("PVWI", "3456.7891", 3456.7891),
    ("CPOI", "45678901.2", 45678901.2), ("WIR", "56789.1", 56789.1), ("CWI", "67890123.4", 67890123.4),
]


def test_every_field_boundary_of_the_summary_row(example_runs, tmp_path):
    lines = report_text(example_runs["waterflood"].summary_report)
    row = " " + "".join(text for _, text, _ in FULL_WIDTH_FIELDS)
    assert len(row) == len(lines[8])
    p = tmp_path / "FULL.SUM"
    p.write_bytes(("\r\n".join(lines[:8] + [row, lines[8]]) + "\r\n").encode())
    df = permsim.read_summary(p)
    assert len(df) == 2 and not df.attrs["cut"]
    assert list(df.columns) == [name for name, _, _ in FULL_WIDTH_FIELDS]
    for name, _, value in FULL_WIDTH_FIELDS:
        assert df.iloc[0][name] == value, name
