"""What a study gathers beyond the end-of-run results: the results at chosen times and at TMAX,
each well's results, the misfit against observed data and the ranking of the cases, the study's
own results, statistics.csv and wells.csv."""
import math

import pandas as pd

from .. import runner
from . import observations as observed
from . import results, safefs, statistics
from .manifest import DECK


def _main_report(folder):
    with open(folder / DECK, newline="", encoding="latin-1") as f:
        main, _, _ = runner.report_names(f.read())
    return folder / main if main else None


def wanted(study):
    """True when the study file asks for more than the end-of-run results."""
    o = study.options
    return bool(o.get("given") or o.get("observations") or o.get("expressions") or o.get("wells"))


def case_results(study, folder, case, summary, row):
    """The further results of one finished case: (columns of results.csv, its rows of wells.csv
    or None)."""
    o = study.options
    if not wanted(study):
        return {}, None
    out = {}
    well_rows = None
    main = _main_report(folder)
    if o.get("given"):
        out.update(results.at_times(summary, o["times"], results.deck_tmax(main) if main else math.nan))
    wells = None
    needs_wells = o.get("wells") or any(x.well != observed.FIELD for x in o.get("observations") or [])
    if needs_wells and main is not None:
        wells = results.read_wells_quietly(main)
        table = results.per_well(wells)
        if len(table):
            table.insert(0, "case", case.id)
            well_rows = table
        if o.get("wells"):
            out.update(results.well_columns(table))
    if o.get("observations"):
        out["misfit"], _ = observed.misfit(o["observations"], summary, wells)
    if o.get("expressions"):
        out.update(results.own_results({**row, **out}, o, case.values))
    return out, well_rows


def columns(study, table):
    """The further columns, in the order the cases gave them; the own results, the misfit and the
    rank last."""
    from .gather import CHEMICAL_RESULTS, RESULTS
    base = {"case", "status", *study.names, *study.derived, *(n for n, _, _ in RESULTS + CHEMICAL_RESULTS)}
    own = list(study.options.get("expressions", {}))
    extra = [c for c in table.columns if c not in base and c not in own and c != "misfit"]
    tail = [c for c in own if c in table.columns]
    if study.options.get("observations"):
        tail += ["misfit", "rank"]
    return extra + tail


def rank(study, table):
    """The cases ranked by misfit, 1 the best; none for a case without one."""
    if study.options.get("observations") and "misfit" in table:
        misfit = pd.to_numeric(table["misfit"], errors="coerce")
        table["rank"] = misfit.rank(method="min").astype("Int64")
    return table


def best(study, table):
    """The ids of the best cases by misfit (as many as [observations] best asks), best first."""
    if "rank" not in table:
        return []
    ranked = table[table["rank"].notna()].sort_values(["rank", "case"])
    return list(ranked["case"].astype(str))[:study.options.get("best", 5)]


def units(study):
    from .gather import UNITS
    out = dict(UNITS)
    for name in results.at_time_names(study.options.get("times", [])):
        out[name] = results.SERIES_UNITS[name.rsplit("_at_", 1)[0]]
    out["misfit"] = ""
    return out


def write(study, table, wells):
    """statistics.csv, and wells.csv when well results were read (wells: the cases' tables)."""
    parameters = set(study.names) | set(study.derived)
    with safefs.replace(study.folder / "statistics.csv", "w", newline="") as f:
        statistics.table(table, parameters, units(study)).to_csv(f, index=False)
    wells = [w for w in wells if w is not None]
    if wells:
        with safefs.replace(study.folder / "wells.csv", "w", newline="") as f:
            pd.concat(wells, ignore_index=True).to_csv(f, index=False)
