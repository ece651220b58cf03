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
from array import array
from pathlib import Path
from typing import Iterable, Sequence

import numpy as np
import pandas as pd

__all__ = ["COMPONENTS", "Maps", "read_chem_maps", "read_maps", "read_summary", "read_wells"]


# ----------------------------------------------------------------------------------------------
# Shared pieces


MAX_LINE = 65536
"""The longest line a reader takes: every report line is far shorter (a map row goes on over
several lines), so a longer one is not a report (random bytes, a binary file)."""


class _Stream:
    """The file's lines without their line ends, read one at a time (memory for one line). A
    last line with no line end is kept: the callers decide whether it is complete (a cut row is
    shorter than a full one). Notes, as it goes, the first line that tells the kind of report
    and whether any line holds anything but blanks."""

    def __init__(self, path: str | os.PathLike):
        self.path = path
        self.kind: str | None = None
        self.anything = False
        self.number = 0  # the line last given, from 1

    def __iter__(self):
        with open(self.path, "rb") as f:
            while True:
                raw = f.readline(MAX_LINE + 2)
                if not raw:
                    return
                self.number += 1
                if len(raw) > MAX_LINE and not raw.endswith(b"\n"):
                    raise ValueError(f"{os.fspath(self.path)}, line {self.number}: a line of more than "
                                     f"{MAX_LINE} characters: not a report")
                ln = raw.decode("latin-1")
                if ln.endswith("\n"):
                    ln = ln[:-1]
                if ln.endswith("\r"):
                    ln = ln[:-1]
                if not self.anything and ln.strip():
                    self.anything = True
                if self.kind is None:
                    self.kind = _kind_of(ln)
                yield ln


def _lines(path: str | os.PathLike) -> list[str]:
    """The file's lines without their line ends (see _Stream)."""
    return list(_Stream(path))


def _number(field: str) -> float:
    """One printed number; blank or asterisks (a value too wide for its field) give NaN."""
    s = field.strip()
    if not s or "*" in s:
        return math.nan
    return float(s)


def _int(field: str) -> int | None:
    """One printed integer; None for asterisks (a number too wide for its field)."""
    v = _number(field)
    return None if math.isnan(v) else int(v)


def _split(line: str, start: int, widths: Sequence[int]) -> list[str]:
    """The fields of the given widths, the first beginning at 0-based column start."""
    out = []
    pos = start
    for w in widths:
        out.append(line[pos:pos + w])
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
    # Read a line at a time into one array of numbers: memory in proportion to the rows.
    lines = _Stream(path)
    it = iter(lines)
    title = next(it, None)
    if title is None:
        raise ValueError(f"{os.fspath(path)}: empty file, not a summary report")
    title = title.rstrip()
    if not _SUMMARY_HEADING.match(title) and not any(_SUMMARY_HEADING.match(ln) for ln in it):
        if lines.kind is not None:
            _not_this_report(lines, path, "summary")
        raise ValueError(f"{os.fspath(path)}: no summary heading (N ETI PAVG OPR ...) found")
    next(it, None)  # the units under the heading
    values = array("d")
    cut = False
    for ln in it:
        if not ln.strip():
            continue
        if len(ln) < _SUMMARY_ROW_LENGTH:
            cut = True  # only the last line of a cut report can be short
            continue
        try:
            row = [_number(f) for f in _split(ln, 1, _SUMMARY_WIDTHS)]
        except ValueError:
            raise ValueError(f"{os.fspath(path)}, line {lines.number}: not a summary row: "
                             f"{ln.strip()[:80]!r}") from None
        values.extend(row)
    names = [c[0] for c in SUMMARY_COLUMNS]
    table = np.frombuffer(values, dtype=float).reshape(-1, len(names)) if values else np.empty((0, len(names)))
    df = pd.DataFrame(table, columns=names, dtype=float, copy=False)
    df["N"] = df["N"].astype("int64") if not df["N"].isna().any() else df["N"]
    df.attrs["title"] = title
    df.attrs["units"] = {c[0]: c[2] for c in SUMMARY_COLUMNS}
    df.attrs["descriptions"] = {c[0]: c[3] for c in SUMMARY_COLUMNS}
    df.attrs["path"] = os.fspath(path)
    df.attrs["cut"] = cut
    return df


