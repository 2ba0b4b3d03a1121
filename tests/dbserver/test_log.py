"""What the server writes into the transaction log."""

from datetime import date, datetime, time
from decimal import Decimal

import pytest

from support.database import Database, SqlError
from support.database_files import Header, Log, read_pages
from support.translation import translate


def log_of(database):
    return Log(database.path.with_suffix(".log"))


def after_last_text(log):
    """The names of the records that follow the transaction of the last schema change."""
    names = log.names()
    return names[len(names) - names[::-1].index("text") + 1 :]


WIDE_DECIMAL = "-123456789012345678901234.000056"
VALUES = [
    ("bit", "1", 1),
    ("tinyint", "255", 255),
    ("smallint", "-32768", -32768),
    ("unsigned smallint", "65535", 65535),
    ("int", "-2147483648", -(2**31)),
    ("unsigned int", "4294967295", 2**32 - 1),
    ("bigint", "-9223372036854775808", -(2**63)),
    ("unsigned bigint", "18446744073709551615", 2**64 - 1),
    ("numeric(30,6)", WIDE_DECIMAL, Decimal(WIDE_DECIMAL)),
    ("real", "0.5", 0.5),
    ("double", "1.62", 1.62),
    ("date", "'2024-02-29'", date(2024, 2, 29)),
    ("timestamp", "'1999-12-31 23:59:59.000001'", datetime(1999, 12, 31, 23, 59, 59, 1)),
    ("timestamp with time zone", "'2020-01-01 00:00-05:30'", (datetime(2020, 1, 1, 5, 30), -330)),
    ("time", "'13:14:15.5'", time(13, 14, 15, 500000)),
    ("varchar(300)", "repeat('a', 255)", b"a" * 255),
    ("char(2)", "''", b""),
    ("nchar(2)", "cast(0xe282ace282ac as nchar(2))", "€€".encode()),
    ("long binary", "repeat(0x00ff, 200000)", b"\x00\xff" * 200000),
    ("uniqueidentifier", "'00010203-0405-0607-0809-0a0b0c0d0e0f'", bytes(range(16))),
]  # fmt: skip


def test_values_of_every_kind(database):
    columns = ", ".join(f"c{i} {kind} null" for i, (kind, _, _) in enumerate(VALUES))
    database.run(
        f'create table "odd name"(k int primary key, {columns});'
        f"insert into \"odd name\" values (1, {', '.join(sql for _, sql, _ in VALUES)});"
        'insert into "odd name"(k, c8) values (2, 0)'
    )
    assert log_of(database).rows() == [
        ("insert", '"odd name"', (1, *(value for _, _, value in VALUES))),
        ("insert", '"odd name"', (2, *(0 if i == 8 else None for i in range(len(VALUES))))),
    ]


def test_old_rows_and_changed_columns(database):
    database.run(
        """
        create table keyed(a int, b int, c int null, d int null, primary key (b, a));
        create table loose(a int not null, b int null);
        insert into keyed values (1, 2, 3, 4); insert into loose values (1, null);
        update keyed set d = null, c = 3, a = 9; update keyed set c = c; update loose set b = 5;
        alter table keyed replicate on;
        delete from keyed; delete from loose"""
    )
    log = log_of(database)
    assert log.rows()[2:] == [
        ("update", "keyed", (2, 1), {0: 9, 3: None}),
        ("update", "loose", (1, None), {1: 5}),
        ("delete", "keyed", (9, 2, 3, None)),
        ("delete", "loose", (1, 5)),
    ]
    assert after_last_text(log) == (
        "begin define replicate delete define delete commit release shutdown".split()
    )
    texts = [record.fields for record in log.records if record.name == "text"]
    assert texts[-1] == ("DBA", "alter table keyed replicate on", (1, 0, 0))


