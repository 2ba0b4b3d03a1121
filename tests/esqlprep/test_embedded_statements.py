"""The calls that embedded statements become, the declarations, and the mistakes in both."""

import re

import pytest

KNOWN = """EXEC SQL PREPARE p FROM :s; EXEC SQL DECLARE c CURSOR FOR p;
"""


def statements(text):
    return "".join(f"EXEC SQL {statement};\n" for statement in text.split("; "))


def section(declarations):
    return f"EXEC SQL BEGIN DECLARE SECTION;\n{declarations}\nEXEC SQL END DECLARE SECTION;\n"


CALLS = {
    "CONNECT TO e AS 'n' USER :s IDENTIFIED BY 'it''s'":
        "dbpp_connect_40(s, <it's>, <e>, <n>, SQLNULL)",
    'CONNECT DATABASE d "u" IDENTIFIED BY :t': "dbpp_connect_40(<u>, t, SQLNULL, SQLNULL, <d>)",
    "CONNECT USING :s": "db_string_connect(s)",
    "SET CONNECTION DEFAULT; SET CONNECTION x": "dbpp_setconnect(SQLNULL); dbpp_setconnect(<x>)",
    "DISCONNECT ALL; DISCONNECT CURRENT": "dbpp_disconnect(<ALL>); dbpp_disconnect(SQLNULL)",
    "COMMIT WORK; ROLLBACK; PREPARE TO COMMIT": "dbpp_commit(0); dbpp_rollback(0); dbpp_commit(2)",
    "SET EXISTING TEMPORARY OPTION u.precision = :s :i":
        "dbpp_setoption(1, <u>, <precision>, [s ?i])",
    "SET OPTION o = ON": "dbpp_setoption(0, SQLNULL, <o>, [<ON>])",
    "GET OPTION :s.o INTO :t": "dbpp_getoption(0, s, <o>, [t])",
    "EXECUTE IMMEDIATE 'x'; EXECUTE IMMEDIATE :s":
        "dbpp_execute_imm(<x>, 2); dbpp_execute_imm(s, 1)",
    "PREPARE FROM :t SETTING :st IN o.'g'":
        "dbpp_prepare_describe_16(<o>, <g>, &st, t, [], [], 3, 0, 2)",
    "PREPARE q FROM :t FOR UPDATE BY VALUES DESCRIBE ALL LONG NAMES TABLE.COLUMN "
    "INTO d WITH EXECUTE":
        f"dbpp_prepare_describe_exec_16(&__SQL_q, t, [], d, {7 * 256 + 1}, 3, {0x3200})",
    "EXECUTE p INTO :a USING :b, :b": "dbpp_execute_into(&__SQL_p, [b b], [a])",
    "EXECUTE :st USING SQL DESCRIPTOR d ARRAY :n": "dbpp_execute_array(&st, d, [], n)",
    "DROP STATEMENT p": "dbpp_dropstmt(&__SQL_p)",
    "DESCRIBE p INTO d": "dbpp_describe(&__SQL_p, d, 1)",
    "DESCRIBE USER TYPES BIND VARIABLES WITH VARIABLE RESULT FOR p USING DESCRIPTOR d":
        "dbpp_describe_usertypes(&__SQL_p, d, 10, 1)",
    "DESCRIBE LONG NAMES OWNER.TABLE.COLUMN p INTO d":
        "dbpp_describe_names(&__SQL_p, NULL, d, 5, 7)",
    "DESCRIBE INPUT FOR CURSOR :s INTO d": "dbpp_describe_cursor(s, d, 2)",
    "DESCRIBE USER TYPES CURSOR :s INTO d": "dbpp_describe_usertypes_cursor(s, d, 1, 1)",
    "DESCRIBE USER TYPES LONG NAMES COLUMN CURSOR :s INTO d":
        "dbpp_describe_usertypes_names(NULL, NULL, NULL, s, d, 5, 1, 1)",
    "OPEN c": "dbpp_open(<c>, &__SQL_p, [], 0, 0, 1)",
    "OPEN :s USING :a WITH HOLD ISOLATION LEVEL STATEMENT SNAPSHOT BLOCK :n":
        f"dbpp_open(s, SQLNULL, SQLNULL, SQLNULL, [a], n, 5, {0x60})",
    "DECLARE e UNIQUE SCROLL CURSOR FOR WITH q AS (SELECT :a) SELECT * FROM q FOR UPDATE; OPEN e":
        f"dbpp_prepare_describe_16(&v, <WITH q AS (SELECT :a) SELECT * FROM q FOR UPDATE>, "
        f"[], [], 2, 0, {0x1880}); "
        f"dbpp_open(<e>, &v, [a], 0, 0, {0x1881})",
    "ALLOCATE :s INSENSITIVE CURSOR FOR CALL q()":
        f"dbpp_prepare_describe_16(&v, <CALL q()>, [], [], 2, 0, 2); dbpp_declare(s, &v, {0x400})",
    "DECLARE e CURSOR FOR INSERT t VALUES (?); PUT e FROM :a :i INTO :b":
        "dbpp_prepare_describe_16(&v, <INSERT t VALUES (?)>, [], [], 2, 0, 2); "
        "dbpp_put_into(<e>, [a ?i], [b])",
    "INSERT INTO WITH UPDATE CURSOR c INTO :a USING DESCRIPTOR d ARRAY 2":
        "dbpp_put_array(<c>, d, [a], 2)",
    "FETCH c; FETCH PRIOR c":
        "dbpp_fetch(<c>, 2, (long int)1, [], 0, 0); dbpp_fetch(<c>, 2, (long int)-1, [], 0, 0)",
    "FETCH LAST FROM c INTO :a PURGE BLOCK 5 FOR UPDATE":
        f"dbpp_fetch(<c>, 1, (long int)-1, [a], 5, {0x38})",
    "FETCH ABSOLUTE :n :s INTO DESCRIPTOR d ARRAY 1e1":
        "dbpp_fetch_array(s, 1, (long int)n, d, 0, 0, 10)",
    "GET DATA FROM c COLUMN 2 OFFSET :n WITH TEXTPTR INTO :s":
        "dbpp_get_data(<c>, 2, (long int)n, [s], 1)",
    "UPDATE WHERE CURRENT OF c FROM :a": "dbpp_update(<c>, [a])",
    "DELETE FROM o.t x WHERE CURRENT OF c; DELETE WHERE CURRENT OF :s":
        "dbpp_delete(<c>, <o>, <t>); dbpp_delete(s, SQLNULL, SQLNULL)",
    "EXPLAIN PLAN FOR CURSOR c INTO :s; RESUME c; CLOSE 'c'":
        "dbpp_explain(<c>, 0, [s]); dbpp_resume(<c>); dbpp_close(<c>)",
    "ALLOCATE DESCRIPTOR d; DEALLOCATE DESCRIPTOR d":
        "d = alloc_descriptor(1); d = dealloc_descriptor(d)",
    "SET DESCRIPTOR d VALUE 1 Data = :s, type = 460":
        "set_descriptor_field(d, 1, SQLDA_TYPE, 460, SQLDA_CLEAR, SQLDA_CLEAR); "
        "set_descriptor_data(d, 1, DT_STRING, s, 10, SQLDA_NOCLEAR, SQLDA_NOCLEAR)",
    "GET DESCRIPTOR d VALUE :n :a = DATA":
        "get_descriptor_data(d, n, DT_INT, &a, 4, SQLDA_CLEAR, SQLDA_CLEAR); "
        "check_descriptor_null_value(d, n)",
}


