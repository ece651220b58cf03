"""Shared fixtures: the bundled example decks, each run once per test session."""

from __future__ import annotations

from pathlib import Path

import pytest

import permsim

TOP = Path(__file__).resolve().parents[2]
EXAMPLES = sorted(p.parent.name for p in (TOP / "examples").glob("*/INPUT.DAT"))


@pytest.fixture(scope="session")
def example_runs(tmp_path_factory):
    """name -> RunResult of every example deck, run in its own folder."""
    runs = {}
    for name in EXAMPLES:
        r = permsim.run(TOP / "examples" / name / "INPUT.DAT", tmp_path_factory.mktemp(name))
        assert r.status == 0, r.stderr
        runs[name] = r
    return runs


def report_text(path) -> list[str]:
    """The report's lines as text, line ends removed (the tests' own plain reading)."""
    return Path(path).read_bytes().decode("latin-1").split("\r\n")
