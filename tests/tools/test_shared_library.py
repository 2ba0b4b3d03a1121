"""libadmintool.so as a C program sees it, through nothing but the staged installation."""

import re

import pytest
from support.build import LIB, SANITIZER_FLAGS, SOURCE, STAGE, run

HEADERS = sorted((STAGE / "include/admintool").glob("*.h"))
GCC = ["gcc", "-std=c11", "-Wall", "-Werror", f"-I{STAGE}/include"]


@pytest.fixture(scope="module")
def host(tmp_path_factory):
    program = tmp_path_factory.mktemp("host") / "start_and_stop"
    source = SOURCE / "tests/tools/start_and_stop.c"
    link = [f"-L{LIB}", "-ladmintool", f"-Wl,-rpath,{LIB}"]
    run(*GCC, *SANITIZER_FLAGS, source, "-o", program, *link)
    return program


def test_starts_stops_and_refuses_a_record_of_another_version(host):
    assert run(host, env={"ORVQN_VERSION_INFO": None}).stdout.splitlines() == [
        "init 0",
        "again 0",
        "version 16000",
        "obsolete 14 14 14 14 14",
        "message: The calling program was built for another version of the administration library.",
        "older record 1",
    ]


def test_a_failed_start_names_the_resource_file_and_stays_failed(host, tmp):
    def start():
        return run(host, env={"VQDIR16": tmp, "HOME": tmp}, cwd=tmp).stdout.splitlines()[:3]

    message, *results = start()
    assert "ridoen16.res" in message and results == ["init 3", "again 3"]

    resource = (STAGE / "res/ridoen16.res").read_bytes()
    assert b"160\0" in resource
    (tmp / "ridoen16.res").write_bytes(resource.replace(b"160\0", b"120\0"))
    message, *results = start()
    assert "ridoen16.res" in message and results == ["init 2", "again 2"]


def test_the_version_line_is_written_at_load_on_request(host):
    first, second = run(host, env={"ORVQN_VERSION_INFO": ""}).stdout.splitlines()[:2]
    assert first.startswith("UNAME=Linux ") and second == "init 0"


def test_exports_are_exactly_what_the_headers_declare():
    declared = set()
    for header in HEADERS:
        run(*GCC, "-fsyntax-only", "-xc", header)  # each stands on its own, in C
        if header.name == "message_link.h":  # declares what plug-ins export
            continue
        declared.update(re.findall(r"^ADMINTOOL_API[^(;]*?(\w+)\(", header.read_text(), re.M))
    symbols = run("nm", "-D", "--defined-only", "--just-symbols", LIB / "libadmintool.so").stdout
    assert set(symbols.split()) == declared


def test_the_table_of_operations_names_every_export_once():
    rows = re.findall(r"^\| (`.*?) \|", (SOURCE / "docs/operations.md").read_text(), re.M)
    documented = [name for row in rows for name in re.findall(r"`(\w+)`", row)]
    symbols = run("nm", "-D", "--defined-only", "--just-symbols", LIB / "libadmintool.so").stdout
    assert sorted(documented) == sorted(symbols.split())
