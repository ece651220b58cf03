"""Studies on a real one-node Slurm cluster started by the test: munged, slurmctld and slurmd on
this machine, with a key, ports, state and configuration of their own. The test fails when the
cluster cannot start."""
import getpass
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

import pandas as pd
import pytest

import permsim
from permsim.study import cli, slurm
from test_study import manifest, slow_program, statuses, study, study_command, wait_for, write_study

SIX_CASES_ON_SLURM = """deck = "base.dat"
[parameters]
PINJ = [3000.0, 3400.0]
CPOLY = [1000.0, 2000.0, 4000.0]
[slurm]
poll = 0.5
time = "00:05:00"
memory = "200M"
"""
START_SECONDS = 60.0


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def node_resources():
    """(CPUs, memory in MB) of this machine as slurmd sees it."""
    found = dict(item.split("=", 1) for item in
                 subprocess.run(["slurmd", "-C"], capture_output=True, text=True, check=True)
                 .stdout.split() if "=" in item)
    return int(found["CPUs"]), int(found["RealMemory"])


class Cluster:
    """A one-node Slurm cluster in a folder of its own; stop() ends the daemons it started."""

    def __init__(self, top):
        self.top = top
        self.daemons = []
        self.munged_pid = None
        self.env = dict(os.environ, SLURM_CONF=str(top / "slurm.conf"))

    def log(self):
        text = []
        for path in sorted(self.top.rglob("*.log")):
            text.append(f"== {path}\n" + "\n".join(path.read_text(errors="replace").splitlines()[-15:]))
        return "\n".join(text)

    def start(self):
        top = self.top
        munge = top / "munge"
        for folder in (munge, top / "state", top / "spool"):
            folder.mkdir()
        munge.chmod(0o755)   # munged wants every folder above its socket searchable by all
        key = munge / "munge.key"
        key.write_bytes(os.urandom(1024))
        key.chmod(0o400)
        socket_path = munge / "munge.socket"
        subprocess.run(["munged", f"--key-file={key}", f"--socket={socket_path}",
                        f"--pid-file={munge / 'munged.pid'}", f"--log-file={munge / 'munged.log'}",
                        f"--seed-file={munge / 'munged.seed'}"], check=True, capture_output=True)
        self.munged_pid = int((munge / "munged.pid").read_text())
        host = socket.gethostname().split(".")[0]
        cpus, memory = node_resources()
        ctld_port, d_port = free_ports(2)
        (top / "slurm.conf").write_text(f"""ClusterName=permsimtest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={d_port}
SlurmUser={getpass.getuser()}
SlurmdUser={getpass.getuser()}
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={socket_path}
StateSaveLocation={top / 'state'}
SlurmdSpoolDir={top / 'spool'}
SlurmctldPidFile={top / 'slurmctld.pid'}
SlurmdPidFile={top / 'slurmd.pid'}
SlurmctldLogFile={top / 'slurmctld.log'}
SlurmdLogFile={top / 'slurmd.log'}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
NodeName={host} NodeAddr=127.0.0.1 CPUs={cpus} RealMemory={memory} State=UNKNOWN
PartitionName=test Nodes={host} Default=YES MaxTime=INFINITE State=UP
""")
        for daemon in (["slurmctld", "-D"], ["slurmd", "-D"]):
            self.daemons.append(subprocess.Popen(daemon, env=self.env, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL))
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            for proc in self.daemons:
                if proc.poll() is not None:
                    raise RuntimeError(f"{proc.args[0]} ended with status {proc.returncode}\n{self.log()}")
            state = subprocess.run(["sinfo", "-h", "-o", "%T"], env=self.env, capture_output=True, text=True)
            if state.returncode == 0 and state.stdout.strip() == "idle":
                return
            time.sleep(0.5)
        raise RuntimeError(f"the Slurm node did not come up in {START_SECONDS:.0f} s\n{self.log()}")

    def stop(self):
        for proc in self.daemons:
            if proc.poll() is None:
                proc.terminate()
        for proc in self.daemons:
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.munged_pid:
            try:
                os.kill(self.munged_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


@pytest.fixture(scope="module")
def cluster():
    # Not under pytest's own temporary folder: munged refuses a socket below a folder that not
    # everyone may search, and pytest's folders are private to their owner.
    top = Path(tempfile.mkdtemp(prefix="permsim-slurm-"))
    top.chmod(0o755)
    one = Cluster(top)
    try:
        one.start()   # a cluster that cannot start fails the tests that need it
        yield one
    finally:
        one.stop()
        shutil.rmtree(top, ignore_errors=True)


def test_six_case_study_on_slurm_gathers_the_same_tables_as_here(cluster, tmp_path):
    here = write_study(tmp_path / "here", SIX_CASES_ON_SLURM)
    status, err = study("run", here, "--workers", "3")
    assert status == 0, err
    there = write_study(tmp_path / "there", SIX_CASES_ON_SLURM)
    status, err = study("run", there, "--executor", "slurm", "--workers", "3", env=cluster.env)
    assert status == 0, err + cluster.log()
    assert "submitted job" in err and "gel: 6 cases: 6 finished" in err
    script = (tmp_path / "there" / "gel" / "slurm" / "job.sh").read_text().splitlines()
    assert "#SBATCH --array=1-6%3" in script and "#SBATCH --mem=200M" in script
    for table in ("results.csv", "summaries.csv"):
        assert (tmp_path / "there" / "gel" / table).read_bytes() == (tmp_path / "here" / "gel" / table).read_bytes()
    rows = manifest(tmp_path / "there" / "gel")
    assert all(r["status"] == "finished" and r["exit_code"] == "0" and float(r["wall_time"]) > 0
               for r in rows.values())
    for case_id in rows:   # each task ran its case in its own folder
        for name in ("GEL.OUT", "GEL.SUM", "GEL.CHM", "OTNAM.TXT"):
            a = tmp_path / "here" / "gel" / "cases" / case_id / name
            b = tmp_path / "there" / "gel" / "cases" / case_id / name
            assert a.read_bytes() == b.read_bytes(), (case_id, name)
    logs = list((tmp_path / "there" / "gel" / "slurm" / "logs").iterdir())
    assert len(logs) == 6


def test_stopped_slurm_study_cancels_its_job_and_resumes(cluster, tmp_path):
    path = write_study(tmp_path, SIX_CASES_ON_SLURM)
    out = tmp_path / "gel"
    stand_in = slow_program(tmp_path, ["0005", "0006"], fail_cases=["0002"])
    env = dict(cluster.env, PERMSIM=str(stand_in))
    proc = study_command("run", path, "--executor", "slurm", env=env)
    wait_for(lambda: statuses(out).count("finished") + statuses(out).count("failed") == 4)
    proc.send_signal(signal.SIGINT)
    _, err = proc.communicate(timeout=180)
    assert proc.returncode == 130, err + cluster.log()
    rows = manifest(out)
    assert [r["status"] for r in rows.values()] == ["finished", "failed", "finished", "finished",
                                                    "interrupted", "interrupted"]
    assert rows["0002"]["exit_code"] == "3" and rows["0002"]["message"] == "node fault"
    queue = subprocess.run(["squeue", "-h"], env=cluster.env, capture_output=True, text=True)
    assert queue.stdout.strip() == ""   # the job was cancelled
    # again with the real program: the interrupted cases run, the failed one only when asked
    stamp = (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns
    status, err = study("run", path, "--executor", "slurm", env=cluster.env)
    assert status == 1, err
    assert statuses(out) == ["finished", "failed"] + ["finished"] * 4
    assert (out / "slurm" / "cases.txt").read_text().split() == ["0005", "0006"]
    status, err = study("run", path, "--executor", "slurm", "--retry-failed", env=cluster.env)
    assert status == 0, err
    assert statuses(out) == ["finished"] * 6
    assert (out / "cases" / "0001" / "GEL.SUM").stat().st_mtime_ns == stamp
    assert len(pd.read_csv(out / "results.csv")) == 6


def test_a_study_killed_while_its_job_runs_follows_that_job_again(cluster, tmp_path):
    path = write_study(tmp_path, SIX_CASES_ON_SLURM)
    out = tmp_path / "gel"
    proc = study_command("run", path, "--executor", "slurm", env=cluster.env)
    wait_for(lambda: statuses(out) == ["submitted"] * 6)
    proc.kill()   # as when the login session ends: no chance to cancel or record anything
    proc.communicate(timeout=60)
    job = (out / "slurm" / "job").read_text().split()[0]
    status, err = study("run", path, "--executor", "slurm", env=cluster.env)
    assert status == 0, err + cluster.log()
    assert f"following job {job}, submitted before (6 cases)" in err and "submitted job" not in err
    assert (out / "slurm" / "job").read_text().split()[0] == job
    assert statuses(out) == ["finished"] * 6
    assert sorted(p.name for p in (out / "slurm" / "logs").iterdir()) == [f"{job}_{k}.out" for k in range(1, 7)]


def test_a_dry_run_script_submitted_by_hand_is_collected_by_gather(cluster, tmp_path):
    path = write_study(tmp_path, SIX_CASES_ON_SLURM)
    out = tmp_path / "gel"
    status, err = study("run", path, "--executor", "slurm", "--dry-run", env=cluster.env)
    assert status == 0 and "submit it with: sbatch" in err
    assert not (out / "slurm" / "logs").exists() or not any((out / "slurm" / "logs").iterdir())
    done = subprocess.run(["sbatch", "--wait", str(out / "slurm" / "job.sh")], env=cluster.env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr + cluster.log()
    assert statuses(out) == ["pending"] * 6
    status, err = study("gather", path, env=cluster.env)
    assert status == 0, err
    assert statuses(out) == ["finished"] * 6
    assert len(pd.read_csv(out / "results.csv").dropna(subset=["oil_cum"])) == 6


def test_the_hypercube_example_on_slurm_matches_the_local_run_with_its_threads(cluster, tmp_path):
    """The 40-case match on Slurm, each task asking for two CPUs and running two threads: the
    same results, ranking and statistics as here."""
    source = Path(__file__).resolve().parents[2] / "examples" / "studies" / "hypercube-match"
    tables = {}
    for where in ("here", "there"):
        folder = tmp_path / where
        shutil.copytree(source, folder)
        toml = folder / "study.toml"
        toml.write_text("threads = 2\n" + toml.read_text() + "\n[slurm]\npoll = 0.5\n")
        real = subprocess.run(["/usr/bin/python3", "-c", "import permsim; print(permsim.find_program())"],
                              capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=str(
                                  Path(__file__).resolve().parents[1]))).stdout.strip()
        program = folder / "permsim-stand-in"
        program.write_text("#!/bin/sh\necho \"threads $OMP_NUM_THREADS cpus ${SLURM_CPUS_PER_TASK:-none}\" "
                           f">threads.txt\nexec '{real}'\n")
        program.chmod(0o755)
        args = ["run", toml, "--workers", "8"] + (["--executor", "slurm"] if where == "there" else [])
        status, err = study(*args, env=dict(cluster.env, PERMSIM=str(program)))
        assert status == 0, err + cluster.log()
        out = folder / "study"
        tables[where] = [(out / name).read_bytes() for name in ("results.csv", "statistics.csv", "wells.csv")]
        seen = {(out / "cases" / c / "threads.txt").read_text().strip() for c in manifest(out)}
        assert seen == {"threads 2 cpus none"} if where == "here" else seen == {"threads 2 cpus 2"}
    assert tables["here"] == tables["there"]
    script = (tmp_path / "there" / "study" / "slurm" / "job.sh").read_text().splitlines()
    assert "#SBATCH --cpus-per-task=2" in script and "export OMP_NUM_THREADS=2" in script


def test_a_task_killed_at_the_slurm_time_limit_is_timed_out(cluster, tmp_path):
    toml = SIX_CASES_ON_SLURM.replace('time = "00:05:00"', 'time = "1"')
    path = write_study(tmp_path, toml)
    out = tmp_path / "gel"
    real = subprocess.run(["/usr/bin/python3", "-c", "import permsim; print(permsim.find_program())"],
                          capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=str(
                              Path(__file__).resolve().parents[1]))).stdout.strip()
    stand_in = tmp_path / "permsim-stand-in"   # case 0003 runs until ended
    stand_in.write_text(f"#!/bin/sh\n[ \"$(basename \"$PWD\")\" = 0003 ] && exec sleep 600\nexec '{real}'\n")
    stand_in.chmod(0o755)
    status, err = study("run", path, "--executor", "slurm", env=dict(cluster.env, PERMSIM=str(stand_in)))
    assert status == 1, err + cluster.log()
    rows = manifest(out)
    assert [r["status"] for r in rows.values()] == ["finished"] * 2 + ["timed-out"] + ["finished"] * 3
    assert rows["0003"]["message"].startswith("ended at Slurm's time limit: ")
    assert "DUE TO TIME LIMIT" in rows["0003"]["message"]
    status, err = study("run", path, "--executor", "slurm", env=cluster.env)
    assert "no case to run" in err and statuses(out)[2] == "timed-out"
    status, err = study("run", path, "--executor", "slurm", "--retry-failed", env=cluster.env)
    assert status == 0, err
    assert statuses(out) == ["finished"] * 6


def test_a_study_folder_with_blanks_and_runs_ended_by_a_signal_on_slurm(cluster, tmp_path):
    # The job script quotes its paths and values; a run that permsim ended on a SIGTERM is
    # interrupted, not failed, and the next study run takes it again.
    folder = tmp_path / "my studies"
    toml = SIX_CASES_ON_SLURM.replace("[slurm]\n", '[slurm]\njob_name = "gel study"\n')
    path = write_study(folder, toml)
    out = folder / "gel"
    real = permsim.find_program()
    stand_in = folder / "stand-in"
    stand_in.write_text(f"#!/bin/sh\ncase $(basename \"$PWD\") in 0002) exit 143;; esac\nexec '{real}'\n")
    stand_in.chmod(0o755)
    status, err = study("run", path, "--executor", "slurm", env=dict(cluster.env, PERMSIM=str(stand_in)))
    assert status == 1, err + cluster.log()
    rows = manifest(out)
    assert (rows["0002"]["status"], rows["0002"]["exit_code"]) == ("interrupted", "143")
    assert statuses(out).count("finished") == 5
    status, err = study("run", path, "--executor", "slurm", env=cluster.env)
    assert status == 0, err + cluster.log()
    assert statuses(out) == ["finished"] * 6
    assert (out / "slurm" / "cases.txt").read_text().split() == ["0002"]


def test_a_drained_node_is_told_about_while_the_study_waits(cluster, tmp_path, monkeypatch, capsys):
    path = write_study(tmp_path, SIX_CASES_ON_SLURM)
    node = socket.gethostname().split(".")[0]
    for key, value in cluster.env.items():
        monkeypatch.setenv(key, value)
    monkeypatch.setattr(slurm, "NOTICE_SECONDS", 1.0, raising=False)
    scontrol = ["scontrol", "update", f"nodename={node}"]
    subprocess.run(scontrol + ["state=drain", "reason=maintenance"], env=cluster.env, check=True)
    real_sleep = time.sleep
    told = []
    give_up = time.monotonic() + 60   # a study that never tells is let go on, to fail below

    def resume_once_told(seconds):
        err = capsys.readouterr().err
        if not told and ("no task has run for" in err or time.monotonic() > give_up):
            told.append(err)
            subprocess.run(scontrol + ["state=resume"], env=cluster.env, check=True)
        real_sleep(seconds)
    monkeypatch.setattr(slurm.time, "sleep", resume_once_told)
    try:
        assert cli.main(["run", str(path), "--executor", "slurm"]) == 0
    finally:
        subprocess.run(scontrol + ["state=resume"], env=cluster.env, capture_output=True)
    assert told and "(pending: " in told[0] and "(pending: no reason given)" not in told[0], told
    assert statuses(tmp_path / "gel") == ["finished"] * 6
