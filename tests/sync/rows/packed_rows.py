"""Packed rows, read and written from docs/packed-rows.md alone.

A table is a list of (domain, nullable). Values: None for NULL; int for integer and BIT domains;
float for REAL and DOUBLE (REAL values are rounded to single precision); Decimal for numbers; int
for DATE (the date word); (date, microseconds) for TIMESTAMP and TIME; (offset, date, microseconds)
for TIMESTAMP_ZONE; bytes for strings, binaries, bit-string texts and UUIDs; ... (Ellipsis) for a
value that does not travel in the row.
"""

import struct
from decimal import Decimal

SIGNED = {1: 16, 2: 32, 20: 64}
UNSIGNED = {19: 8, 22: 16, 21: 32, 23: 64}
LONG = {10, 12, 16, 31, 32, 36}
STRINGS = {7, 8, 9, 11, 28, 30, 33, 34, 35}
TWO_BITS = {1, 2, 16, 20, 24, 26}
NO_COLUMN = {0, 15, 17, 18, 37, 38, 39}
MAX_STRING = 131_068


class Damaged(Exception):
    """The bytes are no row of the table."""


def reserved_bits(domain, nullable):
    if domain in NO_COLUMN or domain > 40:
        raise ValueError(f"no column has domain {domain}")
    return (domain in TWO_BITS) + nullable


def bit_bytes(table):
    return (sum(reserved_bits(d, n) for d, n in table) + 7) // 8


def varint(value, width):
    assert 0 <= value < 1 << width
    out = bytearray()
    while True:
        group, value = value & 0x7F, value >> 7
        out.append(group | (0x80 if value else 0))
        if not value:
            return bytes(out)


def number_bytes(value):
    sign, digits, exponent = value.as_tuple()
    coefficient = int("".join(map(str, digits)) or "0")
    if coefficient == 0:
        return b"\x00\x81"
    if exponent % 2:
        coefficient, exponent = coefficient * 10, exponent - 1
    exponent //= 2
    hundreds = []
    while coefficient:
        coefficient, digit = divmod(coefficient, 100)
        hundreds.append(digit)
    while hundreds[0] == 0:
        hundreds.pop(0)
        exponent += 1
    head = exponent + 64
    assert 1 <= head <= 127 and len(hundreds) <= 255
    return bytes([len(hundreds), head | (0 if sign else 0x80), *hundreds])


