"""The test server against a client that builds its bytes from docs/sync-protocol.md."""

import os
import random
import signal
import struct
import subprocess
import sys
import time

import pytest
from peers.sync_server import SyncServer
from peers.sync_server.replay import Replay
from peers.sync_server.wire import Fields as Fields_of
from peers.web_servers import reverse_proxy
from support.certificates import Authority
from sync.server.conversations import (
    EVERY_DOMAIN,
    PARENT,
    Remote,
    every_row,
    mismatch_values,
    names,
    payload_of,
    progress_of,
    serving,
)
from sync.server.sync_client import (
    Client,
    Fields,
    Table,
    chunk_bytes,
    hello,
    password,
    read_download,
    smallstr,
    u16,
    u32,
    u64,
)

NORMAL = ["SERV_INFO2", "TIMEOUT", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "OK", "AUTH",
          "UPLOAD", "RECONNECT_ID", "OK", "ROWPACK_DOWNLOAD", "OK", "OK", "OK"]  # fmt: skip
# After a failure at START_ACTIONS: what the rest of the upload's batch gets.
AFTER_FAILURE = ["BAD_STATE", "BAD_STATE", "OK", "BAD_STATE", "OK", "OK", "OK"]


def download_rows(answers, tables):
    return read_download(tables, payload_of(answers, "ROWPACK_DOWNLOAD"))


@pytest.mark.parametrize(
    "secret, block",
    [(b"", "0c00 e28d1b985d5e4ddd5998e366"),
     (b"sql", "0c00 e18d68e9315e4ddd5998e366"),
     (b"0123456789", "1600 e88d2ba96f6d79e86fafdb5f5fa8a0cf903a4291c4ad")],
)  # fmt: skip
def test_password_blocks_match_the_page(secret, block):
    """Both the test client's blocks and the server's reading of them follow the page's vectors."""
    assert password(secret) == bytes.fromhex(block)
    assert Fields_of(bytes.fromhex(block)).password() == secret


@pytest.mark.parametrize("compress", [True, False])
def test_handshake_answers_byte_for_byte(tmp, compress):
    with serving(tmp / "hq.db", timeout=45) as server:
        client = Client(server.port, compress)
        probe = client.send("HELLO3", hello(bits=7, probe=True))
        flush = client.send("FLUSH")
        client.flush()
        info = client.expect(probe, "SERV_INFO2")
        assert info == u64(1) + u64(1) + bytes([16, 0, 0]) + u16(428) + u32(0)
        client.expect(flush, "OK")
        if not compress:  # the whole first response, header and all
            assert client.raw[:7] == u16(30) + u16(probe) + b"\x03" + u16(36)
        handles = [client.send("HELLO3", hello()), client.send("SET_TIMEOUT", u16(60))]
        client.flush()
        client.expect(handles[0], "SERV_INFO2")
        assert client.expect(handles[1], "TIMEOUT") == u16(45)
        # A ping: no subscriptions, and the login answered at START_ACTIONS.
        info = smallstr(b"ada") + smallstr(b"") + smallstr(b"r1") + password(b"")
        handles = [client.send("USER_INFO", info)]
        handles += [client.send(n) for n in ("START_ACTIONS", "END_ACTIONS", "FLUSH")]
        client.flush()
        client.expect(handles[0], "OK")
        assert client.expect(handles[1], "AUTH") == u16(1) + u16(0)
        client.expect(handles[2], "OK")
        client.expect(handles[3], "OK")
        client.close()


