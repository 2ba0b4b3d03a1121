"""The server's end of a stream stack, written from docs/streams.md alone.

StreamServer calls `handler(pipe)` on a thread of its own for each conversation, whichever of TCP,
TLS, HTTP, end-to-end encryption and compression lie below.
"""

import contextlib
import hmac
import socket
import socketserver
import ssl
import struct
import threading
import zlib

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from peers.http_sessions import HttpSessions


class Pipe:
    """Blocking reads and buffered writes over a layer, which has recv() and send(data)."""

    def __init__(self, layer):
        self.layer = layer
        self.unread = bytearray()
        self.unsent = bytearray()

    def recv(self):
        """Whatever has arrived, or nothing at the end."""
        data, self.unread = bytes(self.unread) or self.layer.recv(), bytearray()
        return data

    def read(self, count):
        """Exactly `count` bytes; EOFError if the conversation ends first."""
        while len(self.unread) < count:
            data = self.layer.recv()
            if not data:
                raise EOFError
            self.unread += data
        data = bytes(self.unread[:count])
        del self.unread[:count]
        return data

    def write(self, data):
        self.unsent += data

    def flush(self):
        data, self.unsent = self.unsent, bytearray()
        if data:
            self.layer.send(bytes(data))


class SocketLayer:
    def __init__(self, connection):
        self.connection = connection

    def recv(self):
        return self.connection.recv(1 << 18)

    def send(self, data):
        self.connection.sendall(data)


class CompressionLayer:
    def __init__(self, layer):
        self.below = Pipe(layer)
        *head, _, upload_bits, _, download_bits = struct.unpack("<HHBHHIHI", self.below.read(19))
        assert head == [17, 100, 3, 26]
        layer.send(struct.pack("<HHBH", 5, 100, 3, 2))
        self.inflater = upload_bits and zlib.decompressobj(upload_bits)
        self.deflater = download_bits and zlib.compressobj(1, wbits=download_bits)

    def recv(self):
        while data := self.below.recv():
            if plain := self.inflater.decompress(data) if self.inflater else data:
                return plain
        return b""

    def send(self, data):
        if self.deflater:
            data = self.deflater.compress(data) + self.deflater.flush(zlib.Z_FULL_FLUSH)
        self.below.layer.send(data)


class EndToEndLayer:
    def __init__(self, layer, private_key):
        self.below = Pipe(layer)
        head = self.below.read(7)
        magic, kind, size = struct.unpack("<4sBH", head)
        assert magic == b"E2E1"
        share = self.below.read(size)
        if kind == 1:
            sha256 = hashes.SHA256()
            secret = private_key.decrypt(share, padding.OAEP(padding.MGF1(sha256), sha256, None))
        else:
            secret = private_key.exchange(ec.ECDH(), serialization.load_der_public_key(share))
        self.upload, self.download = (
            AESGCM(hmac.digest(secret, direction + head + share, "sha256"))
            for direction in (b"upload", b"download")
        )
        self.received = self.sent = 0

    def recv(self):
        try:
            length = self.below.read(4)
        except EOFError:
            return b""
        record = self.below.read(int.from_bytes(length, "little") + 16)
        self.received += 1
        return self.upload.decrypt((self.received - 1).to_bytes(12, "little"), record, length)

    def send(self, data):
        records = []
        for start in range(0, len(data), 65536):
            text = data[start : start + 65536]
            length = struct.pack("<I", len(text))
            records += length, self.download.encrypt(self.sent.to_bytes(12, "little"), text, length)
            self.sent += 1
        self.below.layer.send(b"".join(records))


class LoopbackServer(socketserver.ThreadingTCPServer):
    """Calls `serve(connection)` on a thread for each connection, inside a `with` block."""

    daemon_threads = True
    request_queue_size = 64

    def __init__(self, port=0):
        super().__init__(("127.0.0.1", port), None)
        self.port = self.server_address[1]

    def __enter__(self):
        threading.Thread(target=self.serve_forever, args=(0.02,), daemon=True).start()
        return self

    def __exit__(self, *_):
        self.shutdown()
        self.server_close()

    def finish_request(self, connection, _):
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with contextlib.suppress(OSError, EOFError):  # the client has gone
            self.serve(connection)


class StreamServer(LoopbackServer):
    """`identity` is a PEM file, and turns TLS on; `e2ee_key` is a PEM file with a private key.

    `http` is True, or a dictionary of options for HttpSessions.
    """

    def __init__(self, handler, http=False, identity=None, compressed=True, e2ee_key=None, port=0):
        super().__init__(port)
        self.handler = handler
        self.compressed = compressed
        self.e2ee_key = e2ee_key and serialization.load_pem_private_key(e2ee_key.read_bytes(), None)
        self.sessions = http and HttpSessions(self.converse, **({} if http is True else http))
        self.tls = identity and ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if identity:
            self.tls.load_cert_chain(identity)

    def serve(self, connection):
        with self.tls.wrap_socket(connection, server_side=True) if self.tls else connection as wire:
            if self.sessions:
                self.sessions.serve(wire)
            else:
                self.converse(SocketLayer(wire))

    def converse(self, layer):
        with contextlib.suppress(EOFError):
            if self.e2ee_key:
                layer = EndToEndLayer(layer, self.e2ee_key)
            self.handler(Pipe(CompressionLayer(layer) if self.compressed else layer))


class Relay(LoopbackServer):
    """Passes connections on to a port, and keeps what it has seen.

    `limits()` gives, for each connection, how many bytes may go up and how many down before it is
    cut (None for any number). The byte at offset `flip` of each downward stream is changed, and
    `edit(data)` gives what is passed on of each piece that comes down.
    """

    def __init__(self, target_port, limits=lambda: (None, None), flip=None, edit=None):
        super().__init__()
        self.target_port, self.limits, self.flip, self.edit = target_port, limits, flip, edit
        self.seen = bytearray()
        self.cuts = 0

    def serve(self, client):
        up, down = self.limits()
        with socket.create_connection(("127.0.0.1", self.target_port)) as server:
            server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            upward = threading.Thread(target=self.pump, args=(client, server, up), daemon=True)
            upward.start()
            self.pump(server, client, down, self.flip, self.edit)
            upward.join()

    def pump(self, source, sink, limit, flip=None, edit=None):
        position = 0
        with contextlib.suppress(OSError):
            while position != limit and (data := bytearray(source.recv(65536))):
                if limit is not None:
                    del data[limit - position :]
                if flip is not None and position <= flip < position + len(data):
                    data[flip - position] ^= 1
                if edit is not None:
                    data = bytearray(edit(bytes(data)))
                self.seen += data
                position += len(data)
                self.cuts += position == limit
                sink.sendall(data)
        for end in (source, sink):
            with contextlib.suppress(OSError):
                end.shutdown(socket.SHUT_RDWR)