@pytest.mark.parametrize("text", CALLS)
def test_calls(prep, text):
    outcome = prep(KNOWN + statements(text))
    assert (outcome.stdout, "; ".join(outcome.calls[1:])) == ("", CALLS[text])


REPORTS = {
    "FETCH c INTO :a BLOK 1; CLOSE; DECLARE e CURSER FOR p; WHENEVER NEVER STOP": [2636] * 4,
    "DELETE FROM t WHERE x = 1 f(); COMMIT": [2661],
    "DELETE FROM t\nEXEC SQL COMMIT; COMMIT": [2636],
    "BEGIN DECLARE SECTION; COMMIT; COMMIT": [2636],
    "SELECT 1": [2633],
    "SELECT 1 INTO :no; FETCH RELATIVE :no :no INTO :no; PREPARE q FROM :no; EXECUTE q; "
    "EXECUTE :no": [2620] * 6,
    "GET DESCRIPTOR d VALUE 1 :no = NAME; SET OPTION o = :no; CONNECT USING :c; CALL f(:p)":
        [2620] * 4,
    "CALL f(:a :no, :b :c, :n :a)": [2621, 2621, 2622],
    "CALL f(:a :i, :a :j)": [2696],
    "CONNECT USING :a; OPEN c BLOCK :s; EXECUTE :a": [2615, 2640, 2618],
    "PREPARE p FROM :s; PREPARE a FROM :s; DECLARE c CURSOR FOR p": [2617] * 3,
    "PREPARE q FROM 'x'": [2664],
    "EXECUTE q; DESCRIBE c INTO d; DECLARE e CURSOR FOR q; DROP STATEMENT q": [2626] * 3 + [2628],
    "OPEN e; FETCH p; CLOSE a": [2627] * 3,
    "DECLARE :s CURSOR FOR SELECT :a": [2629],
    "DECLARE e CURSOR FOR SELECT :a; OPEN e USING :b": [2630],
    "DECLARE e CURSOR FOR SELECT 1 INTO :a": [2660],
    "DECLARE e CURSOR FOR SELECT 1 FORM t WHERE :a; OPEN e": [2661],
    "DECLARE e CURSOR FOR p FOR UPDATE": [2701],
    "PUT c; UPDATE WHERE CURRENT OF c; GET DATA c COLUMN 1 OFFSET 0; EXPLAIN PLAN FOR CURSOR c":
        [2631] * 4,
    "EXECUTE p USING :a USING :b; PUT c INTO :a INTO :b": [2642] * 2,
    "DESCRIBE p INTO :a; DESCRIBE CURSOR c INTO d": [2641, 2646],
    "ALLOCATE DESCRIPTOR d WITH MAX 0": [2649],
    "SET DESCRIPTOR d VALUE 1 NULLABLE = 1, TIPE = 1, LENGTH = 1, LENGTH = 2, SCALE = :s, DATA = 1":
        [2650, 2650, 2651, 2640, 2652],
    "GET DESCRIPTOR d VALUE 1 :a = TIPE, :a = NAME, :s = TYPE; GET DESCRIPTOR d :s = COUNT":
        [2636, 2623, 2640, 2640],
    "INCLUDE nowhere; INCLUDE prog; INCLUDE sqlda": [2619] * 2,
    "CALL f('open\n)": [2637],
}
WARNINGS = {2660, 2661, 2663, 2664, 2665, 2667}


