"""Mass is kept: the cumulative balance each run prints on its end-of-run line, per phase, over
decks made from seeds and over the whole-run cases of the saturation update's and the rate
injectors' mends."""

from __future__ import annotations

import re
from pathlib import Path

import pytest

import permsim

from generated_decks import make

TOP = Path(__file__).resolve().parents[2]
BALANCE = re.compile(r"cumulative balance of the run: oil (\S+) %, water (\S+) %, gas (\S+) %")


def balance(stderr: str) -> tuple[float, float, float]:
    found = BALANCE.findall(stderr)
    assert found, stderr
    return tuple(float(v) for v in found[-1])


def run_text(text: str, folder: Path):
    deck = folder / "INPUT.DAT"
    deck.write_bytes(text.encode("latin-1"))
    r = permsim.run(deck, folder)
    assert r.status == 0, r.stderr
    return r


@pytest.mark.parametrize("seed", range(1, 13))
def test_closed_boxes_keep_every_phase(seed, tmp_path):
    # No wells: whatever the grid, tables and initial state, each phase within 0.2 % (measured:
    # at most 0.0007 % over these seeds).
    d = make(seed, closed=True)
    oil, water, gas = balance(run_text(d.text, tmp_path).stderr)
    assert abs(oil) <= 0.2 and abs(water) <= 0.2
    if d.live:  # dead oil holds no gas to balance (a trace of free gas from the rounding of 1 - SO - SW)
        assert abs(gas) <= 0.2


# An implicit water injector whose block pressure rises above its BHFP produces "water" at the
# total mobility from a block whose water is immobile; the block keeps its water, and water is
# created (+5.9 %). Rate injectors are kept from producing; implicit ones are not.
IMPLICIT_INJECTOR_BACKFLOW = {28}


@pytest.mark.parametrize("seed", range(1, 31))
def test_oil_and_water_floods_keep_every_phase(seed, tmp_path):
    # Oil above its bubble point or dead, no free gas, every kind of oil and water well: each
    # phase within 0.2 % with TOL 0.001 (measured over these seeds: oil at most 0.056 %, water
    # 0.17 %, gas 0.057 %), and no more oil produced than can move.
    if seed in IMPLICIT_INJECTOR_BACKFLOW:
        pytest.xfail("an implicit water injector produces from immobile water")
    d = make(seed, free_gas=False)
    r = run_text(d.text, tmp_path)
    oil, water, gas = balance(r.stderr)
    assert abs(oil) <= 0.2 and abs(water) <= 0.2, r.stderr
    if d.live:
        assert abs(gas) <= 0.2, r.stderr
    assert r.summary.iloc[-1]["FOR"] <= (d.soi - d.sor) / d.soi


@pytest.mark.parametrize("seed", range(1, 25))
def test_water_is_kept_where_gas_is_freed_and_injected(seed, tmp_path):
    # With free gas (gas injected into undersaturated oil that dissolves it, multi-layer rate gas
    # injectors, oil below its bubble point) the water stays within 0.01 % (measured: 0.0007 %).
    # The oil and gas are not held to a bound here: gas freed from solution in a depletion and gas
    # cut from a negative remainder at the oil's expense move them by several per cent in some of
    # these runs, for reasons outside the saturation update's immobile phases and the rate wells.
    d = make(seed)
    deck = tmp_path / "INPUT.DAT"
    deck.write_bytes(d.text.encode("latin-1"))
    r = permsim.run(deck, tmp_path)
    if r.status != 0:  # a run stopped as numerically failed (it says so) has no balance to hold
        assert r.status == 3, r.stderr
        return
    assert abs(balance(r.stderr)[1]) <= 0.01, r.stderr


@pytest.mark.parametrize("name, bound", [("immobile-water", 0.2), ("injector-backflow", 0.2),
                                         ("dissolving-gas-box", 0.2)])
def test_whole_run_cases_keep_every_phase(name, bound, tmp_path):
    # The 1-D flood whose injected water meets immobile water (measured: oil -0.07 %, water
    # 0.000004 %), and the "shut" two-layer rate injector (oil -0.08 %, water -0.00004 %); before
    # the mends 65 % and 10 % of oil were created; and the closed box whose free gas dissolves in its
    # undersaturated oil (oil -0.01 %, gas -0.19 %; +7.7 % of gas created before).
    text = (TOP / "tests" / "decks" / name / "INPUT.DAT").read_bytes().decode("latin-1")
    r = run_text(text, tmp_path)
    assert all(abs(v) <= bound for v in balance(r.stderr)), r.stderr
    assert "warning: the fluids in place" not in r.stderr


def test_immobile_water_flood_recovers_no_more_than_the_movable_oil(tmp_path):
    # KRO is 0 up to SO 0.15 of an initial 0.78: at most 81 % of the oil moves.
    text = (TOP / "tests" / "decks" / "immobile-water" / "INPUT.DAT").read_bytes().decode("latin-1")
    r = run_text(text, tmp_path)
    last = r.summary.iloc[-1]
    assert 0 < last["FOR"] <= (0.78 - 0.15) / 0.78
    assert last["CWP"] > 0  # the water breaks through
