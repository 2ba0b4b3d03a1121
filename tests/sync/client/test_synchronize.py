"""Whole synchronizations through DBSynchronizeLog: remote databases of the local server, the
test server as the consolidated side, and the client's messages, statuses and exit codes."""

import contextlib
import os
import queue
import re
import signal
import socket
import subprocess
import threading
import time

import pytest
from peers.sync_server import Fault, Switches, SyncServer
from peers.sync_server.session import Reply, Session
from peers.sync_server.wire import Build, Resp
from peers.web_servers import PASSWORD as WEB_PASSWORD
from peers.web_servers import USER as WEB_USER
from peers.web_servers import digest_proxy, reverse_proxy
from support.build import DRIVERS, run
from support.certificates import Authority
from support.database import PASSWORD, Database
from sync.server_mode.controller import PATIENCE, Controller, credentials, request

DRIVER = str(DRIVERS / "synchronize")

SCHEMA = """
create table t(k int primary key, v varchar(20) null)
go
create publication p (table t)
go
create synchronization user {user} type tcpip address 'host=127.0.0.1;port={port}'
go
create synchronization subscription to p for {user}
go
create table journal(n int default autoincrement primary key, hook varchar(40), entry varchar(40),
                     value varchar(200) null)
go
create procedure sp_hook_dbtvsync_end()
begin
  insert into journal(hook, entry, value)
    select 'end', name, value from #hook_dict where name in ('exit code', 'upload status');
end
"""


class Run:
    """What the driver printed."""

    def __init__(self, stdout):
        self.lines = stdout.splitlines()
        self.result = int(self.lines[-1].split()[1])

    def numbers(self, kind):
        """The message numbers of one kind (E, W, M or L), in order."""
        found = (re.match(kind + r" \((\d+)\)", line) for line in self.lines)
        return [int(match[1]) for match in found if match]

    def statuses(self):
        return [int(line.split()[1]) for line in self.lines if line.startswith("status ")]

    def text(self):
        return "\n".join(self.lines)


def synchronize(database, user, *options, driver=()):
    command = [DRIVER, *driver, "--", "-c", database.parameters, "-n", "p", "-u", user,
               "-mp", "pw", *options]  # fmt: skip
    return Run(run(*command).stdout)


def remote(tmp, name, user, port):
    database = Database.create(tmp / f"{name}.db")
    database.run(SCHEMA.format(user=user, port=port))
    return database


@contextlib.contextmanager
def serving(tmp, http=False, identity=None, **switches):
    with SyncServer(tmp / "hq.db", Switches(**switches), http, identity) as server:
        for user in (b"u1", b"u2"):
            server.store.set_user(user, b"pw")
        yield server


def rows(database):
    return database.run("select k, v from t order by k")


def table_data(server, connection):
    """The payload sizes of the table data that one connection carried."""
    names = ("ROWPACK_TABLE_DATA", "CACHED_TABLE_DATA")
    return [size for number, name, _, size in server.received
            if number == connection and name in names]  # fmt: skip


def journal(database):
    return database.run("select hook, entry, value from journal order by n")


def test_a_first_synchronization_uploads_and_the_next_one_downloads(tmp, servers):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        two = remote(tmp, "two", "u2", server.port)
        one.run("insert into t values (1, 'a'), (2, 'b')")
        got = synchronize(one, "u1")
        assert got.result == 0, got.text()
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"]], got.text()

        assert got.statuses()[:2] == [100, 101] and got.statuses()[-1] == 112
        assert journal(one) == [("end", "exit code", "0"), ("end", "upload status", "committed")]

        two.run("insert into t values (3, 'c')")
        got = synchronize(two, "u2")
        assert got.result == 0, got.text()
        assert rows(two) == [("1", "a"), ("2", "b"), ("3", "c")]
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"], [3, b"c"]]

        # Nothing changed on the first remote since: its upload is empty, its download brings 3.
        uploaded = server.connections
        got = synchronize(one, "u1")
        assert got.result == 0, got.text()
        assert table_data(server, server.connections) == [1]  # the end of the one table
        assert server.connections == uploaded + 1
        assert rows(one) == [("1", "a"), ("2", "b"), ("3", "c")]


def test_a_failed_connect_fails_the_run_and_the_end_hook_sees_it(tmp, servers):
    with serving(tmp) as server:
        port = server.port
    one = remote(tmp, "one", "u1", port)  # nobody listens there now
    one.run("insert into t values (1, 'a')")
    got = synchronize(one, "u1")
    assert got.result != 0, got.text()
    assert 112 in got.statuses()
    assert ("end", "exit code", str(got.result)) in journal(one)
    assert ("end", "upload status", "not sent") in journal(one)


