"""The client's command writer and response reader against the test server, over loopback.

The two were written apart from the same format: the driver speaks through the client's own
connection, senders, reader and packed rows, and the server is the independent Python peer.
"""

import contextlib
from decimal import Decimal

import pytest
from peers.sync_server import Fault, Switches, SyncServer
from peers.sync_server.schema import parse_tables
from support.build import DRIVERS, run

DRIVER = str(DRIVERS / "sync_conversation")
MODES = ["compress", "plain"]
MEMO = b"m" * 65_535 + b"and on"
UUID = bytes(range(16))

# Rows of "every" in row order (key first): id, small, big, name, price, moment, memo, uuid and
# ratio; as the driver's words and as the server keeps them.
EVERY = {
    7: (f"7 -5 -9223372036854775808 x636166c3a9 123.45 1065600000:123456 x{MEMO.hex()} "
        f"x{UUID.hex()} 3ff8000000000000",
        [7, -5, -(2**63), "caf\u00e9".encode(), Decimal("123.45"), (1065600000, 123456), MEMO,
         UUID, 1.5]),
    8: (f"8 null 1 null null 1065600000:0 null x{UUID[::-1].hex()} null",
        [8, None, 1, None, None, (1065600000, 0), None, UUID[::-1], None]),
    9: (f"9 32767 0 x null 1065600001:5 x x{bytes(16).hex()} 0000000000000000",
        [9, 32767, 0, b"", None, (1065600001, 5), b"", bytes(16), 0.0]),
}  # fmt: skip


@contextlib.contextmanager
def serving(tmp, *faults, **switches):
    faults = [Fault.parse(f) for f in faults]
    with SyncServer(tmp / "hq.db", Switches(faults=faults, **switches)) as server:
        yield server


class Conversation:
    """The driver's lines: the responses, the download's time and the downloaded rows."""

    def __init__(self, stdout):
        self.responses, self.rows, self.ldt = [], [], None
        for line in stdout.splitlines():
            if line.startswith("row "):
                self.rows.append(line[4:])
            elif line.startswith("ROWPACK_DOWNLOAD "):
                *head, self.ldt = line.split()
                self.responses.append(" ".join(head))
            else:
                self.responses.append(line)


def converse(server, mode, *arguments, rows="", status=0):
    result = run(DRIVER, str(server.port), mode, *arguments, input=rows, status=status)
    return Conversation(result.stdout)


def synchronize(server, mode, user, remote_id, *options, rows=""):
    return converse(server, mode, "sync", user, "pw", remote_id, *options, rows=rows)


HANDSHAKE = ["TVRESP_SERV_INFO2 1 1 16.0.0 428", "TIMEOUT 60"] + ["TVRESP_OK"] * 2
SCHEMA = ["TVRESP_OK"] * 3  # EXPLICIT_SUBS_LDT, ROWPACK_FORMAT, TABLES or SCHEMA_DIGEST
TRANSACTION = ["TVRESP_OK"] * 3
CLOSING = ["TVRESP_OK"] * 4  # the download's FLUSH, END_ACTIONS, FLUSH, and GOODBYE


def normal(download_rows, progress=True):
    """The responses of a synchronization that uploads and downloads."""
    return [*HANDSHAKE, *["TVRESP_OK"] * progress, *SCHEMA, *TRANSACTION, "TVRESP_AUTH 1 0",
            "UPLOAD 1 1", "RECONNECT_ID 16", "TVRESP_OK", f"ROWPACK_DOWNLOAD {download_rows}",
            *CLOSING]  # fmt: skip


def every(key, opcode=1):
    return f"0 {opcode} {EVERY[key][0]}"


@pytest.mark.parametrize("mode", MODES)
def test_hello_and_the_login_with_its_password_block(tmp, mode):
    with serving(tmp) as server:
        server.store.set_user(b"ada", b"pass word 0123456789")
        for secret, status in (("pass word 0123456789", 1), ("pass word", 4), ("", 4)):
            got = converse(server, mode, "probe", "ada", secret)
            assert got.responses == ["TVRESP_SERV_INFO2 1 1 16.0.0 428", "TVRESP_OK",
                                     "TVRESP_SERV_INFO2 1 1 16.0.0 428", "TVRESP_TIMEOUT 60",
                                     "TVRESP_OK", f"TVRESP_AUTH {status} 0",
                                     *["TVRESP_OK"] * 3]  # fmt: skip
        assert server.compressed == (3 if mode == "compress" else 0)
        # A 20-byte password in a block of 32 bytes, a 9-byte and an empty one in 12.
        logins = [size for _, name, _, size in server.received if name == "USER_INFO"]
        assert logins == [5 + 4 + 4 + 2 + 32, 5 + 4 + 4 + 2 + 12, 5 + 4 + 4 + 2 + 12]


