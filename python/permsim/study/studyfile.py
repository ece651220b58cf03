"""The study file: the template deck, its placeholders and the cases made from the parameters."""
import csv
import io
import itertools
import math
import random
import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

PLACEHOLDER = re.compile(r"\{\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*\}\}")
# A number as the deck's free format reads it: sign, digits with an optional point, optional exponent.
DECK_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([EeDd][+-]?\d+|[+-]\d+)?")
MAX_NUMBER_DIGITS = 30  # sign and digits the deck reader accepts in one number
KNOWN_KEYS = {"deck", "table", "parameters", "sample", "slurm", "gather"}
# The longest value a parameter may take: the manifest and the gathered tables are read back with
# the csv module, whose fields hold at most this many characters.
MAX_VALUE_CHARS = 100_000
MAX_CASES = 100_000   # cases a study may hold (each a folder and a deck in memory)


class StudyError(Exception):
    """A fault in the study file or its template: the study cannot be made."""


@dataclass
class Case:
    """One run of the study: its id (the folder name), its parameter values and its deck."""
    id: str
    values: dict            # parameter name -> value (number or text) as given
    deck: str = ""          # the substituted deck text ("" when it could not be made)
    problem: str = ""       # why the deck could not be made, or ""


@dataclass
class Study:
    path: Path              # the study file
    folder: Path            # STUDY/ beside it
    template_path: Path
    template: str
    names: list             # parameter names in case-table order
    cases: list
    slurm: dict = field(default_factory=dict)
    gather: dict = field(default_factory=dict)
    warnings: list = field(default_factory=list)
    log_scale: set = field(default_factory=set)   # parameters sampled on a log scale


def format_value(value):
    """The text a value takes in the deck. Numbers follow the free format: reals in the shortest
    form that reads back to the same value, exponent written E; texts unchanged."""
    if isinstance(value, bool):
        raise ValueError(f"{value!r} is neither a number nor a text")
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError(f"{value!r} cannot be written as a deck number")
        text = repr(value).replace("e", "E")
        if "E" in text:
            mantissa, exponent = text.split("E")
            text = mantissa + "E" + exponent.lstrip("+")
        return text
    if isinstance(value, str):
        return value
    raise ValueError(f"{value!r} is neither a number nor a text")


def check_deck_number(text):
    """A problem with a numeric text as the deck reader would see it, or ''."""
    match = DECK_NUMBER.fullmatch(text)
    if not match:
        return ""  # not a number: a text value, left to the deck reader
    digits = sum(ch.isdigit() for ch in match.group(1)) + (1 if text[:1] in "+-" else 0)
    if digits > MAX_NUMBER_DIGITS:
        return f"{text} has more than {MAX_NUMBER_DIGITS} digits, more than a deck number may hold"
    return ""


def placeholders(template):
    """(name, line number) of every placeholder of the template, in order."""
    found = []
    for number, line in enumerate(template.split("\n"), start=1):
        for match in PLACEHOLDER.finditer(line):
            found.append((match.group(1), number))
    return found


def malformed(template):
    """(text, line number) of the first double brace of the template that is not part of a
    placeholder ({{P-INJ}}, {{PINJ}, {{}}), or None. Left in, it would fail every case's deck."""
    for number, line in enumerate(template.split("\n"), start=1):
        rest = PLACEHOLDER.sub(" ", line)
        found = re.search(r"\S*(\{\{|\}\})\S*", rest)
        if found:
            return found.group(0), number
    return None


def substitute(template, values):
    """The deck with every placeholder replaced by its value's text. Raises ValueError naming the
    parameter of a value that cannot be written."""
    def replace(match):
        name = match.group(1)
        try:
            text = format_value(values[name])
        except ValueError as err:
            raise ValueError(f"{name} = {err}") from None
        problem = check_deck_number(text)
        if problem:
            raise ValueError(f"{name} = {problem}")
        return text.encode("utf-8").decode("latin-1")  # a text's UTF-8 bytes, in the Latin-1 deck
    return PLACEHOLDER.sub(replace, template)


def _lists(parameters, where):
    """The parameters table as lists of values (a single value is a list of one)."""
    lists = {}
    for name, value in parameters.items():
        values = value if isinstance(value, list) else [value]
        if not values:
            raise StudyError(f"{where}: parameter {name} has an empty list of values")
        for v in values:
            if isinstance(v, (bool, dict, list)) or not isinstance(v, (int, float, str)):
                raise StudyError(f"{where}: parameter {name}: {v!r} is neither a number nor a text")
        lists[name] = values
    return lists