def check_reports(outcome, reports):
    fails = not WARNINGS.issuperset(reports)
    assert outcome.reports == reports, outcome.stdout
    assert (outcome.status, outcome.output is None) == ((255, True) if fails else (0, False))
    assert "???" not in outcome.stdout


@pytest.mark.parametrize("text", REPORTS)
def test_mistakes_in_statements(prep, text):
    check_reports(prep(KNOWN + statements(text)), REPORTS[text])


@pytest.mark.parametrize("declarations, reports", [
    ("char x[40000], y[-1], z[NO];", [2601, 2648, 2648]),
    ("char *x[2], y[2, 3]; int z[2];", [2602, 2603, 2610]),
    ("DECL_VARCHAR() x; DECL_BINARY(1, 2) y; DECL_VARCHAR(5) z[2], *p1, q = {0};",
     [2604, 2605, 2605, 2606, 2607]),
    ("DECL_FIXCHAR() x; DECL_NFIXCHAR(1) y[2]; DECL_DECIMAL() z; DECL_DECIMAL(1, 2, 3) w;",
     [2608, 2609, 2611, 2612]),
    ("long double x; static y; float int z; short long w;", [2613] * 4),
    ("mine x; int y; struct { int k; } z; int 1;", [2636] * 3),
    ("int c, p;\n#define a 1\n#define M 1\nint M;", [2617, 2617, 2647, 2617]),
    ("int a; short b;", [2665]),
])
def test_mistakes_in_declarations(prep, declarations, reports):
    check_reports(prep(KNOWN + section(declarations)), reports)


def test_a_report_names_the_line_and_the_token(prep):
    assert prep("EXEC SQL CALL f(\n:no,\n1);").stdout == (
        "prog.sqc:6: error 2620 near ':no': "
        'Host variable "no" is not declared in a declaration section.\n'
    )


@pytest.mark.parametrize("declaration, options, entry", [
    ("char x", "", "DT_FIXCHAR 1 &"),
    ("unsigned char x[050]", "", "DT_STRING 40 "),
    ("char unsigned *x", "", "DT_STRING 32767 "),
    ('char x[] = "a,b"', "-u", "DT_STRING 2048 "),
    ("#define N 7\nDECL_NCHAR x[N]", "", "DT_NSTRING 7 "),
    ("DECL_NCHAR x", "", "DT_NFIXCHAR 1 &"),
    ("short signed x", "", "DT_SMALLINT 2 &"),
    ("int short unsigned x", "", "DT_UNSSMALLINT 2 &"),
    ("unsigned y = f(1, 2), *x", "", "DT_UNSINT 4 "),
    ("long x", "", "DT_BIGINT 8 &"),
    ("long int x", "-oUNIX", "DT_INT 4 &"),
    ("long long unsigned x", "-oUNIX", "DT_UNSBIGINT 8 &"),
    ("ULONG x", "-oWINNT", "DT_UNSINT 4 &"),
    ("double x", "", "DT_DOUBLE 8 &"),
    ("DECL_DECIMAL(10, 2) x", "", "DT_DECIMAL 522 &"),
    ("DECL_VARCHAR(0) x", "", "DT_VARCHAR 2 &"),
    ("DECL_LONGBINARY(100000) x", "", "DT_LONGBINARY 0 &"),
    ("DECL_VARIABLE() x", "", "DT_VARIABLE 30 "),
    ("float x; DATETIME x", "", "DT_TIMESTAMP_STRUCT 16 &"),
    ("WCHAR x[3]", "-u -oWin", "DT_W2STRING 3 "),
    ("TCHAR x", "-u -oWin", "DT_T2FIXCHAR 1 &"),
    ("TCHAR x[3]", "-u", "DT_STRING 3 "),
])
def test_host_types(prep, declaration, options, entry):
    outcome = prep(section(declaration + ";") + "EXEC SQL FETCH :s INTO :x;", *options.split())
    found = re.search(r"\)(DT_\w+);\n.*sqllen = (\d+)L;\n.*\(void \*\)\((&?)\(x\)", outcome.output)
    assert " ".join(found.groups()) == entry


