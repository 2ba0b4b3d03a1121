"""The conversation of a synchronization against the test server: the handshake and login, the
subscriptions' progress, errors and warnings, the response loop's results, and the ping and the
progress check. The engine's side is a recording owner in the driver; its lines say what the
conversation reported, recorded and handed on."""

import contextlib
import time

import pytest
from peers.sync_server import Fault, Switches, SyncServer
from support.build import DRIVERS, run

DRIVER = str(DRIVERS / "conversation")


@contextlib.contextmanager
def serving(tmp, *faults, **switches):
    faults = [Fault.parse(f) for f in faults]
    with SyncServer(tmp / "hq.db", Switches(faults=faults, **switches)) as server:
        server.store.set_user(b"ada", b"secret")
        yield server


class Outcome:
    def __init__(self, stdout):
        self.lines = stdout.splitlines()
        assert self.lines and self.lines[-1].startswith("result "), stdout
        self.result = int(self.lines[-1].split()[1])

    def __repr__(self):
        return "\n".join(self.lines)

    def ids(self, kind):
        """The numbers of the messages of one kind (E, W, M or L), in order."""
        return [int(line.split()[1]) for line in self.lines if line.startswith(kind + " ")]

    def starting(self, prefix):
        return [line for line in self.lines if line.startswith(prefix)]


def converse(server, action, *options, user="ada", password="secret", mode="plain", rows=""):
    result = run(DRIVER, str(server.port), mode, action, user, password, "r1", *options,
                 input=rows)  # fmt: skip
    server.settle()  # what the client sent last may still be on its way through the server
    return Outcome(result.stdout)


def commands(server):
    return [name for _, name, _, _ in server.received if name != "NOOP"]


ROWS = "1 x6b31 x6e31\n1 x6b32 null\n"


@pytest.mark.parametrize("mode", ["compress", "plain"])
def test_a_first_synchronization_probes_logs_in_uploads_and_downloads(tmp, mode):
    with serving(tmp) as server:
        got = converse(server, "sync", "--offset", "100", "--ack", mode=mode, rows=ROWS)
        assert got.result == 0
        assert commands(server) == [
            "HELLO3", "FLUSH",  # the probe
            "HELLO3", "USER_INFO", "SUBS", "EXPLICIT_SUBS_LDT", "ROWPACK_FORMAT", "TABLES",
            "START_TRANSACTION", "ROWPACK_TABLE_DATA", "END_TRANSACTION", "START_ACTIONS",
            "DO_APPLY_UPLOAD", "RECONNECT_ID", "FLUSH", "DO_GENERATE_DOWNLOAD", "FLUSH",
            "END_ACTIONS", "FLUSH", "ACK_DOWNLOAD", "GOODBYE",
        ]  # fmt: skip
        assert "record bits 1" in got.lines
        assert "status 109 0" in got.lines
        assert ("hook sp_hook_dbtvsync_upload_end upload status=committed; failure cause=; "
                "authentication value=0; authentication info=;") in got.lines  # fmt: skip
        assert sorted(got.starting("row ")) == ["row 1 x6b31 x6e31", "row 1 x6b32 null"]
        assert got.starting("record upload-progress") == ["record upload-progress 100"]
        assert server.store.rows(b"parent") == [[b"k1", b"n1"], [b"k2", None]]


def end_hook(status, cause="", auth="0"):
    return (f"hook sp_hook_dbtvsync_upload_end upload status={status}; failure cause={cause}; "
            f"authentication value={auth}; authentication info=;")  # fmt: skip


