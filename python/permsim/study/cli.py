"""python3 -m permsim study: make the cases of a study file, run them here or on Slurm, gather them."""
import argparse
import sys

from .. import runner
from . import gather as gathering
from . import local, slurm
from .manifest import Busy, Lock, Manifest, claim, prepare
from .studyfile import StudyError, load

USAGE = """python3 -m permsim study run STUDY.toml [--executor local|slurm] [--workers N] [--retry-failed] [--dry-run]
       python3 -m permsim study gather STUDY.toml [--result NAME] [--cross A B]
       python3 -m permsim study status STUDY.toml"""

EPILOG = """The cases go to the folder STUDY/ beside the study file (its name without .toml):
cases/NNNN/ (a deck a case and its reports), manifest.csv (the state of each case) and, once
gathered, results.csv, summaries.csv, overlay.png and tornado.png.
Exit status: 0 when every case has finished, 1 when some case failed or has not ended,
2 for a fault in the study file or the command line, 130 when stopped by Ctrl-C or SIGTERM."""


def add_parser(top):
    """Registers the study command and its own commands with the parser of python3 -m permsim."""
    parser = top.add_parser("study", prog="python3 -m permsim study", usage=USAGE, epilog=EPILOG,
                            help="run and compare a study of many cases (study --help)",
                            formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.set_defaults(func=_command)
    commands = parser.add_subparsers(dest="study_command", required=True, metavar="COMMAND",
                                     prog="python3 -m permsim study")
    run = commands.add_parser("run", help="make the cases and run those not finished yet")
    run.add_argument("study", help="the study file (.toml)")
    run.add_argument("--executor", choices=["local", "slurm"], default="local")
    run.add_argument("--workers", type=int, metavar="N",
                     help="local: runs at once (default: the cores); slurm: tasks running at once (%%M)")
    run.add_argument("--retry-failed", action="store_true", help="run the failed cases again too")
    run.add_argument("--dry-run", action="store_true",
                     help="make the cases (and the Slurm job script) without running or submitting")
    run.add_argument("--partition", help="slurm: the partition")
    run.add_argument("--time", help="slurm: the time limit of a task (as sbatch --time)")
    run.add_argument("--mem", dest="memory", help="slurm: the memory of a task (as sbatch --mem)")
    run.add_argument("--sbatch-option", dest="options", action="append", default=[], metavar="OPTION",
                     help="slurm: one more #SBATCH line, e.g. --sbatch-option=--account=geo")
    run.add_argument("--result", help="the result of the tornado chart (default: recovery)")
    gather = commands.add_parser("gather", help="gather the ended cases again")
    gather.add_argument("study")
    gather.add_argument("--result", help="the result of the tornado chart (default: recovery)")
    gather.add_argument("--cross", nargs=2, metavar=("A", "B"),
                        help="a cross-plot of result B against result A (cross-A-B.png)")
    status = commands.add_parser("status", help="count the cases by state")
    status.add_argument("study")


def _summary_line(study, manifest):
    counts = manifest.counts()
    order = ["finished", "failed", "timed-out", "interrupted", "submitted", "pending"]
    parts = [f"{counts[s]} {s}" for s in order if counts.get(s)]
    return f"{study.folder.name}: {len(study.cases)} cases: {', '.join(parts)}"


def _exit_status(manifest):
    return 0 if all(row["status"] == "finished" for row in manifest.rows.values()) else 1


def _known_result(study, name):
    from .results import WELL_RESULTS
    wells = (study.options or {}).get("wells") and name.endswith(tuple("_" + n for n, _ in WELL_RESULTS))
    return name in gathering.result_names(study) or wells


def _result(args, study):
    """The result of the tornado chart (and those of a cross-plot), checked before anything is run."""
    result = args.result or study.gather.get("result", gathering.DEFAULT_RESULT)
    known = ", ".join(gathering.result_names(study))
    if not _known_result(study, result):
        where = "--result" if args.result else f"{study.path.name}: [gather] result"
        raise StudyError(f"{where}: no result {result!r}; the results are: {known}")
    for name in getattr(args, "cross", None) or []:
        if not _known_result(study, name) and name not in study.names + study.derived:
            raise StudyError(f"--cross: no result or parameter {name!r}; the results are: {known}")
    return result


def _gather(study, manifest, result, out, cross=None):
    table, long = gathering.gather(study, manifest)
    gathering.charts(study, table, long, result, cross)
    print(f"gathered {study.folder / 'results.csv'} (tornado chart of {result})", file=out)


def _run(args, study, out):
    with Lock(study.folder):
        manifest = prepare(study)
        table = slurm.settings(study, {"partition": args.partition, "time": args.time,
                                       "memory": args.memory, "options": args.options,
                                       "max_running": args.workers if args.executor == "slurm" else None})
        if not slurm.resume(study, manifest, table, out):
            print(_summary_line(study, manifest), file=out)
            return 130
        cases = manifest.to_run(args.retry_failed)
        program = runner.find_program()
        if not cases:
            print("no case to run (use --retry-failed to run the failed and timed-out again)", file=out)
            completed = True
        elif args.executor == "slurm":
            completed = slurm.run(study, manifest, cases, program, table, args.dry_run, out)
        elif args.dry_run:
            print(f"made {slurm.cases_text(len(cases))} to run in {study.folder / 'cases'}", file=out)
            completed = True
        else:
            workers = args.workers or local.default_workers()
            completed = local.run(manifest, cases, program, max(1, workers), out)
        if not completed:
            print(_summary_line(study, manifest) + " (stopped)", file=out)
            return 130
        if not args.dry_run:
            _gather(study, manifest, args.result, out)
        print(_summary_line(study, manifest), file=out)
        return 0 if args.dry_run else _exit_status(manifest)


def _while_running(args, study, out):
    """status and gather while another study process works on the study: status reads the manifest
    (always written whole) without touching anything; gather waits for the run to end."""
    if args.command == "gather":
        print(f"permsim study: {study.folder}: a study run is working on this study; gather it when "
              "the run has ended (it gathers by itself at its end)", file=out)
        return 1
    manifest = Manifest(study)
    manifest.load()
    print(_summary_line(study, manifest) + " (a study run is working on it)", file=out)
    return _exit_status(manifest)


def main(argv=None):
    """python3 -m permsim study ARGS: the study command with the given arguments."""
    from ..__main__ import main as permsim_main
    return permsim_main(["study", *(sys.argv[1:] if argv is None else argv)])


def _command(args):
    args.command = args.study_command
    out = sys.stderr
    try:
        study = load(args.study)
        for warning in study.warnings:
            print(f"permsim study: warning: {study.path.name}: {warning}", file=out)
        if args.command != "status":
            args.result = _result(args, study)
        if args.command == "run":
            if args.workers is not None and args.workers < 1:
                raise StudyError("--workers needs a number of at least 1")
            return _run(args, study, out)
        claim(study.folder, make=False)
        if not (study.folder / "manifest.csv").exists():
            # nothing made yet: status and gather count the cases without making their folders
            manifest = Manifest(study)
            print(_summary_line(study, manifest) + " (not made yet: study run makes them)", file=out)
            return _exit_status(manifest)
        try:
            with Lock(study.folder):
                manifest = prepare(study)
                slurm.collect(manifest, study.cases, final=False)
                if args.command == "gather":
                    _gather(study, manifest, args.result, out, args.cross)
                print(_summary_line(study, manifest), file=out)
                return _exit_status(manifest)
        except Busy:
            return _while_running(args, study, out)
    except (StudyError, FileNotFoundError, ValueError) as err:
        print(f"permsim study: {err}", file=out)
        return 2
    except OSError as err:  # a folder that cannot be written, a full disk
        print(f"permsim study: {err}", file=out)
        return 1
    except KeyboardInterrupt:
        print("permsim study: stopped", file=out)
        return 130
