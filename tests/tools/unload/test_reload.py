"""Reloading into a new or an existing database, and replacing the source."""

import os
import signal
import time

import pytest

from support.build import run, write_fault_env
from support.database import Database
from support.unloading import REPLICATION, UNLOAD, contents, files, older_database, unload

REPORT = "vqunload_output.txt"
SCRIPT = ["--script", "reload.sql"]

# More than a pipe holds, so that an UNLOAD cannot finish unless it is read.
BULK = """create table t(k int primary key, v varchar(1000));
    insert into t values (0, repeat('x', 1000));""" + "".join(
    f"insert into t select k + {1 << doubling}, v from t;" for doubling in range(9)
)
WITH_DBSPACE = """create dbspace extra as 'extra.dbs';
    create table t(k int primary key) in extra; insert into t values (1)"""


@pytest.fixture
def source(tmp, servers):
    return older_database(tmp / "old.db")


def assert_no_trace(tmp, servers, before):
    (tmp / REPORT).unlink(missing_ok=True)
    assert files(tmp) == before
    assert not [*servers.directory.glob("pipe-*"), *servers.directory.glob("_T*")]


@pytest.mark.parametrize("way", [[], ["--server"], ["--server", "--unordered", "--escape", "!"]])
def test_a_new_database(tmp, source, way):
    before = files(tmp)
    (tmp / "new").mkdir()
    shown = unload(source, "--new", "new/x.db", "--page-size", "8192", "--verbose", "2", *way)
    assert '"DBA"."child" (3 rows)' in shown.stdout and not shown.stderr
    assert shown.stdout.endswith(f'"{source.path}" has been reloaded.\n')
    assert {n: data for n, data in files(tmp).items() if not n.startswith("new/")} == before

    target = Database(tmp / "new/x.db")
    assert contents(target) == contents(source)
    assert target.run("select db_property('PageSize'), db_property('LogName')") == [
        ("8192", str(tmp / "new/x.log"))
    ]
    target.run("insert into parent(name) values ('three')")
    assert target.value("select max(id) from parent") == "3"


@pytest.mark.parametrize("way", [[], ["--server", "--compress", "--key", "unused"]])
def test_an_existing_database(tmp, source, way):
    target = Database.create(tmp / "new.db")
    unload(source, "--into", target.parameters, "--schema", *way)
    assert contents(target) == contents(source)

    target.run("delete from ann.kinds")
    unload(source, "--into", target.parameters, "--type", "1", "--table", "kinds", *way)
    assert contents(target) == contents(source)


def test_settings_and_awkward_definitions_survive(tmp, servers):
    clauses = "collation 'UCA' case respect blank padding on checksum off log off dba user 'boss'"
    source = Database.create(tmp / "old.db", clauses, "UID=boss", server="vqunlspt")
    source.run(
        """set option public.date_order = 'DMY'; set option public.date_format = 'dd.mm.yy';
        create table t(k int primary key, d date default '31.12.2001',
            n int null default autoincrement,
            up int constraint own references t on update set null check on commit,
            check (k % 9 > 0));
        insert into t values (1, '02.03.0004', null, 2), (2, '05.06.2007', 5, null);
        create table "two\\x0alines"(k int); create unique index only on t(d); grant group to boss;
        create view first_made as select 1 as k; create view later as select k from t;
        alter view first_made as select k from later; create table gone(k int);
        create view broken as select k from gone; drop table gone;
        create procedure p() begin select 'a' as [it's], 1 as b; end"""
    )
    properties = """select db_extended_property('Collation', 'Specification'),
        db_property('Checksum'), db_property('AccentSensitive'),
        db_property('CaseSensitive'), db_property('BlankPadding'), db_property('LogName')"""
    rows = "select k, dateformat(d, 'yyyy-mm-dd'), n, up from t order by k"

    for name, way in ("copied", []), ("piped", ["--server"]):
        options = ["--new", name, "--main-store", name + ".vq", *way]
        shown = unload(source, *options, parameters="UID=boss")
        assert "View boss.broken no longer works" in shown.stderr
        target = Database(tmp / name, "UID=boss")
        for query in properties, rows, "call p()", "select * from first_made order by k":
            assert target.run(query) == source.run(query)
        assert target.run('select * from "two\\x0alines"') == []
        Database(tmp / name).connect().close()  # DBA no longer has the default password


def test_a_script_written_now_and_run_later(tmp, source):
    unload(source, "--new", "new.db", "--genscript", *SCRIPT)
    assert not (tmp / "new.db").exists()
    with open(tmp / "reload.sql", "a") as script:
        script.write(
            "\ngo\nCONNECT USING 'UID=ann;PWD=''of ann'''\ngo\n"
            "create procedure added() begin select current user; end\ngo\n"
            "CONNECT USING 'UID=DBA;PWD=secret'\ngo\n"
            "set option public.blocking_timeout = '77'"  # and no line feed
        )
    unload(source, "--new", "new.db", "--runscript", *SCRIPT)

    target = Database(tmp / "new.db")
    assert target.value("select connection_property('blocking_timeout')") == "77"
    target.run("drop procedure ann.added; set option public.blocking_timeout = '1234'")
    assert contents(target) == contents(source)


