"""Unloading to a script and data files, and loading those again."""

import itertools
import stat
import struct

import pytest

from support.build import run, write_fault_env
from support.database import RUN_SQL, Database
from support.unloading import (
    ALL_BYTES,
    LONG_TEXT,
    REPLICATION,
    UNLOAD,
    contents,
    files,
    older_database,
    parse_rows,
    plain_text,
    unload,
)

TO_FILES = ["--dir", "data", "--script", "reload.sql"]
SMALL = """create table a(k int); insert into a values (1);
    create table b(k int); insert into b values (2)"""


@pytest.fixture
def source(tmp, servers):
    return older_database(tmp / "old.db", clauses="page size 32768")


@pytest.fixture
def small(tmp, servers):
    return older_database(tmp / "old.db", SMALL)


def data_file(database, table):
    table_id = database.value(f"select table_id from SYS.SYSTABLE where table_name = '{table}'")
    return f"{table_id}.dat"


def run_script(tmp, *options, name="new.db", clauses="", parameters="", status=0):
    target = Database.create(tmp / name, clauses)
    connection = f"{target.parameters};{parameters}"
    run(RUN_SQL, *options, connection, "reload.sql", cwd=tmp, status=status)
    return target


@pytest.mark.parametrize("options", [[], ["--server", "--compress", "--escape=!", "--unordered"]])
def test_the_script_rebuilds_the_database(tmp, servers, source, options):
    before = files(tmp)
    (tmp / "data").mkdir()
    unload(source, *TO_FILES, *options)
    assert before.items() <= files(tmp).items()
    assert stat.S_IMODE((tmp / "reload.sql").stat().st_mode) == 0o600
    assert not list(servers.directory.glob("_T*"))

    target = run_script(tmp)
    assert contents(target) == contents(source)
    target.run("insert into parent(name) values ('three'); insert into child values (4, 3, 0)")
    assert target.value("select count(*) from audit") == "2"
    assert target.value("call ann.twice(4)") == "8"


def test_the_format_of_data_files(tmp, source):
    unload(source, *TO_FILES)
    plain = files(tmp / "data")
    empty, null, full, *_ = parse_rows(plain[data_file(source, "kinds")])
    assert null == (b"2",) + (None,) * 24
    assert empty.count(b"") == 9
    assert full[11:13] == (ALL_BYTES[:128], LONG_TEXT.encode())
    assert full[15:19] == ("日本語".encode(), LONG_TEXT.encode(), ALL_BYTES, ALL_BYTES * 300)
    assert float(full[9]) == 1.7976931348623157e308
    assert full[21:24:2] == (b"9999-12-31 23:59:59.999999", b"01234567-89ab-cdef-0123-456789abcdef")
    assert plain[data_file(source, "it''s \"odd\" ")] == (
        b"'1','','x\\x0Ago\\x0A'\n'1','0x00',','\n'2','go',\n"
    )

    key = ["--key", "k'\\y"]
    encodings = [[], ["--compress"], key, ["--compress", *key, "--algorithm", "AES256"]]
    for side, encoding in itertools.product([[], ["--server"]], encodings):
        for path in (tmp / "data").iterdir():
            path.unlink()
        unload(source, *TO_FILES, *side, *encoding)
        written = files(tmp / "data")
        assert (written == plain) == (not encoding)
        phrase = b"k'\\y" if "--key" in encoding else None
        assert {name: plain_text(data, phrase) for name, data in written.items()} == plain


# Each kind of byte that is escaped, and characters of two to four bytes, in a pattern of 17 bytes,
# a length that divides none of the sizes in which a long value travels. The lengths fall around
# those sizes: a piece, two, a spooled block, and more than the client reads ahead.
PATTERN = "abc€'\\\x01é😀\x1f\t"
REPEATS = [(1, 1), (1927, 127), (1928, 128), (3855, 129), (3856, 240), (65000, 4097)]


def escaped(value):
    """The body of a text field, for UTF-8, whose long characters hold no byte to be escaped."""

    def byte(b):
        if b in b"\\'":
            return bytes([b, b])
        return b"\\x%02X" % b if b < 0x20 else bytes([b])

    return b"".join(map(byte, value))