def test_each_declarator_keeps_its_storage_class_and_initializer(prep):
    outcome = prep(section(
        """static const DECL_FIXCHAR(3) x = "ab", y = {'c', 'd'};
           DECL_DECIMAL(3, 1) static volatile z = {{1, 2}}; extern DECL_LONGVARCHAR(9) e;
           static DECL_VARIABLE(4) v = "abc"; int plain /* */ ;"""))
    assert """static const DECL_FIXCHAR(3) x = "ab";
static const DECL_FIXCHAR(3) y = {'c', 'd'};
static volatile DECL_DECIMAL(3,1) z = {{1, 2}};
extern DECL_LONGVARCHAR(9) e;
static char\tv[4] = "abc";
int plain   ;
/* EXEC SQL END""" in outcome.output


def test_the_embedded_database_has_its_own_header_and_wide_calls(prep):
    wide = section("WCHAR w[9]; TCHAR x[9];")
    text = statements("CONNECT :w IDENTIFIED BY :w; EXECUTE IMMEDIATE :x; CALL f()")
    outcome = prep(wide + text, "-u")
    assert [call.split("(")[0] for call in outcome.calls] == [
        "dbpp_connect_40_w2", "dbpp_execute_imm_t2", "dbpp_prepare_exec_drop"]
    assert re.findall(r"#include .*|_SQL_OS_", outcome.output) == ['#include "klglobal.h"']
    assert "static char KL_CONST __SQLV_prog_1[]" in outcome.output

    assert prep(wide + statements("CONNECT :w IDENTIFIED BY x"), "-u").reports == [2699]
    assert prep(wide + statements("CONNECT USING :w; CALL f(:w, :x)")).reports == [2623, 2698, 2698]


def test_cursors_are_read_only_unless_the_mode_is_historical(prep):
    outcome = prep(statements("PREPARE q FROM :s; DECLARE e CURSOR FOR q FOR UPDATE"), "-mHIST")
    assert outcome.calls == ["dbpp_prepare_describe_16(&__SQL_q, s, [], [], 1, 0, 0)"]


def test_sqlcode_is_copied_only_to_a_variable_of_the_program(prep):
    assert "#define __SQLCODE" not in prep("").output
    assert "#define __SQLCODE" in prep("", "-k").output


def test_whenever_and_set_sqlca_hold_for_what_follows(prep):
    outcome = prep(statements(
        "WHENEVER SQLERROR GO TO :bad; WHENEVER SQLWARNING STOP; "
        "WHENEVER NOTFOUND {if (a) {f('}');}}; "
        "SET SQLCA '&mine'; CALL f(); WHENEVER SQLERROR CONTINUE; SET SQLCA; CALL f(); COMMIT"))
    assert re.findall(r"^if\(.*|^#define SQLCAPTR.*|^\tdb_verify.*", outcome.output, re.M) == [
        "#define SQLCAPTR (&mine)",
        "\tdb_verify_version_16();",
        "if( (&mine)->sqlcode == 100 ) {if (a) {f('}');}};",
        "if( (&mine)->sqlcode < 0 ) goto bad;",
        "if( (&mine)->sqlcode > 100 ) sqlstop( &sqlca );",
        "#define SQLCAPTR (sqlcaptr)",
        "if( (sqlcaptr)->sqlcode == 100 ) {if (a) {f('}');}};",
        "if( (sqlcaptr)->sqlcode > 100 ) sqlstop( &sqlca );",
        "if( (sqlcaptr)->sqlcode > 100 ) sqlstop( &sqlca );",
    ]


@pytest.mark.parametrize("options, declared, counts_set", [
    ("", ["\t", "\t"], 0),
    ("-d -r", ["\t", "\t"], 0),
    ("-r- -d", ["static ", "static "], 0),
    ("-d -r-", ["static "], 2),
])
def test_descriptor_modes(prep, options, declared, counts_set):
    output = prep(statements("CALL f(:a, :b); CALL f(:s)"), *options.split()).output
    assert re.findall(r"^(\t|static )struct", output, re.M) == declared
    assert output.count("->sqld = ") == counts_set