def test_a_stop_from_the_host_during_a_synchronization_ends_the_run(tmp, servers):
    slow = [Fault.parse("DO_APPLY_UPLOAD,delay,seconds=5")]
    with serving(tmp, faults=slow) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        # The host asks to stop while the client waits for the server to apply the upload.
        got = synchronize(one, "u1", driver=["--stop-at", "108"])
        assert got.result == 5, got.text()
        assert 1393 in got.numbers("M"), got.text()
        assert got.statuses()[-1] == 112


def fill(database):
    """100,000 rows of t, whose values deflate to about a third."""
    digits = ", ".join(f"({d})" for d in range(10))
    database.run(f"create table digits(d int); insert into digits values {digits};"
                 "insert into t select k, 'value ' || (k * 7919 % 100003) from (select"
                 " a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d as k"
                 " from digits a, digits b, digits c, digits e, digits f) numbers;"
                 "drop table digits")  # fmt: skip


def test_a_failed_write_of_the_upload_does_not_fail_the_next_synchronization(tmp, servers):
    # The server hangs up at the hello that follows the probe, while the client still writes the
    # table data of many rows (uncompressed, so that it cannot all wait in the socket's buffers).
    cut = [Fault.parse("HELLO3,cut,skip=1")]
    with serving(tmp, faults=cut) as server:
        one = remote(tmp, "one", "u1", server.port)
        fill(one)
        got = synchronize(one, "u1", "-hnc", driver=["--restarts", "1"])
        ends = [line.split()[2] for line in got.lines if line.startswith("status 112 ")]
        assert ends[0] != "0" and ends[1:] == ["0"], got.text()
        assert 1054 in got.numbers("E"), got.text()
        assert len(server.store.rows(b"t")) == 100000


def test_a_connection_cut_in_a_compressed_upload_does_not_fail_the_next_synchronization(
    tmp, servers
):
    # The same cut while the table data deflates on several threads. Compressed, it may all go
    # into the socket's buffers before the hang-up arrives, so the cut is met in a write, at the
    # flush, or in the read of the answers; wherever, the run fails with a connection error.
    cut = [Fault.parse("HELLO3,cut,skip=1")]
    with serving(tmp, faults=cut) as server:
        one = remote(tmp, "one", "u1", server.port)
        fill(one)
        got = synchronize(one, "u1", driver=["--restarts", "1"])
        ends = [line.split()[2] for line in got.lines if line.startswith("status 112 ")]
        assert ends[0] != "0" and ends[1:] == ["0"], got.text()
        assert 1285 in got.numbers("E"), got.text()
        assert server.compressed > 0 and len(server.store.rows(b"t")) == 100000


def test_a_long_upload_reaches_the_server_the_same_compressed_or_not(tmp, servers):
    """The server inflates the same commands, of the same sizes, from the compressed upload as it
    reads from the plain one, and keeps the same rows."""
    seen = {}
    for compression in (["-hnc"], []):
        folder = tmp / str(len(compression))
        folder.mkdir()
        with serving(folder) as server:
            one = remote(folder, "one", "u1", server.port)
            fill(one)
            got = synchronize(one, "u1", *compression)
            assert got.result == 0, got.text()
            assert (server.compressed > 0) == (not compression)
            commands = [(name, size) for _, name, _, size in server.received]
            seen[bool(compression)] = commands, server.store.rows(b"t")
    assert seen[True] == seen[False]
    assert len(seen[True][1]) == 100000


def test_a_record_of_another_version_is_refused_before_anything_else(tmp, servers):
    one = remote(tmp, "one", "u1", 1)
    got = synchronize(one, "u1", driver=["--no-version"])
    assert got.result == 1
    assert got.statuses() == []
    assert not any("Version 16" in line for line in got.lines), got.text()


def test_the_host_can_ask_for_the_synchronization_again_at_its_end(tmp, servers):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        got = synchronize(one, "u1", driver=["--restarts", "1"])
        assert got.result == 0, got.text()
        assert got.statuses().count(101) == 2
        assert [value for hook, entry, value in journal(one) if entry == "exit code"] == ["0", "0"]
        assert server.store.rows(b"t") == [[1, b"a"]]


