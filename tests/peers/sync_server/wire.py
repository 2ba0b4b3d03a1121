"""Chunks, fields and ids of the synchronization protocol, from docs/sync-protocol.md alone.

Both the test server and the test client in tests/sync/server use these; the product shares none
of it.
"""

import enum
import struct

LAST_ORDINARY_HANDLE = 65519
FIRST_NOOP_HANDLE = 65520
COMPRESS_HANDLE = 100
MAX_CHUNK = 65535
FIRST, LAST = 1, 2
NO_VALUE = (1 << 64) - 1  # a progress value that says nothing


class Cmd(enum.IntEnum):
    HELLO3 = 59
    SET_TIMEOUT = 25
    USER_INFO = 34
    CHANGE_PASS = 7
    SET_AUTH_PARMS = 38
    SUBS = 2
    SUBS_PROGRESS = 3
    CHECK_SUB_OFFSETS = 14
    EXPLICIT_SUBS_LDT = 13
    ROWPACK_FORMAT = 18
    TABLES = 15
    SCHEMA_DIGEST = 48
    START_TRANSACTION = 16
    ROWPACK_TABLE_DATA = 19
    CACHED_TABLE_DATA = 49
    END_TRANSACTION = 17
    START_ACTIONS = 27
    DO_APPLY_UPLOAD = 20
    RECONNECT_ID = 4
    DO_GET_DOWNLOAD_FILE_INFO = 33
    DO_GENERATE_DOWNLOAD = 21
    FLUSH = 12
    END_ACTIONS = 28
    ACK_DOWNLOAD = 22
    NACK_DOWNLOAD = 23
    UPLOAD_ERROR_LOG = 10
    GOODBYE = 24
    RESTART_CONNECTION = 11
    START_COMPRESS = 26
    NOOP = 30001
    ABORT = 30002


class Resp(enum.IntEnum):
    ERROR = 1
    OK = 2
    RECONNECT_ID = 3
    AUTH = 5
    RESTART = 6
    BAD_STATE = 7
    SUB_MISMATCH = 8
    UPLOAD = 9
    ROWPACK_DOWNLOAD = 10
    TIMEOUT = 11
    DOWNLOAD_FILE_INFO = 14
    WARNING = 19
    NO_SCHEMA = 26
    AUTH2 = 32
    UNSUPPORTED_VERSION = 35
    SERV_INFO2 = 36


def name_of(kind, value):
    try:
        return kind(value).name
    except ValueError:
        return f"#{value}"


class ProtocolError(Exception):
    """The peer broke the framing or sent a payload that does not parse."""


