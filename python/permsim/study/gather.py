"""Gathering a study: the table of end-of-run results, the summaries of all cases in one table,
an overlay chart of the cases and a tornado chart of one result against the parameters."""
import math

import numpy as np
import pandas as pd

from .. import reports, runner
from . import safefs
from .manifest import DECK

# The end-of-run results of a case, from the last row of its summary report: column, unit, meaning.
RESULTS = [
    ("days", "DAY", "elapsed time of the last summary row"),
    ("steps", "", "time step number of the last summary row"),
    ("oil_cum", "STB", "cumulative oil produced"),
    ("water_cum", "STB", "cumulative water produced"),
    ("gas_cum", "MCF", "cumulative gas produced"),
    ("water_injected", "STB", "cumulative water injected"),
    ("recovery", "fraction", "produced fraction of the initial oil in place"),
    ("water_cut", "fraction", "water rate over oil plus water rate"),
    ("gor", "SCF/STB", "producing gas-oil ratio"),
    ("pressure", "PSI", "average reservoir pressure"),
]
# Chemical totals, present when the chemical model of a case is on (its chemical report has maps).
CHEMICAL_RESULTS = [
    ("polymer_injected", "LB", "cumulative polymer injected"),
    ("rrf_max", "", "largest residual resistance factor of the last chemical maps"),
    ("dmuw_max", "CP", "largest increase of the water viscosity of the last chemical maps"),
]
UNITS = {name: unit for name, unit, _ in RESULTS + CHEMICAL_RESULTS}
DEFAULT_RESULT = "recovery"
FEW_VALUES = 5   # a parameter with at most this many values is compared at its lowest and highest


def _ratio(top, bottom):
    return float(top) / float(bottom) if bottom else math.nan


def water_cut(summary):
    total = summary["OPR"] + summary["WPR"]
    return (summary["WPR"] / total).where(total != 0)


def gor(summary):
    return (summary["GPR"] * 1000.0 / summary["OPR"]).where(summary["OPR"] != 0)


def report_paths(folder):
    """The summary and chemical report of a case folder, named by its deck."""
    with open(folder / DECK, newline="", encoding="latin-1") as f:
        _, summary, chemical = runner.report_names(f.read())
    return (folder / summary if summary else None), (folder / chemical if chemical else None)


def end_of_run(summary, chemical_report):
    """The end-of-run results of one case: its summary's last row, and the chemical totals."""
    row = {name: math.nan for name, _, _ in RESULTS}
    if len(summary):
        last = summary.iloc[-1]
        row.update(days=last["ETI"], steps=int(last["N"]), oil_cum=last["COP"], water_cum=last["CWP"],
                   gas_cum=last["CGP"], water_injected=last["CWI"], recovery=last["FOR"],
                   water_cut=_ratio(last["WPR"], last["OPR"] + last["WPR"]),
                   gor=_ratio(last["GPR"] * 1000.0, last["OPR"]), pressure=last["PAVG"])
    if chemical_report is not None and chemical_report.is_file() and chemical_report.stat().st_size:
        row["polymer_injected"] = summary.iloc[-1]["CPOI"] if len(summary) else math.nan
        row["rrf_max"] = row["dmuw_max"] = math.nan
        try:
            maps = reports.read_chem_maps(chemical_report)
            for name, quantity in (("rrf_max", "RRF"), ("dmuw_max", "DMUW")):
                if quantity in maps and len(maps[quantity]):
                    row[name] = float(np.nanmax(maps[quantity][-1]))
        except (ValueError, OSError, AttributeError, NotImplementedError):
            pass
    return row


