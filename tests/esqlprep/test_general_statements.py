"""Statements that go to the server as text."""

import re
from pathlib import Path

import pytest

from support.build import SOURCE

VALID = re.split(r"\n(?=\S)", (Path(__file__).parent / "general_statements.sql").read_text())[1:]
KEYWORDS = re.findall(r'"(\w+)",', (SOURCE / "src/esqlprep/scanner/keywords.inc").read_text())
RESERVED = """all and any as begin between case cross current cursor default delete distinct do else
    elseif end endif except exception exists for from full group having if in inner insert intersect
    into is join left like natural not null of on option or order outer right select set some table
    then to union update using values when where with""".split()


def as_sent(statement):
    statement = re.sub(r"(:\w+ )(INDICATOR )?:\w+", r"\1", statement)
    return re.sub(r"INTO :\w+( ?, :\w+)*", "", statement).split()


def test_valid_statements_are_sent_as_written(prep):
    outcome = prep("".join(f"EXEC SQL {s};\n" for s in VALID), "-s9999")
    assert outcome.stdout == ""
    assert [text.split() for text in outcome.texts.values()] == [as_sent(s) for s in VALID]
    assert [call.split("(")[0] for call in outcome.calls] == ["dbpp_prepare_exec_drop"] * len(VALID)


def test_keywords_are_names_unless_reserved(prep):
    forms = (
        "SELECT {0}, {0}.{0} + 1 AS {0} INTO :a FROM {0} AS {0} WHERE {0} = {0} ORDER BY {0}",
        "INSERT INTO {0} ({0}) VALUES ({0})",
        "UPDATE {0} SET {0} = 1",
        "BEGIN DECLARE {0} int; SET {0} = 1; END",
    )
    names = [word for word in KEYWORDS if word not in RESERVED]
    assert len(names) == 765 - len(RESERVED)
    statements = [form.format(name) for name in names for form in forms]
    outcome = prep("".join(f"EXEC SQL {s};\n" for s in statements))
    lines = [int(n) for n in re.findall(r"prog.sqc:(\d+)", outcome.stdout)]
    assert [statements[line - 5] for line in lines] == []

    refused = [word for word in RESERVED if word != "begin"]  # that one would open a block
    outcome = prep("".join(f"EXEC SQL UPDATE t SET x = 1, {word} = 2;\n" for word in refused))
    assert outcome.reports == [2661] * len(refused)


@pytest.mark.parametrize("statement", [
    "BEGIN IF :a = 0 THEN SET y = 0; {} ELSE SET y = 1; END IF; END".format(
        " ".join(f"ELSEIF :a = {n} THEN SET y = {n};" for n in range(1, 1000))),
    "BEGIN {} END".format(" ".join(f"SET y = {n};" for n in range(1000))),
    "SELECT 1 INTO :a WHERE {}".format(" AND ".join(f"x{n} = {n} || 'a' || :s" for n in range(1000))),
    "CALL p({})".format(", ".join(f"{n}, :b" for n in range(1000))),
], ids=["elseif", "body", "and", "arguments"])
def test_a_long_statement_does_not_fill_the_parser(prep, statement):
    outcome = prep(f"EXEC SQL {statement};", "-s99999")
    assert (outcome.status, outcome.reports) == (0, [])
    assert [text.split() for text in outcome.texts.values()] == [as_sent(statement)]


@pytest.mark.parametrize("statement, call", [
    ("UPDATE t SET x = :a, y = :s :i WHERE x = :a",
     "<UPDATE t SET x = :a, y = :s  WHERE x = :a>, [a s ?i], []"),
    ("SELECT x INTO :a :i, :b INDICATOR :j WHERE :n = ?",
     "<SELECT x WHERE :n = ?>, [n], [a ?i b ?j]"),
    ("BEGIN SELECT 1 INTO v; END", "<BEGIN SELECT 1 INTO v; END>, [], []"),
    ("delete /* a\nb */ t // c\n  -- d\n% e\nwhere x = 'f\\\ng'",
     "<delete \n  t \n \n\nwhere x = 'fg'>, [], []"),
    ("INSERT t WITH % x\n AUTO NAME SELECT 1", "<INSERT t WITH AUTO NAME SELECT 1>, [], []"),
    (f'DROP TABLE "{"x" * 90}"', f'<DROP TABLE "{"x" * 90}">, [], []'),
])
def test_text_and_variables(prep, statement, call):
    outcome = prep(f"EXEC SQL {statement};")
    assert (outcome.reports, outcome.calls) == ([], [f"dbpp_prepare_exec_drop({call})"])