def test_upload_of_every_domain_reaches_another_remote(tmp):
    """Inserts, updates with and without a new key, and deletes, with long values of 65,535 and
    70,000 bytes; the second remote holds only one of the two tables."""
    with serving(tmp / "hq.db") as server:
        a = Remote(server.port)
        t, p = EVERY_DOMAIN, PARENT
        first = [[t.insert(every_row(1)), t.insert(every_row(2, memo=None, name=None))],
                 [p.insert([b"k", None])]]  # fmt: skip
        answers = a.synchronize([t, p], first, offset=100)
        assert names(answers) == NORMAL
        upload = Fields(payload_of(answers, "UPLOAD"))
        assert upload.u("B") == 0 and upload.u("Q") and upload.u("H") == 1 and upload.u("i") == 1
        assert sorted(server.store.rows(b"every")) == [every_row(1), every_row(2, None, None)]
        assert progress_of(server.store) == 100

        b = Remote(server.port, user=b"bob", remote_id=b"r2")
        only_every = [t, Table(b"parent", p.columns, members=[False])]
        got = download_rows(b.synchronize(only_every), only_every)
        assert got == [[(1, every_row(1)), (1, every_row(2, None, None))], []]
        assert download_rows(b.synchronize(only_every), only_every) == [[], []]

        second = [[t.update(every_row(1), every_row(1, memo=b"")),
                   t.update(every_row(2, None, None), every_row(3, None, None)),
                   t.delete(every_row(1, memo=b""))], []]  # fmt: skip
        assert names(a.synchronize([t, p], second, offset=180, progress=[100])) == NORMAL
        got = download_rows(b.synchronize(only_every), only_every)
        expected = [(2, [1]), (2, [2]), (1, every_row(3, None, None))]
        assert sorted(got[0], key=repr) == sorted(expected, key=repr)
        assert server.store.rows(b"every") == [every_row(3, None, None)]
        assert progress_of(server.store) == 180


def test_two_remotes_converge_after_random_work(tmp):
    """Inserts, updates (some of the key), deletes and conflicts on both sides, long values near
    65,535 bytes; after a last round both remotes and the server hold the same rows."""
    rng, t = random.Random(18), EVERY_DOMAIN

    def random_row(key):
        memo = rng.choice([None, b"", rng.randbytes(rng.choice([1, 65_534, 65_535, 65_536]))])
        return every_row(key, memo=memo, name=rng.choice([None, b"", b"x" * rng.randrange(300)]),
                         picture=rng.randbytes(rng.randrange(3)))  # fmt: skip

    with serving(tmp / "hq.db") as server:
        remotes = [Remote(server.port, user=b"ada", remote_id=b"r1"),
                   Remote(server.port, user=b"bob", remote_id=b"r2")]  # fmt: skip
        local = [{}, {}]
        offsets, progress = [0, 0], [None, None]

        def work(side, count):
            rows, held = [], local[side]
            for _ in range(count):
                key = rng.randrange(40)
                if key not in held:
                    held[key] = random_row(key)
                    rows.append(t.insert(held[key]))
                elif rng.random() < 0.3:
                    rows.append(t.delete(held.pop(key)))
                else:
                    new_key = key if rng.random() < 0.7 else rng.randrange(40, 80)
                    if new_key in held:
                        new_key = key
                    before, after = held.pop(key), random_row(new_key)
                    held[new_key] = after
                    rows.append(t.update(before, after))
            return rows

        def synchronize(side, count):
            offsets[side] += 10
            answers = remotes[side].synchronize([t], [work(side, count)], offsets[side],
                                                progress=progress[side])  # fmt: skip
            assert names(answers) == NORMAL
            progress[side] = [offsets[side]]
            for kind, row in download_rows(answers, [t])[0]:
                if kind == 1:
                    local[side][row[0]] = row
                else:
                    local[side].pop(row[0], None)

        for _ in range(4):
            synchronize(0, 12)
            synchronize(1, 12)
        synchronize(0, 0)
        kept = {row[0]: row for row in server.store.rows(b"every")}
        assert local[0] == local[1] == kept
        assert len(kept) > 10