# ----------------------------------------------------------------------------------------------
# Well reports of the main report

# A well line: 11X, A5, 1X, 3I3, 2F8.0, F7.3, 3F9.0, F7.0, F7.3, 3F8.0 (and 1X, A4: RATE or PRES, for
# the kinds that switch between their rate and their pressure).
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
_WELL_ROW_LENGTH = 11 + 5 + 1 + sum(_WELL_WIDTHS[1:])
_WELL_HEADER = re.compile(r"WELL REPORT FOR ALL ACTIVE WELLS\s+ELAPSED TIME =\s*(\S+) DAYS")
_STEP_LINE = re.compile(r"^ ELAPSED TIME \(DAYS\)        =(.{9})   TIME STEP NUMBER            =(.{5})")


def _well_fields(line: str) -> list[str]:
    """The fields of a well line: the identifier after 11 blank columns, one more blank, the rest."""
    return [line[11:16]] + _split(line, 17, _WELL_WIDTHS[1:])


def read_wells(main_report: str | os.PathLike) -> pd.DataFrame:
    """The well reports of the main report: one row per step, well and completed layer.

    Columns: N (the step: printed by the step report that follows the well report; for a step
    without a step report, counted from the step reports before and after it when every step
    between printed its well report; otherwise <NA>), ETI (elapsed days at the end of the step;
    from 10 000 days on, when the well report prints asterisks, the step report's time), then
    WELL, I, J, K, BHFPC, BHFP, PID, QO, QG, QW, GOR, WOR, CUMOC, CUMGC, CUMWC as the report prints them,
    and CONTROL: "RATE" or "PRES" for a well of a kind that switches between its rate and its pressure
    (kinds 4 to 6 and -4 to -6: the control it was on in that step), "" for the other kinds.
    Rates and cumulatives are positive for production, negative for injection. The TOTALS lines
    are left out (sum the rows of one step). df.attrs holds "units" and "descriptions"."""
    lines = _Stream(main_report)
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
                try:  # an index too wide for its three columns is printed as asterisks
                    ijk = [pd.NA if "*" in x else int(x) for x in f[1:4]]
                except ValueError:
                    continue  # a heading line
                control = ln[_WELL_ROW_LENGTH + 1:_WELL_ROW_LENGTH + 5].strip()
                rows.append([pd.NA, eti, f[0].strip(), *ijk, *[_number(x) for x in f[4:]], control])
                pending.append(len(rows) - 1)
                reports[-1][1].append(len(rows) - 1)
            continue
        m = _STEP_LINE.match(ln)
        if m and pending:
            # The step report of the same step prints the same elapsed time, in F9.2. From
            # 10 000 days on the well report's F11.6 is asterisks: then the step report's time
            # stands for it.
            step_eti = _number(m.group(1))
            if math.isnan(eti):
                for r in pending:
                    rows[r][1] = step_eti
                reports[-1][0] = _int(m.group(2))
            elif abs(step_eti - eti) <= 0.0051:
                reports[-1][0] = _int(m.group(2))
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
    names = ["N", "ETI"] + [c[0] for c in WELL_COLUMNS] + ["CONTROL"]
    if not rows:
        _not_this_report(lines, main_report, "main")
    df = pd.DataFrame(rows, columns=names)
    df["N"] = df["N"].astype("Int64")
    for c in names[1:]:
        if c in ("WELL", "CONTROL"):
            continue
        if c in ("I", "J", "K"):
            df[c] = df[c].astype("Int64" if df[c].isna().any() else "int64")
        else:
            df[c] = df[c].astype(float)
    df.attrs["units"] = {"N": "", "ETI": "DAY", **{c[0]: c[2] for c in WELL_COLUMNS}, "CONTROL": ""}
    df.attrs["descriptions"] = {
        "N": "time step number",
        "ETI": "elapsed time at the end of the step",
        **{c[0]: c[3] for c in WELL_COLUMNS},
        "CONTROL": "RATE or PRES: the control a well of kinds 4 to 6 or -4 to -6 was on; empty for other kinds",
    }
    df.attrs["path"] = os.fspath(main_report)
    return df