def test_only_what_is_committed_is_logged(database):
    with database.connect() as connection:
        connection.run("create table a(k int primary key); create table b(k int primary key)")
        connection.run("insert into a values (1); rollback; insert into a values (2)")
        # The failed statement takes the definition of b with it.
        assert connection.code("insert into b select 7 union all select 7") == -193
        connection.run(
            "insert into a values (3); insert into a values (4); insert into b values (5);"
            "savepoint s; insert into b values (6); rollback to savepoint s; commit;"
            "create table #t(k int); insert into #t values (8); commit; insert into a values (9)"
        )
    log = log_of(database)
    assert [(table, row) for _, table, row in log.rows()] == [
        ("a", (2,)), ("a", (3,)), ("a", (4,)), ("b", (5,)),
    ]  # fmt: skip
    assert after_last_text(log).count("commit") == 1


# Each time the statement that defined b in the transaction is undone, and b's next row defines it
# again: the log writer has no definition of b in force, after the schema change or the checkpoint.
# A trigger of b's that logs nothing opens a bracket before each of b's rows, and so notices the cut
# first.
IDLE_TRIGGER = "create trigger idle before insert on b for each row begin declare x int; end"


@pytest.mark.parametrize("trigger", ["", IDLE_TRIGGER], ids=["alone", "idle trigger"])
def test_a_definition_that_is_undone_is_made_again_for_the_same_table(database, trigger):
    with database.connect() as connection:
        connection.run("create table a(k int primary key); create table b(k int primary key)")
        if trigger:
            connection.run(trigger)
        connection.run("commit; insert into a values (1)")
        assert connection.code("insert into b select 7 union all select 7") == -193
        connection.run("insert into b values (5); commit; checkpoint")
        connection.run("insert into a values (2); savepoint s; insert into b values (6)")
        connection.run("rollback to savepoint s; insert into b values (7); commit")
    log = log_of(database)
    assert [(table, row) for _, table, row in log.rows()] == [
        ("a", (1,)), ("b", (5,)), ("a", (2,)), ("b", (7,)),
    ]  # fmt: skip
    assert " ".join(after_last_text(log)) == (
        "begin define insert define insert commit checkpoint user "
        "begin define insert define insert commit release shutdown"
    )


# Ten digits, then a thousand rows of every length up to 59 behind table t's definition and a trigger
# that logs nothing; then cuts of a savepoint, a failed statement and empty trigger brackets.
BIG_TRANSACTION = """
create table digits(d int);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table t(k int primary key, v varchar(100) not null);
create trigger idle before delete on t for each row begin declare x int; end;
commit;
insert into t select a.d * 100 + b.d * 10 + c.d, repeat('v', (a.d * 100 + b.d * 10 + c.d) % 60)
  from digits a, digits b, digits c;
savepoint s; update t set v = 'undone' where k < 500; rollback to savepoint s;
"""


def test_a_transaction_beyond_the_memory_for_records_is_logged_as_one_within_it(
    tmp, monkeypatch
):
    scripts, rows = [], []
    for threshold in (None, "300"):
        if threshold:
            monkeypatch.setenv("VQ_LOG_RECORDS_IN_MEMORY", threshold)
        folder = tmp / f"in{threshold or 'memory'}"
        folder.mkdir()
        database = Database.create(folder / "test.db")
        with database.connect() as connection:
            connection.run(BIG_TRANSACTION)
            assert connection.code("insert into t values (999, 'again')") == -193
            connection.run("delete from t where k % 7 = 0; commit")
            connection.run("insert into t select k + 1000, v from t; delete from t; rollback")
            connection.run("insert into t values (1999, 'last'); commit")
        log = Log(folder / "test.log")
        rows.append(log.rows())
        scripts.append(translate(folder, "--log", folder / "test.log", "--no-comments"))
    assert rows[0] == rows[1]
    assert scripts[0] == scripts[1]
    assert [row[0] for row in rows[1]] == ["insert"] * 1010 + ["delete"] * 143 + ["insert"]
    assert rows[1][-1] == ("insert", "t", (1999, b"last"))
    assert "undone" not in scripts[1] and "again" not in scripts[1] and "1998" not in scripts[1]


