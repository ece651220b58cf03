"""python3 -m permsim: the command dispatch."""

from __future__ import annotations

import os
import subprocess
import sys

from conftest import TOP


def permsim_cmd(*args):
    env = dict(os.environ, PYTHONPATH=str(TOP / "python"), MPLBACKEND="Agg")
    return subprocess.run([sys.executable, "-m", "permsim", *args], capture_output=True, text=True, env=env)


def test_commands_and_usage():
    for args, status, text in [((), 2, "COMMAND"), (("--help",), 0, "plot  "), (("frobnicate",), 2, "'plot', 'study'")]:
        p = permsim_cmd(*args)
        assert p.returncode == status, (args, p.stderr)
        assert text in p.stdout + p.stderr and "study" in p.stdout + p.stderr
    p = permsim_cmd("plot")  # no summary report given
    assert p.returncode == 2 and "SUMMARY" in p.stderr
    p = permsim_cmd("study", "--help")
    assert p.returncode == 0 and "study run STUDY.toml" in p.stdout
    p = permsim_cmd("study", "run")
    assert p.returncode == 2 and "python3 -m permsim study run: error" in p.stderr


def test_one_parser_with_the_commands_its_modules_register():
    from permsim.__main__ import parser

    top = parser()
    commands = next(a for a in top._actions if a.dest == "command")
    assert sorted(commands.choices) == ["plot", "study"]
    assert commands.choices["study"].get_default("func").__module__ == "permsim.study.cli"
    assert commands.choices["plot"].get_default("func").__module__ == "permsim.plot"


def test_an_interpreter_without_the_packages_is_told_which_has_them():
    # python3 first on PATH may lack Debian's numpy and pandas: the last line says what to run
    code = "import sys; sys.modules['pandas'] = None; sys.argv = ['permsim', 'plot', 'X.SUM']; " \
           "import runpy; runpy.run_module('permsim', run_name='__main__')"
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(TOP / "python")))
    assert proc.returncode == 1
    last = proc.stderr.strip().splitlines()[-1]
    assert last == (f"ModuleNotFoundError: permsim needs pandas (Debian's python3-pandas), which "
                    f"{sys.executable} does not have: run it with /usr/bin/python3")


def test_the_chart_function_is_there_after_import_permsim(tmp_path):
    # python/README.md: permsim.plot.compare([...], output=...) after a plain "import permsim";
    # matplotlib is not loaded until a chart is drawn
    summary = TOP / "tests" / "decks" / "example-gel" / "expected" / "GEL.SUM"
    code = ("import sys, permsim; assert 'matplotlib' not in sys.modules; "
            f"fig = permsim.plot.compare([{str(summary)!r}], output={str(tmp_path / 'c.png')!r}); "
            "print(type(fig).__name__)")
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(TOP / "python")))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "Figure"
    assert (tmp_path / "c.png").read_bytes()[:4] == b"\x89PNG"
