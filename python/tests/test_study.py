"""Studies: the study file, its cases, the local executor, resume and retry, gathering."""
import csv
import math
import os
import signal
import subprocess
import sys
import time

import pandas as pd
import pytest

import permsim
from conftest import TOP
from permsim.study import studyfile
from permsim.study.manifest import stderr_message
from permsim.study.progress import Progress
from permsim.study.studyfile import StudyError, format_value

GEL = TOP / "examples" / "gel" / "INPUT.DAT"
# The gel example with its injection pressure and slug polymer concentration as placeholders.
INJECTOR = "0.25 2. 3400.\r\n500.     1000.    0.       2000."
TEMPLATE_INJECTOR = "0.25 2. {{PINJ}}\r\n500.     1000.    0.       {{CPOLY}}"
SIX_CASES = """deck = "base.dat"
[parameters]
PINJ = [3000.0, 3400.0]
CPOLY = [1000.0, 2000.0, 4000.0]
"""


def gel_template():
    text = GEL.read_bytes().decode("latin-1")
    assert INJECTOR in text
    return text.replace(INJECTOR, TEMPLATE_INJECTOR, 1)


def write_study(folder, toml=SIX_CASES, template=None, name="gel.toml"):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "base.dat").write_bytes((template or gel_template()).encode("latin-1"))
    (folder / name).write_text(toml)
    return folder / name


def study_command(*args, env=None, **kwargs):
    """python3 -m permsim study ... as a user runs it."""
    environment = dict(os.environ, PYTHONPATH=str(TOP / "python"))
    environment.update(env or {})
    return subprocess.Popen([sys.executable, "-m", "permsim", "study", *map(str, args)],
                            env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, **kwargs)


def study(*args, env=None):
    proc = study_command(*args, env=env)
    out, err = proc.communicate(timeout=300)
    return proc.returncode, err


def manifest(path):
    with open(path / "manifest.csv", newline="") as f:
        return {row["case"]: row for row in csv.DictReader(f)}


def slow_program(folder, slow_cases, fail_cases=()):
    """A stand-in for permsim: the slow cases sleep (until ended; their process ids go to
    folder/ID.pid), the failing ones exit 3, the others are the real program."""
    real = permsim.find_program()
    script = folder / "permsim-stand-in"
    slow = "|".join(slow_cases) or "none"
    fail = "|".join(fail_cases) or "none"
    script.write_text("#!/bin/sh\n"
                      f"case $(basename \"$PWD\") in {slow})"
                      f" echo $$ >'{folder}'/$(basename \"$PWD\").pid; exec sleep 60;;"
                      f" {fail}) echo 'node fault' >&2; exit 3;; esac\n"
                      f"exec '{real}'\n")
    script.chmod(0o755)
    return script


# ----------------------------------------------------------------------------------------------
# The study file


@pytest.mark.parametrize("value, text", [
    (-200.0, "-200.0"), (3, "3"), (-3, "-3"), (0.1, "0.1"), (1e-05, "1E-05"), (1.5e20, "1.5E20"),
    (4.0e-6, "4E-06"), (1 / 3, "0.3333333333333333"), (123456789.0, "123456789.0"),
    ("12a", "12a"), ("INJ1", "INJ1"),
])
def test_numbers_written_as_the_deck_reads_them(value, text):
    assert format_value(value) == text
    if not isinstance(value, str):
        assert studyfile.DECK_NUMBER.fullmatch(text) and float(text) == value
        assert len(text) <= 30


@pytest.mark.parametrize("value", [float("inf"), float("nan"), True])
def test_values_no_deck_number_can_hold(value):
    with pytest.raises(ValueError):
        format_value(value)