@pytest.mark.parametrize("mode", MODES)
def test_packed_rows_go_up_and_come_back_down(tmp, mode):
    """Inserts with a long value over 65,535 bytes, an update of the key and a delete go up; the
    downloads bring back inserts and deletes, the last one to a remote that names the tables by
    their digest."""
    first = f"{every(7)}\n{every(8)}\n1 1 x6b31 null\n1 1 x6b32 x6e\n"
    second = f"0 3 {EVERY[8][0]} | {EVERY[9][0]}\n1 2 x6b31 null\n"
    with serving(tmp) as server:
        got = synchronize(server, mode, "ada", "r1", "--offset", "100", rows=first)
        assert got.responses == normal(4, progress=False)  # a first synchronization
        assert sorted(got.rows) == sorted([every(7), every(8), "1 1 x6b31 null", "1 1 x6b32 x6e"])
        assert server.store.rows(b"every") == [EVERY[7][1], EVERY[8][1]]
        assert server.store.rows(b"parent") == [[b"k1", None], [b"k2", b"n"]]

        # The tables as the client described them: column order, flags, sizes and membership.
        (payload,) = [p for _, p in server.store.db.execute('select * from "sync$schemas"')]
        tables = {t.name: t for t in parse_tables(payload, 2)}
        assert tables[b"every"].members == [True, True]
        assert tables[b"parent"].members == [False, True]
        assert [(c.name, c.domain, c.flags, c.info) for c in tables[b"every"].columns] == [
            (b"small", 1, 0x80, 0), (b"id", 2, 0x40, 0), (b"big", 20, 0, 0),
            (b"name", 9, 0x80, 40), (b"price", 3, 0x80, 2 * 256 + 10), (b"moment", 13, 0, 0),
            (b"memo", 10, 0x80, 0), (b"uuid", 29, 0, 0), (b"ratio", 5, 0x80, 0),
        ]  # fmt: skip

        got = synchronize(server, mode, "ada", "r1", "--progress", "100", "--offset", "150",
                          "--ldt", got.ldt, rows=second)  # fmt: skip
        assert got.responses == normal(3)
        assert sorted(got.rows) == sorted(["0 2 8", every(9), "1 2 x6b31"])
        assert server.store.rows(b"every") == [EVERY[7][1], EVERY[9][1]]
        assert server.store.rows(b"parent") == [[b"k2", b"n"]]

        got = synchronize(server, mode, "bob", "r2", "--digest")
        assert got.responses == normal(3, progress=False)
        assert sorted(got.rows) == sorted([every(7), every(9), "1 1 x6b32 x6e"])
        assert server.compressed == (3 if mode == "compress" else 0)


def test_progress_is_compared_also_for_check_subscriptions(tmp):
    """A first synchronization sends no progress of its own but that of its check subscription;
    a mismatch lists the upload's values only when they were sent."""
    after_mismatch = ["TVRESP_BAD_STATE"] * 2 + ["TVRESP_OK", "TVRESP_BAD_STATE"] + CLOSING
    with serving(tmp) as server:
        server.store.set_progress(b"r1", [(3, b"pub_check")], 50)
        cases = [
            (["--check", "40"], ["SUB_MISMATCH 50", *after_mismatch]),
            (["--check", "50", "--offset", "100"], None),
            (["--progress", "90", "--check", "50"], ["SUB_MISMATCH 100 100 50", *after_mismatch]),
            (["--progress", "100", "--check", "50", "--offset", "120"], None),
        ]
        for options, tail in cases:
            got = synchronize(server, "plain", "ada", "r1", *options, rows="1 1 x6b31 null\n")
            if tail is None:
                assert got.responses[-10:] == normal(1)[-10:], options
            else:
                assert got.responses[len(HANDSHAKE) + 1 + 6 :] == tail, options
        assert server.store.progress(b"r1", 1)[0] == server.store.progress(b"r1", 2)[0] == 120


@pytest.mark.parametrize("mode", MODES)
def test_noops_flow_while_the_server_is_slow_to_answer(tmp, mode):
    """The server's time-out of 2 seconds makes the liveness thread send a NOOP every second while
    the login's answer waits; a warning before that answer is passed over."""
    faults = ("START_ACTIONS,delay,seconds=3", "START_ACTIONS,warning,code=12,text=almost full")
    with serving(tmp, *faults, timeout=2) as server:
        got = synchronize(server, mode, "ada", "r1", rows=f"{every(7)}\n")
        expected = normal(1, progress=False)
        expected[1] = "TIMEOUT 2"
        expected.insert(expected.index("TVRESP_AUTH 1 0"), "WARNING 12 almost full")
        assert got.responses == expected
        assert got.rows == [every(7)]
        noops = [handle for _, name, handle, _ in server.received if name == "NOOP"]
        assert noops and all(handle >= 65520 for handle in noops)


@pytest.mark.parametrize(
    "mode, size, point",
    [("compress", 2500, "chunk 2 byte 494"), ("plain", 2500, "chunk 2 byte 494"),
     ("plain", 2 * 1002, "chunk 1 byte 65535"), ("compress", 2 * 1002 + 4, "chunk 1 byte 65535"),
     ("compress", 30, "chunk 0 byte 28")],
)  # fmt: skip
def test_a_cut_download_goes_on_from_the_chunk_it_stopped_in(tmp, mode, size, point):
    """The first connection breaks inside a payload, on a chunk boundary, inside the next chunk's
    header or just after the leading fields; a new one sends RESTART_CONNECTION with where the
    reader stopped, and the resumed chunk and the rest complete the rows."""
    memos = [bytes([65 + k]) * 700 for k in range(6)]
    words = [f"{k} null 1 null null 1065600000:0 x{memo.hex()} x{UUID.hex()} null"
             for k, memo in enumerate(memos)]  # fmt: skip
    rows = "".join(f"0 1 {w}\n" for w in words)
    fault = f"DO_GENERATE_DOWNLOAD,cut_reply,size={size}"
    with serving(tmp, fault, chunk_size=1000) as server:
        got = synchronize(server, mode, "ada", "r1", "--cut", rows=rows)
        cut_at = got.responses.index("ROWPACK_DOWNLOAD 6") + 1
        assert got.responses[:cut_at] == normal(6, progress=False)[:-4]
        assert got.responses[cut_at].startswith(f"cut at {point} holding ")
        assert got.responses[cut_at + 1 :] == ["RESTART last ffffffff", *CLOSING]
        assert sorted(got.rows) == sorted(f"0 1 {w}" for w in words)
        restarts = [name for number, name, _, _ in server.received if number == 2]
        assert restarts == ["RESTART_CONNECTION", "GOODBYE"]
