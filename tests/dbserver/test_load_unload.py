"""LOAD TABLE and UNLOAD."""

import os
import sqlite3
import zlib

import pytest

from support.database import Database, SqlError, quote
from support.database_files import Log, sqlite_image

EVERY_TYPE = """(k int primary key, c long varchar, n long nvarchar, b long binary, f float,
    d double, x numeric(40,10), u unsigned bigint, flag bit, day date, at_time time,
    moment timestamp, zoned timestamp with time zone, id uniqueidentifier, bits varbit(9))"""
ALL_BYTES = "0x" + bytes(range(256)).hex()
SAMPLES = f"""
    create table a{EVERY_TYPE}; create table b{EVERY_TYPE};
    insert into a(k) values (1);
    insert into a(k, c, n, b) values (2, '', '', '');
    insert into a values (3, {ALL_BYTES}, 0xe282acf09d849e || '''\\\\', {ALL_BYTES}, 7.038531e-26, 5e-324,
        -123456789012345678901234567890.0123456789, 18446744073709551615, 1, '0001-01-01',
        '23:59:59.999999', '9999-12-31 01:02:03.000004', '2020-02-29 12:00:00.5-03:30', newid(),
        '010000001');
    insert into a(k, c, b, d) values (4, repeat('e''\\\\\\x0a,', 70000), repeat('ab', 200000),
        -1.7976931348623157e308);
    commit"""
MANY_ROWS = """
    create table a(k int primary key, note varchar(200)); create table b(k int, note varchar(200));
    begin
      declare i int; set i = 0;
      while i < 5000 loop set i = i + 1; insert into a values (i, repeat('n', 100)); end loop;
    end; commit"""


@pytest.fixture
def connection(database, tmp):
    with database.connect(cwd=tmp) as connection:
        yield connection


def test_the_text_of_a_file(connection, tmp):
    connection.run(
        r"""create table t(a int, b int, c varchar(9), d binary(2), primary key(b, a));
        insert into t values (2, 1, '\x0a''\\!', 0x01ab), (1, 2, '', ''), (1, 1, null, null)"""
    )
    options = "format ascii order on quotes on escapes on delimited by ','"
    connection.run(f"unload table DBA.t to 't.dat' {options}")
    assert (tmp / "t.dat").read_bytes() == (
        b"'1','1',,\n'1','2','',''\n" + rb"'2','1','\x0A''\\!',0x01AB" + b"\n"
    )
    connection.run("unload select c from t where a = 2 to 't.dat' escape character '!'")
    assert (tmp / "t.dat").read_bytes() == rb"'!x0A''\!!'" + b"\n"


@pytest.mark.parametrize(
    "unload, load",
    [
        ("", "encoding 'UTF-8'"),
        ("escape character '#'", "escape character '#'"),
        ("compressed", ""),
        ("encrypted key 'it''s'", "key 'it''s'"),
        ("compressed encrypted key 'k' algorithm 'AES256'", "compressed encrypted key 'k'"),
    ],
)
def test_every_value_comes_back(connection, unload, load):
    connection.run(SAMPLES)
    connection.run(f"unload table a to 'a.dat' {unload}; load table b from 'a.dat' {load}")
    assert connection.run("select * from b") == connection.run("select * from a")
    connection.run(f"delete from b; unload table b to 'a.dat' {unload}")
    connection.run(f"load table b from 'a.dat' {load}")
    assert connection.value("select count(*) from b") == "0"


LONG_KINDS = "(k int, c long varchar, n long nvarchar, b long binary, x xml, bits long varbit)"