def test_the_in_server_entry_synchronizes_and_logs_no_secret(tmp, servers):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        log = tmp / "in_server.txt"
        got = run(DRIVER, "--in-server", "--", one.parameters, "p", "TarvosPwd=pw", str(log))
        assert got.stdout.splitlines() == ["api 2", "result Synchronization completed"], got.stdout
        assert server.store.rows(b"t") == [[1, b"a"]]
        text = log.read_text()
        assert "Synchronizing the subscriptions p." in text
        assert "PWD=" not in text and "secret" not in text, text


def test_a_server_that_holds_an_older_progress_gets_the_log_scanned_again(tmp, servers):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a'), (2, 'b')")
        first = synchronize(one, "u1")
        assert first.result == 0, first.text()
        # The server lost the last upload: its progress is where that upload's scan began.
        (start,) = [int(line.split()[-1].rstrip("."), 10) for line in first.lines
                    if line.startswith("L (1049)")]  # fmt: skip
        with server.store.lock:
            server.store.db.execute('update "sync$progress" set progress=?', (start,))
            server.store.db.execute('delete from "t" where k = 2')
        one.run("insert into t values (3, 'c')")
        got = synchronize(one, "u1")
        assert got.result == 0, got.text()
        assert 1093 in got.numbers("L"), got.text()
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"], [3, b"c"]]


def test_a_server_that_asks_again_for_a_scan_from_the_same_progress_fails_the_synchronization(
    tmp, servers, monkeypatch
):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        first = synchronize(one, "u1")
        assert first.result == 0, first.text()
        (start,) = [int(line.split()[-1].rstrip("."), 10) for line in first.lines
                    if line.startswith("L (1049)")]  # fmt: skip

        # From now on the server holds `start` for every subscription, whatever the client sends.
        def always_behind(session):
            if session.flags is None:
                return None
            count = len(session.check_subs) + (len(session.subs) if session.sub_values else 0)
            build = Build()
            for _ in range(count):
                build.u64(start)
            return Reply(Resp.SUB_MISMATCH, build.bytes())

        monkeypatch.setattr(Session, "mismatch", always_behind)
        one.run("insert into t values (2, 'b')")
        got = synchronize(one, "u1")
    # One rescan from the server's progress; the same request again fails at once.
    assert got.result == 1, got.text()
    assert got.numbers("L").count(1093) == 1, got.text()
    assert 1093 in got.numbers("E"), got.text()


def free_port():
    """A loopback port that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def controller_when_listening(port):
    """A controlling connection to a service that is starting on `port`."""
    deadline = time.monotonic() + PATIENCE
    while True:
        try:
            return Controller(port)
        except ConnectionRefusedError:
            assert time.monotonic() < deadline, "the service does not listen"
            time.sleep(0.05)


def test_in_server_mode_a_request_synchronizes_and_a_shutdown_ends_the_run_with_0(tmp, servers):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        port = free_port()
        command = [DRIVER, "--", "-c", one.parameters, "-sm", "-po", str(port)]
        with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as process:
            client = controller_when_listening(port)
            client.send(request("HE", "h001", "2") +
                        request("AC", "a001", credentials("DBA", PASSWORD), "0"))
            assert [client.read(), client.read()] == [("HR", "h001", ["0"]), ("AR", "a001", ["0"])]
            # The shutdown waits for the requests already taken.
            client.send(request("SU", "s001", "publication=p;TVUser=u1;TarvosPwd=pw") +
                        request("SD", "stop", "empty"))
            client.until("ZZ", "stop")
            client.close()
            got = Run(process.communicate(timeout=PATIENCE)[0])
        assert got.result == 0, got.text()
        assert got.statuses().count(112) == 1
        assert server.store.rows(b"t") == [[1, b"a"]]


def test_in_server_mode_a_failed_request_sends_its_own_output_as_the_error_log(tmp, servers):
    """A download that fails to apply is refused with the end of the output log: the output of
    this request, not that of the requests before it."""
    with serving(tmp) as server:
        one, two = remote(tmp, "one", "u1", server.port), remote(tmp, "two", "u2", server.port)
        one.run("alter table t add check (v <> 'refused')")
        port = free_port()
        log = tmp / "output.txt"
        command = [DRIVER, "--log", str(log), "--", "-c", one.parameters, "-sm", "-po", str(port)]
        with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as process:
            client = controller_when_listening(port)
            client.send(request("HE", "h001", "2") +
                        request("AC", "a001", credentials("DBA", PASSWORD), "0") +
                        request("SV", "v001", "11111111"))
            options = "publication=p;TVUser=u1;TarvosPwd=pw;e='SendDownloadACK=yes'"
            client.send(request("SU", "s001", options))
            assert client.until("SD", "s001")[-1] == ("SD", "s001", ["0"])
            two.run("insert into t values (1, 'refused')")
            synchronize(two, "u2")
            client.send(request("SU", "s002", options))
            assert client.until("SD", "s002")[-1] == ("SD", "s002", ["1"])
            client.send(request("SD", "stop", "empty"))
            client.until("ZZ", "stop")
            client.close()
            got = Run(process.communicate(timeout=PATIENCE)[0])
        assert got.text().count("Synchronizing the subscriptions p.") == 2, got.text()
        # From the report of the request on, as the log held it then.
        ((_, _, sent),) = server.store.notes("error_logs")
        assert sent.startswith(b"M (1353) ") and sent.count(b"(1353)") == 1, sent
        assert sent in log.read_bytes()


@pytest.mark.parametrize("allowed, progress_sent", [("FALSE", True), ("TRUE", False)])
def test_the_connect_failed_hooks_allowances_reach_the_server(tmp, servers, allowed, progress_sent):
    """The hook gives the address that works and allows the remote to be ahead and behind: the
    progress command, which would carry only those allowances, is left out."""
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        assert synchronize(one, "u1").result == 0
        with socket.create_server(("127.0.0.1", 0)) as placeholder:
            dead = placeholder.getsockname()[1]
        one.run(f"""alter synchronization user u1 address 'host=127.0.0.1;port={dead}'