def test_unknown_schema_digest_is_answered_until_the_schema_comes(tmp):
    with serving(tmp / "hq.db") as server:
        a, t = Remote(server.port), EVERY_DOMAIN
        c = a.connect()
        handles = a.login() + [a.progress()] + a.schema([t], cached=True)
        first = a.transaction([t], [[t.insert(every_row(1))]], 50) + a.actions()
        c.flush()
        got = a.answers(handles + first)
        assert names(got)[-len(first) - 1 :] == ["NO_SCHEMA"] * (len(first) + 1)
        resend = [c.send("ROWPACK_FORMAT", b"\x02" + u16(6)), c.send("TABLES", t.describe())]
        resend += [c.send("START_TRANSACTION"), c.send("CACHED_TABLE_DATA")]
        resend += [c.send("END_TRANSACTION", u64(50))] + a.actions()
        c.flush()
        assert names(a.answers(resend)) == NORMAL[-len(resend) :]
        a.goodbye()
        assert server.store.rows(b"every") == [every_row(1)]
        # Now the digest is known, also to another remote.
        b = Remote(server.port, user=b"bob", remote_id=b"r2")
        answers = b.synchronize([t], cached=True)
        assert "NO_SCHEMA" not in names(answers)
        assert download_rows(answers, [t]) == [[(1, every_row(1))]]


def progress_run(remote, values, checks=(), flags=None, send=True, key=9):
    t = PARENT
    c = remote.connect()
    handles = remote.login(check_subs=[(2, b"other")] if checks else ())
    if send:
        handles.append(remote.progress(values, checks, flags))
    handles += remote.schema([t])
    handles += remote.transaction([t], [[t.insert([b"%d" % key, None])]], 300)
    handles += remote.actions()
    c.flush()
    answers = remote.answers(handles)
    remote.goodbye()
    return answers[-8:]


@pytest.mark.parametrize(
    "values, checks, flags, send, mismatch",
    [
        ([200], (), None, True, None),  # equal
        ([100], (), None, True, [200]),  # behind: the upload's answer was lost
        ([100], (), 1 | 4, True, None),  # behind, accepted
        ([300], (), None, True, [200]),  # ahead
        ([300], (), 1 | 2, True, None),  # ahead, accepted
        ([300], (), 1 | 4, True, [200]),  # ahead, and only behind is accepted
        (None, (), None, True, None),  # a first synchronization says nothing
        ([100], (), None, False, None),  # no progress command at all
        (None, [40], None, True, [50]),  # the check subscription alone, as it is behind
        ([200], [50], None, True, None),
        ([200], [60], None, True, [200, 50]),
    ],
)
def test_progress_is_compared_with_the_kept_offsets(tmp, values, checks, flags, send, mismatch):
    with serving(tmp / "hq.db") as server:
        setup = Remote(server.port)
        assert names(progress_run(setup, None, key=1)) == NORMAL[-8:]
        server.store.set_progress(b"r1", [(1, b"pub")], 200)
        server.store.set_progress(b"r1", [(2, b"other")], 50)
        answers = progress_run(Remote(server.port), values, checks, flags, send)
        if mismatch is None:
            assert names(answers) == NORMAL[-8:]
            assert progress_of(server.store) == 300
        else:
            assert names(answers) == ["SUB_MISMATCH", *AFTER_FAILURE]
            assert mismatch_values(answers[0][1]) == mismatch
            assert progress_of(server.store) == 200
            assert len(server.store.rows(b"parent")) == 1


def test_progress_check_then_synchronization_on_one_connection(tmp):
    with serving(tmp / "hq.db") as server:
        a, t = Remote(server.port), PARENT
        progress_run(a, None, key=1)  # the server keeps 300
        c = a.connect()
        handles = a.login() + [a.progress([250])]
        handles += [c.send("CHECK_SUB_OFFSETS"), c.send("FLUSH")]
        c.flush()
        answers = a.answers(handles)
        assert names(answers)[-2:] == ["SUB_MISMATCH", "OK"]
        assert mismatch_values(answers[-2][1]) == [300]
        handles = [a.progress([300]), c.send("CHECK_SUB_OFFSETS"), c.send("FLUSH")]
        c.flush()
        assert names(a.answers(handles)) == ["OK", "OK", "OK"]
        handles = [a.progress([300])] + a.schema([t])
        handles += a.transaction([t], [[t.insert([b"2", b"x"])]], 400) + a.actions()
        c.flush()
        assert names(a.answers(handles)) == ["OK"] + NORMAL[-14:]
        a.goodbye()
        assert progress_of(server.store) == 400


