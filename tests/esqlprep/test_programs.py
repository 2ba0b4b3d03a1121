"""Whole programs: preprocessed, compiled, linked and run against a database."""

from pathlib import Path

import pytest

from support.build import run
from support.database import PASSWORD

PROGRAMS = Path(__file__).parent / "programs"


def build(prep, name, options, compiler):
    outcome = prep.file((PROGRAMS / name).read_text(), "-n", *options.split())
    assert outcome.stdout == ""
    return prep.link("-O2", f"-I{PROGRAMS}", compiler=compiler)


@pytest.mark.parametrize("compiler", ["gcc", "g++"])
@pytest.mark.parametrize("mode", ["", "-d", "-r-"])
def test_every_statement(prep, database, mode, compiler):
    run(build(prep, "statements.sqc", mode, compiler), database.parameters, PASSWORD)
    assert database.run("select k, name from t order by k") == [
        ("2", "changed"), ("3", None), ("4", "changed!"), ("5", "row 5"),
        ("6", "put"), ("7", "too"), ("8", "put"), ("9", "array"),
    ]


@pytest.mark.parametrize("mode, compiler", [("", "gcc"), ("-d", "g++"), ("-r-", "gcc")])
def test_every_host_type(prep, database, mode, compiler):
    run(build(prep, "host_types.sqc", mode, compiler), database.parameters)
    assert database.run("select c3, c16, c21, cast(c23 as date) from t order by c13") == [
        (None,) * 4, ("äöü", "18446744073709551615", "-123.45", "2001-02-03"),
    ]
