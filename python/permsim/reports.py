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

__all__ = ["COMPONENTS", "Maps", "read_chem_maps", "read_maps", "read_summary", "read_wells"]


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
# Well reports of the main report

# A well line: 11X, A5, 1X, 3I3, 2F8.0, F7.3, 3F9.0, F7.0, F7.3, 3F8.0.
WELL_COLUMNS = [
    # name, width, unit, description
    ("WELL", 5, "", "well identifier"),
    ("I", 3, "", "block column of the completion"),
    ("J", 3, "", "block row of the completion"),
    ("K", 3, "", "layer of the completion"),
    ("BHFPC", 8, "PSI", "calculated bottom-hole flowing pressure (-1 for a pressure-specified well)"),
    ("BHFP", 8, "PSI", "specified bottom-hole flowing pressure"),
    ("PID", 7, "RB/D/PSI/CP", "productivity index of the completion"),
    ("QO", 9, "STB/D", "oil rate (positive produced, negative injected)"),
    ("QG", 9, "MCF/D", "gas rate"),
    ("QW", 9, "STB/D", "water rate"),
    ("GOR", 7, "SCF/STB", "gas-oil ratio of the completion"),
    ("WOR", 7, "STB/STB", "water-oil ratio of the completion"),
    ("CUMOC", 8, "MSTB", "cumulative oil of the completion"),
    ("CUMGC", 8, "MMCF", "cumulative gas of the completion"),
    ("CUMWC", 8, "MSTB", "cumulative water of the completion"),
]
_WELL_WIDTHS = [c[1] for c in WELL_COLUMNS]
_WELL_SKIPS = {0: 11, 1: 1}  # columns skipped before field index
_WELL_ROW_LENGTH = 11 + 5 + 1 + sum(_WELL_WIDTHS[1:])
_WELL_HEADER = re.compile(r"WELL REPORT FOR ALL ACTIVE WELLS\s+ELAPSED TIME =\s*(\S+) DAYS")
_STEP_LINE = re.compile(r"^ ELAPSED TIME \(DAYS\)        =(.{9})   TIME STEP NUMBER            =(.{5})")


def _well_fields(line: str) -> list[str]:
    out = [line[11:16]]
    pos = 17
    for w in _WELL_WIDTHS[1:]:
        out.append(line[pos : pos + w])
        pos += w
    return out


def read_wells(main_report: str | os.PathLike) -> pd.DataFrame:
    """The well reports of the main report: one row per step, well and completed layer.

    Columns: N (the step: printed by the step report that follows the well report; for a step
    without a step report, counted from the step reports before and after it when every step
    between printed its well report; otherwise <NA>), ETI (elapsed days at the end of the step), then WELL, I, J, K,
    BHFPC, BHFP, PID, QO, QG, QW, GOR, WOR, CUMOC, CUMGC, CUMWC as the report prints them.
    Rates and cumulatives are positive for production, negative for injection. The TOTALS lines
    are left out (sum the rows of one step). df.attrs holds "units" and "descriptions"."""
    lines = _lines(main_report)
    rows: list[list] = []
    reports: list[list] = []  # per well report: [step number or None, its row indices]
    pending: list[int] = []  # rows of the last well report still waiting for their step number
    eti = None
    in_report = False
    for ln in lines:
        m = _WELL_HEADER.search(ln)
        if m:
            pending = []
            eti = _number(m.group(1))
            in_report = True
            reports.append([None, []])
            continue
        if in_report:
            if ln.startswith("            ---") or ln.startswith("            TOTALS"):
                in_report = False
                continue
            if len(ln) >= _WELL_ROW_LENGTH and ln[:11] == " " * 11 and ln[16] == " ":
                f = _well_fields(ln)
                try:
                    ijk = [int(x) for x in f[1:4]]
                except ValueError:
                    continue  # a heading line
                rows.append([pd.NA, eti, f[0].strip(), *ijk, *[_number(x) for x in f[4:]]])
                pending.append(len(rows) - 1)
                reports[-1][1].append(len(rows) - 1)
            continue
        m = _STEP_LINE.match(ln)
        if m and pending:
            # the step report of the same step prints the same elapsed time, in F9.2
            if abs(_number(m.group(1)) - eti) <= 0.0051:
                reports[-1][0] = int(m.group(2))
            pending = []
    # Steps without a step report: numbered by counting well reports between two step reports
    # whose numbers differ by exactly the count (every step between printed its well report),
    # and before the first when it counts from step 1.
    known = [(r, rep[0]) for r, rep in enumerate(reports) if rep[0] is not None]
    anchors = ([(-1, 0)] if known and known[0][1] == known[0][0] + 1 else []) + known
    for (ra, na), (rb, nb) in zip(anchors, anchors[1:]):
        if nb - na == rb - ra:
            for r in range(ra + 1, rb):
                reports[r][0] = na + (r - ra)
    for step, members in reports:
        for r in members:
            rows[r][0] = step if step is not None else pd.NA
    names = ["N", "ETI"] + [c[0] for c in WELL_COLUMNS]
    df = pd.DataFrame(rows, columns=names)
    df["N"] = df["N"].astype("Int64")
    for c in names[1:]:
        if c == "WELL":
            continue
        df[c] = df[c].astype("int64") if c in ("I", "J", "K") else df[c].astype(float)
    df.attrs["units"] = {"N": "", "ETI": "DAY", **{c[0]: c[2] for c in WELL_COLUMNS}}
    df.attrs["descriptions"] = {
        "N": "time step number",
        "ETI": "elapsed time at the end of the step",
        **{c[0]: c[3] for c in WELL_COLUMNS},
    }
    df.attrs["path"] = os.fspath(main_report)
    return df