# ----------------------------------------------------------------------------------------------
# Maps of the main report and of the chemical report

COMPONENTS = ("CHROMATE", "THIOUREA", "CHROMIUM", "POLYMER", "GEL")
"""The five chemical components in their order (1 chromate, 2 thiourea, 3 chromium(III),
4 polymer, 5 gel): the names of their concentration maps, the same as the arrays of the VTK
files permsim --vtk writes."""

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
    "=== CHROMIUM(CR+3) CONCENTRATION (PPM) ===": "CHROMIUM",
    "=== POLYMER CONCENTRATION (PPM) ===": "POLYMER",
    "=== GEL CONCENTRATION (PPM) ===": "GEL",
}
_LAYER = re.compile(r"^ K =\s*(\d+)$")
_FIELD = re.compile(r"^\s*(-?\d*\.?\d*(E[+-]\d\d)?|\*+)$")


class Maps(dict):
    """Maps read from a report: quantity -> float array indexed (time, K, J, I), so that
    maps["P"][t, k - 1, j - 1, i - 1] is the pressure of block (I, J, K) in the t-th map.

    .times[q]  the elapsed days of each map of quantity q (a quantity is not always printed
               in every step, so each has its own times); for the chemical report, the time it
               prints over the maps: the start of the step that wrote them
    .state_times[q]  chemical report only: the time of the state the maps hold, the end of that
               step (NaN where the main report beside does not tell it)
    .steps[q]  the step number of each map (0 for the initial maps, -1 where the number is too
               wide for its field; main report only)
    .units[q]  the unit of q
    .shape     (KK, JJ, II), the grid
    """

    def __init__(self):
        super().__init__()
        self.times: dict[str, np.ndarray] = {}
        self.steps: dict[str, np.ndarray] = {}
        self.units: dict[str, str] = {}
        self.state_times: dict[str, np.ndarray] = {}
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
    fields = [body[p:p + width] for p in range(0, len(body), width)]
    if not all(_FIELD.match(f) and f.strip() for f in fields):
        return None
    return [_number(f) for f in fields]


def _rows(lines: list[str], i: int, lead: int, width: int) -> tuple[list[list[float]], int]:
    """The printed map lines starting at line i (blank lines before them passed over), each a
    list of values; the index of the line after them. A row of more blocks than a line holds
    continues on the next lines (see _join)."""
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
    """Layer maps headed " K = n": [layer][printed line][value]; the index of the line after them."""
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


def _row_length(counts: list[int], per_line: int) -> tuple[int | None, bool]:
    """II from the numbers of values on the printed lines of one map: a row of II values fills
    ceil(II / per_line) lines, all full but its last. (II, certain): when every line is full,
    II is per_line times a divisor of the line count, and per_line itself is assumed."""
    if not counts:
        return None, False
    for n, c in enumerate(counts):
        if c < per_line:
            return per_line * n + c, True
    return per_line, False


def _join(lines: list[list[float]], ii: int, per_line: int) -> list[list[float]] | None:
    """The printed lines of a map joined into rows of ii values; None when they do not make
    whole rows."""
    rows = []
    cur: list[float] = []
    for v in lines:
        cur = cur + v
        if len(cur) == ii:
            rows.append(cur)
            cur = []
        elif len(cur) > ii or len(v) != per_line:
            return None
    return rows if not cur else None