def test_a_failed_reload_leaves_nothing_behind(tmp, servers):
    source = older_database(tmp / "old.db", BULK)
    unload(source, "--replace", "--genscript", *SCRIPT)
    script = (tmp / "reload.sql").read_bytes()
    load, index = b"-- @post_load_line\n", b"-- @post_index_line\n"
    before_load = lambda sql: script.replace(load, sql + b"\ngo\n" + load)

    for edited, text in [
        (before_load(b"drop table t"), "SQL error"),  # the LOAD never opens the pipe
        (before_load(b"alter table t alter v int"), "SQL error"),  # it gives up at the first row
        (script + b"delete from t where k = 7\ngo\n", REPORT),
        (script + b"create user u identified by 'sesame' and nonsense\ngo\n", "A statement"),
        (script.replace(b"\n", b"\r\n"), "marker lines"),
        (script.replace(index, b""), "marker lines"),
        (index + script, "marker lines"),
        (script + index, "marker lines"),
    ]:
        (tmp / "reload.sql").write_bytes(edited)
        before = files(tmp)
        for target in ["--replace"], ["--new", "new.db"]:
            assert text in unload(source, *target, "--runscript", *SCRIPT, status=1).stderr
            if text == "A statement":
                report = (tmp / REPORT).read_text()
                assert "and nonsense" in report and "sesame" not in report
            assert_no_trace(tmp, servers, before)


def test_files_in_the_way_of_a_new_database_are_not_touched(tmp, servers):
    source = older_database(tmp / "old.db", WITH_DBSPACE)
    for name in "new.db", "new.log", "extra.dbsR":
        (tmp / name).write_text("precious")
        before = files(tmp)
        unload(source, "--new", "new.db", status=1)
        assert_no_trace(tmp, servers, before)
        (tmp / name).unlink()


def test_a_replacement(tmp, source):
    expected, before = contents(source), files(tmp)
    (tmp / "old.db.before_schema_reload").write_text("an earlier backup")
    shown = unload(source, "--replace")
    assert f'is now "{source.path}.before_schema_reload.1"' in shown.stdout
    assert "old.log" not in shown.stdout and not shown.stderr

    after = files(tmp)
    assert after["old.db.before_schema_reload"] == b"an earlier backup"
    assert after["old.db.before_schema_reload.1"] == before["old.db"]
    assert not [name for name in after if name.endswith(("R", ".dat")) or ".log" in name]

    replaced = Database(source.path)
    assert contents(replaced) == expected
    replaced.connect("UID=ann;PWD='of ann'").close()
    replaced.run("delete from child")
    assert replaced.value("select db_property('LogName')") == str(tmp / "old.log")


def test_replacing_an_encrypted_database_with_a_dbspace_and_a_mirror(tmp, servers):
    (tmp / "far").mkdir()
    clauses = f"mirror '{tmp}/far/old.mlg' encrypted on key 'sesame'"
    source = older_database(tmp / "old.db", WITH_DBSPACE, clauses, "DBKEY=sesame")
    expected = contents(source)
    unload(source, "--replace", parameters="DBKEY=sesame")
    dbspace_files = {name for name in files(tmp) if "extra" in name}
    assert dbspace_files == {"extra.dbs", "extra.dbs.before_schema_reload"}

    replaced = Database(source.path, "DBKEY=sesame")
    assert contents(replaced) == expected
    replaced.run("insert into t values (2)")
    assert replaced.run(
        "select db_property('Encryption'), db_property('LogMirrorName'), file_name"
        " from SYS.SYSFILE where dbspace_name = 'extra'"
    ) == [("AES", str(tmp / "far/old.mlg"), "extra.dbs")]


def test_relative_names_start_at_the_database_and_not_at_the_current_directory(tmp, servers):
    for directory in "db/sub", "sub":
        (tmp / directory).mkdir(parents=True)
    source = older_database(tmp / "db/old.db", WITH_DBSPACE.replace("extra.dbs", "sub/extra.dbs"))
    strangers = {f"sub/{name}": b"precious" for name in ("extra.dbs", "extra.dbsR")}
    for name, data in strangers.items():
        (tmp / name).write_bytes(data)
    expected = contents(source)
    from_above = lambda *options, **keywords: run(
        UNLOAD, *options, Database(source.path).parameters, cwd=tmp, **keywords
    )

    (tmp / "reload.sql").write_text("nonsense\n-- @post_load_line\n-- @post_index_line\n")
    before = files(tmp)
    from_above("--new", "db/new.db", "--runscript", *SCRIPT, status=1)
    assert_no_trace(tmp, servers, before)

    from_above("--replace")
    assert {n: data for n, data in files(tmp).items() if n.startswith("sub/")} == strangers
    assert contents(Database(source.path)) == expected


def test_a_replacement_does_not_take_another_file_for_its_log(tmp, servers):
    source = older_database(tmp / "old.db", WITH_DBSPACE, "log on 'old.trn' mirror 'old.mir'")
    (tmp / "old.log").write_text("precious")
    unload(source, "--replace")
    assert Database(source.path).run(
        "insert into t values (2); select db_property('LogName'), db_property('LogMirrorName')"
    ) == [(str(tmp / "old.trn"), str(tmp / "old.mlg"))]
    assert (tmp / "old.log").read_text() == "precious"


