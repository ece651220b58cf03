"""Observed data of a history match: a CSV of time, well (or FIELD), quantity, value and standard
deviation; each case's weighted least-squares misfit against it."""
import csv
import math
from dataclasses import dataclass

import numpy as np

from . import results

FIELD = "FIELD"
# Quantities an observation may name: of the field (the summary) and of a well (the well report).
FIELD_QUANTITIES = set(results.SERIES)
WELL_QUANTITIES = {name for name, _ in results.WELL_RESULTS}
ALIASES = {"bhp": "bhp", "average_pressure": "pressure", "wct": "water_cut", "wcut": "water_cut"}
COLUMNS = ("time", "well", "quantity", "value", "sd")
MAX_ROWS = 100_000


class ObservationError(ValueError):
    """An observations file that cannot be used."""


@dataclass
class Observation:
    line: int
    time: float
    well: str
    quantity: str
    value: float
    sd: float


def _float(text, what, path, line):
    try:
        value = float(text)
    except ValueError:
        raise ObservationError(f"{path}, line {line}: {what} {text!r} is not a number") from None
    if not math.isfinite(value):
        raise ObservationError(f"{path}, line {line}: {what} {text!r} is not a finite number")
    return value


def read(path):
    """The observations of a CSV file with the heading time, well, quantity, value, sd."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as f:
            reader = csv.reader(f)
            rows = [(reader.line_num, r) for r in reader if any(c.strip() for c in r)]
            if len(rows) > MAX_ROWS:
                raise ObservationError(f"{path}: more than {MAX_ROWS} observations")
    except OSError as err:
        raise ObservationError(f"the observations cannot be read: {err}") from None
    except UnicodeDecodeError as err:
        raise ObservationError(f"{path} is not UTF-8 text ({err.reason} at byte {err.start})") from None
    if not rows:
        raise ObservationError(f"{path} is empty")
    heading_line, heading = rows[0]
    header = [h.strip().lower() for h in heading]
    missing = [c for c in COLUMNS if c not in header]
    if missing:
        raise ObservationError(f"{path}, line {heading_line}: the heading needs {', '.join(COLUMNS)} "
                               f"(missing: {', '.join(missing)})")
    index = {c: header.index(c) for c in COLUMNS}
    out = []
    for line, row in rows[1:]:
        if len(row) < len(header):
            raise ObservationError(f"{path}, line {line}: {len(row)} values for {len(header)} columns")
        cell = {c: row[index[c]].strip() for c in COLUMNS}
        name = "_".join(cell["quantity"].lower().replace("-", " ").split())   # "Oil rate" is oil_rate
        quantity = ALIASES.get(name, name)
        well = cell["well"].upper() if cell["well"].upper() == FIELD else cell["well"]
        known = FIELD_QUANTITIES if well == FIELD else WELL_QUANTITIES
        if quantity not in known:
            raise ObservationError(f"{path}, line {line}: quantity {cell['quantity']!r} of "
                                   f"{'the field' if well == FIELD else 'a well'} is not one of "
                                   f"{', '.join(sorted(known))}")
        if not well:
            raise ObservationError(f"{path}, line {line}: no well (FIELD for the whole field)")
        time = _float(cell["time"], "time", path, line)
        sd = _float(cell["sd"], "sd", path, line)
        if time < 0:
            raise ObservationError(f"{path}, line {line}: time {time:g} is before the start")
        if not sd > 0:
            raise ObservationError(f"{path}, line {line}: sd {sd:g} must be above 0 (it weighs the difference)")
        out.append(Observation(line, time, well, quantity, _float(cell["value"], "value", path, line), sd))
    if not out:
        raise ObservationError(f"{path} has a heading and no observations")
    return out


def series(summary, wells, well, quantity):
    """(times, values) a case gives for the observations of one well (or FIELD) and quantity."""
    if well == FIELD:
        if summary is None or not len(summary):
            return np.array([]), np.array([])
        return summary["ETI"].to_numpy(float), results.series(summary, quantity).to_numpy(float)
    if wells is None:
        return np.array([]), np.array([])
    return results.well_series(wells, well, quantity)


def misfit(observations, summary, wells):
    """(misfit, count): the mean of ((simulated - observed) / sd)^2 over the observations, the
    simulated values interpolated linearly at each observation's time. NaN when the case gives no
    value for some observation (it ended before its time, or has no such well)."""
    total = 0.0
    cache = {}
    for o in observations:
        key = (o.well, o.quantity)
        if key not in cache:
            cache[key] = series(summary, wells, o.well, o.quantity)
        times, values = cache[key]
        simulated = results.value_at(times, values, o.time)
        if math.isnan(simulated):
            return math.nan, len(observations)
        total += ((simulated - o.value) / o.sd) ** 2
    return total / len(observations), len(observations)


def groups(observations):
    """The observations by (well, quantity), in the order of their first row."""
    out = {}
    for o in observations:
        out.setdefault((o.well, o.quantity), []).append(o)
    return out
