"""The Slurm executor: the cases run as the tasks of one job array, each in its case folder on a
file system the nodes share with this one; followed with squeue and collected when they end."""
import math
import shlex
import subprocess
import sys
import time


from . import safefs
from .manifest import STDERR, TASK_RESULT, TIMED_OUT
from .progress import Progress
from .signals import StopRequest
from .studyfile import StudyError

DEFAULT_POLL_SECONDS = 10.0
NOTICE_SECONDS = 300.0    # a followed job without progress for this long is told about
CANCEL_WAIT_SECONDS = 120.0
# [slurm] keys of the study file and the sbatch options they give.
OPTIONS = {"partition": "--partition", "time": "--time", "memory": "--mem", "account": "--account",
           "qos": "--qos", "job_name": "--job-name"}
KEYS = set(OPTIONS) | {"max_running", "options", "poll"}


def cases_text(n):
    """"1 case", "3 cases": a count of cases for the lines the executor prints."""
    return f"{n} case" + ("" if n == 1 else "s")


class SlurmError(StudyError):
    """A Slurm command that failed: the study cannot be submitted or followed."""


def _text(key, value, where):
    """A text that goes into the job script: one line of printable characters."""
    if not isinstance(value, str):
        raise StudyError(f"{where}: [slurm] {key} must be a text, not {value!r}")
    bad = next((ch for ch in value if not ch.isprintable()), None)
    if bad is not None:
        raise StudyError(f"{where}: [slurm] {key}: {value!r} holds the control character {bad!r}; "
                         "a value of the job script is one line of printable characters")
    if '"' in value or "\\" in value:
        raise StudyError(f"{where}: [slurm] {key}: {value!r}: a value of the job script holds no double quote "
                         "or backslash")
    return value


def check_settings(table, where):
    """Refuses a [slurm] table with an unknown key or a value of the wrong type, when the study file
    is read (before anything is made or submitted)."""
    unknown = set(table) - KEYS
    if unknown:
        raise StudyError(f"{where}: [slurm] has unknown keys: {', '.join(sorted(unknown))}")
    for key in OPTIONS:
        if key in table:
            _text(key, table[key], where)
    options = table.get("options", [])
    if not isinstance(options, list):
        raise StudyError(f"{where}: [slurm] options must be a list of texts, e.g. [\"--account=geo\"]")
    for option in options:
        _text("options", option, where)
    if "max_running" in table:
        value = table["max_running"]
        if isinstance(value, bool) or not isinstance(value, int) or value < 1:
            raise StudyError(f"{where}: [slurm] max_running must be a whole number of at least 1")
    if "poll" in table:
        value = table["poll"]
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 < value <= 3600:
            raise StudyError(f"{where}: [slurm] poll must be a number of seconds above 0, at most 3600")


def settings(study, overrides):
    """The [slurm] table of the study file with the command line's options over it."""
    table = dict(study.slurm)
    for key, value in overrides.items():
        if value is not None and value != []:
            table[key] = list(table.get("options", [])) + value if key == "options" else value
    check_settings(table, "the command line and " + str(study.path))
    return table


def _quoted(text):
    """A word of an #SBATCH line: sbatch splits the line at blanks, except within double quotes."""
    if not any(ch in text for ch in ' \t"\\'):
        return text
    if '"' in text or "\\" in text:
        raise StudyError(f"an #SBATCH value cannot hold a double quote or a backslash: {text!r}")
    return f'"{text}"'


def _directive(option, value):
    return f"#SBATCH {_quoted(f'{option}={value}')}"


def script_text(study, manifest, count, program, table):
    """The job-array script: task k runs the case on line k of cases.txt."""
    slurm_dir = study.folder / "slurm"
    throttle = int(table.get("max_running") or count)
    lines = ["#!/bin/sh",
             _directive("--job-name", table.get("job_name", "permsim-" + study.folder.name)),
             f"#SBATCH --array=1-{count}%{throttle}",
             _directive("--output", str(slurm_dir / "logs" / "%A_%a.out"))]
    for key, option in OPTIONS.items():
        if key != "job_name" and table.get(key) not in (None, ""):
            lines.append(_directive(option, table[key]))
    options = getattr(study, "options", None) or {}
    threads = options.get("threads", 1)
    lines.append(f"#SBATCH --cpus-per-task={threads}")
    if table.get("time") in (None, "") and options.get("time_limit"):
        lines.append(f"#SBATCH --time={time_minutes(options['time_limit'])}")
    for extra in table.get("options", []):
        lines.append(f"#SBATCH {_quoted(extra)}")
    cases_list = shlex.quote(str(slurm_dir / "cases.txt"))
    cases_dir = shlex.quote(str(study.folder / "cases"))
    lines += [
        "# One case of the study a task, run in its own folder; the result file is written only",
        "# when the run has ended by itself (a cancelled task leaves none).",
        "trap 'exit 143' TERM INT",
        f"export OMP_NUM_THREADS={threads}",
        f"case=$(sed -n \"${{SLURM_ARRAY_TASK_ID}}p\" {cases_list})",
        "[ -n \"$case\" ] || { echo \"no case for task $SLURM_ARRAY_TASK_ID\" >&2; exit 1; }",
        f"cd {cases_dir}/\"$case\" || exit 1",
        "start=$(date +%s.%N)",
        f"{shlex.quote(str(program))} </dev/null >/dev/null 2>{STDERR}",
        "status=$?",
        "end=$(date +%s.%N)",
        f"echo \"$status $start $end\" >{TASK_RESULT}.new && mv {TASK_RESULT}.new {TASK_RESULT}",
        "exit $status",
        ""]
    return "\n".join(lines)