def test_records_of_more_than_a_megabyte_are_logged_whole_from_the_scratch_file(database):
    # The transaction outgrows the memory for its records, and its table's definition, which the
    # long WHERE of an article makes longer than a megabyte, comes back from the file in pieces.
    where = "v <> '" + "w" * 1_100_000 + "'"
    database.run(
        f"""create table t(k int primary key, v long varchar);
        create publication p (table t where {where}); commit;
        insert into t values (1, repeat('x', 5000000)); commit"""
    )
    log = log_of(database)
    (define,) = [record for record in log.records if record.name == "define"]
    assert [article[1] for article in define.table.articles] == [where.encode()]
    assert [row[:3] for row in log.rows()] == [("insert", "t", (1, b"x" * 5_000_000))]
    assert after_last_text(log) == "begin define insert commit release shutdown".split()


def test_triggers_and_cascades_are_bracketed(database):
    database.run(
        """
        create table parent(k int primary key);
        create table child(k int primary key references parent on delete cascade);
        create trigger idle before insert on parent for each row begin declare x int; end;
        create trigger adopt after insert on parent referencing new as n for each row
          begin insert into child values (n.k); end;
        insert into parent values (1); commit; delete from parent"""
    )
    assert " ".join(after_last_text(log_of(database))) == (
        "begin define insert trigger_begin define insert trigger_end commit "
        "begin delete trigger_begin delete trigger_end commit release shutdown"
    )


def test_checkpoints_chain_and_what_follows_stands_alone(database):
    database.run("create table t(k int); create user ann identified by 'a'")
    database.run("grant insert on t to ann")
    with database.connect() as dba, database.connect("UID=ann;PWD=a") as ann:
        assert ann.code("checkpoint") == -121
        for _ in range(2):
            ann.run("insert into DBA.t values (1); commit; insert into DBA.t values (2)")
            dba.run("checkpoint")
            ann.run("commit")
        position = int(dba.value("select db_property('CurrentRedoPos')"))
    log = log_of(database)  # the reader forgets all that it knows at each checkpoint
    first, second = (record for record in log.records if record.name == "checkpoint")
    assert first.fields[1:] == (0, first.position)
    assert second.fields[1:] == (first.position, second.position)
    assert log.header.last_checkpoint == second.position
    assert {record.user for record in log.records if record.name == "insert"} == {"ann"}
    assert [record.name for record in log.records if record.position >= position] == [
        "release",
        "shutdown",
    ]


def test_the_log_never_ends_at_a_footer(database):
    room = 4096 - 24
    with database.connect() as connection:

        def insert(length):
            connection.run(f"insert into t values (repeat('x', {length})); commit")
            return int(connection.value("select db_property('CurrentRedoPos')"))

        connection.run("create table t(v long varchar not null)")
        overhead = -insert(300) + (end := insert(300)) - 300
        assert insert(20 + room - end % 4096 - overhead) % 4096 == 21
    assert [record.name for record in log_of(database).records].count("nop") == 1


def test_auditing(database):
    database.run("call qd_audit_string('unheard'); set option public.auditing = 'on'")
    with pytest.raises(SqlError):
        database.connect("PWD=wrong")
    with database.connect() as connection:
        connection.run("create table t(k int); call qd_audit_string('heard'); rollback")
    for first in (Header(read_pages(database.path, 0)[0]), log_of(database).header):
        assert first.options & 0x200
    database.run("set option public.auditing = 'off'; call qd_audit_string('unheard')")

    log = log_of(database)
    login = (7, 1, "DBA", "", "local")
    assert [record.fields for record in log.records if record.name == "audit"] == [
        (1, 1),
        (7, 0, "", "", "local"),
        login, (3, "create table t(k int)"), (4, 1), (0, "heard"),
        login, (2, "SET OPTION \"PUBLIC\".\"auditing\" = 'Off'"), (4, 1), (1, 0),
    ]  # fmt: skip
    assert not log.header.options & 0x200
