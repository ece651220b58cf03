"""The local executor: the cases run by a pool of workers on this machine."""
import ctypes
import os
import signal
import subprocess
import sys
import time

from .manifest import STDERR, TIMED_OUT
from .progress import Progress
from .signals import StopRequest

POLL_SECONDS = 0.02
END_GRACE_SECONDS = 5.0   # how long an ended run may take to go before it is killed


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def case_environment(threads):
    """The environment of a case: OMP_NUM_THREADS of the study (1 unless it asks for more), so that
    N workers on N cores do not each start a thread per core."""
    env = dict(os.environ)
    env["OMP_NUM_THREADS"] = str(threads)
    return env


PR_SET_PDEATHSIG = 1


def _die_with_parent(parent):
    """Run in the child before permsim starts: the run is stopped (as by SIGTERM, closing its
    reports) when the study process goes, even by SIGKILL, so that no run outlives its study and
    writes on in a folder that a resumed study clears."""
    def set_up():
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        except (OSError, AttributeError):
            return
        if os.getppid() != parent:   # the study went before the setting was made
            os.kill(os.getpid(), signal.SIGTERM)
    return set_up


def _start(program, folder, threads=1):
    fd = os.open(folder / STDERR, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    try:
        # A session of its own: a Ctrl-C on the terminal reaches the study process, which ends
        # the runs itself and records them.
        return subprocess.Popen([str(program)], cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=fd, start_new_session=True,
                                env=case_environment(threads), preexec_fn=_die_with_parent(os.getpid()))
    finally:
        os.close(fd)


def _signal(proc, signum):
    """Signals the run's process group (the run and anything it started)."""
    try:
        os.killpg(proc.pid, signum)
    except ProcessLookupError:
        pass


def _end(running):
    """Ends the running cases: SIGTERM, then SIGKILL for a run that has not gone in time."""
    for proc, _, _ in running.values():
        if proc.poll() is None:
            _signal(proc, signal.SIGTERM)
    deadline = time.monotonic() + END_GRACE_SECONDS
    for proc, _, _ in running.values():
        try:
            proc.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            _signal(proc, signal.SIGKILL)
            proc.wait()


def _limit(running, limit, ended_at):
    """Ends with SIGTERM the runs past the time limit (SIGKILL when one has not gone in time);
    ended_at keeps when each was ended."""
    now = time.monotonic()
    for pid, (proc, _, start) in running.items():
        if pid not in ended_at and now - start > limit and proc.poll() is None:
            _signal(proc, signal.SIGTERM)
            ended_at[pid] = now
        elif pid in ended_at and now - ended_at[pid] > END_GRACE_SECONDS and proc.poll() is None:
            _signal(proc, signal.SIGKILL)


def _reap(manifest, running, progress, timed_out=None, limit_text=""):
    """Records the runs that have ended; returns how many."""
    ended = [pid for pid, (proc, _, _) in running.items() if proc.poll() is not None]
    for pid in ended:
        proc, case, start = running.pop(pid)
        manifest.finish_from_stderr(case, proc.returncode, time.monotonic() - start)
        if timed_out is not None and timed_out.pop(pid, None) is not None:
            row = manifest.rows[case.id]
            manifest.record(case.id, TIMED_OUT, proc.returncode,
                            f"ended at the time limit of {limit_text}" +
                            (f": {row['message']}" if row["message"] else ""), row["wall_time"])
        progress.ended(manifest.status(case.id))
    if ended:
        manifest.save()
    return len(ended)


def run(manifest, cases, program, workers, stream=sys.stderr):
    """Runs the cases, at most `workers` at once, recording each in the manifest as it ends.
    Returns True when all ran, False when stopped by Ctrl-C or SIGTERM: the running cases are then
    ended and recorded as interrupted, the cases not started stay pending. A case running longer
    than the study's time limit is ended with SIGTERM and recorded as timed out."""
    options = getattr(manifest.study, "options", None) or {}
    threads, limit = options.get("threads", 1), options.get("time_limit")
    limit_text = options.get("time_limit_text", "")
    timed_out = {}   # pid -> when it was ended at the time limit
    queue = list(cases)
    running = {}   # pid -> (process, case, start time)
    progress = Progress(len(cases), stream)
    for case in cases:
        manifest.record(case.id, "pending")
    with StopRequest() as stop:
        while (queue or running) and not stop.requested:
            while queue and len(running) < workers and not stop.requested:
                case = queue.pop(0)
                manifest.clear(case)
                proc = _start(program, manifest.case_dir(case.id), threads)
                running[proc.pid] = (proc, case, time.monotonic())
            if limit:
                _limit(running, limit, timed_out)
            ended = _reap(manifest, running, progress, timed_out, limit_text)
            progress.show(len(running))
            if not ended:
                time.sleep(POLL_SECONDS)
        if stop.requested:
            _reap(manifest, running, progress)   # runs that ended on their own before the stop
            _end(running)
            for proc, case, start in running.values():
                manifest.record(case.id, "interrupted", proc.returncode,
                                "ended by a stop request to the study", time.monotonic() - start)
                progress.ended("interrupted")
            manifest.save()
    progress.close()
    return not stop.requested
