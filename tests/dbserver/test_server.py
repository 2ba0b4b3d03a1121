"""The server as a process: how it is found, started and stopped, and what clients can do to it."""

import fcntl
import mmap
import os
import random
import select
import signal
import socket
import struct
import subprocess
import time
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


def hello_frame(database, version=0x56510003):
    texts = ["", "", str(database.path), "", "", "DBA", PASSWORD, "", "", "", "UTF-8", "UTF-8", "/"]
    hello = struct.pack("<IBBI???", version, 0, 0, 1, True, True, False)
    return frame(hello + b"".join(frame(text.encode()) for text in texts))


def test_clients_of_the_versions_before_are_served_and_others_are_told_they_do_not_match(database, servers):
    with database.connect():  # the server runs
        (address,) = [str(path) for path in servers.sockets() if not path.is_symlink()]
        for version, served in [(0x56510000, False), (0x56510001, True), (0x56510002, True),
                                (0x56510003, True), (0x56510004, False), (0x01000001, False)]:
            with socket.socket(socket.AF_UNIX) as link:
                link.connect(address)
                link.sendall(hello_frame(database, version))
                (length,) = struct.unpack("<I", link.recv(4, socket.MSG_WAITALL))
                answer = link.recv(length, socket.MSG_WAITALL)
                (code,) = struct.unpack_from("<i", answer, 1)
                assert (code >= 0) == served, (hex(version), answer)
                assert served or b"The client and the server do not match." in answer


def test_garbage_on_the_socket_harms_no_other_connection(database, servers):
    hello = hello_frame(database)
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


# The memory that a client shares with its server: two lanes (published, on socket, singles,
# length; the reader's flag at 64), then a room for each.
ROOM = 256 << 10
AREA = 4096 + 2 * ROOM
SEALS = fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW | fcntl.F_SEAL_SEAL


def receive_frame(link):
    stream = link.makefile("rb")
    (length,) = struct.unpack("<I", stream.read(4))
    return stream.read(length)


def shared_link(address, hello, size=AREA, seals=SEALS):
    """A raw client that has logged in and offered memory; the link, the memory, and whether the
    server took it."""
    link = socket.socket(socket.AF_UNIX)
    link.connect(address)
    link.sendall(hello)
    assert receive_frame(link)[:5] == b"\1" + bytes(4)
    memory = os.memfd_create("test", os.MFD_CLOEXEC | os.MFD_ALLOW_SEALING)
    os.ftruncate(memory, size)
    if seals:
        fcntl.fcntl(memory, fcntl.F_ADD_SEALS, seals)
    socket.send_fds(link, [frame(bytes([28]))], [memory])
    answer = receive_frame(link)
    area = mmap.mmap(memory, size)
    os.close(memory)
    return link, area, answer == b"\1" + bytes(16) + b"\1"


def publish(link, area, payload, length=None):
    area[4096 : 4096 + len(payload)] = payload
    struct.pack_into("<I", area, 24, len(payload) if length is None else length)
    struct.pack_into("<Q", area, 0, 1)
    if struct.unpack_from("<I", area, 64)[0]:  # the server sleeps
        struct.pack_into("<I", area, 64, 0)
        link.sendall(frame(b"\xff"))


def test_garbage_in_shared_memory_harms_no_other_connection(database, servers):
    hello = hello_frame(database)
    generator = random.Random(2)
    with database.connect() as bystander:
        bystander.run("create table t(k int); insert into t values (1)")
        (address,) = [str(path) for path in servers.sockets() if not path.is_symlink()]
        (server,) = servers.processes()
        if len(os.sched_getaffinity(0)) > 1:  # else the client offers none
            assert "memfd:frames" in Path(f"/proc/{server}/maps").read_text(), "no memory shared"

        # Memory that could shrink under the server, or is not the size it expects, is refused.
        for size, seals in [(AREA, 0), (AREA, fcntl.F_SEAL_GROW | fcntl.F_SEAL_SEAL), (4096, SEALS)]:
            link, area, taken = shared_link(address, hello, size, seals)
            assert not taken, (size, seals)
            link.close()

        # A length past the room ends the connection without an answer, as a false length on the
        # socket does; bytes that are no request are answered as on the socket.
        answers = b""
        attacks = [(b"", ROOM + 1), (b"", 0xFFFFFFFF), (b"\0" * 10, ROOM * 2)]
        attacks += [(generator.randbytes(generator.randrange(1, 60)), None) for _ in range(20)]
        for payload, length in attacks:
            link, area, taken = shared_link(address, hello)
            assert taken
            publish(link, area, payload, length)
            link.shutdown(socket.SHUT_WR)
            assert select.select([link], [], [], 30)[0], "the server does not end the connection"
            assert link.recv(1 << 16) == b""
            answered = struct.unpack_from("<Q", area, 128)[0]
            if length is not None:
                assert answered == 0, length
            elif answered:
                (size,) = struct.unpack_from("<I", area, 128 + 24)
                answers += area[4096 + ROOM : 4096 + ROOM + min(size, ROOM)]
            link.close()
        assert b"request cannot be understood" in answers
        assert bystander.run("commit; select k, db_property('ConnCount') from t") == [("1", "1")]


def test_every_frame_goes_on_the_socket_when_either_side_is_told_so(database, servers, monkeypatch):
    monkeypatch.setenv("VQ_FRAMES_ON_SOCKET", "1")
    with database.connect() as connection:
        assert connection.value("select repeat('ab', 200000)") == "ab" * 200000
        (server,) = servers.processes()
        assert "memfd:frames" not in Path(f"/proc/{server}/maps").read_text()

        # A server told so refuses a client that offers memory all the same.
        (address,) = [str(path) for path in servers.sockets() if not path.is_symlink()]
        link, _, taken = shared_link(address, hello_frame(database))
        assert not taken
        link.close()


def test_a_dropped_connection_gets_no_answer_through_shared_memory(database, servers):
    """The server cuts a connection that it drops, so the request that it interrupts is answered
    no more than on the socket, though the client polls the memory and never sleeps."""
    with database.connect() as holder:
        holder.run("create table held(k int); commit; lock table held in exclusive mode")
        number = holder.value("select connection_property('Number')")
        (address,) = [str(path) for path in servers.sockets() if not path.is_symlink()]
        link, area, taken = shared_link(address, hello_frame(database))
        assert taken
        request = struct.pack("<BII", 9, 1, 0) + frame(b"select * from held") + bytes(8)
        publish(link, area, request)
        time.sleep(0.5)
        assert struct.unpack_from("<Q", area, 128)[0] == 0, "the request does not wait"
        holder.run(f"drop connection {int(number) + 1}")
        assert select.select([link], [], [], 30)[0], "the server does not end the connection"
        assert link.recv(1 << 16) == b""
        assert struct.unpack_from("<Q", area, 128)[0] == 0, "an answer after the connection was cut"
        link.close()