@pytest.mark.parametrize(
    "switches, password, result, errors, warnings, hook",
    [({"auth_status": 2}, "secret", 0, [], [1080], end_hook("committed")),
     ({"auth_status": 3}, "secret", 1, [1079], [],
      end_hook("failed", "UPLD_ERR_USERID_OR_PASSWORD_EXPIRED")),
     ({}, "wrong", 248, [1077], [], end_hook("failed", "UPLD_ERR_INVALID_USERID_OR_PASSWORD")),
     ({"auth_status": 5}, "secret", 1, [1082], [],
      end_hook("failed", "UPLD_ERR_REMOTE_ID_ALREADY_IN_USE")),
     ({"auth_status": 9}, "secret", 1, [], [], end_hook("failed")),
     ({"auth2": (70000, b"see the desk")}, "secret", 0, [], [], None),
     # An information text above 4096 bytes cannot be a login that was accepted.
     ({"auth2": (1, b"x" * 4097)}, "secret", 1, [1015], [], end_hook("failed", auth="")),
     ],
)  # fmt: skip
def test_the_login_result_decides_the_synchronization(tmp, switches, password, result, errors,
                                                      warnings, hook):  # fmt: skip
    with serving(tmp, **switches) as server:
        got = converse(server, "sync", "--offset", "10", password=password, rows=ROWS)
        assert got.result == result, got
        assert got.ids("E") == errors, got
        assert got.ids("W") == warnings, got
        if hook is not None:
            assert hook in got.lines, got
        # The upload went out whole before the login's answer came.
        assert "ROWPACK_TABLE_DATA" in commands(server)
        committed = result == 0
        assert ("status 109 0" in got.lines) == committed
        if "auth2" not in switches:  # an unreadable accepted login still commits on the server
            assert (server.store.rows(b"parent") != []) == committed
        if result == 248:
            assert "dialog 25206" in got.lines
        if "auth2" in switches and committed:
            assert got.starting("M 1078") == ["M 1078 Authentication value: 70000"]
            assert got.starting("M 1439") == ["M 1439 Authentication information: see the desk"]


def test_a_password_change_goes_with_the_login(tmp):
    with serving(tmp) as server:
        got = converse(server, "sync", "--new-password", "fresh", rows=ROWS)
        assert got.result == 0, got
        assert commands(server)[3:5] == ["USER_INFO", "CHANGE_PASS"]
        assert converse(server, "ping", password="secret").result == 248
        assert converse(server, "ping", password="fresh").result == 0


@pytest.mark.parametrize(
    "options, result, lines, errors",
    [(["--progress", "40"], 1, ["record rescan", "record upload-log-sent old"], []),
     (["--progress", "60"], 1, ["record rescan"], []),
     (["--progress", "60", "--retry-ahead"], 0, ["record upload-progress 70"], []),
     (["--progress", "40", "--retry-behind"], 0, ["record upload-progress 70"], []),
     (["--progress", "40", "--retry-ahead"], 1, [], [1089]),
     (["--progress", "50"], 0, ["record upload-progress 70"], [])],
)  # fmt: skip
def test_progress_agreement_and_mismatch(tmp, options, result, lines, errors):
    """The server keeps 50 for the subscription. A client behind or ahead is refused unless told
    to accept that side (then a further mismatch is an error)."""
    with serving(tmp) as server:
        server.store.set_progress(b"r1", [(1, b"pub_all")], 50)
        got = converse(server, "sync", *options, "--offset", "70", rows=ROWS)
        assert got.result == result, got
        for line in lines:
            assert line in got.lines, got
        assert got.ids("E") == errors, got
        if result:
            # A mismatch at START_ACTIONS leaves the upload uncommitted, to be scanned again.
            assert "status 109 1" in got.lines
            assert server.store.rows(b"parent") == []
        else:
            assert server.store.progress(b"r1", 1)[0] == 70


def test_a_check_subscription_takes_the_servers_progress(tmp):
    with serving(tmp) as server:
        server.store.set_progress(b"r1", [(2, b"pub_check")], 30)
        got = converse(server, "sync", "--progress", "0", "--check", "20", rows=ROWS)
        assert got.result == 1, got
        # 30 > 20 and 30 is not the sent offset (20): the check subscription's progress moves.
        assert got.starting("record progress") == []
        assert "record rescan" in got.lines


def test_an_error_response_reports_and_the_rest_is_skipped(tmp):
    with serving(tmp, "SUBS,error,code=-3,text=no such user") as server:
        got = converse(server, "sync", rows=ROWS)
        assert got.result == 1, got
        assert got.ids("E")[:2] == [1315, 1304], got
        assert "E 1304 The synchronization server reports: no such user" in got.lines
        # Later answers are BAD_STATE, which the state already covers; nothing is committed.
        assert end_hook("failed", "UPLD_ERR_SQLCODE_-3", auth="") in got.lines
        assert "status 109 1" in got.lines
        assert commands(server)[-1] == "GOODBYE"
        assert server.store.rows(b"parent") == []