@pytest.mark.parametrize("side", [[], ["--server"]])
def test_long_values_are_escaped_wherever_they_are_cut(tmp, servers, side):
    literal = PATTERN.replace("\\", "\\\\").replace("'", "''")
    for control in "\x01\x1f\t":
        literal = literal.replace(control, f"\\x{ord(control):02x}")
    inserts = [
        f"({k}, repeat('{literal}', {text}), repeat(0x{ALL_BYTES.hex()}, {binary}))"
        for k, (text, binary) in enumerate(REPEATS)
    ]
    source = older_database(
        tmp / "old.db",
        "create table t(k int primary key, v long varchar, b long binary);"
        f"insert into t values {', '.join(inserts)}",
    )
    (tmp / "data").mkdir()
    unload(source, *TO_FILES, *side)
    hex_digits = ALL_BYTES.hex().upper().encode()
    expected = b"".join(
        b"'%d','%s',0x%s\n" % (k, escaped(PATTERN.encode() * text), hex_digits * binary)
        for k, (text, binary) in enumerate(REPEATS)
    )
    assert (tmp / "data" / data_file(source, "t")).read_bytes() == expected


def test_only_the_right_key_loads_encrypted_files(tmp, small):
    shown = unload(small, *TO_FILES, "--key", "se'same", "--debug")
    script = (tmp / "reload.sql").read_text()
    assert "\n\nPARAMETERS encryption_key;\n" in script
    assert "same" not in script + shown.stdout + shown.stderr
    run_script(tmp, "--parameter", "encryption_key=other", name="wrong.db", status=1)
    assert contents(run_script(tmp, "--parameter", "encryption_key=se'same")) == contents(small)


@pytest.mark.parametrize("side", [[], ["--server"]])
def test_every_encrypted_file_has_a_salt_of_its_own(tmp, small, side):
    salts, bodies = [], []
    (tmp / "data").mkdir()
    for attempt in ("first", "second"):
        unload(small, *TO_FILES, *side, "--key", "sesame")
        written = files(tmp / "data")
        salts += [struct.unpack_from("<I", data, 12)[0] for data in written.values()]
        bodies.append({name: plain_text(data, b"sesame") for name, data in written.items()})
        target = run_script(tmp, "--parameter", "encryption_key=sesame", name=f"{attempt}.db")
        assert contents(target) == contents(small)
    assert bodies[0] == bodies[1] and len(salts) == 4 == len(set(salts))


@pytest.mark.parametrize("side", [[], ["--server"]])
def test_a_database_in_another_character_set(tmp, servers, side):
    clauses = "collation '1252LATIN1'"
    sql = """create table "größe"(k int primary key, v varchar(9));
        insert into "größe" values (1, 'é€');
        create table wide(v varchar(9), n nvarchar(9));
        insert into wide values ('é€', cast(0xe697a5e69cac as nvarchar(9)))"""
    source = older_database(tmp / "old.db", sql, clauses)
    (tmp / "daten ä").mkdir()
    unload(source, "--dir", "daten ä", "--script", "reload.sql", *side)
    written = files(tmp / "daten ä")
    assert written[data_file(source, "größe")] == "'1','é€'\n".encode("cp1252")
    assert written[data_file(source, "wide")] == "'é€','日本'\n".encode()
    assert contents(run_script(tmp, clauses=clauses, parameters="CS=none")) == contents(source)

    unload(source, "--new", "neu ä.db", *side)
    assert contents(Database(tmp / "neu ä.db")) == contents(source)


@pytest.mark.parametrize(
    "options, tables, rows",
    [
        (["--table", "A"], "a", "a"),
        (["--table", "dba.a", "--exclude"], "b", "b"),
        (["--table", "nobody.a", "--table", "b"], "b", "b"),
        (["--type", "1"], "", "ab"),
        (["--type", "3"], "ab", ""),
        (["--type", "4"], "ab", ""),
    ],
)
def test_choosing_what_to_unload(tmp, small, options, tables, rows):
    unload(small, *TO_FILES, *options)
    script = (tmp / "reload.sql").read_text().lower()
    assert "".join(t for t in "ab" if f'create table "dba"."{t}"' in script) == tables
    assert script.count("load table") == len(rows)
    assert sorted(files(tmp / "data")) == [data_file(small, table) for table in rows]


def test_the_schema_alone_comes_from_a_running_server(tmp, small):
    options = ["--type", "2", "--script", "reload.sql"]
    unload(small, *options, status=1)
    with small.connect() as other:
        assert "The schema of" in unload(small, *options).stdout
        assert "in use" in unload(small, "--replace", status=1).stderr
        assert other.value("select k from a") == "1"
    assert run_script(tmp).run("select * from a") == []


