"""A small synchronization client that builds every byte from docs/sync-protocol.md.

It shares nothing with the test server but the packed-row codec: its chunks, fields and
passwords are its own, so that the two check each other against the page.
"""

import contextlib
import http.client
import itertools
import socket
import ssl
import struct
import zlib

from sync.rows import packed_rows

CMD = dict(HELLO3=59, SET_TIMEOUT=25, USER_INFO=34, CHANGE_PASS=7, SET_AUTH_PARMS=38, SUBS=2,
           SUBS_PROGRESS=3, CHECK_SUB_OFFSETS=14, EXPLICIT_SUBS_LDT=13, ROWPACK_FORMAT=18,
           TABLES=15, SCHEMA_DIGEST=48, START_TRANSACTION=16, ROWPACK_TABLE_DATA=19,
           CACHED_TABLE_DATA=49, END_TRANSACTION=17, START_ACTIONS=27, DO_APPLY_UPLOAD=20,
           RECONNECT_ID=4, DO_GET_DOWNLOAD_FILE_INFO=33, DO_GENERATE_DOWNLOAD=21, FLUSH=12,
           END_ACTIONS=28, ACK_DOWNLOAD=22, NACK_DOWNLOAD=23, UPLOAD_ERROR_LOG=10, GOODBYE=24,
           RESTART_CONNECTION=11, NOOP=30001, ABORT=30002)  # fmt: skip
RESP = dict(ERROR=1, OK=2, RECONNECT_ID=3, AUTH=5, RESTART=6, BAD_STATE=7, SUB_MISMATCH=8,
            UPLOAD=9, ROWPACK_DOWNLOAD=10, TIMEOUT=11, DOWNLOAD_FILE_INFO=14, WARNING=19,
            NO_SCHEMA=26, AUTH2=32, UNSUPPORTED_VERSION=35, SERV_INFO2=36)  # fmt: skip
RESP_NAME = {value: name for name, value in RESP.items()}
START_COMPRESS = bytes.fromhex("1100640003 1a00 0200 0f000000 0200 0f000000")
NONE = (1 << 64) - 1


def u16(value):
    return struct.pack("<H", value)


def u32(value):
    return struct.pack("<I", value)


def u64(value):
    return struct.pack("<Q", value)


def smallstr(text):
    return u16(len(text)) + text


def timestamp(stamp):
    return struct.pack("<II", *stamp)


def password(text):
    """A password block: length, text and zero filler, XORed with the page's keystream."""
    size = len(text) // 10 * 10 + 12
    plain = u16(len(text)) + text
    plain += bytes(size - len(plain))
    state, out = 0x2545F491, bytearray()
    for byte in plain:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(byte ^ (state >> 24))
    return u16(size) + bytes(out)


def hello(bits=1, probe=False):
    return u64(bits) + bytes([2, 16, 0, 0]) + u16(428) + b"\x05UTF-8" + u32(0x11) + bytes(
        [10 if probe else 1]
    )