def gather(study, manifest):
    """Writes results.csv, summaries.csv, overlay.png and tornado.png in the study folder.
    Returns the results table (one row a case; results empty for a case not finished)."""
    results, summaries = [], []
    for case in study.cases:
        status = manifest.status(case.id)
        row = {"case": case.id, **{n: case.values[n] for n in study.names}, "status": status}
        if status == "finished":
            summary_path, chemical_path = report_paths(manifest.case_dir(case.id))
            try:
                summary = reports.read_summary(summary_path)
            except (OSError, ValueError, TypeError) as err:
                row["status"] = "failed"
                manifest.record(case.id, "failed", manifest.rows[case.id]["exit_code"],
                                f"summary report unreadable: {err}", manifest.rows[case.id]["wall_time"])
                results.append(row)
                continue
            row.update(end_of_run(summary, chemical_path))
            long = summary.copy()
            long.insert(0, "case", case.id)
            for i, name in enumerate(study.names, start=1):
                long.insert(i, name, case.values[name])
            summaries.append(long)
        results.append(row)
    columns = ["case"] + study.names + ["status"] + [n for n, _, _ in RESULTS]
    table = pd.DataFrame(results)
    columns += [n for n, _, _ in CHEMICAL_RESULTS if n in table.columns]
    table = table.reindex(columns=columns)
    table["case"] = table["case"].astype(str)
    with safefs.replace(study.folder / "results.csv", "w", newline="") as f:
        table.to_csv(f, index=False)
    long = pd.concat(summaries, ignore_index=True) if summaries else pd.DataFrame(columns=["case"])
    with safefs.replace(study.folder / "summaries.csv", "w", newline="") as f:
        long.to_csv(f, index=False)
    manifest.save()
    return table, long


# ----------------------------------------------------------------------------------------------
# Charts (matplotlib, drawn without a display)

def _pyplot():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def varied(study):
    """The parameters whose value is not the same in every case (all of them for a single case)."""
    names = [n for n in study.names if len({repr(c.values[n]) for c in study.cases}) > 1]
    return names or list(study.names)


def _label(names, case_id, values):
    """A legend entry: the case and the values of the parameters that vary (those the same in every
    case would only repeat themselves)."""
    return f"{case_id}: " + ", ".join(f"{n}={values[n]}" for n in names)


OVERLAY_PANELS = [
    # title, y label, quantity of a summary (a column, or a function of the summary)
    ("Oil rate", "STB/D", "OPR"),
    ("Oil recovery", "fraction of initial oil", "FOR"),
    ("Water cut", "fraction", water_cut),
    ("Average pressure", "psi", "PAVG"),
    ("Water injection rate", "B/D", "WIR"),
    ("Gas-oil ratio", "SCF/STB", gor),
]


def overlay_chart(study, long, path, table=None, result=None):
    """Six panels against time, one line a finished case. Up to ten cases: a colour and a legend
    entry each; more: coloured by the chosen end-of-run result, with its colour scale."""
    plt = _pyplot()
    cases = list(dict.fromkeys(long["case"])) if len(long) else []
    legend = 0 < len(cases) <= 10
    rows = (len(cases) + 2) // 3 if legend else 0
    fig = plt.figure(figsize=(15, 8.5 + 0.25 * rows), constrained_layout=True)
    grid = fig.add_gridspec(3, 3, height_ratios=[1, 1, 0.05 + 0.06 * rows])
    axes = np.array([[fig.add_subplot(grid[r, c]) for c in range(3)] for r in range(2)])
    by_id = {case.id: case for case in study.cases}
    shown = varied(study)
    scale = None
    if not legend and cases and table is not None and result in table.columns:
        values = pd.to_numeric(table.set_index("case")[result], errors="coerce")
        finite = values[values.notna()]
        if len(finite):
            import matplotlib.colors
            scale = plt.cm.ScalarMappable(matplotlib.colors.Normalize(finite.min(), finite.max()), "viridis")
    tab = plt.get_cmap("tab10")
    for ax, (title, unit, quantity) in zip(axes.flat, OVERLAY_PANELS):
        for k, case_id in enumerate(cases):
            rows_of_case = long[long["case"] == case_id]
            y = quantity(rows_of_case) if callable(quantity) else rows_of_case[quantity]
            if legend:
                colour = tab(k % 10)
            elif scale is not None and pd.notna(values.get(case_id)):
                colour = scale.to_rgba(values[case_id])
            else:
                colour = "grey"
            ax.plot(rows_of_case["ETI"], y, color=colour, linewidth=1.3 if legend else 0.9,
                    label=_label(shown, case_id, by_id[case_id].values))
        ax.set_title(title)
        ax.set_xlabel("time, days")
        ax.set_ylabel(unit)
        ax.grid(True, alpha=0.3)
        ax.margins(x=0)
    fig.suptitle(f"{study.folder.name}: {len(cases)} cases")
    key = fig.add_subplot(grid[2, :])
    key.axis("off")
    if legend:
        handles, labels = axes.flat[0].get_legend_handles_labels()
        key.legend(handles, labels, loc="center", ncol=min(3, len(cases)), fontsize=9, frameon=False)
    elif scale is not None:
        unit = UNITS.get(result, "")
        fig.colorbar(scale, ax=list(axes.flat), orientation="vertical", fraction=0.02, pad=0.01,
                     label=f"{result} at the end" + (f", {unit}" if unit else ""))
    with safefs.replace(path, "wb") as f:
        fig.savefig(f, format="png", dpi=100)
    plt.close(fig)


