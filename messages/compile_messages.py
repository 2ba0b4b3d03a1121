#!/usr/bin/env python3
"""Compiles message sources into a language resource file and C++ headers.

docs/messages.md describes both the source format and the resource file.
"""

import argparse
import os
import re
import struct
import sys
from dataclasses import dataclass
from pathlib import Path

MAX_NUMBER = 0xFFFF
MAX_TEXT_BYTES = 255

SIGNATURE = b"RESO"
BYTE_ORDER_MARK = 0x12345678
FORMAT_VERSION = 0
HEADER = struct.Struct("<4sII4BI")
# Numbers come in clusters, so small arrays below a wide root keep the index compact.
LEVEL_BITS = (8, 4, 4, 0)

DEFINITION = re.compile(r'(\d+)\s+(k[A-Z0-9][A-Za-z0-9]*)\s+"((?:[^"\\]|\\.)*)"\s*(?:#.*)?')
ESCAPES = {'"': '"', "\\": "\\", "n": "\n", "t": "\t"}
REFERENCE = re.compile(r"%%|%([1-9])(![A-Za-z0-9]+!)?")
SUFFIXES = {f"!{name}!" for name in "s d c u ld lu lld llu 4x 8x at".split()}


class SourceError(Exception):
    """A line of a message source that cannot be compiled."""


@dataclass(frozen=True)
class Message:
    number: int
    name: str
    text: str
    origin: str  # file:line


def unescape(literal):
    def replace(match):
        if match[1] not in ESCAPES:
            raise SourceError(f"unknown escape \\{match[1]}")
        return ESCAPES[match[1]]

    return re.sub(r"\\(.)", replace, literal)


def check_references(text):
    seen = set()
    for digit, suffix in REFERENCE.findall(text):
        if suffix and suffix not in SUFFIXES:
            raise SourceError(f"unknown type suffix {suffix}")
        if digit and digit in seen:
            raise SourceError(f"%{digit} appears twice; only the last would be replaced")
        seen.add(digit)


def parse_definition(line, origin):
    match = DEFINITION.fullmatch(line)
    if not match:
        raise SourceError('expected: NUMBER kName "text"')
    number, name, literal = int(match[1]), match[2], match[3]
    if number > MAX_NUMBER:
        raise SourceError(f"number {number} is above {MAX_NUMBER}")
    if not (literal.isascii() and literal.isprintable()):
        raise SourceError("the text is not printable ASCII")
    text = unescape(literal)
    if len(text) > MAX_TEXT_BYTES:
        raise SourceError(f"the text has {len(text)} bytes; the limit is {MAX_TEXT_BYTES}")
    check_references(text)
    return Message(number, name, text, origin)


def read_source(path, errors):
    messages = []
    lines = path.read_text(encoding="utf-8", errors="replace").split("\n")
    for line_number, line in enumerate(map(str.strip, lines), start=1):
        if not line or line.startswith("#"):
            continue
        origin = f"{path}:{line_number}"
        try:
            messages.append(parse_definition(line, origin))
        except SourceError as error:
            errors.append(f"{origin}: error: {error}")
    return messages


def find_duplicates(messages, errors):
    first_definition = {}
    for message in messages:
        for key in (f"number {message.number}", f"name {message.name}"):
            first = first_definition.setdefault(key, message)
            if first is not message:
                errors.append(
                    f"{message.origin}: error: {key} is already defined at {first.origin}"
                    f" ({first.number} {first.name})"
                )


def append_index(image, messages, level_bits, shift):
    """Appends the index array for `messages` and all below it; returns the array's offset."""
    image += bytes(-len(image) % 4)
    offset = len(image)
    if not level_bits:
        text = messages[0].text.encode("ascii")
        image += struct.pack("<H", len(text)) + text
        return offset

    bits, *lower_levels = level_bits
    shift -= bits
    image += bytes(4 << bits)
    slots = {}
    for message in messages:
        slots.setdefault((message.number >> shift) % (1 << bits), []).append(message)
    for slot, members in sorted(slots.items()):
        child = append_index(image, members, lower_levels, shift)
        struct.pack_into("<I", image, offset + 4 * slot, child)
    return offset


def resource_image(messages):
    image = bytearray(HEADER.size)
    levels = [bits for bits in LEVEL_BITS if bits]
    root = append_index(image, messages, levels, sum(levels))
    HEADER.pack_into(image, 0, SIGNATURE, BYTE_ORDER_MARK, FORMAT_VERSION, *LEVEL_BITS, root)
    return bytes(image)


def header_text(source, messages):
    # The texts stay out of the header, so that rewording one recompiles nothing.
    constants = "".join(f"inline constexpr std::uint32_t {m.name} = {m.number};\n" for m in messages)
    return (
        f"// Generated from messages/{source.name} by compile_messages.py. Do not edit.\n"
        "#pragma once\n\n#include <cstdint>\n\n"
        f"namespace admintool::msg {{\n\n{constants}\n}}  // namespace admintool::msg\n"
    )


def replace_file(path, content):
    """Renames the new content into place: a running program may have the old file mapped."""
    path.parent.mkdir(parents=True, exist_ok=True)
    pending = path.with_name(f"{path.name}.{os.getpid()}.tmp")
    pending.write_bytes(content)
    pending.replace(path)


def write_headers(directory, sources):
    for source, messages in sources.items():
        header = directory / f"{source.stem}.h"
        content = header_text(source, messages).encode("ascii")
        if not header.exists() or header.read_bytes() != content:
            replace_file(header, content)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--resource", type=Path, required=True, help="resource file to write")
    parser.add_argument("--headers", type=Path, required=True, help="directory for the headers")
    parser.add_argument("sources", type=Path, nargs="+", help=".msg files")
    arguments = parser.parse_args()

    errors = []
    try:
        sources = {path: read_source(path, errors) for path in arguments.sources}
        messages = [message for members in sources.values() for message in members]
        find_duplicates(messages, errors)
        if not errors:
            write_headers(arguments.headers, sources)
            replace_file(arguments.resource, resource_image(messages))
    except OSError as error:
        errors.append(f"error: {error}")

    for error in errors:
        print(error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
