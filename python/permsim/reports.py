"""Readers of permsim's report files.

Every report is fixed-width text with CR LF line ends, so the readers take each value from the
columns its layout gives it, never by splitting on blanks: neighbouring fields may touch, and a
value too wide for its field is printed as asterisks (read here as NaN).

A report cut short (a run killed while it was writing) is read up to its last complete row or
map; the incomplete rest is left out.
"""

from __future__ import annotations

import math
import os
import re
from typing import Iterable, Iterator, Sequence

import numpy as np
import pandas as pd

__all__ = ["Maps", "read_chem_maps", "read_maps", "read_summary", "read_wells"]


# ----------------------------------------------------------------------------------------------
# Shared pieces


def _lines(path: str | os.PathLike) -> list[str]:
    """The file's lines without their line ends. A last line with no line end is kept: the
    callers decide whether it is complete (a cut row is shorter than a full one)."""
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("latin-1")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [ln[:-1] if ln.endswith("\r") else ln for ln in lines]


def _number(field: str) -> float:
    """One printed number; blank or asterisks (a value too wide for its field) give NaN."""
    s = field.strip()
    if not s or "*" in s:
        return math.nan
    return float(s)


def _split(line: str, start: int, widths: Sequence[int]) -> list[str]:
    """The fields of the given widths, the first beginning at 0-based column start."""
    out = []
    pos = start
    for w in widths:
        out.append(line[pos : pos + w])
        pos += w
    return out


# ----------------------------------------------------------------------------------------------
# Summary report

# The summary row: 1X, I5, F8.2, 2F8.1, F10.1, F8.1, F8.1, F10.5, F8.1, F10.1, F8.2, F9.4, F10.1,
# F7.1, F10.1.
SUMMARY_COLUMNS = [
    # name, width, unit, description
    ("N", 5, "", "time step number"),
    ("ETI", 8, "DAY", "elapsed time at the end of the step"),
    ("PAVG", 8, "PSI", "pore-volume-weighted average reservoir pressure"),
    ("OPR", 8, "STB/D", "oil production rate"),
    ("COP", 10, "BBL", "cumulative oil production (stock-tank barrels)"),
    ("GPR", 8, "MCF/D", "gas production rate"),
    ("CGP", 8, "MCF", "cumulative gas production"),
    ("FOR", 10, "fraction", "produced fraction of the initial oil in place"),
    ("WPR", 8, "STB/D", "water production rate"),
    ("CWP", 10, "BBL", "cumulative water production"),
    ("WOR", 8, "B/B", "producing water-oil ratio"),
    ("PVWI", 9, "PV", "pore volumes of water injected"),
    ("CPOI", 10, "LB", "cumulative polymer injected"),
    ("WIR", 7, "B/D", "water injection rate"),
    ("CWI", 10, "BBL", "cumulative water injected"),
]
_SUMMARY_WIDTHS = [c[1] for c in SUMMARY_COLUMNS]
_SUMMARY_ROW_LENGTH = 1 + sum(_SUMMARY_WIDTHS)
_SUMMARY_HEADING = re.compile(r"^\s+N\s+ETI\s+PAVG\s+OPR\b")


def read_summary(path: str | os.PathLike) -> pd.DataFrame:
    """The summary report as a DataFrame: one row per summary row, columns N, ETI, PAVG, OPR,
    COP, GPR, CGP, FOR, WPR, CWP, WOR, PVWI, CPOI, WIR, CWI as the report heads them.

    df.attrs holds "title" (the run title), "units" and "descriptions" (column name -> text),
    "path" and "cut" (True when an incomplete last row was left out)."""
    lines = _lines(path)
    if not lines:
        raise ValueError(f"{os.fspath(path)}: empty file, not a summary report")
    title = lines[0].rstrip()
    heading = next((i for i, ln in enumerate(lines) if _SUMMARY_HEADING.match(ln)), None)
    if heading is None:
        raise ValueError(f"{os.fspath(path)}: no summary heading (N ETI PAVG OPR ...) found")
    rows = []
    cut = False
    for ln in lines[heading + 2 :]:
        if not ln.strip():
            continue
        if len(ln) < _SUMMARY_ROW_LENGTH:
            cut = True  # only the last line of a cut report can be short
            continue
        rows.append([_number(f) for f in _split(ln, 1, _SUMMARY_WIDTHS)])
    names = [c[0] for c in SUMMARY_COLUMNS]
    df = pd.DataFrame(rows, columns=names, dtype=float)
    df["N"] = df["N"].astype("int64") if not df["N"].isna().any() else df["N"]
    df.attrs["title"] = title
    df.attrs["units"] = {c[0]: c[2] for c in SUMMARY_COLUMNS}
    df.attrs["descriptions"] = {c[0]: c[3] for c in SUMMARY_COLUMNS}
    df.attrs["path"] = os.fspath(path)
    df.attrs["cut"] = cut
    return df


# ----------------------------------------------------------------------------------------------
# Main report and chemical report: filled in below


def read_wells(main_report: str | os.PathLike) -> pd.DataFrame:
    """The well reports of the main report, one row per step, well and completed layer."""
    raise NotImplementedError("read_wells is not written yet")


class Maps(dict):
    """quantity -> float array indexed (time, K, J, I); .times, .steps, .units per quantity."""


def read_maps(main_report: str | os.PathLike) -> Maps:
    raise NotImplementedError("read_maps is not written yet")


def read_chem_maps(chem_report: str | os.PathLike) -> Maps:
    raise NotImplementedError("read_chem_maps is not written yet")
