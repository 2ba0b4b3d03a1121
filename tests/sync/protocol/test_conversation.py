"""The conversation of a synchronization against the test server: the handshake and login, the
subscriptions' progress, errors and warnings, the response loop's results, and the ping and the
progress check. The engine's side is a recording owner in the driver; its lines say what the
conversation reported, recorded and handed on."""

import contextlib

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
