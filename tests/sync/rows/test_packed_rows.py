"""Packed rows written by the library and read by Python, and the reverse, for every domain."""

import random
import struct
from decimal import Decimal

import pytest
from support.build import DRIVERS, run
from sync.rows.packed_rows import Damaged, decode, encode, long_value, read_long_value

UUID = bytes(range(16))
# Per domain, the values at its extremes and a few between.
EXTREMES = {
    1: [-32768, 32767, 0, -1],
    2: [-(2**31), 2**31 - 1, 0, 127],
    20: [-(2**63), 2**63 - 1, 0, -300],
    19: [0, 255, 128],
    22: [0, 65535, 16384],
    21: [0, 2**32 - 1, 300],
    23: [0, 2**64 - 1, 2**63],
    24: [0, 1],
    4: [3.4028234663852886e38, -1.401298464324817e-45, float("-inf"), -0.0],
    5: [1.7976931348623157e308, 5e-324, float("inf"), 1.0],
    3: [Decimal(0), Decimal("1e-126"), Decimal("-9.9e127"), Decimal("-.5")],
    27: [Decimal("123.45"), Decimal("-" + "9" * 120), Decimal("1e-126"), Decimal(100)],
    6: [0, 2**32 - 1, 1440],
    13: [(0, 0), (2**32 - 1, 2**32 - 1), (1440 * 730_000, 59_999_999)],
    14: [(0, 0), (1439, 59_999_999), (720, 1)],
    26: [(-32768, 0, 0), (32767, 2**32 - 1, 2**32 - 1), (-330, 1440, 2), (0, 1, 1)],
    7: [b"", b"\x00" * 300, bytes(range(256))],
    8: [b" ", b"x" * 131_068, b"\xff"],
    9: [b"", b"caf\xc3\xa9", b"a\x00b"],
    11: [b"", bytes(range(256)) * 4, b"\x80"],
    28: [b"\x00", b"", b"\x7f" * 128],
    30: [b"0101", b"", b"1" * 1000],
    33: [b"", b"\xe2\x82\xac", b"n"],
    34: [b"\xe2\x82\xac" * 10, b"", b"."],
    35: [b"", b"\xf0\x9f\x98\x80", b"z" * 127],
    29: [UUID, b"\x00" * 16, b"\xff" * 16],
    10: [...], 12: [...], 16: [...], 31: [...], 32: [...], 36: [...], 25: [...], 40: [...],
}  # fmt: skip


def table_text(table):
    return ",".join(f"{domain}{'?' if nullable else ''}" for domain, nullable in table)


def word(domain, value):
    if value is None:
        return "null"
    if value is ...:
        return "~"
    if domain == 4:
        return struct.pack(">f", value).hex()
    if domain == 5:
        return struct.pack(">d", value).hex()
    if isinstance(value, Decimal):
        return format(value, "f")
    if isinstance(value, bytes):
        return "x" + value.hex()
    if isinstance(value, tuple):
        return ":".join(map(str, value))
    return str(value)


def words(table, values):
    return " ".join(word(domain, value) for (domain, _), value in zip(table, values))


def value(domain, word):
    """The reverse of `word`."""
    if word == "null":
        return None
    if word == "~":
        return ...
    if domain in (4, 5):
        return struct.unpack(">f" if domain == 4 else ">d", bytes.fromhex(word))[0]
    if domain in (3, 27):
        return Decimal(word)
    if word.startswith("x"):
        return bytes.fromhex(word[1:])
    parts = tuple(map(int, word.split(":")))
    return parts if len(parts) > 1 else parts[0]


def same(table, left, right):
    """Compares floats by their bits, so that -0.0 and NaN count, and numbers by their values."""
    if len(left) != len(right):
        return False
    for (domain, _), one, other in zip(table, left, right):
        if domain in (4, 5) and one is not None and other is not None:
            one, other = word(domain, one), word(domain, other)
        if one != other or type(one) is not type(other):
            return False
    return True


def read_back(table, lines):
    return [[value(d, w) for (d, _), w in zip(table, line.split(" "))] for line in lines]


def library(command, table, lines, flags=0, status=0):
    lines = "".join(line + "\n" for line in lines)
    result = run(DRIVERS / "packed_rows", command, table_text(table), str(flags), input=lines,
                 status=status)
    return result.stdout.splitlines()


def rows_of_extremes(nullable):
    """Rows of one column per domain; a row for each extreme, and a row of NULLs."""
    table = [(domain, nullable) for domain in EXTREMES]
    depth = max(map(len, EXTREMES.values()))
    rows = [[values[i % len(values)] for values in EXTREMES.values()] for i in range(depth)]
    if nullable:
        rows.append([None if v is not ... else v for v in rows[0]])
        rows.append([None if i % 2 and v is not ... else v for i, v in enumerate(rows[1])])
    return table, rows


@pytest.mark.parametrize("nullable", [False, True])
@pytest.mark.parametrize("scramble", [False, True])
def test_every_domain_at_its_extremes_both_ways(nullable, scramble):
    table, rows = rows_of_extremes(nullable)
    ours = library("pack", table, [words(table, row) for row in rows], flags=int(scramble))
    theirs = [encode(table, row, scramble).hex() for row in rows]
    assert ours == theirs
    for row, packed in zip(rows, ours):
        values, used = decode(table, bytes.fromhex(packed), scramble)
        assert used == len(packed) // 2 and same(table, values, row)
    read = read_back(table, library("unpack", table, theirs, flags=int(scramble)))
    assert all(same(table, one, row) for one, row in zip(read, rows, strict=True))


