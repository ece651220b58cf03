"""Gathering a study: the table of end-of-run results, the summaries of all cases in one table,
an overlay chart of the cases and a tornado chart of one result against the parameters."""
import math
import re

import numpy as np
import pandas as pd

from .. import reports, runner
from . import ensemble, safefs
from .manifest import DECK, STDERR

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
    # From the run's end-of-run line: (in place + produced - injected - initially in place) over
    # (initially in place + injected), per phase.
    ("balance_oil", "%", "cumulative oil balance of the run"),
    ("balance_water", "%", "cumulative water balance of the run"),
    ("balance_gas", "%", "cumulative gas balance of the run"),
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


_BALANCE = re.compile(r"cumulative balance of the run: oil (\S+) %, water (\S+) %, gas (\S+) %")


def run_balance(stderr_path):
    """The three figures of the cumulative balance on the run's end-of-run line (NaN if none)."""
    try:
        found = _BALANCE.findall(stderr_path.read_text(errors="replace"))
    except OSError:
        found = []
    values = [float(v) for v in found[-1]] if found else [math.nan] * 3
    return dict(zip(("balance_oil", "balance_water", "balance_gas"), values))


def gather(study, manifest):
    """Writes results.csv, summaries.csv, overlay.png and tornado.png in the study folder.
    Returns the results table (one row a case; results empty for a case not finished)."""
    results, summaries, wells = [], [], []
    for case in study.cases:
        status = manifest.status(case.id)
        row = {"case": case.id, **{n: case.values[n] for n in study.names + study.derived}, "status": status}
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
            more, of_wells = ensemble.case_results(study, manifest.case_dir(case.id), case, summary, row)
            row.update(more)
            wells.append(of_wells)
            row.update(run_balance(manifest.case_dir(case.id) / STDERR))
            long = summary.copy()
            long.insert(0, "case", case.id)
            for i, name in enumerate(study.names, start=1):
                long.insert(i, name, case.values[name])
            summaries.append(long)
        results.append(row)
    columns = ["case"] + study.names + study.derived + ["status"] + [n for n, _, _ in RESULTS]
    table = pd.DataFrame(results)
    columns += [n for n, _, _ in CHEMICAL_RESULTS if n in table.columns]
    columns += ensemble.columns(study, table)
    table = ensemble.rank(study, table.reindex(columns=columns))
    table["case"] = table["case"].astype(str)
    with safefs.replace(study.folder / "results.csv", "w", newline="") as f:
        table.to_csv(f, index=False)
    long = pd.concat(summaries, ignore_index=True) if summaries else pd.DataFrame(columns=["case"])
    with safefs.replace(study.folder / "summaries.csv", "w", newline="") as f:
        long.to_csv(f, index=False)
    ensemble.write(study, table, wells)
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


# The quantity of observations each overlay panel draws (FIELD observations of it).
PANEL_OBSERVED = {"OPR": "oil_rate", "FOR": "recovery", "PAVG": "pressure", "WIR": "injection_rate"}
PANEL_OBSERVED_FUNCTIONS = {"Water cut": "water_cut", "Gas-oil ratio": "gor"}
MAX_LEGEND = 40   # more cases are coloured by a result instead


