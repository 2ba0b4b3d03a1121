"""The synchronization test server: connections, switches and faults.

Each connection has two threads. The reader takes chunks off the stream, answers NOOPs at once
(also while the worker is busy or told to wait) and queues every other message; the worker
answers the queued messages in order through a Session (or a replaying script) and flushes
after each answer, since the client may be waiting for it. Faults make chosen commands fail,
warn, wait or cut the connection.
"""

import contextlib
import queue
import socket
import struct
import sys
import threading
import time
import traceback
import zlib
from dataclasses import dataclass, field

from peers.stream_server import EndToEndLayer, Pipe, StreamServer
from peers.sync_server.session import Reply, Session, error_reply, warning_reply
from peers.sync_server.store import Store
from peers.sync_server.wire import (
    COMPRESS_HANDLE,
    FIRST_NOOP_HANDLE,
    MAX_CHUNK,
    Assembler,
    Cmd,
    ProtocolError,
    Resp,
    chunk_header,
    chunks,
    name_of,
    read_chunk,
)

FAULT_KINDS = ("error", "warning", "delay", "cut", "cut_after", "cut_reply", "hold", "hold_after",
               "hold_reply")


@dataclass
class Fault:
    """What to do to a command, by its name ("*" for any).

    error: answer ERROR (`code`, `text`) in place of the real answer; warning: send WARNING first;
    delay: wait `seconds` before the command is handled; cut: drop the connection when the command
    arrives; cut_after: handle it (an upload commits) and drop the connection before the answer;
    cut_reply: send `size` bytes of the answer, then drop the connection; hold: answer nothing
    until `size` NOOPs have arrived on the connection or, with `size` 0, until the client goes away;
    hold_after: handle the command (an upload commits), then hold; hold_reply: send `size` bytes
    of the answer, then hold until the client goes away. SyncServer.release ends a hold early. The first `skip` occurrences pass; then
    the fault fires `times` times (0: always).
    """

    command: str
    kind: str
    user: str = ""  # fires only on the connections of this user; "": on any
    code: int = -1
    text: str = "injected fault"
    seconds: float = 0.0
    size: int = 0
    skip: int = 0
    times: int = 1
    fired: int = 0
    seen: int = 0
    holding: int = 0  # holds begun: a hold_reply's bytes have gone out by then
    released: bool = False  # set by SyncServer.release: every hold of this fault ends

    @classmethod
    def parse(cls, text):
        """From "COMMAND,KIND[,key=value...]", e.g. "DO_APPLY_UPLOAD,cut_after,skip=1"."""
        command, kind, *pairs = text.split(",")
        if kind not in FAULT_KINDS:
            raise ValueError(f"no fault {kind!r}; there are {', '.join(FAULT_KINDS)}")
        if command != "*" and command not in Cmd.__members__:
            raise ValueError(f"no command {command!r}")
        fault = cls(command, kind)
        for pair in pairs:
            key, _, value = pair.partition("=")
            if key not in ("code", "text", "seconds", "size", "skip", "times", "user"):
                raise ValueError(f"no fault setting {key!r}")
            kind_of = type(getattr(fault, key))
            setattr(fault, key, kind_of(value))
        return fault


@dataclass
class Switches:
    """How the server behaves. The defaults give a well-behaved server."""

    faults: list = field(default_factory=list)
    chunk_size: int = MAX_CHUNK  # largest response chunk, counted after its length field
    supported_bits: int = 1
    required_bits: int = 1
    timeout: int | None = None  # the liveness time-out to answer; None: the one asked for
    auth_status: int | None = None  # forced login status
    auth2: tuple | None = None  # (value, info text): answer AUTH2 in place of AUTH
    generations: dict = field(default_factory=dict)  # publication name -> generation number
    schema_cache: bool = True  # False: every digest is unknown
    record: str | None = None  # a file that receives every command's answers (replay.py)
    log: object = None  # a text file that receives a line for each command as it arrives
    drop_silent: float | None = None  # seconds without a byte after which TCP and TLS hang up
    restart_value: int = 0xFFFFFFFF  # what RESTART answers with; any other refuses the resume