@pytest.mark.parametrize("toml, template_edit, message", [
    ('deck = "base.dat"\n[parameters]\nPINJ = [3000.0]\n', None,
     r"base\.dat, line 96: placeholder \{\{CPOLY\}\} has no value"),
    ('deck = "base.dat"\n[parameters]\nPINJ = 1.0\nCPOLY = 2.0\n', ("0.25 0. 2200.", "0.25 0. {{ PPROD }}"),
     r"line 99: placeholder \{\{PPROD\}\} has no value"),
    ('deck = "missing.dat"\n[parameters]\nPINJ = 1.0\n', None, "template deck cannot be read"),
    ('[parameters]\nPINJ = 1.0\n', None, "deck = .* is missing"),
    ('deck = "base.dat"\nruns = 3\n', None, "unknown keys: runs"),
    ('deck = "base.dat"\n[parameters]\nPINJ = []\nCPOLY = 1.0\n', None, "PINJ has an empty list"),
    ('deck = "base.dat"\n[parameters]\nPINJ = [true]\nCPOLY = 1.0\n', None, "neither a number nor a text"),
    ('deck = "base.dat"\ntable = "t.csv"\n[parameters]\nPINJ = 1.0\n', None, "table of cases cannot be read"),
    ('deck = "base.dat"\n[parameters]\nCPOLY = 1.0\n[sample]\ncount = 4\nseed = 1\n'
     '[sample.ranges]\nPINJ = [3.0, 1.0]\n',
     None, "low 3.0 is not below high 1.0"),
    ('deck = "base.dat"\n[parameters]\nCPOLY = 1.0\n[sample]\ncount = 4\n[sample.ranges]\nPINJ = [1.0, 3.0]\n',
     None, "needs seed"),
    ('deck = "base.dat"\n[parameters]\nCPOLY = 1.0\nPINJ = 2.0\n[sample]\ncount = 4\nseed = 2\n'
     '[sample.ranges]\nPINJ = [1.0, 3.0]\n',
     None, "parameters given twice: PINJ"),
    ('deck = "base.dat"\n[parameters\n', None, "gel.toml"),
    ('deck = "base.dat"\n[parameters]\nPINJ = 1.0\nCPOLY = 1.0\n[gather]\nreslt = "gor"\n', None,
     r"\[gather\] has unknown keys: reslt"),
    ('deck = "base.dat"\n[parameters]\nPINJ = 1.0\nCPOLY = 1.0\n', ("{{PINJ}}", "{{P-INJ}}"),
     r"base\.dat, line 95: \{\{P-INJ\}\} is not a placeholder: write \{\{NAME\}\}"),
    ('deck = "base.dat"\n[parameters]\nPINJ = 1.0\nCPOLY = 1.0\n', ("{{CPOLY}}", "{{CPOLY}"),
     r"base\.dat, line 96: \{\{CPOLY\} is not a placeholder"),
    ('deck = "base.dat"\n[parameters]\nPINJ = 1.0\nCPOLY = 1.0\n', ("0.25 0. 2200.", "0.25 0. {{ }}"),
     r"line 99: \{\{ is not a placeholder"),
])
def test_study_file_faults_name_what_and_where(tmp_path, toml, template_edit, message):
    template = gel_template()
    if template_edit:
        template = template.replace(*template_edit)
    path = write_study(tmp_path, toml, template)
    with pytest.raises(StudyError, match=message):
        studyfile.load(path)
    # the command line says the same and makes no folder of cases
    status, err = study("run", path)
    assert status == 2 and "permsim study:" in err
    assert not (tmp_path / "gel" / "cases").exists()