class Fields:
    """A bounds-checked reader over one message's payload."""

    def __init__(self, data):
        self.data, self.at = bytes(data), 0

    def take(self, count):
        if count < 0 or self.at + count > len(self.data):
            raise ProtocolError(f"payload ends {self.at + count - len(self.data)} bytes early")
        self.at += count
        return self.data[self.at - count : self.at]

    def unpack(self, form):
        return struct.unpack("<" + form, self.take(struct.calcsize("<" + form)))

    def byte(self):
        return self.unpack("B")[0]

    def u16(self):
        return self.unpack("H")[0]

    def u32(self):
        return self.unpack("I")[0]

    def i32(self):
        return self.unpack("i")[0]

    def u64(self):
        return self.unpack("Q")[0]

    def vsmallstr(self):
        return self.take(self.byte())

    def smallstr(self):
        return self.take(self.u16())

    def string(self):
        return self.take(self.u32())

    def bitset(self):
        count = self.u16()
        data = self.take((count + 7) // 8)
        return [bool(data[i // 8] >> (i % 8) & 1) for i in range(count)]

    def timestamp(self):
        return self.unpack("II")

    def password(self):
        return open_password_block(self.take(self.u16()))

    def rest(self):
        return self.take(len(self.data) - self.at)

    def more(self):
        return self.at < len(self.data)

    def end(self):
        if self.more():
            raise ProtocolError(f"{len(self.data) - self.at} bytes left over")


class Build:
    """Builds a payload field by field."""

    def __init__(self):
        self.data = bytearray()

    def pack(self, form, *values):
        self.data += struct.pack("<" + form, *values)
        return self

    def byte(self, value):
        return self.pack("B", value)

    def u16(self, value):
        return self.pack("H", value)

    def u32(self, value):
        return self.pack("I", value)

    def i32(self, value):
        return self.pack("i", value)

    def u64(self, value):
        return self.pack("Q", value)

    def raw(self, data):
        self.data += data
        return self

    def vsmallstr(self, text):
        assert len(text) < 256
        return self.byte(len(text)).raw(text)

    def smallstr(self, text):
        return self.u16(len(text)).raw(text)

    def string(self, text):
        return self.u32(len(text)).raw(text)

    def bitset(self, bits):
        data = bytearray((len(bits) + 7) // 8)
        for index, bit in enumerate(bits):
            data[index // 8] |= bit << (index % 8)
        return self.u16(len(bits)).raw(data)

    def timestamp(self, stamp):
        return self.pack("II", *stamp)

    def password(self, text):
        block = password_block(text)
        return self.u16(len(block)).raw(block)

    def bytes(self):
        return bytes(self.data)


# Passwords: each byte of the block is XORed with the top byte of a linear congruential
# generator that starts from a fixed public seed, so one pass scrambles and unscrambles.
def scramble(data):
    state, out = 0x2545F491, bytearray()
    for byte in data:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(byte ^ (state >> 24))
    return bytes(out)


unscramble = scramble


def password_block(text):
    size = len(text) // 10 * 10 + 12
    plain = struct.pack("<H", len(text)) + text
    return scramble(plain + bytes(size - len(plain)))


def open_password_block(block):
    plain = unscramble(block)
    if len(plain) < 2:
        raise ProtocolError("password block too short")
    (length,) = struct.unpack_from("<H", plain)
    if 2 + length > len(plain):
        raise ProtocolError("password longer than its block")
    return plain[2 : 2 + length]


# Chunks.
def chunk_header(length, handle, flags, id_or_index):
    if flags & FIRST:
        return struct.pack("<HHBH", length, handle, flags, id_or_index)
    return struct.pack("<HHBI", length, handle, flags, id_or_index)


def chunks(handle, message_id, payload, largest=MAX_CHUNK):
    """The chunks of one message, each at most `largest` bytes after its length field."""
    out, at, index = [], 0, 0
    while True:
        head = 5 if index == 0 else 7
        piece = payload[at : at + largest - head]
        at += len(piece)
        flags = (FIRST if index == 0 else 0) | (LAST if at >= len(payload) else 0)
        ident = message_id if index == 0 else index
        out.append(chunk_header(head + len(piece), handle, flags, ident) + piece)
        if flags & LAST:
            return out
        index += 1


class Chunk:
    __slots__ = ("handle", "flags", "ident", "payload")

    def __init__(self, handle, flags, ident, payload):
        self.handle, self.flags, self.ident, self.payload = handle, flags, ident, payload

    @property
    def first(self):
        return bool(self.flags & FIRST)

    @property
    def last(self):
        return bool(self.flags & LAST)

    @property
    def index(self):
        return 0 if self.first else self.ident


def read_chunk(read):
    """One chunk through `read(count)`, which gives exactly `count` bytes or raises EOFError."""
    length, handle, flags = struct.unpack("<HHB", read(5))
    if flags & ~(FIRST | LAST):
        raise ProtocolError(f"chunk flags {flags}")
    head = 5 if flags & FIRST else 7
    if length < head:
        raise ProtocolError(f"chunk length {length} below its header")
    if flags & FIRST:
        (ident,) = struct.unpack("<H", read(2))
    else:
        (ident,) = struct.unpack("<I", read(4))
    return Chunk(handle, flags, ident, read(length - head))


class Message:
    __slots__ = ("handle", "ident", "payload", "chunk_count", "later")

    def __init__(self, handle, ident, payload, chunk_count=1):
        self.handle, self.ident, self.payload = handle, ident, payload
        self.chunk_count = chunk_count
        self.later = None  # for a download: the handles of the commands that follow it

    def fields(self):
        return Fields(self.payload)

    def __repr__(self):
        return f"Message({self.handle}, {self.ident}, {len(self.payload)} bytes)"


class Assembler:
    """Turns chunks into messages.

    NOOP messages (handles above 65519) may lie between two chunks of another message and are
    given out at once. Any other first chunk before the last chunk of the message in progress
    abandons it: `abandoned` counts those.
    """

    def __init__(self):
        self.handle = self.ident = None
        self.parts, self.next_index = [], 0
        self.abandoned = 0

    def add(self, chunk):
        """The message that this chunk completes, or None."""
        if chunk.handle >= FIRST_NOOP_HANDLE:
            if not (chunk.first and chunk.last):
                raise ProtocolError("a NOOP message in several chunks")
            return Message(chunk.handle, chunk.ident, chunk.payload)
        if chunk.first:
            if self.handle is not None:
                self.abandoned += 1
            self.handle, self.ident, self.parts, self.next_index = chunk.handle, chunk.ident, [], 1
        elif self.handle is None or chunk.handle != self.handle or chunk.ident != self.next_index:
            raise ProtocolError(
                f"chunk {chunk.index} of handle {chunk.handle} does not continue "
                f"handle {self.handle} at chunk {self.next_index}"
            )
        else:
            self.next_index += 1
        self.parts.append(chunk.payload)
        if not chunk.last:
            return None
        message = Message(self.handle, self.ident, b"".join(self.parts), len(self.parts))
        self.handle, self.parts = None, []
        return message