@pytest.mark.parametrize("key", ["primary key", "null"])
def test_long_values_are_written_as_a_whole_value_would_be(connection, tmp, key):
    # The values cross the boundaries of the pieces in which they are read at every byte of a
    # character, and a row has several of them, beside an empty one and NULL.
    kinds = LONG_KINDS.replace("k int", f"k int {key}")
    connection.run(
        rf"""create table t{kinds};
        create table back{LONG_KINDS};
        insert into t values (1, null, null, null, null, null);
        insert into t values (2, '', '', '', '', '');
        insert into t values (3, 'short', 'short', 0x01, '<a/>', '1')"""
    )
    for lead in range(4):
        connection.run(
            rf"""insert into t values ({4 + lead},
            repeat('a', {lead}) || repeat('€''\\\x0a😀,', 30000),
            repeat('n', {lead}) || repeat('😀é\\', 40000), repeat(0x00ff275c0a, 60000 + {lead}),
            repeat('<a>€</a>', 40000), repeat('01', 150000))"""
        )
    connection.run(
        """unload table t to 'pieces';
        unload select * from t order by k, c, n, b, x, bits to 'whole';
        unload table t to 'packed' compressed encrypted key 'k'"""
    )
    whole = (tmp / "whole").read_bytes()
    assert whole.startswith(b"'1',,,,,\n'2','','','','',''\n'3','short','short',0x01,'<a/>','1'\n")
    assert "'4','€''\\\\\\x0A😀,€".encode() in whole
    assert (tmp / "pieces").read_bytes() == whole
    connection.run("load table back from 'packed' compressed encrypted key 'k'")
    assert connection.run("select * from back order by k") == connection.run(
        "select * from t order by k"
    )


def test_wrong_keys_and_cut_files_are_refused(connection, tmp):
    connection.run(MANY_ROWS)
    connection.run(
        """unload table a to 'plain'; unload table a to 'packed' compressed;
        unload table a to 'secret' encrypted key 'right'"""
    )
    assert zlib.decompress((tmp / "packed").read_bytes()[37:]) == (tmp / "plain").read_bytes()
    assert b"nnnn" not in (tmp / "secret").read_bytes()
    assert connection.code("load table b from 'secret'") == -840
    assert connection.code("load table b from 'secret' key 'wrong'") == -840
    for name, code in [("plain", -157), ("packed", -305), ("secret", -305)]:
        os.truncate(tmp / name, (tmp / name).stat().st_size - 1)
        assert connection.code(f"load table b from '{name}' key 'right'") == code
    assert connection.value("select count(*) from b") == "0"


def storage_classes(path, tmp):
    """The storage class of each value of each table, as SQLite keeps them."""
    (tmp / "image").write_bytes(sqlite_image(path))
    with sqlite3.connect(tmp / "image") as image:
        listed = image.execute("select name from sqlite_master where type = 'table'")
        tables = [row[0] for row in listed]
        found = {}
        for table in tables:
            columns = [row[1] for row in image.execute(f'pragma table_info("{table}")')]
            terms = ", ".join(f'typeof("{column}")' for column in columns)
            found[table] = image.execute(f'select {terms} from "{table}"').fetchall()
    (tmp / "image").unlink()
    return found


def assert_each_fails(connection, tmp, table, cases):
    """Each file of the (bytes, SQL code, message) cases fails on its first row in `table`."""
    for data, code, message in cases:
        (tmp / "rows").write_bytes(data)
        with pytest.raises(SqlError, match=f"^{code}: Row 1 of '.*rows': {message}"):
            connection.run(f"load table {table} from 'rows'")