def test_cases_from_lists_a_table_and_a_sample(tmp_path):
    # lists: every combination, the last list varying fastest
    s = studyfile.load(write_study(tmp_path, SIX_CASES))
    assert [c.id for c in s.cases] == ["0001", "0002", "0003", "0004", "0005", "0006"]
    assert [(c.values["PINJ"], c.values["CPOLY"]) for c in s.cases] == [
        (3000.0, 1000.0), (3000.0, 2000.0), (3000.0, 4000.0),
        (3400.0, 1000.0), (3400.0, 2000.0), (3400.0, 4000.0)]
    assert "0.25 2. 3400.0\r\n500.     1000.    0.       4000.0" in s.cases[5].deck
    assert s.folder == tmp_path / "gel"
    # a table: its values are written as the table gives them; a list crosses every row
    (tmp_path / "cases.csv").write_text("PINJ,CPOLY\n3100.,1.5E3\n 3200 ,2000\n")
    s = studyfile.load(write_study(tmp_path, 'deck = "base.dat"\ntable = "cases.csv"\n'))
    assert [c.values for c in s.cases] == [{"PINJ": "3100.", "CPOLY": "1.5E3"},
                                           {"PINJ": "3200", "CPOLY": "2000"}]
    assert "0.25 2. 3100.\r\n" in s.cases[0].deck
    (tmp_path / "cases.csv").write_text("PINJ,CPOLY\n3100.,\n")
    with pytest.raises(StudyError, match=r"cases\.csv, line 2: no value for CPOLY"):
        studyfile.load(tmp_path / "gel.toml")
    # a Latin hypercube: one point in each of count strata of every range; the seed repeats it
    sample = ('deck = "base.dat"\n[parameters]\nPINJ = 3000.0\n[sample]\ncount = 10\nseed = 7\n'
              '[sample.ranges]\nCPOLY = [500.0, 1500.0]\nNRX = [1, 10]\n'
              'K1 = { low = 1.0e-6, high = 1.0e-2, scale = "log" }\n')
    tmpl = gel_template().replace("1.0E-4   1.0E-7   3", "{{K1}}   1.0E-7   {{NRX}}")
    s = studyfile.load(write_study(tmp_path, sample, tmpl))
    assert len(s.cases) == 10 and s.names == ["CPOLY", "NRX", "K1", "PINJ"]
    cpoly = sorted(c.values["CPOLY"] for c in s.cases)
    assert [int((v - 500.0) // 100.0) for v in cpoly] == list(range(10))
    assert sorted(c.values["NRX"] for c in s.cases) == list(range(1, 11))
    import math
    k1 = sorted(math.log10(c.values["K1"]) for c in s.cases)
    assert [int((v + 6.0) // 0.4) for v in k1] == list(range(10))
    again = studyfile.load(tmp_path / "gel.toml")
    assert [c.values for c in again.cases] == [c.values for c in s.cases]
    (tmp_path / "gel.toml").write_text(sample.replace("seed = 7", "seed = 8"))
    assert [c.values for c in studyfile.load(tmp_path / "gel.toml").cases] != [c.values for c in s.cases]


def test_stderr_message_is_the_diagnostic_or_the_last_line():
    text = "warning: something\nrun ended: TMAX reached\n"
    assert stderr_message(text, 0) == "run ended: TMAX reached"
    diagnostic = "invalid value for ELTOP in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=17"
    assert stderr_message(diagnostic + "\nrun ended: a failure\n", 4) == diagnostic
    assert stderr_message("day 3 of 10\rday 10 of 10\r\n", 0) == "day 10 of 10"
    assert stderr_message("", 0) == ""


def test_progress_bar_only_on_a_terminal():
    class Stream:
        def __init__(self, tty):
            self.tty, self.text = tty, ""

        def isatty(self):
            return self.tty

        def write(self, text):
            self.text += text

        def flush(self):
            pass

    for tty in (True, False):
        stream = Stream(tty)
        bar = Progress(4, stream)
        bar.ended("finished")
        bar.show(2, force=True)
        bar.close()
        if tty:
            assert stream.text.startswith("\r[#######") and "1/4 1 finished, 2 running" in stream.text
            assert stream.text.endswith("\n")
        else:
            assert stream.text == ""


# ----------------------------------------------------------------------------------------------
# Running here


@pytest.fixture(scope="module")
def six_case_study(tmp_path_factory):
    """The six-case gel study run by the local executor with three workers."""
    folder = tmp_path_factory.mktemp("local")
    path = write_study(folder)
    status, err = study("run", path, "--workers", "3")
    assert status == 0, err
    return path, folder / "gel", err


def test_local_study_every_case_equals_a_plain_run(six_case_study, tmp_path):
    path, out, err = six_case_study
    rows = manifest(out)
    assert list(rows) == ["0001", "0002", "0003", "0004", "0005", "0006"]
    assert "gel: 6 cases: 6 finished" in err
    for case_id, row in rows.items():
        folder = out / "cases" / case_id
        assert row["status"] == "finished" and row["exit_code"] == "0" and float(row["wall_time"]) > 0
        err_lines = (folder / "permsim.err").read_text().splitlines()
        assert row["message"] == (err_lines[-1].strip() if err_lines else "")
        plain = permsim.run(folder / "INPUT.DAT", tmp_path / case_id)
        assert plain.status == 0
        names = {p.name for p in folder.iterdir()} - {"permsim.err"}
        assert names == set(plain.files)
        for name in names:
            assert (folder / name).read_bytes() == (plain.folder / name).read_bytes(), (case_id, name)
    # the parameter values reached the decks
    deck = (out / "cases" / "0005" / "INPUT.DAT").read_bytes()
    assert b"0.25 2. 3400.0\r\n500.     1000.    0.       2000.0    0." in deck


def test_local_study_gathered_tables(six_case_study):
    path, out, _ = six_case_study
    results = pd.read_csv(out / "results.csv", dtype={"case": str})
    assert list(results["case"]) == ["0001", "0002", "0003", "0004", "0005", "0006"]
    assert list(results.columns[:4]) == ["case", "PINJ", "CPOLY", "status"]
    for column in ("oil_cum", "water_cum", "gas_cum", "recovery", "water_cut", "gor", "pressure",
                   "polymer_injected", "rrf_max", "dmuw_max"):
        assert column in results.columns
    long = pd.read_csv(out / "summaries.csv", dtype={"case": str})
    for _, row in results.iterrows():
        summary = permsim.read_summary(out / "cases" / row["case"] / "GEL.SUM")
        last = summary.iloc[-1]
        assert (row["oil_cum"], row["gas_cum"], row["water_cum"]) == (last["COP"], last["CGP"], last["CWP"])
        assert (row["recovery"], row["pressure"], row["days"]) == (last["FOR"], last["PAVG"], last["ETI"])
        # the run's cumulative balance, from its end-of-run line
        end = (out / "cases" / row["case"] / "permsim.err").read_text().splitlines()[-1]
        figures = end.split("cumulative balance of the run: ")[1]
        assert figures == f"oil {row['balance_oil']:.3g} %, water {row['balance_water']:.3g} %, " \
                          f"gas {row['balance_gas']:.3g} %"
        assert row["polymer_injected"] == last["CPOI"]
        assert row["water_cut"] == pytest.approx(last["WPR"] / (last["OPR"] + last["WPR"]))
        assert row["gor"] == pytest.approx(last["GPR"] * 1000.0 / last["OPR"])
        mine = long[long["case"] == row["case"]]
        assert len(mine) == len(summary) and (mine["PINJ"] == row["PINJ"]).all()
        assert mine["COP"].tolist() == summary["COP"].tolist()
    # more polymer, less oil in 150 days: the gel slows the flood
    low = results[results["CPOLY"] == 1000.0]["oil_cum"].to_numpy()
    high = results[results["CPOLY"] == 4000.0]["oil_cum"].to_numpy()
    assert (high < low).all()
    # and a stronger gel: the largest resistance factor of the last chemical maps grows with polymer
    for pinj in (3000.0, 3400.0):
        rrf = results[results["PINJ"] == pinj].sort_values("CPOLY")["rrf_max"].to_numpy()
        assert rrf[0] >= 1.0 and (rrf[1:] > rrf[:-1]).all()
    for chart in ("overlay.png", "tornado.png"):
        assert (out / chart).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # gathering again gives the same table; another tornado result is accepted, an unknown one not
    before = (out / "results.csv").read_bytes()
    status, err = study("gather", path, "--result", "oil_cum")
    assert status == 0 and "tornado chart of oil_cum" in err
    assert (out / "results.csv").read_bytes() == before
    status, err = study("gather", path, "--result", "oil")
    assert status == 2 and "no result 'oil'" in err and "recovery" in err


def test_finished_study_runs_nothing_again(six_case_study):
    path, out, _ = six_case_study
    stamp = (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns
    status, err = study("run", path)
    assert status == 0 and "no case to run" in err
    assert (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns == stamp


def test_a_value_that_fails_the_deck_is_that_cases_diagnostic(tmp_path):
    toml = 'deck = "base.dat"\n[parameters]\nPINJ = 3000.0\nCPOLY = [1000.0, "12a", inf, 2000]\n'
    path = write_study(tmp_path, toml)
    status, err = study("run", path, "--workers", "2")
    assert status == 1, err
    rows = manifest(tmp_path / "gel")
    assert [r["status"] for r in rows.values()] == ["finished", "failed", "failed", "finished"]
    assert rows["0002"]["exit_code"] == "4"
    assert "FILE=INPUT.DAT, UNIT=5, RECORD=96" in rows["0002"]["message"]
    assert rows["0003"]["exit_code"] == "" and "CPOLY = inf cannot be written" in rows["0003"]["message"]
    assert not (tmp_path / "gel" / "cases" / "0003" / "INPUT.DAT").exists()
    results = pd.read_csv(tmp_path / "gel" / "results.csv", dtype={"case": str})
    assert results["status"].tolist() == ["finished", "failed", "failed", "finished"]
    assert results["oil_cum"].isna().tolist() == [False, True, True, False]


def test_a_changed_study_is_refused(six_case_study, tmp_path):
    path, out, _ = six_case_study
    copy = write_study(tmp_path, SIX_CASES)
    status, _ = study("run", copy, "--dry-run")
    assert status == 0 and len(list((tmp_path / "gel" / "cases").iterdir())) == 6
    copy.write_text(SIX_CASES.replace("4000.0", "5000.0"))
    status, err = study("run", copy)
    assert status == 2 and "changed since the cases were made" in err
    copy.write_text(SIX_CASES.replace("CPOLY", "CPOLY2").replace("{{CPOLY}}", "{{CPOLY2}}"))
    (tmp_path / "base.dat").write_bytes(gel_template().replace("{{CPOLY}}", "{{CPOLY2}}").encode())
    status, err = study("run", copy)
    assert status == 2 and "made from other parameters" in err


def wait_for(predicate, seconds=60.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out")


def statuses(out):
    try:
        return [row["status"] for row in manifest(out).values()]
    except (OSError, KeyError):
        return []


def test_an_interrupted_study_resumes(tmp_path):
    path = write_study(tmp_path)
    out = tmp_path / "gel"
    stand_in = slow_program(tmp_path, ["0004", "0005"])
    proc = study_command("run", path, "--workers", "2", env={"PERMSIM": str(stand_in)})
    wait_for(lambda: statuses(out).count("finished") == 3)
    time.sleep(0.3)   # 0004 and 0005 are running (asleep)
    proc.send_signal(signal.SIGINT)
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 130, err
    assert statuses(out) == ["finished"] * 3 + ["interrupted", "interrupted", "pending"]
    rows = manifest(out)
    assert rows["0004"]["exit_code"] == str(-signal.SIGTERM)
    assert "stop request" in rows["0004"]["message"]
    assert not (out / "results.csv").exists()
    for case_id in ("0004", "0005"):   # the runs it ended are gone
        with pytest.raises(ProcessLookupError):
            os.kill(int((tmp_path / f"{case_id}.pid").read_text()), 0)
    stamps = {c: (out / "cases" / c / "GEL.SUM").stat().st_mtime_ns for c in ("0001", "0002", "0003")}
    # run again with the real program: the finished cases are kept, the others run
    status, err = study("run", path, "--workers", "2")
    assert status == 0, err
    assert statuses(out) == ["finished"] * 6
    assert {c: (out / "cases" / c / "GEL.SUM").stat().st_mtime_ns for c in stamps} == stamps
    assert len(pd.read_csv(out / "results.csv")) == 6


def test_failed_cases_run_again_only_when_asked(tmp_path):
    path = write_study(tmp_path)
    out = tmp_path / "gel"
    stand_in = slow_program(tmp_path, [], fail_cases=["0002"])
    status, err = study("run", path, env={"PERMSIM": str(stand_in)})
    assert status == 1 and "5 finished, 1 failed" in err
    rows = manifest(out)
    assert (rows["0002"]["status"], rows["0002"]["exit_code"], rows["0002"]["message"]) == ("failed", "3", "node fault")
    status, err = study("run", path)
    assert status == 1 and "no case to run" in err and manifest(out)["0002"]["status"] == "failed"
    stamp = (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns
    status, err = study("run", path, "--retry-failed")
    assert status == 0, err
    assert statuses(out) == ["finished"] * 6
    assert (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns == stamp
    assert (out / "cases" / "0002" / "GEL.SUM").exists()


def test_slurm_dry_run_writes_the_job_array_script(tmp_path):
    toml = SIX_CASES + '[slurm]\npartition = "short"\ntime = "00:10:00"\nmax_running = 2\n'
    path = write_study(tmp_path, toml)
    status, err = study("run", path, "--executor", "slurm", "--dry-run", "--mem", "500M",
                        "--sbatch-option=--account=geo", env={"PATH": "/nonexistent:/usr/bin:/bin"})
    assert status == 0, err
    script = (tmp_path / "gel" / "slurm" / "job.sh").read_text()
    lines = script.splitlines()
    for line in ("#SBATCH --array=1-6%2", "#SBATCH --partition=short", "#SBATCH --time=00:10:00",
                 "#SBATCH --mem=500M", "#SBATCH --account=geo", "#SBATCH --job-name=permsim-gel"):
        assert line in lines
    assert str(permsim.find_program()) in script
    assert (tmp_path / "gel" / "slurm" / "cases.txt").read_text().split() == [
        "0001", "0002", "0003", "0004", "0005", "0006"]
    assert statuses(tmp_path / "gel") == ["pending"] * 6
    # --workers is the %M of the array on Slurm
    status, err = study("run", path, "--executor", "slurm", "--dry-run", "--workers", "4")
    assert "#SBATCH --array=1-6%4" in (tmp_path / "gel" / "slurm" / "job.sh").read_text().splitlines()


def test_a_spreadsheet_table_and_a_deck_that_is_not_ascii(tmp_path):
    # A table saved as "CSV UTF-8" starts with a byte-order mark; blank lines keep the line numbers
    # of the rows after them. A template with a byte that is no UTF-8 (a degree sign of an old title)
    # goes into the case decks byte for byte, and the study resumes over them.
    template = gel_template().replace("5 X 5 X 1, CHROMIUM REDOX GEL", "60 \xb0C", 1)
    path = write_study(tmp_path, 'deck = "base.dat"\ntable = "cases.csv"\n[parameters]\nNOTE = "\u00e9t\u00e9"\n',
                       template)
    (tmp_path / "cases.csv").write_bytes(b"\xef\xbb\xbfPINJ,CPOLY\r\n3000,1000\r\n\r\n3400.,2000.\r\n")
    s = studyfile.load(path)
    assert [c.values for c in s.cases] == [{"PINJ": "3000", "CPOLY": "1000", "NOTE": "\u00e9t\u00e9"},
                                           {"PINJ": "3400.", "CPOLY": "2000.", "NOTE": "\u00e9t\u00e9"}]
    status, err = study("run", path, "--workers", "2")
    assert status == 0, err
    deck = (tmp_path / "gel" / "cases" / "0002" / "INPUT.DAT").read_bytes()
    assert deck == template.replace("{{PINJ}}", "3400.").replace("{{CPOLY}}", "2000.").encode("latin-1")
    assert b"WATERFLOOD, 60 \xb0C\r\n" in deck
    assert b"WATERFLOOD, 60 \xb0C" in (tmp_path / "gel" / "cases" / "0002" / "GEL.SUM").read_bytes()
    status, err = study("run", path)
    assert status == 0 and "no case to run" in err, err
    (tmp_path / "cases.csv").write_bytes(b"PINJ,CPOLY\n\n3000,1000\n\n3100\n")
    with pytest.raises(StudyError, match=r"cases\.csv, line 5: 1 values for 2 parameters"):
        studyfile.load(path)
    (tmp_path / "cases.csv").write_bytes(b"PINJ,CPOLY\n3000,1000 \xb0\n")
    with pytest.raises(StudyError, match=r"cases\.csv is not UTF-8 text"):
        studyfile.load(path)


def test_the_study_folder_is_never_another_folder_or_a_file(tmp_path):
    # a folder of the same name holding other files is not taken over, a file is not a traceback;
    # an empty folder, or one a study left before its manifest, is used
    path = write_study(tmp_path, SIX_CASES)
    (tmp_path / "gel").mkdir()
    (tmp_path / "gel" / "notes.txt").write_text("field notes\n")
    for command in ("run", "status", "gather"):
        status, err = study(command, path, "--dry-run") if command == "run" else study(command, path)
        assert status == 2, err
        assert "gel: this folder exists and is not a study's (notes.txt)" in err
        assert "Traceback" not in err
    assert sorted(p.name for p in (tmp_path / "gel").iterdir()) == ["notes.txt"]
    (tmp_path / "gel" / "notes.txt").unlink()
    (tmp_path / "gel").rmdir()
    (tmp_path / "gel").write_text("a file\n")
    status, err = study("run", path, "--dry-run")
    assert status == 2 and "gel: a file stands where the study folder goes" in err, err
    (tmp_path / "gel").unlink()
    (tmp_path / "gel" / "cases" / "0001").mkdir(parents=True)
    status, err = study("run", path, "--dry-run")
    assert status == 0, err
    assert len(manifest(tmp_path / "gel")) == 6


@pytest.mark.parametrize("toml, args, message", [
    (SIX_CASES, ["--result", "recovry"], "--result: no result 'recovry'; the results are: days, "),
    (SIX_CASES, ["--result", "PINJ"], "--result: no result 'PINJ'"),
    (SIX_CASES + '[gather]\nresult = "oil"\n', [], "gel.toml: [gather] result: no result 'oil'"),
])
def test_an_unknown_tornado_result_stops_the_study_before_any_run(tmp_path, toml, args, message):
    path = write_study(tmp_path, toml)
    status, err = study("run", path, *args)
    assert status == 2 and message in err, err
    assert not (tmp_path / "gel").exists()


def test_the_overlay_legend_names_the_parameters_that_vary(tmp_path, monkeypatch):
    from permsim.study import gather
    path = write_study(tmp_path, 'deck = "base.dat"\n[parameters]\nPINJ = [3000.0, 3400.0]\nCPOLY = 2000.0\n')
    s = studyfile.load(path)
    assert gather.varied(s) == ["PINJ"]
    labels = []
    import matplotlib.axes
    real_plot = matplotlib.axes.Axes.plot
    monkeypatch.setattr(matplotlib.axes.Axes, "plot",
                        lambda ax, *a, **k: (labels.append(k.get("label")), real_plot(ax, *a, **k))[1])
    long = pd.DataFrame({"case": ["0001", "0002"], "ETI": [1.0, 1.0], "OPR": [1.0, 2.0], "FOR": [0.1, 0.2],
                         "WPR": [0.0, 0.0], "GPR": [1.0, 1.0], "PAVG": [2000.0, 2100.0], "WIR": [5.0, 6.0]})
    gather.overlay_chart(s, long, tmp_path / "overlay.png")
    assert set(labels) == {"0001: PINJ=3000.0", "0002: PINJ=3400.0"}
    one = studyfile.load(write_study(tmp_path, 'deck = "base.dat"\n[parameters]\nPINJ = 3000.0\nCPOLY = 2000.0\n'))
    assert gather.varied(one) == ["PINJ", "CPOLY"]


def test_status_of_a_study_not_run_yet_makes_nothing(tmp_path):
    path = write_study(tmp_path, SIX_CASES)
    for command in ("status", "gather"):
        status, err = study(command, path)
        assert status == 1, err
        assert "gel: 6 cases: 6 pending (not made yet: study run makes them)" in err
    assert not (tmp_path / "gel").exists()


def test_log_scale_ranges_in_whole_numbers_and_in_the_tornado_plane(tmp_path):
    from permsim.study import gather
    sample = ('deck = "base.dat"\n[parameters]\nPINJ = 3000.0\nCPOLY = 2000.0\n[sample]\ncount = 30\nseed = 3\n'
              '[sample.ranges]\nNRX = { low = 1, high = 1000, scale = "log" }\n'
              'K1 = { low = 1.0e-6, high = 1.0e-2, scale = "log" }\nDTMAX = [1.0, 5.0]\n')
    tmpl = gel_template().replace("1.0E-4   1.0E-7   3", "{{K1}}   1.0E-7   {{NRX}}").replace(
        "5. 1. 5. 0. 0. 0.", "5. 1. {{DTMAX}} 0. 0. 0.")
    s = studyfile.load(write_study(tmp_path, sample, tmpl))
    assert s.log_scale == {"NRX", "K1"}
    # whole numbers on a log scale: a third of the strata lie below 10, one in each of the 30
    nrx = sorted(c.values["NRX"] for c in s.cases)
    assert all(isinstance(v, int) and 1 <= v <= 1000 for v in nrx)
    assert sum(v < 10 for v in nrx) == 10 and sum(v >= 100 for v in nrx) == 10
    # a result that is linear in log10(K1) and in DTMAX: the plane gives exact bars for both
    k1 = [c.values["K1"] for c in s.cases]
    dt = [c.values["DTMAX"] for c in s.cases]
    table = pd.DataFrame({"case": [c.id for c in s.cases], "status": "finished", "K1": k1, "DTMAX": dt,
                          "NRX": [c.values["NRX"] for c in s.cases]})
    table["recovery"] = [0.05 * math.log10(a) + 0.01 * b for a, b in zip(k1, dt)]
    bars, _ = gather.effects(table, ["K1", "DTMAX", "NRX"], "recovery", s.log_scale)
    by_name = {b[0]: b for b in bars}
    assert by_name["K1"][4] - by_name["K1"][3] == pytest.approx(0.05 * math.log10(max(k1) / min(k1)))
    assert by_name["DTMAX"][4] - by_name["DTMAX"][3] == pytest.approx(0.01 * (max(dt) - min(dt)))
    assert abs(by_name["NRX"][4] - by_name["NRX"][3]) < 1e-9
