"""The server's side of a byte stream carried over HTTP: one queue per conversation and direction."""

import http.client
import threading


class Conversation:
    """To its handler, a layer like any other. Only the latest request may change the queues."""

    def __init__(self):
        self.changed = threading.Condition()
        self.request_number = 0
        self.request_start = 0  # `uploaded` when that request first arrived
        self.uploaded = 0
        self.unread = bytearray()
        self.download = bytearray()
        self.replied = 0
        self.idle = self.closed = self.finished = False

    def recv(self):
        with self.changed:
            while not self.unread and not self.closed:
                self.note(idle=True)
                self.changed.wait()
            data, self.unread = bytes(self.unread), bytearray()
            return data

    def send(self, data):
        with self.changed:
            self.download += data
            self.changed.notify_all()

    def note(self, **facts):
        with self.changed:
            vars(self).update(facts)
            self.changed.notify_all()

    def begin_request(self, number):
        with self.changed:
            if number > self.request_number:
                self.note(request_number=number, request_start=self.uploaded)

    def take(self, number, offset, data):
        """Takes body bytes, less those that an earlier sending of the same request brought."""
        with self.changed:
            new = data[self.uploaded - self.request_start - offset :]
            if number == self.request_number and new:
                self.unread += new
                self.note(uploaded=self.uploaded + len(new), idle=False)

    def give(self, number, start, ready, most):
        """Reply bytes from `start`, or from where the last reply ended, as soon as `ready()`."""
        with self.changed:
            start = self.replied if start is None else start
            self.changed.wait_for(lambda: len(self.download) > start or ready(), timeout=2)
            data = bytes(self.download[start : start + most])
            if number == self.request_number:
                self.replied = start + len(data)
            return data


class HttpSessions:
    """Runs `converse(conversation)` on a thread for each session id.

    Replies hold at most `reply_size` bytes, in chunks of `chunk_size` if that is given, and carry
    `extra_headers`. `requests` collects the headers of every request.
    """

    def __init__(self, converse, reply_size=1 << 20, chunk_size=None, extra_headers=()):
        self.converse = converse
        self.reply_size, self.chunk_size, self.extra_headers = reply_size, chunk_size, extra_headers
        self.conversations = {}
        self.requests = []
        self.lock = threading.Lock()

    def conversation(self, session_id):
        def run():
            try:
                self.converse(new)
            finally:
                new.note(finished=True)

        with self.lock:
            if session_id not in self.conversations:
                new = self.conversations[session_id] = Conversation()
                threading.Thread(target=run, daemon=True).start()
            return self.conversations[session_id]

    def serve(self, connection):
        with connection.makefile("rb") as source:
            while self.serve_request(source, connection):
                pass

    def serve_request(self, source, connection):
        """Returns whether the connection stays open."""
        request_line, headers = read_head(source)
        self.requests.append(headers)
        session_id = headers["tv-session-id"] or headers["tv-session-id-from-client"]
        conversation = self.conversation(session_id)
        number = int(headers["tv-request-no"])
        conversation.begin_request(number)
        if "tv-eos" in headers:
            conversation.note(closed=True)
            return False

        offset, length = 0, int(headers["Content-Length"] or 0)
        while offset < length:
            data = source.read1(length - offset)
            if not data:
                return False
            conversation.take(number, offset, data)
            offset += len(data)

        lines = [f"tv-session-id: {session_id}", f"tv-response-no: {number}", *self.extra_headers]
        if "tv-request-post-bytes" in headers:
            lines.append(f"tv-POST-bytes: {conversation.uploaded}")
        is_get = request_line.startswith("GET")
        body = self.reply_body(conversation, number, headers, is_get)
        status = "410 Gone" if body is None else "200 OK"
        version = request_line.split()[-1]
        default = "keep-alive" if version == "HTTP/1.1" else "close"
        keep = (headers["Connection"] or default).lower() == "keep-alive"
        lines.append("Connection: " + ("Keep-Alive" if keep else "close"))
        connection.sendall(self.encode([f"{version} {status}", *lines], body or b""))
        return keep

    def reply_body(self, conversation, number, headers, is_get):
        """None when a GET finds that nothing more will ever come."""

        def ready():
            if "tv-request-post-bytes" in headers:
                return True
            return conversation.finished or (conversation.idle and not is_get)

        start = headers["tv-GET-bytes"]
        if start is None and "tv-flushed-post" not in headers:
            return b""
        finished = conversation.finished
        body = conversation.give(number, start and int(start), ready, self.reply_size)
        return None if is_get and finished and not body else body

    def encode(self, lines, body):
        if self.chunk_size:
            lines.append("Transfer-Encoding: chunked")
            chunks = [body[i : i + self.chunk_size] for i in range(0, len(body), self.chunk_size)]
            body = b"".join(b"%x\r\n%s\r\n" % (len(chunk), chunk) for chunk in [*chunks, b""])
        else:
            lines.append(f"Content-Length: {len(body)}")
        return "\r\n".join([*lines, "", ""]).encode() + body


def read_head(source):
    """The request line and the headers; EOFError unless they arrive whole."""
    request_line = source.readline()
    headers = http.client.HTTPMessage()
    while (line := source.readline()) != b"\r\n":
        if not line.endswith(b"\r\n"):
            raise EOFError
        name, _, value = line.decode().partition(":")
        headers[name] = value.strip()
    return request_line.decode(), headers
