"""Builds transaction logs from docs/log-records.md, with none of the library's code.

    orders = Table(7, "orders", [Column("id", S_LONG), Column("note", VARCHAR, 40, True)], key=[0])
    log = Log()
    log.startup()
    log.define(orders)
    c = log.connect(1, "DBA")
    c.begin(), c.insert(orders, [1, "first"]), c.update(orders, [1, "first"], {1: None}), c.commit()
    log.write(tmp / "a.log")

Rows are lists of Python values, with None for NULL. Each call that writes a record returns its
`Record`. `raw` writes any bytes at all, and `successor` gives the next log of a chain.
"""

import datetime
import struct
from dataclasses import dataclass, field
from decimal import Decimal
from pathlib import Path
from typing import NamedTuple

from support import page_files

NONE = 2**64 - 1
HEAD, FOOT = 20, 4
LONG_LENGTH = 0x7FFFFFFF
NOON = datetime.datetime(2024, 5, 17, 12, 0)

OPERATIONS = """Define_Table Insert Update Delete Text Undo Commit Rollback Connect Release Startup
    Shutdown Checkpoint Text_No_Commit Update_All_Cols Trigger_Begin Trigger_End Adjust_Undo
    Filter_User Call_Begin Call_End Begin_Transaction Marker Replicate_Table Define_Proc
    Subscription Pass_Sub Conflict Unfiltered_Update Resolve_Begin Resolve_End Remote Move
    Commit_With_VQ Ext_DDL_Begin Ext_DDL_End Ext_Text_DDL Define_Class Install_Class NOP Replay
    Audit Synchronization MTS_Prepare MTS_Forget Generic_OP MTS_Begin_Transaction User
    Startup_After_Rn Cont_Trans Start_Checkpoint Finish_Checkpoint Begin_Load_Table End_Load_Table
    Begin_Refresh_Matview End_Refresh_Matview Sync_script_vers Set_Seq_Val Update_WideTable
    Unfiltered_Update_WideTable""".split()

S_SHORT, S_LONG, NUMERIC, REAL, DOUBLE, DATE, STRING, FIXCHAR, VARCHAR, LONGVARCHAR = range(1, 11)
BINARY, LONGBINARY, TIMESTAMP, TIME = range(11, 15)
GEOMETRY, RECORD_ID = 16, 40
TINY, S_BIG, LONG, SHORT, BIG, BIT = range(19, 25)
TIMESTAMP_ZONE, DECIMAL, VARBINARY, UUID, VARBIT, LONGBIT, XML = range(26, 33)
NSTRING, NFIXCHAR, NVARCHAR, LONGNVARCHAR = range(33, 37)

FIXED_FORMATS = {
    **{S_SHORT: "h", SHORT: "H", S_LONG: "i", RECORD_ID: "i", LONG: "I", S_BIG: "q", BIG: "Q"},
    **{TINY: "B", BIT: "B", REAL: "f", DOUBLE: "d"},
}
LONG_DOMAINS = {LONGVARCHAR, LONGBINARY, GEOMETRY, LONGBIT, XML, LONGNVARCHAR}

# What a row operation means for an article.
OUTSIDE, INSIDE, ENTERS, LEAVES, CHANGES = range(5)

# The capabilities of a log with two-byte ids, which the older page-format library serves.
SHORT_IDS = (6, 33)


def pack(formats, *values):
    return struct.pack("<" + formats, *values)


def as_bytes(text):
    return text.encode() if isinstance(text, str) else bytes(text)


def identifier(name, quoted=None):
    """Unless told, a name needs quotes when it is not a plain word."""
    data = as_bytes(name)
    quoted = not name.isidentifier() if quoted is None else quoted
    return bytes([len(data) % 128 | 0x80 * quoted]) + data


def string(value):
    data = as_bytes(value)
    return (bytes([len(data)]) if len(data) < 255 else pack("BI", 255, len(data))) + data


def optional_string(value):
    return b"\0" if value is None else b"\1" + string(value)


def counted(value, length_format="H"):
    return pack(length_format, len(as_bytes(value))) + as_bytes(value)