go
create procedure sp_hook_dbtvsync_tv_connect_failed()
begin
  update #hook_dict set value = 'host=127.0.0.1;port={server.port}'
    where name = 'connection address';
  update #hook_dict set value = 'TRUE' where name = 'retry';
  update #hook_dict set value = '{allowed}'
    where name in ('allow remote ahead', 'allow remote behind');
end
go
insert into t values (2, 'b')""")  # fmt: skip
        mark = len(server.received)
        got = synchronize(one, "u1")
        assert got.result == 0, got.text()
        sent = [name for _, name, _, _ in server.received[mark:]]
        assert ("SUBS_PROGRESS" in sent) == progress_sent, sent
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"]]


def test_a_stop_while_waiting_for_the_next_synchronization_adds_no_failure(tmp, servers):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        # After the first synchronization the schedule waits an hour; the host stops meanwhile.
        got = synchronize(one, "u1", "-e", "sch=EVERY:01:00", driver=["--stop-at", "112"])
        assert got.result == 0, got.text()
        assert got.statuses().count(112) == 1
        assert server.store.rows(b"t") == [[1, b"a"]]



def synchronize_twice(database, user, *options, between):
    """Two synchronizations in one run; `between` runs while the first one's end holds."""
    command = [DRIVER, "--restarts", "1", "--pause", "--", "-c", database.parameters, "-n", "p",
               "-u", user, "-mp", "pw", *options]  # fmt: skip
    with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          text=True) as process:  # fmt: skip
        lines = []
        while (line := process.stdout.readline()) not in ("", "paused\n"):
            lines.append(line)
        between()
        rest, _ = process.communicate("\n", timeout=PATIENCE)
    return Run("".join(lines) + rest)


def hang_up(server):
    for connection in list(server.open):
        connection.cut()


@pytest.mark.parametrize(
    "between, address, connections, logged",
    [
        (None, None, 1, 1322),
        # The server hung up after the first synchronization: the next one opens a new connection.
        (hang_up, None, 2, 1324),
        # The second synchronization asks for another address: the kept connection is closed.
        (None, "host=localhost;port={port}", 2, 1323),
    ],
)
def test_a_kept_connection_serves_the_next_synchronization_only_when_alive_and_asked_for(
        tmp, servers, between, address, connections, logged):  # fmt: skip
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        if address:
            # The hook keeps the address the first time and changes it from then on.
            one.run(f"""create table calls(n int default autoincrement primary key)
go
create procedure sp_hook_dbtvsync_set_tv_connect_info()
begin
  update #hook_dict set value = '{address.format(port=server.port)}'
    where name = 'connection address' and exists(select * from calls);
  insert into calls default values;
end""")  # fmt: skip
        one.run("insert into t values (1, 'a')")
        got = synchronize_twice(one, "u1", "-pc+", between=lambda: between and between(server))
        assert got.result == 0, got.text()
        assert [value for hook, entry, value in journal(one) if entry == "exit code"] == ["0", "0"]
        assert server.connections == connections, got.text()
        assert logged in got.numbers("L"), got.text()
        assert server.store.rows(b"t") == [[1, b"a"]]


