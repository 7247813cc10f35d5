#!/usr/bin/env python3
"""Writes tests/data/ooxml_formula/python_cases.tsv: random cell values and
formulas with the values python3 computes for them. The formula tests read
the file and require the engine to agree.

Run from the repository root: python3 tests/OOXML/ExcelFormula/gen_python_cases.py
"""
import calendar
import datetime
import math
import random
from fractions import Fraction

random.seed(20261217)
EPOCH = datetime.date(1899, 12, 30)
ROWS = 20
cells = {}
for col in "AB":
    for r in range(1, ROWS + 1):
        v = random.choice([random.randint(-50, 50),
                           round(random.uniform(-100, 100), 2),
                           round(random.uniform(0, 10), 2)])
        cells[f"{col}{r}"] = float(v)

cases = []


def add(formula, value):
    cases.append((formula, value))


def ref():
    return random.choice("AB") + str(random.randint(1, ROWS))


def operand():
    if random.random() < 0.6:
        name = ref()
        return name, cells[name]
    v = float(random.randint(1, 9))
    return str(int(v)), v


# Arithmetic with the usual precedence, left to right.
for _ in range(120):
    n = random.randint(2, 4)
    text, value = operand()
    parts = [text]
    expr = [repr(value)]
    ok = True
    for _ in range(n - 1):
        op = random.choice("+-*/")
        t, v = operand()
        parts.append(op)
        parts.append(t)
        expr.append(op)
        expr.append(repr(v))
    try:
        result = eval(" ".join(expr))
    except ZeroDivisionError:
        result = "err:1"
    add("".join(parts), result)

# Comparisons.
for _ in range(30):
    a, b = ref(), ref()
    op = random.choice(["<", "<=", ">", ">=", "=", "<>"])
    pyop = {"=": "==", "<>": "!="}.get(op, op)
    add(f"{a}{op}{b}", "TRUE" if eval(f"{cells[a]!r}{pyop}{cells[b]!r}") else "FALSE")


def span():
    col = random.choice("AB")
    i, j = sorted(random.sample(range(1, ROWS + 1), 2))
    return f"{col}{i}:{col}{j}", [cells[f"{col}{r}"] for r in range(i, j + 1)]


for _ in range(60):
    text, vals = span()
    fn = random.choice(["SUM", "AVERAGE", "MIN", "MAX", "MEDIAN", "COUNT"])
    if fn == "SUM":
        v = 0.0
        for x in vals:
            v += x
    elif fn == "AVERAGE":
        s = 0.0
        for x in vals:
            s += x
        v = s / len(vals)
    elif fn == "MIN":
        v = min(vals)
    elif fn == "MAX":
        v = max(vals)
    elif fn == "MEDIAN":
        s = sorted(vals)
        k = len(s)
        v = s[k // 2] if k % 2 else (s[k // 2 - 1] + s[k // 2]) * 0.5
    else:
        v = float(len(vals))
    add(f"{fn}({text})", v)

# Counts and sums under criteria.
for _ in range(30):
    text, vals = span()
    t = random.randint(-20, 20)
    op = random.choice(["<", "<=", ">", ">=", "<>", "="])
    pyop = {"=": "==", "<>": "!="}.get(op, op)
    hits = [x for x in vals if eval(f"{x!r}{pyop}{float(t)!r}")]
    if random.random() < 0.5:
        add(f'COUNTIF({text},"{op}{t}")', float(len(hits)))
    else:
        s = 0.0
        for x in hits:
            s += x
        add(f'SUMIF({text},"{op}{t}")', s)


def round_half_away(x, n):
    # The engine scales by the power of ten exactly (the product fits an
    # extended-precision mantissa), stores the product as a double, and
    # rounds that half away from zero.
    scaled = float(Fraction(x) * Fraction(10) ** n)
    t = math.floor(abs(scaled) + 0.5)
    t = -t if scaled < 0 else t
    return float(Fraction(10.0 ** -n) * t) if n > 0 else float(t * 10 ** -n)


for _ in range(40):
    name = ref()
    x = cells[name]
    n = random.randint(0, 2)
    fn = random.choice(["ROUND", "ROUNDUP", "ROUNDDOWN", "INT", "TRUNC", "MOD", "ABS"])
    if fn == "ROUND":
        add(f"ROUND({name},{n})", round_half_away(x, n))
    elif fn in ("ROUNDUP", "ROUNDDOWN"):
        scaled = float(Fraction(x) * 10 ** n)
        up = fn == "ROUNDUP"
        t = (math.ceil(scaled) if x > 0 else math.floor(scaled)) if up else \
            (math.floor(scaled) if x > 0 else math.ceil(scaled))
        add(f"{fn}({name},{n})", float(Fraction(10.0 ** -n) * t) if n else float(t))
    elif fn == "INT":
        add(f"INT({name})", float(math.floor(x)))
    elif fn == "TRUNC":
        add(f"TRUNC({name})", float(math.trunc(x)))
    elif fn == "ABS":
        add(f"ABS({name})", abs(x))
    else:
        d = random.choice([3, -3, 7])
        add(f"MOD({name},{d})", math.fmod(x, d) if False else x - d * math.floor(x / d))

# Calendar serials, weekdays and month arithmetic.
for _ in range(40):
    y = random.randint(1901, 2099)
    m = random.randint(1, 12)
    d = random.randint(1, calendar.monthrange(y, m)[1])
    day = datetime.date(y, m, d)
    serial = (day - EPOCH).days
    kind = random.choice(["DATE", "YEAR", "MONTH", "DAY", "WEEKDAY", "EDATE", "EOMONTH"])
    if kind == "DATE":
        add(f"DATE({y},{m},{d})", float(serial))
    elif kind == "YEAR":
        add(f"YEAR({serial})", float(y))
    elif kind == "MONTH":
        add(f"MONTH({serial})", float(m))
    elif kind == "DAY":
        add(f"DAY({serial})", float(d))
    elif kind == "WEEKDAY":
        add(f"WEEKDAY({serial})", float((day.isoweekday() % 7) + 1))
    else:
        k = random.randint(-30, 30)
        total = y * 12 + (m - 1) + k
        ny, nm = divmod(total, 12)
        nm += 1
        last = calendar.monthrange(ny, nm)[1]
        nd = last if kind == "EOMONTH" else min(d, last)
        add(f"{kind}({serial},{k})", float((datetime.date(ny, nm, nd) - EPOCH).days))

# Loan payments.
for _ in range(15):
    r = random.choice([0.01, 0.05 / 12, 0.003, 0.07])
    n = random.randint(1, 360)
    pv = float(random.randint(100, 500000))
    g = (1 + r) ** n
    add(f"PMT({r!r},{n},{pv!r})", -(r * (pv * g + 0)) / (g - 1))

with open("tests/data/ooxml_formula/python_cases.tsv", "w") as out:
    out.write("# generated by tests/OOXML/ExcelFormula/gen_python_cases.py\n")
    for name, v in sorted(cells.items()):
        out.write(f"cell\t{name}\t{v!r}\n")
    for formula, v in cases:
        out.write(f"case\t{formula}\t{v if isinstance(v, str) else repr(float(v))}\n")
print(len(cases), "cases")
