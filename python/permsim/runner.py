"""Running the built permsim on a deck in a folder of its own.

permsim takes its deck from INPUT.DAT in the current folder and creates its reports there (it
refuses to overwrite one), so every run gets a fresh folder: a new temporary folder by default.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Sequence

import pandas as pd

from .reports import report_names, read_summary

__all__ = ["RunResult", "find_program", "run", "report_names"]


def _installed_program() -> Path | None:
    """The permsim installed together with this package by cmake --install, if it is there."""
    try:
        from ._installed import PROGRAM
    except ImportError:
        return None
    p = Path(PROGRAM)
    return p if p.is_file() and os.access(p, os.X_OK) else None


def find_program() -> Path:
    """The permsim program: $PERMSIM when set, else the permsim installed with this package
    (cmake --install), else the first permsim on PATH, else the checkout's build/permsim (this
    package in the checkout's python/ folder)."""
    env = os.environ.get("PERMSIM")
    if env:
        p = Path(env).expanduser()
        if p.is_file() and os.access(p, os.X_OK):
            return p.resolve()
        raise FileNotFoundError(f"PERMSIM={env} is not an executable file")
    installed = _installed_program()
    if installed is not None:
        return installed
    on_path = shutil.which("permsim")
    if on_path:
        return Path(on_path).resolve()
    built = Path(__file__).resolve().parents[2] / "build" / "permsim"
    if built.is_file() and os.access(built, os.X_OK):
        return built
    raise FileNotFoundError(
        "permsim not found: set PERMSIM to the program, put it on PATH, or build it in the "
        f"checkout ({built})"
    )


@dataclass
class RunResult:
    """What one run left behind."""

    folder: Path
    status: int  # exit status; 0 for a normal end, 4 for a deck or file failure
    stdout: str
    stderr: str
    seconds: float  # wall time
    files: dict[str, Path] = field(default_factory=dict)  # every file the folder holds, by relative name
    main_report: Path | None = None
    summary_report: Path | None = None
    chem_report: Path | None = None
    summary: pd.DataFrame | None = None  # the summary report read, or None when it has no heading

    temporary: bool = False  # the folder was made by run() and is removed by remove() or on leaving a with block

    @property
    def ok(self) -> bool:
        return self.status == 0

    def remove(self) -> None:
        """Removes the temporary folder run() made (its reports with it); a folder given to
        run() is left alone. The tables already read (summary) stay usable."""
        if self.temporary and self.folder.exists():
            shutil.rmtree(self.folder)

    def __enter__(self) -> "RunResult":
        return self

    def __exit__(self, *exc) -> None:
        self.remove()

    def check(self) -> "RunResult":
        """Raise RuntimeError (with the diagnostic) unless the run ended normally."""
        if self.status != 0:
            raise RuntimeError(
                f"permsim ended with status {self.status} in {self.folder}: {self.stderr.strip()}"
            )
        return self


STOP_WAIT = 10.0  # seconds a timed-out run is given to close its reports


def _deck_bytes(deck: str | os.PathLike | bytes) -> bytes:
    """The deck as bytes: a path to a deck file, or the deck's text itself (any text holding a
    line end), whose lines are given CR LF ends as every deck has."""
    if isinstance(deck, bytes):
        return deck
    if isinstance(deck, str) and ("\n" in deck or "\r" in deck):
        return deck.replace("\r\n", "\n").replace("\n", "\r\n").encode("latin-1")
    return Path(deck).read_bytes()


def _signal_group(proc: subprocess.Popen, signum: int) -> None:
    try:
        os.killpg(proc.pid, signum)
    except (ProcessLookupError, PermissionError):
        pass


def run(
    deck: str | os.PathLike | bytes,
    folder: str | os.PathLike | None = None,
    *,
    args: Sequence[str] = (),
    program: str | os.PathLike | None = None,
    timeout: float | None = None,
    keep: bool = True,
) -> RunResult:
    """Run permsim on a deck in a fresh folder and return what it left.

    deck: the path of a deck file, or a deck's text. It is written to the folder as INPUT.DAT.
    folder: where to run; None makes a new temporary folder (left in place for reading; delete
    it when done: keep=False, result.remove(), or `with permsim.run(deck) as result:`). A given
    folder is created when missing and must otherwise be empty, or hold
    nothing but this same deck as INPUT.DAT: permsim never overwrites a report, and a deck of
    another run is not overwritten either.
    args: extra command-line switches for permsim (none are needed).
    program: the permsim to run; find_program() by default.
    timeout: seconds after which the run is stopped as by SIGTERM: permsim closes its reports with
    the lines written up to there, and the result has status 143 and permsim's line naming the step
    reached in stderr (killed, status -9, if it has not ended STOP_WAIT seconds later).
    keep: False removes the temporary folder once the summary is read (the result's paths then
    name files that are gone; stdout, stderr and summary stay). A given folder is always kept.
    """
    data = _deck_bytes(deck)
    prog = Path(program) if program is not None else find_program()
    if folder is None:
        work = Path(tempfile.mkdtemp(prefix="permsim-"))
    else:
        work = Path(folder)
        work.mkdir(parents=True, exist_ok=True)
        present = sorted(p.name for p in work.iterdir())
        same_deck = present == ["INPUT.DAT"] and (work / "INPUT.DAT").read_bytes() == data
        if present and not same_deck:
            raise FileExistsError(f"{work} is not empty ({', '.join(present[:5])}); permsim needs a fresh folder")
    deck_path = work / "INPUT.DAT"
    if not deck_path.exists():
        deck_path.write_bytes(data)

    start = time.monotonic()
    # A process group of its own, so that a timeout reaches the run and whatever it started (a
    # wrapper script's permsim holds the pipes until it ends).
    with subprocess.Popen([str(prog), *args], cwd=work, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True) as proc:
        try:
            stdout, stderr = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            # Stopped as by SIGTERM: permsim ends the attempt under way and closes every report
            # with whole lines (status 143); killed only if it does not end within STOP_WAIT.
            _signal_group(proc, signal.SIGTERM)
            try:
                stdout, stderr = proc.communicate(timeout=STOP_WAIT)
            except subprocess.TimeoutExpired:
                _signal_group(proc, signal.SIGKILL)
                stdout, stderr = proc.communicate()
        except BaseException:
            _signal_group(proc, signal.SIGTERM)   # a Ctrl-C in the caller ends the run as well
            raise
    seconds = time.monotonic() - start

    names = report_names(data.decode("latin-1"))
    paths = [work / n if n and (work / n).is_file() else None for n in names]
    result = RunResult(
        folder=work,
        status=proc.returncode,
        stdout=stdout.decode("latin-1"),
        stderr=stderr.decode("latin-1"),
        seconds=seconds,
        files={str(p.relative_to(work)): p for p in sorted(work.rglob("*")) if p.is_file()},
        main_report=paths[0],
        summary_report=paths[1],
        chem_report=paths[2],
    )
    if result.summary_report is not None:
        try:
            result.summary = read_summary(result.summary_report)
        except ValueError:
            result.summary = None  # the run stopped before the heading was written
    result.temporary = folder is None
    if not keep:
        result.remove()
    return result