def test_a_replacement_keeps_what_was_committed_before_a_crash(tmp, servers):
    source = older_database(tmp / "old.db", WITH_DBSPACE)
    with source.connect() as connection:
        connection.run("insert into t values (2); commit; insert into t values (3)")
        for process in servers.processes():
            os.kill(process, signal.SIGKILL)
        connection.kill()
    while servers.processes():
        time.sleep(0.01)
    unload(source, "--replace")
    assert Database(source.path).run("select k from t order by k") == [("1",), ("2",)]


def test_a_replacement_that_cannot_move_a_file_is_undone(tmp, servers):
    source = older_database(tmp / "old.db", WITH_DBSPACE, "mirror 'old.mlg'")
    for name in "old.db", "extra.dbs", "old.mlg", "old.log":
        suffixes = ["", *(f".{number}" for number in range(1, 100))]
        taken = [tmp / f"{name}.before_schema_reload{suffix}" for suffix in suffixes]
        for path in taken:
            path.touch()
        before = files(tmp)
        assert f'{name}" cannot be renamed' in unload(source, "--replace", status=1).stderr
        assert_no_trace(tmp, servers, before)
        for path in taken:
            path.unlink()


# The library's writes are those of the script files and, last of all, of the log's name.
@pytest.mark.parametrize("program, growth", [(UNLOAD, 1), ("vqunlspt", 2), ("ruvez16", 3)])
def test_a_replacement_on_a_full_disk_is_undone(tmp, servers, program, growth):
    source = older_database(tmp / "old.db", WITH_DBSPACE)
    expected, before = contents(source), files(tmp)
    mark = servers.directory / "mark"
    nth = 1
    while True:
        fault = write_fault_env(nth, program, mark, from_then_on=True)
        if unload(source, "--replace", env=fault, status=None).returncode == 0:
            break
        mark.unlink()
        assert_no_trace(tmp, servers, before)
        nth = nth * growth + 1
    assert nth > 1
    assert contents(Database(source.path)) == expected


REPLICATION_SETUP = [
    "select type_name, publisher_address from SYS.SYSREMOTETYPE",
    "select current publisher",
    "select user_name, consolidate, type_name, address, frequency, send_time"
    " from SYS.SYSREMOTEUSERS",
    """select t.type_name, u.user_name, ot."option", o.setting from SYS.SYSREMOTEOPTION o
       join SYS.SYSREMOTEOPTIONTYPE ot on ot.option_id = o.option_id
       join SYS.SYSREMOTETYPE t on t.type_id = ot.type_id join SYS.SYSUSER u on u.user_id = o.user_id""",
    "select creator, publication_name from SYS.SYSPUBLICATIONS",
    """select publication_name, table_name, where_expr, subscribe_by_expr from SYS.SYSARTICLE a
       join SYS.SYSPUBLICATION p on p.publication_id = a.publication_id
       join SYS.SYSTAB t on t.table_id = a.table_id""",
    """select table_name, column_name from SYS.SYSARTICLECOL a
       join SYS.SYSTAB t on t.table_id = a.table_id
       join SYS.SYSCOLUMN c on c.table_id = a.table_id and c.column_id = a.column_id""",
    "select publication_name, user_name, subscribe_by, if started is null then 0 else 1 endif"
    " from SYS.SYSSUBSCRIPTIONS",
]
REPLICATION_STATE = [
    "select user_name, log_sent, confirm_sent, confirm_received, send_count, time_sent"
    " from SYS.SYSREMOTEUSERS",
    "select publication_name, user_name, subscribe_by, created, started from SYS.SYSSUBSCRIPTIONS",
]


def replication(database, queries):
    return [sorted(database.run(query), key=repr) for query in queries]


def test_the_setup_of_replication_survives(tmp, servers):
    source = older_database(tmp / "old.db", REPLICATION)
    setup = replication(source, REPLICATION_SETUP)
    assert ("only_left_out",) in [row[1:] for row in setup[4]]

    unload(source, "--new", "new.db", "--main-store", "new.vq", "--table", "left_out", "--exclude")
    target = Database(tmp / "new.db")
    assert replication(target, REPLICATION_SETUP) == [
        [row for row in rows if "left_out" not in repr(row)] for rows in setup
    ]
    # A new log begins new positions.
    rem = next(row for row in target.run(REPLICATION_STATE[0]) if row[0] == "rem")
    assert rem[1] != "12345" and rem[3:5] == ("0", "0")

    state = replication(source, REPLICATION_STATE)
    end = int(source.value("select db_property('CurrentRedoPos')"))
    shown = unload(source, "--replace", "--preserve-ids")
    assert not shown.stderr
    replaced = Database(source.path)
    assert replication(replaced, REPLICATION_SETUP + REPLICATION_STATE) == setup + state
    assert (tmp / "old.olg").exists()
    assert int(replaced.value("select db_property('CurrentRedoPos')")) >= end