@pytest.mark.parametrize(
    "switches, secret, fault, expected",
    [
        ({}, b"wrong", None, [("AUTH", u16(4) + u16(0)), *AFTER_FAILURE]),
        ({"auth_status": 3}, b"sql", None, [("AUTH", u16(3) + u16(0)), *AFTER_FAILURE]),
        ({"auth2": (7, b"see you")}, b"sql", None,
         [("AUTH2", u16(1) + u32(7) + u32(7) + b"see you"), "UPLOAD"]),
        ({}, b"sql", "ROWPACK_TABLE_DATA,error,code=-193,text=no room",
         [("ERROR", struct.pack("<i", -193) + smallstr(b"no room")), "BAD_STATE", "BAD_STATE",
          *AFTER_FAILURE]),
    ],
)  # fmt: skip
def test_failures_leave_only_the_closing_commands(tmp, switches, secret, fault, expected):
    with serving(tmp / "hq.db", *[fault] * bool(fault), **switches) as server:
        server.store.set_user(b"ada", b"sql")
        a, t = Remote(server.port, secret=secret), PARENT
        answers = a.synchronize([t], [[t.insert([b"1", None])]], offset=10)
        start = -10 if fault else -8  # from ROWPACK_TABLE_DATA, or from START_ACTIONS
        for (name, payload), want in zip(answers[start:], expected, strict=False):
            assert (name, payload) == want if isinstance(want, tuple) else name == want
        committed = "UPLOAD" in names(answers)
        assert len(server.store.rows(b"parent")) == committed == (expected[1] == "UPLOAD")


def test_malformed_input_gets_an_error_or_a_closed_connection(tmp):
    with serving(tmp / "hq.db") as server:
        c = Client(server.port)
        short = c.send("USER_INFO", smallstr(b"ada") + b"\x09\x00v1")  # a text cut short
        table = Table(b"nokey", [(b"a", 2, False, False)])
        keyless = c.send("TABLES", table.describe())
        c.flush()
        assert c.response()[:2] == (short, "ERROR")
        assert c.expect(keyless, "BAD_STATE") == b""
        c.put(b"\x03\x00\x01\x00\x03")  # a length below its header
        c.flush()
        with pytest.raises((EOFError, ConnectionError)):
            c.response()
        c.close()
        # A client that describes a known table with another key.
        a = Remote(server.port)
        a.synchronize([PARENT], [[PARENT.insert([b"1", None])]], offset=1)
        other = Table(b"parent", [(b"pk", 9, False, False), (b"note", 9, True, True)])
        answers = Remote(server.port).synchronize([other], [[other.insert([b"n", b"1"])]], 2)
        assert names(answers)[7:10] == ["ERROR", "BAD_STATE", "BAD_STATE"]  # from TABLES on
        assert server.store.rows(b"parent") == [[b"1", None]]


def test_unsupported_bits_and_password_changes(tmp):
    with serving(tmp / "hq.db") as server:
        server.store.set_user(b"ada", b"old")
        c = Client(server.port)
        handles = [c.send("HELLO3", hello(bits=3)), c.send("SET_TIMEOUT", u16(5)), c.send("FLUSH")]
        c.flush()
        c.expect(handles[0], "SERV_INFO2")
        c.expect(handles[1], "UNSUPPORTED_VERSION")
        c.expect(handles[2], "UNSUPPORTED_VERSION")
        c.close()

        def login(secret, change=None):
            a = Remote(server.port, secret=secret)
            a.connect()
            handles = a.login(change) + [a.client.send("START_ACTIONS")]
            a.client.flush()
            status = a.answers(handles)[-1]
            a.goodbye()
            return status

        assert login(b"old", change=b"new") == ("AUTH", u16(1) + u16(0))
        assert login(b"old", change=b"new") == ("AUTH", u16(1) + u16(0))  # sent again
        assert login(b"old") == ("AUTH", u16(4) + u16(0))
        assert login(b"new") == ("AUTH", u16(1) + u16(0))


