"""Plays the database server's side of the external-environment runtime, for a real PHP process."""

import os
import re
import socket
import struct
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

from support.build import DRIVERS, LIB, SANITIZE

START_SCRIPT = Path(__file__).with_name("extenv_start.php")
PASSWORD = "secret"
CONNECTION = 77
NULL_LENGTH = 0xFFFFFFFF

LITERAL = rb"'((?:[^'\\]|''|\\\\|\\x[0-9A-F]{2})*)'"
ESCAPE = re.compile(rb"''|\\\\|\\x([0-9A-F]{2})")
SET_HEADER = re.compile(rb"call qd_set_http_header\(%s,%s\);" % (LITERAL, LITERAL))


def unquote(literal):
    """The text of an SQL literal's body."""
    return ESCAPE.sub(lambda m: bytes.fromhex(m[1].decode()) if m[1] else m[0][:1], literal)


def php_command(*arguments):
    return ["php8.2", "-n", "-d", f"extension={LIB}/phpextenv.so", *arguments]


def php_environment():
    """What a PHP that was built without sanitizers needs in order to load a module that has them."""
    if not SANITIZE:
        return {}
    runtime = "libtsan.so.2" if SANITIZE == "thread" else "libasan.so.8"
    return {
        "LD_PRELOAD": f"{DRIVERS}/libshallow_dlopen.so {runtime} libstdc++.so.6",
        "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0",
        "USE_ZEND_ALLOC": "0",
    }


@dataclass
class Reply:
    result: int | None = None  # stays None when the process exits in the middle of the call
    error: bytes | None = None
    values: list = field(default_factory=list)
    headers: list = field(default_factory=list)
    body: bytes = b""

    @property
    def status(self):
        return int(dict(self.headers)["@HttpStatus"])


class ExtenvServer:
    """Starts PHP with the module and accepts its login. A call's signature names the PHP code."""

    def __init__(self, directory, *php_options, password=PASSWORD):
        self.code = {}
        self.auth_type = ""
        address = str(directory / "extenv.socket")
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(address)
            listener.listen()
            listener.settimeout(60)
            self.process = subprocess.Popen(
                php_command(*php_options, START_SCRIPT, address, "shop", "DBA", password),
                env={**os.environ, **php_environment()},
                stdout=subprocess.PIPE,
            )
            self.socket, _ = listener.accept()
        os.unlink(address)
        self.input = self.socket.makefile("rb")
        _, self.login = self.receive()
        if self.login[2] == PASSWORD.encode():
            self.send("Y", CONNECTION)
        else:
            self.send("N")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.hang_up()
        self.process.kill()
        self.process.communicate()

    def hang_up(self):
        self.input.close()
        self.socket.close()

    def send(self, kind, *fields):
        body = [kind.encode()]
        for value in fields:
            if value is None:
                body.append(struct.pack("<I", NULL_LENGTH))
            else:
                data = value if isinstance(value, bytes) else str(value).encode()
                body += [struct.pack("<I", len(data)), data]
        frame = b"".join(body)
        self.socket.sendall(struct.pack("<I", len(frame)) + frame)

    def receive(self):
        frame = self.input.read(*struct.unpack("<I", self.input.read(4)))
        fields, position = [], 1
        while position < len(frame):
            (length,) = struct.unpack_from("<I", frame, position)
            position += 4
            if length == NULL_LENGTH:
                fields.append(None)
            else:
                fields.append(frame[position : position + length])
                position += length
        return chr(frame[0]), fields

    def call(self, signature, *arguments):
        self.send("C", signature, *arguments)
        reply = Reply()
        while True:
            kind, fields = self.receive()
            if kind == "W":
                reply.body += fields[0]
            elif kind == "X":
                literals = SET_HEADER.fullmatch(fields[0]).groups()
                reply.headers.append(tuple(unquote(text).decode() for text in literals))
            elif kind == "Q":
                self.send("Y", *self.row(fields[0]))
            elif kind == "G":
                self.send("Y", self.code.get(fields[0].decode()))
            elif kind == "R":
                reply.result, reply.error, reply.values = int(fields[0]), fields[1], fields[2:]
                return reply
            else:
                assert kind == "E"
                return reply

    def row(self, query):
        if b"http_header" in query:
            return "Quendra 16.0.0", "localhost", 8080, "127.0.0.1", self.auth_type, "DBA"
        return "Quendra", "16.0.0", "main", "shop", "DBA"

    def run(self, code, *arguments):
        """Runs PHP statements as a procedure."""
        return self.call("run:" + code, *arguments)

    def http(self, page, method="GET", url="/", headers="", body=b"", version="HTTP/1.1"):
        """Serves one request with the PHP file `page`."""
        return self.call(f"page:{page}", method, url, version, headers, body)

    def finish(self):
        """Waits for the process, and returns its exit status and standard output."""
        output, _ = self.process.communicate(timeout=60)
        return self.process.returncode, output.decode()

    def stop(self, status=0):
        self.send("S", status)
        return self.finish()