def _legend_layout(labels, width_chars=150):
    """(columns, wrapped labels, lines of text) of a legend below the panels: labels wrapped so
    that their columns fit across the figure."""
    import textwrap
    longest = max((len(t) for t in labels), default=0)
    ncol = 1 if longest > 100 else 2 if longest > 60 else 3 if longest > 35 else 4
    ncol = max(1, min(ncol, len(labels)))
    wrapped = [textwrap.fill(t, width=max(20, width_chars // ncol - 4), subsequent_indent="  ")
               for t in labels]
    # matplotlib fills a legend of ncol columns column by column
    per_column = -(-len(wrapped) // ncol)
    columns = [wrapped[c * per_column:(c + 1) * per_column] for c in range(ncol)]
    lines = max((sum(t.count("\n") + 1 for t in column) for column in columns), default=0)
    return ncol, wrapped, lines


def _curve(rows_of_case, quantity):
    y = quantity(rows_of_case) if callable(quantity) else rows_of_case[quantity]
    return rows_of_case["ETI"].to_numpy(float), np.asarray(y, float)


def overlay_chart(study, long, path, table=None, result=None):
    """Six panels against time, one line a finished case. Two to forty cases: a colour and a legend
    entry each (the legend below the panels, its labels wrapped); more: coloured by the chosen
    end-of-run result, with its colour scale. From three cases on, the P10-P90 band and the P50
    of each panel over the cases drawn faint behind it. With observations: the observed points
    with their standard deviations, and the best cases by misfit highlighted."""
    plt = _pyplot()
    from . import observations as observed, statistics
    cases = list(dict.fromkeys(long["case"])) if len(long) else []
    by_id = {case.id: case for case in study.cases}
    shown = varied(study)
    best = ensemble.best(study, table) if table is not None else []
    with_band = len(cases) >= 3
    if best:
        entries = [(c, f"rank {k}: " + _label(shown, c, by_id[c].values)) for k, c in enumerate(best, start=1)]
    elif len(cases) <= MAX_LEGEND:
        entries = [(c, _label(shown, c, by_id[c].values)) for c in cases]
    else:
        entries = []
    labels = [text for _, text in entries]
    if with_band:
        labels += ["P10-P90 of the cases", "P50 of the cases"]
    observations = (study.options or {}).get("observations") or []
    if observations:
        labels.append("observed (± sd)")
    ncol, wrapped, lines = _legend_layout(labels) if labels else (1, [], 0)
    legend_height = (0.35 + 0.19 * lines) if labels else 0.0
    height = 8.5 + legend_height
    fig, axes = plt.subplots(2, 3, figsize=(15, height))
    scale = None
    values = pd.Series(dtype=float)
    if not entries and cases and table is not None and result in table.columns:
        values = pd.to_numeric(table.set_index("case")[result], errors="coerce")
        finite = values[values.notna()]
        if len(finite):
            import matplotlib.colors
            scale = plt.cm.ScalarMappable(matplotlib.colors.Normalize(finite.min(), finite.max()), "viridis")
    palette = plt.get_cmap("tab20" if len(entries) > 10 else "tab10")
    colour_of = {c: palette(k % palette.N) for k, (c, _) in enumerate(entries)}
    style_of = {c: ["-", "--", ":", "-."][(k // palette.N) % 4] for k, (c, _) in enumerate(entries)}
    groups = observed.groups(observations) if observations else {}
    handles = {}
    for ax, (title, unit, quantity) in zip(axes.flat, OVERLAY_PANELS):
        curves = []
        for case_id in cases:
            t, y = _curve(long[long["case"] == case_id], quantity)
            curves.append((t, y))
            if case_id in colour_of:
                faint = with_band and not best
                line, = ax.plot(t, y, color=colour_of[case_id], linestyle=style_of[case_id],
                                linewidth=1.0 if faint else 1.8, alpha=0.6 if faint else 1.0, zorder=3,
                                label=_label(shown, case_id, by_id[case_id].values))
                handles.setdefault(case_id, line)
            else:
                colour = "grey"
                if scale is not None and pd.notna(values.get(case_id)):
                    colour = scale.to_rgba(values[case_id])
                ax.plot(t, y, color=colour, linewidth=0.8, alpha=0.35 if (with_band or best) else 0.9, zorder=1,
                        label=_label(shown, case_id, by_id[case_id].values))
        if with_band:
            stats = statistics.band(curves)
            if stats is not None:
                grid, p10, p50, p90 = stats
                handles["band"] = ax.fill_between(grid, p10, p90, color="black", alpha=0.13, linewidth=0, zorder=2)
                handles["p50"], = ax.plot(grid, p50, color="black", linewidth=1.8, linestyle="--", zorder=4,
                                          label="P50 of the cases")
        observed_quantity = (PANEL_OBSERVED_FUNCTIONS.get(title) if callable(quantity)
                             else PANEL_OBSERVED.get(quantity))
        points = groups.get((observed.FIELD, observed_quantity), [])
        if points:
            handles["observed"] = ax.errorbar([o.time for o in points], [o.value for o in points],
                                              yerr=[o.sd for o in points], fmt="o", color="black",
                                              markerfacecolor="white", markersize=5, capsize=2, zorder=5)
        ax.set_title(title)
        ax.set_xlabel("time, days")
        ax.set_ylabel(unit)
        ax.grid(True, alpha=0.3)
        ax.margins(x=0)
    title = f"{study.folder.name}: {len(cases)} cases"
    if best:
        title += f", the best {len(best)} by misfit in colour"
    fig.suptitle(title)
    legend_handles = [handles[c] for c, _ in entries if c in handles]
    legend_labels = [wrapped[k] for k, (c, _) in enumerate(entries) if c in handles]
    extra = [("band", len(entries)), ("p50", len(entries) + 1)] if with_band else []
    if observations:
        extra.append(("observed", len(labels) - 1))
    for key, k in extra:
        if key in handles:
            legend_handles.append(handles[key])
            legend_labels.append(wrapped[k])
    if legend_handles:
        fig.legend(legend_handles, legend_labels, loc="lower center", ncol=ncol, frameon=False, fontsize=8.5,
                   bbox_to_anchor=(0.5, 0.005))
    rect_right = 0.93 if scale is not None else 1.0
    fig.tight_layout(rect=(0.0, legend_height / height, rect_right, 0.97))
    if scale is not None:
        unit = UNITS.get(result, "")
        axis = fig.add_axes([0.94, 0.1, 0.012, 0.8])
        fig.colorbar(scale, cax=axis, label=f"{result}" + (f", {unit}" if unit else ""))
    with safefs.replace(path, "wb") as f:
        fig.savefig(f, format="png", dpi=100)
    plt.close(fig)


def cross_chart(study, table, x, y, path):
    """One result against another, one point a finished case; the best cases by misfit marked."""
    plt = _pyplot()
    data = table[table["status"] == "finished"].copy()
    for name in (x, y):
        data[name] = pd.to_numeric(data[name], errors="coerce")
    data = data[data[x].notna() & data[y].notna()]
    fig, ax = plt.subplots(figsize=(7.5, 6), constrained_layout=True)
    ax.scatter(data[x], data[y], s=28, color="tab:blue", alpha=0.8, label="cases")
    best = [c for c in ensemble.best(study, table) if c in set(data["case"])]
    if best:
        chosen = data[data["case"].isin(best)]
        ax.scatter(chosen[x], chosen[y], s=70, facecolor="none", edgecolor="tab:red", linewidth=1.6,
                   label=f"best {len(best)} by misfit")
    if len(data) <= 40:
        for _, row in data.iterrows():
            ax.annotate(str(row["case"]).lstrip("0") or "0", (row[x], row[y]), xytext=(3, 3),
                        textcoords="offset points", fontsize=7, color="dimgrey")
    units = ensemble.units(study)
    ax.set_xlabel(x + (f", {units[x]}" if units.get(x) else ""))
    ax.set_ylabel(y + (f", {units[y]}" if units.get(y) else ""))
    ax.set_title(f"{study.folder.name}: {y} against {x} ({len(data)} cases)")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=9)
    with safefs.replace(path, "wb") as f:
        fig.savefig(f, format="png", dpi=100)
    plt.close(fig)


def match_chart(study, table, long, path):
    """One panel an observed series (a well or FIELD, and a quantity): every case faint, the best
    cases by misfit in colour, the observations as points with their standard deviations."""
    plt = _pyplot()
    from . import observations as observed, results as more
    groups = observed.groups(study.options["observations"])
    best = ensemble.best(study, table)
    count = len(groups)
    ncol = min(3, count)
    nrow = -(-count // ncol)
    legend_height = 0.6
    height = 3.4 * nrow + legend_height + 0.5
    fig, axes = plt.subplots(nrow, ncol, figsize=(5.2 * ncol, height), squeeze=False)
    wells_by_case = {}
    if any(w != observed.FIELD for w, _ in groups):
        for case_id in dict.fromkeys(long["case"]):
            main = ensemble._main_report(study.folder / "cases" / case_id)
            wells_by_case[case_id] = more.read_wells_quietly(main) if main else None
    palette = plt.get_cmap("tab10")
    handles = {}
    for ax, ((well, quantity), points) in zip(axes.flat, groups.items()):
        for case_id in dict.fromkeys(long["case"]):
            rows_of_case = long[long["case"] == case_id]
            t, y = observed.series(rows_of_case, wells_by_case.get(case_id), well, quantity)
            if case_id in best:
                k = best.index(case_id)
                handles[k], = ax.plot(t, y, color=palette(k % 10), linewidth=1.8, zorder=3)
            else:
                handles["other"], = ax.plot(t, y, color="grey", linewidth=0.8, alpha=0.35, zorder=1)
        handles["observed"] = ax.errorbar([o.time for o in points], [o.value for o in points],
                                          yerr=[o.sd for o in points], fmt="o", color="black",
                                          markerfacecolor="white", markersize=5, capsize=2, zorder=5)
        unit = more.SERIES_UNITS.get(quantity, "") if well == observed.FIELD else dict(more.WELL_RESULTS)[quantity]
        ax.set_title(f"{well}: {quantity}")
        ax.set_ylabel(unit)
        ax.set_xlabel("time, days")
        ax.grid(True, alpha=0.3)
    for ax in list(axes.flat)[count:]:
        ax.axis("off")
    by_id = {case.id: case for case in study.cases}
    shown = varied(study)
    legend = [(handles[k], f"rank {k + 1}: " + _label(shown, c, by_id[c].values)) for k, c in enumerate(best)
              if k in handles]
    if "other" in handles:
        legend.append((handles["other"], "the other cases"))
    legend.append((handles["observed"], "observed (± sd)"))
    ncol_legend, wrapped, lines = _legend_layout([t for _, t in legend], width_chars=int(10 * 5.2 * ncol))
    legend_height = 0.35 + 0.19 * lines
    fig.set_size_inches(5.2 * ncol, 3.4 * nrow + legend_height + 0.5)
    fig.legend([h for h, _ in legend], wrapped, loc="lower center", ncol=ncol_legend, frameon=False,
               fontsize=8.5, bbox_to_anchor=(0.5, 0.005))
    fig.suptitle(f"{study.folder.name}: the match to the observations (the best {len(best)} cases in colour)")
    fig.tight_layout(rect=(0.0, legend_height / fig.get_figheight(), 1.0, 0.95))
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
    unit = ensemble.units(study).get(result, "")
    ax.set_xlabel(f"{result}" + (f", {unit}" if unit else "") + f" (line: mean of the cases, {_short(centre)})")
    ax.set_title(f"{study.folder.name}: {result} against the parameters")
    ax.margins(x=0.25)
    if bars:
        ax.legend(loc="lower right", fontsize=9)
    with safefs.replace(path, "wb") as f:
        fig.savefig(f, format="png", dpi=100)
    plt.close(fig)


def result_names(study, table=None):
    """The results a chart may take: the end-of-run results and those the study file asks for
    (with a table, those it has)."""
    from . import results as more
    names = list(UNITS)
    options = study.options or {}
    if options.get("given"):
        names += more.at_time_names(options.get("times", []))
    names += list(options.get("expressions", {}))
    if options.get("observations"):
        names.append("misfit")
    if table is not None:
        skip = {"case", "status", "rank", *study.names, *study.derived}
        names += [c for c in table.columns if c not in names and c not in skip]
    return names


def charts(study, table, long, result, cross=None):
    known = [c for c in result_names(study, table) if c in table.columns]
    for name in [result] + list(cross or []):
        if name not in table.columns:
            raise ValueError(f"no result {name!r}; the results are: {', '.join(known)}")
    overlay_chart(study, long, study.folder / "overlay.png", table, result)
    tornado_chart(study, table, result, study.folder / "tornado.png")
    if (study.options or {}).get("observations") and len(long):
        match_chart(study, table, long, study.folder / "match.png")
    if cross:
        x, y = cross
        cross_chart(study, table, x, y, study.folder / f"cross-{x}-{y}.png")
