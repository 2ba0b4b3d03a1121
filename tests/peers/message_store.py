"""A web server's message store, as the database server's store procedures expect it.

It keeps a folder of messages for each user: GET /store/USER/ lists them, a line each of name,
size, creation and modification time separated by tabs, and GET, PUT and DELETE /store/USER/NAME
read, write and remove one, the names escaped as path segments. The path may begin with more
segments before /store.
"""

import contextlib
import http.server
import threading
import urllib.parse

CREATED, MODIFIED = "2026-01-01 10:00", "2026-01-02 11:00"


class _Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *_):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def where(self):
        prefix, user, name = self.path.rsplit("/", 2)
        assert prefix.endswith("/store"), self.path
        folders = self.server.folders
        return folders.setdefault(urllib.parse.unquote(user), {}), urllib.parse.unquote(name)

    def refused(self):
        if self.command not in self.server.refuse:
            return False
        self.answer(500, b"refused")
        return True

    def do_GET(self):
        folder, name = self.where()
        if self.refused():
            return None
        if not name:
            lines = [f"{n}\t{len(data)}\t{CREATED}\t{MODIFIED}\n" for n, data in sorted(folder.items())]
            return self.answer(200, "".join(lines).encode())
        if name not in folder:
            return self.answer(404)
        # A store that lost the end of a message still lists it whole.
        return self.answer(200, folder[name][: -1 if self.server.cut else None])

    def do_PUT(self):
        folder, name = self.where()
        body = self.rfile.read(int(self.headers["Content-Length"]))
        if not self.refused():
            folder[name] = body
            self.answer(201)

    def do_DELETE(self):
        folder, name = self.where()
        if not self.refused():
            self.answer(204) if folder.pop(name, None) is not None else self.answer(404)


@contextlib.contextmanager
def message_store():
    """Yields the running store, with its URL in `url` and its messages in `folders`, a dictionary
    of users' dictionaries of names and bytes. Its methods named in `refuse` answer 500; with `cut`
    set it gives every message without its last byte."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
    server.folders, server.refuse, server.cut = {}, set(), False
    server.url = f"http://127.0.0.1:{server.server_address[1]}/store/"
    thread = threading.Thread(target=server.serve_forever)
    thread.start()
    try:
        yield server
    finally:
        server.shutdown()
        thread.join()
        server.server_close()
