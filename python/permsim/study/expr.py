"""The study file's small expression language: derived parameters and own results.

Numbers, names, + - * / and ^ (or **) for powers, parentheses, unary minus, and the functions
min, max, log (natural), log10, exp, sqrt and abs. Parsed once into a tree of tuples and evaluated
against a table of names; nothing of Python's own evaluation is used.
"""
import math
import re

FUNCTIONS = {
    "min": (2, None, min),
    "max": (2, None, max),
    "log": (1, 1, math.log),
    "log10": (1, 1, math.log10),
    "exp": (1, 1, math.exp),
    "sqrt": (1, 1, math.sqrt),
    "abs": (1, 1, abs),
}
MAX_LENGTH = 2000   # characters of one expression
MAX_DEPTH = 100     # nesting of parentheses and operators

TOKEN = re.compile(r"\s*(?:(?P<number>(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)|(?P<name>[A-Za-z_][A-Za-z0-9_]*)"
                   r"|(?P<op>\*\*|[-+*/^(),]))")


class ExprError(ValueError):
    """An expression that cannot be read or evaluated."""


def _tokens(text):
    if len(text) > MAX_LENGTH:
        raise ExprError(f"longer than {MAX_LENGTH} characters")
    out, pos = [], 0
    while True:
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos == len(text):
            break
        match = TOKEN.match(text, pos)
        if not match:
            raise ExprError(f"unexpected {text[pos]!r} at column {pos + 1}")
        kind = match.lastgroup
        value = match.group(kind)
        if kind == "number":
            value = float(value) if any(c in value for c in ".eE") else int(value)
        elif kind == "op" and value == "**":
            value = "^"
        out.append((kind, value, match.start(kind) + 1))
        pos = match.end()
    out.append(("end", None, len(text) + 1))
    return out


class _Parser:
    """expression := term (("+" | "-") term)*; term := unary (("*" | "/") unary)*;
    unary := "-" unary | "+" unary | power; power := atom ("^" unary)?;
    atom := number | name | name "(" expression ("," expression)* ")" | "(" expression ")"."""

    def __init__(self, text):
        self.tokens = _tokens(text)
        self.i = 0
        self.depth = 0

    def peek(self):
        return self.tokens[self.i]

    def take(self, op=None):
        token = self.tokens[self.i]
        if op is not None and token[1] != op:
            raise ExprError(f"expected {op!r} at column {token[2]}" +
                            (f", found {token[1]!r}" if token[0] != "end" else ", found the end"))
        self.i += 1
        return token

    def nest(self):
        self.depth += 1
        if self.depth > MAX_DEPTH:
            raise ExprError(f"nested deeper than {MAX_DEPTH}")

    def expression(self):
        self.nest()
        node = self.term()
        while self.peek()[1] in ("+", "-") and self.peek()[0] == "op":
            op = self.take()[1]
            node = (op, node, self.term())
        self.depth -= 1
        return node

    def term(self):
        node = self.unary()
        while self.peek()[1] in ("*", "/") and self.peek()[0] == "op":
            op = self.take()[1]
            node = (op, node, self.unary())
        return node

    def unary(self):
        token = self.peek()
        if token[0] == "op" and token[1] in ("-", "+"):
            self.take()
            self.nest()
            operand = self.unary()
            self.depth -= 1
            return ("neg", operand) if token[1] == "-" else operand
        return self.power()

    def power(self):
        base = self.atom()
        if self.peek()[0] == "op" and self.peek()[1] == "^":
            self.take()
            self.nest()
            exponent = self.unary()   # right-associative: 2^3^2 is 2^9
            self.depth -= 1
            return ("^", base, exponent)
        return base

    def atom(self):
        kind, value, column = self.take()
        if kind == "number":
            return ("num", value)
        if kind == "name":
            if self.peek()[1] == "(" and self.peek()[0] == "op":
                if value not in FUNCTIONS:
                    raise ExprError(f"unknown function {value} at column {column} (known: "
                                    f"{', '.join(FUNCTIONS)})")
                self.take("(")
                args = [self.expression()]
                while self.peek()[1] == ",":
                    self.take(",")
                    args.append(self.expression())
                self.take(")")
                least, most, _ = FUNCTIONS[value]
                if len(args) < least or (most is not None and len(args) > most):
                    wanted = f"{least}" if least == most else f"at least {least}"
                    raise ExprError(f"{value} takes {wanted} argument{'s' if least != 1 else ''}, "
                                    f"given {len(args)}")
                return ("call", value, args)
            return ("name", value, column)
        if kind == "op" and value == "(":
            node = self.expression()
            self.take(")")
            return node
        if kind == "end":
            raise ExprError("the expression ends where a number, a name or ( was expected")
        raise ExprError(f"unexpected {value!r} at column {column}")