@pytest.mark.parametrize("mode", ["compress", "plain"])
def test_noops_and_a_warning_while_the_login_is_slow(tmp, mode):
    """The server's time-out of 4 seconds, which also bounds each socket wait, makes the liveness
    thread send NOOPs while the login's answer takes 5."""
    faults = ("START_ACTIONS,delay,seconds=5", "START_ACTIONS,warning,code=12,text=almost full")
    with serving(tmp, *faults, timeout=4) as server:
        got = converse(server, "sync", "--timeout", "60", mode=mode, rows=ROWS)
        assert got.result == 0, got
        assert got.ids("W") == [1326, 1327]
        assert "W 1327 The synchronization server warns: almost full" in got.lines
        assert "M 1319 The synchronization server set the liveness time-out to 4 seconds." in got.lines
        noops = [handle for _, name, handle, _ in server.received if name == "NOOP"]
        assert noops and all(handle >= 65520 for handle in noops)


def test_a_lost_connection_after_the_upload_reports_it_failed(tmp):
    with serving(tmp, "DO_APPLY_UPLOAD,cut_after") as server:
        got = converse(server, "sync", rows=ROWS)
        assert got.result == 1, got
        # The server committed, but the client cannot know: its sent offset makes the next run
        # check.
        assert end_hook("failed") in got.lines
        assert "status 109 1" in got.lines
        assert server.store.rows(b"parent") == [[b"k1", b"n1"], [b"k2", None]]


def test_an_incremental_upload_sends_its_segments_on_one_connection(tmp):
    rows = "".join(f"1 x{f'k{k}'.encode().hex()} null\n" for k in range(5))
    with serving(tmp) as server:
        got = converse(server, "sync", "--segments", "3", "--offset", "90", rows=rows)
        assert got.result == 0, got
        assert got.starting("segment ") == ["segment 0 0", "segment 1 0"]
        # Each segment but the last ends with FLUSH and tells the end hook nothing is known yet.
        assert got.lines.count(end_hook("unknown", auth="")) == 2
        assert got.lines.count(end_hook("committed")) == 1
        sent = commands(server)
        assert sent.count("HELLO3") == 2 and sent.count("START_TRANSACTION") == 3
        assert sent.count("START_ACTIONS") == 1
        assert {number for number, _, _, _ in server.received} == {1}
        assert len(server.store.rows(b"parent")) == 5
        assert server.store.progress(b"r1", 1)[0] == 90


def test_a_failed_send_never_gives_success(tmp):
    """Every command that went out before the rows is answered OK; the result is still 1."""
    with serving(tmp) as server:
        got = converse(server, "sync", "--no-rows", rows=ROWS)
        assert got.result == 1, got
        assert "ROWPACK_TABLE_DATA" not in commands(server)
        assert server.store.rows(b"parent") == []


def test_a_pass_without_a_connection(tmp):
    """An applied download file needs no server and succeeds; a server that cannot be reached
    fails the pass, with nothing left in the queue from before."""
    with serving(tmp) as server:
        got = converse(server, "sync", "--apply-file")
        assert (got.result, got.ids("E")) == (0, []), got
        assert "apply file" in got.lines
        assert server.received == []
        port = server.port
    result = run(DRIVER, str(port), "plain", "sync", "ada", "secret", "r1", input=ROWS)
    got = Outcome(result.stdout)
    assert got.result == 1, got
    assert got.ids("E"), got


def test_a_stop_request_ends_the_loop_with_5(tmp):
    with serving(tmp, "START_ACTIONS,delay,seconds=1") as server:
        got = converse(server, "sync", "--stop-after", "4", rows=ROWS)
        assert got.result == 5, got
        assert got.ids("E") == [1139]
        assert server.store.rows(b"parent") == []


