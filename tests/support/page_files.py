"""Builds and reads database and log files from docs/page-format.md alone."""

import struct
import zlib

NONE = 2**64 - 1
LOG = 13
SIGNATURE = 0xDA7ABA5E
NAME_PAGE, ANALYTIC, AUDITING, CAPABILITIES = 0x40, 0x100, 0x200, 0x400
NEWEST = (33, 48, 64, 70, 71)
CREATED = 224_000_001

# The fields of the definition page: offset and format.
FIELDS = {
    "page_no": (0, "I"),
    "file_no": (4, "H"),
    "free": (18, "H"),
    "signature": (20, "I"),
    "dev_version": (24, "H"),
    "page_bits": (26, "H"),
    "redo_page": (32, "I"),
    "redo_offset": (36, "H"),
    "old_redo_begin": (38, "I"),
    "created": (42, "I"),
    "name_page": (46, "I"),
    "log_name": (46, "40s"),
    "log_active": (86 + LOG, "B"),
    "options": (154, "I"),
    "ltm_trunc": (172, "Q"),
    "generation": (180, "H"),
    "redo_begin": (184, "Q"),
    "remote_trunc": (192, "Q"),
    "dbsync_trunc": (212, "Q"),
    "capabilities": (220, "16s"),
    "algorithm": (236, "B"),
    "scope": (238, "B"),
    "key_check": (312, "16s"),
    "ltm_sent": (352, "Q"),
}


def field(page, name):
    offset, code = FIELDS[name]
    return struct.unpack_from("<" + code, page, offset)[0]


def with_fields(page, **fields):
    page = bytearray(page)
    for name, value in fields.items():
        offset, code = FIELDS[name]
        struct.pack_into("<" + code, page, offset, value)
    return page


def sealed(page):
    """The page with its checksum."""
    return bytes(page[:-4]) + struct.pack("<I", zlib.crc32(page[:-4]))


def swapped(page, trailing=True):
    """Moves header bytes to the end of the page, or back."""
    page = bytearray(page)
    if trailing:
        page[6:16], page[-14:-4] = page[-14:-4], page[6:16]
        page[18:20], page[-16:-14] = page[-16:-14], page[18:20]
    else:
        page[8:24], page[-20:-4] = page[-20:-4], page[8:24]
    return page


def plain_page(page_no, file_no, kind, body=b"", size=1024, free=0):
    """A page in working form."""
    header = struct.pack("<IH10xBxH", page_no, file_no, kind, free)
    return bytearray(header + body).ljust(size, b"\0")


def definition_page(size=1024, capabilities=NEWEST, options=0, **fields):
    page = plain_page(0, 0, 3, size=size)
    page[6] = 0x08  # always has a checksum
    defaults = dict(
        signature=SIGNATURE,
        dev_version=201,
        page_bits=size.bit_length() - 1,
        created=CREATED,
        options=options | CAPABILITIES,
        capabilities=sum(1 << n for n in capabilities).to_bytes(16, "little"),
        **dict.fromkeys(["ltm_trunc", "ltm_sent", "remote_trunc", "dbsync_trunc"], NONE),
    )
    return sealed(with_fields(page, **{**defaults, **fields}))


def names_page(log, mirror="", size=1024, page_no=1):
    return plain_page(page_no, 0, 18, f"{log}\0{mirror}\0".encode(), size)


def database(log="a.log", mirror="", size=1024, capabilities=NEWEST, options=0, **fields):
    """A definition page and a log-name page."""
    first = definition_page(size, capabilities, options | NAME_PAGE, **{"name_page": 1, **fields})
    return first + sealed(swapped(names_page(log, mirror, size), 64 in capabilities))


def log_file(*bodies, size=1024, **fields):
    """A log with one page for each body."""
    pages = [
        sealed(swapped(plain_page(n, LOG, 9, body, size, free=20 + len(body))))
        for n, body in enumerate(bodies, 1)
    ]
    return definition_page(size, file_no=LOG, free=20, **fields) + b"".join(pages)