@pytest.mark.parametrize("fault, committed", [("cut_after", True), ("cut", False)])
def test_cut_at_the_commit_loses_and_doubles_nothing(tmp, fault, committed):
    """The answer to the second upload is lost, after or before its commit."""
    with serving(tmp / "hq.db", f"DO_APPLY_UPLOAD,{fault},skip=1") as server:
        a, t = Remote(server.port), PARENT
        assert names(a.synchronize([t], [[t.insert([b"1", None])]], offset=70)) == NORMAL
        c = a.connect()
        handles = a.login() + [a.progress([70])] + a.schema([t])
        handles += a.transaction([t], [[t.insert([b"2", None])]], 140) + a.actions()
        c.flush()
        a.answers(handles[:-7])
        with pytest.raises((EOFError, ConnectionError)):
            a.client.response()
        assert progress_of(server.store) == (140 if committed else 70)
        assert len(server.store.rows(b"parent")) == (2 if committed else 1)
        # The rerun still believes in 70: after the commit it must scan again from 140.
        answers = progress_run(Remote(server.port), [70])
        if committed:
            assert names(answers) == ["SUB_MISMATCH", *AFTER_FAILURE]
            assert mismatch_values(answers[0][1]) == [140]
        else:
            assert names(answers) == NORMAL[-8:]
        assert len(server.store.rows(b"parent")) == 2  # key 2 committed once, or key 9 instead


def resume_point(received):
    """Where a client that holds `received` of a download asks to go on, and the payload it holds.

    The point is (chunk index, bytes of it after the length field), (index, 65535) when the chunk
    is whole, and (0, 0) when not even the first header arrived.
    """
    at, payload, point = 0, bytearray(), (0, 0)
    while at + 5 <= len(received):
        length, _, flags = struct.unpack_from("<HHB", received, at)
        head = 5 if flags & 1 else 7
        if at + 2 + head > len(received):
            break
        index = 0 if flags & 1 else struct.unpack_from("<I", received, at + 5)[0]
        piece = received[at + 2 + head : at + 2 + length]
        payload += piece
        if at + 2 + length > len(received):
            return (index, len(received) - at - 2), bytes(payload)
        point, at = (index, 0xFFFF), at + 2 + length
    return point, bytes(payload)


def drain(client):
    """Every byte that comes until the server hangs up."""
    data = bytes(client.unread)
    client.unread.clear()
    try:
        while piece := client.wire.recv():
            client.feed(piece)
            data += bytes(client.unread)
            client.unread.clear()
    except (ConnectionError, EOFError):
        pass
    return data


@pytest.mark.parametrize(
    "cut, point, http",
    [("header", (0, 0), False), ("payload", (2, 494), False), ("boundary", (1, 0xFFFF), False),
     ("abort", (3, 498), False), ("payload", (2, 494), True)],
)  # fmt: skip
def test_restart_resumes_the_chunk_and_sends_the_rest(tmp, cut, point, http):
    """Cut inside the first header, inside a payload, on a chunk boundary, or given up by the
    client, which then sends ABORT: a new connection fetches exactly the missing bytes. Over HTTP
    the cut ends the session."""
    t = EVERY_DOMAIN
    memos = [os.urandom(3000) for _ in range(4)]
    size = {"header": 3, "payload": 2500, "boundary": 2 * 1002, "abort": 1 << 30}[cut]
    fault = f"DO_GENERATE_DOWNLOAD,cut_reply,size={size}"
    with serving(tmp / "hq.db", fault, chunk_size=1000, http=http) as server:
        a = Remote(server.port, http=http)
        c = a.connect()
        handles = a.login() + [a.progress()] + a.schema([t])
        rows = [t.insert(every_row(k, memo=memo)) for k, memo in enumerate(memos)]
        handles += a.transaction([t], [rows], 20) + a.actions()
        c.flush()
        answers = a.answers(handles[:-4])  # up to the download's RECONNECT_ID and FLUSH
        reconnect_id = payload_of(answers, "RECONNECT_ID")[2:]
        if cut == "abort":
            mark = len(c.raw)
            c.response()
            received = bytes(c.raw[mark : mark + 3 * 1002 + 500])
            c.send("ABORT", u32(100) + u16(1) + smallstr(b"Dbtvsync error"))
            c.flush()
            c.close()
        else:
            received = drain(c)
            assert len(received) == size
        (index, count), payload = resume_point(received)
        assert (index, count) == point

        r = Client(server.port, http=http)
        resume = smallstr(reconnect_id) + u16(handles[-4]) + u32(index) + u16(count)
        restart = r.send("RESTART_CONNECTION", resume)
        r.flush()
        assert r.expect(restart, "RESTART") == u16(handles[-1]) + u32(0xFFFFFFFF)
        handle, flags, ident, piece = r.chunk()
        assert (handle, ident) == (handles[-4], 10 if point == (0, 0) else index)
        payload += piece
        while not flags & 2:
            handle, flags, ident, piece = r.chunk()
            payload += piece
        for old in handles[-3:]:
            r.expect(old, "OK")
        goodbye = r.send("GOODBYE")
        r.flush()
        r.expect(goodbye, "OK")
        r.close()
        body = read_download([t], payload)
        assert body == [[(1, every_row(k, memo=memo)) for k, memo in enumerate(memos)]]

        unknown = Client(server.port, http=http)
        unknown.send("RESTART_CONNECTION", smallstr(b"x" * 16) + u16(1) + u32(0) + u16(0))
        unknown.flush()
        assert unknown.response()[1] == "ERROR"
        unknown.close()