@pytest.mark.parametrize("statement, variables", [
    ("SELEC x INTO :a :i FROM t WHERE y = :b INDICATOR :j AND z = :n", "[b ?j n], [a ?i]"),
    ("SELECT x, INTO :a, :b FORM t WHERE :n", "[n], [a b]"),
    ("UPDATE t SET x = :a WERE y = :b", "[a b], []"),
    ("CREATE TABEL t (k int)", "[], []"),
    ("DELETE FROM t WHERE", "[], []"),
    ("5 :a", "[a], []"),
    ("SELECT x INTO :a FROM t WITH (INDEX (k), NO INDEX)", "[], [a]"),
    ("PUT c USING :a AND", "[a], []"),
    ("SET DESCRIPTOR d COUNT 1", "[], []"),
    ("FECH c INTO :a", "[], [a]"),
    ("""CREATE PROCEDURE p() BEGIN SELEC CASE WHEN 1 THEN 2 END; IF x THN BEGIN y; END; END IF;
        LOOP CASE x WHEN 1 THEN z; END CASE; END LOOP; BEGIN TRAN; COMMIT; END""", "[], []"),
])
def test_a_misspelt_statement_warns_once_and_is_sent_whole(prep, statement, variables):
    outcome = prep(f"EXEC SQL {statement}; after(); EXEC SQL COMMIT;")
    assert (outcome.status, outcome.reports) == (0, [2661])
    assert [text.split() for text in outcome.texts.values()] == [as_sent(statement)]
    assert outcome.calls[0].endswith(f">, {variables})")
    assert outcome.calls[1:] == ["dbpp_commit(0)"]
    assert "\n after(); /* EXEC SQL COMMIT; */" in outcome.output


def test_argument_counts_of_built_in_functions(prep):
    outcome = prep("EXEC SQL CALL p(SubStr('a'), now(1), count(*), left(1, 2, 3), f(), u.abs());")
    assert re.findall(r'2663 .*Function "(\w+)"', outcome.stdout) == ["SubStr", "now", "left"]
    assert outcome.status == 0


@pytest.mark.parametrize("options, statement, reports", [
    ("", "EXPLAIN PLAN FOR CURSOR :s INTO :t", []),
    ("-eE", "SELECT count(*) INTO :a FROM t UNION SELECT 1 FOR UPDATE", []),
    ("-eE", "CLOSE :s", [2666]),
    ("-eI", "CLOSE :s", []),
    ("-eE -eI", "CLOSE :s", []),
    ("-eEI", "CLOSE :s", [2666]),
    ("-wC99", "CLOSE :s", [2667, 2667]),
    ("-eP99 -wE", "CLOSE :s", [2667]),
    ("-eW", "RESUME :s", []),
    ("-wF", "SELECT TOP 1 x INTO :a FROM t FOR JSON RAW", [2667, 2667]),
    ("-wU", "SELECT TOP 1 x INTO :a FROM t FOR JSON RAW", [2667]),
    ("-w", "SELECT TOP 1 x INTO :a FROM t FOR JSON RAW", [2667]),
    ("-wc08", "MERGE INTO t USING u ON 1 = 1 WHEN MATCHED THEN DELETE", [2667]),
    ("-wp08", "MERGE INTO t USING u ON 1 = 1 WHEN MATCHED THEN DELETE", []),
    ("-wC03", "CALL p(cardinality(x), soundex(x), mine(), max(x))", [2667] * 3),
    ("-wP03", "CALL p(cardinality(x), soundex(x), mine(), max(x))", [2667] * 2),
    ("-wE", "CREATE TABLE t (k int)", []),
    ("-wE", "CREATE PUBLICATION p (TABLE t)", [2667]),
    ("-wI", "DECLARE c CURSOR FOR SELECT 1 FOR READ ONLY", []),
    ("-wI", "DECLARE c NO SCROLL CURSOR FOR SELECT 1 FOR UPDATE BY LOCK", [2667] * 3),
    ("-wT", "BEGIN DECLARE SECTION; WCHAR w; DECL_BIT x; EXEC SQL END DECLARE SECTION", [2667] * 2),
    ("-eT", "BEGIN DECLARE SECTION; int WCHAR; DECL_BIT x; EXEC SQL END DECLARE SECTION", [2636]),
])
def test_flagger(prep, options, statement, reports):
    outcome = prep(f"EXEC SQL {statement};", *options.split())
    # What the head of the file draws is not the point.
    found = re.findall(r"^prog.sqc:5: \w+ (\d+)", outcome.stdout, re.M)
    assert list(map(int, found)) == reports
    assert outcome.status == (255 if ": error " in outcome.stdout else 0)