def test_definitions_read_again_between_synchronizations_leave_the_upload_whole(tmp, servers):
    """With -sc the definitions are read again before each synchronization. A new remote user
    moves the subscription rows though the subscriptions stay as they were: the next
    synchronization still names its publication and uploads the new row."""
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")

        def between():
            one.run("create synchronization user u2 type tcpip address 'host=127.0.0.1;port=9'")
            one.run("insert into t values (2, 'b')")

        got = synchronize_twice(one, "u1", "-sc", between=between)
        assert got.result == 0, got.text()
        assert [value for hook, entry, value in journal(one) if entry == "exit code"] == ["0", "0"]
        assert got.text().count("Synchronizing the subscriptions p.") == 2, got.text()
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"]]


@pytest.mark.parametrize(
    "switch, supported, required, result, errors, bits",
    [
        # Each switch adds a bit to what the client can use, and the "both" ones to what it needs.
        ("-hpccx", 3, 1, 0, [], 3),
        ("-hpccb", 3, 3, 0, [], 3),
        ("-hpccb", 1, 1, 1, [1451], None),  # the server lacks the bit the client needs
        ("-hpcsx", 5, 1, 0, [], 5),
        ("-hpcsb", 5, 5, 0, [], 5),
        ("-hpcsb", 3, 1, 1, [1451], None),
        (None, 3, 3, 1, [1451], None),  # the server needs a bit the client lacks
    ],
)  # fmt: skip
def test_the_protocol_switches_set_the_bits_the_client_offers_and_needs(
        tmp, servers, switch, supported, required, result, errors, bits):  # fmt: skip
    with serving(tmp, supported_bits=supported, required_bits=required) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        got = synchronize(one, "u1", *([switch] if switch else []))
        assert got.result == result, got.text()
        assert got.numbers("E") == errors, got.text()
        # The probe offers all the client can use; the synchronization uses what both can.
        offered = {None: 1, "-hpccx": 3, "-hpccb": 3, "-hpcsx": 5, "-hpcsb": 5}[switch]
        assert server.hellos[0] == (offered, True)
        assert server.hellos[1:] == ([(bits, False)] if bits else [])
        assert server.store.rows(b"t") == ([[1, b"a"]] if result == 0 else [])


def test_a_server_that_drops_a_protocol_bit_gets_the_synchronization_again(tmp, servers):
    with serving(tmp, supported_bits=3) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        assert synchronize(one, "u1", "-hpccx").result == 0
        # The client keeps the bits it learnt, and offers them again without a probe.
        server.switches.supported_bits = 1
        one.run("insert into t values (2, 'b')")
        mark, connections = len(server.hellos), server.connections
        got = synchronize(one, "u1", "-hpccx")
        assert got.result == 0, got.text()
        assert got.numbers("E") == [], got.text()
        assert 1449 in got.numbers("M"), got.text()
        assert server.hellos[mark:] == [(3, False), (1, False)]
        assert server.connections == connections + 2
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"]]


def web_address(tmp, server, kind, **options):
    """The user u1 of a new remote reaches the server by `kind`, with the address `options`."""
    database = remote(tmp, "one", "u1", server.port)
    address = ";".join(f"{name}={value}" for name, value in options.items())
    database.run(f"alter synchronization user u1 type {kind} address '{address}'")
    database.run("insert into t values (1, 'a')")
    return database


@pytest.mark.parametrize("kind", ["https", "http"])
def test_a_proxy_that_asks_for_digest_credentials_lets_the_synchronization_through(
        tmp, servers, kind):  # fmt: skip
    """HTTPS goes through in a tunnel, whose CONNECT the digest covers with its own target."""
    authority = Authority(tmp)
    identity = authority.issue("hq") if kind == "https" else None
    trust = {"trusted_certificates": authority.certificate} if identity else {}
    with serving(tmp, True, identity) as server, digest_proxy(tmp) as proxy:
        one = web_address(tmp, server, kind, host="127.0.0.1", port=server.port,
                          proxy_host="127.0.0.1", proxy_port=proxy, http_proxy_userid=WEB_USER,
                          http_proxy_password=WEB_PASSWORD, **trust)  # fmt: skip
        got = synchronize(one, "u1")
        assert got.result == 0, got.text()
        assert server.store.rows(b"t") == [[1, b"a"]]
    # The proxy checked the digest of each CONNECT against its own target.
    log = (tmp / "apache.log").read_text()
    assert "uri mismatch" not in log, log


