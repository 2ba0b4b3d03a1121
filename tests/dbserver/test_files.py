"""The database file and its log on disk: format, encryption, damage, start and recovery."""

import ctypes
import os
import re
import shutil
import signal
import sqlite3
import time

import pytest

from support import crashes
from support.build import BIN, write_fault_env
from support.database import Database, SqlError
from support.database_files import Header, Log, edit_header, read_chain, read_pages, sqlite_image

FILL = """
create table t(k int primary key, v long varchar);
begin declare i int; set i = 0;
  while i < 200 loop
    insert into t values (i, repeat('plaintext', 30) || i); set i = i + 1;
  end loop;
end; commit"""
DIGEST = "select count(*), sum(k), sum(length(v)), max(v) from t"
CANNOT_START = -82


def files(directory):
    return {path.name: path.read_bytes() for path in directory.iterdir() if path.is_file()}


def refusal(database, parameters=""):
    with pytest.raises(SqlError) as caught:
        database.connect(parameters)
    return caught.value


def kill(connection):
    server = int(connection.value("select property('ProcessID')"))
    os.kill(server, signal.SIGKILL)
    crashes.wait_until_gone(server)


def bound_by_file_modes():
    """For `preexec_fn`: the process and its children obey the modes of files, even as root."""
    if os.geteuid() != 0:
        return
    drop_from_bounding_set, dac_override, dac_read_search = 24, 1, 2
    libc = ctypes.CDLL(None, use_errno=True)
    for capability in (dac_override, dac_read_search):
        if libc.prctl(drop_from_bounding_set, capability, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "cannot give up overriding the modes of files")


def overrides_file_modes(process):
    with open(f"/proc/{process}/status") as status:
        (effective,) = re.findall(r"^CapEff:\s*(\w+)$", status.read(), re.M)
    return int(effective, 16) & 0b110 != 0


def flip(path, offset):
    data = bytearray(path.read_bytes())
    data[offset] ^= 0x10
    path.write_bytes(data)


@pytest.fixture
def create(tmp, servers):
    def create(clauses="", parameters="", name="db"):
        (tmp / name).mkdir()
        return Database.create(tmp / name / "x.db", clauses, parameters)

    return create


@pytest.mark.parametrize("size", [2048, 4096, 32768])
def test_pages_wrap_a_sound_sqlite_database(create, tmp, size):
    database = create(f"page size {size} mirror 'x.mlg' database size 1 mb")
    database.run(FILL + "; create table gone(v long binary)")
    database.run("insert into gone values (repeat(0x01, 2000000)); delete from gone")
    stored = files(database.path.parent)
    assert sorted(stored) == ["x.db", "x.log", "x.mlg"] and stored["x.log"] == stored["x.mlg"]

    pages, log = read_pages(database.path, 0), Log(stored["x.log"])
    header = Header(pages[0])
    assert len(pages[0]) == size and pages[1][20:32] == b"x.log\0x.mlg\0"
    assert (header.active, header.begin, header.end) == (0, log.begin, log.end)
    for first in (header, log.header):
        assert (first.type, first.signature, first.version) == (3, 0xDA7ABA5E, 201)
        assert first.capabilities == [33, 48, 64, 70, 71] and first.bookmarks == [2**64 - 1] * 4
        assert (first.last_checkpoint, first.nchar_charset) == (0, "UTF-8")
    assert (header.options, log.header.options) == (0x440, 0x400)

    (tmp / "plain").write_bytes(sqlite_image(database.path))
    plain = sqlite3.connect(tmp / "plain")
    ((schema,),) = plain.execute("select group_concat(sql) from sqlite_schema").fetchall()
    for name in set(re.findall(r" COLLATE (\w+)", schema)):
        plain.create_collation(name, lambda a, b: (a.lower() > b.lower()) - (a.lower() < b.lower()))
    assert plain.execute("pragma integrity_check").fetchall() == [("ok",)]


def test_reading_changes_no_file(create):
    database = create()
    database.run(FILL)
    before = files(database.path.parent)
    with database.connect() as connection:
        connection.run(DIGEST + "; insert into t values (-1, repeat('x', 9000000)); rollback")
    assert files(database.path.parent) == before