def _free_numbers(lines: Iterable[str], count: int) -> list[float] | None:
    """The first count numbers of a free-format record starting on the first of the lines
    (blanks and commas separate, r*v repeats, a slash ends the record). A repeat gives only the
    copies still needed."""
    out: list[float] = []
    for ln in lines:
        for word in re.split(r"[\s,]+", ln.strip()):
            if not word:
                continue
            end = word.startswith("/") or "/" in word
            word = word.split("/")[0]
            if word:
                rep, star, val = word.partition("*")
                try:
                    value = float((val if star else word).replace("d", "e").replace("D", "E"))
                    copies = int(rep) if star else 1
                except ValueError:
                    return None
                if copies < 1:
                    return None
                out.extend([value] * min(copies, count - len(out)))
            if len(out) >= count:
                return out[:count]
            if end:
                return None
    return None


MAX_GRID = 1_000_000  # blocks along one axis beyond any deck's


def deck_grid(deck: str | os.PathLike) -> tuple[int, int, int] | None:
    """(II, JJ, KK) of a deck file: the record after its three report names and the run title;
    None when it cannot be read."""
    try:
        text = Path(deck).read_bytes().decode("latin-1")
    except OSError:
        return None
    nums = _free_numbers(text.replace("\r\n", "\n").split("\n")[4:], 3)
    if nums is None or not all(math.isfinite(v) and v == int(v) and 1 <= v <= MAX_GRID for v in nums):
        return None  # not a grid any report was printed for
    return int(nums[0]), int(nums[1]), int(nums[2])


def report_names(deck_text: str) -> tuple[str | None, str | None, str | None]:
    """The main, summary and chemical report names a deck gives on its first three lines
    (columns 1 to 12, up to the first blank, leading blanks skipped); None where missing."""
    lines = deck_text.replace("\r\n", "\n").split("\n")
    names: list[str | None] = []
    for i in range(3):
        text = lines[i][:12].strip() if i < len(lines) else ""
        names.append(text.split()[0] if text else None)
    return names[0], names[1], names[2]


def _grid_beside(report: str | os.PathLike, which: int) -> tuple[int, int, int] | None:
    """(II, JJ, KK) from the INPUT.DAT beside a report, when that deck names the report."""
    deck = Path(report).parent / "INPUT.DAT"
    try:
        names = report_names(deck.read_bytes()[:200].decode("latin-1"))
    except OSError:
        return None
    if names[which] != Path(report).name:
        return None
    return deck_grid(deck)


def _shape(grid) -> tuple[int, int, int]:
    ii, jj, kk = (int(x) for x in grid)
    return kk, jj, ii


def _layered(layers, shape, per_line):
    """Layer maps as [K][J][I] when complete for the grid, else None."""
    kk, jj, ii = shape
    if len(layers) != kk:
        return None
    out = []
    for lines in layers:
        rows = _join(lines, ii, per_line)
        if rows is None or len(rows) != jj:
            return None
        out.append(rows)
    return out


def _flat(lines, shape, per_line):
    """A map printed without layer headings (the layers one after the other) as [K][J][I] when
    complete for the grid, else None."""
    kk, jj, ii = shape
    rows = _join(lines, ii, per_line)
    if rows is None or len(rows) != kk * jj:
        return None
    return [rows[k * jj:(k + 1) * jj] for k in range(kk)]


def _infer_grid(found, layered_per_line: int) -> tuple[int, int, int] | None:
    """The grid (KK, JJ, II) from the first layered map and, when its rows fill whole lines, the
    first map printed 11 values a line without layer headings."""
    first = next((d for _, _, _, lay, d, cut in found if lay and not cut and d and d[0]), None)
    if first is None:
        first = next((d for _, _, _, lay, d, cut in found if lay and d and d[0]), None)
    if first is None:
        return None
    kk = len(first)
    ii, certain = _row_length([len(v) for v in first[0]], layered_per_line)
    if not certain:
        for _, _, _, lay, d, cut in found:
            if not lay and d and not cut:
                ii2, certain2 = _row_length([len(v) for v in d], 11)
                if certain2:
                    ii = ii2
                break
    rows = _join(first[0], ii, layered_per_line)
    if rows is None:
        return None
    return kk, len(rows), ii