def _table(path, where):
    """The rows of a CSV table of cases: a header of parameter names, one case a row."""
    from .safefs import read_input
    data = read_input(path, where, "table of cases")
    # utf-8-sig: a spreadsheet's "CSV UTF-8" starts with a byte-order mark, which is skipped
    try:
        reader = csv.reader(io.StringIO(data.decode("utf-8-sig"), newline=""))
        rows = [(reader.line_num, r) for r in reader if any(cell.strip() for cell in r)]
    except csv.Error as err:
        raise StudyError(f"{path}: not a CSV table of cases: {err}") from None
    except UnicodeDecodeError as err:
        raise StudyError(f"{where}: the table of cases {path} is not UTF-8 text ({err.reason} at byte "
                         f"{err.start}): save it as CSV UTF-8") from None
    if not rows:
        raise StudyError(f"{where}: the table of cases {path} is empty")
    heading_line, heading = rows[0]
    header = [h.strip() for h in heading]
    for h in header:
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", h):
            raise StudyError(f"{path}, line {heading_line}: {h!r} is not a parameter name")
    cases = []
    for number, row in rows[1:]:
        if len(row) != len(header):
            raise StudyError(f"{path}, line {number}: {len(row)} values for {len(header)} parameters")
        values = {}
        for name, cell in zip(header, row):
            cell = cell.strip()
            if cell == "":
                raise StudyError(f"{path}, line {number}: no value for {name}")
            values[name] = cell
        cases.append(values)
    if not cases:
        raise StudyError(f"{where}: the table of cases {path} has no rows")
    return header, cases


def _range(name, spec, where):
    """(low, high, log scale, integer) of one sampled range: [low, high] or {low, high, scale}."""
    scale = "linear"
    if isinstance(spec, dict):
        unknown = set(spec) - {"low", "high", "scale"}
        if unknown or "low" not in spec or "high" not in spec:
            raise StudyError(f"{where}: range {name} needs low and high (and optionally scale)")
        low, high, scale = spec["low"], spec["high"], spec.get("scale", "linear")
    elif isinstance(spec, list) and len(spec) == 2:
        low, high = spec
    else:
        raise StudyError(f"{where}: range {name} must be [low, high] or {{ low = , high = }}")
    for v in (low, high):
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            raise StudyError(f"{where}: range {name}: {v!r} is not a number")
    if not low < high:
        raise StudyError(f"{where}: range {name}: low {low} is not below high {high}")
    if scale not in ("linear", "log"):
        raise StudyError(f"{where}: range {name}: scale must be \"linear\" or \"log\"")
    if scale == "log" and low <= 0:
        raise StudyError(f"{where}: range {name}: a log scale needs a positive low end")
    return low, high, scale == "log", isinstance(low, int) and isinstance(high, int)


def latin_hypercube(ranges, count, seed):
    """count points of the ranges: each range cut in count equal strata, one point in each, the
    strata of the parameters paired at random. The same seed gives the same points."""
    rng = random.Random(seed)
    columns = {}
    for name, (low, high, log, integer) in ranges.items():
        strata = list(range(count))
        rng.shuffle(strata)
        column = []
        for s in strata:
            u = (s + rng.random()) / count
            if log:
                v = math.exp(math.log(low) + u * (math.log(high) - math.log(low)))
            else:
                v = low + u * (high - low)
            if integer and log:  # strata of equal ratio over [low, high + 1), whole numbers
                v = min(high, int(math.floor(math.exp(math.log(low) + u * (math.log(high + 1) - math.log(low))))))
            elif integer:
                v = min(high, int(math.floor(low + u * (high - low + 1))))
            else:
                v = float(f"{v:.6g}")  # six significant digits: readable decks, single precision anyway
            column.append(v)
        columns[name] = column
    return [{name: columns[name][i] for name in ranges} for i in range(count)]


def _sample(sample, where):
    if not isinstance(sample, dict):
        raise StudyError(f"{where}: [sample] must be a table")
    unknown = set(sample) - {"count", "seed", "ranges"}
    if unknown:
        raise StudyError(f"{where}: [sample] has unknown keys: {', '.join(sorted(unknown))}")
    count, seed, ranges = sample.get("count"), sample.get("seed"), sample.get("ranges")
    if isinstance(count, bool) or not isinstance(count, int) or not 1 <= count <= MAX_CASES:
        raise StudyError(f"{where}: [sample] needs count, a whole number from 1 to {MAX_CASES}")
    if isinstance(seed, bool) or not isinstance(seed, int):
        raise StudyError(f"{where}: [sample] needs seed, a whole number (the same seed gives the same cases)")
    if not isinstance(ranges, dict) or not ranges:
        raise StudyError(f"{where}: [sample.ranges] must give at least one range")
    parsed = {name: _range(name, spec, where) for name, spec in ranges.items()}
    return list(parsed), latin_hypercube(parsed, count, seed), {n for n, r in parsed.items() if r[2]}


def reserved_names():
    """Names a parameter may not take: the columns the manifest and the gathered tables give
    the case and its results (a parameter of the same name would stand in their place)."""
    from . import gather, manifest
    from ..reports import SUMMARY_COLUMNS
    names = ["case"] + list(manifest.FIXED_COLUMNS) + list(gather.UNITS)
    names += [column[0] for column in SUMMARY_COLUMNS]
    return names


