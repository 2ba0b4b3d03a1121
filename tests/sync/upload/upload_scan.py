"""Scans a built log through upload_scan_driver and reads back what it replayed and merged.

The upload entries are read from their layout (docs/upload-entries.md) and their rows with the
packed-row codec of the tests, with none of the library's code.
"""

import struct
from dataclasses import dataclass, field

from support.build import DRIVERS, run
from support.log_builder import LONG_DOMAINS
from sync.rows.packed_rows import decode, read_long_value

PLACE_HOLDER, NORMAL, RESOLVE_BEGIN, RESOLVE_END = 27, 3, 29, 30
ROWPACK_TABLE_DATA = 19


@dataclass
class Image:
    opcode: int
    values: list  # in upload order; long values filled in from their blobs where known
    handles: list


@dataclass
class Entry:
    type: int
    table: int
    commit: int
    flags: int = 0
    offset: int = 0
    groups: list = field(default_factory=list)  # (code, [publications])
    images: list = field(default_factory=list)
    ignored: bool = False


def upload_columns(table):
    """The synchronized columns in upload order: the key first."""
    chosen = [n for n in range(len(table.columns)) if n in table.synchronized]
    return [n for n in chosen if n in table.key] + [n for n in chosen if n not in table.key]


def row_shape(table):
    return [(table.columns[n].domain, table.columns[n].nullable) for n in upload_columns(table)]


def read_images(table, data, blobs=()):
    images, blobs = [], list(blobs)
    while data:
        opcode, sized, whole = struct.unpack_from("<B3xII", data)
        values, used = decode(row_shape(table), data[12:sized])
        assert used == sized - 12
        handles = [struct.unpack_from("<IH2x", data, at) for at in range(sized, whole, 8)]
        for index, number in enumerate(upload_columns(table)):
            if table.columns[number].domain in LONG_DOMAINS and values[index] is not None:
                values[index] = blobs.pop(0) if blobs else ...
        images.append(Image(opcode, values, handles))
        data = data[whole:]
    return images


def read_entry(table, type_, table_id, commit, data):
    entry = Entry(type_, table_id, commit)
    if type_ != NORMAL:
        assert data == b""
        return entry
    entry.flags, entry.offset = struct.unpack_from("<BQ", data)
    at = 9
    while data[at] != 23:
        code, count = struct.unpack_from("<BI", data, at)
        entry.groups.append((code, list(struct.unpack_from(f"<{count}I", data, at + 5))))
        at += 5 + 4 * count
    entry.images = read_images(table, data[at + 1 :])
    return entry


def read_chunks(data):
    """The payload of the one command that the chunks carry, with the chunks' flags."""
    payload, flags, at = bytearray(), [], 0
    while at < len(data):
        length, handle, flag = struct.unpack_from("<HHB", data, at)
        head = 7 if flag & 1 else 9
        assert length >= head - 2 and at + 2 + length <= len(data), "chunk cut off"
        if flag & 1:
            assert struct.unpack_from("<H", data, at + 5)[0] == ROWPACK_TABLE_DATA
        else:
            assert struct.unpack_from("<I", data, at + 5)[0] == len(flags)
        payload += data[at + head : at + 2 + length]
        flags.append(flag)
        at += 2 + length
    assert flags and flags[0] & 1 and flags[-1] & 2 and not any(f & 2 for f in flags[:-1])
    return bytes(payload)


def read_row_image(table, data, at, with_long_values):
    values, used = decode(row_shape(table), data[at:])
    at += used
    for index, number in enumerate(upload_columns(table)):
        if table.columns[number].domain in LONG_DOMAINS and values[index] is not None:
            if with_long_values:
                values[index], used = read_long_value(data[at:])
                at += used
    return values, at


def read_table_data(payload, order, by_id):
    """The rows of the table-data payload: (table, opcode, [values of each image])."""
    rows, at = [], 0
    for table_id in order:
        table = by_id[table_id]
        while True:
            opcode = payload[at]
            at += 1
            if opcode == 0:
                break
            assert opcode in (1, 2, 3), f"opcode {opcode}"
            first, at = read_row_image(table, payload, at, opcode != 2)
            images = [first]
            if opcode == 3:
                assert payload[at] == 1
                second, at = read_row_image(table, payload, at + 1, True)
                images.append(second)
            rows.append((table_id, opcode, images))
    assert at == len(payload), "bytes after the last table"
    return rows


@dataclass
class Result:
    lines: list
    entries: list  # what the scan replayed
    merged: list  # (table, code, images) of the merge store
    codes: dict  # the last result of each step: poll, stop, fini
    numbers: dict  # further figures: volume, rescan, active, blobs, ...
    uploaded: list = field(default_factory=list)  # (table, opcode, images) of the table data

    def errors(self):
        return [line for line in self.lines if line.startswith("E ")]


def scan(tmp, log, tables, upload=(), skip=(), settings=(), timeout=120):
    """Runs the driver over the log. `tables` are the synchronized tables of log_builder."""
    path = log.write(tmp / "upload.log")
    by_id = {table.id: table for table in tables}
    lines = [f"log {path}", "upload " + " ".join(map(str, upload))]
    lines.append("skip " + " ".join(map(str, skip)))
    lines.append(f"command {tmp / 'command'}")
    for table in tables:
        columns = [(n, table.columns[n]) for n in sorted(table.synchronized)]
        described = [f"{c.domain}:{int(c.nullable)}:{int(n in table.key)}" for n, c in columns]
        lines.append(f"table {table.id} " + " ".join(described))
    lines += list(settings)
    (tmp / "settings").write_text("\n".join(lines) + "\n")
    output = run(DRIVERS / "upload_scan", tmp / "settings", timeout=timeout).stdout

    result = Result(output.splitlines(), [], [], {}, {})
    for line in result.lines:
        words = line.split()
        if words[0] == "entry":
            type_, table_id, commit = map(int, words[1:4])
            table = by_id.get(table_id) or tables[0]
            entry = read_entry(table, type_, table_id, commit, bytes.fromhex(words[4].strip("-")))
            entry.ignored = words[-1] == "ignored"
            result.entries.append(entry)
        elif words[0] == "merged":
            table = by_id[int(words[1])]
            data = bytes.fromhex(words[2])
            blobs = [bytes.fromhex(w.strip("-")) for w in words[3:]]
            result.merged.append((table.id, data[0], read_images(table, b"\1" + data[1:], blobs)))
        elif words[0] in ("poll", "stop", "fini", "init", "stage"):
            result.codes[words[0]] = int(words[1])
            result.numbers.update(zip(words[2::2], map(int, words[3::2])))
        elif words[0] == "table_order":
            order = list(map(int, words[1:]))
        elif words[0] == "table_data":
            result.codes["table_data"] = int(words[1])
            result.numbers.update(zip(words[2::2], map(int, words[3::2])))
            if result.codes["table_data"] == 1:
                payload = read_chunks((tmp / "command").read_bytes())
                result.uploaded = read_table_data(payload, order, by_id)
        elif words[0] in ("rescan", "after_upload", "entries", "held"):
            pairs = words[1:] if words[0] in ("after_upload", "held") else words
            result.numbers.update(zip(pairs[::2], map(float, pairs[1::2])))
    return result
