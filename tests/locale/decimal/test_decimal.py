"""Random exact decimals against Python's decimal module."""

import decimal
import math
import random
import struct
from decimal import ROUND_DOWN, ROUND_HALF_UP, Decimal

import pytest

from support.build import DRIVERS, run

decimal.setcontext(decimal.Context(prec=1400, rounding=ROUND_DOWN))
CASES = 3000
NULL, ZERO = "0080", "0081"


@pytest.fixture
def rng():
    return random.Random(2)


def ask(requests):
    lines = "".join(" ".join(map(str, request)) + "\n" for request in requests)
    return run(DRIVERS / "decimal_driver", input=lines).stdout.splitlines()


def check(cases):
    """Each case is a request and its right answer."""
    for (request, expected), answer in zip(cases, ask(case[0] for case in cases), strict=True):
        assert answer == expected, request


def cut(value, precision):
    """The value with its top base-100 digits only, and nothing below 100^-63."""
    lowest = max(value.adjusted() // 2 - precision + 1, -63)
    return value.quantize(Decimal(1).scaleb(2 * lowest), ROUND_DOWN)


def form(value, precision=255):
    """The bytes of the value, cut to a precision."""
    value = cut(value, precision).normalize()
    if not value:
        return ZERO
    exponent = value.as_tuple().exponent // 2
    if exponent > 63:
        return NULL
    text = str(int(abs(value).scaleb(-2 * exponent)))
    digits = [int(text[max(end - 2, 0) : end]) for end in range(len(text), 0, -2)]
    return bytes([len(digits), exponent + 64 | (value > 0) << 7, *digits]).hex()


def value_of(answer):
    _, head, *digits = bytes.fromhex(answer)
    magnitude = Decimal(sum(digit * 100**k for k, digit in enumerate(digits)))
    return magnitude.scaleb(2 * ((head & 127) - 64)) * (1 if head & 128 else -1)


def number(rng, lengths=(1, 1, 2, 3, 5, 9, 16, 40, 255)):
    """Mostly of everyday size, and rich in the digits that carry and borrow."""
    if rng.random() < 0.02:
        return Decimal(0)
    pool = rng.choice([range(100), (0, 99), (0, 1, 49, 50, 99)])
    digits = [rng.randrange(1, 100)] + rng.choices(pool, k=rng.choice(lengths) - 1)
    digits[0] = digits[0] if rng.random() < 0.5 else rng.choice((1, 50, 99))
    exponent = rng.randint(-63, 63) if rng.random() < 0.2 else rng.randint(-6, 3)
    magnitude = Decimal(sum(digit * 100**k for k, digit in enumerate(digits)))
    return magnitude.scaleb(2 * exponent) * rng.choice((1, -1))


def precision_for(rng):
    return rng.choice((1, 2, 3, 5, 16, 64, 255))


def sum_form(a, b, precision):
    """An inexact sum leaves out an operand that lies wholly below the precision."""
    exact = a + b
    if a and b and cut(exact, precision) != exact:
        low, high = sorted((a, b), key=lambda x: x.normalize().as_tuple().exponent // 2)
        if high.adjusted() // 2 - low.adjusted() // 2 >= precision:
            return form(high, precision)
    return form(exact, precision)


def test_arithmetic(rng):
    cases = []
    for _ in range(CASES):
        a, b, precision = number(rng), number(rng), precision_for(rng)
        product = a * b
        answers = {
            "add": sum_form(a, b, precision),
            "sub": sum_form(a, -b, precision),
            "mul": form(product, precision),
            "div": form(a / b, precision) if b else NULL,
        }
        cases += [((name, form(a), form(b), precision), answers[name]) for name in answers]
        # Exact quotients and those just short of exact strain the estimate of a quotient digit.
        for dividend in (product, product - Decimal(100) ** -14):
            if b and form(dividend) != NULL:
                quotient = form(cut(dividend, 255) / b, precision)
                cases.append((("div", form(dividend), form(b), precision), quotient))
    check(cases)


def test_comparison(rng):
    pairs = [(number(rng), number(rng)) for _ in range(CASES)]
    pairs += [(a, cut(a, precision_for(rng))) for a, _ in pairs]
    for (a, b), answer in zip(pairs, ask(("compare", form(a), form(b)) for a, b in pairs)):
        assert Decimal(answer).compare(0) == a.compare(b), (a, b)


@pytest.mark.parametrize("name, rounding", [("chop", ROUND_DOWN), ("round", ROUND_HALF_UP)])
def test_fitting_to_a_column(rng, name, rounding):
    cases = []
    for _ in range(CASES):
        a, scale, precision = number(rng), rng.randrange(13), precision_for(rng)
        before = rng.randrange(12)
        fitted = a.quantize(Decimal(1).scaleb(-scale), rounding)
        expected = form(fitted, precision) if abs(fitted) < 10**before else NULL
        cases.append(((name, form(a), before + scale, scale, precision), expected))
    check(cases)


def test_text(rng):
    cases = []
    for _ in range(CASES):
        a, precision = number(rng), precision_for(rng)
        plain = f"{a.normalize():f}"
        short = plain.replace("0.", ".") if abs(a) < 1 else plain
        cases.append((("text", form(a)), short))
        scaled = a.scaleb(rng.randint(-150, 150))
        for text in (short, f"00{abs(a):f}", f"{scaled:+e}", f"{scaled:E}"):
            cases.append((("parse", text, precision), form(Decimal(text), precision)))
    check(cases)


def test_packed(rng):
    cases = []
    for _ in range(CASES):
        a, prec = number(rng), rng.randint(1, 40)
        scale, count = rng.randint(0, prec), prec // 2 * 2 + 1
        units = int(abs(a).scaleb(scale))
        packed = f"{units % 10**count:0{count}}" + ("d" if a < 0 else "c")
        cases.append((("pack", form(a), prec, scale), f"{packed} {int(units < 10**prec)}"))
        kept = Decimal(units % 10**count).scaleb(-scale).copy_sign(a)
        cases.append((("unpack", packed, prec, scale), form(kept)))
    check(cases)


def test_integers(rng):
    def wrapped(value, bits, limit):
        half = 2 ** (bits - 1)
        return (int(value) + half) % (2 * half) - half if abs(value) < limit else 0

    edges = [sign * 2**bits for bits in (31, 32, 63, 64) for sign in (1, -1)] + [0, 10**10, 10**20]
    values = [edge + Decimal(step) for edge in edges for step in ("-1", "-.5", "0", ".5", "1")]
    cases = []
    for a in values + [number(rng, (1, 2, 5, 10)) for _ in range(CASES)]:
        whole = a == int(a)
        answers = [wrapped(a, 32, 10**10), wrapped(a, 64, 10**20)]
        answers += [whole and -(2**31) <= a < 2**31, whole and 0 <= a < 2**32]
        answers += [-(2**63) <= a <= 2**63 - 1, 0 <= a <= 2**64 - 1]
        cases.append((("integers", form(a)), " ".join(str(int(answer)) for answer in answers)))
        for name, fits in zip(("signed", "unsigned"), answers[4:]):
            if whole and fits:
                precision = precision_for(rng)
                cases.append(((name, int(a), precision), form(a, precision)))
    check(cases)


def test_to_double_is_off_by_at_most_the_last_bit(rng):
    values = [number(rng) for _ in range(CASES)]
    for a, answer in zip(values, ask(("to_double", form(a)) for a in values)):
        (nearest,) = struct.unpack("q", struct.pack("d", float(a)))
        assert abs(int(answer) - nearest) <= 1, a


def test_from_double_keeps_fifteen_digits(rng):
    # Two of each binary exponent in range.
    values = [
        math.ldexp(rng.uniform(1, 2), exponent) * sign
        for exponent in range(-360, 420)
        for sign in (1, -1)
    ]
    for x, answer in zip(values, ask(("from_double", x.hex()) for x in values)):
        assert abs(value_of(answer) / Decimal(x) - 1) < Decimal("5e-15"), x