@pytest.mark.parametrize("through", ["web server", "proxy"])
def test_refused_credentials_give_one_error_and_the_connection_is_not_misread(
        tmp, servers, through):  # fmt: skip
    """The web server (401) or the proxy (407) refuses the password it asked for, with a page of
    its own. The client reads on after the refusal, with a request of its own that is refused
    too, and does not take the page for that request's reply."""
    with serving(tmp, http=True) as server, contextlib.ExitStack() as stack:
        if through == "web server":
            port = stack.enter_context(reverse_proxy(tmp, server.port))
            options = {"host": "127.0.0.1", "port": port, "url_suffix": "digest",
                       "http_userid": WEB_USER, "http_password": "guess"}  # fmt: skip
        else:
            proxy = stack.enter_context(digest_proxy(tmp))
            options = {"host": "127.0.0.1", "port": server.port, "proxy_host": "127.0.0.1",
                       "proxy_port": proxy, "http_proxy_userid": WEB_USER,
                       "http_proxy_password": "guess"}  # fmt: skip
        one = web_address(tmp, server, "http", **options)
        got = synchronize(one, "u1")
    assert got.result == 1, got.text()
    refused = f"E (1285) The HTTP {'server' if through == 'web server' else 'proxy'} refused"
    stream_errors = [line for line in got.lines if line.startswith("E (1285)")]
    assert stream_errors and all(line.startswith(refused) for line in stream_errors), got.text()


@pytest.mark.parametrize("refusal", ["login", "connection", "upload"])
def test_a_first_synchronization_that_fails_leaves_a_new_remote_able_to_synchronize(
        tmp, servers, refusal):  # fmt: skip
    """A new subscription has sent nothing. A first run that fails keeps that "nothing sent", and
    the next run uploads every row."""
    faults = [Fault.parse("DO_APPLY_UPLOAD,error,code=-3")] if refusal == "upload" else []
    with serving(tmp, faults=faults) as server:
        port = free_port() if refusal == "connection" else server.port
        one = remote(tmp, "one", "u1", port)
        one.run("insert into t values (1, 'a'), (2, 'b')")
        failed = synchronize(one, "u1", *(["-mp", "wrong"] if refusal == "login" else []))
        assert failed.result != 0, failed.text()
        assert server.store.rows(b"t") == [], failed.text()
        assert one.run("select count(*) from SYS.SYSSYNC where log_sent is not null") == [("0",)]
        one.run(f"alter synchronization user u1 address 'host=127.0.0.1;port={server.port}'")
        one.run("insert into t values (3, 'c')")
        got = synchronize(one, "u1")
        assert got.result == 0, got.text()
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"], [3, b"c"]], got.text()


def test_a_refused_first_login_restarted_in_the_same_run_is_refused_again(tmp, servers):
    """After the refusal the subscription has still sent nothing, in memory as in the catalog:
    the restarted synchronization has no earlier upload to verify and meets the same refusal."""
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        got = synchronize(one, "u1", "-mp", "wrong", driver=["--restarts", "1"])
        ends = [line.split()[2] for line in got.lines if line.startswith("status 112 ")]
        assert ends == ["248", "248"], got.text()
        assert not any(name == "CHECK_SUB_OFFSETS" for _, name, _, _ in server.received)

def test_in_server_mode_a_shutdown_ends_the_queued_requests_with_their_one_error(tmp, servers):
    """A shutdown that does not wait ends each queued request with SS, the one error that says
    why and SD 5, and touches the local database no more once the worker has let it go."""
    hold = Fault.parse("DO_APPLY_UPLOAD,hold")
    with serving(tmp, faults=[hold]) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        port = free_port()
        command = [DRIVER, "--", "-c", one.parameters, "-sm", "-po", str(port)]
        with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as process:
            client = controller_when_listening(port)
            client.send(request("HE", "h001", "2") +
                        request("AC", "a001", credentials("DBA", PASSWORD), "0") +
                        request("SV", "v001", "11000011"))
            options = "publication=p;TVUser=u1;TarvosPwd=pw"
            client.send(request("SU", "s001", options))
            deadline = time.monotonic() + PATIENCE
            while not any(name == "DO_APPLY_UPLOAD" for _, name, _, _ in server.received):
                assert time.monotonic() < deadline, "the upload never reached the server"
                time.sleep(0.01)
            client.send(request("SU", "s002", options) + request("SU", "s003", options) +
                        request("SU", "s004", options) + request("SD", "stop", "cln"))
            lines = client.until("ZA", "stop")
            server.release(hold)
            lines += client.until("ZZ", "stop")
            client.close()
            got = Run(process.communicate(timeout=PATIENCE)[0])
    for handle in ("s002", "s003", "s004"):
        mine = [(code, parms) for code, h, parms in lines if h == handle]
        assert [code for code, _ in mine] == ["SA", "SS", "ER", "SD"], lines
        assert "shutting down" in mine[2][1][0] and mine[3][1] == ["5"], lines
    assert got.numbers("E").count(1387) == 3, got.text()
    assert 1401 not in got.numbers("E"), got.text()