class Table:
    """A table as TABLES describes it: columns of (name, domain, nullable, key)."""

    def __init__(self, name, columns, members=(True,)):
        self.name, self.columns, self.members = name, columns, list(members)
        self.order = [c for c in columns if c[3]] + [c for c in columns if not c[3]]
        self.layout = [(c[1], c[2]) for c in self.order]

    def describe(self):
        bits = bytearray((len(self.members) + 7) // 8)
        for index, member in enumerate(self.members):
            bits[index // 8] |= member << (index % 8)
        out = smallstr(self.name) + u16(len(self.members)) + bits + u16(len(self.columns))
        for name, domain, nullable, key in self.columns:
            out += smallstr(name) + bytes([domain, 0x80 * nullable | 0x40 * key]) + u16(0)
        return out

    def image(self, row):
        """A packed row in row order (key first) and its long values."""
        values = [... if d in packed_rows.LONG and v is not None else v
                  for (d, _), v in zip(self.layout, row)]  # fmt: skip
        out = packed_rows.encode(self.layout, values)
        for (domain, _), value in zip(self.layout, row):
            if domain in packed_rows.LONG and value is not None:
                out += packed_rows.long_value(value)
        return out

    def insert(self, row):
        return b"\x01" + self.image(row)

    def update(self, before, after):
        return b"\x03" + self.image(before) + b"\x01" + self.image(after)

    def delete(self, row):
        values = [... if d in packed_rows.LONG and v is not None else v
                  for (d, _), v in zip(self.layout, row)]  # fmt: skip
        return b"\x02" + packed_rows.encode(self.layout, values)


def tables_payload(tables):
    return b"".join(table.describe() for table in tables)


def table_data(tables, rows_per_table):
    return b"".join(b"".join(rows) + b"\0" for _, rows in zip(tables, rows_per_table))


class SocketWire:
    def __init__(self, port, trust=None):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=20)
        if trust:
            context = ssl.create_default_context(cafile=trust)
            self.socket = context.wrap_socket(self.socket, server_hostname="localhost")

    def send(self, data):
        self.socket.sendall(data)

    def recv(self):
        return self.socket.recv(1 << 16)

    def close(self):
        with contextlib.suppress(OSError):
            self.socket.close()


class HttpWire:
    """The HTTP framing: POSTs up, replies to flushed POSTs and GETs down; a new TCP connection
    for every request, so the session alone carries the conversation."""

    sessions = itertools.count(1)

    def __init__(self, port):
        self.port, self.number = port, itertools.count(1)
        self.session = f"s-test-{next(self.sessions)}"
        self.unsent, self.received = bytearray(), 0

    def request(self, method, body=b"", **headers):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        headers = {"tv-session-id": self.session, "tv-request-no": str(next(self.number)),
                   "Connection": "close", **headers}  # fmt: skip
        connection.request(method, "/sync", body=bytes(body), headers=headers)
        reply = connection.getresponse()
        data = reply.read()
        if reply.status == 410:  # the server ended the conversation
            raise EOFError
        assert reply.getheader("tv-session-id") == self.session
        assert reply.getheader("tv-response-no") == headers["tv-request-no"]
        connection.close()
        self.received += len(data)
        return data

    def send(self, data):
        self.unsent += data

    def push(self):
        body, self.unsent = self.unsent, bytearray()
        return self.request("POST", body, **{"tv-flushed-post": "1"})

    def recv(self):
        if self.unsent:
            return self.push()
        return self.request("GET", **{"tv-GET-bytes": str(self.received)})

    def close(self):
        """Ends the conversation; the server gives no reply to that."""
        with contextlib.suppress(OSError):
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
            headers = {"tv-session-id": self.session, "tv-request-no": str(next(self.number)),
                       "tv-eos": "1", "Connection": "close"}  # fmt: skip
            connection.request("POST", "/sync", headers=headers)
            connection.close()


class Client:
    """One connection. `send` queues a command and gives its handle; `flush` sends the queue;
    `response` reads the next response, keeping NOOP answers aside in `noop_answers`."""

    handles = itertools.count(1)
    noop_handles = itertools.cycle(range(65520, 65536))

    def __init__(self, port, compress=True, http=False, trust=None):
        """`trust`: a CA certificate file, which turns TLS on."""
        self.wire = HttpWire(port) if http else SocketWire(port, trust)
        self.compress = compress
        self.deflater = compress and zlib.compressobj(6, zlib.DEFLATED, 15)
        self.inflater = compress and zlib.decompressobj(15)
        self.unread, self.incoming = bytearray(), bytearray()
        self.noop_answers = []
        self.raw = bytearray()  # every byte received after decompression
        self.awaiting_ok = compress  # the plain answer to START_COMPRESS comes first
        if compress:
            self.wire.send(START_COMPRESS)

    def feed(self, data):
        self.incoming += data
        if self.awaiting_ok:
            if len(self.incoming) < 7:
                return
            assert self.incoming[:7] == bytes.fromhex("0500640003 0200")
            del self.incoming[:7]
            self.awaiting_ok = False
        data, self.incoming = bytes(self.incoming), bytearray()
        self.unread += self.inflater.decompress(data) if self.compress else data

    def put(self, data):
        self.wire.send(self.deflater.compress(data) if self.compress else data)

    def send(self, name, payload=b"", largest=65535, handle=None):
        handle = next(self.handles) if handle is None else handle
        self.put(b"".join(chunk_bytes(handle, CMD[name], payload, largest)))
        return handle

    def noop(self):
        handle = next(self.noop_handles)
        self.put(u16(5) + u16(handle) + b"\x03" + u16(CMD["NOOP"]))
        return handle

    def flush(self):
        if self.compress:
            self.wire.send(self.deflater.flush(zlib.Z_SYNC_FLUSH))
        if isinstance(self.wire, HttpWire):
            self.feed(self.wire.push())

    def read(self, count):
        while len(self.unread) < count:
            data = self.wire.recv()
            if not data and not isinstance(self.wire, HttpWire):
                raise EOFError
            self.feed(data)
        data = bytes(self.unread[:count])
        del self.unread[:count]
        self.raw += data
        return data

    def chunk(self):
        length, handle, flags = struct.unpack("<HHB", self.read(5))
        head = 5 if flags & 1 else 7
        ident = struct.unpack("<H" if flags & 1 else "<I", self.read(head - 3))[0]
        return handle, flags, ident, self.read(length - head)

    def response(self):
        """(handle, response name, payload, chunk count) of the next response but NOOP answers."""
        while True:
            handle, flags, ident, payload = self.chunk()
            if handle >= 65520:
                assert flags == 3 and ident == RESP["OK"] and not payload
                self.noop_answers.append(handle)
                continue
            assert flags & 1, "a response must begin with a first chunk"
            count, index = 1, 0
            while not flags & 2:
                next_handle, flags, next_index, piece = self.chunk()
                if next_handle >= 65520:
                    self.noop_answers.append(next_handle)
                    flags = 0
                    continue
                assert (next_handle, next_index) == (handle, index + 1)
                index, count, payload = next_index, count + 1, payload + piece
            return handle, RESP_NAME.get(ident, ident), payload, count

    def expect(self, handle, name):
        got_handle, got, payload, _ = self.response()
        assert (got_handle, got) == (handle, name), f"{got} under {got_handle}: {payload[:60]!r}"
        return payload

    def close(self):
        self.wire.close()


def chunk_bytes(handle, ident, payload, largest=65535):
    out, at, index = [], 0, 0
    while True:
        head = 5 if index == 0 else 7
        piece = payload[at : at + largest - head]
        at += len(piece)
        flags = (1 if index == 0 else 0) | (2 if at >= len(payload) else 0)
        field = u16(ident) if index == 0 else u32(index)
        out.append(u16(head + len(piece)) + u16(handle) + bytes([flags]) + field + piece)
        if flags & 2:
            return out
        index += 1


class Fields:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, count):
        assert self.at + count <= len(self.data), "payload too short"
        self.at += count
        return self.data[self.at - count : self.at]

    def u(self, form):
        return struct.unpack("<" + form, self.take(struct.calcsize("<" + form)))[0]

    def rest(self):
        return self.take(len(self.data) - self.at)


