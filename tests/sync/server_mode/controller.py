"""A controlling client of the server-mode service, written from the wire description alone, and a
runner for the service's driver program."""

import base64
import socket
import subprocess
import threading
from pathlib import Path

from support.build import DRIVERS

# How many parameters each code that the service sends carries.
PARM_COUNTS = {
    "ER": 2, "WA": 2, "MG": 2, "PI": 1, "PT": 1, "TI": 1, "SS": 0, "SD": 1, "MC": 2, "UC": 0,
    "DC": 2, "UT": 0, "US": 3, "DS": 0, "PR": 0, "HR": 1, "CS": 1, "AR": 1, "SA": 1, "ZA": 1,
    "ZZ": 0, "ID": 1,
}
ALL_EVENTS = "11111111"
PATIENCE = 15  # seconds before a silent service counts as hung


def credentials(uid, pwd):
    """The AC text: uid, NUL, password, XORed with the public keystream, in base64."""
    state = 0x5EC0DE17
    out = bytearray()
    for byte in uid.encode() + b"\0" + pwd.encode():
        state = (state * 22695477 + 1) & 0xFFFFFFFF
        out.append(byte ^ (state >> 24))
    return base64.b64encode(bytes(out)).decode()


def request(code, handle, *parms):
    return (code + handle).encode() + b"".join(
        (p if isinstance(p, bytes) else p.encode()) + b"\r\n" for p in parms)


class Controller:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def send(self, data, bytewise=False):
        if not bytewise:
            self.sock.sendall(data)
            return
        for i in range(len(data)):
            self.sock.sendall(data[i:i + 1])

    def _read(self, count=None, until=None):
        while True:
            if count is not None and len(self.pending) >= count:
                data, self.pending = self.pending[:count], self.pending[count:]
                return data
            if until is not None and until in self.pending:
                at = self.pending.index(until)
                data, self.pending = self.pending[:at], self.pending[at + len(until):]
                return data
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:  # closed with a request still unread
                chunk = b""
            if not chunk:
                return None
            self.pending += chunk

    def read(self):
        """One answer or event as (code, handle, [parameters]), or None when the service closed."""
        head = self._read(count=6)
        if head is None:
            return None
        code, handle = head[:2].decode(), head[2:].decode()
        parms = [self._read(until=b"\r\n") for _ in range(PARM_COUNTS[code])]
        if None in parms:  # closed in the middle of the answer
            return None
        return code, handle, [parm.decode() for parm in parms]

    def closed(self):
        """Whether the service closed the connection without sending anything more."""
        return self._read(count=1) is None

    def until(self, code, handle=None):
        """Everything up to and including the first line with that code (and handle)."""
        seen = []
        while True:
            line = self.read()
            assert line is not None, f"closed before {code}: {seen}"
            seen.append(line)
            if line[0] == code and (handle is None or line[1] == handle):
                return seen

    def login(self, uid="amy", pwd="Secret1", change="0", version="2"):
        self.send(request("HE", "h001", version) + request("AC", "a001", credentials(uid, pwd),
                                                            change))
        return [self.read(), self.read()]

    def close(self):
        self.sock.close()


class Service:
    """The driver program with the schedule and the service, its output collected as it comes."""

    def __init__(self, tmp_path, *options):
        self.rows = Path(tmp_path) / "rows.txt"
        self.rows.write_text("")
        for _ in range(10):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                self.port = probe.getsockname()[1]
            self.process = subprocess.Popen(
                [DRIVERS / "server_mode", str(self.port), "--rows", str(self.rows),
                 "--user", "amy:Secret1", "--user", "bob:Other2", *options],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            # The accepter may speak first; the end of the output before "listening" means that
            # the port was taken, and another is tried.
            self.lines = []
            while line := self.process.stdout.readline():
                self.lines.append(line.decode(errors="replace").rstrip("\n"))
                if "driver: listening" in line.decode(errors="replace"):
                    break
            if self.lines and "driver: listening" in self.lines[-1]:
                break
            self.process.wait()
        else:
            raise AssertionError("the service does not start:\n" + "\n".join(self.lines))
        self.reader = threading.Thread(target=self._collect)
        self.reader.start()

    def _collect(self):
        for line in self.process.stdout:
            self.lines.append(line.decode(errors="surrogateescape").rstrip("\n"))

    def connect(self):
        return Controller(self.port)

    def wait(self):
        """Waits for the driver's end; returns its exit status."""
        status = self.process.wait(timeout=PATIENCE)
        self.reader.join()
        output = "\n".join(self.lines)
        assert "Sanitizer:" not in output and "runtime error:" not in output, output
        return status

    def output(self):
        return "\n".join(self.lines)

    def stop(self):
        """Shuts the service down through a new connection and waits for the driver's end."""
        client = self.connect()
        client.login()
        client.send(request("SD", "stop", "cln"))
        client.until("ZZ")
        client.close()
        return self.wait()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.reader.join()
