"""The tables of a TABLES command, and the rows of the upload and the download in their terms."""

import hashlib
from decimal import Decimal

from peers.sync_server.wire import Build, Fields, ProtocolError
from sync.rows import packed_rows
from sync.rows.packed_rows import LONG, Damaged

NULLABLE, PRIMARY_KEY, IN_CHARACTERS = 0x80, 0x40, 0x10
INSERT, DELETE, UPDATE = 1, 2, 3
DOWNLOAD_UPSERT, DOWNLOAD_DELETE, DELETE_ALL, NOTHING = 1, 2, 10, 4


class Column:
    __slots__ = ("name", "domain", "flags", "info")

    def __init__(self, name, domain, flags, info=0):
        self.name, self.domain, self.flags, self.info = name, domain, flags, info

    @property
    def nullable(self):
        return bool(self.flags & NULLABLE)

    @property
    def key(self):
        return bool(self.flags & PRIMARY_KEY)

    def __eq__(self, other):
        return (self.name, self.domain, self.flags, self.info) == (
            other.name,
            other.domain,
            other.flags,
            other.info,
        )


class Table:
    """One table: its columns in column order, and the row order, key columns first."""

    def __init__(self, name, members, columns):
        self.name, self.members, self.columns = name, members, columns
        self.row_columns = [c for c in columns if c.key] + [c for c in columns if not c.key]
        self.keys = [c for c in columns if c.key]
        self.layout = [(c.domain, c.nullable) for c in self.row_columns]
        self.key_layout = [(c.domain, c.nullable) for c in self.keys]
        self.bit_bytes = packed_rows.bit_bytes(self.layout)
        self.long_at = [i for i, c in enumerate(self.row_columns) if c.domain in LONG]
        self.key_long_at = [i for i, c in enumerate(self.keys) if c.domain in LONG]
        if not self.keys:
            raise ProtocolError(f"table {name!r} has no primary key")

    def key_of(self, row):
        """The key values of a row in row order (key columns come first)."""
        return row[: len(self.keys)]


def parse_tables(payload, subscription_count):
    fields, tables = Fields(payload), []
    while fields.more():
        name = fields.smallstr()
        members = fields.bitset()
        if len(members) != subscription_count:
            raise ProtocolError(f"table {name!r} names {len(members)} subscriptions")
        columns = []
        for _ in range(fields.u16()):
            column_name = fields.smallstr()
            domain, flags, info = fields.byte(), fields.byte(), fields.u16()
            columns.append(Column(column_name, domain, flags, info))
        try:
            tables.append(Table(name, members, columns))
        except ValueError as error:
            raise ProtocolError(str(error)) from None
    return tables


def tables_payload(tables):
    build = Build()
    for table in tables:
        build.smallstr(table.name).bitset(table.members).u16(len(table.columns))
        for column in table.columns:
            build.smallstr(column.name).byte(column.domain).byte(column.flags).u16(column.info)
    return build.bytes()


def digest(payload):
    return hashlib.md5(payload).digest()


def _plain(values):
    return [bytes(v) if isinstance(v, memoryview) else v for v in values]


class _Cursor:
    def __init__(self, data):
        self.data, self.at = memoryview(data), 0

    def byte(self):
        if self.at >= len(self.data):
            raise ProtocolError("table data ends early")
        self.at += 1
        return self.data[self.at - 1]

    def row(self, layout):
        try:
            values, used = packed_rows.decode(layout, self.data[self.at :])
        except Damaged as error:
            raise ProtocolError(f"damaged row: {error}") from None
        self.at += used
        return _plain(values)

    def long_values(self, row, positions):
        for position in positions:
            if row[position] is None:
                continue
            try:
                value, used = packed_rows.read_long_value(self.data[self.at :])
            except Damaged as error:
                raise ProtocolError(f"damaged long value: {error}") from None
            self.at += used
            row[position] = bytes(value)


def read_upload(tables, payload):
    """Per table in order, its operations: (INSERT, row), (DELETE, row), (UPDATE, before, after)."""
    cursor, out = _Cursor(payload), []
    for table in tables:
        operations = []
        while (opcode := cursor.byte()) != 0:
            if opcode not in (INSERT, DELETE, UPDATE):
                raise ProtocolError(f"row opcode {opcode} in table {table.name!r}")
            first = cursor.row(table.layout)
            if opcode == DELETE:
                operations.append((DELETE, first))
                continue
            cursor.long_values(first, table.long_at)
            if opcode == INSERT:
                operations.append((INSERT, first))
                continue
            if cursor.byte() != 1:
                raise ProtocolError("an update without its second image")
            second = cursor.row(table.layout)
            cursor.long_values(second, table.long_at)
            operations.append((UPDATE, first, second))
        out.append(operations)
    if cursor.at != len(cursor.data):
        raise ProtocolError(f"{len(cursor.data) - cursor.at} bytes after the last table")
    return out


def upsert_record(table, row):
    """Download record 1: the packed row of all columns and its long values."""
    values = [... if i in table.long_at and v is not None else v for i, v in enumerate(row)]
    data = bytes([DOWNLOAD_UPSERT]) + packed_rows.encode(table.layout, values)
    for position in table.long_at:
        if row[position] is not None:
            data += packed_rows.long_value(row[position])
    return data


def delete_record(table, key):
    """Download record 2: the key columns behind the whole table's bit area."""
    values = [... if i in table.key_long_at and v is not None else v for i, v in enumerate(key)]
    packed = packed_rows.encode(table.key_layout, values)
    area = packed_rows.bit_bytes(table.key_layout)
    data = bytes([DOWNLOAD_DELETE]) + packed[:area] + bytes(table.bit_bytes - area) + packed[area:]
    for position in table.key_long_at:
        if key[position] is not None:
            data += packed_rows.long_value(key[position])
    return data


# Values as the consolidated store keeps them: SQLite has 64-bit signed integers, floats, texts and
# blobs, so the wider or compound values of some domains take a form of their own.
def to_sql(domain, value):
    if value is None or value is ...:
        return None
    if domain == 23:
        return value - (1 << 64) if value >= 1 << 63 else value
    if domain in (3, 27):
        return str(value)
    if domain in (13, 14):
        date, micro = value
        return date * 60_000_000 + micro
    if domain == 26:
        return " ".join(map(str, value))
    return value


def from_sql(domain, value):
    if domain in (25, 40):
        return ...
    if value is None:
        return None
    if domain == 23:
        return value + (1 << 64) if value < 0 else value
    if domain in (3, 27):
        return Decimal(value)
    if domain in (13, 14):
        return divmod(value, 60_000_000)
    if domain == 26:
        return tuple(int(part) for part in value.split())
    return value
