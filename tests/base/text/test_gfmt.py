"""gfmt, judged by Python's own reading of floating-point text."""

import math
import random
import struct
from decimal import ROUND_HALF_UP, Context, Decimal

from support.build import DRIVERS, run


def gfmt(cases):
    lines = "".join(f"{size} {float(value).hex()}\n" for size, value in cases)
    texts = run(DRIVERS / "gfmt_driver", input=lines).stdout.splitlines()
    assert len(texts) == len(cases)
    return texts


def random_doubles(count):
    """Any bit pattern, and the short decimals that people store."""
    rng = random.Random(1)
    values = [struct.unpack("d", rng.randbytes(8))[0] for _ in range(count)]
    values += [round(rng.uniform(-1, 1), rng.randint(1, 9)) * 10.0 ** rng.randint(-9, 12) for _ in range(count)]
    values += [5e-324, -2.2250738585072014e-308, 1.7976931348623157e308, 0.1 + 0.2, 1e23]
    return [value for value in values if math.isfinite(value)]


def test_layout_and_widths():
    cases = {
        (20, 1.5): "1.5",
        (20, 0.5): ".5",
        (20, -0.0): "0",
        (20, 0.00125): ".00125",
        (20, 1e20): "1.E20",
        (21, 1e20): "1" + "0" * 20,
        (39, 123.456): "123.456",
        (5, 123456): "1.2E5",
        (6, 123456): "123456",
        (5, 123.456): "123.5",
        (4, 1.0004): "1",
        (6, 99999.96): "100000",
        (5, 99999.9): "",
        (3, 0.0999): ".1",
        (3, 0.001): "",
        (1, -1): "",
        (2, -1): "-1",
        (0, 0): "",
        (8, 1e-10): "1.E-10",
        (5, 9.96e9): "1.E10",
        (4, 9.96e9): "",
        (7, 9.96e-10): "1.E-9",
        (20, math.inf): "",
        (20, math.nan): "",
    }
    assert dict(zip(cases, gfmt(cases))) == cases


def test_random_doubles_read_back_exactly():
    values = random_doubles(20_000)
    for size in (24, 39):
        assert [float(text) for text in gfmt([(size, value) for value in values])] == values


def test_narrow_widths_round_half_up():
    cases = [(size, value) for value in random_doubles(500) for size in range(1, 24)]
    for (size, value), text in zip(cases, gfmt(cases)):
        assert len(text) <= size
        if not text:
            assert size < len("-1.E-308")
            continue
        # At most seven characters are lost to the sign, the point and the exponent.
        digits = max(size - 7, len(Decimal(text).normalize().as_tuple().digits))
        assert Decimal(text) == Context(digits, ROUND_HALF_UP).create_decimal(repr(value))