def parse(text):
    """The tree of an expression; ExprError when it is not one."""
    if not isinstance(text, str) or not text.strip():
        raise ExprError("an expression is a text, such as \"150 * KMULT\"")
    parser = _Parser(text)
    tree = parser.expression()
    kind, value, column = parser.peek()
    if kind != "end":
        raise ExprError(f"unexpected {value!r} at column {column}")
    return tree


def names(tree):
    """The names an expression reads, in order of first use."""
    found = []

    def walk(node):
        if node[0] == "name":
            if node[1] not in found:
                found.append(node[1])
        elif node[0] == "call":
            for arg in node[2]:
                walk(arg)
        elif node[0] == "num":
            pass
        else:
            for child in node[1:]:
                walk(child)
    walk(tree)
    return found


def number(value, name):
    """A value as a number of an expression: numbers as they are, texts that read as numbers."""
    if isinstance(value, bool):
        raise ExprError(f"{name} is {value!r}, not a number")
    if isinstance(value, (int, float)):
        return value
    if isinstance(value, str):
        text = value.strip()
        try:
            return int(text)
        except ValueError:
            pass
        try:
            return float(text.replace("D", "E").replace("d", "e"))
        except ValueError:
            pass
    raise ExprError(f"{name} is {value!r}, not a number")


def evaluate(tree, values):
    """The value of a tree with the names taken from values (name -> number or numeric text).
    Whole numbers stay whole through +, -, * and whole powers; ExprError for an unknown name, a
    text that is no number, a division by zero or a result that is not a finite number."""
    kind = tree[0]
    if kind == "num":
        return tree[1]
    if kind == "name":
        if tree[1] not in values:
            raise ExprError(f"unknown name {tree[1]} at column {tree[2]}")
        return number(values[tree[1]], tree[1])
    if kind == "neg":
        return -evaluate(tree[1], values)
    if kind == "call":
        _, _, function = FUNCTIONS[tree[1]]
        args = [evaluate(arg, values) for arg in tree[2]]
        try:
            result = function(*args)
        except (ValueError, OverflowError):
            raise ExprError(f"{tree[1]}({', '.join(_short(a) for a in args)}) has no value") from None
        return _finite(result, tree[1])
    left, right = evaluate(tree[1], values), evaluate(tree[2], values)
    try:
        if kind == "+":
            result = left + right
        elif kind == "-":
            result = left - right
        elif kind == "*":
            result = left * right
        elif kind == "/":
            if right == 0:
                raise ExprError(f"division by zero ({_short(left)} / 0)")
            result = left / right
        else:
            if isinstance(left, int) and isinstance(right, int) and right >= 0 and abs(right) <= 64:
                result = left ** right
            else:
                if left == 0 and right < 0:
                    raise ExprError(f"0 to the power {_short(right)}")
                if left < 0 and float(right) != int(right):
                    raise ExprError(f"{_short(left)} to the power {_short(right)} has no real value")
                result = float(left) ** float(right)
    except OverflowError:
        raise ExprError(f"{_short(left)} {kind} {_short(right)} is too large") from None
    return _finite(result, kind)


def _finite(result, what):
    if isinstance(result, float) and not math.isfinite(result):
        raise ExprError(f"the result of {what} is not a finite number")
    if isinstance(result, int) and abs(result) >= 2 ** 63:
        raise ExprError(f"the result of {what} is too large")
    return result


def _short(value):
    return f"{value:.6g}" if isinstance(value, float) else str(value)
