"""Property-based tests of the readers of hostile input: generated study files and report bytes
give a parsed result or one clean error (StudyError, ValueError), never another exception, a
hang or memory beyond a bound.

PERMSIM_HYPOTHESIS_EXAMPLES sets the examples a test tries: by default 100, a short budget for CI
with the same examples every time; a long search, e.g. PERMSIM_HYPOTHESIS_EXAMPLES=12500, takes
about ten minutes.
"""
from __future__ import annotations

import json
import math
import os
import shutil
import tempfile
import tracemalloc
from pathlib import Path

from hypothesis import HealthCheck, given, settings, strategies as st

import permsim
from conftest import TOP
from permsim.study import cli, studyfile
from permsim.study.studyfile import StudyError

EXAMPLES = int(os.environ.get("PERMSIM_HYPOTHESIS_EXAMPLES", "100"))
SETTINGS = settings(max_examples=EXAMPLES, deadline=None, derandomize=EXAMPLES <= 100,
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
                    database=None)
MEMORY_BOUND = 200 << 20   # bytes one example may hold at its peak

GOLDEN = TOP / "tests" / "decks" / "example-gel" / "expected"
REPORTS = {name: (GOLDEN / name).read_bytes() for name in ("GEL.OUT", "GEL.SUM", "GEL.CHM")}
DECK = (TOP / "examples" / "gel" / "INPUT.DAT").read_bytes()


def bounded(function, *args):
    """Runs function under tracemalloc and checks its peak memory; returns what it returned."""
    tracemalloc.start()
    try:
        result = function(*args)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < MEMORY_BOUND, f"{peak} bytes at the peak"
    return result


# ----------------------------------------------------------------------------------------------
# Study files

names = st.one_of(st.sampled_from(["PINJ", "CPOLY", "case", "status", "N", "recovery", "message", "_x", "A1"]),
                  st.text(st.characters(min_codepoint=32, max_codepoint=0x2FF), min_size=1, max_size=12))
texts = st.one_of(st.text(max_size=30), st.sampled_from(["debug", "00:05:00", "1G", "--x", "a\nb", "\x00",
                                                         "#SBATCH --wrap=id", "x" * 200]))
numbers = st.one_of(st.integers(-10**20, 10**20), st.floats(allow_nan=True, allow_infinity=True),
                    st.sampled_from([0, 1, -1, 10**6, 100_001, 10**9]))
scalars = st.one_of(numbers, texts, st.booleans())
values = st.recursive(scalars, lambda inner: st.one_of(st.lists(inner, max_size=5),
                                                       st.dictionaries(names, inner, max_size=3)),
                      max_leaves=8)


def ranges():
    pair = st.tuples(numbers, numbers).map(list)
    table = st.fixed_dictionaries({"low": numbers, "high": numbers},
                                  optional={"scale": st.sampled_from(["linear", "log", "cubic", 3])})
    return st.one_of(pair, table, values)


def often(usual, *others):
    """Mostly the usual value, sometimes one of the others (so that most files reach the deeper checks)."""
    return st.one_of(*([st.just(usual)] * 4), *others)


sane_values = st.one_of(numbers, texts, st.lists(st.one_of(numbers, texts), min_size=1, max_size=4))
study_tables = st.fixed_dictionaries({
    "deck": often("base.dat", st.sampled_from(["missing.dat", "/dev/zero", ".", "cases.csv"]), texts),
    "parameters": st.one_of(st.fixed_dictionaries({"PINJ": sane_values, "CPOLY": sane_values}),
                            st.fixed_dictionaries({"PINJ": sane_values, "CPOLY": sane_values}),
                            st.dictionaries(names, values, max_size=6), values),
}, optional={
    "table": st.one_of(st.just("cases.csv"), texts, numbers),
    "sample": st.one_of(st.fixed_dictionaries({
        "count": st.one_of(st.integers(1, 300), numbers), "seed": st.one_of(st.integers(), texts),
        "ranges": st.one_of(st.dictionaries(st.sampled_from(["PINJ", "CPOLY", "K"]), ranges(), max_size=3),
                            values)}), values),
    "slurm": st.one_of(st.dictionaries(st.sampled_from(["partition", "time", "memory", "account", "qos",
                                                        "job_name", "options", "max_running", "poll",
                                                        "nodes"]), values, max_size=5), values),
    "gather": st.one_of(st.dictionaries(st.sampled_from(["result", "other"]),
                                        st.one_of(st.sampled_from(["recovery", "oil", "N"]), values)), values),
})
study_tables = st.one_of(study_tables, study_tables, study_tables,
                         st.tuples(study_tables, st.dictionaries(names, values, min_size=1, max_size=2))
                         .map(lambda t: {**t[0], **t[1]}))


def toml_string(text):
    """A TOML basic string: every control character escaped (DEL too, which JSON leaves)."""
    return json.dumps(text, ensure_ascii=False).replace("\x7f", "\\u007f")


def toml_key(key):
    return toml_string(key)


