"""Studies an engineer decides from: derived parameters and sampling distributions, results at
chosen times, per well and of the study's own, ensemble statistics, a match to observed data,
the threads and the time limit of a case."""
import math
import shutil
import statistics as stats

import numpy as np
import pandas as pd
import pytest

import permsim

from permsim.study import distributions, expr, gather, results, studyfile
from permsim.study.observations import ObservationError, read as read_observations

from test_study import TOP, manifest, study, write_study

EXAMPLES = TOP / "examples" / "studies"


# ----------------------------------------------------------------------------------------------
# The expression language

@pytest.mark.parametrize("text, values, expected", [
    ("150 * KMULT", {"KMULT": 2}, 300),
    ("-QINJ * 0.98", {"QINJ": 1000}, -980.0),
    ("2 ^ 3 ^ 2", {}, 512),                     # powers bind to the right
    ("2 ** 10", {}, 1024),
    ("-2 ^ 2", {}, -4),                         # the power before the sign
    ("(1 + 2) * 3 - 4 / 8", {}, 8.5),
    ("min(A, B, 3) + max(A, B)", {"A": 1, "B": 5}, 6),
    ("exp(log(7.5))", {}, 7.5),
    ("log10(1000) + sqrt(16) + abs(-2)", {}, 9.0),
    ("1.5e2 + .5", {}, 150.5),
    ("X * 2", {"X": "12.5"}, 25.0),             # a table's text that reads as a number
    ("10 / 4", {}, 2.5),
])
def test_expressions_give_their_values(text, values, expected):
    value = expr.evaluate(expr.parse(text), values)
    assert value == pytest.approx(expected, rel=1e-12)
    assert type(value) is type(expected)


@pytest.mark.parametrize("text, values, message", [
    ("150 *", {}, "ends where a number"),
    ("(1 + 2", {}, "expected ')'"),
    ("1 + 2)", {}, "unexpected ')'"),
    ("__import__('os')", {}, "unexpected"),
    ("open(1)", {}, "unknown function open"),
    ("log(1, 2)", {}, "log takes 1 argument"),
    ("KMUL * 2", {"KMULT": 1}, "unknown name KMUL"),
    ("1 / (A - A)", {"A": 3}, "division by zero"),
    ("log(A)", {"A": -1}, "log(-1) has no value"),
    ("exp(1000)", {}, "has no value"),
    ("(-8) ^ 0.5", {}, "no real value"),
    ("A * 2", {"A": "WELL1"}, "not a number"),
    ("1" + "+1" * 1500, {}, "longer than"),
    ("(" * 150 + "1" + ")" * 150, {}, "nested deeper"),
])
def test_expressions_that_cannot_be_read_or_evaluated(text, values, message):
    with pytest.raises(expr.ExprError, match=message.replace("(", r"\(").replace(")", r"\)")):
        expr.evaluate(expr.parse(text), values)


# ----------------------------------------------------------------------------------------------
# Distributions

SPECS = {
    "U": [10.0, 20.0],
    "L": {"low": 1.0, "high": 100.0, "scale": "log"},
    "N": {"distribution": "normal", "mean": 5.0, "sd": 1.0, "low": 3.0, "high": 8.0},
    "G": {"distribution": "lognormal", "median": 2.0, "sd": 0.5, "low": 0.5, "high": 6.0},
    "T": {"distribution": "triangular", "low": 0.0, "mode": 3.0, "high": 4.0},
    "D": {"distribution": "discrete", "values": ["A", "B", "C"], "weights": [1, 2, 1]},
}


def test_each_distribution_samples_within_its_bounds_with_its_shape():
    parsed = {n: distributions.parse(n, s) for n, s in SPECS.items()}
    points = distributions.sample(parsed, 400, seed=11)
    column = {n: [p[n] for p in points] for n in SPECS}
    assert all(10 <= v <= 20 for v in column["U"])
    assert all(3 <= v <= 8 for v in column["N"]) and stats.mean(column["N"]) == pytest.approx(5.07, abs=0.08)
    assert all(0.5 <= v <= 6 for v in column["G"]) and stats.median(column["G"]) == pytest.approx(2.0, rel=0.05)
    assert stats.mean(column["T"]) == pytest.approx(7 / 3, abs=0.03)   # (low + mode + high) / 3
    # log-uniform: as many points in each decade
    assert sum(v < 10 for v in column["L"]) == 200
    # a Latin hypercube takes each stratum once: exactly the weights' shares of the discrete values
    assert [column["D"].count(v) for v in "ABC"] == [100, 200, 100]
    # random sampling draws freely: the shares only about right
    free = distributions.sample({"D": parsed["D"]}, 400, seed=11, method="random")
    assert 160 < [p["D"] for p in free].count("B") < 240


