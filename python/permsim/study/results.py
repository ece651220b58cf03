"""Results of a case beyond its last summary row: the summary's quantities at chosen times and at
the deck's TMAX, each well's results from the well report, and the study's own results."""
import math
import re

import numpy as np
import pandas as pd

from .. import reports
from . import expr

# Quantities of the summary at a time: name -> (column, or a function of the summary).
SERIES = {
    "oil_cum": "COP", "water_cum": "CWP", "gas_cum": "CGP", "water_injected": "CWI", "recovery": "FOR",
    "pressure": "PAVG", "oil_rate": "OPR", "water_rate": "WPR", "gas_rate": "GPR", "injection_rate": "WIR",
    "water_cut": lambda s: (s["WPR"] / (s["OPR"] + s["WPR"])).where((s["OPR"] + s["WPR"]) != 0),
    "gor": lambda s: (s["GPR"] * 1000.0 / s["OPR"]).where(s["OPR"] != 0),
}
SERIES_UNITS = {"oil_cum": "STB", "water_cum": "STB", "gas_cum": "MCF", "water_injected": "STB",
                "recovery": "fraction", "pressure": "PSI", "oil_rate": "STB/D", "water_rate": "STB/D",
                "gas_rate": "MCF/D", "injection_rate": "B/D", "water_cut": "fraction", "gor": "SCF/STB"}
# Results of each well, from its last well report: name, unit.
WELL_RESULTS = [("oil_cum", "STB"), ("water_cum", "STB"), ("gas_cum", "MCF"), ("oil_rate", "STB/D"),
                ("water_rate", "STB/D"), ("gas_rate", "MCF/D"), ("bhp", "PSI"), ("water_cut", "fraction"),
                ("gor", "SCF/STB")]
_TMAX_LINE = re.compile(r"MAXIMUM SIMULATION TIME =\s*(\S+)")


def time_tag(days):
    """The part of a column name for a time: 365 -> "365", 182.5 -> "182p5"."""
    text = f"{days:g}" if isinstance(days, float) else str(days)
    return text.replace(".", "p").replace("-", "m").replace("+", "")


def at_time_names(times):
    """The result columns the times give: recovery_at_365, ..., and recovery_at_tmax."""
    tags = [time_tag(t) for t in times] + ["tmax"]
    return [f"{name}_at_{tag}" for tag in tags for name in SERIES]


def series(summary, name):
    quantity = SERIES[name]
    return (quantity(summary) if callable(quantity) else summary[quantity]).astype(float)


def value_at(times, values, t, reach=0.0):
    """values (against times) at t, linearly between the rows around it; past the last row, the
    last segment carried on for at most reach days; NaN beyond that or with no rows."""
    times = np.asarray(times, float)
    values = np.asarray(values, float)
    if not len(times) or t < times[0]:
        return math.nan
    if t <= times[-1]:
        return _digits(np.interp(t, times, values))
    if t - times[-1] > reach or len(times) < 2 or times[-1] == times[-2]:
        return math.nan
    slope = (values[-1] - values[-2]) / (times[-1] - times[-2])
    return _digits(values[-1] + slope * (t - times[-1]))


def _digits(value):
    """Seven significant digits: the reports' values are single precision."""
    value = float(value)
    return float(f"{value:.7g}") if math.isfinite(value) else value


def deck_tmax(main_report):
    """TMAX as the main report echoes it, or NaN."""
    try:
        with open(main_report, encoding="latin-1") as f:
            for number, line in enumerate(f):
                match = _TMAX_LINE.search(line)
                if match:
                    return float(match.group(1))
                if number > 5000:
                    break
    except (OSError, TypeError, ValueError):
        pass
    return math.nan


def at_times(summary, times, tmax):
    """The summary's quantities at each time and at TMAX. A case that ended within half its last
    summary interval before TMAX is carried to it along its last interval (the loop ends when half
    a step would pass TMAX, so cases end a little apart)."""
    row = {}
    eti = summary["ETI"].to_numpy(float) if len(summary) else np.array([])
    reach = 0.5 * (eti[-1] - eti[-2]) if len(eti) >= 2 else 0.0
    for name in SERIES:
        values = series(summary, name).to_numpy(float) if len(summary) else np.array([])
        for t in times:
            row[f"{name}_at_{time_tag(t)}"] = value_at(eti, values, t)
        row[f"{name}_at_tmax"] = value_at(eti, values, tmax, reach) if math.isfinite(tmax) else math.nan
    return row