def test_long_values_load_as_the_same_values_inserted(database, tmp):
    # Far longer than any buffer of the load, with every byte that is escaped spread over them.
    kinds = "(k int, c long varchar, n long nvarchar, b long binary, s varchar(20))"
    with database.connect(cwd=tmp) as connection:
        connection.run(
            f"""create table a{kinds}; create table b{kinds};
            insert into a values (1, repeat({ALL_BYTES} || '€''\\\n', 4000),
                repeat(N'€''\\\n😀', 40000), repeat({ALL_BYTES}, 4000), 'short'),
              (2, '', '', '', null); commit;
            unload table a to 'a.dat'; load table b from 'a.dat'"""
        )
        assert connection.run("select * from b") == connection.run("select * from a")
        whole = (tmp / "a.dat").read_bytes()

        long_row = whole[: whole.index(b"\n'2'") + 1]
        middle = len(long_row) // 2
        for data, code in [
            (long_row[:middle], -157),
            (long_row[:-2] + b"\n", -157),
            (long_row.replace(b"'short'", b"'" + b"x" * 21 + b"'"), -638),
        ]:
            (tmp / "rows").write_bytes(data)
            with pytest.raises(SqlError, match=f"^{code}: Row 1 of"):
                connection.run("load table b from 'rows'")
        connection.run(
            """create table nine(c long varchar check (length(c) < 9));
            unload select c from a to 'c.dat'"""
        )
        assert connection.code("load table nine from 'c.dat'") == -209
        assert connection.value("select count(*) from b") == "2"
        assert connection.value("select count(*) from nine") == "0"

    # A character that the database's character set lacks, in the middle of a long value.
    latin = Database.create(tmp / "latin.db", "collation '1252LATIN1'")
    (tmp / "foreign").write_bytes(b"'" + b"e" * middle + "Ж".encode() + b"e" * middle + b"'\n")
    with latin.connect(cwd=tmp) as connection:
        connection.run("create table t(c long varchar)")
        with pytest.raises(SqlError, match="^-157: Row 1 of"):
            connection.run("load table t from 'foreign' encoding 'UTF-8'")
        assert connection.value("select count(*) from t") == "0"

    logged = Log(tmp / "test.log").rows()
    loaded, inserted = ([row[2:] for row in logged if row[1] == name] for name in "ba")
    assert loaded == inserted
    kept = [("integer", "text", "text", "blob", kind) for kind in ("text", "null")]
    assert list(storage_classes(database.path, tmp).values()).count(kept) == 2


def test_long_binary_fields_load_from_a_scratch_file_as_the_same_values_inserted(database, tmp):
    # A long binary column that no index needs takes a long field from a scratch file, in pieces:
    # last in the row and before another value, hexadecimal or quoted, behind CR LF, and in a table
    # of a publication, which places its rows whole.
    long = f"repeat({ALL_BYTES}, 5000)"  # 1,280,000 bytes, twice as many digits in the file
    kinds = "(k int primary key, s varchar(9), b long binary)"
    with database.connect(cwd=tmp) as connection:
        connection.run(
            f"""create table a{kinds}; create table b{kinds}; create table pub_a{kinds};
            create table pub_b{kinds}; create table pub_c{kinds};
            create table mid_a(k int, b long binary, s varchar(9));
            create table mid_b(k int, b long binary, s varchar(9));
            create publication p (table pub_b, table pub_c);
            insert into a values (1, 'one', {long}), (2, null, 0x01), (3, '', null),
              (4, 'specials', repeat(0x0d0a2c275c, 300000));
            insert into mid_a values (1, {long}, 'behind'); insert into pub_a values (1, '', {long});
            commit;
            unload table a to 'a.dat'; load table b from 'a.dat';
            unload table mid_a to 'mid.dat'; load table mid_b from 'mid.dat';
            unload table pub_a to 'pub.dat'; load table pub_b from 'pub.dat';
            insert into pub_c select * from pub_a; commit"""
        )
        (tmp / "hand.dat").write_bytes(
            b"'5','crlf',0x" + b"aB" * 700_000 + b"\r\n'6','quoted','" + b"z" * 1_500_000 + b"'\n"
            b"'7','bare'," + b"q" * 1_200_000 + b"\r\n"
        )
        connection.run(
            """load table b from 'hand.dat';
            insert into a values (5, 'crlf', repeat(0xab, 700000)), (6, 'quoted', repeat(0x7a, 1500000)),
              (7, 'bare', repeat(0x71, 1200000));
            commit"""
        )
        for loaded, inserted in [("b", "a"), ("mid_b", "mid_a"), ("pub_b", "pub_a")]:
            query = "select * from {} order by k"
            assert connection.run(query.format(loaded)) == connection.run(query.format(inserted))

        long_row = (tmp / "a.dat").read_bytes().split(b"\n")[0] + b"\n"
        middle = len(long_row) // 2
        binary = "A binary value needs two hexadecimal digits for each byte"
        cases = [
            (long_row[:middle], -157, "The file ends in the middle of the row"),
            (long_row[: middle + 1], -157, "The file ends in the middle of the row"),
            (long_row[:middle] + b"g", -157, "The file ends in the middle of the row"),
            (long_row[:-1], -157, "The file ends in the middle of the row"),
            (long_row[:-2] + b"\n", -157, binary),
            (long_row[:middle] + b"g" + long_row[middle + 1 :], -157, binary),
            (long_row[:-2] + b"g\n", -157, binary),
            (long_row[:-1] + b",'more'\n", -207, "There are more than 3 values"),
        ]
        assert_each_fails(connection, tmp, "b", cases)
        assert connection.value("select count(*) from b") == "7"

    log = Log(tmp / "test.log")
    logged = log.rows()
    inserts = [(i, r.table.name) for i, r in enumerate(log.records) if r.name == "insert"]
    for names in [("b", "a"), ("mid_b", "mid_a"), ("pub_b", "pub_c")]:
        records = ([row[2:] for row in logged if row[1] == name] for name in names)
        assert next(records) == next(records)
        # Byte for byte, whether a record was built and written whole or in pieces.
        bodies = ([log.body(i) for i, table in inserts if table == name] for name in names)
        assert next(bodies) == next(bodies)
    kept = [("integer", "text", "blob"), ("integer", "null", "blob")] + [
        ("integer", "text", kind) for kind in ("null", "blob", "blob", "blob", "blob")
    ]
    assert list(storage_classes(database.path, tmp).values()).count(kept) == 2