def read_maps(main_report: str | os.PathLike, grid: Sequence[int] | None = None) -> Maps:
    """The maps of the main report: the initial maps (step 0, time 0) and those of every step
    report. Quantities "P", "SO", "SW", "SG", "PBUB" and, when the chemical maps are printed,
    the concentrations "CHROMATE", "THIOUREA", "CHROMIUM", "POLYMER", "GEL" (ppm); each an array
    indexed (time, K, J, I) with its own .times and .steps (the deck's map switches decide
    which quantities each step prints). A map cut short at the end of the file is left out.

    grid: (II, JJ, KK). By default it is read from the INPUT.DAT beside the report when that
    deck names the report, else from the maps themselves (a row of more than 20 blocks goes on
    over several lines; when every line of a map is full, 20 blocks a row are assumed unless a
    chemical map tells otherwise)."""
    lines = _lines(main_report)
    found = []  # (time, step, quantity, layered, data, cut)
    step, time = 0, 0.0
    i = 0
    n = len(lines)
    while i < n:
        ln = lines[i]
        m = _STEP_LINE.match(ln)
        if m:
            time, step = _number(m.group(1)), _int(m.group(2))
            step = -1 if step is None else step
            i += 1
            continue
        text = ln.strip()
        q = _MAIN_MAP_HEADINGS.get(text)
        if q is not None:
            layers, i = _layers(lines, i + 1, 5, 6)
            found.append((time, step, q, True, layers, i >= n))
            continue
        q = _CHEM_HEADINGS.get(text)
        if q is not None:
            rows, i = _rows(lines, i + 1, 1, 11)
            found.append((time, step, q, False, rows, i >= n))
            continue
        i += 1
    if grid is None:
        grid = _grid_beside(main_report, 0)
    if grid is not None:
        shape = _shape(grid)
    else:
        pressure = [f for f in found if f[2] == "P"]
        shape = _infer_grid(pressure + [f for f in found if not f[3]], 20)
    if not found:
        _not_this_report(lines, main_report, "main")
    out = _Collect()
    if shape is not None:
        for time, step, q, layered, data, _ in found:
            arr = _layered(data, shape, 20) if layered else _flat(data, shape, 11)
            if arr is not None:
                out.add(q, arr, time, step)
    return out.result(shape, main_report, with_steps=True)


_CHEM_TIME = re.compile(r"^    (.{15}) DAYS$")
_CHEM_COMPONENT = re.compile(r"^        COMPONENT =(.{3})$")


# What a report is, told by lines only its kind prints: the summary heading, the step report's
# time line, the chemical report's component heading.
_READERS = {"summary": "read_summary", "main": "read_wells or read_maps", "chemical": "read_chem_maps"}


_MAIN_BANNER = "BLACK OIL PRIMARY AND SECONDARY RECOVERY MODEL"


def _kind_of(ln: str) -> str | None:
    if _SUMMARY_HEADING.match(ln):
        return "summary"
    if _STEP_LINE.match(ln) or _MAIN_BANNER in ln:
        return "main"
    if _CHEM_COMPONENT.match(ln) or _CHEM_TIME.match(ln):
        return "chemical"
    return None


def _not_this_report(lines: list[str] | _Stream, path, wanted: str) -> None:
    """Raises ValueError when a reader that found nothing was given another kind of report (the
    chemical report to read_maps, say) or a file that is no report (random bytes); a report of
    its own kind without rows or maps passes, as does a file of blank lines (a run stopped before
    it wrote any)."""
    if isinstance(lines, _Stream):
        kind, anything = lines.kind, lines.anything
    else:
        kind = next((k for k in map(_kind_of, lines) if k), None)
        anything = any(ln.strip() for ln in lines)
    if kind is not None and kind != wanted:
        raise ValueError(f"{os.fspath(path)}: a {kind} report, not the {wanted} report: "
                         f"read it with {_READERS[kind]}")
    if kind is None and anything:
        raise ValueError(f"{os.fspath(path)}: not a {wanted} report (no line of one found)")


