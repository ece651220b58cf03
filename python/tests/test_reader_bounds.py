"""The report readers under hostile input: memory in proportion to what is kept, and a file that is
no report (or a row that is no row) one clear error naming the file."""
from __future__ import annotations

import os
import random
import tracemalloc

import pytest

import permsim
from permsim import reports
from conftest import report_text

MB = 1 << 20


def peak_bytes(function, *args):
    tracemalloc.start()
    try:
        result = function(*args)
        return result, tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("record, grid", [
    ("10000000*6", (6, 6, 6)),           # three numbers wanted, not ten million copies
    ("5 2*10000000", (5, 10000000, 10000000)),
    ("inf 5 1", None), ("nan 5 1", None), ("0 5 1", None), ("-5 5 1", None), ("2.5 5 1", None),
    ("0*5 5 1", None), ("1e300 1 1", None),
])
def test_the_grid_of_a_deck_is_read_with_bounded_memory(tmp_path, record, grid):
    deck = tmp_path / "INPUT.DAT"
    deck.write_bytes(f"A.OUT\r\nA.SUM\r\nA.CHM\r\nTITLE\r\n{record}\r\n".encode())
    found, peak = peak_bytes(reports.deck_grid, deck)
    assert peak < 1 * MB
    assert found == (grid if grid is None or max(grid) <= reports.MAX_GRID else None)


def test_a_large_summary_is_read_in_memory_in_proportion_to_its_rows(example_runs, tmp_path):
    lines = report_text(example_runs["waterflood"].summary_report)
    rows = lines[8:-1]
    body = "\r\n".join(rows) + "\r\n"
    copies = max(1, (8 * MB) // len(body))
    path = tmp_path / "BIG.SUM"
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines[:8]) + "\r\n").encode())
        for _ in range(copies):
            f.write(body.encode())
    size = path.stat().st_size
    df, peak = peak_bytes(permsim.read_summary, path)
    assert len(df) == copies * len(rows)
    # the table itself is 15 numbers of 8 bytes a row, about as large as the text
    assert peak < 2.5 * size, (peak, size)


def test_a_summary_row_with_letters_names_the_file_and_line(example_runs, tmp_path):
    lines = report_text(example_runs["waterflood"].summary_report)
    bad = lines[9][:20] + "abc" + lines[9][23:]
    path = tmp_path / "BAD.SUM"
    path.write_bytes(("\r\n".join(lines[:9] + [bad] + lines[10:])).encode())
    with pytest.raises(ValueError, match=rf"{path}, line 10: not a summary row"):
        permsim.read_summary(path)


@pytest.mark.parametrize("reader", [permsim.read_wells, permsim.read_maps, permsim.read_chem_maps,
                                    permsim.read_summary])
def test_random_bytes_are_no_report(tmp_path, reader):
    rng = random.Random(7)
    for n, size in enumerate((50, 4096, 100_000)):
        path = tmp_path / f"noise{n}"
        path.write_bytes(bytes(rng.randrange(256) for _ in range(size)))
        with pytest.raises(ValueError, match=f"{path}"):
            reader(path)
    # one endless line: refused at the first bound, without reading it all into memory
    path = tmp_path / "line"
    path.write_bytes(b"x" * (4 * MB))
    _, peak = peak_bytes(lambda: pytest.raises(ValueError, reader, path))
    assert peak < 1 * MB


@pytest.mark.parametrize("reader", [permsim.read_wells, permsim.read_maps, permsim.read_chem_maps])
def test_a_report_of_blank_lines_reads_as_empty(tmp_path, reader):
    # a run stopped before it printed anything but line ends
    path = tmp_path / "EMPTY.OUT"
    path.write_bytes(b"\r\n\r\n")
    assert len(reader(path)) == 0
    os.truncate(path, 0)
    assert len(reader(path)) == 0