class SyncServer(StreamServer):
    """The server on a loopback port: `with SyncServer(store_path) as server: ... server.port`.

    `http`, `identity` and `e2ee_key` are as for StreamServer; compression is recognised by its
    first bytes.
    """

    def __init__(self, store_path, switches=None, http=False, identity=None, script=None, port=0,
                 e2ee_key=None):  # fmt: skip
        super().__init__(None, http, identity, compressed=False, e2ee_key=e2ee_key, port=port)
        self.switches = switches or Switches()
        self.store = Store(store_path)
        self.restarts = {}  # reconnect id -> the download that may be resumed under it
        self.last_restart = {}  # remote id -> the reconnect id of its last download
        self.resumed = []  # (chunk index, bytes held) of each download that was resumed
        self.script = script  # a Replay: answer from a recording in place of the store
        self.fault_lock = threading.Lock()
        self.recorder = self.switches.record and Recorder(self.switches.record)
        self.connections = 0
        self.compressed = 0  # connections that began with START_COMPRESS
        self.abandoned = 0  # commands cut short by the first chunk of another
        self.received = []  # (connection number, command name, handle, payload size), in order
        self.hellos = []  # (protocol bits, whether a probe) of each HELLO3, in order
        self.open = set()  # the connections being served
        self.working = set()  # the connections whose commands may still take effect

    def __exit__(self, *exc):
        super().__exit__(*exc)
        self.store.close()
        if self.recorder:
            self.recorder.close()

    def converse(self, layer):
        with contextlib.suppress(EOFError, OSError):
            bottom = layer
            if self.e2ee_key:
                layer = EndToEndLayer(layer, self.e2ee_key)
            Connection(self, layer, bottom).run()

    def settle(self, seconds=10):
        """Waits until the reader of every connection has seen its end, so that `received` holds
        all that a client sent before it went away."""
        self.wait_until_none(self.open, seconds, "open")

    def quiet(self, seconds=60):
        """Waits until every connection has ended and the commands that it received before have
        taken effect (or were dropped by a fault)."""
        self.wait_until_none(self.working, seconds, "at work")

    def wait_until_none(self, connections, seconds, what):
        deadline = time.monotonic() + seconds
        while True:
            with self.fault_lock:
                if not connections:
                    return
            if time.monotonic() > deadline:
                raise TimeoutError(f"connections still {what} after {seconds} s")
            time.sleep(0.005)

    def release(self, fault):
        """Ends the holds of `fault`, now and later."""
        with self.fault_lock:
            fault.released = True
            connections = list(self.open)
        for connection in connections:
            with connection.changed:
                connection.changed.notify_all()

    def fault(self, command, kinds, user=None):
        """The fault of one of `kinds` that fires for this command of `user` now, or None."""
        with self.fault_lock:
            for fault in self.switches.faults:
                if fault.kind not in kinds or fault.command not in ("*", command):
                    continue
                if fault.user and (user is None or fault.user.encode() != user):
                    continue
                fault.seen += 1
                if fault.seen > fault.skip and (fault.times == 0 or fault.fired < fault.times):
                    fault.fired += 1
                    return fault
        return None


class ZlibLayer:
    """Each direction one zlib stream; what the server sends is flushed with each send."""

    def __init__(self, below, upward, downward):
        self.below = below
        self.inflater = upward and zlib.decompressobj()
        self.deflater = downward and zlib.compressobj(1, zlib.DEFLATED, downward)

    def recv(self):
        while data := self.below.recv():
            if not self.inflater:
                return data
            if plain := self.inflater.decompress(data):
                return plain
        return b""

    def send(self, data):
        if self.deflater:
            data = self.deflater.compress(data) + self.deflater.flush(zlib.Z_SYNC_FLUSH)
        self.below.layer.send(data)


