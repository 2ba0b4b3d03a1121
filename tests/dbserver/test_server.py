"""The server as a process: how it is found, started and stopped, and what clients can do to it."""

import os
import random
import signal
import socket
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from support.build import BIN, run
from support.database import PASSWORD, RUN_SQL, Connection, Database, SqlError


def refusal(parameters):
    with pytest.raises(SqlError) as error:
        Connection(parameters)
    return error.value.code


def test_run_sql_needs_no_server_and_leaves_none(tmp, servers):
    run(RUN_SQL, "--create", "it's.db", "pass'word", cwd=tmp)
    login = "DBF=it's;UID=dba;PWD=pass'word"
    script = """create table t(k int primary key, v long varchar, b varbinary(2))
        go
        insert into t values (1, '{p}', 0x00ff)
        go
        insert into t values (2, repeat('x', 10000), null); message 'hello' to client;
        select * from t where k = 1"""
    result = run(RUN_SQL, "--parameter", "p=a'\\\tb", login, input=script, cwd=tmp)
    assert result.stdout == "k\tv\tb\n1\ta'\\\\\\x09b\t0x00ff\n\n"
    assert result.stderr == "hello\n"

    failed = run(RUN_SQL, login, input="delete from t\ngo\nnonsense", cwd=tmp, status=1)
    assert "error -131" in failed.stderr
    result = run(RUN_SQL, login, input="select v, b from t where k = 2", cwd=tmp)
    assert result.stdout == f"v\tb\n{'x' * 10000}\t\\N\n\n"

    assert "it's.db" in run(RUN_SQL, "--create", "it's.db", "other", cwd=tmp, status=1).stderr
    run(RUN_SQL, "--create", "bad.db", "x", "collation 'none such'", cwd=tmp, status=1)
    assert {path.name for path in tmp.iterdir()} <= {"it's.db", "it's.log"}
    assert servers.sockets() == [] and servers.processes() == []


def test_refusals_have_their_codes_and_leave_no_server(tmp, database, servers):
    (tmp / "junk.db").write_bytes(b"junk" * 5000)
    older = Database.create(tmp / "older.db", server="vqunlspt")
    assert older.value("select 1") == "1"
    for parameters, code in [
        ("PWD=wrong", -103),
        ("UID=nobody", -103),
        ("Colour=red", -95),
        ("AutoStart=no", -100),
        ("Charset=none-such", -878),
        (f"DBF={tmp}/missing.db", -83),
        (f"DBF={tmp}/junk.db", -82),
        (f"DBF={older.path}", -1005),
        ("START=vqunlspt", -82),
        ("START=ruvez16 -nonsense", -81),
        ("START=ruvez16 -gm 0x", -81),
        ("START=no-such-program", -80),
        ("START=true", -80),
        (f"START=ruvez16 $(touch {tmp}/shell)", -83),
    ]:
        assert refusal(f"{database.parameters};{parameters}") == code, parameters
        assert servers.sockets() == [], parameters
    assert refusal("DBN=utility_db;UID=DBA;PWD=x;START=ruvez16") == -83
    assert refusal("DBN=utility_db;UID=DBA;PWD=x;START=ruvez16 -su y") == -103
    assert not (tmp / "shell").exists()

    next(servers.directory.glob(".quendra16-*")).chmod(0o755)
    assert refusal(database.parameters) == -100


def test_switches_and_connection_limits(database, monkeypatch):
    database.run("create user plain identified by 'old'")
    with database.connect("START=ruvez16 -n named -su hidden -c 8M -gm 1 -gu none") as first:
        assert first.value("select property('CommandLine')") == (
            "-n named -su ****** -c 8M -gm 1 -gu none"
        )
        server = first.value("select property('ProcessID')")
        assert b"hidden" not in Path(f"/proc/{server}/cmdline").read_bytes()
        assert first.code("create database 'x.db'") == -121
        assert refusal("ENG=NAMED;UID=plain;PWD=old") == -102
        monkeypatch.setenv("SQLCONNECT", f"UID=DBA;PWD={PASSWORD}")
        Connection("DBN=test").close()
        first.run("call qd_server_option('ConnsDisabled', 'on')")
        assert refusal("DBN=test") == -99

    with database.connect("UID=plain;PWD=old;NEWPWD=new") as plain:
        assert plain.code("create database 'x.db'") == plain.code("drop connection 1") == -121
    with database.connect("UID=plain;PWD=new;DBS=-r") as plain:
        assert plain.code("alter user plain identified by 'newer'") == -757


def test_clients_that_come_and_go_at_once_share_one_server(database, servers):
    database.run("create table t(k int primary key, n int); insert into t values (1, 0)")

    def count(_):
        for _ in range(5):
            database.run("update t set n = n + 1")

    with ThreadPoolExecutor(4) as pool:
        list(pool.map(count, range(4)))
        assert database.value("select n from t") == "20"
        connections = list(pool.map(lambda _: database.connect(), range(4)))
    assert len({c.value("select property('ProcessID')") for c in connections}) == 1
    for connection in connections:
        connection.close()
    assert servers.sockets() == []


