"""The study file: the template deck, its placeholders and the cases made from the parameters."""
import csv
import io
import itertools
import math
import re
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

from . import distributions, expr, options

PLACEHOLDER = re.compile(r"\{\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*\}\}")
# A number as the deck's free format reads it: sign, digits with an optional point, optional exponent.
DECK_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([EeDd][+-]?\d+|[+-]\d+)?")
MAX_NUMBER_DIGITS = 30  # sign and digits the deck reader accepts in one number
KNOWN_KEYS = {"deck", "table", "parameters", "sample", "slurm", "gather", "derived", "results",
              "observations", "threads", "time_limit"}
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
    derived: list = field(default_factory=list)   # derived parameter names, in the order computed
    options: dict = field(default_factory=dict)   # [results], [observations], threads, time_limit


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


def _sample(sample, where, text=""):
    if not isinstance(sample, dict):
        raise StudyError(f"{where}: [sample] must be a table")
    unknown = set(sample) - {"count", "seed", "ranges", "method"}
    if unknown:
        raise StudyError(f"{where}: [sample] has unknown keys: {', '.join(sorted(unknown))}")
    count, seed, ranges = sample.get("count"), sample.get("seed"), sample.get("ranges")
    method = sample.get("method", "latin-hypercube")
    if isinstance(count, bool) or not isinstance(count, int) or not 1 <= count <= MAX_CASES:
        raise StudyError(f"{_at(where, text, 'sample', 'count' if 'count' in sample else None)}: [sample] "
                         f"needs count, a whole number from 1 to {MAX_CASES}")
    if isinstance(seed, bool) or not isinstance(seed, int):
        raise StudyError(f"{_at(where, text, 'sample', 'seed' if 'seed' in sample else None)}: [sample] "
                         "needs seed, a whole number (the same seed gives the same cases)")
    if method not in distributions.METHODS:
        raise StudyError(f"{_at(where, text, 'sample', 'method')}: method must be one of "
                         f"{', '.join(distributions.METHODS)}")
    if not isinstance(ranges, dict) or not ranges:
        raise StudyError(f"{where}: [sample.ranges] must give at least one range")
    parsed = {}
    for name, given in ranges.items():
        try:
            parsed[name] = distributions.parse(name, given)
        except distributions.DistributionError as err:
            raise StudyError(f"{_at(where, text, 'sample.ranges', name)}: {err}") from None
    points = distributions.sample(parsed, count, seed, method)
    return list(parsed), points, {n for n, d in parsed.items() if d.log}


def _at(where, text, table, key=None):
    """The study file and the line of a key of one of its tables: "study.toml, line 12"."""
    number = distributions.line_of(text, table, key) if text else 0
    return f"{where}, line {number}" if number else where


def _derived(derived, names, where, text):
    """The derived parameters: name -> parsed expression, in the order given. Each reads the
    parameters and the derived parameters before it."""
    if not isinstance(derived, dict):
        raise StudyError(f"{where}: [derived] must be a table of NAME = \"expression\"")
    trees = {}
    for name, formula in derived.items():
        at = _at(where, text, "derived", name)
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            raise StudyError(f"{at}: {name!r} is not a parameter name")
        if name in names:
            raise StudyError(f"{at}: {name} is a parameter already; a derived parameter needs a name of its own")
        try:
            tree = expr.parse(formula)
        except expr.ExprError as err:
            raise StudyError(f"{at}: derived {name} = {formula!r}: {err}") from None
        for used in expr.names(tree):
            if used not in names and used not in trees:
                later = " (derived parameters read only those above them)" if used in derived else ""
                raise StudyError(f"{at}: derived {name}: unknown name {used}{later}")
        trees[name] = tree
    return trees


def _derive(trees, values, where, text):
    """values with the derived parameters computed; a value that cannot be is an error naming its line."""
    for name, tree in trees.items():
        try:
            value = expr.evaluate(tree, values)
            # To 12 significant digits: 100 * 0.996226 is 99.6226 in the deck, not 99.62259999999999.
            if isinstance(value, float) and math.isfinite(value):
                value = float(f"{value:.12g}")
            values[name] = value
        except expr.ExprError as err:
            shown = ", ".join(f"{n}={values[n]}" for n in expr.names(tree))
            raise StudyError(f"{_at(where, text, 'derived', name)}: derived {name} cannot be evaluated "
                             f"with {shown}: {err}") from None
    return values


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
    """(data, text) of a study file: its TOML read, and its text (for the line numbers of messages)."""
    from .safefs import read_input
    data = read_input(path, where, "study file")
    try:
        text = data.decode("utf-8")
        return tomllib.loads(text), text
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
    data, text = _read_toml(path, where)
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
        header, rows, log_scale = _sample(data["sample"], where, text)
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

    trees = _derived(data.get("derived", {}), names, where, text)
    all_names = names + list(trees)

    bad = malformed(template)
    if bad:
        raise StudyError(f"{template_path}, line {bad[1]}: {bad[0]} is not a placeholder: write {{{{NAME}}}}, "
                         "NAME of letters, digits and _")
    used = placeholders(template)
    for name, line in used:
        if name not in all_names:
            raise StudyError(f"{template_path}, line {line}: placeholder {{{{{name}}}}} has no value in the study")
    warnings = [f"parameter {n} does not appear in the template deck" for n in names
                if n not in {u for u, _ in used} and not any(n in expr.names(t) for t in trees.values())]
    warnings += [f"derived parameter {n} does not appear in the template deck" for n in trees
                 if n not in {u for u, _ in used}]

    check_names_and_values(names, itertools.chain(*sources), where)
    count = math.prod(len(source) for source in sources)
    if count > MAX_CASES:
        raise StudyError(f"{where}: {count} cases, more than a study may hold ({MAX_CASES})")
    rows = [dict(itertools.chain.from_iterable(part.items() for part in parts))
            for parts in itertools.product(*sources)]
    cases = []
    for index, values in enumerate(rows, start=1):
        _derive(trees, values, where, text)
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
    study = Study(path=path.resolve(), folder=path.resolve().with_suffix(""), template_path=template_path,
                  template=template, names=names, cases=cases, slurm=slurm, gather=gather,
                  warnings=warnings, log_scale=log_scale, derived=list(trees))
    study.options = options.load(data, where, text, study)
    return study
