"""The parameter record as a C host compiled on its own sees it, through the shared library."""

import pytest
from support.build import LIB, SANITIZER_FLAGS, SOURCE, STAGE, run


@pytest.fixture(scope="module")
def host(tmp_path_factory):
    program = tmp_path_factory.mktemp("host") / "sync_host"
    source = SOURCE / "tests/sync/client/c_host.c"
    run("gcc", "-std=c11", "-Wall", "-Werror", f"-I{STAGE}/include", *SANITIZER_FLAGS, source,
        "-o", program, f"-L{LIB}", "-ladmintool", f"-Wl,-rpath,{LIB}")
    return program


def test_a_parsed_command_line_reads_the_same_from_c(host):
    lines = run(host, "-c", "{uid=dba}", "-v+p", "-ds", "-u", "amy", "-hw", "99999",
                "-n", "p1", "-eu", "sv=2", "-s", "s1", "-hd").stdout.splitlines()
    assert lines == [
        "result 1 bad 0",
        "size 376 retry at 356",
        # first word: download_only 5, verbose_minimum 18, hide_conn_str 19, verbose_row_cnts to
        # verbose_upload 21-25, debug 31; hide_tv_pwd (20) cleared by -v+p; second word:
        # verbose_download 19
        "flags 83ec0020 00080000 00000000",
        "connect uid=dba user amy width 65535 rows 10003",
        "first -c -ds",
        "upload p1 (null) sv=2",
        "upload (null) s1 (null)",
        "after free (nil) (nil)",
    ]


def test_a_bad_argument_is_named_by_its_index(host):
    assert run(host, "-u", "amy", "-urc", "10x").stdout.splitlines()[0] == "result 2 bad 4"
    assert run(host, "-l").stdout.splitlines()[0] == "result 6 bad 4294967295"