@pytest.mark.parametrize(
    "clauses, cipher",
    [
        ("encrypted on key 'sesame'", ("AES", "Database")),
        ("encrypted table on key 'sesame' algorithm 'AES256' checksum off", ("AES256", "Table")),
    ],
)
def test_no_row_text_in_any_file_of_an_encrypted_database(create, clauses, cipher):
    database = create(clauses + " mirror 'x.mlg'", "DBKEY=sesame")
    with database.connect() as connection:
        connection.run(FILL + "; checkpoint; update t set v = repeat(v, 20); commit")
        # The savepoint's journal is large enough to go to a file, and stays open.
        connection.run("update t set v = v || 'a'; savepoint; update t set v = v || 'b'")
        reported = "select db_property('Encryption'), db_property('EncryptionScope')"
        assert connection.run(reported) == [cipher]
        server = connection.value("select property('ProcessID')")
        opened = [f"/proc/{server}/fd/{fd}" for fd in os.listdir(f"/proc/{server}/fd")]
        written = [path for path in opened if os.path.isfile(path) and os.path.getsize(path)]
        assert len(written) >= 5  # database, side file, log, mirror, scratch
        for path in written:
            with open(path, "rb") as file:
                assert b"plaintext" not in file.read(), os.readlink(path)
        connection.run("rollback to savepoint; commit")
        digest = connection.run(DIGEST)
        kill(connection)

    assert database.run(DIGEST) == digest
    assert not any(b"plaintext" in data for data in files(database.path.parent).values())
    assert refusal(Database(database.path), "DBKEY=other").code == -840
    assert refusal(Database(database.path)).code == -840


def regular_files(process):
    """The files that a process has open, each with its name and size."""
    found = {}
    for fd in os.listdir(f"/proc/{process}/fd"):
        path = f"/proc/{process}/fd/{fd}"
        try:
            if os.path.isfile(path):
                found[path] = (os.readlink(path), os.path.getsize(path))
        except OSError:  # closed meanwhile
            pass
    return found