def time_minutes(seconds):
    """A time limit in seconds as sbatch --time takes it: whole minutes, rounded up."""
    return str(max(1, math.ceil(seconds / 60)))


TIME_LIMIT_LOG = "DUE TO TIME LIMIT"   # slurmstepd's line in the log of a task killed at its limit


def write_job(study, manifest, cases, program, table):
    """Writes slurm/cases.txt and slurm/job.sh for the cases; empties their folders."""
    slurm_dir = study.folder / "slurm"
    safefs.refuse_link(slurm_dir, "folder of job files")
    safefs.refuse_link(slurm_dir / "logs", "folder of task logs")
    (slurm_dir / "logs").mkdir(parents=True, exist_ok=True)
    text = script_text(study, manifest, len(cases), program, table)
    safefs.write_text(slurm_dir / "cases.txt", "".join(case.id + "\n" for case in cases))
    script = slurm_dir / "job.sh"
    safefs.write_text(script, text)
    script.chmod(0o755)
    for case in cases:
        manifest.clear(case)
    return script


def _command(args, check=True):
    try:
        done = subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    except OSError as err:
        raise SlurmError(f"{args[0]} cannot be started: {err}") from None
    if check and done.returncode != 0:
        raise SlurmError(f"{' '.join(args)} failed (exit status {done.returncode}): "
                         f"{done.stderr.strip() or done.stdout.strip()}")
    return done


def submit(script):
    done = _command(["sbatch", "--parsable", str(script)])
    job = done.stdout.strip().split(";")[0]
    if not job.isdigit():
        raise SlurmError(f"sbatch gave no job id: {done.stdout.strip()!r}")
    return job


def _tasks(job):
    """[(state, reason)] of the job's tasks still queued, [] when none is; (None, squeue's message)
    when squeue could not tell."""
    done = _command(["squeue", "-h", "-j", job, "-o", "%T|%r"], check=False)
    if done.returncode != 0:
        if "Invalid job id" in done.stderr:
            return [], ""   # the job is over and already forgotten by the controller
        return None, (done.stderr.strip() or done.stdout.strip()).splitlines()[-1:] or [""]
    return [tuple(line.split("|", 1)) if "|" in line else (line, "") for line in done.stdout.split("\n")
            if line.strip()], ""


def queued(job):
    """True while any task of the job is pending or running; None when squeue could not tell."""
    tasks, _ = _tasks(job)
    return None if tasks is None else bool(tasks)


class Watch:
    """Tells, once every NOTICE_SECONDS, why a followed job makes no progress: squeue has not
    answered (the controller is down), or no task has run (the nodes are drained or down)."""

    def __init__(self, job, stream):
        self.job, self.stream = job, stream
        self.since = {}   # what has gone on since when: "silent", "waiting"
        self.told = {}

    def _note(self, what, going_on, text):
        now = time.monotonic()
        if not going_on:
            self.since.pop(what, None)
            self.told.pop(what, None)
            return
        start = self.since.setdefault(what, now)
        if now - start >= NOTICE_SECONDS and now - self.told.get(what, start) >= NOTICE_SECONDS:
            self.told[what] = now
            print(f"job {self.job}: {text(now - start)}; still waiting (Ctrl-C cancels the job)",
                  file=self.stream, flush=True)

    def update(self):
        """Queries the job; True while any of its tasks is queued, False when none is, None when
        squeue could not tell."""
        tasks, message = _tasks(self.job)
        self._note("silent", tasks is None,
                   lambda s: f"squeue has not answered for {s / 60:.0f} min ({message[0] if message else ''}): "
                             "is the Slurm controller up?")
        running = tasks is not None and any(state in ("RUNNING", "COMPLETING") for state, _ in tasks)
        reasons = sorted({reason for state, reason in tasks or [] if state == "PENDING" and reason})
        self._note("waiting", bool(tasks) and not running,
                   lambda s: f"no task has run for {s / 60:.0f} min "
                             f"(pending: {', '.join(reasons) or 'no reason given'})")
        return None if tasks is None else bool(tasks)


