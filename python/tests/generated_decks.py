"""Decks made from a seed for the conservation tests: grids of one to a few hundred blocks in one to
three dimensions, saturation tables with immobile ranges of water and oil, dead or live oil, gas
that re-dissolves, and wells of every kind (multi-layer rate injectors among them)."""

from __future__ import annotations

import random
from dataclasses import dataclass, field

# Well kinds: rate producer and injectors, explicit and implicit pressure-specified ones.
KINDS = (1, 2, 3, -1, -2, -3, -11, -12, -13)


@dataclass
class Deck:
    text: str
    soi: float              # initial oil saturation (every block)
    sor: float              # largest oil saturation at which oil is immobile
    wells: list = field(default_factory=list)  # kinds
    live: bool = True       # oil with dissolved gas


def _sat_table(rng, swc, sorw):
    """Rows SAT KRO KRW KRG PCOW PCGO: water immobile up to swc, oil up to sorw, gas up to 0.05."""
    rows = []
    for s in [0.0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0]:
        kro = 0.0 if s <= sorw else ((s - sorw) / (1 - sorw)) ** 2
        krw = 0.0 if s <= swc else 0.6 * ((s - swc) / (1 - swc)) ** 2
        krg = 0.0 if s <= 0.05 else 0.9 * ((s - 0.05) / 0.95) ** 1.5
        pcow = round(rng.choice([0.0, 3.0]) * (1 - s), 3)
        rows.append(f"{s:.2f} {kro:.4f} {krw:.4f} {krg:.4f} {pcow} 0.0")
    rows.append("1.10 1.0 0.6 0.9 0.0 0.0")
    return rows