def test_no_row_text_in_any_file_while_a_long_value_loads(create, tmp):
    # Halfway through the second row of a pipe, the first row's long value waits for the commit in
    # the records' scratch file, and the second's first half is in its own: both are enciphered.
    database = create("encrypted on key 'sesame'", "DBKEY=sesame")
    os.mkfifo(tmp / "fifo")
    digits = b"plaintext".hex().encode() * 150_000
    with database.connect() as connection:
        connection.run("create table t(k int primary key, b long binary); commit")
        server = connection.value("select property('ProcessID')")
        connection.send(f"load table t from '{tmp}/fifo'")
        with open(tmp / "fifo", "wb", buffering=0) as fifo:
            fifo.write(b"1,0x" + digits + b"\n2,0x" + digits[: len(digits) // 2])
            for _ in range(1000):  # until the server has spooled what it has read
                opened = regular_files(server)
                scratch = [size for link, size in opened.values() if link.endswith(" (deleted)")]
                if sum(size > 500_000 for size in scratch) >= 2:
                    break
                time.sleep(0.01)
            assert sum(size > 500_000 for size in scratch) >= 2
            for path, (link, _) in opened.items():
                with open(path, "rb") as file:
                    assert b"plaintext" not in file.read(), link
            fifo.write(digits[len(digits) // 2 :] + b"\n")
        connection.receive()
        assert connection.run("select k, length(b) from t") == [("1", "1350000"), ("2", "1350000")]
    assert not any(b"plaintext" in data for data in files(database.path.parent).values())


def test_a_flipped_byte_is_an_error_and_never_a_wrong_row(create):
    database = create("checksum off")
    database.run(FILL)
    digest, sound = database.run(DIGEST), database.path.read_bytes()
    rows = sound.index(b"plaintext77") // 4096
    places = [(0, 900), (0, 320), (1, 3000), (2, 60), (5, 2000), (rows, 4082), (rows, 3000)]
    for page, offset in places:
        database.path.write_bytes(sound)
        flip(database.path, page * 4096 + offset)
        try:
            with database.connect() as connection:
                assert connection.code("validate checksum") < 0
                assert connection.code("validate database") < 0
                assert (connection.code("validate table t") < 0) == (page == rows)
                assert connection.run(DIGEST) == digest and page != rows
        except SqlError as error:
            assert f"Page {page} of" in error.message

    database.path.write_bytes(sound)
    flip(database.path.with_suffix(".log"), 5 * 4096 + 100)
    with database.connect() as connection:
        assert connection.code("validate checksum") < 0


def test_the_header_decides_where_the_log_stands(create):
    database = create("mirror 'x.mlg'")
    log, mirror = database.path.with_suffix(".log"), database.path.with_suffix(".mlg")
    database.run(FILL)
    for lost in (log, mirror):
        lost.unlink()
        database.run("delete first from t")
        assert log.read_bytes() == mirror.read_bytes() and Log(log).begin == 0

    end = Log(log).end
    log.unlink(), mirror.unlink()
    database.run("delete first from t")
    assert (Log(log).begin, len(Log(log).rows())) == (end, 1)

    # As DBChangeLogName would: a lower offset than any before, and no permission to write.
    log.unlink(), mirror.unlink()
    edit_header(database.path, 184, "<Q", 1000)
    edit_header(database.path, 32, "<IH", 0, 0)
    database.path.chmod(0o400)
    with database.connect(preexec_fn=bound_by_file_modes) as connection:
        assert not overrides_file_modes(connection.value("select property('ProcessID')"))
        connection.run("delete first from t; commit")
        kill(connection)
    assert database.value("select count(*) from t") == "196"
    assert (Log(log).begin, len(Log(log).rows())) == (1000, 1)
    assert database.path.stat().st_mode & 0o777 == 0o400


def test_a_log_that_does_not_match_is_refused_and_left_alone(create):
    database, other = create(), create(name="other")
    directory, log = database.path.parent, database.path.with_suffix(".log")
    start = files(directory)

    def continued(sql):
        for name, data in start.items():
            (directory / name).write_bytes(data)
        database.run(sql)
        return files(directory)

    first, second = continued("create table a(k int)"), continued("create table b(k int)")
    renamed = continued("backup database directory '' transaction log truncate")
    for db, log_bytes in [
        (first, start["x.log"]),
        (start, first["x.log"]),
        (first, second["x.log"]),
        (first, renamed["x.log"]),
        (renamed, start["x.log"]),
        (start, other.path.with_suffix(".log").read_bytes()),
        (start, b"not a log"),
    ]:
        database.path.write_bytes(db["x.db"])
        log.write_bytes(log_bytes)
        error = refusal(database)
        assert error.code == CANNOT_START and "x.log" in error.message
        assert files(directory) == {"x.db": db["x.db"], "x.log": log_bytes}


def test_recovery_cuts_a_torn_log_and_needs_its_own_side_file(create, tmp):
    database = create()
    directory, log = database.path.parent, database.path.with_suffix(".log")
    clean = files(directory)
    with database.connect() as connection:
        connection.run(crashes.SCHEMA + "; insert into entries values (1, 'kept'); commit")
        committed = files(directory)
        connection.run("insert into entries values (2, repeat('z', 9000)); commit")
        kill(connection)

    # Only the log has heard of the second commit, and only half of its first page has.
    torn = bytearray(log.read_bytes())
    torn[6144:8192] = committed["x.log"][6144:8192]
    log.write_bytes(torn)
    flip(directory / "x.db-wal", 1000)
    assert "x.db-wal' is damaged" in refusal(database).message
    (directory / "x.db-wal").unlink()
    assert "x.db-wal" in refusal(database).message
    (directory / "x.db-wal").write_bytes(committed["x.db-wal"])
    assert crashes.check(database, {1}) == {1: 4}

    # The side file of a crash must not be applied to a copy that is restored over it.
    for name, data in (committed | clean).items():
        (directory / name).write_bytes(data)
    assert database.value("select count(*) from SYS.SYSTAB where table_name = 'entries'") == "0"


@pytest.mark.parametrize("clauses", ["", "page size 32768 mirror 'x.mlg'"])
@pytest.mark.parametrize("power", [False, True], ids=["killed", "power cut"])
def test_stopped_during_commits_and_renames(create, clauses, power):
    crashes.crash_repeatedly(create(clauses), rounds=4, power=power)


@pytest.mark.parametrize("from_then_on", [False, True])
def test_a_full_disk_fails_the_commit_and_harms_nothing(create, tmp, from_then_on):
    database = create("mirror 'x.mlg'")
    database.run(crashes.SCHEMA)
    directory, mark = database.path.parent, tmp / "reached"
    shutil.copytree(directory, tmp / "start")
    for nth in range(1, 1000, 3 if from_then_on else 1):
        shutil.rmtree(directory)
        shutil.copytree(tmp / "start", directory)
        mark.unlink(missing_ok=True)
        fault = write_fault_env(nth, BIN / "ruvez16", mark, from_then_on)
        acknowledged = set()
        with database.connect(env=os.environ | fault) as connection:
            for number in (1, 2):
                insert = f"insert into entries values ({number}, repeat('-', 5000)); commit"
                if connection.code(insert) == 0:
                    acknowledged.add(number)
                if number == 1:
                    connection.code("backup database directory '' transaction log rename")
            assert {int(row[0]) for row in connection.run("select id from entries")} == acknowledged
            if nth % 2:
                kill(connection)
        assert crashes.check(database, acknowledged).keys() == acknowledged
        assert (directory / "x.log").read_bytes() == (directory / "x.mlg").read_bytes()
        if not mark.exists() and nth % 2 == 0:  # past the writes of the clean stop too
            break
    assert nth > 20 and acknowledged == {1, 2}


@pytest.mark.parametrize("from_then_on", [False, True])
def test_a_full_disk_fails_the_load_of_a_long_value_and_harms_nothing(create, tmp, from_then_on):
    # The value goes through a scratch file into the table, and into the log in pieces, behind the
    # rest of its record from the records' own scratch file: whichever write fails, the load is
    # whole or absent, in the table as in the log and its mirror, also after a kill.
    database = create("page size 32768 mirror 'x.mlg'")
    database.run("create table blobs(k int primary key, b long binary)")
    directory, mark = database.path.parent, tmp / "reached"
    shutil.copytree(directory, tmp / "start")
    (tmp / "rows").write_bytes(b"1,0x" + b"5a" * 1_300_000 + b"\n")
    load, rows = f"load table blobs from '{tmp}/rows'", "select k, length(b) from blobs"
    for nth in range(1, 1000, 3 if from_then_on else 1):
        shutil.rmtree(directory)
        shutil.copytree(tmp / "start", directory)
        mark.unlink(missing_ok=True)
        fault = write_fault_env(nth, BIN / "ruvez16", mark, from_then_on)
        with database.connect(env=os.environ | fault) as connection:
            loaded = [("1", "1300000")] if connection.code(load) == 0 else []
            assert connection.run(rows) == loaded
            if nth % 2:
                kill(connection)
        with database.connect() as connection:
            connection.run("validate database; validate table blobs")
            assert connection.run(rows) == loaded
        logs = read_chain(database.path.with_suffix(".log"))
        logged = [row[2] for log in logs for row in log.rows()]
        assert logged == [(1, b"Z" * 1_300_000)] * len(loaded)
        assert (directory / "x.log").read_bytes() == (directory / "x.mlg").read_bytes()
        if not mark.exists() and nth % 2 == 0:  # past the writes of the clean stop too
            break
    assert nth > 20 and loaded


def test_a_failed_creation_leaves_no_file(create, tmp):
    database = create()
    (tmp / "new").mkdir()
    (tmp / "new" / "taken.log").write_text("precious")
    with database.connect() as connection:
        for clauses in [
            "log on 'taken.log'",
            "log on 'y.db'",
            "mirror 'missing/y.mlg'",
            "mirror 'y.log'",
            "log off mirror 'y.mlg'",
            "encrypted on algorithm 'AES'",
            "encrypted on key 'k' algorithm 'unheard of'",
        ]:
            assert connection.code(f"create database '{tmp}/new/y.db' {clauses}") < 0, clauses
            assert files(tmp / "new") == {"taken.log": b"precious"}