def test_a_seed_gives_the_same_cases_on_every_machine():
    parsed = {n: distributions.parse(n, s) for n, s in SPECS.items()}
    first = distributions.sample(parsed, 3, seed=7)
    assert first == distributions.sample(parsed, 3, seed=7)
    assert first != distributions.sample(parsed, 3, seed=8)
    # Pure Python arithmetic and random.Random: these digits on any machine
    assert first[0] == {"U": 17.9827, "L": 52.7058, "N": 5.87562, "G": 2.39591, "T": 2.86328, "D": "C"}


def test_uniform_ranges_sample_as_before():
    """The points of an existing study file's ranges do not change (these are the points the
    sampler gave before the distributions came)."""
    parsed = {"A": distributions.parse("A", [1.0, 2.0]), "B": distributions.parse("B", [1, 9]),
              "C": distributions.parse("C", {"low": 10, "high": 1000, "scale": "log"}),
              "D": distributions.parse("D", {"low": 0.001, "high": 1.0, "scale": "log"})}
    assert distributions.sample(parsed, 5, seed=1)[:2] == [{"A": 1.49909, "B": 5, "C": 45, "D": 0.539158},
                                                           {"A": 1.6899, "B": 8, "C": 401, "D": 0.0255517}]


# ----------------------------------------------------------------------------------------------
# Faults of a study file, each named by its line, before any case runs

TEMPLATE_LINE = "TITLE {{KX}} {{A}}\n"


@pytest.mark.parametrize("toml, line, message", [
    ('deck = "base.dat"\n[parameters]\nA = [1, 2]\n[derived]\nKX = "150 * "\n', 5, "ends where a number"),
    ('deck = "base.dat"\n[parameters]\nA = [1, 2]\n[derived]\nKX = "150 * B"\n', 5, "unknown name B"),
    ('deck = "base.dat"\n[parameters]\nA = [1, 0]\n[derived]\n\nKX = "150 / A"\n', 6,
     "KX cannot be evaluated with A=0: division by zero"),
    ('deck = "base.dat"\n[parameters]\nA = [1, 2]\n[derived]\nKX = "Y"\nY = "A"\n', 5,
     "unknown name Y (derived parameters read only those above them)"),
    ('deck = "base.dat"\n[parameters]\nA = 1\n[derived]\nA = "2"\nKX = "A"\n', 5, "A is a parameter already"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\n[sample]\ncount = 4\nseed = 1\n[sample.ranges]\n'
     'A = { distribution = "normal", mean = 1, sd = 0, low = 0, high = 2 }\n', 8, "sd must be above 0"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\n[sample]\ncount = 4\nseed = 1\n[sample.ranges]\n'
     'A = { distribution = "triangular", low = 0, mode = 3, high = 2 }\n', 8, "mode 3 is not between"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\n[sample]\ncount = 4\nseed = 1\n[sample.ranges]\n'
     'A = { distribution = "discrete", values = [1, 2], weights = [1] }\n', 8, "2 values need 2 weights"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\n[sample]\ncount = 4\nseed = 1\n[sample.ranges]\n'
     'A = { distribution = "gamma", low = 1, high = 2 }\n', 8, "'gamma' is not one of"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\n[sample]\ncount = 4\nseed = 1\nmethod = "sobol"\n'
     '[sample.ranges]\nA = [1, 2]\n', 7, "method must be one of"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\n[sample]\ncount = 0\nseed = 1\n[sample.ranges]\nA = [1, 2]\n',
     5, "needs count"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\nA = 2\n[results.expressions]\nnpv = "oil_cum * price"\n', 6,
     "unknown name price"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\nA = 2\n[results]\ntimes = [365, "end"]\n', 6,
     "times must be a list of days"),
    ('deck = "base.dat"\nthreads = 0\n[parameters]\nKX = 1\nA = 2\n', 2, "threads = 0"),
    ('deck = "base.dat"\ntime_limit = "soon"\n[parameters]\nKX = 1\nA = 2\n', 2, "time_limit = 'soon'"),
    ('deck = "base.dat"\n[parameters]\nKX = 1\nA = 2\n[observations]\nfile = "missing.csv"\n', 6,
     "cannot be read"),
])
def test_a_fault_of_the_study_file_names_its_line(tmp_path, toml, line, message):
    path = write_study(tmp_path, toml, template=TEMPLATE_LINE)
    with pytest.raises(studyfile.StudyError) as caught:
        studyfile.load(path)
    assert f"gel.toml, line {line}: " in str(caught.value)
    assert message in str(caught.value)
    status, err = study("run", path)   # the command line says the same, and makes no case
    assert status == 2 and f"line {line}: " in err
    assert not (tmp_path / "gel" / "cases").exists()


