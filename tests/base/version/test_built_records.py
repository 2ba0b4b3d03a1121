"""The version records that the build puts into programs and libraries."""

import re

import pytest
from support.build import DRIVERS, SOURCE, run

PROBE = DRIVERS / "os_probe"
LABELS = (
    "MODULE VERSION_CLASS VERSION_MAJOR VERSION_MINOR VERSION_PATCH BUILD_NUMBER POINTERSIZE "
    "PLATFORM DATE TIME HOST THREADS PRODUCTION COMPILER UNAME IDENT COPYRIGHT EXTENSIONS"
).split()


# The probe holds the reader too, whose marker must not pass for a record.
@pytest.mark.parametrize("name, threads", [("os_probe", "nothr"), ("libsample.so", "posix")])
def test_the_record_survives_linking_and_stripping(tmp, name, threads):
    run("strip", "--strip-all", "-o", tmp / "stripped", DRIVERS / name)
    entries = run(PROBE, "record", tmp / "stripped").stdout.split("\0")[:-1]
    record = dict(entry.split("=", 1) for entry in entries)

    assert list(record) == LABELS
    assert (record["MODULE"], record["THREADS"]) == (name, threads)
    assert record["IDENT"].startswith(f"{name}/16.0.0/")
    contents = (tmp / "stripped").read_bytes()
    assert len(re.findall(rb"@@==Version==@1@", contents)) == 1
    assert b"EXTENSIONS=A8\0\0" + bytes(8) in contents


def test_a_program_reads_its_own_record():
    assert run(PROBE, "own-entry", "0").stdout == "MODULE=os_probe\n"
    assert run(PROBE, "own-entry", "18").stdout == "\n"


def test_the_date_can_be_fixed(tmp):
    cmake = SOURCE / "cmake"
    files = [f"-DTEMPLATE={cmake / 'version_record.cpp.in'}", f"-DOUTPUT={tmp / 'record.cpp'}"]
    environment = {"SOURCE_DATE_EPOCH": 981173106, "TZ": "JST-9"}
    run("cmake", *files, "-P", cmake / "write_version_record.cmake", env=environment)
    text = (tmp / "record.cpp").read_text()
    assert '"DATE=2001/02/03\\0"' in text and '"TIME=04:05:06\\0"' in text