def start_compression(layer):
    """The layer to talk through: zlib when the client begins with START_COMPRESS."""
    below = Pipe(layer)
    head = below.read(7)
    length, handle, flags, command = struct.unpack("<HHBH", head)
    if (length, handle, flags, command) != (17, COMPRESS_HANDLE, 3, Cmd.START_COMPRESS):
        below.unread[:0] = head
        return below
    up_kind, _, up_bits, down_kind, _, down_bits = struct.unpack("<BBIBBI", below.read(12))
    bits_ok = all(kind == 1 and bits == 0 or kind == 2 and 9 <= bits <= 15
                  for kind, bits in ((up_kind, up_bits), (down_kind, down_bits)))  # fmt: skip
    if not bits_ok:
        layer.send(chunk_header(9, COMPRESS_HANDLE, 3, Resp.ERROR) + struct.pack("<i", -233))
        raise EOFError
    layer.send(chunk_header(5, COMPRESS_HANDLE, 3, Resp.OK))
    return Pipe(ZlibLayer(below, up_bits, down_bits))


class Connection:
    def __init__(self, server, layer, bottom):
        self.server, self.layer, self.bottom = server, layer, bottom
        self.switches = server.switches
        self.session = server.script.session() if server.script else Session(server)
        self.inbox = queue.Queue()
        self.write_lock = threading.Lock()
        self.cut_done = False
        self.hung_up = False  # the client went away: answers are dropped
        self.noops = 0  # NOOPs that arrived on this connection
        self.changed = threading.Condition()  # a NOOP arrived, or the client went away
        self.ended = False
        self.after_download = None  # handles that follow the last DO_GENERATE_DOWNLOAD
        with server.fault_lock:
            server.connections += 1
            self.number = server.connections

    def run(self):
        with self.server.fault_lock:
            self.server.working.add(self)
        try:
            self.serve()
        finally:
            with self.server.fault_lock:
                self.server.working.discard(self)

    def serve(self):
        connection = getattr(self.bottom, "connection", None)
        if self.switches.drop_silent and connection is not None:
            connection.settimeout(self.switches.drop_silent)  # recv then fails: the reader ends
        self.pipe = start_compression(self.layer)
        if isinstance(self.pipe.layer, ZlibLayer):
            with self.server.fault_lock:
                self.server.compressed += 1
        worker = threading.Thread(target=self.work, daemon=True)
        with self.server.fault_lock:
            self.server.open.add(self)
        worker.start()
        try:
            self.read()
        finally:
            with self.server.fault_lock:
                self.server.open.discard(self)
            with self.changed:
                self.ended = True
                self.changed.notify_all()
            self.inbox.put(None)
            worker.join()

    # The reader.
    def read(self):
        assembler = Assembler()
        with contextlib.suppress(EOFError, OSError):
            try:
                self.read_messages(assembler)
            except ProtocolError as error:  # the framing is lost: nothing after it can be read
                print(f"sync server: connection {self.number}: {error}", file=sys.stderr)

    def read_messages(self, assembler):
        while not self.cut_done:
            abandoned = assembler.abandoned
            message = assembler.add(read_chunk(self.pipe.read))
            if assembler.abandoned != abandoned:
                with self.server.fault_lock:
                    self.server.abandoned += 1
            if message is None:
                continue
            self.note_arrival(message)
            if message.handle >= FIRST_NOOP_HANDLE or message.ident == Cmd.NOOP:
                self.send([chunk_header(5, message.handle, 3, Resp.OK)], flush=True)
                with self.changed:
                    self.noops += 1
                    self.changed.notify_all()
                continue
            self.track_download_handles(message)
            self.inbox.put(message)

    def note_arrival(self, message):
        name = name_of(Cmd, message.ident)
        with self.server.fault_lock:
            self.server.received.append((self.number, name, message.handle, len(message.payload)))
            if log := self.switches.log:
                print(f"connection {self.number}: {name} handle {message.handle}, "
                      f"{len(message.payload)} bytes", file=log, flush=True)  # fmt: skip

    def track_download_handles(self, message):
        if message.ident == Cmd.DO_GENERATE_DOWNLOAD:
            self.after_download = message.later = []
        elif self.after_download is not None and message.ident in (Cmd.FLUSH, Cmd.END_ACTIONS):
            self.after_download.append(message.handle)
            if len(self.after_download) == 3:
                self.after_download = None

    # The worker.
    def work(self):
        try:
            while (message := self.inbox.get()) is not None:
                try:
                    if not self.cut_done:
                        self.answer(message)
                    self.send([], flush=True)  # the client may wait for this answer alone
                except (BrokenPipeError, ConnectionResetError):
                    self.hung_up = True
        except (OSError, EOFError):
            self.cut()
        except Exception:
            traceback.print_exc()  # a fault of the server itself: make it seen, and hang up
            self.cut()

    def answer(self, message):
        name, server = name_of(Cmd, message.ident), self.server
        user = getattr(self.session, "user", None)  # a replayed session has no login
        if fault := server.fault(name, ("delay",), user):
            time.sleep(fault.seconds)
        if server.fault(name, ("cut",), user):
            return self.cut()
        if (fault := server.fault(name, ("hold",), user)) and not self.hold(fault.size, fault):
            self.cut_done = True  # the client left while held: nothing after it takes effect
            return None
        if fault := server.fault(name, ("error",), user):
            self.session.failed = True
            outputs = [error_reply(fault.code, fault.text)]
        else:
            outputs = self.session.answer(message)
        if server.recorder:
            server.recorder.add(self.number, message.ident, outputs)
        if server.fault(name, ("cut_after",), user):
            return self.cut()
        if (fault := server.fault(name, ("hold_after",), user)) and not self.hold(fault.size, fault):
            self.cut_done = True
            return None
        if outputs and (fault := server.fault(name, ("warning",), user)):
            outputs.insert(0, warning_reply(fault.code, fault.text))
        framed = []
        for output in outputs:
            if isinstance(output, Reply):
                handle = message.handle if output.handle is None else output.handle
                pieces = chunks(handle, output.response, output.payload, self.switches.chunk_size)
                if output.response == Resp.ROWPACK_DOWNLOAD:
                    self.session.keep_for_restart(handle, pieces, message.later)
                framed += pieces
            else:
                framed.append(output)
        if fault := server.fault(name, ("cut_reply", "hold_reply"), user):
            self.wait_for_handles(message.later)
            self.send_prefix(framed, fault.size)
            if fault.kind == "hold_reply":
                self.hold(0, fault)
            return self.cut()
        self.send(framed, flush=False)

    def hold(self, noops, fault):
        """Waits for `noops` more NOOPs (0: none ever do) or for the client to go away; False in
        the latter case."""
        with self.server.fault_lock:
            fault.holding += 1
        with self.changed:
            until = self.noops + noops
            self.changed.wait_for(
                lambda: self.ended or fault.released or (noops and self.noops >= until)
            )
            return not self.ended

    def wait_for_handles(self, later, seconds=10):
        """Lets the commands that follow a download arrive before the connection is cut."""
        deadline = time.monotonic() + seconds
        while later is not None and len(later) < 3 and time.monotonic() < deadline:
            time.sleep(0.01)

    def send(self, framed, flush):
        with self.write_lock:
            if self.hung_up:
                return  # the commands that came before still take effect, unanswered
            for piece in framed:
                self.pipe.write(piece)
                if len(self.pipe.unsent) >= 1 << 20:
                    self.pipe.flush()
            if flush:
                self.pipe.flush()

    def send_prefix(self, framed, size):
        data = b"".join(framed)[:size]
        with self.write_lock:
            self.pipe.write(data)
            self.pipe.flush()

    def cut(self):
        """Drops the connection: at once for TCP, and for HTTP by ending the conversation."""
        with contextlib.suppress(OSError), self.write_lock:
            self.pipe.flush()  # what was answered before goes out
        self.cut_done = True
        connection = getattr(self.bottom, "connection", None)
        if connection is not None:
            with contextlib.suppress(OSError):
                connection.shutdown(socket.SHUT_RDWR)
        else:
            self.bottom.note(closed=True)


class Recorder:
    """Appends each command's answers to a file, in the form that replay.Replay reads."""

    def __init__(self, path):
        self.file = open(path, "wb")  # noqa: SIM115 (open for the server's life)
        self.lock = threading.Lock()

    def add(self, connection, command, outputs):
        replies = [o for o in outputs if isinstance(o, Reply) and o.handle is None]
        with self.lock:
            self.file.write(struct.pack("<IHH", connection, command, len(replies)))
            for reply in replies:
                self.file.write(struct.pack("<HI", reply.response, len(reply.payload)))
                self.file.write(reply.payload)
            self.file.flush()

    def close(self):
        self.file.close()