def test_long_text_fields_load_from_a_scratch_file_as_the_same_values_read_whole(database, tmp):
    # The last long text column that no index needs, in a table without a binary one, takes a long
    # text from a scratch file, in pieces; a twin with a check to meet reads the same file whole.
    # Both must store and log the same texts, as texts, national or not, last in the row or before
    # another value, quoted or bare; and a binary field, which goes whole, the same.
    texts = "(k int primary key, s varchar(9), c long varchar, n long nvarchar)"
    middle = "c long varchar, s varchar(9)"
    with database.connect(cwd=tmp) as connection:
        connection.run(
            f"""create table a{texts}; create table spooled{texts};
            create table whole(k int primary key check (k > 0), s varchar(9), c long varchar,
              n long nvarchar);
            create table mid_spooled(k int, {middle}); create table mid_whole(k int check (k > 0), {middle});
            insert into a values (1, 'one', 'c', repeat('€''\\\n' || char(0) || 'xyz', 150000)),
              (2, 'two', 'short', repeat(N'€''\\\n😀', 120000)), (3, null, null, null),
              (4, 'all', null, repeat({ALL_BYTES}, 5000));
            commit; unload table a to 'a.dat'"""
        )
        (tmp / "mid.dat").write_bytes(
            b"'1','" + "é€".encode() * 300_000 + b"','behind'\n"
            b"'2',0x" + b"41" * 700_000 + b",'hex'\r\n'3'," + b"q" * 1_200_000 + b",'bare'\r\n"
        )
        for table in ("spooled", "whole"):
            connection.run(f"load table {table} from 'a.dat'; load table mid_{table} from 'mid.dat'")
        query = "select k, s, c, n, length(c), length(n) from {} order by k"
        assert connection.run(query.format("spooled")) == connection.run(query.format("whole"))
        assert connection.run(query.format("a")) == connection.run(query.format("whole"))
        query = "select *, length(c) from {} order by k"
        assert connection.run(query.format("mid_spooled")) == connection.run(
            query.format("mid_whole")
        )

        long_row = (tmp / "a.dat").read_bytes().split(b"\n")[0] + b"\n"
        cases = [
            (long_row[: len(long_row) // 2], -157, "The file ends in the middle of the row"),
            (long_row[:-1] + b",'more'\n", -207, "There are more than 4 values"),
        ]
        assert_each_fails(connection, tmp, "spooled", cases)
        assert connection.value("select count(*) from spooled") == "4"

    log = Log(tmp / "test.log")
    inserts = [(i, r.table.name) for i, r in enumerate(log.records) if r.name == "insert"]
    for names in [("spooled", "whole"), ("mid_spooled", "mid_whole")]:
        # Byte for byte, whether a record was built and written whole or in pieces.
        bodies = ([log.body(i) for i, table in inserts if table == name] for name in names)
        assert next(bodies) == next(bodies)
    classes = list(storage_classes(database.path, tmp).values())
    texts = [("integer", "text", "text", "text")] * 2 + [
        ("integer", "null", "null", "null"),
        ("integer", "text", "null", "text"),
    ]
    assert classes.count(texts) == 3
    assert classes.count([("integer", "text", "text")] * 3) == 2


def test_character_sets(tmp, servers):
    database = Database.create(tmp / "latin.db", "collation '1252LATIN1'")
    with database.connect(cwd=tmp) as connection:
        connection.run(
            r"""create table narrow(c char(5)); insert into narrow values ('\xe9');
            create table wide(c char(5), n nchar(5)); insert into wide select c, c from narrow;
            unload table narrow to 'narrow'; unload table wide to 'wide';
            unload select c from wide to 'part'"""
        )
        files = [(tmp / name).read_bytes() for name in ("narrow", "wide", "part")]
        assert files == [b"'\xe9'\n", "'é','é'\n".encode(), "'é'\n".encode()]
        connection.run(
            """load table narrow from 'part' encoding 'UTF-8'; load table wide from 'wide';
            load table wide(n) from 'narrow' encoding 'windows-1252'"""
        )
        connection.run("unload table narrow to 'narrow'; unload table wide to 'wide'")
        assert (tmp / "narrow").read_bytes() == files[0] * 2
        assert (tmp / "wide").read_bytes() == files[1] * 2 + b"," + files[2]
        (tmp / "foreign").write_bytes("'Ж'\n".encode())
        assert connection.code("load table narrow from 'foreign' encoding 'UTF-8'") == -157


def test_a_load_is_committed_and_logged_and_stores_rows_as_they_are(database, tmp):
    (tmp / "rows").write_bytes(b"'7',,'-1'\n5,'3',\r\n")
    (tmp / "short").write_bytes(b"'8'\n")
    with database.connect(cwd=tmp) as connection:
        connection.run(
            """create table t(k int primary key default autoincrement,
                serial int null default autoincrement, n int null default 4 check (n > 0));
            create trigger spoil before insert on t referencing new as fresh for each row
              when (fresh.k < 9) begin set fresh.n = 99 end"""
        )
        assert connection.code("load table t from 'rows'") == -209
        connection.run("load table t from 'rows' check constraints off")
        connection.run("load table t from 'short' defaults on")
    assert [row[:2] for row in Log(tmp / "test.log").rows()] == [("insert", "t")] * 3
    assert database.run("insert into t default values; select * from t order by k") == [
        ("5", "3", None),
        ("7", None, "-1"),
        ("8", "4", "4"),
        ("9", "5", "4"),
    ]


def test_a_bad_row_undoes_the_load_and_nothing_else(connection, tmp):
    connection.run(
        """create table parent(k int primary key); insert into parent values (1);
        create table t(k int primary key, s varchar(3) not null, p int null references parent);
        insert into t values (0, '', 1)"""
    )
    for row, code in [
        ("'1','a',\n", -193),
        ("'2',,\n", -195),
        ("'2','a'\n", -207),
        ("'2','a',,\n", -207),
        ("'2','long',\n", -638),
        ("'two','a',\n", -157),
        ("'2'x,'a',\n", -157),
        ("'2',0x6,\n", -157),
        ("'2','a\\x4", -157),
        ("'3000000000','a',\n", -158),
    ]:
        (tmp / "rows").write_text("'1','a',\n" + row)
        with pytest.raises(SqlError, match=f"^{code}: Row 2 of"):
            connection.run("load table t from 'rows'")
    (tmp / "rows").write_text("'1','a','2'\n")
    assert connection.code("load table t from 'rows'") == -194
    assert connection.run("select k from t") == [("0",)]

    (tmp / "parents").write_text("'2'\n")
    connection.run("set temporary option wait_for_commit = 'On'")
    connection.run("load table t from 'rows'; load table parent from 'parents'; rollback")
    assert connection.run("select k from t") == [("0",), ("1",)]


def test_refusals(database, connection, tmp):
    connection.run(MANY_ROWS + "; create view v as select * from a; unload table v to 'rows'")
    for sql, code in [
        ("load table b from 'missing'", -305),
        ("load table b from '.'", -305),
        ("load table SYS.SYSUSER from 'rows'", -121),
        ("load table b from 'rows' encoding 'unheard of'", -602),
        ("load table b from 'rows' quotes off", -134),
        ("unload table a to 'new' escape character 'x'", -131),
        ("unload table nothing to 'new'", -141),
        ("unload table a to 'new' encrypted key 'k' algorithm 'none such'", -840),
        ("unload select 1 / (k - 4000) from a to 'new'", -628),
        ("unload table a to '/dev/full'", -304),
        ("unload table a to 'test.db'", -816),
        ("unload table a to 'test.log'", -816),
    ]:
        assert (sql, connection.code(sql)) == (sql, code)
    assert connection.code("load table v from 'rows'") < 0
    connection.run("grant connect to guest identified by 'p'; grant all on a to guest")
    with database.connect("UID=guest;PWD=p", cwd=tmp) as guest:
        assert guest.code("unload table DBA.a to 'new'") == -121
        assert guest.code("load table DBA.a from 'rows'") == -121
    assert not (tmp / "new").exists()


@pytest.mark.parametrize("pipe", ["fifo", r"\\.\pipe\rows"])
def test_pipes(database, connection, tmp, pipe):
    os.mkfifo(tmp / "fifo")
    connection.run(MANY_ROWS)
    load = f"load table b from {quote(pipe)}"
    with database.connect(cwd=tmp) as source:
        source.send(f"unload select k / (4000 - k), note from a to {quote(pipe)}")
        assert connection.code(load) == -157
        with pytest.raises(SqlError, match="^-628"):
            source.receive()

        source.send(f"unload table a to {quote(pipe)}")
        assert connection.code(f"load table a from {quote(pipe)}") == -193
        with pytest.raises(SqlError, match="^-305"):
            source.receive()
        connection.run("rollback")

        connection.send(load)
        source.run(f"unload table a to {quote(pipe)}")
        connection.receive()
    assert connection.run("select * from b") == connection.run("select * from a")


@pytest.mark.parametrize(
    "statement, partner",
    [
        ("load table b from 'fifo'", False),
        ("load table b from 'fifo'", True),
        ("unload table a to 'fifo'", False),
        ("unload table a to 'fifo'", True),
        (r"load table b from '\\\\.\\pipe\\rows'", False),
    ],
)
def test_a_wait_for_a_pipe_can_be_broken(database, connection, tmp, statement, partner):
    os.mkfifo(tmp / "fifo")
    connection.run(MANY_ROWS)
    with open(tmp / "fifo" if partner else os.devnull, "r+b", buffering=0):
        waiting = database.connect(cwd=tmp)
        waiting.send(f"lock table a in exclusive mode; {statement}")
        while not connection.run("select * from qd_locks() where table_name = 'a'"):
            pass
        waiting.kill()
        assert connection.value("select count(*) from a") == "5000"