@pytest.mark.parametrize("rows, message", [
    ("time,well,quantity,value\n1,FIELD,oil_rate,3\n", "line 1: the heading needs"),
    ("time,well,quantity,value,sd\n1,FIELD,oil_rate,3,0\n", "line 2: sd 0 must be above 0"),
    ("time,well,quantity,value,sd\n1,FIELD,oil_rate,3,1\n5,P1,porosity,3,1\n",
     "line 3: quantity 'porosity' of a well"),
    ("time,well,quantity,value,sd\nsoon,FIELD,oil_rate,3,1\n", "line 2: time 'soon' is not a number"),
    ("time,well,quantity,value,sd\n", "has a heading and no observations"),
])
def test_a_fault_of_the_observations_names_its_line(tmp_path, rows, message):
    (tmp_path / "observed.csv").write_text(rows)
    with pytest.raises(ObservationError, match=message):
        read_observations(tmp_path / "observed.csv")


# ----------------------------------------------------------------------------------------------
# Results at times

def test_values_at_a_time_between_rows_and_a_little_past_the_last():
    times, values = [0.0, 10.0, 20.0], [0.0, 100.0, 300.0]
    assert results.value_at(times, values, 15.0) == 200.0
    assert results.value_at(times, values, 20.0) == 300.0
    assert results.value_at(times, values, 24.0, reach=5.0) == 380.0   # the last segment carried on
    assert math.isnan(results.value_at(times, values, 26.0, reach=5.0))
    assert math.isnan(results.value_at(times, values, 21.0))          # no reach: nothing past the end


# ----------------------------------------------------------------------------------------------
# The worked examples, run whole

@pytest.fixture(scope="module")
def three_by_three(tmp_path_factory):
    folder = tmp_path_factory.mktemp("example") / "waterflood-3x3"
    shutil.copytree(EXAMPLES / "waterflood-3x3", folder)
    status, err = study("run", folder / "study.toml", "--workers", "4")
    assert status == 0, err
    return folder / "study"


def test_derived_parameters_reach_the_decks_and_one_bar_stands_for_the_multiplier(three_by_three):
    table = pd.read_csv(three_by_three / "results.csv", dtype={"case": str})
    assert list(table.columns[:9]) == ["case", "RATE", "KMULT", "QINJ", "KX1", "KX2", "KZ1", "KZ2", "status"]
    case = table.iloc[5]   # RATE 1000, KMULT 2.0
    assert (case["RATE"], case["KMULT"], case["QINJ"], case["KX2"], case["KZ1"]) == (1000, 2.0, -1000, 300.0, 20.0)
    deck = (three_by_three / "cases" / "0006" / "INPUT.DAT").read_bytes().decode("latin-1")
    assert "\r\n200.0 300.0\r\n200.0 300.0\r\n20.0 30.0\r\n" in deck and "0. -1000 0. 0." in deck
    study_ = studyfile.load(three_by_three.parent / "study.toml")
    bars, _ = gather.effects(table, study_.names, "npv", study_.log_scale)
    assert [bar[0] for bar in bars] == ["RATE", "KMULT"]   # no bars for the derived values