def test_noops_are_answered_between_chunks_and_while_the_server_waits(tmp):
    with serving(tmp / "hq.db", "START_ACTIONS,delay,seconds=2") as server:
        a, t = Remote(server.port), PARENT
        c = a.connect()
        handles = a.login() + [a.progress()] + a.schema([t]) + [c.send("START_TRANSACTION")]
        rows = [t.insert([b"%05d" % k, b"n" * 300]) for k in range(40)]
        data = handles[-1] + 1
        pieces = chunk_bytes(data, 19, b"".join(rows) + b"\0", 4000)
        assert len(pieces) > 2
        c.handles = iter(range(data + 1, 65520))
        c.put(pieces[0])
        between = c.noop()
        c.put(b"".join(pieces[1:]))
        handles += [data, c.send("END_TRANSACTION", u64(5))] + a.actions()
        c.flush()
        a.answers(handles[:-8])
        assert c.noop_answers == [between]
        during = c.noop()  # while the server waits before it answers START_ACTIONS
        c.flush()
        assert a.answers(handles[-8:-7]) == [("AUTH", u16(1) + u16(0))]
        assert c.noop_answers == [between, during]
        assert names(a.answers(handles[-7:])) == NORMAL[-7:]
        a.goodbye()
        assert len(server.store.rows(b"parent")) == 40


def test_a_silent_client_is_dropped_and_noops_keep_it(tmp):
    with serving(tmp / "hq.db", drop_silent=1.0) as server:
        c = Client(server.port)
        for _ in range(8):  # two seconds of NOOPs, one every quarter
            c.noop()
            c.flush()
            time.sleep(0.25)
        probe = c.send("HELLO3", hello())
        c.flush()
        c.expect(probe, "SERV_INFO2")
        assert len(c.noop_answers) == 8
        time.sleep(2)
        with pytest.raises((EOFError, ConnectionError)):
            c.response()


def test_a_new_command_abandons_an_unfinished_one(tmp):
    with serving(tmp / "hq.db") as server:
        a, t = Remote(server.port), PARENT
        c = a.connect()
        handles = a.login() + [a.progress()] + a.schema([t]) + [c.send("START_TRANSACTION")]
        cut_short = chunk_bytes(next(c.handles), 19, t.insert([b"1", None]) * 100 + b"\0", 200)[0]
        c.put(cut_short)  # the client failed to send the rest
        handles.append(c.send("UPLOAD_ERROR_LOG", u32(106) + u32(5) + b"oops!"))
        handles.append(c.send("FLUSH"))
        c.flush()
        assert names(a.answers(handles))[-3:] == ["OK", "OK", "OK"]
        a.goodbye()
        assert server.abandoned == 1
        assert server.store.notes("error_logs") == [(b"r1", 106, b"oops!")]


