"""python3 -m permsim plot: several cases in one chart, legend clear of the panels."""

from __future__ import annotations

import os
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")

import numpy as np  # noqa: E402  (after the backend is chosen)
import pytest  # noqa: E402

import permsim  # noqa: E402
from permsim import plot  # noqa: E402
from conftest import TOP  # noqa: E402


def test_command_writes_a_png_of_two_cases(example_runs, tmp_path):
    out = tmp_path / "chart.png"
    env = dict(os.environ, PYTHONPATH=str(TOP / "python"), MPLBACKEND="Agg")
    proc = subprocess.run(
        [sys.executable, "-m", "permsim", "plot",
         str(example_runs["waterflood"].summary_report), str(example_runs["gel"].summary_report),
         "-o", str(out)],
        capture_output=True, text=True, env=env,
    )
    assert proc.returncode == 0, proc.stderr
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # a report that is missing is one message and status 1, no traceback
    proc = subprocess.run([sys.executable, "-m", "permsim", "plot", str(tmp_path / "NONE.SUM"),
                           "-o", str(tmp_path / "x.png")], capture_output=True, text=True, env=env)
    assert proc.returncode == 1 and "NONE.SUM" in proc.stderr and "Traceback" not in proc.stderr


def test_chart_panels_legend_and_axes(example_runs):
    runs = [example_runs["waterflood"], example_runs["gel"]]
    fig = plot.compare([r.summary_report for r in runs])
    axes = fig.axes
    assert [a.get_title() for a in axes] == [p[0] for p in plot.PANELS]
    for ax in axes:
        assert ax.get_ylabel()
        assert len(ax.get_lines()) == 2
        # each case keeps one colour in every panel
        assert [line.get_color() for line in ax.get_lines()] == [line.get_color() for line in axes[0].get_lines()]
    assert axes[-1].get_xlabel() == "elapsed time (days)" and axes[-2].get_xlabel()
    legend = fig.legends[0]
    assert [t.get_text() for t in legend.get_texts()] == [r.summary.attrs["title"] for r in runs]
    # the legend lies clear of every panel, and every curve inside its panel's range
    fig.canvas.draw()
    box = legend.get_window_extent()
    for ax in axes:
        assert not box.overlaps(ax.get_window_extent())
        lo, hi = ax.get_ylim()
        for line in ax.get_lines():
            y = np.asarray(line.get_ydata(), float)
            y = y[np.isfinite(y)]
            assert y.size == 0 or (y.min() >= lo and y.max() <= hi)
        assert ax.get_xlim()[1] >= max(r.summary["ETI"].max() for r in runs)
    import matplotlib.pyplot as plt

    plt.close(fig)


def test_water_cut_and_gor_from_the_rates(example_runs):
    df = example_runs["waterflood"].summary
    wc = dict((p[0], p[2]) for p in plot.PANELS)["Water cut"](df)
    i = int(np.argmax(df["WPR"].to_numpy()))
    assert wc[i] == pytest.approx(100 * df["WPR"][i] / (df["WPR"][i] + df["OPR"][i]))
    gor = dict((p[0], p[2]) for p in plot.PANELS)["Producing gas-oil ratio"](df)
    assert gor[0] == pytest.approx(1000 * df["GPR"][0] / df["OPR"][0])


def test_labels_title_or_file_name(example_runs, tmp_path):
    s = example_runs["gel"].summary
    blank = s.copy()
    blank.attrs = dict(s.attrs, title="")
    labels = plot.case_labels([s, s, blank], ["A/ONE.SUM", "B/TWO.SUM", "C/THREE.SUM"])
    t = s.attrs["title"]
    assert labels == [f"ONE.SUM: {t}", f"TWO.SUM: {t}", "THREE.SUM"]


def test_labels_of_reports_with_the_same_name_tell_them_apart(example_runs, tmp_path):
    # the cases of a study all write GEL.SUM under the same title: the folders that differ show
    s = example_runs["gel"].summary
    t = s.attrs["title"]
    paths = [tmp_path / "gel" / "cases" / "0001" / "GEL.SUM", tmp_path / "gel" / "cases" / "0002" / "GEL.SUM",
             "other/GEL.SUM", tmp_path / "a" / "run" / "GEL.SUM", tmp_path / "b" / "run" / "GEL.SUM"]
    labels = plot.case_labels([s] * 5, paths)
    assert labels == [f"0001/GEL.SUM: {t}", f"0002/GEL.SUM: {t}", f"other/GEL.SUM: {t}",
                      f"a/run/GEL.SUM: {t}", f"b/run/GEL.SUM: {t}"]
    assert len(set(labels)) == 5


def test_command_says_which_reports_are_cut_or_empty(example_runs, tmp_path):
    # a summary cut by an interrupted run, and one of a run that ended before its first row: the
    # chart is drawn, with one warning line for each
    text = example_runs["waterflood"].summary_report.read_bytes()
    (tmp_path / "CUT.SUM").write_bytes(text[: len(text) - 60])
    (tmp_path / "EMPTY.SUM").write_bytes(text[: text.index(b"\r\n", text.index(b" CWI")) + 2] + b"\r\n")
    assert len(permsim.read_summary(tmp_path / "EMPTY.SUM")) == 0
    rows = len(permsim.read_summary(tmp_path / "CUT.SUM"))
    env = dict(os.environ, PYTHONPATH=str(TOP / "python"), MPLBACKEND="Agg")
    proc = subprocess.run([sys.executable, "-m", "permsim", "plot", "CUT.SUM", "EMPTY.SUM",
                           str(example_runs["gel"].summary_report), "-o", "chart.png"],
                          capture_output=True, text=True, env=env, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert proc.stderr.splitlines() == [
        f"permsim plot: warning: CUT.SUM ends in the middle of a row (an interrupted run); its {rows} "
        "complete rows are drawn",
        "permsim plot: warning: EMPTY.SUM has no summary rows (the run ended before its first): its "
        "curves are empty"]
    assert (tmp_path / "chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