def test_results_at_times_at_tmax_per_well_and_own(three_by_three):
    table = pd.read_csv(three_by_three / "results.csv", dtype={"case": str})
    summaries = pd.read_csv(three_by_three / "summaries.csv", dtype={"case": str})
    for _, case in table.iterrows():
        rows = summaries[summaries["case"] == case["case"]]
        assert case["recovery_at_365"] == pytest.approx(np.interp(365, rows["ETI"], rows["FOR"]), rel=1e-6)
        eti = rows["ETI"].to_numpy()
        if eti[-1] >= 1500:
            assert case["oil_cum_at_tmax"] == pytest.approx(np.interp(1500, eti, rows["COP"]), rel=1e-6)
        else:   # ended within half a step of TMAX: carried along its last interval
            assert 1500 - eti[-1] <= 0.5 * (eti[-1] - eti[-2])
            assert case["oil_cum_at_tmax"] > case["oil_cum"]
        # the producer's cumulatives from the well report agree with the field's (one producer)
        assert case["PROD1_oil_cum"] == pytest.approx(case["oil_cum"], rel=2e-3)
        assert case["INJ1_water_cum"] == pytest.approx(-case["water_injected"], rel=2e-3)
        assert case["PROD1_water_cut"] == pytest.approx(case["water_cut"], abs=2e-3)
        assert case["PROD1_bhp"] == 2000.0   # pressure-specified: its specified pressure
        assert case["INJ1_bhp"] > 2000.0 and math.isnan(case["INJ1_water_cut"])
        npv = (70.0 * case["oil_cum_at_tmax"] - 3.0 * (case["water_cum_at_tmax"] + case["water_injected_at_tmax"])) \
            / 1.1 ** (1500 / 365 / 2) / 1e6
        assert case["npv"] == pytest.approx(npv, rel=1e-9)
    wells = pd.read_csv(three_by_three / "wells.csv", dtype={"case": str})
    assert sorted(set(wells["well"])) == ["INJ1", "PROD1"] and len(wells) == 18


def test_statistics_of_every_result(three_by_three):
    table = pd.read_csv(three_by_three / "results.csv")
    statistics = pd.read_csv(three_by_three / "statistics.csv").set_index("result")
    assert list(statistics.columns) == ["unit", "count", "mean", "p10", "p50", "p90", "min", "max"]
    for name in ("recovery", "npv", "oil_cum_at_730", "PROD1_bhp"):
        values = table[name].to_numpy(float)
        row = statistics.loc[name]
        assert row["count"] == 9 and row["mean"] == pytest.approx(values.mean())
        assert [row["p10"], row["p50"], row["p90"]] == pytest.approx(list(np.percentile(values, [10, 50, 90])))
        assert (row["min"], row["max"]) == (values.min(), values.max())
    assert statistics.loc["oil_cum_at_730", "unit"] == "STB"
    for parameter in ("RATE", "KMULT", "QINJ"):
        assert parameter not in statistics.index


def test_the_overlay_band_lies_between_the_cases():
    from permsim.study.statistics import band
    curves = [(np.array([0.0, 10.0]), np.array([0.0, k * 10.0])) for k in range(1, 11)]
    curves.append((np.array([0.0, 10.2]), np.array([0.0, 50.0])))   # a case half a step longer
    grid, p10, p50, p90 = band(curves, points=11)
    assert grid[-1] == 10.0   # the band ends where every case still is
    assert p50[-1] == pytest.approx(50.0) and p10[-1] < p50[-1] < p90[-1]


@pytest.fixture(scope="module")
def hypercube(tmp_path_factory):
    folder = tmp_path_factory.mktemp("example") / "hypercube-match"
    shutil.copytree(EXAMPLES / "hypercube-match", folder)
    status, err = study("run", folder / "study.toml", "--workers", "4")
    assert status == 0, err
    status, err = study("gather", folder / "study.toml", "--cross", "KMULT", "misfit")
    assert status == 0, err
    return folder / "study"