def test_a_kept_scan_after_a_download_only_synchronization_is_told_to_the_rescan_hook(tmp, servers):
    """Nothing of a download-only synchronization was committed, so its pending operations stay
    owed and the log is scanned again; the rescan hook is still asked, after the stores are
    measured."""
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("""create procedure sp_hook_dbtvsync_log_rescan()
begin
  insert into journal(hook, entry, value)
    select 'log_rescan', name, value from #hook_dict where name = 'discarded storage';
end""")  # fmt: skip
        one.run("insert into t values (1, 'a')")
        got = synchronize(one, "u1", "-v", "-ds", driver=["--restarts", "1"])
        assert got.result == 0, got.text()
        # The end of the first synchronization, up to the start of the second.
        ends = [i for i, line in enumerate(got.lines) if line.startswith("status 112 ")]
        between = Run("\n".join(got.lines[ends[0]:ends[1]] + ["result 0"]))
        assert 1102 in between.numbers("M") and 1101 in between.numbers("L"), got.text()
        assert ("log_rescan", "discarded storage", "0") in journal(one), got.text()
        assert synchronize(one, "u1").result == 0
        assert server.store.rows(b"t") == [[1, b"a"]]


def test_a_local_database_lost_during_the_download_is_reported_once(tmp, servers):
    """The local database server goes away while the client waits for the download: the
    download fails and is rolled back, and the lost connection is told once, not once for every
    statement that follows."""
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        two = remote(tmp, "two", "u2", server.port)
        two.run("insert into t values " + ", ".join(f"({k}, 'v{k}')" for k in range(1, 41)))
        assert synchronize(two, "u2").result == 0
        assert synchronize(one, "u1").result == 0  # the schema is known from here on
        two.run("update t set v = 'w' || k")
        assert synchronize(two, "u2").result == 0
        hold = Fault.parse("DO_GENERATE_DOWNLOAD,hold")
        server.switches.faults.append(hold)
        command = [DRIVER, "--", "-c", one.parameters, "-n", "p", "-u", "u1", "-mp", "pw"]
        with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as process:
            lines = []
            while (line := process.stdout.readline()) not in ("", "status 109\n"):
                lines.append(line)
            # The upload is acknowledged; nothing touches the local database until the download.
            for pid in servers.processes():
                os.kill(pid, signal.SIGKILL)
            server.release(hold)
            got = Run("".join(lines) + line + process.communicate(timeout=PATIENCE)[0])
    assert got.result == 1, got.text()
    assert got.text().count("(-308)") == 1, got.text()
    assert "The download failed and was rolled back." in got.text(), got.text()
    assert rows(one)[:2] == [("1", "v1"), ("2", "v2")]


def test_rows_applied_before_the_database_server_dies_are_not_reported_as_applied(tmp, servers):
    """The local database server dies while the download is applied, between its two tables:
    what was applied goes with its transaction, so the end of the download reports no rows."""
    with serving(tmp) as server:
        one, two = remote(tmp, "one", "u1", server.port), remote(tmp, "two", "u2", server.port)
        for database in (one, two):
            # The child table comes after its parent in the download.
            database.run("""create table c(k int primary key, t_k int null references t(k))
go
alter publication p add table c""")  # fmt: skip
        two.run("insert into t values " + ", ".join(f"({k}, 'v{k}')" for k in range(1, 21)))
        two.run("insert into c values (1, 1), (2, 2)")
        assert synchronize(two, "u2").result == 0
        command = [DRIVER, "--pause-at", "Table c: 0 rows", "--", "-c", one.parameters, "-n", "p",
                   "-u", "u1", "-mp", "pw"]  # fmt: skip
        with subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True) as process:  # fmt: skip
            lines = []
            while (line := process.stdout.readline()) not in ("", "paused\n"):
                lines.append(line)
            assert line == "paused\n", "".join(lines)
            for pid in servers.processes():
                os.kill(pid, signal.SIGKILL)
            got = Run("".join(lines) + process.communicate("\n", timeout=PATIENCE)[0])
    assert got.result == 1, got.text()
    assert "The download failed and was rolled back." in got.text(), got.text()
    assert [line for line in got.lines if line.startswith("status 111")] == ["status 111 0 0"]
    assert rows(one) == []


