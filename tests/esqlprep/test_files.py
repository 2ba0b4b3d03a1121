"""The command line, the input and output files, and the C text around the statements."""

import os
import re
import signal
import subprocess

import pytest

from support.build import run, write_fault_env

STARS = "// " + "*" * 49 + "\n"
HEADER_LINES = (
    f"#define _SQL_OS_UNIX64\n{STARS}"
    f"// ********* GENERATED FILE - DO NOT EDIT! *********\n{STARS}\n"
    "#define _SQL_EPREP_VERSION_MAJOR 16\n#define _SQL_EPREP_VERSION_MINOR 0\n"
    "#define _SQL_EPREP_VERSION_MAINT 0\n#define _SQL_EPREP_DBCLIENT_VERSION 16\n"
)


@pytest.mark.parametrize("arguments", [
    "", "-q", "?", "a b c", "- a", "-a a", "-y a", "a -h", "-h0 a", "-habc a", "-mREAD a",
    "-oVMS a", "-s0 a", "-rx a", "-x3 a", "-xa a", "-eC9 a", "-eC999 a", "-w X a", "-e a",
])
def test_usage(prep, arguments):
    result = run(prep.program, *arguments.split(), status=255)
    assert re.match(r"Quendra .* Version 16\.0\.0\.428\nUsage: (.*\n){21}$", result.stdout)


@pytest.mark.parametrize("option, system", [
    ("-oU", "UNIX"), ("-oUNIX6", "UNIX64"), ("-O win", "WINNT"), ("-onetware", "NETWARE"),
])
def test_target_system(prep, option, system):
    assert prep.file("", *option.split()).output.startswith(f"#define _SQL_OS_{system}\n")


def test_names_of_the_output(prep, tmp):
    (tmp / "dir").mkdir()
    for name in ("my-prog.v2.sqc", "other.C"):
        (tmp / "dir" / name).write_text("EXEC SQL INCLUDE SQLCA; EXEC SQL CALL p();")
        result = run(prep.program, "-x", f"dir/{name}", "-z", "932JPN", cwd=tmp,
                     env={"TMP": "missing"})
        assert result.stdout.splitlines()[1:] == ["Reading the input with collation 932JPN."]
    run(prep.program, "dir/other.C", "-Q", "chosen", cwd=tmp, env={"TMP": f"{tmp}/dir/"})
    assert sorted(path.name for path in tmp.rglob("*")) == [
        "chosen", "dir", "my-prog.v2.c", "my-prog.v2.sqc", "other.C", "other.cc"]
    assert "__SQLV_my_prog__1" in (tmp / "my-prog.v2.c").read_text()


def test_files_that_cannot_be_used(prep, tmp):
    (tmp / "in").write_text("precious")
    (tmp / "link").symlink_to("in")
    for arguments in (["missing"], ["."], ["in", "missing/out"], ["in", "link"]):
        assert f'"{arguments[-1]}"' in run(prep.program, *arguments, status=3, cwd=tmp).stderr
    assert (tmp / "in").read_text() == "precious"


def test_c_text_passes_unchanged(prep):
    text = (
        "#include <stdio.h>\r\nint exec  /* sql */ sqlx, EXECSQL, end; // EXEC SQL isn't here\n"
        'char *s = "EXEC SQL \\" \\\n x", q = \'\\\'\', *latin = "\udce9", *ff = "\udcff"; \udcff\n'
        "x = a % b-- ? c::d : 0x1e+1; /* \udce9*/ f(\u00e9);\f\n"
    ) * 1000 + f"/* {'*' * 70000} */{' ' * 70000}// {'x' * 70000}"
    assert prep.file(text).output == HEADER_LINES + text
    assert prep.file("a\0b").output == HEADER_LINES + "ab"


def test_statements_are_found_wherever_they_stand(prep):
    outcome = prep.file("default:exec /* */\n// x\n Sql commit;EXEC\tSQL ROLLBACK;" * 3000)
    assert outcome.calls == ["dbpp_commit(0)", "dbpp_rollback(0)"] * 3000


@pytest.mark.parametrize("text", [
    "EXEC SQL", "EXEC SQL DELETE FROM t", "EXEC SQL CLOSE :s", "EXEC SQL SELEC 1",
    "EXEC SQL BEGIN x = 1;", "EXEC SQL CALL p() /* ;", "EXEC SQL WHENEVER SQLERROR { f();",
    "EXEC SQL BEGIN DECLARE SECTION; int x = {",
    "EXEC SQL INCLUDE half; t;", f"EXEC SQL CALL p({'(' * 500}1{')' * 500}); int rest;",
], ids=lambda text: text[9:40])
def test_input_that_is_cut_off_or_too_deep_fails(prep, tmp, text):
    (tmp / "half.sqc").write_text("EXEC SQL DELETE FROM")
    outcome = prep(text)
    assert (outcome.status, outcome.reports[-1], outcome.reports.count(2636)) == (255, 2636, 1)
    assert outcome.output is None


INCLUDING = """EXEC SQL INCLUDE SQLCA;
EXEC SQL INCLUDE half;
int y;
void f(void) { EXEC SQL SELECT 1 INTO :nosuch FROM t; }
"""


def where_reported(outcome):
    return re.findall(r"^(\S+:\d+): (?:error|warning) (\d+) near", outcome.stdout, re.M)