def test_a_warning_comes_before_the_answer_under_its_handle(tmp):
    with serving(tmp / "hq.db", "START_ACTIONS,warning,code=12,text=almost full") as server:
        a, t = Remote(server.port), PARENT
        c = a.connect()
        handles = a.login() + [a.progress()] + a.schema([t]) + a.actions(download=False)
        c.flush()
        a.answers(handles[:-4])
        assert c.expect(handles[-4], "WARNING") == u32(12) + smallstr(b"almost full")
        assert c.expect(handles[-4], "AUTH") == u16(1) + u16(0)
        assert names(a.answers(handles[-3:])) == ["UPLOAD", "OK", "OK"]
        a.goodbye()


def test_the_server_lists_what_it_received(tmp):
    with serving(tmp / "hq.db") as server:
        Remote(server.port).synchronize([PARENT], [[PARENT.insert([b"1", None])]], offset=1)
        received = [(name, size) for _, name, _, size in server.received]
        assert received[:3] == [("HELLO3", 25), ("SET_TIMEOUT", 2), ("USER_INFO", 27)]
        assert [name for name, _ in received][-4:] == ["FLUSH", "END_ACTIONS", "FLUSH", "GOODBYE"]
        assert {number for number, *_ in server.received} == {1}


def test_incremental_transactions_commit_together_with_the_last_offset(tmp):
    with serving(tmp / "hq.db") as server:
        a, t = Remote(server.port), PARENT
        c = a.connect()
        handles = a.login() + [a.progress()] + a.schema([t])
        for segment in range(3):
            handles += a.transaction([t], [[t.insert([b"%d" % segment, None])]], 10 * segment)
            handles.append(c.send("FLUSH"))
            c.flush()
            assert set(names(a.answers(handles))) <= {"SERV_INFO2", "TIMEOUT", "OK"}
            handles = []
            assert server.store.rows(b"parent") == []  # held until the upload is applied
        handles = a.actions(download=False)
        c.flush()
        assert names(a.answers(handles)) == ["AUTH", "UPLOAD", "OK", "OK"]
        a.goodbye()
        assert len(server.store.rows(b"parent")) == 3 and progress_of(server.store) == 20
        assert [row[2:4] for row in server.store.notes("uploads")] == [(3, 20)]


def test_a_kept_connection_repeats_the_handshake(tmp):
    with serving(tmp / "hq.db") as server:
        a, t = Remote(server.port), PARENT
        c = a.connect()
        for key, offset, progress in ((b"1", 10, None), (b"2", 20, [10])):
            handles = a.login() + [a.progress(progress)] + a.schema([t])
            handles += a.transaction([t], [[t.insert([key, None])]], offset) + a.actions()
            handles.append(c.send("FLUSH"))  # in place of GOODBYE
            c.flush()
            assert names(a.answers(handles)) == NORMAL + ["OK"]
        a.goodbye()
        assert progress_of(server.store) == 20 and len(server.store.rows(b"parent")) == 2


def test_download_only_with_file_information_and_acknowledgement(tmp):
    with serving(tmp / "hq.db", generations={"pub": 4}) as server:
        a, t = Remote(server.port), PARENT
        a.synchronize([t], [[t.insert([b"1", b"one"])]], offset=10)
        b = Remote(server.port, user=b"bob", remote_id=b"r2")
        c = b.connect()
        handles = b.login() + b.schema([t]) + [c.send("START_ACTIONS"), c.send("RECONNECT_ID")]
        handles += [c.send("DO_GET_DOWNLOAD_FILE_INFO"), c.send("DO_GENERATE_DOWNLOAD", b"\1")]
        handles += [c.send(n) for n in ("FLUSH", "END_ACTIONS", "FLUSH")]
        c.flush()
        answers = b.answers(handles)
        info = Fields(payload_of(answers, "DOWNLOAD_FILE_INFO"))
        assert [info.u("Q"), info.u("Q"), info.u("H"), info.u("i")] == [0, 0, 1, 4]
        assert download_rows(answers, [t]) == [[(1, [b"1", b"one"])]]
        nack = c.send("NACK_DOWNLOAD", struct.pack("<i", -196))
        c.flush()
        c.expect(nack, "OK")
        b.goodbye()
        assert [(r[0], r[1], r[2]) for r in server.store.notes("acks")] == [(b"r2", "NACK", -196)]


