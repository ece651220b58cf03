"""Charts that compare runs: several summary reports in one figure, one colour per case.

Six panels over elapsed time: oil rate, water cut, producing GOR, average reservoir pressure,
water injection rate and oil recovery (percent of the initial oil in place). The legend sits
below the panels, clear of every curve.
"""

from __future__ import annotations

import os
from pathlib import Path
from typing import Sequence

import numpy as np
import pandas as pd

from .reports import read_summary

__all__ = ["PANELS", "case_labels", "compare", "main"]


def _ratio(num: pd.Series, den: pd.Series, scale: float = 1.0) -> np.ndarray:
    num = num.to_numpy(dtype=float)
    den = den.to_numpy(dtype=float)
    out = np.full(num.shape, np.nan)
    ok = den > 0
    out[ok] = num[ok] / den[ok] * scale
    return out


def _water_cut(df: pd.DataFrame) -> np.ndarray:
    return _ratio(df["WPR"], df["WPR"] + df["OPR"], 100.0)


def _gor(df: pd.DataFrame) -> np.ndarray:
    return _ratio(df["GPR"], df["OPR"], 1000.0)  # MCF/D over STB/D, in SCF/STB


# title, y-axis label, the values of one case
PANELS = [
    ("Oil production rate", "oil rate (STB/D)", lambda df: df["OPR"].to_numpy(float)),
    ("Water cut", "water cut (% of liquid produced)", _water_cut),
    ("Producing gas-oil ratio", "GOR (SCF/STB)", _gor),
    ("Average reservoir pressure", "pressure (psi)", lambda df: df["PAVG"].to_numpy(float)),
    ("Water injection rate", "water injection (B/D)", lambda df: df["WIR"].to_numpy(float)),
    ("Oil recovery", "recovery (% of initial oil)", lambda df: df["FOR"].to_numpy(float) * 100.0),
]


def _short_names(paths: Sequence[str | os.PathLike]) -> list[str]:
    """The file names of the paths, each with as many of its folders before it as it takes to
    tell it from the others (cases of a study all have the same report name)."""
    parts = [Path(os.path.abspath(p)).parts for p in paths]
    names = []
    for i, mine in enumerate(parts):
        others = [q for j, q in enumerate(parts) if j != i and q != mine]
        n = 1
        while n < len(mine) and any(q[-n:] == mine[-n:] for q in others):
            n += 1
        names.append("/".join(mine[-n:]) if n < len(mine) else os.fspath(paths[i]))
    return names


def case_labels(frames: Sequence[pd.DataFrame], paths: Sequence[str | os.PathLike]) -> list[str]:
    """One legend text per case: its run title, or its file name when the title is empty or
    another case has the same title (then the title follows the file name). Where file names
    are the same too, the folders that tell them apart stand before them."""
    titles = [str(df.attrs.get("title", "")).strip() for df in frames]
    names = _short_names(paths)
    labels = []
    for t, name in zip(titles, names):
        if not t:
            labels.append(name)
        elif titles.count(t) > 1:
            labels.append(f"{name}: {t}")
        else:
            labels.append(t)
    return labels