@pytest.mark.parametrize("included, reports", [
    ("int x;\nEXEC SQL DELETE FROM t", [("half:2", "2636")]),
    ("EXEC SQL\n", [("half:2", "2636")]),
    ("EXEC SQL WHENEVER SQLERROR { f();", [("half:1", "2636")]),
    ("EXEC SQL CALL p() /* ;\n*", [("half:2", "2636")]),
    ("EXEC SQL CALL p('x", [("half:1", "2637"), ("half:1", "2636")]),
    ("EXEC SQL SELEC 1", [("half:1", "2661"), ("half:1", "2636")]),
    ("EXEC SQL INCLUDE quarter;\nEXEC SQL CALL p(:z);",
     [("quarter:1", "2636"), ("half:2", "2620")]),
], ids=lambda case: case[:24] if isinstance(case, str) else "")
def test_an_included_file_ends_the_statement_it_cuts_off(prep, tmp, included, reports):
    (tmp / "inc").mkdir()
    (tmp / "inc" / "half.sqc").write_text(included)
    (tmp / "inc" / "quarter.sqc").write_text("EXEC SQL DELETE FROM")
    outcome = prep.file(INCLUDING, env={"INCLUDE": "inc"})
    assert where_reported(outcome) == reports + [("prog.sqc:4", "2620")]
    assert (outcome.status, outcome.output) == (255, None)


def test_a_declaration_section_goes_on_behind_an_included_file(prep, tmp):
    (tmp / "sec.sqc").write_text("EXEC SQL BEGIN DECLARE SECTION;\nint a;\nlong")
    outcome = prep.file("EXEC SQL INCLUDE SQLCA;\nEXEC SQL INCLUDE sec;\nint b;\n"
                        "EXEC SQL END DECLARE SECTION;\nf() { EXEC SQL CALL p(:a, :b, :c); }")
    assert where_reported(outcome) == [("sec:3", "2636"), ("prog.sqc:5", "2620")]
    assert outcome.status == 255


@pytest.mark.parametrize("text, status, report", [
    ("int before; EXEC SQL CALL p();", 1, 2680),
    (f'int before; "{"x" * 2046}"', 255, 2639),
], ids=["no SQLCA", "long token"])
def test_a_run_that_is_cut_short_leaves_its_output(prep, text, status, report):
    outcome = prep.file(text)
    assert (outcome.status, outcome.reports) == (status, [report])
    assert "int before;" in outcome.output
    assert prep.file(f'"{"x" * 2045}"').status == 0


def test_a_full_disk_is_fatal_at_any_write(prep, tmp):
    text = "EXEC SQL CALL p(:a, :b);\n" * 300
    for nth in range(1, 100):
        mark = tmp / f"mark{nth}"
        outcome = prep(text, env=write_fault_env(nth, prep.program, mark))
        if not mark.exists():
            break
        assert (outcome.status, outcome.reports) == (1, [2683])
    assert outcome.status == 0 and nth > 5


def test_interrupt(prep, tmp):
    os.mkfifo(tmp / "in")
    process = subprocess.Popen([prep.program, "-q", "in"], cwd=tmp, stderr=subprocess.PIPE)
    with open(tmp / "in", "w"):
        process.send_signal(signal.SIGINT)
        assert b"Interrupted" in process.communicate(timeout=120)[1]
    assert process.returncode == 5


def test_compiler_errors_name_the_source_line(prep, tmp):
    (tmp / "sub").mkdir()
    (tmp / "sub" / "part.sqc").write_text("\nEXEC SQL COMMIT;\nbad_part_3; // no line end")
    text = """EXEC SQL INCLUDE SQLCA;
        EXEC SQL BEGIN DECLARE SECTION; /* one
           two */ int a, b,
              c = bad_4;

           static DECL_FIXCHAR(2) d, e = bad_6;
        #define N 1
           int f = bad_8;
        EXEC SQL END DECLARE SECTION;
        void g(void) { EXEC SQL CALL p(:a, -- */
           :b, :d, :e); bad_11;
           EXEC SQL INCLUDE part; bad_12;
           EXEC SQL DEALLOCATE DESCRIPTOR bad_13;
           bad_14; }
    """
    assert prep.file(text, "-n", env={"INCLUDE": "nowhere:sub"}).status == 0
    errors = prep.compile("-fsyntax-only", status=1).stderr
    found = re.findall(r"^(\S+?):(\d+):\d+: error: .(bad\w+). undeclared", errors, re.M)
    expected = [("prog.sqc", str(n), f"bad_{n}") for n in (4, 6, 8, 11, 12, 13, 14)]
    assert sorted(found) == sorted(expected + [("part", "3", "bad_part_3")])


@pytest.mark.parametrize("options", ["", "-s1", "-h5", "-n -h40"])
def test_any_text_reaches_the_library_exactly(prep, options):
    statement = "CALL \"*/ a\"('*/ /* \\n ''\u00e9\u65e5'' \" ??/ ??! \r %s', -- */ x *??/\n/1*/2)"
    outcome = prep.file(f"""#include <stdio.h>
        EXEC SQL INCLUDE SQLCA;
        #define dbpp_prepare_exec_drop(ca, text, in, out) fputs(text, stdout)
        int main(void) {{ EXEC SQL {statement}; return 0; }}
""", *options.split())
    if "-h5" in options:
        assert max(map(len, outcome.output.split("\n"))) == 10
    program = prep.link("-std=c11", *(["-Wno-comment"] if "-h" in options else []))
    assert run(program, text=False).stdout.decode() == statement.replace("-- */ x *??/", "")


def test_multibyte_characters_as_escapes(prep):
    # In Shift-JIS the second byte of this character is a backslash.
    text = "f(\"\udc95\\1\udc95\\\"); EXEC SQL CALL p('\udc95\\');"
    outcome = prep(text, "-x2", "-z932JPN")
    assert r'f("\x95\x5c""1\x95\x5c");' in outcome.output
    assert list(outcome.texts.values()) == [r"CALL p('\x95\x5c')"]
    assert 'f("\udc95\\1\udc95\\");' in prep(text, "-x", "-z932JPN").output
    assert 2637 in prep(text, "-zUnknown").reports