def test_an_unknown_schema_is_sent_again_in_the_same_exchange(tmp):
    with serving(tmp) as server:
        got = converse(server, "sync", "--digest", rows=ROWS)
        assert got.result == 0, got
        assert got.ids("M").count(1167) == 1
        sent = commands(server)
        digest = sent.index("SCHEMA_DIGEST")
        assert sent[sent.index("END_ACTIONS", digest) + 1 :][:6] == [
            "FLUSH", "ROWPACK_FORMAT", "TABLES", "START_TRANSACTION", "CACHED_TABLE_DATA",
            "END_TRANSACTION"]  # fmt: skip
        assert server.store.rows(b"parent") == [[b"k1", b"n1"], [b"k2", None]]
        # Now the server knows the digest.
        got = converse(server, "sync", "--digest", "--progress", "0", rows="")
        assert got.result == 0, got
        assert 1167 not in got.ids("M")


@pytest.mark.parametrize(
    "option, absent, present",
    [("--upload-only", {"RECONNECT_ID", "DO_GENERATE_DOWNLOAD"}, {"ROWPACK_TABLE_DATA"}),
     ("--download-only", {"START_TRANSACTION", "ROWPACK_TABLE_DATA", "DO_APPLY_UPLOAD"},
      {"RECONNECT_ID", "DO_GENERATE_DOWNLOAD"})],
)  # fmt: skip
def test_one_sided_synchronizations(tmp, option, absent, present):
    with serving(tmp) as server:
        got = converse(server, "sync", option, rows=ROWS)
        assert got.result == 0, got
        sent = set(commands(server))
        assert not sent & absent
        assert present <= sent


@pytest.mark.parametrize(
    "options, switches, result, errors, hellos",
    [(["--bits", "3", "--add-bits"], {}, 0, [], 2),  # the server lacks bit 2: sent again
     ([], {"required_bits": 4}, 1, [1451], 1),  # the server needs a bit the client lacks
     (["--need-bits"], {}, 1, [1451], 1)],  # the client needs a bit the server lacks
)  # fmt: skip
def test_protocol_negotiation(tmp, options, switches, result, errors, hellos):
    with serving(tmp, **switches) as server:
        got = converse(server, "sync", *options, rows=ROWS)
        assert got.result == result, got
        assert got.ids("E") == errors, got
        assert (1449 in got.ids("M")) == (hellos == 2)
        assert len({c for c, name, _, _ in server.received if name == "HELLO3"}) == hellos


@pytest.mark.parametrize("password, result, done", [("secret", 0, 1096), ("wrong", 248, 1097)])
def test_a_ping_logs_in_and_leaves(tmp, password, result, done):
    with serving(tmp) as server:
        got = converse(server, "ping", password=password)
        assert got.result == result, got
        assert done in got.ids("M") + got.ids("E")
        assert commands(server)[:7] == ["HELLO3", "FLUSH", "HELLO3", "USER_INFO",
                                        "START_ACTIONS", "END_ACTIONS", "FLUSH"]  # fmt: skip
        assert "SUBS" not in commands(server)


def test_a_progress_check_keeps_its_handshake_for_the_synchronization(tmp):
    with serving(tmp) as server:
        server.store.set_progress(b"r1", [(1, b"pub_all")], 50)
        got = converse(server, "check", "--progress", "50", "--then-sync", "--offset", "60",
                       rows=ROWS)  # fmt: skip
        assert "check 0" in got.lines, got
        assert got.result == 0, got
        sent = commands(server)
        check = sent.index("CHECK_SUB_OFFSETS")
        assert sent[:check] == ["HELLO3", "FLUSH", "HELLO3", "USER_INFO", "SUBS", "SUBS_PROGRESS"]
        # The synchronization on the same connection starts after the subscriptions.
        assert sent[check + 1 : check + 4] == ["FLUSH", "SUBS_PROGRESS", "EXPLICIT_SUBS_LDT"]
        assert sent.count("HELLO3") == 2
        assert server.store.progress(b"r1", 1)[0] == 60


def test_the_next_synchronization_on_a_kept_connection_repeats_the_handshake(tmp):
    with serving(tmp) as server:
        server.store.set_progress(b"r1", [(1, b"pub_all")], 50)
        got = converse(server, "check", "--progress", "50", "--then-sync", "--offset", "60",
                       "--twice", "--persist", rows=ROWS)  # fmt: skip
        assert got.starting("result ")[0] == "result 0", got
        sent = commands(server)
        second = sent[sent.index("END_ACTIONS") + 2 :]
        # The server knows this user on this connection only after another login.
        assert second[:4] == ["HELLO3", "USER_INFO", "SUBS", "SUBS_PROGRESS"], sent
        assert sent.count("HELLO3") == 3 and sent.count("USER_INFO") == 2, sent