class Scheduled:
    """A run of the driver with a schedule, whose output is read as it comes; the host's calls
    and its stop are signals. Leaving the context kills a run that was not stopped."""

    def __init__(self, database, user, *options):
        command = [DRIVER, "--signals", "--", "-c", database.parameters, "-n", "p", "-u", user,
                   "-mp", "pw", *options]  # fmt: skip
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        self.copy = threading.Thread(target=self._copy)
        self.copy.start()

    def _copy(self):
        for line in self.process.stdout:
            self.lines.put(line)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.copy.join()

    def read_until(self, start):
        while True:
            try:
                self.seen.append(self.lines.get(timeout=PATIENCE))
            except queue.Empty:
                self.process.kill()
                raise AssertionError(f"no {start!r}:\n{''.join(self.seen)}") from None
            if self.seen[-1].startswith(start):
                return self.seen[-1]

    def stop(self):
        """Stops the run as the host does; what the driver printed."""
        self.process.send_signal(signal.SIGTERM)
        self.read_until("result ")
        self.process.wait()
        return Run("".join(self.seen))


def test_a_row_polled_before_its_table_changes_is_sent_by_the_next_synchronization(tmp, servers):
    """Between the synchronizations of a schedule the log is polled every second. A row logged
    before its table gains a column is taken by a poll, which then stops at the new definition;
    the synchronization that the host asks for next sends both rows, each as it was logged, and
    the one after it finds nothing owed. Every pause between the polls is shorter than a second,
    and the host's calls and its stop are still heard."""
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        with Scheduled(one, "u1", "-e", "sch=EVERY:01:00", "-pp", "1s") as run:
            run.read_until("status 112 ")
            one.run("insert into t values (1, 'a')")
            one.run("alter table t add w int null")
            one.run("insert into t values (2, 'b', 30)")
            run.read_until("M (1461) ")  # a poll stopped at the new definition
            for _ in range(2):
                run.process.send_signal(signal.SIGUSR1)
                run.read_until("status 112 ")
            run.read_until("M (1392) ")  # the next wait has begun: it polls every second
            got = run.stop()
        assert got.result == 0, got.text()
        assert [line for line in got.lines if line.startswith("status 112")] == ["status 112 0"] * 3
        assert sorted(server.store.rows(b"t")) == [[1, b"a", None], [2, b"b", 30]], got.text()
        uploads = [rows for _, _, rows, _, _ in server.store.notes("uploads")]
        assert uploads[-1] == 0 and sum(uploads) == 2, uploads


@pytest.mark.parametrize("first", ["committed", "refused"])
def test_the_wait_after_the_first_synchronization_scans_on_from_the_right_offset(tmp, first):
    """The synchronization at start-up is not the last of a periodic schedule: after one that
    committed, the wait keeps the scan and goes on from where it ended. After one that failed, the
    scan is dropped and starts again at the subscription's progress, which has not moved. Either
    way the next synchronization sends what is owed."""
    faults = [Fault.parse("DO_APPLY_UPLOAD,error,code=-3")] if first == "refused" else []
    with serving(tmp, faults=faults) as server:
        one = remote(tmp, "one", "u1", server.port)
        one.run("insert into t values (1, 'a')")
        with Scheduled(one, "u1", "-v", "-e", "sch=EVERY:01:00", "-pp", "1s") as run:
            began = run.read_until("L (1049) ").split()[-1]
            ended = run.read_until("L (1050) ").split()[-1]
            run.read_until("status 112 ")
            waiting = len(run.seen)
            resumed = run.read_until("L (1049) ").split()[-1]
            run.read_until("M (1392) ")
            one.run("insert into t values (2, 'b')")
            run.process.send_signal(signal.SIGUSR1)
            run.read_until("status 112 ")
            got = run.stop()
        dropped = any(line.startswith("L (1101) ") for line in run.seen[waiting:])
        expected = (ended, False) if first == "committed" else (began, True)
        assert (resumed, dropped) == expected, got.text()
        assert sorted(server.store.rows(b"t")) == [[1, b"a"], [2, b"b"]], got.text()
