"""Drives the log scanner through scan_driver, whose back-end writes down what it is told."""

import subprocess

from support.build import DRIVERS
from support.log_builder import S_LONG, VARCHAR, Column, Log, Table

FAILED, CORRUPT, OUTPUT_FAILED, BAD_POSITION, DONE = 1, 2, 3, 247, 253
END_OF_LOG, STOPPED, TRUNCATED, RENAMED = -100, -101, -102, -103
REPLICATION, TRANSLATION, LOG_TRANSFER, SYNCHRONIZATION = range(4)

ITEMS = Table(7, "items", [Column("id", S_LONG), Column("note", VARCHAR, 3000, True)], key=[0])


def inserted(number, note=None):
    """How the back-end shows an insert into ITEMS."""
    return f"Insert items new id={number},note=" + ("NULL" if note is None else f"'{note}'")


def new_log(*tables, **options):
    """A log that has started and knows the tables, and a connection to it."""
    log = Log(**options)
    log.startup()
    for table in tables or [ITEMS]:
        log.define(table)
    return log, log.connect(1)


class Scanner:
    """The settings are fields of the scan description."""

    def __init__(self, users=(), **settings):
        self.process = subprocess.Popen(
            [DRIVERS / "scan_driver"], stdin=subprocess.PIPE, stdout=subprocess.PIPE
        )
        self.events = []
        for name, value in [*settings.items(), *(("user", user) for user in users)]:
            self.command("set", name, int(value) if isinstance(value, bool) else value)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.communicate(timeout=120)
        assert self.process.returncode == 0

    def results(self, *words):
        self.process.stdin.write(" ".join(map(str, words)).encode() + b"\n")
        self.process.stdin.flush()
        for data in self.process.stdout:
            line = data[:-1].decode(errors="surrogateescape").replace("\x1f", "\n")
            kind, _, rest = line.partition(" ")
            if kind == "=":
                return tuple(map(int, rest.split()))
            self.events.append((kind, rest))
        raise AssertionError(f"scan_driver ended with {self.process.wait()}")

    def command(self, *words):
        return self.results(*words)[0]

    def open(self, start=0):
        return self.command("init") or self.command("start", start)

    def poll(self, start=0, stop=-1):
        return self.command("poll", start, stop)

    def run(self, start=0, stop=-1):
        """A whole scan. `code` is how its last step ended, and `result` the final outcome."""
        self.code = self.open(start) or self.poll(start, stop)
        self.result = self.command("fini", self.code)
        return self

    def lines(self, kind):
        return [text for which, text in self.events if which == kind]

    def calls(self, *names):
        return [call for call in self.lines("call") if not names or call.split()[0] in names]

    @property
    def delivered(self):
        """Commit positions and operations."""
        return [(int(line.split()[0]), line.partition(" ")[2]) for line in self.lines("out")]

    @property
    def output(self):
        return [operation for _, operation in self.delivered]

    def numbers(self, kind):
        """Of the errors (E), messages (M), log lines (L) or warnings (W)."""
        return [int(line.split()[0]) for line in self.lines(kind)]

    def texts(self, kind):
        return [line.partition(" ")[2] for line in self.lines(kind)]


def scan(start=0, stop=-1, **settings):
    with Scanner(**{"remove_rollback": True, **settings}) as scanner:
        return scanner.run(start, stop)