@pytest.mark.parametrize("mode, size", [("plain", 2500), ("compress", 2500), ("plain", 2004)])
def test_a_cut_download_is_continued_with_the_reconnect_id_alone(tmp, mode, size):
    """The first pass commits the upload and loses the download; the next sends only
    RESTART_CONNECTION, and the old conversation's pending answers complete the rows."""
    rows = "".join(f"1 x{f'k{k:02}'.encode().hex()} x{(chr(65 + k) * 90).encode().hex()}\n"
                   for k in range(30))  # fmt: skip
    with serving(tmp, f"DO_GENERATE_DOWNLOAD,cut_reply,size={size}", chunk_size=1000) as server:
        got = converse(server, "sync", "--cut", mode=mode, rows=rows)
        assert got.result == 0, got
        assert got.lines.count("result 1") == 1  # the first pass
        assert len(got.starting("cut at chunk ")) == 1
        assert sorted(got.starting("row ")) == sorted(f"row {line}" for line in rows.splitlines())
        second = [name for number, name, _, _ in server.received if number == 2]
        assert second == ["RESTART_CONNECTION", "GOODBYE"]


@pytest.mark.parametrize(
    "fault, switches, error, dropped",
    [("RESTART_CONNECTION,error,text=gone", {}, 1304, True),
     (None, {"restart_value": 7}, 1308, False)],
)
def test_a_download_the_server_cannot_continue_ends_the_old_conversation(tmp, fault, switches,
                                                                         error, dropped):  # fmt: skip
    """An error to RESTART_CONNECTION, or a RESTART that does not accept the resume, is final:
    nothing of the old conversation is read, and the client closes the connection with an ABORT.
    Only an error gives the kept download up for good."""
    faults = ["DO_GENERATE_DOWNLOAD,cut_reply,size=2500"] + ([fault] if fault else [])
    rows = "".join(f"1 x{f'k{k:02}'.encode().hex()} x{(chr(65 + k) * 90).encode().hex()}\n"
                   for k in range(30))  # fmt: skip
    with serving(tmp, *faults, chunk_size=1000, **switches) as server:
        got = converse(server, "sync", "--cut", rows=rows)
        assert got.result == 1, got
        assert error in got.ids("E")
        assert got.starting("row ") == []
        second = [name for number, name, _, _ in server.received if number == 2]
        assert second == ["RESTART_CONNECTION", "ABORT"]
        assert ("restart state removed" in got.lines) == dropped, got


@pytest.mark.parametrize("persist, closing", [(False, ["GOODBYE"]), (True, ["FLUSH", "ABORT"])])
def test_a_download_that_fails_to_apply_is_refused_with_the_error_log(tmp, persist, closing):
    """Reading stopped when the download failed, yet the connection is sound: the server hears
    the NACK with the SQL code and the end of the message log. A kept connection is then given
    up with an ABORT."""
    log = tmp / "messages.txt"
    log.write_bytes(b"the download failed")
    with serving(tmp) as server:
        got = converse(server, "sync", "--ack", "--fail-apply", str(log),
                       *(["--persist"] if persist else []), rows=ROWS)  # fmt: skip
        assert got.result == 1, got
        sent = commands(server)
        assert sent[sent.index("END_ACTIONS") + 1 :] == ["FLUSH", "NACK_DOWNLOAD",
                                                         "UPLOAD_ERROR_LOG", *closing]  # fmt: skip
        assert 1299 not in got.ids("E"), got
        # The server takes the last commands after the client has gone.
        deadline = time.monotonic() + 30
        while not server.store.notes("error_logs") and time.monotonic() < deadline:
            time.sleep(0.05)
        assert server.store.notes("error_logs") == [(b"r1", 106, b"the download failed")]
        assert [(r[0], r[1], r[2]) for r in server.store.notes("acks")] == [(b"r1", "NACK", -196)]