def test_a_writer_waits_for_another_process_even_a_killed_one(database):
    database.run("create table t(k int)")
    with database.connect() as first, database.connect() as second:
        first.run("insert into t values (1)")
        assert second.value("select count(*) from t") == "0"
        assert second.code("set temporary option blocking = 'off'; delete from t") == -210
        second.send("set temporary option blocking = 'on'; update t set k = k + 1")
        first.run("commit")
        second.receive()
        assert second.run("commit; select k from t") == [("2",)]

        # One is killed while idle, one in the middle of a request.
        for last_words in ["", "begin while 1 = 1 loop set v = 1; end loop; end"]:
            victim = database.connect()
            victim.run("create variable v int; insert into t values (7)")
            victim.send(last_words)
            victim.kill()
            assert second.run("update t set k = 2; commit; select k from t") == [("2",)]


def test_a_connection_cut_while_it_reads_long_values_harms_no_other(database):
    # Longer than a block of the cursor's rows and than what the client reads ahead, two in a row,
    # and empty ones.
    database.run(
        "create table t(k int primary key, a long varchar, b long binary, c long varchar);"
        "insert into t values (1, repeat('ab', 700000), repeat(0x00ff, 300000), ''),"
        " (2, null, 0x, repeat('z', 70000))"
    )
    rows = [("1", "ab" * 700000, "0x" + "00ff" * 300000, ""), ("2", None, "0x", "z" * 70000)]
    with database.connect() as reader:
        assert reader.run("select k, a, b, c from t order by k") == rows
        for _ in range(3):
            victim = database.connect()
            victim.send("select k, a, b, c from t order by k")
            victim.kill()
            assert reader.run("update t set k = k; select k, a, b, c from t order by k") == rows


def test_deadlock_and_background_connection(database):
    database.run("create table a(k int); create table b(k int)")
    with database.connect() as one, database.connect() as two:
        one.run("lock table a in exclusive mode")
        two.run("lock table b in exclusive mode")

        def cross(connection, table):
            code = connection.code(f"select * from {table}")
            connection.run("rollback")
            return code

        with ThreadPoolExecutor(2) as pool:
            assert sorted(pool.map(cross, [one, two], "ba")) == [-306, 0]

        one.run("set temporary option blocking_others_timeout = 1; insert into a values (1)")
        two.run("insert into a values (2); commit")
        assert one.code("commit") == -1344
        assert one.run("select k from a") == [("2",)]


def frame(payload):
    return struct.pack("<I", len(payload)) + payload


def test_garbage_on_the_socket_harms_no_other_connection(database, servers):
    texts = ["", "", str(database.path), "", "", "DBA", PASSWORD, "", "", "", "UTF-8", "UTF-8", "/"]
    hello = struct.pack("<IBBI???", 0x56510001, 0, 0, 1, True, True, False)
    hello = frame(hello + b"".join(frame(text.encode()) for text in texts))
    generator = random.Random(1)

    def request(number):
        fields = [b"\0", b"\1", b"\1\0", bytes(4), b"\1\0\0\0", b"\xff" * 4, frame(b"select 1")]
        arguments = generator.choices(fields, k=generator.randrange(8))
        return frame(struct.pack("<BII", number, 1, 0) + b"".join(arguments))

    attacks = [b"", b"\xff" * 9, frame(b""), frame(b"hello"), hello[:30], hello + b"\0\0\0\x3f"]
    attacks += [generator.randbytes(200) for _ in range(5)]
    attacks += [hello + request(number) for number in range(30)]

    with database.connect() as bystander, socket.socket(socket.AF_UNIX) as silent:
        bystander.run("create table t(k int); insert into t values (1)")
        (address,) = [str(path) for path in servers.sockets() if not path.is_symlink()]
        silent.connect(address)
        answers = b""
        for attack in attacks:
            with socket.socket(socket.AF_UNIX) as link:
                link.connect(address)
                try:
                    if attack.startswith(hello):
                        link.sendall(hello)
                        link.recv(1)  # anything sent sooner would interrupt the login
                    link.sendall(attack.removeprefix(hello))
                    link.shutdown(socket.SHUT_WR)
                    answers += link.makefile("rb").read()
                except ConnectionError:
                    pass
        assert b"request cannot be understood" in answers, "some got past the login"
        assert bystander.run("commit; select k, db_property('ConnCount') from t") == [("1", "1")]
        bystander.close()
        assert servers.sockets() == [], "a silent socket does not keep the server running"


def test_a_server_started_by_hand_runs_until_it_is_signalled(database, servers):
    assert "-gm" in run(BIN / "ruvez16", "-gm", status=1).stderr
    server = subprocess.Popen([BIN / "ruvez16", "-n", "kept", database.path, "-n", "db"])
    while len(servers.sockets()) < 2:
        assert server.poll() is None
        os.sched_yield()
    login = f"ENG=kept;DBN=db;UID=DBA;PWD={PASSWORD}"
    Connection(login).close()
    with Connection(login) as connection:
        connection.run("create table t(k int); insert into t values (1)")
        server.send_signal(signal.SIGTERM)
        assert server.wait(timeout=120) == 0
        assert connection.code("commit") == -308
    assert servers.sockets() == [] and database.value("select count(*) from t") == "0"
