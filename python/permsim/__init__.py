"""Reading, running and charting permsim runs from Python.

    >>> import permsim
    >>> run = permsim.run("examples/waterflood/INPUT.DAT")
    >>> run.summary[["ETI", "OPR", "WOR"]].tail()

read_summary   the summary report as a DataFrame (units in df.attrs["units"])
read_wells     the well reports of the main report, one row per step, well and layer
read_maps      the maps of the main report, arrays indexed (time, K, J, I)
read_chem_maps the maps of the chemical report, arrays indexed (time, K, J, I)
run            runs permsim on a deck in a fresh folder (keep=False, or a with block, removes it)
find_program   where that permsim is

`python3 -m permsim plot SUMMARY... -o chart.png` draws several summary reports in one chart.
"""

import sys as _sys

try:
    import numpy as _numpy
    import pandas as _pandas
    del _numpy, _pandas
except ModuleNotFoundError as _missing:
    # Another python3 first on PATH often lacks Debian's packages: say which interpreter has them.
    raise ModuleNotFoundError(
        f"permsim needs {_missing.name} (Debian's python3-{_missing.name}), which {_sys.executable} "
        "does not have: run it with /usr/bin/python3", name=_missing.name) from None

from .reports import COMPONENTS, Maps, read_chem_maps, read_maps, read_summary, read_wells
from .runner import RunResult, find_program, run
from . import plot  # permsim.plot.compare; matplotlib itself is loaded at the first chart

__all__ = [
    "COMPONENTS",
    "Maps",
    "RunResult",
    "find_program",
    "plot",
    "read_chem_maps",
    "read_maps",
    "read_summary",
    "read_wells",
    "run",
]
