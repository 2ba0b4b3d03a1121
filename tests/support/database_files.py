"""Reads the files of a database that is not encrypted, from docs/database-files.md alone.

    pages = read_pages("x.db", 0)            # checks every id and checksum
    log = Log("x.log")                       # log.records, log.rows(), log.begin, log.end
"""

import datetime
import struct
import zlib
from decimal import Decimal
from pathlib import Path
from typing import NamedTuple

LOG_FILE = 13
HEAD, FOOT = 20, 4
NONE = 2**64 - 1
EPOCH = datetime.datetime(1600, 2, 29)


def page_size(data):
    return 1 << struct.unpack_from("<H", data, 26)[0]


def working_form(page, number, file):
    page = bytearray(page)
    assert zlib.crc32(page[:-FOOT]) == struct.unpack("<I", page[-FOOT:])[0], f"page {number}"
    assert struct.unpack_from("<IH", page) == (number, file)
    if number:
        page[6:16], page[-14:-4] = page[-14:-4], page[6:16]
        page[18:20], page[-16:-14] = page[-16:-14], page[18:20]
    return bytes(page)


def read_pages(source, file):
    """The pages, in working form, of a file given by its path or its bytes."""
    data = source if isinstance(source, bytes) else Path(source).read_bytes()
    size = page_size(data)
    assert len(data) % size == 0
    starts = range(0, len(data), size)
    return [working_form(data[at : at + size], at // size, file) for at in starts]


def sqlite_image(path):
    """The bytes of the SQLite database inside a database file."""
    return b"".join(page[HEAD:-FOOT] + bytes(HEAD + FOOT) for page in read_pages(path, 0)[2:])


class Header:
    def __init__(self, page):
        def field(layout, offset):
            return struct.unpack_from(layout, page, offset)[0]

        self.type, self.signature, self.version = page[16], field("<I", 20), field("<H", 24)
        self.options, self.active = field("<I", 154), page[86 + LOG_FILE]
        self.begin, self.last_checkpoint = field("<Q", 184), field("<Q", 204)
        self.end = self.begin + field("<I", 32) * page_size(page) + field("<H", 36)
        self.bookmarks = [field("<Q", offset) for offset in (172, 192, 212, 352)]
        bits = int.from_bytes(page[220:236], "little")
        self.capabilities = [bit for bit in range(128) if bits >> bit & 1]
        self.nchar_charset = page[508:556].rstrip(b"\0").decode()


def edit_header(path, offset, layout, *values):
    """Changes the definition page as a tool would."""
    data = bytearray(Path(path).read_bytes())
    size = page_size(data)
    struct.pack_into(layout, data, offset, *values)
    struct.pack_into("<I", data, size - FOOT, zlib.crc32(data[: size - FOOT]))
    Path(path).write_bytes(data)


class Column(NamedTuple):
    name: str
    domain: int
    max_bytes: int
    length: int
    extra: int
    nullable: int


class Table(NamedTuple):
    owner: str
    name: str
    columns: list
    key: list
    articles: list  # of (publication, where, subscribe_by, columns)
    synchronized: list


class Record(NamedTuple):
    position: int
    name: str
    connection: int
    user: str | None
    table: Table | None
    fields: tuple


NUMBERS = {1: "h", 2: "i", 4: "f", 5: "d", 19: "B", 20: "q", 21: "I", 22: "H", 23: "Q", 24: "B"}
NAMES = {
    0: "define", 1: "insert", 2: "update", 3: "delete", 4: "text", 6: "commit", 8: "connect",
    9: "release", 10: "startup", 11: "shutdown", 12: "checkpoint", 15: "trigger_begin",
    16: "trigger_end", 21: "begin", 23: "replicate", 27: "conflict", 28: "unfiltered_update",
    29: "resolve_begin", 30: "resolve_end", 39: "nop", 41: "audit", 47: "user",
    48: "startup_after_rename",
}  # fmt: skip
AUDIT_FIELDS = {0: "t", 1: "b", 2: "t", 3: "t", 4: "b", 7: "bttt"}


class Log:
    """One log file. It is read as by a scan that may begin wherever one can, knowing nothing."""

    def __init__(self, source):
        pages = read_pages(source, LOG_FILE)
        self.header = Header(pages[0])
        self.size = len(pages[0])
        filled = [struct.unpack_from("<H", page, 18)[0] for page in pages[1:]]
        assert all(free == self.size - FOOT for free in filled[:-1])
        assert HEAD < filled[-1] < self.size - FOOT
        self.stream = b"".join(page[HEAD:free] for page, free in zip(pages[1:], filled))
        self.at = 0
        self.forget()
        self.records, self.spans = [], []
        while self.at < len(self.stream):
            start = self.at
            self.records.append(self.record())
            self.spans.append((start, self.at))
        self.begin, self.end = self.header.begin, self.position()

    def names(self):
        return [record.name for record in self.records if record.name != "nop"]

    def rows(self):
        """(operation, table's name, fields...) of each row record."""
        kinds = ("insert", "update", "delete", "conflict", "unfiltered_update")
        return [(r.name, r.table.name, *r.fields) for r in self.records if r.name in kinds]

    def body(self, index):
        """The bytes of the index-th record behind its operation, table and connection."""
        start, end = self.spans[index]
        first = self.stream[start]
        head = 1 + (0 if first & 0x40 else 4) + (0 if first & 0x80 else 2)
        return self.stream[start + head : end]

    def forget(self):
        self.table_id = self.connection = None
        self.tables, self.users, self.whole_rows = {}, {}, set()

    def position(self):
        page, offset = divmod(self.at, self.size - HEAD - FOOT)
        return self.header.begin + (page + 1) * self.size + HEAD + offset

    def take(self, count):
        assert self.at + count <= len(self.stream), "a record is cut off"
        self.at += count
        return self.stream[self.at - count : self.at]

    def number(self, layout):
        return struct.unpack("<" + layout, self.take(struct.calcsize("<" + layout)))[0]

    def name(self):
        size = self.number("B")
        name = self.take(size & 0x7F or 128).decode(errors="surrogateescape")
        return f'"{name}"' if size & 0x80 else name

    def string(self):
        size = self.number("B")
        return self.take(self.number("I") if size == 255 else size)

    def optional_string(self):
        return self.string() if self.number("B") else None

    def date(self):
        return EPOCH + datetime.timedelta(minutes=self.number("I"))

    def numbers_to_end(self):
        return list(iter(lambda: self.number("i"), -1))

    def counted_numbers(self):
        return [self.number("I") for _ in range(self.number("I"))]

    def value(self, column):
        if column.domain in NUMBERS:
            return self.number(NUMBERS[column.domain])
        if column.domain in (3, 27):
            count, lead = self.number("B"), self.number("B")
            digits = sum(digit * 100**k for k, digit in enumerate(self.take(count)))
            return Decimal(f"{'' if lead & 0x80 else '-'}{digits}e{2 * ((lead & 0x7F) - 64)}")
        if column.domain == 6:
            return self.date().date()
        if column.domain == 14:
            minute = self.number("i") % 1440
            return (EPOCH + datetime.timedelta(0, 0, self.number("I"), 0, minute)).time()
        if column.domain in (13, 26):
            moment = self.date() + datetime.timedelta(microseconds=self.number("I"))
            return moment if column.domain == 13 else (moment, self.number("h"))
        value = self.string()
        assert len(value) <= column.max_bytes
        return value

    def row(self, table):
        count = (sum(column.nullable for column in table.columns) + 7) // 8
        present = iter("".join(f"{byte:08b}" for byte in self.take(count)))
        return tuple(
            None if column.nullable and next(present) == "0" else self.value(column)
            for column in table.columns
        )

    def identity(self, table):
        if not table.key or table.articles or self.table_id in self.whole_rows:
            return self.row(table)
        return tuple(self.value(table.columns[position]) for position in table.key)

    def changes(self, table):
        changes, entry = {}, 0
        while not entry & 0x8000:
            entry = self.number("H")
            position = entry & 0x1FFF
            assert position > max(changes, default=-1)
            changes[position] = None if entry & 0x4000 else self.value(table.columns[position])
        return changes

    def placements(self, table):
        """(code, subscribe-by texts...) for each article."""
        found = []
        for _, _, subscribe_by, _ in table.articles:
            code = self.number("B")
            count = (0, 1, 1, 1, 2)[code] if subscribe_by is not None else 0
            found.append((code, *(self.string() for _ in range(count))))
        return found

    def definition(self):
        owner, name = self.name(), self.name()
        columns = [
            Column(self.name(), *(self.number(layout) for layout in "HIIHB"))
            for _ in range(self.number("I"))
        ]
        key = self.counted_numbers()
        articles = [
            (publication, self.optional_string(), self.optional_string(), self.numbers_to_end())
            for publication in iter(lambda: self.number("i"), -1)
        ]
        return Table(owner, name, columns, key, articles, self.counted_numbers())

    def record(self):
        position, first = self.position(), self.number("B")
        if not first & 0x40:
            self.table_id = self.number("I")
        if not first & 0x80:
            self.connection = self.number("H")
        name = NAMES[first & 0x3F]
        assert name == "nop" or None not in (self.table_id, self.connection)
        connection = self.connection
        fields = getattr(self, "read_" + name, tuple)()
        table = self.tables.get(self.table_id)
        user = self.users[connection] if connection and name not in ("release", "nop") else None
        if name in ("startup", "startup_after_rename", "checkpoint"):
            self.forget()
        return Record(position, name, connection, user, table, fields)

    def read_define(self):
        self.tables[self.table_id] = self.definition()
        self.whole_rows.discard(self.table_id)
        return ()

    def read_replicate(self):
        self.whole_rows.add(self.table_id)
        return ()

    def row_fields(self, *readers):
        """The placements come last, and only for a table that has articles."""
        table = self.tables[self.table_id]
        placements = self.placements(table)
        return tuple(read(table) for read in readers) + ((placements,) if placements else ())

    def read_insert(self):
        return self.row_fields(self.row)

    def read_delete(self):
        return self.row_fields(self.identity)

    def read_update(self):
        return self.row_fields(self.identity, self.changes)

    read_unfiltered_update = read_update

    def read_conflict(self):
        table = self.tables[self.table_id]
        return self.identity(table), self.changes(table), self.changes(table)

    def read_text(self):
        user, text, _ = self.name(), self.string(), self.string()
        return user, text.decode(errors="surrogateescape"), tuple(self.take(3))

    def read_user(self):
        self.users[self.connection] = self.name()
        return ()

    def read_connect(self):
        return *self.read_user(), self.date()

    def read_release(self):
        self.users.pop(self.connection, None)
        self.table_id = self.connection = None
        return (self.date(),)

    def read_startup(self):
        return (self.date(),)

    read_shutdown = read_startup_after_rename = read_startup

    def read_checkpoint(self):
        return self.date(), self.number("Q"), self.number("Q")

    def read_audit(self):
        datetime.datetime(*(self.number(layout) for layout in "HBBBBBI"))
        kind = self.number("H")
        return kind, *(
            self.number("B") if field == "b" else self.take(self.number("H")).decode()
            for field in AUDIT_FIELDS[kind]
        )


def read_chain(log):
    """The renamed logs beside `log` and then itself, checked to follow each other exactly."""
    log = Path(log)
    logs = sorted(map(Log, log.parent.glob("[0-9]*.log")), key=lambda old: old.begin) + [Log(log)]
    for earlier, later in zip(logs, logs[1:]):
        assert later.begin == earlier.end
    return logs
