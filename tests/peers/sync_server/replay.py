"""A peer that answers from a recording of a real run, for benchmarks that must not time the server.

A recording (the `record` switch of the server) is a sequence of entries: u32 connection number,
u16 command id, u16 reply count, then per reply u16 response id, u32 length and the payload. Each
new connection plays the next recorded connection (round and round): every command must be the
one recorded next, and gets the recorded replies under its own handle.
"""

import struct
import threading

from peers.sync_server.session import Reply, error_reply
from peers.sync_server.wire import name_of, Cmd


def read_recording(path):
    """The recorded connections in order, each a list of (command, [(response, payload)])."""
    connections, data, at = {}, open(path, "rb").read(), 0
    while at < len(data):
        number, command, count = struct.unpack_from("<IHH", data, at)
        at += 8
        replies = []
        for _ in range(count):
            response, length = struct.unpack_from("<HI", data, at)
            at += 6
            replies.append((response, data[at : at + length]))
            at += length
        connections.setdefault(number, []).append((command, replies))
    return [connections[n] for n in sorted(connections)]


class Replay:
    def __init__(self, path):
        self.scripts = read_recording(path)
        if not self.scripts:
            raise ValueError(f"{path} records no connection")
        self.next, self.lock = 0, threading.Lock()

    def session(self):
        with self.lock:
            script = self.scripts[self.next % len(self.scripts)]
            self.next += 1
        return ReplaySession(script)


class ReplaySession:
    def __init__(self, script):
        self.script, self.at, self.failed = script, 0, False

    def answer(self, message):
        if self.at >= len(self.script) or self.script[self.at][0] != message.ident:
            expected = self.script[self.at][0] if self.at < len(self.script) else None
            return [error_reply(-1, f"the recording has {name_of(Cmd, expected)} here, "
                                    f"not {name_of(Cmd, message.ident)}")]  # fmt: skip
        replies = self.script[self.at][1]
        self.at += 1
        return [Reply(response, payload) for response, payload in replies]

    def keep_for_restart(self, *_):
        pass
