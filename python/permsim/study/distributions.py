"""Sampling distributions of [sample.ranges]: each turns a point u of (0, 1) into a value by its
inverse distribution function, so that a Latin hypercube stratifies u and random sampling draws it.
Only Python's own arithmetic and random.Random are used: a seed gives the same cases everywhere."""
import bisect
import math
import random
import re
from dataclasses import dataclass, field
from statistics import NormalDist

KINDS = ("uniform", "loguniform", "normal", "lognormal", "triangular", "discrete")
METHODS = ("latin-hypercube", "random")


class DistributionError(ValueError):
    """A range or distribution that cannot be sampled."""


@dataclass
class Distribution:
    kind: str
    low: float = math.nan
    high: float = math.nan
    integer: bool = False       # whole numbers (uniform between whole-number bounds)
    mean: float = math.nan      # normal: mean; lognormal: median
    sd: float = math.nan        # normal: standard deviation; lognormal: of the natural logarithm
    mode: float = math.nan      # triangular
    values: list = field(default_factory=list)    # discrete
    weights: list = field(default_factory=list)   # discrete, summing to 1

    @property
    def log(self):
        """Sampled on a log scale (the tornado takes such a parameter by its logarithm)."""
        return self.kind in ("loguniform", "lognormal")

    def value(self, u):
        """The value at the point u of (0, 1)."""
        if self.kind == "discrete":
            cumulative = list(_cumulative(self.weights))
            return self.values[min(len(self.values) - 1, bisect.bisect_right(cumulative, u))]
        if self.kind == "uniform" or self.kind == "loguniform":
            return self._uniform(u)
        if self.kind == "triangular":
            v = _triangular(self.low, self.mode, self.high, u)
        else:
            centre, spread = (self.mean, self.sd) if self.kind == "normal" else (math.log(self.mean), self.sd)
            lo, hi = (self.low, self.high) if self.kind == "normal" else (math.log(self.low), math.log(self.high))
            unit = NormalDist(centre, spread)
            a, b = unit.cdf(lo), unit.cdf(hi)
            p = a + u * (b - a)
            p = min(max(p, 1e-300), 1 - 1e-16)
            v = min(max(unit.inv_cdf(p), lo), hi)
            if self.kind == "lognormal":
                v = min(max(math.exp(v), self.low), self.high)
        return float(f"{v:.6g}")  # six significant digits: readable decks, single precision anyway

    def _uniform(self, u):
        low, high = self.low, self.high
        if self.integer and self.log:  # strata of equal ratio over [low, high + 1), whole numbers
            return min(high, int(math.floor(math.exp(math.log(low) + u * (math.log(high + 1) - math.log(low))))))
        if self.integer:
            return min(high, int(math.floor(low + u * (high - low + 1))))
        if self.log:
            v = math.exp(math.log(low) + u * (math.log(high) - math.log(low)))
        else:
            v = low + u * (high - low)
        return float(f"{v:.6g}")


def _cumulative(weights):
    total = 0.0
    for w in weights:
        total += w
        yield total


def _triangular(low, mode, high, u):
    split = (mode - low) / (high - low)
    if u < split:
        return low + math.sqrt(u * (high - low) * (mode - low))
    return high - math.sqrt((1 - u) * (high - low) * (high - mode))


def _number(name, key, value):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise DistributionError(f"range {name}: {key} = {value!r} is not a number")
    return value


KEYS = {
    "uniform": ({"low", "high"}, {"scale"}),
    "loguniform": ({"low", "high"}, set()),
    "normal": ({"mean", "sd", "low", "high"}, set()),
    "lognormal": ({"median", "sd", "low", "high"}, set()),
    "triangular": ({"low", "mode", "high"}, set()),
    "discrete": ({"values"}, {"weights"}),
}