def toml_value(value):
    """A TOML text of the value (inline forms only)."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return "nan" if math.isnan(value) else ("inf" if value > 0 else "-inf") if math.isinf(value) else repr(value)
    if isinstance(value, str):
        return toml_string(value)
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(v) for v in value) + "]"
    return "{" + ", ".join(f"{toml_key(k)} = {toml_value(v)}" for k, v in value.items()) + "}"


def toml_text(table):
    return "".join(f"{toml_key(k)} = {toml_value(v)}\n" for k, v in table.items())


def surrogate_free(text):
    return text.encode("utf-8", "replace").decode("utf-8")


study_texts = st.one_of(
    study_tables.map(toml_text), study_tables.map(toml_text), study_tables.map(toml_text),
    st.tuples(study_tables.map(toml_text), st.integers(0, 400), st.text(max_size=20))
      .map(lambda t: t[0][:t[1]] + t[2] + t[0][t[1]:]),   # a stray piece of text somewhere
    st.text(max_size=200),
)
templates = st.one_of(st.just("{{PINJ}} {{CPOLY}}\r\n"), st.just("A DECK WITHOUT PLACEHOLDERS\r\n"),
                      st.text(max_size=80), st.just("{{ }} {{P-INJ}}\r\n"))
table_bytes = st.one_of(st.just(b"PINJ,CPOLY\r\n1,2\r\n3,4\r\n"), st.binary(max_size=120),
                        st.text(max_size=120).map(lambda t: t.encode("utf-8", "replace")))


@SETTINGS
@given(text=study_texts, template=templates, table=table_bytes, raw=st.one_of(st.none(), st.binary(max_size=80)))
def test_a_study_file_is_read_or_refused_with_one_message(text, template, table, raw):
    folder = Path(tempfile.mkdtemp(prefix="permsim-prop-"))
    try:
        path = folder / "s.toml"
        path.write_bytes(raw if raw is not None else surrogate_free(text).encode("utf-8"))
        (folder / "base.dat").write_bytes(surrogate_free(template).encode("latin-1", "replace"))
        (folder / "cases.csv").write_bytes(table)
        try:
            study = bounded(studyfile.load, path)
        except StudyError as err:
            assert str(err)
            return
        assert study.cases
        for case in study.cases:
            assert case.deck or case.problem
    finally:
        shutil.rmtree(folder)


@SETTINGS
@given(text=study_tables.map(toml_text))
def test_study_status_answers_with_a_status_never_a_traceback(text):
    folder = Path(tempfile.mkdtemp(prefix="permsim-prop-"))
    try:
        path = folder / "s.toml"
        path.write_text(surrogate_free(text), encoding="utf-8")
        (folder / "base.dat").write_bytes(b"{{PINJ}} {{CPOLY}}\r\n")
        (folder / "cases.csv").write_bytes(b"PINJ,CPOLY\r\n1,2\r\n")
        assert cli.main(["status", str(path)]) in (0, 1, 2)
    finally:
        shutil.rmtree(folder)


# ----------------------------------------------------------------------------------------------
# Report readers

def mutate(data, edits):
    """The report bytes with the edits applied: (kind, position, piece)."""
    out = bytearray(data)
    for kind, where, piece in edits:
        at = where % (len(out) + 1)
        if kind == "insert":
            out[at:at] = piece
        elif kind == "delete":
            del out[at:at + len(piece) * 7]
        elif kind == "replace":
            out[at:at + len(piece)] = piece
        elif kind == "cut":
            del out[at:]
        elif kind == "repeat":
            line_end = out.find(b"\n", at)
            start = out.rfind(b"\n", 0, at) + 1
            if line_end > 0:
                out[start:start] = bytes(out[start:line_end + 1]) * (1 + len(piece) % 5)
    return bytes(out)


pieces = st.one_of(st.binary(min_size=1, max_size=12), st.sampled_from(
    [b"*", b"****", b"-", b"E+99", b"1e400", b"nan", b"inf", b"\r\n", b"\n", b"  ", b"99999", b"abc", b"\x00",
     b" K =  3\r\n", b"        COMPONENT =  9\r\n", b"    1.000000000E+01 DAYS\r\n", b"/", b"2*", b"0*1"]))
edits = st.lists(st.tuples(st.sampled_from(["insert", "delete", "replace", "cut", "repeat"]),
                           st.integers(0, 1 << 20), pieces), min_size=1, max_size=8)
READERS = [("GEL.SUM", permsim.read_summary), ("GEL.OUT", permsim.read_wells), ("GEL.OUT", permsim.read_maps),
           ("GEL.CHM", permsim.read_chem_maps)]


@SETTINGS
@given(which=st.integers(0, len(READERS) - 1), source=st.sampled_from(sorted(REPORTS)),
       changes=edits, deck_changes=st.one_of(st.none(), edits), noise=st.one_of(st.none(), st.binary(max_size=400)))
def test_a_report_is_read_or_refused_with_one_message(which, source, changes, deck_changes, noise):
    name, reader = READERS[which]
    folder = Path(tempfile.mkdtemp(prefix="permsim-prop-"))
    try:
        report = folder / name
        report.write_bytes(noise if noise is not None else mutate(REPORTS[source], changes))
        # the deck beside the report gives the grid, itself possibly garbled
        (folder / "INPUT.DAT").write_bytes(DECK if deck_changes is None else mutate(DECK, deck_changes))
        try:
            bounded(reader, report)
        except ValueError as err:
            assert str(err)
    finally:
        shutil.rmtree(folder)