# ----------------------------------------------------------------------------------------------
# Maps of the main report and of the chemical report

COMPONENTS = ("CHROMATE", "THIOUREA", "CR3", "POLYMER", "GEL")
"""The five chemical components in their order (1 chromate, 2 thiourea, 3 chromium(III),
4 polymer, 5 gel): the names of their concentration maps."""

MAP_UNITS = {
    "P": "PSI", "SO": "fraction", "SW": "fraction", "SG": "fraction", "PBUB": "PSI",
    **{c: "PPM" for c in COMPONENTS}, "RRF": "", "DMUW": "CP",
}

_MAIN_MAP_HEADINGS = {
    "***** RESERVOIR PRESSURE DISTRIBUTION *****": "P",
    "*********  OIL SATURATION  *********": "SO",
    "******** WATER SATURATION *********": "SW",
    "*********  GAS SATURATION  *********": "SG",
    "***** BUBBLE POINT PRESSURE DISTRIBUTION *****": "PBUB",
}
_CHEM_HEADINGS = {
    "=== CHROMATE(CR2O7) CONCENTRATION (PPM) ===": "CHROMATE",
    "=== THIOUREA CONCENTRATION (PPM) ===": "THIOUREA",
    "=== CHROMIUM(CR+3) CONCENTRATION (PPM) ===": "CR3",
    "=== POLYMER CONCENTRATION (PPM) ===": "POLYMER",
    "=== GEL CONCENTRATION (PPM) ===": "GEL",
}
_LAYER = re.compile(r"^ K =\s*(\d+)$")
_FIELD = re.compile(r"^\s*(-?\d*\.?\d*(E[+-]\d\d)?|\*+)$")


class Maps(dict):
    """Maps read from a report: quantity -> float array indexed (time, K, J, I), so that
    maps["P"][t, k - 1, j - 1, i - 1] is the pressure of block (I, J, K) in the t-th map.

    .times[q]  the elapsed days of each map of quantity q (a quantity is not always printed
               in every step, so each has its own times)
    .steps[q]  the step number of each map (0 for the initial maps; main report only)
    .units[q]  the unit of q
    .shape     (KK, JJ, II), the grid
    """

    def __init__(self):
        super().__init__()
        self.times: dict[str, np.ndarray] = {}
        self.steps: dict[str, np.ndarray] = {}
        self.units: dict[str, str] = {}
        self.shape: tuple[int, int, int] | None = None
        self.path: str | None = None

    def at(self, quantity: str, time: float) -> np.ndarray:
        """The map (K, J, I) of the quantity printed at the time nearest the given one."""
        t = self.times[quantity]
        return self[quantity][int(np.argmin(np.abs(t - time)))]

    def __repr__(self):
        parts = ", ".join(f"{q}: {a.shape[0]} maps" for q, a in self.items())
        return f"Maps(grid {self.shape} (K, J, I); {parts})"


def _row_values(line: str, lead: int, width: int) -> list[float] | None:
    """The values of a map row (lead blank columns, then fields of the given width), or None
    when the line is not such a row."""
    body = line[lead:]
    if len(line) <= lead or line[:lead].strip() or len(body) % width:
        return None
    fields = [body[p : p + width] for p in range(0, len(body), width)]
    if not all(_FIELD.match(f) and f.strip() for f in fields):
        return None
    return [_number(f) for f in fields]


def _rows(lines: list[str], i: int, lead: int, width: int) -> tuple[list[list[float]], int]:
    """The map rows starting at line i (blank lines before them passed over); the index of the
    line after them."""
    while i < len(lines) and not lines[i].strip():
        i += 1
    rows = []
    while i < len(lines):
        v = _row_values(lines[i], lead, width)
        if v is None:
            break
        rows.append(v)
        i += 1
    return rows, i


def _layers(lines: list[str], i: int, lead: int, width: int) -> tuple[list[list[list[float]]], int]:
    """Layer maps headed " K = n": [layer][row][value]; the index of the line after them."""
    layers = []
    while True:
        j = i
        while j < len(lines) and not lines[j].strip():
            j += 1
        if j >= len(lines) or not _LAYER.match(lines[j]):
            return layers, i
        rows, i = _rows(lines, j + 1, lead, width)
        layers.append(rows)