def compare(
    summaries: Sequence[str | os.PathLike | pd.DataFrame],
    labels: Sequence[str] | None = None,
    title: str | None = None,
    output: str | os.PathLike | None = None,
):
    """Draw the cases (summary report paths or DataFrames from read_summary) in one figure and
    return it; with output, also save it (the format follows the file's extension)."""
    import matplotlib

    if output is not None:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    frames = [s if isinstance(s, pd.DataFrame) else read_summary(s) for s in summaries]
    paths = [
        s.attrs.get("path", f"case {i + 1}") if isinstance(s, pd.DataFrame) else s
        for i, s in enumerate(summaries)
    ]
    if labels is None:
        labels = case_labels(frames, paths)
    if len(labels) != len(frames):
        raise ValueError(f"{len(labels)} labels for {len(frames)} cases")

    ncol = 1 if max((len(s) for s in labels), default=0) > 45 else min(len(labels), 2)
    rows = -(-len(labels) // ncol)
    legend_height = 0.3 + 0.24 * rows  # inches below the panels
    height = 9.5 + legend_height
    fig, axes = plt.subplots(3, 2, figsize=(11, height), sharex=True)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    styles = ["-", "--", ":", "-."]
    tmax = max((float(df["ETI"].max()) for df in frames if len(df)), default=1.0)
    lines = []
    for ax, (panel_title, ylabel, values) in zip(axes.flat, PANELS):
        ymax = 0.0
        ymin = 0.0
        for i, df in enumerate(frames):
            y = values(df) if len(df) else np.array([])
            (ln,) = ax.plot(
                df["ETI"].to_numpy(float),
                y,
                color=colours[i % len(colours)],
                linestyle=styles[(i // len(colours)) % len(styles)],
                linewidth=1.6,
                marker="." if len(df) < 40 else None,
                markersize=4,
            )
            if ax is axes.flat[0]:
                lines.append(ln)
            finite = y[np.isfinite(y)]
            if finite.size:
                ymax = max(ymax, float(finite.max()))
                ymin = min(ymin, float(finite.min()))
        ax.set_title(panel_title, fontsize=11)
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        ax.set_xlim(0.0, tmax)
        # rates, ratios and recovery start from zero; pressure keeps its own range
        if panel_title.startswith("Average"):
            ax.margins(y=0.08)
        else:
            top = ymax * 1.08 if ymax > 0 else 1.0
            ax.set_ylim(min(ymin * 1.08, 0.0), top)
    for ax in axes[-1]:
        ax.set_xlabel("elapsed time (days)")
        ax.tick_params(labelbottom=True)
    if title:
        fig.suptitle(title, fontsize=13)
    fig.legend(lines, labels, loc="lower center", ncol=ncol, frameon=False, fontsize=10,
               bbox_to_anchor=(0.5, 0.005))
    fig.tight_layout(rect=(0.0, legend_height / height, 1.0, 1.0 - (0.35 / height if title else 0.0)))
    if output is not None:
        fig.savefig(output, dpi=110)
    return fig


def add_parser(commands) -> None:
    """Registers the plot command with the parser of python3 -m permsim."""
    ap = commands.add_parser(
        "plot", prog="python3 -m permsim plot",
        help="draw several summary reports in one chart, one colour per case",
        description="Draw several summary reports in one chart, one colour per case.",
    )
    ap.add_argument("summaries", nargs="+", metavar="SUMMARY", help="summary report files")
    ap.add_argument("-o", "--output", default="chart.png",
                    help="image file to write (default chart.png; .png, .svg or .pdf)")
    ap.add_argument("-l", "--label", action="append", metavar="TEXT",
                    help="legend text of a case, once per case in order (default: run title or file name)")
    ap.add_argument("-t", "--title", help="title above the chart")
    ap.set_defaults(func=_command, parser=ap)


def _command(ns) -> int:
    import sys

    if ns.label is not None and len(ns.label) != len(ns.summaries):
        ns.parser.error(f"{len(ns.label)} --label options for {len(ns.summaries)} summary reports")
    try:
        frames = [read_summary(p) for p in ns.summaries]
        for path, df in zip(ns.summaries, frames):
            if df.attrs.get("cut"):
                print(f"permsim plot: warning: {path} ends in the middle of a row (an interrupted run); "
                      f"its {len(df)} complete rows are drawn", file=sys.stderr)
            elif not len(df):
                print(f"permsim plot: warning: {path} has no summary rows (the run ended before its "
                      "first): its curves are empty", file=sys.stderr)
        compare(frames, labels=ns.label, title=ns.title, output=ns.output)
    except (OSError, ValueError) as e:
        print(f"permsim plot: {e}", file=sys.stderr)
        return 1
    print(ns.output)
    return 0


def main(argv: Sequence[str]) -> int:
    """python3 -m permsim plot ARGS: the plot command with the given arguments."""
    from .__main__ import main as permsim_main

    return permsim_main(["plot", *argv])
