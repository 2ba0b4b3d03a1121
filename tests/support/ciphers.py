"""The library's key folding and chunk encryption, done by the openssl program."""

import struct

from support.build import run


def aes(mode, key, data, *options):
    command = ["openssl", "enc", f"-aes-{len(key) * 8}-{mode}", "-nopad", "-K", key.hex()]
    return run(*command, *options, input=data, text=False).stdout


def fold(phrase, size):
    key = bytes(size)
    for start in range(0, len(phrase), size):
        piece = phrase[start : start + size].ljust(size, b"\0")
        key = aes("ecb", piece, bytes(a ^ b for a, b in zip(key, piece)))
    return key


def each_chunk(key, salt, size, data, *options):
    iv = (struct.pack("<I", salt) * 4).hex()
    chunks = (data[start : start + size] for start in range(0, len(data), size))
    return b"".join(aes("cbc", key, chunk, "-iv", iv, *options) for chunk in chunks)
