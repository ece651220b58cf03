"""The study folder: one folder a case holding its deck, and the manifest of the cases' states."""
import csv
import fcntl
import os
import re
import signal

from . import safefs
from .safefs import refuse_link
from .studyfile import StudyError, format_value

DECK = "INPUT.DAT"
STDERR = "permsim.err"      # the run's standard error stream, kept in the case folder
TASK_RESULT = "task.done"   # written by a batch task when its run has ended: status, start, end
FIXED_COLUMNS = ["status", "exit_code", "message", "wall_time"]
# Statuses: pending (not run yet), submitted (a batch task will run it), finished (exit status 0),
# failed (another exit status, or a deck that could not be made), interrupted (ended before its end),
# timed-out (ended at the study's time limit, or at Slurm's). Failed and timed-out cases run again
# only when asked (--retry-failed).
TIMED_OUT = "timed-out"
DONE = {"finished", "failed", TIMED_OUT}
# Exit statuses of a run ended by a stop signal (SIGHUP, SIGINT, SIGTERM): permsim's own 128 + n
# after closing its reports, or -n for a process the signal ended at once. Such a case is
# interrupted, not failed: a later study run takes it again.
INTERRUPTED_EXIT_CODES = {128 + signal.SIGHUP, 128 + signal.SIGINT, 128 + signal.SIGTERM,
                          -signal.SIGHUP, -signal.SIGINT, -signal.SIGTERM}
MAX_MESSAGE = 2000          # characters of a run's message the manifest keeps
# Files a run of permsim makes in its folder besides its three reports (named by its deck).
RUN_FILES = ["OTNAM.TXT", STDERR, TASK_RESULT, TASK_RESULT + ".new"]


def stderr_message(text, exit_code):
    """The line of a run's standard error that the manifest keeps: for a failed run its diagnostic
    (the line naming the file), otherwise the last line (the line telling how the run ended)."""
    lines = [piece.strip() for line in text.splitlines() for piece in line.split("\r")]
    lines = [line[:MAX_MESSAGE] for line in lines if line]
    if exit_code not in (0, None):
        for line in reversed(lines):
            if " FILE=" in line or ", FILE=" in line:
                return line
    return lines[-1] if lines else ""


def value_text(value):
    """A parameter value as the manifest shows it: as the deck has it, or as given if it cannot be."""
    try:
        return format_value(value)
    except ValueError:
        return str(value)


class Manifest:
    """manifest.csv: one row a case with its parameter values, status, exit code, message and wall
    time. Written whole to a new file and renamed over the old one, so it is never half written."""

    def __init__(self, study):
        self.study = study
        self.folder = study.folder
        self.path = self.folder / "manifest.csv"
        self.rows = {}
        for case in study.cases:
            self.rows[case.id] = {"status": "pending", "exit_code": "", "message": "", "wall_time": ""}

    def case_dir(self, case_id):
        return self.folder / "cases" / case_id

    def load(self):
        """Takes the states of an existing manifest. Refuses one made from other parameters."""
        if not self.path.exists():
            return
        refuse_link(self.path, "manifest")
        try:
            with open(self.path, newline="", encoding="utf-8") as f:
                reader = csv.DictReader(f)
                columns = reader.fieldnames or []
                expected = ["case"] + self.study.names + FIXED_COLUMNS
                if columns != expected:
                    raise StudyError(f"{self.path}: made from other parameters ({', '.join(columns[1:-4])}); "
                                     f"the study file changed since its cases were made: move {self.folder} "
                                     "away to make them anew")
                for row in reader:
                    if row["case"] in self.rows and None not in row.values():
                        self.rows[row["case"]] = {k: row[k] for k in FIXED_COLUMNS}
        except (csv.Error, UnicodeDecodeError) as err:
            raise StudyError(f"{self.path}: not a manifest of this tool ({err}): move {self.folder} away "
                             "to make the cases anew") from None

    def save(self):
        with safefs.replace(self.path, "w", newline="", encoding="utf-8") as f:
            writer = csv.writer(f, lineterminator="\n")
            writer.writerow(["case"] + self.study.names + FIXED_COLUMNS)
            for case in self.study.cases:
                row = self.rows[case.id]
                values = [value_text(case.values[n]) for n in self.study.names]
                writer.writerow([case.id] + values + [row[k] for k in FIXED_COLUMNS])

    def record(self, case_id, status, exit_code="", message="", wall_time=""):
        if isinstance(wall_time, float):
            wall_time = f"{wall_time:.3f}"
        self.rows[case_id] = {"status": status, "exit_code": "" if exit_code is None else str(exit_code),
                              "message": message, "wall_time": wall_time}

    def status(self, case_id):
        return self.rows[case_id]["status"]

    def counts(self):
        counts = {}
        for row in self.rows.values():
            counts[row["status"]] = counts.get(row["status"], 0) + 1
        return counts

    def to_run(self, retry_failed):
        """The cases a run takes: those not ended yet, and with retry_failed the failed ones."""
        chosen = []
        for case in self.study.cases:
            status = self.status(case.id)
            if status not in DONE or (retry_failed and status in ("failed", TIMED_OUT)):
                chosen.append(case)
        return chosen

    def clear(self, case):
        """Removes from a case folder what an earlier run made there (its reports, OTNAM.TXT, its VTK
        series, the tool's own files), so that a run creates them anew. Nothing else is touched:
        no folder, no other file; a link is removed, never followed."""
        folder = check_case_folder(self.folder, case.id)
        names, vtk = run_files(case.deck)
        for entry in os.scandir(folder):
            if entry.name in names or (vtk and vtk.fullmatch(entry.name)):
                if entry.is_dir(follow_symlinks=False):
                    continue
                try:
                    os.unlink(entry.path)
                except FileNotFoundError:
                    pass

    def finish_from_stderr(self, case, exit_code, wall_time):
        """Records a run that ended with an exit status, its message taken from its stderr file."""
        try:
            text = safefs.tail_text(self.case_dir(case.id) / STDERR)
        except OSError:
            text = ""
        if exit_code == 0:
            status = "finished"
        elif exit_code in INTERRUPTED_EXIT_CODES:
            status = "interrupted"
        else:
            status = "failed"
        self.record(case.id, status, exit_code, stderr_message(text, exit_code), wall_time)