def test_the_hypercube_is_ranked_by_its_misfit_to_the_observations(hypercube):
    table = pd.read_csv(hypercube / "results.csv", dtype={"case": str})
    assert len(table) == 40 and list(table.columns[-2:]) == ["misfit", "rank"]
    assert sorted(set(table["RATE"])) == [800, 1000, 1200]
    assert table["rank"].tolist() == table["misfit"].rank(method="min").astype(int).tolist()
    # the misfit of one case, by hand: the mean of the squared weighted differences
    observed = pd.read_csv(hypercube.parent / "observed.csv")
    summaries = pd.read_csv(hypercube / "summaries.csv", dtype={"case": str})
    best = table.sort_values("rank").iloc[0]
    rows = summaries[summaries["case"] == best["case"]]
    wells = results.read_wells_quietly(next((hypercube / "cases" / best["case"]).glob("*.OUT")))
    terms = []
    for _, o in observed.iterrows():
        if o["well"] == "FIELD":
            t, v = rows["ETI"].to_numpy(float), results.series(rows, o["quantity"]).to_numpy(float)
        else:
            t, v = results.well_series(wells, o["well"], o["quantity"])
        terms.append(((np.interp(o["time"], t, v) - o["value"]) / o["sd"]) ** 2)
    assert best["misfit"] == pytest.approx(np.mean(terms), rel=1e-5)
    # the observations were made from a run with KMULT 1.4 and RATE 1000: the best case is near it
    assert best["RATE"] == 1000 and 1.0 < best["KMULT"] < 1.8
    for chart in ("overlay.png", "tornado.png", "match.png", "cross-KMULT-misfit.png"):
        assert (hypercube / chart).stat().st_size > 10_000


def test_an_unknown_cross_plot_result_is_refused_before_gathering(hypercube):
    status, err = study("gather", hypercube.parent / "study.toml", "--cross", "KMULT", "npv")
    assert status == 2 and "--cross: no result or parameter 'npv'" in err


# ----------------------------------------------------------------------------------------------
# Threads and time limit of a case

def stand_in(folder, body):
    script = folder / "permsim-stand-in"
    script.write_text("#!/bin/sh\n" + body)
    script.chmod(0o755)
    return script


@pytest.mark.parametrize("line, threads", [("", "1"), ("threads = 3\n", "3")])
def test_each_case_gets_the_threads_the_study_asks_for(tmp_path, monkeypatch, line, threads):
    monkeypatch.setenv("OMP_NUM_THREADS", "16")
    path = write_study(tmp_path, 'deck = "base.dat"\n' + line + '[parameters]\nA = [1, 2]\n', template="{{A}}\n")
    program = stand_in(tmp_path, 'echo "threads $OMP_NUM_THREADS" >&2; exit 3\n')
    status, err = study("run", path, "--workers", "2", env={"PERMSIM": str(program)})
    assert status == 1
    assert [row["message"] for row in manifest(tmp_path / "gel").values()] == [f"threads {threads}"] * 2


def test_a_case_past_its_time_limit_is_ended_and_run_again_only_when_asked(tmp_path):
    path = write_study(tmp_path, 'deck = "base.dat"\ntime_limit = "1s"\n[parameters]\nA = [1, 2]\n',
                       template="{{A}}\n")
    # case 2 sleeps until ended; SIGTERM ends it as permsim does, status 143
    program = stand_in(tmp_path, 'trap "echo stopped by SIGTERM >&2; exit 143" TERM\n'
                                 'grep -q 2 INPUT.DAT || exit 0\nsleep 30 & wait\n')
    status, err = study("run", path, env={"PERMSIM": str(program)})
    assert status == 1 and "1 timed-out" in err
    row = manifest(tmp_path / "gel")["0002"]
    assert row["status"] == "timed-out" and row["exit_code"] == "143"
    assert row["message"] == "ended at the time limit of 1s: stopped by SIGTERM"
    assert 1.0 < float(row["wall_time"]) < 10.0
    status, err = study("run", path, env={"PERMSIM": str(program)})
    assert "no case to run" in err and manifest(tmp_path / "gel")["0002"]["status"] == "timed-out"
    status, err = study("run", path, "--retry-failed", env={"PERMSIM": str(program)})
    assert manifest(tmp_path / "gel")["0002"]["status"] == "timed-out" and "1 timed-out" in err


@pytest.mark.parametrize("text, seconds", [("30m", 1800), ("2h", 7200), ("90s", 90), ("1d", 86400),
                                           ("1:30:00", 5400), ("45", 2700), ("2-12", 216000), (10, 600),
                                           ("0m", None), ("soon", None), (True, None)])
def test_time_limits_read_as_slurm_reads_them(text, seconds):
    from permsim.study.options import time_limit_seconds
    assert time_limit_seconds(text) == seconds


