"""The study tool under faults and hostile input: links, stop signals, file-system limits, devices,
values that would reach the job script or break the tables. Nothing in a study folder, a case
folder or the user's files is deleted, truncated or written through a link; every fault is one
message naming its file, never a traceback."""
import os
import resource
import signal
import time

import pytest

import permsim
from permsim.study import cli, slurm, studyfile
from permsim.study.studyfile import StudyError
from test_study import (SIX_CASES, manifest, slow_program, statuses, study, study_command, wait_for,
                        write_study)

TWO_CASES = """deck = "base.dat"
[parameters]
PINJ = 3000.0
CPOLY = [1000.0, 2000.0]
"""


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # a zombie (ended, not yet reaped by its new parent) is gone as far as the folder is concerned
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1][:1] != "Z"
    except OSError:
        return False


def victim(folder):
    """A folder of the user's own: files and a subfolder that nothing may touch."""
    folder.mkdir()
    (folder / "precious.txt").write_text("keep me\n")
    (folder / "sub").mkdir()
    (folder / "sub" / "data.bin").write_bytes(b"\x00" * 10)
    return {p.relative_to(folder): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def unchanged(folder, before):
    return {p.relative_to(folder): p.read_bytes() for p in folder.rglob("*") if p.is_file()} == before


# ----------------------------------------------------------------------------------------------
# Links

@pytest.mark.parametrize("link", ["cases/0002", "cases"])
def test_a_case_folder_that_is_a_link_is_refused_before_anything_is_written(tmp_path, link):
    path = write_study(tmp_path, TWO_CASES)
    out = tmp_path / "gel"
    if link == "cases":
        out.mkdir()
    else:
        (out / "cases" / "0001").mkdir(parents=True)
    before = victim(tmp_path / "elsewhere")
    (out / link).symlink_to(tmp_path / "elsewhere")
    for command in (["run"], ["run", "--retry-failed"], ["run", "--executor", "slurm", "--dry-run"]):
        status, err = study(*command, path)
        assert status == 2 and "a link stands where the study's folder of ca" in err, err
        assert "Traceback" not in err
    assert unchanged(tmp_path / "elsewhere", before)
    assert not (tmp_path / "elsewhere" / "INPUT.DAT").exists()
    assert not (out / "cases" / "0001" / "INPUT.DAT").exists()   # refused before any deck is written


def test_clearing_a_case_removes_only_what_a_run_makes(tmp_path):
    path = write_study(tmp_path, TWO_CASES)
    out = tmp_path / "gel"
    stand_in = slow_program(tmp_path, [], fail_cases=["0002"])
    status, err = study("run", path, env={"PERMSIM": str(stand_in)})
    assert status == 1, err
    case = out / "cases" / "0002"
    before = victim(case / "notes")
    (case / "my-notes.txt").write_text("field notes\n")
    (case / "GEL.OUT").write_text("an old report\n")
    (case / "GEL_0003.vtu").write_text("an old series file\n")
    (case / "GEL.OUT.link").symlink_to(tmp_path / "base.dat")
    (case / "OTNAM.TXT").symlink_to(tmp_path / "base.dat")
    status, err = study("run", path, "--retry-failed")
    assert status == 0, err
    assert unchanged(case / "notes", before)
    assert (case / "my-notes.txt").read_text() == "field notes\n"
    assert (case / "GEL.OUT").read_bytes().startswith(b"\r\n")      # the new run's report
    assert not (case / "GEL_0003.vtu").exists()
    assert (case / "GEL.OUT.link").is_symlink() and (tmp_path / "base.dat").read_bytes().startswith(b"GEL.OUT")
    assert not (case / "OTNAM.TXT").is_symlink()


@pytest.mark.parametrize("name", [".lock", "manifest.csv", "results.csv", "summaries.csv", "overlay.png",
                                  "tornado.png"])
def test_no_file_of_the_study_is_written_through_a_link(tmp_path, name):
    path = write_study(tmp_path, TWO_CASES)
    out = tmp_path / "gel"
    status, err = study("run", path, "--dry-run")
    assert status == 0, err
    target = tmp_path / "target.txt"
    target.write_text("the user's file\n")
    (out / name).unlink(missing_ok=True)
    (out / name).symlink_to(target)
    for command in ("run", "status", "gather"):
        status, err = study(command, path)
        assert status == 2 and f"{out / name}: a link stands where" in err, (command, err)
        assert "Traceback" not in err
    assert target.read_text() == "the user's file\n"


# ----------------------------------------------------------------------------------------------
# Nothing lost

def limit_file_size(size):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return set_limit


def test_gather_under_a_file_size_limit_keeps_the_last_good_tables(tmp_path):
    path = write_study(tmp_path, TWO_CASES)
    out = tmp_path / "gel"
    status, err = study("run", path)
    assert status == 0, err
    tables = {name: (out / name).read_bytes() for name in ("results.csv", "summaries.csv", "manifest.csv")}
    assert len(tables["results.csv"]) < 4096 < len(tables["summaries.csv"])
    proc = study_command("gather", path, preexec_fn=limit_file_size(4096))
    _, err = proc.communicate(timeout=120)
    assert proc.returncode == 1, err
    assert f"{out / 'summaries.csv'}: cannot be written: File too large" in err
    assert "Traceback" not in err
    for name, data in tables.items():
        assert (out / name).read_bytes() == data, name
    assert not [p.name for p in out.iterdir() if p.name.endswith(".new")]


def test_a_stop_signal_ending_a_run_is_an_interruption_not_a_failure(tmp_path):
    # A run ended from outside (a SIGTERM to permsim, a hang-up) is interrupted: the next study
    # run takes it again without --retry-failed.
    path = write_study(tmp_path)
    out = tmp_path / "gel"
    script = tmp_path / "stand-in"
    real = permsim.find_program()
    script.write_text("#!/bin/sh\n"
                      'case $(basename "$PWD") in 0001) exit 143;; 0002) exit 130;; 0003) exit 129;;'
                      ' 0004) kill -TERM $$;; 0005) exit 3;; esac\n'
                      f"exec '{real}'\n")
    script.chmod(0o755)
    status, err = study("run", path, env={"PERMSIM": str(script)})
    assert status == 1, err
    rows = manifest(out)
    assert [(r["status"], r["exit_code"]) for r in rows.values()] == [
        ("interrupted", "143"), ("interrupted", "130"), ("interrupted", "129"), ("interrupted", "-15"),
        ("failed", "3"), ("finished", "0")]
    status, err = study("run", path)
    assert status == 1, err
    assert statuses(out) == ["finished"] * 4 + ["failed", "finished"]


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
def test_a_stop_signal_to_the_study_ends_and_records_its_runs(tmp_path, stop):
    path = write_study(tmp_path, TWO_CASES)
    out = tmp_path / "gel"
    stand_in = slow_program(tmp_path, ["0001", "0002"])
    proc = study_command("run", path, env={"PERMSIM": str(stand_in)})
    wait_for(lambda: all((tmp_path / f"{c}.pid").exists() for c in ("0001", "0002")))
    proc.send_signal(stop)
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 130, err
    assert statuses(out) == ["interrupted", "interrupted"]
    for case_id in ("0001", "0002"):
        assert not alive(int((tmp_path / f"{case_id}.pid").read_text()))


def test_runs_end_with_a_study_killed_outright(tmp_path):
    path = write_study(tmp_path, TWO_CASES)
    stand_in = slow_program(tmp_path, ["0001", "0002"])
    proc = study_command("run", path, env={"PERMSIM": str(stand_in)})
    wait_for(lambda: all((tmp_path / f"{c}.pid").exists() for c in ("0001", "0002")))
    pids = [int((tmp_path / f"{c}.pid").read_text()) for c in ("0001", "0002")]
    proc.kill()
    proc.communicate(timeout=60)
    wait_for(lambda: not any(alive(pid) for pid in pids), seconds=10)


def test_a_finished_case_whose_folder_was_removed_runs_again(tmp_path):
    path = write_study(tmp_path, TWO_CASES)
    out = tmp_path / "gel"
    status, err = study("run", path)
    assert status == 0, err
    stamp = (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns
    for entry in (out / "cases" / "0002").iterdir():
        entry.unlink()
    (out / "cases" / "0002").rmdir()
    status, err = study("status", path)
    assert "1 finished, 1 pending" in err, err
    status, err = study("run", path)
    assert status == 0 and "2 finished" in err, err
    assert (out / "cases" / "0002" / "GEL.SUM").exists()
    assert (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns == stamp


# ----------------------------------------------------------------------------------------------
# Bounded and clear

def test_a_template_or_table_that_is_no_regular_file_or_too_large_is_refused(tmp_path):
    fifo = tmp_path / "pipe.dat"
    os.mkfifo(fifo)
    huge = tmp_path / "huge.dat"
    with open(huge, "wb") as f:
        f.truncate(200 * 1024 * 1024)   # a sparse file: no room taken
    for deck, message in [("/dev/zero", "the template deck /dev/zero is not a regular file"),
                          (str(fifo), "pipe.dat is not a regular file"),
                          (str(tmp_path), "is a folder"),
                          (str(huge), "huge.dat holds 209715200 bytes, more than any template deck")]:
        path = write_study(tmp_path, f'deck = "{deck}"\n[parameters]\nPINJ = 1.0\n')
        for command in ("status", "run"):
            proc = study_command(command, path)
            _, err = proc.communicate(timeout=30)   # no hang on the FIFO
            assert proc.returncode == 2 and message in err, (deck, err)
    path = write_study(tmp_path, f'deck = "base.dat"\ntable = "{fifo}"\n[parameters]\nPINJ = 1.0\n')
    proc = study_command("status", path)
    _, err = proc.communicate(timeout=30)
    assert proc.returncode == 2 and "the table of cases" in err and "not a regular file" in err, err


@pytest.mark.parametrize("toml, message", [
    ('[parameters]\nstatus = [1, 2]\n', "status: the name of a column of the study's tables"),
    ('[parameters]\ncase = 1\n', "case: the name of a column"),
    ('[parameters]\nexit_code = 1\n', "exit_code: the name of a column"),
    ('[parameters]\nmessage = "x"\n', "message: the name of a column"),
    ('[parameters]\nwall_time = 1\n', "wall_time: the name of a column"),
    ('[parameters]\nrecovery = 1\n', "recovery: the name of a column"),
    ('[parameters]\nrrf_max = 1\n', "rrf_max: the name of a column"),
    ('[parameters]\nETI = 1\n', "ETI: the name of a column"),
    ('[parameters]\nNOTE = "' + "x" * 131_073 + '"\n', "a text of 131073 characters, more than"),
    ('[slurm]\npoll = "abc"\n', "[slurm] poll must be a number"),
    ('[slurm]\npoll = 0\n', "[slurm] poll must be a number"),
    ('[slurm]\noptions = "--x"\n', "[slurm] options must be a list of texts"),
    ('[slurm]\noptions = ["--x", 3]\n', "[slurm] options must be a text, not 3"),
    ('[slurm]\nmax_running = "2"\n', "[slurm] max_running must be a whole number"),
    ('[slurm]\nmemory = 200\n', "[slurm] memory must be a text, not 200"),
    ('[slurm]\npartition = "debug\\ntouch /tmp/owned"\n', "partition: 'debug\\ntouch /tmp/owned' holds the control"),
    ('[slurm]\ntime = "00:05:00\\n#SBATCH --wrap=id"\n', "[slurm] time:"),
    ('[slurm]\nmemory = "1G\\r"\n', "[slurm] memory:"),
    ('[slurm]\naccount = "a\\u0000"\n', "[slurm] account:"),
    ('[slurm]\nqos = "q\\u001b[2J"\n', "[slurm] qos:"),
    ('[slurm]\njob_name = "j\\nk"\n', "[slurm] job_name:"),
    ('[slurm]\noptions = ["--x=1", "--y\\nhostname"]\n', "[slurm] options:"),
    ("[slurm]\npartition = 'a\"b'\n", "holds no double quote or backslash"),
], ids=lambda v: v[:40] if isinstance(v, str) else None)
def test_values_that_would_break_the_tables_or_the_job_script_are_refused_when_read(tmp_path, toml, message):
    template = "{{PINJ}}\n" if "[slurm]" in toml else "A DECK\n"
    text = 'deck = "base.dat"\n' + ("[parameters]\nPINJ = 1.0\n" if "[slurm]" in toml else "") + toml
    path = write_study(tmp_path, text, template)
    with pytest.raises(StudyError) as caught:
        studyfile.load(path)
    assert message in str(caught.value)
    status, err = study("run", path, "--executor", "slurm", env={"PATH": "/nonexistent:/usr/bin:/bin"})
    assert status == 2 and message in err and "Traceback" not in err, err
    assert not (tmp_path / "gel").exists()


def test_the_command_line_slurm_values_are_checked_too(tmp_path):
    path = write_study(tmp_path, SIX_CASES)
    status, err = study("run", path, "--executor", "slurm", "--dry-run", "--partition", "a\nb")
    assert status == 2 and "[slurm] partition:" in err and "control character" in err, err
    assert not (tmp_path / "gel" / "slurm" / "job.sh").exists()


def test_a_job_script_of_a_study_folder_with_blanks_quotes_its_paths(tmp_path):
    folder = tmp_path / "my studies"
    path = write_study(folder, SIX_CASES + '[slurm]\njob_name = "gel run"\noptions = ["--comment=two words"]\n')
    status, err = study("run", path, "--executor", "slurm", "--dry-run")
    assert status == 0, err
    lines = (folder / "gel" / "slurm" / "job.sh").read_text().splitlines()
    assert f'#SBATCH "--output={folder}/gel/slurm/logs/%A_%a.out"' in lines
    assert '#SBATCH "--job-name=gel run"' in lines and '#SBATCH "--comment=two words"' in lines


def test_a_study_file_that_is_not_utf8_is_named(tmp_path):
    path = write_study(tmp_path, TWO_CASES)
    path.write_bytes(b'deck = "base.dat"\n# r\xe9sum\xe9\n[parameters]\nPINJ = 1.0\n')
    status, err = study("status", path)
    assert status == 2 and f"{path}: not UTF-8 text" in err and "Traceback" not in err, err


def test_status_and_gather_while_a_study_runs(tmp_path):
    path = write_study(tmp_path, TWO_CASES)
    out = tmp_path / "gel"
    stand_in = slow_program(tmp_path, ["0002"])
    proc = study_command("run", path, env={"PERMSIM": str(stand_in)})
    try:
        wait_for(lambda: (tmp_path / "0002.pid").exists() and statuses(out).count("finished") == 1)
        status, err = study("status", path)
        assert status == 1 and "gel: 2 cases: 1 finished, 1 pending (a study run is working on it)" in err, err
        status, err = study("gather", path)
        assert status == 1 and "a study run is working on this study" in err, err
        assert not (out / "results.csv").exists()
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=60)


def fake_slurm(folder, squeue):
    """sbatch answering job 77, and the given squeue script body."""
    bin_dir = folder / "bin"
    bin_dir.mkdir()
    (bin_dir / "sbatch").write_text("#!/bin/sh\necho 77\n")
    (bin_dir / "squeue").write_text("#!/bin/sh\n" + squeue)
    (bin_dir / "scancel").write_text("#!/bin/sh\nexit 0\n")
    for name in ("sbatch", "squeue", "scancel"):
        (bin_dir / name).chmod(0o755)
    return bin_dir


@pytest.mark.parametrize("squeue, told", [
    ("echo 'slurm_load_jobs error: Unable to contact slurm controller (connect failure)' >&2; exit 1\n",
     "squeue has not answered for 0 min (slurm_load_jobs error: Unable to contact slurm controller "
     "(connect failure)): is the Slurm controller up?"),
    ("echo 'PENDING|ReqNodeNotAvail, UnavailableNodes:node1'\n",
     "no task has run for 0 min (pending: ReqNodeNotAvail, UnavailableNodes:node1)"),
])
def test_a_job_without_progress_is_told_about(tmp_path, monkeypatch, capsys, squeue, told):
    path = write_study(tmp_path, TWO_CASES + "[slurm]\npoll = 0.1\n")
    bin_dir = fake_slurm(tmp_path, squeue)
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    monkeypatch.setattr(slurm, "NOTICE_SECONDS", 0.5)
    monkeypatch.setattr(slurm, "CANCEL_WAIT_SECONDS", 0.5)
    real_sleep = time.sleep

    def stop_after_notice(seconds):   # a Ctrl-C once the notice is out
        if told in capsys.readouterr().err:
            os.kill(os.getpid(), signal.SIGINT)
        real_sleep(seconds)
    monkeypatch.setattr(slurm.time, "sleep", stop_after_notice)
    assert cli.main(["run", str(path), "--executor", "slurm"]) == 130