def check_names_and_values(names, rows, where):
    """Refuses a parameter named as a column of the tool's own, and a value too long for its tables."""
    reserved = [n for n in names if n in set(reserved_names())]
    if reserved:
        raise StudyError(f"{where}: {', '.join(reserved)}: the name of a column of the study's tables; "
                         "give the parameter another name")
    for values in rows:
        for name, value in values.items():
            if isinstance(value, str) and len(value) > MAX_VALUE_CHARS:
                raise StudyError(f"{where}: parameter {name}: a text of {len(value)} characters, more than "
                                 f"the {MAX_VALUE_CHARS} a value may hold")


def _beside(path, name, key, where):
    """The file a study file names, relative to the study file's folder."""
    if not name or "\0" in name:
        raise StudyError(f"{where}: {key} = {name!r} is not a file name")
    return (path.parent / name).resolve()


def _read_toml(path, where):
    from .safefs import read_input
    data = read_input(path, where, "study file")
    try:
        return tomllib.loads(data.decode("utf-8"))
    except UnicodeDecodeError as err:
        raise StudyError(f"{where}: not UTF-8 text ({err.reason} at byte {err.start}): a study file is "
                         "TOML, written in UTF-8") from None
    except tomllib.TOMLDecodeError as err:
        raise StudyError(f"{where}: {err}") from None


def case_id(index, count):
    return f"{index:0{max(4, len(str(count)))}d}"


def load(path):
    """Reads a study file and makes its cases (decks substituted, not yet written)."""
    path = Path(path)
    where = str(path)
    if path.suffix != ".toml":
        raise StudyError(f"{where}: a study file's name ends in .toml (its folder takes the name without it)")
    data = _read_toml(path, where)
    unknown = set(data) - KNOWN_KEYS
    if unknown:
        raise StudyError(f"{where}: unknown keys: {', '.join(sorted(unknown))}")
    if not isinstance(data.get("deck"), str):
        raise StudyError(f"{where}: deck = \"FILE\" (the template deck) is missing")
    template_path = _beside(path, data["deck"], "deck", where)
    # The deck is bytes to permsim: read as Latin-1, every byte (a degree sign of an old title, or
    # UTF-8) goes into the case decks unchanged.
    from .safefs import read_input
    template = read_input(template_path, where, "template deck").decode("latin-1")
    if not template.strip():
        raise StudyError(f"{where}: the template deck {template_path} is empty")

    # Case rows of each source; the cases are every table row, with every sample point, with every
    # combination of the lists (the last list varying fastest).
    sources = []
    names = []
    log_scale = set()
    if "table" in data:
        if not isinstance(data["table"], str):
            raise StudyError(f"{where}: table = \"FILE\" names a CSV table of cases")
        header, rows = _table(_beside(path, data["table"], "table", where), where)
        sources.append(rows)
        names += header
    if "sample" in data:
        header, rows, log_scale = _sample(data["sample"], where)
        sources.append(rows)
        names += header
    parameters = data.get("parameters", {})
    if not isinstance(parameters, dict):
        raise StudyError(f"{where}: [parameters] must be a table")
    lists = _lists(parameters, where)
    combos = [dict(zip(lists, combo)) for combo in itertools.product(*lists.values())]
    sources.append(combos)
    names += list(lists)
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        raise StudyError(f"{where}: parameters given twice: {', '.join(sorted(duplicates))}")
    if not names:
        raise StudyError(f"{where}: no parameters: give [parameters], table or [sample]")

    bad = malformed(template)
    if bad:
        raise StudyError(f"{template_path}, line {bad[1]}: {bad[0]} is not a placeholder: write {{{{NAME}}}}, "
                         "NAME of letters, digits and _")
    used = placeholders(template)
    for name, line in used:
        if name not in names:
            raise StudyError(f"{template_path}, line {line}: placeholder {{{{{name}}}}} has no value in the study")
    warnings = [f"parameter {n} does not appear in the template deck" for n in names
                if n not in {u for u, _ in used}]

    check_names_and_values(names, itertools.chain(*sources), where)
    count = math.prod(len(source) for source in sources)
    if count > MAX_CASES:
        raise StudyError(f"{where}: {count} cases, more than a study may hold ({MAX_CASES})")
    rows = [dict(itertools.chain.from_iterable(part.items() for part in parts))
            for parts in itertools.product(*sources)]
    cases = []
    for index, values in enumerate(rows, start=1):
        case = Case(case_id(index, len(rows)), values)
        try:
            case.deck = substitute(template, values)
        except ValueError as err:
            case.problem = str(err)
        cases.append(case)

    slurm, gather = data.get("slurm", {}), data.get("gather", {})
    if not isinstance(slurm, dict) or not isinstance(gather, dict):
        raise StudyError(f"{where}: [slurm] and [gather] must be tables")
    unknown = set(gather) - {"result"}
    if unknown:
        raise StudyError(f"{where}: [gather] has unknown keys: {', '.join(sorted(unknown))}")
    from .slurm import check_settings
    check_settings(slurm, where)
    return Study(path=path.resolve(), folder=path.resolve().with_suffix(""), template_path=template_path,
                 template=template, names=names, cases=cases, slurm=slurm, gather=gather,
                 warnings=warnings, log_scale=log_scale)
