"""python3 -m permsim COMMAND ...

    plot SUMMARY... -o chart.png   several summary reports in one chart
    study ...                      a study of many runs (python3 -m permsim study --help)

One parser; each command's module registers its own subcommand (add_parser) and the function
that carries it out (set as the subcommand's `func`).
"""

from __future__ import annotations

import argparse
import sys

DESCRIPTION = "Run, read and compare permsim runs."


def parser() -> argparse.ArgumentParser:
    from . import plot
    from .study import cli

    top = argparse.ArgumentParser(prog="python3 -m permsim", description=DESCRIPTION)
    commands = top.add_subparsers(dest="command", metavar="COMMAND", required=True)
    plot.add_parser(commands)
    cli.add_parser(commands)
    return top


def main(argv: list[str] | None = None) -> int:
    argv = list(sys.argv[1:] if argv is None else argv)
    top = parser()
    if not argv:   # the commands, not only the usage line
        top.print_help(sys.stderr)
        return 2
    args = top.parse_args(argv)
    return args.func(args)


if __name__ == "__main__":
    sys.exit(main())