def collect(manifest, cases, final, why_missing="the task ended without a result"):
    """Records the cases whose task has written its result. With final, a case without a result is
    recorded as interrupted, with the last line of its task's log when there is one."""
    recorded = 0
    for case in cases:
        if manifest.status(case.id) in ("finished", "failed", "interrupted", TIMED_OUT):
            continue
        result = manifest.case_dir(case.id) / TASK_RESULT
        if result.exists():
            try:
                status, start, end = result.read_text().split()
                exit_code, wall = int(status), float(end) - float(start)
            except ValueError:
                exit_code, wall = None, ""
            manifest.finish_from_stderr(case, exit_code, wall)
            if exit_code and exit_code > 128 and not manifest.rows[case.id]["message"]:
                manifest.rows[case.id]["message"] = f"permsim ended by signal {exit_code - 128}"
            recorded += 1
        elif final:
            line = _log_line(manifest, case)
            if TIME_LIMIT_LOG in line:   # killed at Slurm's time limit: run again only when asked
                manifest.record(case.id, TIMED_OUT, "", f"ended at Slurm's time limit: {line}")
            else:
                manifest.record(case.id, "interrupted", "", line or why_missing)
            recorded += 1
    if recorded:
        manifest.save()
    return recorded


def _log_line(manifest, case):
    """The last line of the Slurm log of the case's task in the latest job, if any."""
    slurm_dir = manifest.folder / "slurm"
    try:
        job = (slurm_dir / "job").read_text().split()[0]
        ids = (slurm_dir / "cases.txt").read_text().split()
        task = ids.index(case.id) + 1
        lines = safefs.tail_text(slurm_dir / "logs" / f"{job}_{task}.out").splitlines()
    except (OSError, IndexError, ValueError):
        return ""
    lines = [line.strip() for line in lines if line.strip()]
    return lines[-1] if lines else ""


def follow(manifest, cases, job, poll, stream):
    """Follows the job until none of its tasks is queued, recording cases as they end. A stop
    request cancels the job; its unfinished cases are then recorded as interrupted."""
    progress = Progress(len(cases), stream)
    for case in cases:
        if manifest.status(case.id) in ("finished", "failed", TIMED_OUT):
            progress.ended(manifest.status(case.id))
    why = "the task ended without a result"
    cancelled_at = None
    watch = Watch(job, stream)
    with StopRequest() as stop:
        while True:
            state = watch.update()
            for case in cases:
                before = manifest.status(case.id)
                collect(manifest, [case], final=False)
                if manifest.status(case.id) != before:
                    progress.ended(manifest.status(case.id))
            if state is False:
                break
            if stop.requested and cancelled_at is None:
                _command(["scancel", job], check=False)
                cancelled_at = time.monotonic()
                why = "cancelled by a stop request to the study"
            if cancelled_at is not None and time.monotonic() - cancelled_at > CANCEL_WAIT_SECONDS:
                break
            progress.show(0, force=True)
            deadline = time.monotonic() + poll
            while time.monotonic() < deadline and not (stop.requested and cancelled_at is None):
                time.sleep(min(0.2, poll))
        collect(manifest, cases, final=True, why_missing=why)
    progress.close()
    return cancelled_at is None


def poll_seconds(table):
    return float(table.get("poll", DEFAULT_POLL_SECONDS))


def resume(study, manifest, table, stream=sys.stderr):
    """Follows to its end a job that an earlier run submitted and did not see end, so that its cases
    are not run twice. Returns False when a stop request cancelled it."""
    waiting = [case for case in study.cases if manifest.status(case.id) == "submitted"]
    if not waiting:
        return True
    try:
        job = (study.folder / "slurm" / "job").read_text().split()[0]
    except (OSError, IndexError):
        collect(manifest, waiting, final=True)
        return True
    print(f"following job {job}, submitted before ({cases_text(len(waiting))})", file=stream)
    return follow(manifest, waiting, job, poll_seconds(table), stream)


def run(study, manifest, cases, program, table, dry_run, stream=sys.stderr):
    """Submits the cases as one job array and follows it (or with dry_run only writes the script).
    Returns True when the job ran to its end, False when it was cancelled by a stop request."""
    script = write_job(study, manifest, cases, program, table)
    if dry_run:
        for case in cases:   # emptied of any earlier reports: to be run by whoever submits the script
            manifest.record(case.id, "pending")
        manifest.save()
        print(f"wrote {script} ({cases_text(len(cases))}); submit it with: sbatch {script}", file=stream)
        return True
    job = submit(script)
    safefs.write_text(study.folder / "slurm" / "job", job + "\n")
    for case in cases:
        manifest.record(case.id, "submitted", "", f"Slurm job {job}")
    manifest.save()
    print(f"submitted job {job}: {cases_text(len(cases))}", file=stream)
    return follow(manifest, cases, job, poll_seconds(table), stream)
