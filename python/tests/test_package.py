"""The package as a user installs it: pip into a virtual environment, cmake --install into a
prefix; temporary run folders removed on request; the time of the state a chemical map holds."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import permsim

TOP = Path(__file__).resolve().parents[2]
WATERFLOOD = TOP / "examples" / "waterflood" / "INPUT.DAT"
MULTIGRID = TOP / "tests" / "decks" / "multigrid-waterflood" / "INPUT.DAT"
CHECK = """
import sys, permsim
r = permsim.run(sys.argv[1], keep=False)
print(permsim.__file__)
print(permsim.find_program())
print(r.status, len(r.summary), r.folder.exists())
"""


def clean_environment(**extra):
    """The environment of a user's shell: no PYTHONPATH or PERMSIM, a PATH without the build."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PERMSIM")}
    env["PATH"] = "/usr/local/bin:/usr/bin:/bin"
    env.update(extra)
    return env


def build_folder():
    program = permsim.find_program()
    folder = program.parent
    if not (folder / "CMakeCache.txt").exists():
        pytest.skip(f"{program} is not in a CMake build folder")
    return folder


def test_cmake_install_gives_the_programs_the_module_and_the_package(tmp_path):
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", str(build_folder()), "--prefix", str(prefix)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    for name in ("permsim", "permsum", "runbegincal", "runfinishcal", "runbeginclock", "runfinishclock"):
        assert os.access(prefix / "bin" / name, os.X_OK), name
    assert (prefix / "lib" / "permsim" / "permsim_pfmg.so").is_file()
    site = prefix / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "dist-packages"
    assert (site / "permsim" / "study" / "cli.py").is_file() and (site / "permsim" / "_installed.py").is_file()
    # From another folder, with the prefix's packages where the system python3 finds those of
    # /usr/local: the package finds the installed permsim.
    away = tmp_path / "elsewhere"
    away.mkdir()
    env = clean_environment(PYTHONPATH=str(site))
    done = subprocess.run(["/usr/bin/python3", "-c", CHECK, str(WATERFLOOD)], cwd=away, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    package, program, outcome = done.stdout.splitlines()
    assert Path(package).is_relative_to(site) and program == str(prefix / "bin" / "permsim")
    assert outcome.split()[0] == "0" and outcome.split()[2] == "False"
    done = subprocess.run(["/usr/bin/python3", "-m", "permsim", "--help"], cwd=away, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0 and "study" in done.stdout
    # The installed permsim loads the multigrid module it was installed with (METHOD 4).
    run = tmp_path / "multigrid"
    run.mkdir()
    shutil.copy(MULTIGRID, run / "INPUT.DAT")
    done = subprocess.run([str(prefix / "bin" / "permsim")], cwd=run, capture_output=True, text=True,
                          env=clean_environment(LD_DEBUG="files"))
    assert done.returncode == 0, done.stderr[-2000:]
    # the dynamic loader's account: the module's initialisation ran from the prefix, not the build
    started = [line for line in done.stderr.splitlines() if "calling init:" in line and "permsim_pfmg.so" in line]
    assert len(started) == 1 and started[0].endswith(str(prefix / "bin" / ".." / "lib" / "permsim" /
                                                         "permsim_pfmg.so")), started


def test_pip_installs_into_a_venv_without_an_index(tmp_path):
    source = tmp_path / "source"
    ignore = shutil.ignore_patterns("tests", "__pycache__", "build", "*.egg-info")
    shutil.copytree(TOP / "python", source, ignore=ignore)
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True)
    done = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", str(source)],
                          capture_output=True, text=True, cwd=tmp_path,
                          env=clean_environment(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1"))
    assert done.returncode == 0, done.stdout + done.stderr
    away = tmp_path / "elsewhere"
    away.mkdir()
    done = subprocess.run([str(venv / "bin" / "python"), "-c", CHECK, str(WATERFLOOD)], cwd=away,
                          env=clean_environment(PERMSIM=str(permsim.find_program())), capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    package, program, outcome = done.stdout.splitlines()
    assert Path(package).is_relative_to(venv) and outcome.split()[0] == "0" and int(outcome.split()[1]) > 50
    done = subprocess.run([str(venv / "bin" / "python"), "-m", "permsim", "study", "--help"], cwd=away,
                          env=clean_environment(), capture_output=True, text=True)
    assert done.returncode == 0 and "gather" in done.stdout


def test_a_temporary_run_folder_goes_when_asked():
    kept = permsim.run(WATERFLOOD)
    assert kept.folder.is_dir()
    kept.remove()
    assert not kept.folder.exists()
    gone = permsim.run(WATERFLOOD, keep=False)
    assert not gone.folder.exists() and gone.ok and len(gone.summary) > 0
    with permsim.run(WATERFLOOD) as run:
        assert run.summary_report.is_file()
        folder = run.folder
    assert not folder.exists()


def test_a_given_run_folder_stays(tmp_path):
    with permsim.run(WATERFLOOD, tmp_path / "mine", keep=False) as run:
        pass
    assert run.folder.is_dir() and (run.folder / "INPUT.DAT").is_file()


def test_a_chemical_map_has_the_time_of_its_state_beside_the_printed_time(tmp_path):
    run = permsim.run(TOP / "examples" / "gel" / "INPUT.DAT", tmp_path / "gel")
    maps = permsim.read_chem_maps(run.chem_report)
    wells = permsim.read_wells(run.main_report)
    ends = np.array(sorted(set(wells["ETI"])))
    for q in maps:
        printed, state = maps.times[q], maps.state_times[q]
        assert len(state) == len(printed) and np.all(state > printed)
        for t, s in zip(printed, state):   # the end of the step that starts at the printed time
            assert s == ends[np.searchsorted(ends, t + 1e-3)]
    assert (maps.times["GEL"][0], maps.state_times["GEL"][0]) == (20.0, 25.0)
    (tmp_path / "alone").mkdir()   # without its deck and main report beside: not known
    shutil.copy(run.chem_report, tmp_path / "alone")
    alone = permsim.read_chem_maps(tmp_path / "alone" / run.chem_report.name, grid=(5, 5, 1))
    assert np.isnan(alone.state_times["GEL"]).all()