def date(moment):
    if not isinstance(moment, datetime.datetime):
        moment = datetime.datetime.combine(moment, datetime.time())
    return pack("I", (moment - datetime.datetime(1600, 2, 29)) // datetime.timedelta(minutes=1))


def timestamp(moment):
    if isinstance(moment, datetime.time):
        moment = datetime.datetime.combine(NOON, moment)
    return date(moment) + pack("I", moment.second * 10**6 + moment.microsecond)


def zoned_timestamp(moment):
    utc = moment.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    return timestamp(utc) + pack("h", moment.utcoffset() // datetime.timedelta(minutes=1))


def decimal(number):
    negative, digits, exponent = Decimal(number).as_tuple()
    whole = int("".join(map(str, digits))) * 10 ** (exponent % 2)
    if whole == 0:
        return b"\0\x81"
    exponent //= 2
    while whole % 100 == 0:
        whole, exponent = whole // 100, exponent + 1
    pairs = []
    while whole:
        whole, pair = divmod(whole, 100)
        pairs.append(pair)
    return bytes([len(pairs), exponent + 64 | (0 if negative else 0x80), *pairs])


def bit_string(bits):
    """From a text of 0 and 1. Words of zeros become fill."""
    data = pack("I", len(bits))
    for start in range(0, len(bits), 32):
        word = int(bits[start : start + 32].ljust(32, "0"), 2)
        data += pack("I", 1) + word.to_bytes(4, "big") if word else pack("I", 1 << 7)
    return string(data)


def value(domain, item):
    if domain in FIXED_FORMATS:
        return pack(FIXED_FORMATS[domain], item)
    if domain == UUID:
        item = getattr(item, "bytes", item)
    encoders = {
        **{NUMERIC: decimal, DECIMAL: decimal, VARBIT: bit_string, LONGBIT: bit_string},
        **{DATE: date, TIMESTAMP: timestamp, TIME: timestamp, TIMESTAMP_ZONE: zoned_timestamp},
    }
    return encoders.get(domain, string)(item)


def presence_bits(items):
    bits = "".join("0" if item is None else "1" for item in items)
    return bytes(int(bits[n : n + 8].ljust(8, "0"), 2) for n in range(0, len(bits), 8))


@dataclass
class Column:
    name: str
    domain: int
    length: int = 16  # or the precision
    nullable: bool = False
    extra: int = 0  # the scale, or 1 for a length in characters

    @property
    def max_bytes(self):
        return LONG_LENGTH if self.domain in LONG_DOMAINS else self.length


@dataclass
class Article:
    publication: int
    where: str = None
    subscribe_by: str = None
    columns: list = ()


@dataclass
class Table:
    id: int
    name: str
    columns: list
    key: list = ()
    owner: str = "DBA"
    articles: list = ()
    synchronized: list = ()

    def row(self, items):
        pairs = list(zip(self.columns, items, strict=True))
        return presence_bits([item for column, item in pairs if column.nullable]) + b"".join(
            value(column.domain, item) for column, item in pairs if item is not None
        )

    def changes(self, changed, wide=False):
        """From a dictionary, or a list of pairs, of column numbers and values."""
        pairs = sorted(changed.items()) if isinstance(changed, dict) else changed
        data = b""
        for count, (number, item) in enumerate(pairs, 1):
            flags = 1 | (item is None) << 1 | (count == len(pairs)) << 2
            data += pack("I", number | flags << 29) if wide else pack("H", number | flags << 13)
            if item is not None:
                data += value(self.columns[number].domain, item)
        return data

    def partitions(self, parts=None):
        """For each article a code, or a code and its values, the old one first."""
        data = b""
        for article, part in zip(self.articles, parts or [INSIDE] * len(self.articles)):
            code, *values = part if isinstance(part, tuple) else (part,)
            if article.subscribe_by is not None and code != OUTSIDE and not values:
                values = [""] * (2 if code == CHANGES else 1)
            data += bytes([code]) + b"".join(map(string, values))
        return data


@dataclass
class Procedure:
    id: int
    name: str
    parameters: list  # of names and domains
    owner: str = "DBA"


class Record(NamedTuple):
    start: int  # the position of its header
    end: int  # the position just behind its last byte


@dataclass
class Log:
    page_size: int = 1024
    begin: int = 0
    capabilities: tuple = page_files.NEWEST
    header: dict = field(default_factory=dict)  # further fields for page_files.definition_page
    nchar_charset: str = "UTF-8"
    oldest_open: int = 0  # of the transactions that came over from the log before: the first start
    last_open_end: int = 0  # and the last end

    def __post_init__(self):
        self.data = bytearray()
        self.room = self.page_size - HEAD - FOOT
        self.long_ids = self.capabilities != SHORT_IDS
        self.last_checkpoint = 0
        self.open_transactions = {}
        self.replicated = set()
        self.forget_ids()

    def forget_ids(self):
        """The next record names its table and its connection."""
        self.table = self.connection = None

    # ---- Positions ----

    def position_of(self, index):
        page, offset = divmod(index, self.room)
        return self.begin + (page + 1) * self.page_size + HEAD + offset

    def index_of(self, position):
        page, offset = divmod(position - self.begin, self.page_size)
        return (page - 1) * self.room + offset - HEAD

    @property
    def position(self):
        """Of the next record."""
        return self.position_of(len(self.data))

    @property
    def end(self):
        return self.position_of(len(self.data) - 1) + 1 if self.data else self.begin + HEAD

    def fill_page(self, leaving=0):
        """Writes NOP records until only that many bytes of a page are left."""
        while (len(self.data) + leaving) % self.room:
            self.raw(b"\xe7")

    # ---- Records ----

    def number(self, n):
        """A table, user, publication, procedure or column number; -1 ends a list."""
        return pack("I", n % 2**32) if self.long_ids else pack("H", n % 2**16)

    def numbers(self, items):
        return b"".join(map(self.number, [*items, -1]))

    def raw(self, data):
        start = self.position
        self.data += data
        return Record(start, self.end)

    def record(self, operation, body=b"", connection=0, table=None):
        """A connection or table of None is that of the record before."""
        head, ids = OPERATIONS.index(operation), b""
        if table in (None, self.table):
            head |= 0x40
        else:
            self.table, ids = table, self.number(table)
        if connection in (None, self.connection):
            head |= 0x80
        else:
            self.connection, ids = connection, ids + pack("H", connection)
        return self.raw(bytes([head]) + ids + body)

    def startup(self, when=NOON, operation="Startup"):
        record = self.record(operation, date(when))
        self.forget_ids()
        return record

    def shutdown(self, when=NOON):
        return self.startup(when, "Shutdown")

    def checkpoint(self, when=NOON, lazy=False):
        """A scan that starts behind it knows no tables: follow it with `define` or `replay`."""
        self.forget_ids()
        oldest = min(self.open_transactions.values(), default=self.position)
        body = date(when) + pack("QQ", self.last_checkpoint, oldest)
        record = self.record("Start_Checkpoint" if lazy else "Checkpoint", body)
        self.last_checkpoint = record.start
        self.forget_ids()
        return record

    def finish_checkpoint(self, when=NOON):
        return self.record("Finish_Checkpoint", date(when))

    def define(self, table, connection=0):
        wide = 71 in self.capabilities
        body = identifier(table.owner) + identifier(table.name) + self.number(len(table.columns))
        for column in table.columns:
            body += identifier(column.name) + pack("HI", column.domain, column.max_bytes)
            body += (pack("IH", column.length, column.extra) if wide else b"") + bytes(
                [column.nullable]
            )
        body += b"".join(map(self.number, [len(table.key), *table.key]))
        for article in table.articles:
            body += self.number(article.publication) + optional_string(article.where)
            body += optional_string(article.subscribe_by) + self.numbers(article.columns)
        body += self.number(-1)
        if wide:
            body += b"".join(pack("I", n) for n in [len(table.synchronized), *table.synchronized])
        self.replicated.discard(table.id)
        self.forget_ids()
        return self.record("Define_Table", body, connection, table.id)

    def replicate(self, table):
        self.replicated.add(table.id)
        return self.record("Replicate_Table", table=table.id)

    def define_procedure(self, procedure):
        body = self.number(procedure.id) + identifier(procedure.owner) + identifier(procedure.name)
        body += pack("H", len(procedure.parameters))
        body += b"".join(identifier(name) + pack("H", kind) for name, kind in procedure.parameters)
        return self.record("Define_Proc", body)

    def replay(self, record, number=0, count=1, operation="Define_Table", connection=0):
        body = pack("HQBI", count, record.start, OPERATIONS.index(operation), number)
        return self.record("Replay", body, connection)

    def audit(self, kind, *fields, when=NOON, connection=0):
        """Each field is a truth value or a text."""
        body = pack("H5BIH", *when.timetuple()[:6], when.microsecond, kind)
        body += b"".join(bytes([f]) if isinstance(f, bool) else counted(f) for f in fields)
        return self.record("Audit", body, connection)

    def connect(self, number, user="DBA", when=NOON):
        connection = Connection(self, number, user)
        connection.record("Connect", identifier(user) + date(when))
        return connection

    # ---- Files ----

    def successor(self, **options):
        """The log that the server starts when this one is renamed. It defines no tables yet."""
        oldest = min(self.open_transactions.values(), default=0)
        log = Log(self.page_size, self.end, self.capabilities, oldest_open=oldest, **options)
        log.open_transactions = dict(self.open_transactions)
        log.startup(operation="Startup_After_Rn")
        return log

    def pages(self):
        """In their stored form."""
        fields = dict(file_no=page_files.LOG, free=HEAD, redo_begin=self.begin, **self.header)
        first = bytearray(page_files.definition_page(self.page_size, self.capabilities, **fields))
        struct.pack_into("<Q", first, 204, self.last_checkpoint)
        struct.pack_into("<QQ", first, 336, self.oldest_open, self.last_open_end)
        struct.pack_into("48s", first, 508, self.nchar_charset.encode())
        pages = [page_files.sealed(first)]
        for start in range(0, len(self.data), self.room):
            pages.append(self.page(len(pages), self.data[start : start + self.room]))
        return pages

    def page(self, number, body, free=None):
        free = HEAD + len(body) if free is None else free
        page = page_files.plain_page(number, page_files.LOG, 9, body, self.page_size, free)
        return page_files.sealed(page_files.swapped(page, 64 in self.capabilities))

    def write(self, path):
        Path(path).write_bytes(b"".join(self.pages()))
        return path


@dataclass
class Connection:
    """Writes the records of one connection. To go on in the next log, assign `log`."""

    log: Log
    number: int
    user: str = "DBA"

    def record(self, operation, body=b"", table=None):
        return self.log.record(operation, body, self.number, table)

    def work(self, operation, body=b"", table=None):
        record = self.record(operation, body, table)
        self.log.open_transactions.setdefault(self.number, record.start)
        return record

    def end(self, operation, body=b""):
        self.log.open_transactions.pop(self.number, None)
        return self.record(operation, body)

    def begin(self):
        return self.work("Begin_Transaction")

    def commit(self):
        return self.end("Commit")

    def rollback(self):
        return self.end("Rollback")

    def release(self, when=NOON):
        record = self.end("Release", date(when))
        self.log.forget_ids()
        return record

    def text(self, sql, local=False, remote=False, hidden=False, user=None, operation="Text"):
        body = identifier(user or self.user) + string(sql) + string(b"")
        return self.work(operation, body + bytes([local, remote, hidden]))

    def identity(self, table, row, whole=False):
        if whole or not table.key or table.articles or table.id in self.log.replicated:
            return table.row(row)
        return b"".join(value(table.columns[n].domain, row[n]) for n in table.key)

    def insert(self, table, row, parts=None):
        return self.work("Insert", table.partitions(parts) + table.row(row), table.id)

    def delete(self, table, row, parts=None):
        return self.work("Delete", table.partitions(parts) + self.identity(table, row), table.id)

    def update(self, table, old_row, changed, parts=None, operation="Update"):
        body = table.partitions(parts)
        body += self.identity(table, old_row, operation == "Update_All_Cols")
        return self.work(operation, body + table.changes(changed, "Wide" in operation), table.id)

    def move(self, table, row, parts):
        return self.work("Move", table.partitions(parts) + self.identity(table, row), table.id)

    def conflict(self, table, old_row, changed, verify):
        body = self.identity(table, old_row) + table.changes(changed) + table.changes(verify)
        return self.work("Conflict", body, table.id)

    def undo(self, count):
        return self.record("Undo", pack("I", count % 2**32))

    def call(self, procedure, arguments):
        body = self.log.number(procedure.id) + presence_bits(arguments)
        for (_, domain), argument in zip(procedure.parameters, arguments, strict=True):
            body += b"" if argument is None else value(domain, argument)
        return self.work("Call_Begin", body)

    def install_class(self, jar, byte_code, update=False):
        body = identifier(self.user) + string(jar) + string(byte_code) + bytes([update])
        return self.work("Install_Class", body)

    def filter_user(self, user):
        return self.work("Filter_User", self.log.number(user))

    def subscription(self, publication, subscribe_by="", insert=False, delete=False, users=()):
        body = self.log.number(publication) + string(subscribe_by) + bytes([delete, insert])
        return self.work("Subscription", body + self.log.numbers(users))

    def remote(self, user, kind, offset=None, confirm=None):
        """The kinds are 0 sent, 1 received, 2 resend, 3 rereceive, 4 reset, 5 send and 6 user."""
        state = kind << 4 | (offset is not None) << 2 | (confirm is not None)
        positions = b"".join(pack("Q", p) for p in (offset, confirm) if p is not None)
        return self.work("Remote", self.log.number(user) + bytes([state]) + positions)

    def stamp(self, application, information, label, status=0):
        texts = b"".join(counted(text, "B") for text in (application, information, label))
        return self.work("Generic_OP", b"\0" + texts + pack("I", status))