def make(seed: int, closed: bool = False, free_gas: bool = True, tol: float = 0.001) -> Deck:
    """The deck of a seed. closed: no wells. free_gas False: no free gas at the start, the oil well
    above its bubble point, and no gas injected (only oil and water flow)."""
    rng = random.Random(seed)
    dims = rng.choice([(rng.randint(3, 30), 1, 1), (rng.randint(2, 10), rng.randint(2, 10), 1),
                       (rng.randint(2, 8), rng.randint(2, 8), rng.randint(2, 3))])
    ii, jj, kk = dims
    live = rng.random() < 0.7
    swc = rng.choice([0.1, 0.2, 0.25])
    sorw = rng.choice([0.15, 0.25, 0.3])
    sw_init = round(swc - rng.choice([0.0, 0.03]), 2)
    sg_init = rng.choice([0.0, 0.0, 0.1, 0.25]) if live and free_gas else 0.0
    soi = round(1 - sw_init - sg_init, 2)
    pres = rng.choice([2500.0, 3000.0, 3500.0])
    # Free gas only where the oil is saturated; undersaturated oil meets gas only when gas is injected.
    if not live:
        pb = 14.7
    elif sg_init > 0:
        pb = pres + 200
    else:
        pb = rng.choice([pres - 500, pres + 200]) if free_gas else pres - 1500
    dx, dy = rng.choice([100., 200., 400.]), rng.choice([100., 200., 400.])
    dz = [rng.choice([10., 20., 30.]) for _ in range(kk)]
    phi = [rng.choice([0.15, 0.2, 0.25]) for _ in range(kk)]
    # Pore volume in barrels; the wells' rates move about 0.02 % of it a day.
    pv = sum(ii * jj * dx * dy * z * f for z, f in zip(dz, phi)) / 5.615
    rate = round(max(0.5, pv * 0.0002), 1)
    lines = ["GEN.OUT", "GEN.SUM", "GEN.CHM", f"GENERATED DECK {seed}", f"{ii} {jj} {kk}",
             "IGEL", "0", "DXOPT DYOPT DZOPT", "-1 -1 0", f"{dx}", f"{dy}", " ".join(str(z) for z in dz),
             "NDXMOD NDYMOD NDZMOD MODPRT", "0 0 0 0", "ELOPT", "0", "6000.", "PHIOPT KXOPT KYOPT KZOPT",
             "0 0 0 0", " ".join(str(f) for f in phi)]
    perms = [rng.choice([20., 100., 300.]) for _ in range(kk)]
    lines += [" ".join(str(p) for p in perms)] * 2 + [" ".join(str(p / 10) for p in perms)]
    lines += ["NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT", "0 0 0 0 0", "NTXMOD NTYMOD NTZMOD MODPRT", "0 0 0 0",
              "SAT KRO KRW KRG PCOW PCGO"] + _sat_table(rng, swc, sorw)
    lines += ["PBINIT MUOSLP BOSLP RSOSLP PTMAX PBSW", f"{pb} 0.00005 -0.00001 0.0 6000. {rng.choice([0, 0, 1])}",
              "POIL MUO BO RSO"]
    for p in (14.7, 1000., 2000., 3000., 4000., 6000.):
        rs = (5 + 0.25 * p) if live else 0.0
        bo = (1.05 + 0.00012 * p) if live else (1.02 - 0.000002 * p)
        lines.append(f"{p} {1.5 - 0.0001 * p:.4f} {bo:.5f} {rs:.2f}")
    lines += ["PWAT MUW BW RSW", "14.7 0.5 1.02 0.", "6000. 0.5 1.00 0.", "PGAS MUG BG CR"]
    for p, bg in ((14.7, 0.97), (1000., 0.016), (2000., 0.0079), (3000., 0.0055), (4000., 0.0045), (6000., 0.0035)):
        lines.append(f"{p} {0.012 + 0.000002 * p:.5f} {bg} 4.0E-6")
    lines += ["RHOSCO RHOSCW RHOSCG RHOROCK", "53.0 62.4 0.06 165.", "PINIOPT SINIOPT", "2 0",
              " ".join(f"{pres + 5 * k:.1f}" for k in range(kk)), f"{soi} {sw_init} 0.",
              "INTLSOR INTMAT INTARR ITRAN IDEBUG", "0 0 0 0 0",
              "NMAX FACINC FACDEC TMAX WORMAX GORMAX PAVGMIN PAVGMAX",
              # Steps of a fixed size: a repeated step starts from the formation volume factors and
              # pore volumes of the attempt it discards, which is no part of what is tested here.
              f"3000 1.0 1.0 {rng.choice([100., 300., 600.])} 0. 1.E9 50. 20000.",
              "METHOD MITR OMEGA TOL TOL1 DSMAX DPMAX", f"2 2000 1.6 {tol} 0. 0.1 500.", "SUMMARY INTERVAL", "0."]
    wells = []
    if closed:
        lines += ["0 3000 0 0 0 0 0 0 0 0 0. 0", "1. 0.1 1. 0. 0. 0."]
    else:
        step = rng.choice([0.25, 0.5, 1.])
        lines += ["1 3000 0 0 0 0 0 0 0 0 0. 0", f"{step} 0.01 {step} 0. 0. 0.", "WELLS"]
        # Each well in a column of its own (two wells in one block share its source terms).
        columns = rng.sample([(i, j) for i in range(1, ii + 1) for j in range(1, jj + 1)], min(ii * jj, 4))
        count = rng.randint(1, len(columns))
        entries = []
        for n in range(count):
            # Gas is injected only where it can dissolve, and only when free gas is wanted.
            kind = rng.choice([k for k in KINDS if (free_gas and live) or k not in (3, -3, -13)])
            i, j = columns[n]
            top = rng.randint(1, kk)
            layers = rng.randint(1, kk - top + 1)
            if kind in (2, 3) and kk > 1:  # multi-layer rate injectors
                top, layers = 1, kk
            # Rate gas injectors take QGSP in reservoir barrels (1000 x QGSP / BG SCF/D).
            q = {1: (rate if free_gas else rate * 0.2, 0., 0.), 2: (0., -rate, 0.),
                 3: (0., 0., -round(rate * 0.0055, 3))}.get(kind, (0., 0., 0.))
            bhfp = {1: 500., -1: pres - 200, -11: pres - 200, -2: pres + 200, -12: pres + 200,
                    -3: pres + 100, -13: pres + 100}.get(kind, 6000.)
            entries.append(f"W{n + 1}")
            entries.append(f"{i} {j} {top} {layers} {kind} {q[0]} {q[1]} {q[2]} 0.")
            entries += [f"0.3 0. {bhfp}"] * layers
            wells.append(kind)
        lines += [str(count)] + entries
    return Deck("\r\n".join(lines) + "\r\n", soi, sorw, wells, live)
