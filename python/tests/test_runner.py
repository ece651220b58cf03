"""permsim.run and find_program: where the program comes from, fresh folders, failed runs."""

from __future__ import annotations

import signal
import time

import pytest

import permsim
from conftest import TOP
from test_study import wait_for
from test_study_faults import alive


def test_program_from_the_environment_first(monkeypatch, tmp_path):
    prog = tmp_path / "permsim"
    prog.write_text("#!/bin/sh\nexit 0\n")
    prog.chmod(0o755)
    monkeypatch.setenv("PERMSIM", str(prog))
    assert permsim.find_program() == prog.resolve()
    monkeypatch.setenv("PERMSIM", str(tmp_path / "missing"))
    with pytest.raises(FileNotFoundError, match="PERMSIM"):
        permsim.find_program()
    # without PERMSIM: PATH, then the checkout's build folder
    monkeypatch.delenv("PERMSIM")
    monkeypatch.setenv("PATH", str(tmp_path))
    assert permsim.find_program() == prog.resolve()
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    built = TOP / "build" / "permsim"
    if built.is_file():
        assert permsim.find_program() == built
    else:
        with pytest.raises(FileNotFoundError):
            permsim.find_program()


def test_run_from_deck_text_in_a_given_folder(example_runs, tmp_path):
    deck = (TOP / "examples" / "depletion" / "INPUT.DAT").read_bytes().decode("latin-1")
    folder = tmp_path / "case"
    r = permsim.run(deck.replace("\r\n", "\n"), folder)  # LF line ends are given CR LF
    assert r.ok and r.folder == folder
    assert (folder / "INPUT.DAT").read_bytes() == deck.encode("latin-1")
    assert {"INPUT.DAT", "OTNAM.TXT"} <= set(r.files)
    assert r.main_report.name in r.files and r.summary_report.name in r.files
    # the same deck gives the same reports as the session's run of it
    other = example_runs["depletion"]
    assert r.summary_report.read_bytes() == other.summary_report.read_bytes()
    assert r.summary.equals(other.summary)
    # a folder that is not empty is refused (permsim never overwrites a report)
    with pytest.raises(FileExistsError):
        permsim.run(deck, folder)
    # a folder holding only this deck as INPUT.DAT is run in; one holding another deck is not
    mine = tmp_path / "mine"
    mine.mkdir()
    (mine / "INPUT.DAT").write_bytes(deck.encode("latin-1"))
    assert permsim.run(mine / "INPUT.DAT", mine).ok
    other = tmp_path / "other"
    other.mkdir()
    (other / "INPUT.DAT").write_bytes(b"ANOTHER DECK\r\n")
    with pytest.raises(FileExistsError):
        permsim.run(deck, other)
    assert (other / "INPUT.DAT").read_bytes() == b"ANOTHER DECK\r\n"


def test_new_temporary_folder_each_run():
    deck = TOP / "examples" / "depletion" / "INPUT.DAT"
    a, b = permsim.run(deck), permsim.run(deck)
    try:
        assert a.folder != b.folder and a.ok and b.ok
        assert a.folder.parent == b.folder.parent
    finally:
        import shutil

        shutil.rmtree(a.folder)
        shutil.rmtree(b.folder)


def test_failed_run_keeps_status_and_diagnostic(tmp_path):
    deck = (TOP / "examples" / "waterflood" / "INPUT.DAT").read_bytes().decode("latin-1")
    lines = deck.split("\r\n")
    broken = "\r\n".join(lines[:5]) + "\r\n"  # ends inside the grid section
    r = permsim.run(broken, tmp_path / "broken")
    assert r.status == 4 and not r.ok
    assert "FILE=" in r.stderr and "UNIT=" in r.stderr
    assert r.summary is not None and len(r.summary) == 0 or r.summary is None
    with pytest.raises(RuntimeError, match="status 4"):
        r.check()


def test_a_run_past_its_timeout_is_stopped_with_its_reports_closed(tmp_path):
    # a long run (the 2400-block waterflood for 1000 days) stopped after a fraction of a second:
    # permsim ends as on SIGTERM, the result keeps its folder, status and whole report lines
    deck = (TOP / "tests" / "decks" / "multigrid-waterflood" / "INPUT.DAT").read_bytes()
    deck = deck.replace(b"\r\n99999 1.5 0.5 40. ", b"\r\n99999 1.5 0.5 1000. ", 1)
    assert b" 1000. " in deck
    r = permsim.run(deck, tmp_path / "run", timeout=0.3)
    assert r.status == 143, r.stderr
    assert r.folder == tmp_path / "run"
    assert r.stderr.strip().splitlines()[-1].startswith("permsim: stopped by SIGTERM at step ")
    text = r.main_report.read_bytes()
    assert text.endswith(b"\r\n") and len(text) > 0
    assert r.summary is not None and not r.summary.attrs["cut"]
    assert r.seconds < permsim.runner.STOP_WAIT


def test_a_timeout_stops_a_run_behind_a_wrapper_script_a_run_behind_a_wrapper_script(tmp_path):
    wrapper = tmp_path / "wrapper"
    wrapper.write_text(f"#!/bin/sh\nsleep 30 & echo $! >'{tmp_path}/child.pid'\nwait\n")
    wrapper.chmod(0o755)
    start = time.monotonic()
    result = permsim.run(b"DECK\r\n", tmp_path / "run", program=wrapper, timeout=3.0)
    assert time.monotonic() - start < 15   # not the 30 s of the wrapper's child
    assert result.status == -signal.SIGTERM
    wait_for(lambda: not alive(int((tmp_path / "child.pid").read_text())), seconds=10)