class _Collect:
    def __init__(self):
        self.maps: dict[str, list] = {}
        self.times: dict[str, list] = {}
        self.steps: dict[str, list] = {}

    def add(self, q, array, time, step):
        self.maps.setdefault(q, []).append(array)
        self.times.setdefault(q, []).append(time)
        self.steps.setdefault(q, []).append(step)

    def result(self, shape, path, with_steps) -> Maps:
        m = Maps()
        m.shape = shape
        m.path = os.fspath(path)
        for q in self.maps:
            m[q] = np.array(self.maps[q], dtype=float)
            m.times[q] = np.array(self.times[q], dtype=float)
            if with_steps:
                m.steps[q] = np.array(self.steps[q], dtype=int)
            m.units[q] = MAP_UNITS.get(q, "")
        return m


def _grid(layers) -> tuple[int, int, int] | None:
    if not layers or not layers[0] or not layers[0][0]:
        return None
    return len(layers), len(layers[0]), len(layers[0][0])


def _complete(layers, shape) -> bool:
    kk, jj, ii = shape
    return len(layers) == kk and all(len(l) == jj and all(len(r) == ii for r in l) for l in layers)


def read_maps(main_report: str | os.PathLike) -> Maps:
    """The maps of the main report: the initial maps (step 0, time 0) and those of every step
    report. Quantities "P", "SO", "SW", "SG", "PBUB" and, when the chemical maps are printed,
    the concentrations "CHROMATE", "THIOUREA", "CR3", "POLYMER", "GEL" (ppm); each an array
    indexed (time, K, J, I) with its own .times and .steps (the deck's map switches decide
    which quantities each step prints). A map cut short at the end of the file is left out."""
    lines = _lines(main_report)
    out = _Collect()
    shape = None
    step, time = 0, 0.0
    i = 0
    n = len(lines)
    while i < n:
        ln = lines[i]
        m = _STEP_LINE.match(ln)
        if m:
            time, step = _number(m.group(1)), int(m.group(2))
            i += 1
            continue
        text = ln.strip()
        q = _MAIN_MAP_HEADINGS.get(text)
        if q is not None:
            layers, i = _layers(lines, i + 1, 5, 6)
            if shape is None and q == "P":
                shape = _grid(layers)
                if shape is not None and i >= n:
                    shape = None  # the first map itself may be cut
            if shape is not None and _complete(layers, shape):
                out.add(q, layers, time, step)
            continue
        q = _CHEM_HEADINGS.get(text)
        if q is not None and shape is not None:
            rows, i = _rows(lines, i + 1, 1, 11)
            kk, jj, ii = shape
            if len(rows) == kk * jj and all(len(r) == ii for r in rows):
                out.add(q, [rows[k * jj : (k + 1) * jj] for k in range(kk)], time, step)
            continue
        i += 1
    return out.result(shape, main_report, with_steps=True)


_CHEM_TIME = re.compile(r"^    (.{15}) DAYS$")
_CHEM_COMPONENT = re.compile(r"^        COMPONENT =(.{3})$")


def read_chem_maps(chem_report: str | os.PathLike) -> Maps:
    """The maps of the chemical report: the five concentrations "CHROMATE", "THIOUREA", "CR3",
    "POLYMER", "GEL" (ppm), the residual resistance factor "RRF" and the increase of the water
    viscosity "DMUW" (cp), each an array indexed (time, K, J, I). The times are those the report
    prints over each set of maps (the elapsed days at the start of the step that wrote it). A set
    cut short at the end of the file keeps the maps it has complete."""
    lines = _lines(chem_report)
    found = []  # (time, quantity, rows or layers, layered?)
    time = None
    i = 0
    n = len(lines)
    while i < n:
        ln = lines[i]
        m = _CHEM_TIME.match(ln)
        if m:
            time = _number(m.group(1))
            i += 1
            continue
        m = _CHEM_COMPONENT.match(ln)
        if m and time is not None:
            c = int(m.group(1))
            rows, i = _rows(lines, i + 1, 1, 11)
            if 1 <= c <= 5:
                found.append((time, COMPONENTS[c - 1], rows, False, i >= n))
            continue
        if ln.strip() in ("RESIDUAL RESISTANCE FACTOR :", "INCREASE IN WATER VISCOSITY IN CENTIPOISES :") and time is not None:
            q = "RRF" if ln.strip().startswith("RESIDUAL") else "DMUW"
            layers, i = _layers(lines, i + 1, 1, 11)
            found.append((time, q, layers, True, i >= n))
            continue
        i += 1
    # The grid: layers and rows from the first complete resistance-factor map, the row count of
    # the concentration maps being KK x JJ.
    shape = None
    for _, q, data, layered, at_end in found:
        if layered and not at_end and _grid(data) is not None:
            shape = _grid(data)
            break
    if shape is None:
        for _, q, data, layered, at_end in found:
            if not layered and not at_end and data:
                shape = (1, len(data), len(data[0]))  # no complete layered map: one layer assumed
                break
    out = _Collect()
    if shape is not None:
        kk, jj, ii = shape
        for time, q, data, layered, _ in found:
            if layered:
                if _complete(data, shape):
                    out.add(q, data, time, 0)
            elif len(data) == kk * jj and all(len(r) == ii for r in data):
                out.add(q, [data[k * jj : (k + 1) * jj] for k in range(kk)], time, 0)
    return out.result(shape, chem_report, with_steps=False)
