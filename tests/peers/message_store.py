"""A web server's message store, as the database server's store procedures expect it.

It keeps a folder of messages for each user: GET /store/USER/ lists them, a line each of name,
size, creation and modification time separated by tabs, and GET, PUT and DELETE /store/USER/NAME
read, write and remove one, the names escaped as path segments. The path may begin with more
segments before /store. The folders are kept in memory, or as the directories of a root.
"""

import collections.abc
import contextlib
import http.server
import os
import threading
import urllib.parse

CREATED, MODIFIED = "2026-01-01 10:00", "2026-01-02 11:00"


class _Directory(collections.abc.MutableMapping):
    """A folder as a directory, whose messages appear whole: each is written under another name
    first. Files ending in ".part" are still being written, by the store or by anyone else."""

    def __init__(self, path):
        self.path = path

    def __iter__(self):
        return iter(sorted(n for n in os.listdir(self.path) if not n.endswith(".part")))

    def __len__(self):
        return sum(1 for _ in self)

    def __getitem__(self, name):
        try:
            return (self.path / name).read_bytes()
        except FileNotFoundError:
            raise KeyError(name) from None

    def __setitem__(self, name, data):
        unfinished = self.path / f"{name}.part"
        unfinished.write_bytes(data)
        unfinished.replace(self.path / name)

    def __delitem__(self, name):
        try:
            (self.path / name).unlink()
        except FileNotFoundError:
            raise KeyError(name) from None


class _Directories(dict):
    def __init__(self, root):
        super().__init__()
        self.root = root

    def setdefault(self, user, _=None):
        return _Directory(self.root / user)


class _Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *_):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def where(self):
        self.server.requests += 1
        prefix, user, name = self.path.rsplit("/", 2)
        assert prefix.endswith("/store"), self.path
        folders = self.server.folders
        return folders.setdefault(urllib.parse.unquote(user), {}), urllib.parse.unquote(name)

    def refused(self, kind):
        """True when the request is not to be carried out, after answering or breaking it off."""
        if self.server.lost(kind):
            self.close_connection = True
            return True
        if self.command not in self.server.refuse:
            return False
        self.answer(500, b"refused")
        return True

    def do_GET(self):
        folder, name = self.where()
        if self.refused("read" if name else "list"):
            return None
        if not name:
            lines = [f"{n}\t{len(data)}\t{CREATED}\t{MODIFIED}\n" for n, data in sorted(folder.items())]
            return self.answer(200, self.server.listing or "".join(lines).encode())
        if name not in folder:
            return self.answer(404)
        # A store that lost the end of a message still lists it whole.
        return self.answer(200, folder[name][: -1 if self.server.cut else None])

    def do_PUT(self):
        folder, name = self.where()
        body = self.rfile.read(int(self.headers["Content-Length"]))
        if self.server.lost("write-stored"):
            folder[name] = body  # stored, but the answer never leaves
            self.close_connection = True
        elif not self.refused("write"):
            folder[name] = body
            self.answer(201)

    def do_DELETE(self):
        folder, name = self.where()
        if not self.refused("delete"):
            self.answer(204) if folder.pop(name, None) is not None else self.answer(404)


@contextlib.contextmanager
def message_store(root=None):
    """Yields the running store, with its URL in `url` and its messages in `folders`, a dictionary
    of users' dictionaries of names and bytes. Given a `root`, each user's folder is the directory
    of its name there instead, which must exist. Its methods named in `refuse` answer 500; with
    `cut` set it gives every message without its last byte; `listing`, when set, is the answer to
    every list request. `requests` counts the requests that reached it.

    `lose` lists kinds of request ("list", "read", "write", "write-stored", "delete") that are to
    break off in turn: the next request of the first kind gets no answer, its connection closed as
    if the store had gone away, and leaves the list. "write-stored" keeps the message all the same.
    """
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
    server.folders = {} if root is None else _Directories(root)
    server.refuse, server.cut, server.listing = set(), False, None
    server.requests = 0
    server.lose = []

    def lost(kind):
        if server.lose[:1] != [kind]:
            return False
        del server.lose[0]
        return True

    server.lost = lost
    server.url = f"http://127.0.0.1:{server.server_address[1]}/store/"
    thread = threading.Thread(target=server.serve_forever)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        thread.join()
        server.server_close()