def effects(table, names, result, log_scale=()):
    """(parameter, low value, high value, result at low, result at high) for each numeric
    parameter that varies, widest first. A parameter of few values: the mean result of the cases
    at its lowest and at its highest value. Sampled parameters (many values): a least-squares
    plane through the cases, moved from the lowest to the highest value of one parameter with
    the others at their means; a parameter sampled on a log scale enters it by its logarithm."""
    data = table[table["status"] == "finished"].copy()
    data[result] = pd.to_numeric(data[result], errors="coerce")
    data = data[data[result].notna()]
    numeric = {}
    for name in names:
        values = pd.to_numeric(data[name], errors="coerce")
        if len(values) and values.notna().all() and values.nunique() > 1:
            numeric[name] = values.astype(float)
    bars = []
    sampled = [n for n in numeric if numeric[n].nunique() > FEW_VALUES]
    if sampled:
        axis = {n: np.log10(v) if n in log_scale and (v > 0).all() else v for n, v in numeric.items()}
        x = np.column_stack([axis[n] for n in numeric] + [np.ones(len(data))])
        coefficients, *_ = np.linalg.lstsq(x, data[result].to_numpy(float), rcond=None)
        centre = data[result].mean()
        for n, b in zip(numeric, coefficients):
            low, high = numeric[n].min(), numeric[n].max()
            mean = axis[n].mean()
            bars.append((n, low, high, centre + b * (axis[n].min() - mean), centre + b * (axis[n].max() - mean)))
    else:
        for n, values in numeric.items():
            low, high = values.min(), values.max()
            bars.append((n, low, high, data[result][values == low].mean(),
                         data[result][values == high].mean()))
    bars.sort(key=lambda bar: abs(bar[4] - bar[3]), reverse=True)
    return bars, (data[result].mean() if len(data) else math.nan)


def _short(value):
    return f"{value:.4g}"


def tornado_chart(study, table, result, path):
    """One bar a parameter: the result at its lowest and at its highest value, widest on top."""
    plt = _pyplot()
    bars, centre = effects(table, study.names, result, study.log_scale)
    fig, ax = plt.subplots(figsize=(10, 1.2 + 0.7 * max(1, len(bars))), constrained_layout=True)
    for k, (name, low, high, at_low, at_high) in enumerate(bars):
        y = len(bars) - 1 - k
        ax.barh(y, at_low - centre, left=centre, color="tab:blue", height=0.6,
                label="lowest value" if k == 0 else None)
        ax.barh(y, at_high - centre, left=centre, color="tab:orange", height=0.6,
                label="highest value" if k == 0 else None)
        for value, at in ((low, at_low), (high, at_high)):
            ax.annotate(_short(value), (at, y), xytext=(4 if at >= centre else -4, 0),
                        textcoords="offset points", va="center",
                        ha="left" if at >= centre else "right", fontsize=9)
    ax.set_yticks(range(len(bars)), [bar[0] for bar in reversed(bars)])
    if not math.isnan(centre):
        ax.axvline(centre, color="black", linewidth=0.8)
    unit = UNITS.get(result, "")
    ax.set_xlabel(f"{result}" + (f", {unit}" if unit else "") + f" (line: mean of the cases, {_short(centre)})")
    ax.set_title(f"{study.folder.name}: {result} against the parameters")
    ax.margins(x=0.25)
    if bars:
        ax.legend(loc="lower right", fontsize=9)
    with safefs.replace(path, "wb") as f:
        fig.savefig(f, format="png", dpi=100)
    plt.close(fig)


def charts(study, table, long, result):
    if result not in table.columns:
        known = [c for c in table.columns if c in UNITS]
        raise ValueError(f"no result {result!r}; the results are: {', '.join(known)}")
    overlay_chart(study, long, study.folder / "overlay.png", table, result)
    tornado_chart(study, table, result, study.folder / "tornado.png")