def read_chem_maps(chem_report: str | os.PathLike, grid: Sequence[int] | None = None) -> Maps:
    """The maps of the chemical report: the five concentrations "CHROMATE", "THIOUREA",
    "CHROMIUM", "POLYMER", "GEL" (ppm), the residual resistance factor "RRF" and the increase of the water
    viscosity "DMUW" (cp), each an array indexed (time, K, J, I). The times are those the report
    prints over each set of maps (the elapsed days at the start of the step that wrote it); the
    maps hold the state at the end of that step, whose time is in .state_times (from the well
    reports of the main report beside, named by its INPUT.DAT: the first well report after the
    printed time, when the main report printed the well report of the step before it too, or the
    printed time is 0; NaN otherwise). A set cut short at the end of the file keeps the maps it has
    complete.

    grid: (II, JJ, KK); by default from the INPUT.DAT beside the report when that deck names
    it, else from the maps (11 blocks a row assumed when every line of a map is full)."""
    lines = _lines(chem_report)
    found = []  # (time, 0, quantity, layered, data, cut)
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
                found.append((time, 0, COMPONENTS[c - 1], False, rows, i >= n))
            continue
        text = ln.strip()
        if time is not None and text in ("RESIDUAL RESISTANCE FACTOR :",
                                         "INCREASE IN WATER VISCOSITY IN CENTIPOISES :"):
            q = "RRF" if text.startswith("RESIDUAL") else "DMUW"
            layers, i = _layers(lines, i + 1, 1, 11)
            found.append((time, 0, q, True, layers, i >= n))
            continue
        i += 1
    if grid is None:
        grid = _grid_beside(chem_report, 2)
    if grid is not None:
        shape = _shape(grid)
    else:
        shape = _infer_grid(found, 11)
        if shape is None:
            # no layered map yet (a report cut before its first resistance-factor map): one layer
            first = next((d for *_, lay, d, cut in found if not lay and d), None)
            if first is not None:
                ii, _ = _row_length([len(v) for v in first], 11)
                rows = _join(first, ii, 11)
                shape = (1, len(rows), ii) if rows else None
    if not found:
        _not_this_report(lines, chem_report, "chemical")
    out = _Collect()
    if shape is not None:
        for time, _, q, layered, data, _ in found:
            arr = _layered(data, shape, 11) if layered else _flat(data, shape, 11)
            if arr is not None:
                out.add(q, arr, time, 0)
    maps = out.result(shape, chem_report, with_steps=False)
    ends = _step_ends_beside(chem_report)
    maps.state_times = {q: np.array([_state_time(t, ends) for t in maps.times[q]]) for q in maps}
    return maps


def _step_ends_beside(report: str | os.PathLike) -> np.ndarray:
    """The times the well reports of the main report beside a report print (each the end of a
    step), sorted; empty when there is none."""
    deck = Path(report).parent / "INPUT.DAT"
    try:
        main = report_names(deck.read_bytes()[:200].decode("latin-1"))[0]
        if not main:
            return np.array([])
        times = []
        with open(Path(report).parent / main, encoding="latin-1") as f:
            for line in f:
                m = _WELL_HEADER.search(line)
                if m:
                    times.append(_number(m.group(1)))
    except OSError:
        return np.array([])
    return np.array(sorted(t for t in set(times) if not math.isnan(t)))


def _state_time(printed: float, ends: np.ndarray) -> float:
    """The end of the step that starts at the printed time (printed to 3 decimals), or NaN."""
    tolerance = 0.0006
    later = ends[ends > printed + tolerance]
    if not len(later):
        return math.nan
    if printed != 0 and not np.any(np.abs(ends - printed) <= tolerance):
        return math.nan   # the step before printed no well report: the next one may not be this step's end
    return float(later[0])
