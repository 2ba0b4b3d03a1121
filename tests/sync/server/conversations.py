"""Whole conversations with the test server, as the page orders them, for the tests."""

import contextlib
import hashlib
import struct
from decimal import Decimal

from peers.sync_server import Fault, Switches, SyncServer
from sync.server.sync_client import (
    NONE,
    Client,
    Fields,
    Table,
    hello,
    password,
    smallstr,
    table_data,
    tables_payload,
    timestamp,
    u16,
    u32,
    u64,
)

# One column of most domains, long values included; the key is not the first column.
EVERY_DOMAIN = Table(
    b"every",
    [
        (b"small", 1, True, False), (b"id", 2, False, True), (b"big", 20, False, False),
        (b"unsigned", 23, False, False), (b"flag", 24, True, False), (b"real", 4, False, False),
        (b"double", 5, False, False), (b"number", 27, True, False), (b"day", 6, False, False),
        (b"moment", 13, False, False), (b"zoned", 26, False, False), (b"name", 9, True, False),
        (b"bytes", 28, False, False), (b"uuid", 29, False, False), (b"memo", 10, True, False),
        (b"picture", 12, False, False), (b"tiny", 19, False, False), (b"short", 22, True, False),
        (b"long", 21, False, False), (b"numeric", 3, True, False), (b"time", 14, False, False),
        (b"fixed", 8, False, False), (b"binary", 11, False, False), (b"bits", 30, True, False),
        (b"national", 35, False, False), (b"xml", 32, True, False), (b"object", 25, True, False),
    ],
)  # fmt: skip
PARENT = Table(b"parent", [(b"pk", 9, False, True), (b"note", 9, True, False)])


def every_row(key, memo=b"m" * 65_535, name=b"caf\xc3\xa9", picture=b"p" * 70_000):
    """A row of EVERY_DOMAIN in row order (key first)."""
    return [key, -5, -(2**63), 2**64 - 1, 1, 1.5, 2.25, Decimal("123.45"), 1440 * 740_000,
            (1440 * 740_000 + 5, 123_456), (-330, 1440 * 740_000, 7), name, b"\x00\x01",
            bytes(range(16)), memo, picture, 255, None, 2**32 - 1, Decimal("-0.5"),
            (1439, 59_999_999), b"x  ", b"\x00\xff", b"0110", "\u20ac".encode(), None,
            ...]  # fmt: skip


@contextlib.contextmanager
def serving(path, *faults, **switches):
    faults = [Fault.parse(f) if isinstance(f, str) else f for f in faults]
    http, identity = switches.pop("http", False), switches.pop("identity", None)
    with SyncServer(path, Switches(faults=faults, **switches), http, identity) as server:
        yield server


class Remote:
    """One remote database's side: its user, remote id, subscriptions and progress."""

    def __init__(self, port, user=b"ada", secret=b"sql", remote_id=b"r1", subs=((1, b"pub"),),
                 compress=True, http=False, trust=None):  # fmt: skip
        self.port, self.user, self.secret, self.remote_id = port, user, secret, remote_id
        self.subs = list(subs)
        self.compress, self.http, self.trust = compress, http, trust
        self.client = None
        self.ldt = [(0, 0)] * len(self.subs)

    def connect(self):
        self.client = Client(self.port, self.compress, self.http, self.trust)
        return self.client

    def login(self, change=None, check_subs=()):
        """The handshake up to SUBS; the handles in order."""
        c = self.client
        handles = [c.send("HELLO3", hello()), c.send("SET_TIMEOUT", u16(60))]
        info = smallstr(self.user) + smallstr(b"v1") + smallstr(self.remote_id)
        handles.append(c.send("USER_INFO", info + password(self.secret)))
        if change is not None:
            handles.append(c.send("CHANGE_PASS", password(change)))
        subs = u16(len(self.subs)) + b"".join(u32(i) + smallstr(p) for i, p in self.subs)
        subs += b"".join(u32(i) + smallstr(p) for i, p in check_subs)
        handles.append(c.send("SUBS", subs))
        return handles

    def progress(self, values=None, checks=(), flags=None):
        flags = (1 if values is not None else 0) if flags is None else flags
        payload = bytes([flags]) + b"".join(u64(v) for v in (values or [])) + b"".join(
            u64(v) for v in checks
        )
        return self.client.send("SUBS_PROGRESS", payload)

    def schema(self, tables, cached=False):
        c = self.client
        ldts = c.send("EXPLICIT_SUBS_LDT", b"".join(timestamp(t) for t in self.ldt))
        rowpack = c.send("ROWPACK_FORMAT", b"\x02" + u16(6))
        payload = tables_payload(tables)
        if cached:
            return [ldts, rowpack, c.send("SCHEMA_DIGEST", hashlib.md5(payload).digest())]
        return [ldts, rowpack, c.send("TABLES", payload)]

    def transaction(self, tables, rows, offset, largest=65535):
        c = self.client
        return [
            c.send("START_TRANSACTION"),
            c.send("ROWPACK_TABLE_DATA", table_data(tables, rows), largest),
            c.send("END_TRANSACTION", u64(offset)),
        ]

    def actions(self, download=True, ack=False):
        c = self.client
        names = ["START_ACTIONS", "DO_APPLY_UPLOAD"]
        if download:
            names += ["RECONNECT_ID", "FLUSH"]
        handles = [c.send(n) for n in names]
        if download:
            handles.append(c.send("DO_GENERATE_DOWNLOAD", bytes([ack])))
            handles.append(c.send("FLUSH"))
        handles += [c.send("END_ACTIONS"), c.send("FLUSH")]
        return handles

    def answers(self, handles):
        """The responses to the handles, in order, as (name, payload)."""
        out = []
        for handle in handles:
            got_handle, name, payload, _ = self.client.response()
            assert got_handle == handle, f"{name} under {got_handle}, not {handle}"
            out.append((name, payload))
        return out

    def synchronize(self, tables, rows=None, offset=0, progress=None, download=True, **options):
        """A whole synchronization on a new connection; the answers by command name."""
        c = self.connect()
        handles = self.login()
        if progress is not False:
            handles.append(self.progress(progress))
        handles += self.schema(tables, options.get("cached", False))
        if rows is not None:
            handles += self.transaction(tables, rows, offset)
            handles += self.actions(download)
        else:
            handles += [c.send(n) for n in ("START_ACTIONS", "RECONNECT_ID")]
            handles += [c.send("DO_GENERATE_DOWNLOAD", b"\0")]
            handles += [c.send(n) for n in ("FLUSH", "END_ACTIONS", "FLUSH")]
        c.flush()
        answers = self.answers(handles)
        if any(name == "ROWPACK_DOWNLOAD" for name, _ in answers):
            payload = next(p for n, p in answers if n == "ROWPACK_DOWNLOAD")
            self.ldt = [struct.unpack_from("<II", payload)] * len(self.subs)
        self.goodbye()
        return answers

    def goodbye(self):
        c = self.client
        handle = c.send("GOODBYE")
        c.flush()
        c.expect(handle, "OK")
        c.close()


def names(answers):
    return [name for name, _ in answers]


def payload_of(answers, name):
    return next(payload for n, payload in answers if n == name)


def progress_of(store, remote_id=b"r1", subscription=1):
    row = store.progress(remote_id, subscription)
    return row and row[0]


def mismatch_values(payload):
    fields = Fields(payload)
    return [fields.u("Q") for _ in range(len(payload) // 8)]


__all__ = ["NONE", "serving", "Remote", "names", "payload_of", "progress_of", "mismatch_values"]