def encode(table, values, scramble=False):
    bits, body = [], bytearray()
    state = [0xA7]

    def scrambled(data):
        if not scramble:
            return data
        out = bytearray()
        for byte in data:
            out.append(byte ^ state[0])
            state[0] = (state[0] + 0x35) % 256
        return bytes(out)

    for (domain, nullable), value in zip(table, values, strict=True):
        if domain in (25, 40):
            continue
        if nullable:
            bits.append(value is None)
        if value is None:
            assert nullable
            continue
        if domain in SIGNED:
            bits.append(value < 0)
            body += varint(abs(value), 64 if domain == 20 else 32)
        elif domain in UNSIGNED:
            body += varint(value, 64 if domain == 23 else 32)
        elif domain == 24:
            bits.append(bool(value))
        elif domain == 4:
            body += struct.pack(">f", value)
        elif domain == 5:
            body += struct.pack(">d", value)
        elif domain in (3, 27):
            body += number_bytes(value)
        elif domain == 6:
            body += varint(value, 32)
        elif domain in (13, 14):
            date, micro = value
            body += varint(micro, 32) + varint(date, 32)
        elif domain == 26:
            offset, date, micro = value
            bits.append(offset < 0)
            body += varint(abs(offset), 32) + varint(micro, 32) + varint(date, 32)
        elif domain in STRINGS:
            body += varint(len(value), 32) + scrambled(value)
        elif domain == 29:
            assert len(value) == 16
            body += scrambled(value)
        else:
            assert domain in LONG and value is ...
    area = bytearray(bit_bytes(table))
    for index, bit in enumerate(bits):
        area[index // 8] |= bit << (index % 8)
    return bytes(area) + bytes(body)


class _Reader:
    def __init__(self, row, area, scramble):
        if len(row) < area:
            raise Damaged("bit area cut off")
        self.row, self.area, self.bit, self.at = row, area, 0, area
        self.scramble, self.state = scramble, 0xA7

    def take_bit(self):
        if self.bit >= self.area * 8:
            raise Damaged("bit area exhausted")
        bit = self.row[self.bit // 8] >> (self.bit % 8) & 1
        self.bit += 1
        return bool(bit)

    def take(self, count):
        if self.at + count > len(self.row):
            raise Damaged("value cut off")
        self.at += count
        return self.row[self.at - count : self.at]

    def varint(self, width):
        value, most = 0, (width + 6) // 7
        for index in range(most):
            (byte,) = self.take(1)
            if index == most - 1:
                if byte >> (width - 7 * index):
                    raise Damaged("varint too wide")
                return value | byte << 7 * index
            value |= (byte & 0x7F) << 7 * index
            if not byte & 0x80:
                return value

    def bounded(self, width, limit):
        value = self.varint(width)
        if value > limit:
            raise Damaged("value beyond its type")
        return value

    def signed(self, width, wire):
        negative = self.take_bit()
        magnitude = self.bounded(wire, (1 << (width - 1)) - 1 + negative)
        return -magnitude if negative else magnitude

    def unscrambled(self, count):
        data = self.take(count)
        if not self.scramble:
            return data
        out = bytearray()
        for byte in data:
            out.append(byte ^ self.state)
            self.state = (self.state + 0x35) % 256
        return bytes(out)

    def number(self):
        count, head = self.take(2)
        digits = self.take(count)
        if head & 0x7F == 0 or any(d > 99 for d in digits):
            raise Damaged("no number")
        coefficient = sum(d * 100**k for k, d in enumerate(digits))
        sign = 0 if head & 0x80 else 1
        return Decimal((sign, tuple(map(int, str(coefficient))), 2 * ((head & 0x7F) - 64)))


def decode(table, row, scramble=False):
    """The values, and the bytes that the row took."""
    reader = _Reader(row, bit_bytes(table), scramble)
    values = []
    for domain, nullable in table:
        if domain in (25, 40):
            values.append(...)
            continue
        if nullable and reader.take_bit():
            values.append(None)
            continue
        if domain in SIGNED:
            values.append(reader.signed(SIGNED[domain], 64 if domain == 20 else 32))
        elif domain in UNSIGNED:
            width = UNSIGNED[domain]
            values.append(reader.bounded(64 if width == 64 else 32, (1 << width) - 1))
        elif domain == 24:
            values.append(int(reader.take_bit()))
        elif domain == 4:
            values.append(struct.unpack(">f", reader.take(4))[0])
        elif domain == 5:
            values.append(struct.unpack(">d", reader.take(8))[0])
        elif domain in (3, 27):
            values.append(reader.number())
        elif domain == 6:
            values.append(reader.varint(32))
        elif domain in (13, 14):
            micro = reader.varint(32)
            values.append((reader.varint(32), micro))
        elif domain == 26:
            offset = reader.signed(16, 32)
            micro = reader.varint(32)
            values.append((offset, reader.varint(32), micro))
        elif domain in STRINGS:
            length = reader.varint(32)
            if length > MAX_STRING:
                raise Damaged("string too long")
            values.append(reader.unscrambled(length))
        elif domain == 29:
            values.append(reader.unscrambled(16))
        else:
            values.append(...)
    return values, reader.at


def long_value(value, piece=65_535):
    """The pieces that follow a row for one long value that is not NULL."""
    out = bytearray()
    for at in range(0, len(value), piece):
        part = value[at : at + piece]
        out += struct.pack(">H", len(part)) + part
    return bytes(out + b"\0\0")


def read_long_value(data):
    """The value and the bytes that its pieces took."""
    value, at = bytearray(), 0
    while True:
        if at + 2 > len(data):
            raise Damaged("long value cut off")
        (length,) = struct.unpack_from(">H", data, at)
        at += 2
        if length == 0:
            return bytes(value), at
        if at + length > len(data):
            raise Damaged("long value cut off")
        value += data[at : at + length]
        at += length