def test_a_full_disk_fails_the_run(tmp, small):
    mark = tmp / "mark"
    for nth in itertools.count(1):
        fault = write_fault_env(nth, UNLOAD, mark)
        result = unload(small, *TO_FILES, "--compress", env=fault, status=None)
        if not mark.exists():
            break
        mark.unlink()
        assert result.returncode == 1 and "Cannot write file" in result.stderr
    assert nth > 4 and result.returncode == 0

    path = tmp / "data" / data_file(small, "a")
    path.unlink()
    path.symlink_to("/dev/full")
    unload(small, *TO_FILES, "--server", status=1)


def test_a_data_file_that_cannot_be_created(tmp, small):
    (tmp / "data" / data_file(small, "a")).mkdir(parents=True)
    assert "Cannot create data file" in unload(small, *TO_FILES, status=3).stderr
    assert files(tmp / "data") == {data_file(small, "b"): b"'2'\n"}
    assert not (tmp / "reload.sql").exists()


def test_an_existing_script_is_replaced_only_on_request(tmp, small):
    script = tmp / "reload.sql"
    script.write_text("precious")
    command = [UNLOAD, *TO_FILES, Database(small.path).parameters]
    run(*command, input="n\n", cwd=tmp, status=1)
    assert script.read_text() == "precious"
    run(*command, input="y\n", cwd=tmp)
    assert script.read_text().startswith("--\n-- This script")


def test_refusals(tmp, small):
    current = Database.create(tmp / "current.db")
    small.run("create user plain identified by 'plain'")
    (tmp / "taken.vq").touch()
    for database, options, parameters, status, text in [
        (current, TO_FILES, "", 1, "not of the generation"),
        (current, ["--replace"], "", 1, "(version 16.0)"),
        (small, ["--script", "x"], "", 255, "No directory"),
        (small, ["--dir", "."], "", 255, "reload script"),
        (small, [*TO_FILES, "--type", "5"], "", 255, "not a kind"),
        (small, [*TO_FILES, "--escape", "x"], "", 255, "escape character"),
        (small, ["--dir", "old.db", "--script", "x"], "", 3, "not a directory"),
        (small, ["--dir", "no/such", "--script", "x"], "", 3, "Cannot create directory"),
        (small, [*TO_FILES, "--main-store", "taken.vq"], "", 1, "already exists"),
        (small, [*TO_FILES, "--key", "k", "--algorithm", "unheard"], "", 1, "algorithm"),
        (small, [*TO_FILES, "--extract", "nobody"], "", 1, ""),
        (small, TO_FILES, "unheard=1", 1, "unheard"),
        (small, TO_FILES, "PWD=wrong", 1, "SQL error"),
        (small, TO_FILES, "UID=plain;PWD=plain", 1, "SQL error"),
    ]:
        result = unload(database, *options, parameters=parameters, status=status)
        assert result.stderr and text in result.stderr, options
    assert "(DBF)" in run(UNLOAD, *TO_FILES, "DBN=old", cwd=tmp, status=1).stderr
    assert not (tmp / "reload.sql").exists()


def test_a_start_failure_shows_no_secrets(tmp, small):
    result = unload(small, "--replace", "--switches", '-ek "open sesame" -unheard', status=1)
    for text in result.stderr, (tmp / "vqunload_output.txt").read_text():
        assert "-su -ek -unheard -c 40p" in text and "sesame" not in text


@pytest.mark.parametrize(
    "way", [TO_FILES, [*TO_FILES, "--server"], ["--new", "new.db"], ["--new", "new.db", "--server"]]
)
def test_an_extraction_takes_what_the_subscriber_subscribes_to(tmp, servers, way):
    rows = """; insert into t values (2, 'one', 3), (3, 'two', 4), (4, null, 5);
        insert into "o""k" values (1); insert into left_out values (1)"""
    source = older_database(tmp / "old.db", REPLICATION + rows)
    (tmp / "data").mkdir()
    unload(source, *way, "--extract", "rem")
    target = run_script(tmp) if "--new" not in way else Database(tmp / "new.db")
    assert target.run("select k, v, w from t order by k") == [("2", "one", None)]
    assert target.run('select k from "o""k"') == [("1",)]
    assert target.value("select count(*) from SYS.SYSTAB where table_name = 'left_out'") == "0"
    assert target.value("select current publisher") == "rem"
    assert target.run("select user_name, consolidate, type_name, address from SYS.SYSREMOTEUSERS") == [
        ("ann", "Y", "file", "from 'here'")
    ]
    assert target.run(
        "select publication_name, user_name, subscribe_by, if started is null then 0 else 1 endif"
        " from SYS.SYSSUBSCRIPTIONS"
    ) == [('p "b" x', "ann", "one", "1")]