def per_well(wells):
    """One row a well from the last well report of each well: cumulatives (STB, MCF), rates, the
    calculated BHP, water cut and GOR. wells: read_wells' table. The control column is kept
    when the reader gives one."""
    if wells is None or not len(wells):
        return pd.DataFrame(columns=["well"] + [n for n, _ in WELL_RESULTS])
    rows = []
    for name, of_well in wells.groupby("WELL", sort=False):
        last = of_well[of_well["ETI"] == of_well["ETI"].max()]
        qo, qw, qg = (float(last[c].sum()) for c in ("QO", "QW", "QG"))
        row = {"well": name,
               "oil_cum": float(last["CUMOC"].sum()) * 1000.0,
               "water_cum": float(last["CUMWC"].sum()) * 1000.0,
               "gas_cum": float(last["CUMGC"].sum()) * 1000.0,
               "oil_rate": qo, "water_rate": qw, "gas_rate": qg,
               "bhp": _bhp(last.iloc[0]),
               # of a producer only: an injector's rates are negative
               "water_cut": qw / (qo + qw) if qo + qw > 0 else math.nan,
               "gor": qg * 1000.0 / qo if qo > 0 else math.nan}
        if "CONTROL" in last.columns:  # kinds 4 to 6 and -4 to -6: RATE or PRES, else blank
            row["control"] = str(last["CONTROL"].iloc[0]).strip()
        rows.append(row)
    return pd.DataFrame(rows)


def _bhp(row):
    """The well's bottom-hole pressure: the calculated one, or for a pressure-specified well
    (whose calculated pressure prints as -1) the specified one."""
    calculated = float(row["BHFPC"])
    return float(row["BHFP"]) if calculated == -1 else calculated


def well_columns(table):
    """results.csv columns of the per-well table: P1_oil_cum, P1_bhp, ..."""
    row = {}
    for _, well in table.iterrows():
        for name, _ in WELL_RESULTS:
            row[f"{well['well']}_{name}"] = well[name]
    return row


def well_series(wells, well, quantity):
    """(times, values) of one well's quantity over its well reports (summed over its layers)."""
    of_well = wells[wells["WELL"] == well]
    if not len(of_well):
        return np.array([]), np.array([])
    by_time = of_well.groupby("ETI", sort=True)
    sums = by_time[["QO", "QW", "QG", "CUMOC", "CUMWC", "CUMGC"]].sum()
    times = sums.index.to_numpy(float)
    if quantity == "bhp":
        values = np.array([_bhp(row) for _, row in by_time.first().iterrows()], float)
    elif quantity == "water_cut":
        total = sums["QO"] + sums["QW"]
        values = (sums["QW"] / total).where(total > 0).to_numpy(float)
    elif quantity == "gor":
        values = (sums["QG"] * 1000.0 / sums["QO"]).where(sums["QO"] > 0).to_numpy(float)
    else:
        column, scale = {"oil_rate": ("QO", 1), "water_rate": ("QW", 1), "gas_rate": ("QG", 1),
                         "oil_cum": ("CUMOC", 1000.0), "water_cum": ("CUMWC", 1000.0),
                         "gas_cum": ("CUMGC", 1000.0)}[quantity]
        values = sums[column].to_numpy(float) * scale
    return times, values


def known_names(study, options):
    """The names an own result may read (a well's results: any NAME_quantity when wells are on)."""
    from . import gather
    names = set(gather.UNITS) | set(at_time_names(options["times"])) | set(options["constants"])
    names |= set(study.names) | set(study.derived) | {"misfit"}
    return names


def check_expressions(study, options, where, text):
    """Every own result reads known names; the first that does not is an error naming its line."""
    from .options import _error
    known = known_names(study, options)
    suffixes = tuple("_" + n for n, _ in WELL_RESULTS)
    for name, (formula, tree) in options["expressions"].items():
        for used in expr.names(tree):
            if used in known or (options["wells"] and used.endswith(suffixes)):
                continue
            hint = " (with [results] wells = true a well's results are WELL_oil_cum, ...)" \
                if used.endswith(suffixes) else ""
            raise _error(where, text, "results.expressions", name,
                         f"result {name}: unknown name {used}{hint}")
        known.add(name)


def own_results(row, options, values):
    """The own results of a case: each expression over its results, the constants and its
    parameters (NaN where a result it reads is missing or the expression has no value)."""
    scope = {**{k: v for k, v in values.items()}, **options["constants"]}
    scope.update({k: v for k, v in row.items() if isinstance(v, (int, float)) and not isinstance(v, bool)})
    out = {}
    for name, (_, tree) in options["expressions"].items():
        try:
            used = [scope.get(n) for n in expr.names(tree)]
            if any(isinstance(v, float) and math.isnan(v) for v in used):
                raise expr.ExprError("a result it reads is missing")
            out[name] = float(expr.evaluate(tree, scope))
        except expr.ExprError:
            out[name] = math.nan
        scope[name] = out[name]
    return out


def read_wells_quietly(main_report):
    """read_wells' table, or None when the report holds no well report (or cannot be read)."""
    try:
        return reports.read_wells(main_report)
    except (OSError, ValueError, TypeError, AttributeError):
        return None
