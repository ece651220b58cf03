"""python3 -m permsim COMMAND ...

    plot SUMMARY... -o chart.png   several summary reports in one chart
    study ...                      a study of many runs (python3 -m permsim study --help)
"""

from __future__ import annotations

import sys

USAGE = """usage: python3 -m permsim COMMAND [ARGS...]

commands:
  plot SUMMARY... [-o chart.png]  draw several summary reports in one chart, one colour per case
  study ...                       run and compare a study of many cases (study --help)
"""


def _study(argv: list[str]) -> int:
    try:
        from .study import cli
    except ModuleNotFoundError as e:
        if e.name in ("permsim.study", "permsim.study.cli"):
            print("permsim study: the study commands (permsim/study/cli.py) are not part of this "
                  "checkout yet", file=sys.stderr)
            return 2
        raise
    return cli.main(argv)


def main(argv: list[str] | None = None) -> int:
    args = list(sys.argv[1:] if argv is None else argv)
    if not args or args[0] in ("-h", "--help", "help"):
        print(USAGE, end="", file=sys.stdout if args else sys.stderr)
        return 0 if args else 2
    command, rest = args[0], args[1:]
    if command == "plot":
        from . import plot

        return plot.main(rest)
    if command == "study":
        return _study(rest)
    print(f"permsim: unknown command {command!r}\n\n{USAGE}", end="", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