def parse(name, given):
    """The distribution of one entry of [sample.ranges]: [low, high], or a table
    { low, high, scale } (uniform, as before) or { distribution = KIND, ... }."""
    if isinstance(given, list):
        if len(given) != 2:
            raise DistributionError(f"range {name} must be [low, high] or {{ low = , high = }}")
        given = {"low": given[0], "high": given[1]}
    if not isinstance(given, dict):
        raise DistributionError(f"range {name} must be [low, high] or {{ low = , high = }}")
    given = dict(given)
    kind = given.pop("distribution", "uniform")
    if kind not in KINDS:
        raise DistributionError(f"range {name}: distribution {kind!r} is not one of {', '.join(KINDS)}")
    needed, optional = KEYS[kind]
    missing, unknown = needed - set(given), set(given) - needed - optional
    if missing or unknown:
        parts = [f"needs {', '.join(sorted(needed))}"]
        if optional:
            parts.append(f"optional: {', '.join(sorted(optional))}")
        raise DistributionError(f"range {name}: a {kind} distribution " + "; ".join(parts) +
                                (f" (missing: {', '.join(sorted(missing))})" if missing else "") +
                                (f" (unknown: {', '.join(sorted(unknown))})" if unknown else ""))
    if kind == "discrete":
        return _discrete(name, given)
    d = Distribution(kind)
    for key in needed:
        setattr(d, "mean" if key == "median" else key, _number(name, key, given[key]))
    if not d.low < d.high:
        raise DistributionError(f"range {name}: low {d.low} is not below high {d.high}")
    if kind == "uniform":
        scale = given.get("scale", "linear")
        if scale not in ("linear", "log"):
            raise DistributionError(f"range {name}: scale must be \"linear\" or \"log\"")
        if scale == "log":
            d.kind = "loguniform"
        d.integer = isinstance(given["low"], int) and isinstance(given["high"], int)
    if d.log and d.low <= 0:
        raise DistributionError(f"range {name}: a {d.kind} distribution needs a positive low end")
    if kind in ("normal", "lognormal") and not d.sd > 0:
        raise DistributionError(f"range {name}: sd must be above 0")
    if kind == "lognormal" and not d.mean > 0:
        raise DistributionError(f"range {name}: the median of a lognormal distribution must be above 0")
    if kind == "triangular" and not d.low <= d.mode <= d.high:
        raise DistributionError(f"range {name}: mode {d.mode} is not between low {d.low} and high {d.high}")
    return d


def _discrete(name, given):
    values = given["values"]
    if not isinstance(values, list) or not values:
        raise DistributionError(f"range {name}: values must be a list of at least one value")
    for v in values:
        if isinstance(v, (bool, dict, list)) or not isinstance(v, (int, float, str)):
            raise DistributionError(f"range {name}: {v!r} is neither a number nor a text")
    weights = given.get("weights", [1] * len(values))
    if not isinstance(weights, list) or len(weights) != len(values):
        raise DistributionError(f"range {name}: {len(values)} values need {len(values)} weights")
    for w in weights:
        if _number(name, "weights", w) < 0:
            raise DistributionError(f"range {name}: weight {w} is below 0")
    total = float(sum(weights))
    if not total > 0:
        raise DistributionError(f"range {name}: the weights sum to 0")
    return Distribution("discrete", values=list(values), weights=[w / total for w in weights])


def sample(distributions, count, seed, method="latin-hypercube"):
    """count points of the distributions (name -> Distribution). Latin hypercube: each cut in
    count strata of equal probability, one point in each, the strata of the parameters paired at
    random. The same seed gives the same points."""
    rng = random.Random(seed)
    columns = {}
    for name, d in distributions.items():
        if method == "random":
            column = [d.value(rng.random()) for _ in range(count)]
        else:
            strata = list(range(count))
            rng.shuffle(strata)
            column = [d.value((s + rng.random()) / count) for s in strata]
        columns[name] = column
    return [{name: columns[name][i] for name in distributions} for i in range(count)]


_KEY = re.compile(r"^\s*(\"?)([A-Za-z0-9_.-]+)\1\s*=")


def line_of(text, table, key=None):
    """The line number (from 1) of a key of a TOML table in the study file's text, or of the
    table's heading when key is None; the heading's line when the key is not found, 0 when neither.
    A table written inline (ranges = { A = [1, 2] } under [sample]) is found on its line."""
    heading = 0
    current = ""
    parent, _, last = table.rpartition(".")
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        found = re.match(r"^\[\s*([^\[\]]+?)\s*\]", stripped)
        if found and not stripped.startswith("[["):
            current = found.group(1).replace('"', "").replace(" ", "")
            if current == table:
                heading = number
                if key is None:
                    return number
            continue
        match = _KEY.match(line)
        if not match:
            continue
        name = match.group(2)
        if current == table and name == key:
            return number
        if current == parent and name == last and (
                key is None or re.search(rf"[{{,]\s*\"?{re.escape(key)}\"?\s*=", line)):
            return number
    return heading
