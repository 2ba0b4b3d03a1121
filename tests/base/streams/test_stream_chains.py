"""Chains of file, buffer, counter and zip streams, against Python's zlib and gzip."""

import gzip
import itertools
import random
import zlib

import pytest

from support.build import DRIVERS, run

DEFLATE, GZIP, INFLATE, GUNZIP, DETECT = (f"zip={algorithm}" for algorithm in range(5))

# Noise and long runs, so that zlib sometimes needs more input and sometimes more room. The noise
# alone is more than a zip stream reads from an unbuffered source at once.
DATA = random.Random(1).randbytes(100_000) + bytes(30_000) + b"the end" * 1000

# What lies between a zip stream and its file, and the size of the pieces that are copied.
SHAPES = [("count", 4099), ("buffer=13 count", 1), ("count buffer=5000", 7), ("buffer=1 count", 200_000)]


@pytest.fixture(params=["input", "output"])
def copy(request, tmp):
    """Sends bytes through layers on the reading or the writing side.

    Gives the bytes that arrive. A counter among the layers must see the whole file next to it.
    """

    def through(data, layers, piece=1000, status=0):
        (tmp / "in").write_bytes(data)
        chains = (layers, "") if request.param == "input" else ("", layers)
        printed = run(DRIVERS / "stream_driver", str(piece), tmp / "in", tmp / "out", *chains, status=status).stdout
        result = (tmp / "out").read_bytes()
        if "count" in layers and status == 0:
            assert int(printed) == len(data if request.param == "input" else result)
        return result

    return through


@pytest.mark.parametrize("below, piece", SHAPES)
def test_agrees_with_python_both_ways(copy, below, piece):
    assert zlib.decompress(copy(DATA, f"{below} {DEFLATE}", piece)) == DATA
    assert gzip.decompress(copy(DATA, f"{below} {GZIP} buffer=11", piece)) == DATA
    for compress, layer in [(zlib.compress, INFLATE), (gzip.compress, GUNZIP), (zlib.compress, DETECT), (gzip.compress, DETECT)]:
        assert copy(compress(DATA), f"{below} {layer}", piece) == DATA


def test_nothing_in_gives_nothing_out(copy):
    for layer in (DEFLATE, GZIP, INFLATE, DETECT):
        assert copy(b"", layer) == b""


def test_cut_or_damaged_input_is_an_error(copy):
    packed = zlib.compress(DATA)
    for below, length in itertools.product(["", "buffer=13"], [1, 20_000, len(packed) - 1]):
        salvaged = copy(packed[:length], f"{below} {INFLATE}", status=1)
        assert salvaged == zlib.decompressobj().decompress(packed[:length])
    copy(packed[:-1] + bytes([packed[-1] ^ 1]), INFLATE, status=1)
    copy(packed, GUNZIP, status=1)


@pytest.mark.parametrize("size", [10, len(DATA)])
@pytest.mark.parametrize("layers", [DEFLATE, f"buffer=13 {GZIP}", f"buffer=5000 count {DEFLATE} buffer=7", "buffer=100"])
def test_a_full_disk_is_an_error(tmp, layers, size):
    (tmp / "in").write_bytes(DATA[:size])
    run(DRIVERS / "stream_driver", "1000", tmp / "in", "/dev/full", "", layers, status=1)