@pytest.mark.parametrize("count", [2, 12, 40])
def test_the_overlay_legend_stays_inside_the_figure_below_the_panels(tmp_path, monkeypatch, count):
    import matplotlib.figure
    note = "a description of the case that runs on and on, well past the width of one column of the legend"
    toml = ('deck = "base.dat"\n[parameters]\nNOTE = ["' + note + '"]\n'
            f"K = [{', '.join(str(1.0 + k / 7) for k in range(count))}]\n")
    s = studyfile.load(write_study(tmp_path, toml, template="{{NOTE}} {{K}}\n"))
    t = np.linspace(0, 100, 20)
    long = pd.concat([pd.DataFrame({"case": c.id, "ETI": t, "OPR": 100 - t * c.values["K"] / 4, "FOR": t / 200,
                                    "WPR": t, "GPR": t / 3 + 1, "PAVG": 2000 + t, "WIR": 50 + 0 * t})
                      for c in s.cases])
    saved = []
    real = matplotlib.figure.Figure.savefig
    monkeypatch.setattr(matplotlib.figure.Figure, "savefig",
                        lambda fig, *a, **k: (saved.append(fig), real(fig, *a, **k))[1])
    gather.overlay_chart(s, long, tmp_path / "overlay.png")
    fig = saved[0]
    renderer = fig.canvas.get_renderer()
    legend = fig.legends[0].get_window_extent(renderer)
    whole = fig.bbox
    assert len(fig.legends[0].get_texts()) == count + (2 if count >= 3 else 0)   # the cases, the band and the P50
    assert whole.x0 <= legend.x0 and legend.x1 <= whole.x1 and whole.y0 <= legend.y0 and legend.y1 <= whole.y1
    lowest = min(ax.get_tightbbox(renderer).y0 for ax in fig.axes)
    assert legend.y1 <= lowest + 1   # below the panels, their tick labels and titles included


@pytest.mark.parametrize("lines, expected", [
    ("", ["#SBATCH --cpus-per-task=1", "export OMP_NUM_THREADS=1"]),
    ('threads = 4\ntime_limit = "90s"\n',
     ["#SBATCH --cpus-per-task=4", "#SBATCH --time=2", "export OMP_NUM_THREADS=4"]),
    ('time_limit = "2h"\n[slurm]\ntime = "00:30:00"\n', ["#SBATCH --time=00:30:00"]),   # [slurm] time wins
])
def test_the_slurm_script_asks_for_the_threads_and_the_time_limit(tmp_path, lines, expected):
    from permsim.study import slurm
    from permsim.study.manifest import Manifest
    head, _, slurm_part = lines.partition("[slurm]\n")
    toml = ('deck = "base.dat"\n' + head + '[parameters]\nA = [1, 2]\n' +
            ("[slurm]\n" + slurm_part if slurm_part else ""))
    s = studyfile.load(write_study(tmp_path, toml, template="{{A}}\n"))
    script = slurm.script_text(s, Manifest(s), 2, "/bin/permsim", slurm.settings(s, {})).splitlines()
    for line in expected:
        assert line in script
    assert sum(line.startswith("#SBATCH --time=") for line in script) <= 1


def test_per_well_results_carry_the_control_of_a_switching_kind():
    """The last well report's RATE/PRES mark of a kind 4 to 6 or -4 to -6 well is the well's
    control in the per-well table; other kinds have none."""
    with permsim.run(TOP / "examples" / "well-limits" / "INPUT.DAT") as r:
        assert r.status == 0, r.stderr
        wells = permsim.read_wells(r.main_report)
    table = results.per_well(wells)
    assert set(table["control"]) <= {"RATE", "PRES", ""}
    assert set(table["control"]) & {"RATE", "PRES"}


def test_a_derived_value_reaches_the_deck_in_the_digits_a_person_wrote(tmp_path):
    """100 * 0.996226 is 99.6226 in the deck, not the binary product's 99.62259999999999."""
    toml = 'deck = "base.dat"\n[parameters]\nKMULT = [0.996226, 0.1]\n[derived]\nKX = "100 * KMULT"\n' \
           'KZ = "KX * 0.3"\n'
    s = studyfile.load(write_study(tmp_path, toml, template="{{KX}} {{KZ}}\n"))
    assert [c.deck for c in s.cases] == ["99.6226 29.88678\n", "10.0 3.0\n"]