@pytest.mark.parametrize("compress", [True, False])
def test_a_whole_synchronization_over_http_sessions(tmp, compress):
    """Every request on a TCP connection of its own: the session carries the conversation."""
    with serving(tmp / "hq.db", http=True) as server:
        a, t = Remote(server.port, http=True, compress=compress), EVERY_DOMAIN
        answers = a.synchronize([t], [[t.insert(every_row(1))]], offset=5)
        assert names(answers) == NORMAL
        b = Remote(server.port, user=b"bob", remote_id=b"r2", http=True, compress=compress)
        assert download_rows(b.synchronize([t]), [t]) == [[(1, every_row(1))]]
        requests = server.sessions.requests
        assert len({r["tv-session-id"] for r in requests}) == 2
        assert any("tv-GET-bytes" in r for r in requests)


def test_behind_a_real_web_server(tmp):
    with serving(tmp / "hq.db", http=True) as server, reverse_proxy(tmp, server.port) as port:
        a, t = Remote(port, http=True), EVERY_DOMAIN
        assert names(a.synchronize([t], [[t.insert(every_row(1))]], offset=5)) == NORMAL
        b = Remote(port, user=b"bob", remote_id=b"r2", http=True)
        assert download_rows(b.synchronize([t]), [t]) == [[(1, every_row(1))]]


def test_a_whole_synchronization_over_tls(tmp):
    authority = Authority(tmp)
    with serving(tmp / "hq.db", identity=authority.issue("server")) as server:
        trust = str(authority.certificate)
        a, t = Remote(server.port, trust=trust), EVERY_DOMAIN
        assert names(a.synchronize([t], [[t.insert(every_row(1))]], offset=5)) == NORMAL
        b = Remote(server.port, user=b"bob", remote_id=b"r2", trust=trust)
        assert download_rows(b.synchronize([t]), [t]) == [[(1, every_row(1))]]


def test_recorded_answers_replay_to_the_same_commands(tmp):
    t = EVERY_DOMAIN
    rows = [[t.insert(every_row(k)) for k in range(3)]]
    with serving(tmp / "hq.db", record=str(tmp / "run.rec")) as server:
        recorded = Remote(server.port).synchronize([t], rows, offset=9)
    with SyncServer(tmp / "empty.db", script=Replay(tmp / "run.rec")) as peer:
        replayed = Remote(peer.port).synchronize([t], rows, offset=9)
        assert replayed == recorded
        assert peer.store.rows(b"every") == []  # nothing was applied
        c = Client(peer.port)
        c.send("TABLES", t.describe())
        c.flush()
        assert c.response()[1:3] == ("ERROR", struct.pack("<i", -1) + smallstr(
            b"the recording has HELLO3 here, not TABLES"))
        c.close()


def test_runs_as_a_program(tmp):
    program = [sys.executable, "-m", "peers.sync_server", "--store", str(tmp / "hq.db")]
    bad = subprocess.run([*program, "--fault", "HELLO3,explode"], capture_output=True, text=True)
    assert bad.returncode == 2 and "no fault 'explode'" in bad.stderr
    server = subprocess.Popen([*program, "--user", "ada:sql", "--auth-status", "2", "--log"],
                              stdout=subprocess.PIPE, text=True)  # fmt: skip
    try:
        port = int(server.stdout.readline().split()[-1])
        a = Remote(port)
        a.connect()
        handles = a.login() + [a.client.send("START_ACTIONS")]
        a.client.flush()
        assert a.answers(handles)[-1] == ("AUTH", u16(2) + u16(0))
        a.goodbye()
        assert server.stdout.readline() == "connection 1: HELLO3 handle %d, 25 bytes\n" % handles[0]
    finally:
        server.send_signal(signal.SIGTERM)
        assert server.wait(timeout=30) == 0