def read_download(tables, body):
    """Per table: (1, row) and (2, key) records of a download body, after its 20 leading bytes."""
    data, at, out = memoryview(body), 20, []
    for table in tables:
        records = []
        keys = [layout for layout, column in zip(table.layout, table.order) if column[3]]
        while (opcode := data[at]) != 0:
            at += 1
            if opcode == 1:
                values, used = packed_rows.decode(table.layout, data[at:])
                at += used
                values = [bytes(v) if isinstance(v, memoryview) else v for v in values]
                for index, (domain, _) in enumerate(table.layout):
                    if domain in packed_rows.LONG and values[index] is not None:
                        values[index], used = packed_rows.read_long_value(data[at:])
                        at += used
                records.append((1, values))
            else:
                assert opcode == 2, f"opcode {opcode}"
                whole = packed_rows.bit_bytes(table.layout)
                area = packed_rows.bit_bytes(keys)
                assert not any(data[at + area : at + whole])
                key_row = bytes(data[at : at + area]) + bytes(data[at + whole :])
                values, used = packed_rows.decode(keys, key_row)
                at += whole - area + used
                records.append((2, [bytes(v) if isinstance(v, memoryview) else v for v in values]))
        at += 1
        out.append(records)
    assert at == len(data), "bytes after the last table"
    return out