def run_files(deck):
    """(names, pattern): the names of the files a run of the deck makes in its folder, and a pattern
    of the names of its VTK series (with the fresh names its files are made under), or None."""
    from ..reports import report_names
    reports = [n for n in report_names(deck) if n]
    vtk = None
    if reports:
        main = reports[0]
        dot = main.rfind(".")
        base = re.escape(main[:dot] if dot > 0 else main)   # as the run names its series
        vtk = re.compile(rf"\.?{base}(\.pvd|_\d{{4,}}\.vtu|_\d{{4,}}_wells\.vtp)(\.[A-Za-z0-9]+)*")
    return set(reports) | set(RUN_FILES), vtk


def check_case_folder(study_folder, case_id):
    """The folder of a case, refused when it is a link or lies anywhere but in STUDY/cases: the
    study writes decks and removes reports there."""
    cases_dir = study_folder / "cases"
    folder = cases_dir / case_id
    refuse_link(cases_dir, "folder of cases")
    refuse_link(folder, f"folder of case {case_id}")
    if folder.exists() and (not folder.is_dir() or folder.resolve().parent != cases_dir.resolve()):
        raise StudyError(f"{folder}: not a folder of {cases_dir}: move it away")
    return folder


def prepare(study):
    """Makes STUDY/cases/ID/INPUT.DAT for every case and reads the manifest. Cases made before must
    hold the deck the study file makes now; a study changed under its cases is refused. A case
    folder that is a link, or not a folder of STUDY/cases, is refused before anything is written."""
    cases_dir = study.folder / "cases"
    refuse_link(cases_dir, "folder of cases")
    cases_dir.mkdir(parents=True, exist_ok=True)
    manifest = Manifest(study)
    manifest.load()
    for case in study.cases:
        check_case_folder(study.folder, case.id)
    for case in study.cases:
        folder = manifest.case_dir(case.id)
        deck = folder / DECK
        if case.problem:
            folder.mkdir(exist_ok=True)
            manifest.record(case.id, "failed", "", case.problem, "")
            continue
        if deck.exists():
            with open(deck, newline="", encoding="latin-1") as f:
                made = f.read()
            if made != case.deck:
                raise StudyError(f"{deck}: not the deck the study file makes now; the study file or its "
                                 f"template changed since the cases were made: move {study.folder} away "
                                 "to make them anew")
        else:
            folder.mkdir(exist_ok=True)
            with open(deck, "x", newline="", encoding="latin-1") as f:
                f.write(case.deck)
            if manifest.status(case.id) in DONE:
                manifest.record(case.id, "pending")
    manifest.save()
    return manifest


# What a study puts in its folder; a folder holding anything else is not the folder of a study.
STUDY_ENTRIES = {".lock", "cases", "manifest.csv", "manifest.csv.new", "results.csv", "summaries.csv",
                 "overlay.png", "tornado.png", "slurm", "statistics.csv", "wells.csv", "match.png"}
OUTPUTS = ["manifest.csv", "results.csv", "summaries.csv", "overlay.png", "tornado.png", "statistics.csv",
           "wells.csv", "match.png"]


def claim(folder, make=True):
    """Makes the study folder, or takes one a study made before (with make False, only checks).
    A file in its place, or a folder of other files without a manifest, is refused: the study
    would mix its cases into it."""
    if folder.is_symlink() and not folder.exists():
        raise StudyError(f"{folder}: a link to nothing stands where the study folder goes")
    if folder.exists() and not folder.is_dir():
        raise StudyError(f"{folder}: a file stands where the study folder goes: move it away, or "
                         "give the study file another name")
    if folder.is_dir() and not (folder / "manifest.csv").exists():
        others = sorted(e.name for e in folder.iterdir()
                        if e.name not in STUDY_ENTRIES and not safefs.is_temporary(e.name))
        if others:
            shown = ", ".join(others[:5]) + (", ..." if len(others) > 5 else "")
            raise StudyError(f"{folder}: this folder exists and is not a study's ({shown}): move it "
                             "away, or give the study file another name")
    if folder.is_dir():
        for name in OUTPUTS:
            refuse_link(folder / name)
    if make:
        folder.mkdir(parents=True, exist_ok=True)


class Busy(StudyError):
    """Another study process holds the lock of the study folder."""


class Lock:
    """Keeps a second study process off the same study folder while one is working on it."""

    def __init__(self, folder):
        claim(folder)
        self.path = folder / ".lock"
        self.fd = None

    def __enter__(self):
        self.fd = safefs.open_lock(self.path)
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(self.fd)
            raise Busy(f"{self.path.parent}: another study process is working on this study") from None
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)
