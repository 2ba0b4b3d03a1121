"""Replication messages, read and written from docs/replication-messages.md alone."""

import re
import struct
import zlib
from typing import NamedTuple

WIDTHS = (2, 2, 16, 16, 16, 4, 8)
SPACES = dict(zip(b" \t\n\r", b"`[|]"))
LEADS = b"{}\\"
RECORD = re.compile(
    rb"""(?sx) ([SO])((?:'[^']*'|"[^"]*"|/\*.*?\*/|(?:--|//)[^\n]*\n|[^?'"])*)\?
             | ([EP])((?:[^?]|\?\?)*)\?
             | ([A-Z])([^?]*)\?"""
)


class Header(NamedTuple):
    revision: int = 10
    type: int = 1
    confirm: int = 0
    previous: int = 0
    last: int = 0
    serial: int = 0
    resend: int = 0


def pack(header, body):
    """The stored bytes of a message, in the form that its revision names."""
    head = b"".join(b"%0*X" % field for field in zip(WIDTHS, header))
    if header.revision < 10:
        return head + b"".join(map(substitute, body)) + b"%04X\0" % (sum(head + body) % 65536)
    head += struct.pack("<I", 64 + len(body))
    return head + struct.pack("<I", zlib.adler32(head)) + zlib.compress(body)


def unpack(stored):
    """The Header and the body."""
    header = Header(*(int(f, 16) for f in struct.unpack_from("s".join(map(str, WIDTHS)) + "s", stored)))
    if header.revision < 10:
        assert re.fullmatch(rb"[!-~]*\0", stored)
        plain = restore(stored[:-1])
        assert int(plain[-4:], 16) == sum(plain[:-4]) % 65536
        return header, plain[64:-4]
    body = zlib.decompress(stored[72:])
    assert struct.unpack_from("<II", stored, 64) == (64 + len(body), zlib.adler32(stored[:68]))
    return header, body


def records(body):
    """The (letter, text) pairs of a body of operations, without escapes."""
    position, found = 0, []
    while position < len(body):
        match = RECORD.match(body, position)
        letter, text = (group for group in match.groups() if group is not None)
        found.append((letter.decode(), text.replace(b"??", b"?") if letter in b"EP" else text))
        position = match.end()
    return found


def substitute(byte):
    if byte in SPACES:
        return bytes([SPACES[byte]])
    if 33 <= byte < 126 and byte not in SPACES.values() and byte not in LEADS:
        return bytes([byte])
    return bytes([LEADS[byte // 94], 33 + byte % 94])


def restore(text):
    spaces = {code: space for space, code in SPACES.items()}
    plain, codes = bytearray(), iter(text)
    for code in codes:
        if code == ord("~"):
            plain += plain[-1:] * (next(codes) - 32)
        elif code in LEADS:
            plain.append(LEADS.index(code) * 94 + next(codes) - 33)
        else:
            plain.append(spaces.get(code, code))
    return bytes(plain)