def random_value(rng, domain):
    choice = rng.choice(EXTREMES[domain])
    if isinstance(choice, int) and domain not in (24,):
        low, high = min(EXTREMES[domain]), max(EXTREMES[domain])
        return rng.randint(low, high)
    if isinstance(choice, bytes) and domain != 29:
        return rng.randbytes(rng.choice([0, 1, 127, 128, 16_383, 16_384]))
    if isinstance(choice, Decimal):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 60)))
        return Decimal(f"{rng.choice('-+')}{digits}e{rng.randint(-60, 60)}")
    return choice


def test_random_tables_and_rows_agree():
    rng = random.Random(17)
    for _ in range(20):
        width = rng.randint(0, 12)
        table = [(rng.choice(list(EXTREMES)), rng.random() < 0.5) for _ in range(width)]
        rows = [
            [None if n and d not in (25, 40) and rng.random() < 0.3 else random_value(rng, d)
             for d, n in table]
            for _ in range(10)
        ]
        theirs = [encode(table, row).hex() for row in rows]
        assert library("pack", table, [words(table, row) for row in rows]) == theirs
        read = read_back(table, library("unpack", table, theirs))
        assert all(same(table, one, row) for one, row in zip(read, rows, strict=True))


@pytest.mark.parametrize(
    "table, row, packed",
    [
        ([(1, False)], [-5], "0105"),
        ([(1, False)], [0], "0000"),
        ([(24, True), (2, True)], [1, None], "06"),
        ([(2, True), (21, False)], [None, 7], "0107"),
        ([(9, False)], [b""], "00"),
        ([(21, False), (9, False)], [300, b"ab"], "ac02026162"),
        ([(23, False)], [2**63], "80" * 9 + "01"),
        ([(26, False)], [(-330, 1440, 2)], "01ca0202a00b"),
        ([(6, False), (13, False)], [1440, (1440, 5)], "a00b05a00b"),
        ([(5, False)], [1.0], "3ff0000000000000"),
        ([(12, True), (12, True), (12, False)], [None, ..., ...], "01"),
        ([(16, True)] + [(21, True)] * 7, [...] + [0] * 7, "0000" + "00" * 7),
        ([(21, False), (6, False)], [0, 0], "0000"),
    ],
)
def test_bytes_on_the_wire(table, row, packed):
    assert encode(table, row).hex() == packed
    assert library("pack", table, [words(table, row)]) == [packed]
    assert same(table, read_back(table, library("unpack", table, [packed]))[0], row)


@pytest.mark.parametrize(
    "table, packed",
    [
        ([(21, False)], ""),  # nothing where a varint should be
        ([(21, False)], "80"),  # cut after a continued byte
        ([(21, False)], "ffffffff10"),  # a fifth byte beyond 32 bits
        ([(21, False)], "ffffffff8f01"),  # a fifth byte that goes on
        ([(23, False)], "ff" * 9 + "02"),  # a tenth byte beyond 64 bits
        ([(19, False)], "8002"),  # 256 in a TINY
        ([(22, False)], "808004"),  # 65,536 in a SHORT
        ([(1, False)], "01818002"),  # -32,769 in an S_SHORT
        ([(1, False)], "00808002"),  # 32,768 in an S_SHORT
        ([(20, False)], "00" + "80" * 9 + "01"),  # 2^63 as a positive S_BIG
        ([(9, False)], "0561"),  # a string longer than the bytes left
        ([(9, False)], "fdff07" + "61" * 10),  # a string longer than any
        ([(29, False)], "00" * 15),  # a cut UUID
        ([(3, False)], "03bf2d17"),  # a number with a digit missing
        ([(3, False)], "01c164"),  # a digit of 100
        ([(3, False)], "010001"),  # a NULL number in a value
        ([(5, False)], "3ff0"),  # a cut DOUBLE
        ([(26, False)], "00ca"),  # a zoned value cut in its offset
        ([(2, True)], ""),  # no bit area
        ([(21, False)], "0000"),  # a byte beyond the row
    ],
)
def test_damaged_rows_are_refused_whole(table, packed):
    # A line of a good row after each bad one shows that nothing of the bad one is left behind.
    good = encode(table, [EXTREMES[table[0][0]][0]] + [None] * (len(table) - 1)).hex()
    bad, after = library("unpack", table, [packed, good], status=6)
    assert bad == "error"
    assert same(table, read_back(table, [after])[0], decode(table, bytes.fromhex(good))[0])
    with pytest.raises((Damaged, ValueError)):
        values, used = decode(table, bytes.fromhex(packed))
        if used != len(packed) // 2:
            raise Damaged("bytes left over")


@pytest.mark.parametrize(
    "value, piece, pieces",
    [
        (b"", 65_535, "0000"),
        (b"abc", 65_535, "00036162630000"),
        (b"abc", 2, "000261620001630000"),
        (b"\x00" * 65_536, 65_535, "ffff" + "00" * 65_535 + "0001000000"),
    ],
    ids=["empty", "one piece", "three pieces", "past the largest piece"],
)
def test_long_values_follow_in_pieces(value, piece, pieces):
    assert long_value(value, piece).hex() == pieces
    assert library_long("pieces", str(piece), [value.hex()]) == [pieces]
    assert library_long("value", "0", [pieces]) == [value.hex()]
    assert read_long_value(bytes.fromhex(pieces)) == (value, len(pieces) // 2)


@pytest.mark.parametrize("pieces", ["", "00", "0003616263", "000161", "00016100"])
def test_cut_long_values_are_refused(pieces):
    assert library_long("value", "0", [pieces], status=6) == ["error"]
    with pytest.raises(Damaged):
        read_long_value(bytes.fromhex(pieces))


def library_long(command, piece, lines, status=0):
    lines = "".join(line + "\n" for line in lines)
    result = run(DRIVERS / "packed_rows", command, piece, input=lines, status=status)
    return result.stdout.splitlines()
