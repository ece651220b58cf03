"""The study file's choices beyond the cases: [results] (times, wells, own results), [observations],
the threads of a case and a time limit per case. Checked when the study file is read, each fault
naming its line."""
import re
from pathlib import Path

from . import distributions, expr

RESULT_KEYS = {"times", "wells", "expressions", "constants"}
OBSERVATION_KEYS = {"file", "best"}
DEFAULT_BEST = 5
MAX_THREADS = 1024
TIME_UNITS = {"s": 1, "m": 60, "h": 3600, "d": 86400}


def _error(where, text, table, key, message):
    from .studyfile import StudyError   # studyfile reads this module
    number = distributions.line_of(text, table, key) if table is not None else _top_line(text, key)
    return StudyError(f"{where}, line {number}: {message}" if number else f"{where}: {message}")


def _top_line(text, key):
    for number, line in enumerate(text.splitlines(), start=1):
        if line.lstrip().startswith("["):
            return 0
        if re.match(rf"^\s*{re.escape(key)}\s*=", line):
            return number
    return 0


def time_limit_seconds(value):
    """Seconds of a time limit: "30m", "2h", "90s", "1d", "1:30:00", "45" (minutes, as Slurm's --time),
    or a number of minutes. None when it is not one."""
    if isinstance(value, bool):
        return None
    if isinstance(value, (int, float)):
        return float(value) * 60 if value > 0 else None
    if not isinstance(value, str):
        return None
    text = value.strip()
    match = re.fullmatch(r"(\d+(?:\.\d+)?)\s*([smhd])", text)
    if match:
        seconds = float(match.group(1)) * TIME_UNITS[match.group(2)]
        return seconds if seconds > 0 else None
    match = re.fullmatch(r"(?:(\d+)-)?(\d+)(?::(\d+))?(?::(\d+))?", text)
    if match:
        days, first, second, third = match.groups()
        parts = [int(p) for p in (first, second, third) if p is not None]
        if len(parts) == 1 and days is None:
            seconds = parts[0] * 60                          # minutes
        elif len(parts) == 1:
            seconds = parts[0] * 3600                        # days-hours
        elif len(parts) == 2:
            seconds = (parts[0] * 60 + parts[1]) if days is None else (parts[0] * 3600 + parts[1] * 60)
        else:
            seconds = parts[0] * 3600 + parts[1] * 60 + parts[2]
        seconds += int(days or 0) * 86400
        return float(seconds) if seconds > 0 else None
    return None


def load(data, where, text, study):
    """The options of a study file's data (a dict from its TOML): threads, time_limit, results,
    observations."""
    out = {"threads": 1, "time_limit": None, "times": [], "wells": False, "expressions": {},
           "constants": {}, "observations": None, "best": DEFAULT_BEST}
    threads = data.get("threads", 1)
    if isinstance(threads, bool) or not isinstance(threads, int) or not 1 <= threads <= MAX_THREADS:
        raise _error(where, text, None, "threads", f"threads = {threads!r}: the threads of a case are a whole "
                     f"number from 1 to {MAX_THREADS}")
    out["threads"] = threads
    if "time_limit" in data:
        seconds = time_limit_seconds(data["time_limit"])
        if seconds is None:
            raise _error(where, text, None, "time_limit", f"time_limit = {data['time_limit']!r}: give a time "
                         "such as \"30m\", \"2h\", \"90s\" or \"1:30:00\"")
        out["time_limit"] = seconds
        out["time_limit_text"] = str(data["time_limit"])
    results = data.get("results", {})
    if not isinstance(results, dict):
        raise _error(where, text, None, "results", "[results] must be a table")
    unknown = set(results) - RESULT_KEYS
    if unknown:
        raise _error(where, text, "results", None, f"[results] has unknown keys: {', '.join(sorted(unknown))} "
                     f"(known: {', '.join(sorted(RESULT_KEYS))})")
    times = results.get("times", [])
    if not isinstance(times, list) or any(isinstance(t, bool) or not isinstance(t, (int, float)) or t < 0
                                          for t in times):
        raise _error(where, text, "results", "times", "times must be a list of days, such as [365, 730, 1500]")
    out["times"] = sorted(set(times))
    wells = results.get("wells", False)
    if not isinstance(wells, bool):
        raise _error(where, text, "results", "wells", "wells = true puts each well's results in results.csv")
    out["wells"] = wells
    constants = results.get("constants", {})
    if not isinstance(constants, dict):
        raise _error(where, text, "results", "constants", "[results.constants] must be a table of NAME = number")
    for name, value in constants.items():
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise _error(where, text, "results.constants", name, f"constant {name} = {value!r} is not a number")
        if name in study.names or name in study.derived:
            raise _error(where, text, "results.constants", name, f"constant {name} has the name of a parameter")
    out["constants"] = dict(constants)
    expressions = results.get("expressions", {})
    if not isinstance(expressions, dict):
        raise _error(where, text, "results", "expressions",
                     "[results.expressions] must be a table of NAME = \"expression\"")
    for name, formula in expressions.items():
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            raise _error(where, text, "results.expressions", name, f"{name!r} is not a result name")
        try:
            out["expressions"][name] = (formula, expr.parse(formula))
        except expr.ExprError as err:
            raise _error(where, text, "results.expressions", name, f"result {name} = {formula!r}: {err}") from None
    observations = data.get("observations")
    if observations is not None:
        if not isinstance(observations, dict) or not isinstance(observations.get("file"), str):
            raise _error(where, text, None, "observations", "[observations] needs file = \"OBSERVED.csv\"")
        unknown = set(observations) - OBSERVATION_KEYS
        if unknown:
            raise _error(where, text, "observations", None,
                         f"[observations] has unknown keys: {', '.join(sorted(unknown))}")
        best = observations.get("best", DEFAULT_BEST)
        if isinstance(best, bool) or not isinstance(best, int) or best < 1:
            raise _error(where, text, "observations", "best", "best must be a whole number of at least 1")
        from . import observations as observed
        path = (Path(where).parent / observations["file"]).resolve()
        try:
            out["observations"] = observed.read(path)
        except observed.ObservationError as err:
            raise _error(where, text, "observations", "file", str(err)) from None
        out["best"] = best
    out["given"] = "results" in data
    from . import results as gathered
    gathered.check_expressions(study, out, where, text)
    return out
