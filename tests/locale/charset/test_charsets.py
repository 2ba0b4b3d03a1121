"""Every character set against ICU's own uconv."""

import pytest
from support.build import DRIVERS, run

CONVERT = DRIVERS / "charset_convert"
ROWS = [line.split() for line in run(CONVERT).stdout.splitlines()]

# What today's ICU calls the converters whose names have changed.
RENAMED = {
    "ibm-33722_P12A-1999": "ibm-33722_P12A_P12A-2009_U2",
    "ibm-970_P110-1995": "ibm-970_P110_P110-2006_U2",
    "ibm-1375_P100-2003": "ibm-1375_P100-2008",
    "macos-6-10.2": "macos-6_2-10.4",
    "windows-1256-2000": "ibm-9448_X100-2005",
}

# The IBM PC code pages permute these three, while the built-in maps leave ASCII alone.
PC_CONTROLS = {0x1A, 0x1C, 0x7F}
CODE_POINTS = [*range(0xD800), *range(0xE000, 0x10100), *range(0x20000, 0x2A700), 0x10FFFF]
REPERTOIRE = "".join(chr(point) for point in CODE_POINTS if point not in PC_CONTROLS).encode()


def uconv(source, dest, data, callback="skip"):
    command = ["uconv", "-f", source, "-t", dest, "--callback", callback]
    return run(*command, input=data, text=False).stdout


def convert(source, dest, data):
    return run(CONVERT, source, dest, input=data, text=False).stdout


@pytest.mark.parametrize("label, icu_name, max_size", ROWS)
def test_assigned_characters_convert_as_in_uconv(label, icu_name, max_size):
    icu_name = RENAMED.get(icu_name, icu_name)
    encoded = uconv("UTF-8", icu_name, REPERTOIRE)
    if max_size == "1":
        left_out = PC_CONTROLS | ({0xA0} if label == "TIS-620" else set())
        every_byte = bytes(byte for byte in range(256) if byte not in left_out)
        expected = uconv(icu_name, "UTF-8", every_byte, "substitute")
        assert convert(label, "UTF-8", every_byte) == expected.replace(b"\x1a", "\ufffd".encode())
        encoded = encoded.translate(None, bytes(left_out))

    assigned = uconv(icu_name, "UTF-8", encoded)
    assert len(assigned.decode()) > (120 if max_size == "1" else 7000)
    assert convert(label, "UTF-8", encoded) == assigned
    assert convert("UTF-8", label, assigned) == uconv("UTF-8", icu_name, assigned)
