"""Requests served through the PHP module, against PHP's own web server, and growth per request."""

import re
import socket
import tempfile
import time
from pathlib import Path

from compare import Measure, report
from peers.extenv_server import ExtenvServer
from peers.php_web_server import php_web_server

REQUESTS = 50_000
PAGE = """<?php
function greet($name) { return 'Hello, ' . htmlspecialchars($name); }
header('X-Id: ' . $_COOKIE['id']);
echo greet($_POST['name']), ' on page ', $_GET['page'];
"""
URL = "/page.php?page=3"
BODY = "name=Ada"
HEADERS = (
    "Host: localhost\r\nCookie: id=7\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    f"Content-Length: {len(BODY)}\r\n"
)
EXPECTED = b"Hello, Ada on page 3"


def time_requests(request, count):
    start = time.perf_counter()
    for _ in range(count):
        assert request().endswith(EXPECTED)
    return time.perf_counter() - start


def resident_bytes(process):
    status = Path(f"/proc/{process.pid}/status").read_text()
    return int(re.search(r"VmRSS:\s+(\d+)", status)[1]) * 1024


def ask_web_server(port):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(f"POST {URL} HTTP/1.1\r\n{HEADERS}\r\n{BODY}".encode())
        return b"".join(iter(lambda: connection.recv(4096), b""))


with tempfile.TemporaryDirectory() as directory:
    root = Path(directory)
    page = root / "page.php"
    page.write_text(PAGE)

    with ExtenvServer(root) as server:

        def ask_module():
            return server.http(page, "POST", URL, HEADERS, BODY).body

        time_requests(ask_module, 100)
        before = resident_bytes(server.process)
        seconds = time_requests(ask_module, REQUESTS)
        after = resident_bytes(server.process)
    with php_web_server(root) as port:
        peer = Measure(time_requests(lambda: ask_web_server(port), REQUESTS))

    name = f"PHP: 50,000 requests (+{(after - before) // REQUESTS} bytes each)"
    report(name, Measure(seconds, after / 2**20), "php -S", peer)
