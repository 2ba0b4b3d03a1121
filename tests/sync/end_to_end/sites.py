"""Remote databases that synchronize through examples/synchronize with the test server.

    with Hq(tmp) as hq:                      # the test server, in this process
        a = Remote(tmp, "a", hq, "ada")      # a database of its own, subscribed to `p`
        work(a, random.Random(1), Keys(0), 20)
        a.synchronize()                      # the example program, in a process of its own
        assert hq.keys() == a.keys()

Each remote holds EVERY (a column of each type) and PARENT, both published in `p`, and a
subscription to `p` for each of its synchronization users. The server's store keeps what the
clients uploaded; faults make it cut, hold or fail chosen commands.
"""

import contextlib
import os
import re
import signal
import subprocess
import time
from dataclasses import dataclass

from peers.sync_server import Fault, Switches, SyncServer
from peers.web_servers import reverse_proxy
from support.build import EXAMPLES, run
from support.certificates import Authority
from support.database import Database, quote

SYNCHRONIZE = EXAMPLES / "synchronize"
PASSWORD = "pw"

# Every type a synchronized column can have, in this order; `id` is the key.
EVERY_COLUMNS = [
    ("id", "int"), ("flag", "bit null"), ("tiny", "tinyint null"), ("small", "smallint null"),
    ("big", "bigint null"), ("u_int", "unsigned int null"), ("u_small", "unsigned smallint null"),
    ("u_big", "unsigned bigint null"), ("amount", "numeric(20, 4) null"),
    ("price", "decimal(9, 2) null"), ("ratio", "float null"), ("weight", "double null"),
    ("code", "char(6) null"), ("name", "varchar(40) null"), ("memo", "long varchar null"),
    ("doc", "xml null"), ("initials", "nchar(3) null"), ("title", "nvarchar(20) null"),
    ("story", "long nvarchar null"), ("tag", "binary(4) null"), ("blob", "varbinary(20) null"),
    ("picture", "long binary null"), ("day", "date null"), ("clock", "time null"),
    ("moment", "timestamp null"), ("zoned", "timestamp with time zone null"),
    ("uuid", "uniqueidentifier null"), ("mask", "varbit(16) null"), ("bits", "long varbit null"),
]  # fmt: skip
SCHEMA = (
    "create table every("
    + ", ".join(f"{name} {kind}" for name, kind in EVERY_COLUMNS)
    + ", primary key(id));\n"
    "create table parent(k varchar(20) primary key, note varchar(40) null);\n"
)
LONG_SIZES = [0, 1, 65_534, 65_535, 65_536, 70_000]


@dataclass
class Transport:
    """How a client reaches the server: the connection type and the address options."""

    kind: str
    address: str
    switches: tuple = ()  # of the client's command line


class Hq:
    """The test server with its store, reached over `mode`: tcpip, http (through a real web server),
    tls or plain (no compression)."""

    def __init__(self, tmp, *faults, mode="tcpip", **switches):
        self.tmp, self.mode = tmp, mode
        self.switches = Switches(faults=[Fault.parse(f) for f in faults], **switches)
        self.stack = contextlib.ExitStack()

    def __enter__(self):
        identity = None
        if self.mode == "tls":
            authority = Authority(self.tmp)
            identity, self.trust = authority.issue("hq"), authority.certificate
        self.server = self.stack.enter_context(
            SyncServer(self.tmp / "hq.db", self.switches, self.mode == "http", identity)
        )
        self.store = self.server.store
        port = self.server.port
        if self.mode == "http":
            (self.tmp / "web").mkdir()
            port = self.stack.enter_context(reverse_proxy(self.tmp / "web", port))
        self.port = port
        return self

    def __exit__(self, *exc):
        self.stack.close()

    def transport(self):
        address = f"host=127.0.0.1;port={self.port}"
        if self.mode == "tls":
            return Transport("tls", f"{address};trusted_certificates={self.trust}")
        if self.mode == "http":
            return Transport("http", address)
        return Transport("tcpip", address, ("-hnc",) if self.mode == "plain" else ())

    def fault(self, text):
        """Adds a fault while the server runs."""
        fault = Fault.parse(text)
        with self.server.fault_lock:
            self.switches.faults.append(fault)
        return fault

    def release(self, fault):
        """Lets the commands that `fault` holds go on."""
        self.server.release(fault)

    def commands(self, *names, since=0):
        """(connection, name, handle, size) of the commands received, from index `since`."""
        with self.server.fault_lock:
            received = list(self.server.received[since:])
        return [r for r in received if not names or r[1] in names]

    def mark(self):
        with self.server.fault_lock:
            return len(self.server.received)

    def uploads(self):
        """(user, rows) of every upload the store committed, in order."""
        return [(user.decode(), rows) for _, user, rows, _, _ in self.store.notes("uploads")]

    def keys(self, table="every"):
        return sorted(row[0] for row in self.store.rows(table.encode()))


class Run:
    """What one run of the example program showed."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr
        self.statuses = [int(m[1]) for m in re.finditer(r"^status (\d+)", stdout, re.M)]
        self.text = stdout + stderr

    def end_codes(self):
        return [int(m[1]) for m in re.finditer(r"^status 112 .*exit code (-?\d+)", self.stdout, re.M)]

    def downloads(self):
        """(upserts, deletes) of each download applied."""
        found = re.finditer(r"^status 111 end download: (\d+) upserts, (\d+) deletes", self.stdout, re.M)
        return [(int(m[1]), int(m[2])) for m in found]

    def __repr__(self):
        return f"exit {self.returncode}\n{self.text}"


class Remote:
    """A remote database subscribed to `p` for each of `users` (subscription sub_USER), over the
    server's transport."""

    def __init__(self, tmp, name, hq, *users, tables="", publications=("p (table every, table parent)",),
                 address="", extra_sql=""):  # fmt: skip
        """`tables` come before the publications, `extra_sql` after the subscriptions; `address`
        adds to the transport's address. The users subscribe to the first publication."""
        self.name, self.hq, self.users = name, hq, users
        (tmp / name).mkdir()
        self.database = Database.create(tmp / name / f"{name}.db")
        transport = hq.transport()
        self.switches = transport.switches
        address = f"{transport.address};{address}".rstrip(";")
        definitions = [SCHEMA, tables] + [f"create publication {p};" for p in publications]
        subscribed = publications[0].split()[0]
        for user in users:
            definitions.append(f"create synchronization user {user} type {transport.kind} "
                               f"address {quote(address)};")  # fmt: skip
            definitions.append(
                f"create synchronization subscription sub_{user} to {subscribed} for {user};"
            )
            hq.store.set_user(user.encode(), PASSWORD.encode())
        self.database.run("\n".join(definitions) + extra_sql)

    def run(self, sql):
        return self.database.run(sql)

    def command(self, *options):
        return [SYNCHRONIZE, "-c", self.database.parameters, "-mp", PASSWORD, *self.switches,
                *options]  # fmt: skip

    def synchronize(self, *options, status=0, timeout=120):
        """One run of the example program; the exit code must be `status` (None: any)."""
        result = run(*self.command(*options), status=status, timeout=timeout)
        return Run(result.returncode, result.stdout, result.stderr)

    def start(self, *options):
        """The example program, running; see Running."""
        return Running(self.command(*options))

    def rows(self, table="every"):
        order = "id" if table == "every" else "k"
        return self.run(f"select * from {table} order by {order}")

    def keys(self):
        return [int(row[0]) for row in self.rows()]


class Running:
    """The example program while it runs: kill it, stop it as a host would, or wait for it."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, errors="replace")  # fmt: skip

    def kill(self):
        self.process.kill()
        return self.wait()

    def stop(self):
        """Ctrl-C: the example's message pump answers 0."""
        self.process.send_signal(signal.SIGINT)
        return self.wait()

    def wait(self, timeout=120):
        stdout, stderr = self.process.communicate(timeout=timeout)
        return Run(self.process.returncode, stdout, stderr)


def wait_for(condition, what, seconds=60):
    """Waits for an event of another process (not a duration: the test goes on when it comes)."""
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"no {what}"
        time.sleep(0.01)


# ---- Random work ----


def literal(text):
    return "'" + text.replace("'", "''") + "'"


def long_text(generator, letter):
    return "repeat(" + literal(letter) + f", {generator.choice(LONG_SIZES)})"


def bit_text(generator, length):
    """`length` random binary digits."""
    return format(generator.getrandbits(length), f"0{length}b") if length else ""


def every_values(generator, key):
    """A row of EVERY as SQL expressions, each column NULL now and then."""
    g = generator
    values = [
        str(key), str(g.randint(0, 1)), str(g.randint(0, 255)), str(g.randint(-32768, 32767)),
        str(g.randint(-(2**63), 2**63 - 1)), str(g.randint(0, 2**32 - 1)), str(g.randint(0, 65535)),
        str(g.randint(0, 2**64 - 1)), f"{g.randint(-(10**15), 10**15)}.{g.randint(0, 9999):04}",
        f"{g.randint(-9999999, 9999999)}.{g.randint(0, 99):02}", str(g.randint(-1000, 1000) / 4),
        repr(g.uniform(-1e9, 1e9)), literal(g.choice(["ab", "", "x y z", "it's"])),
        literal(g.choice(["caf\u00e9", "", "a" * 40, "x'y", "\\"])), long_text(g, "m"),
        literal("<a>" + str(g.randint(0, 999)) + "</a>"), literal(g.choice(["\u00e5\u00e6", "ab"])),
        literal(g.choice(["\u20ac uro", "n\u00e5", ""])), long_text(g, "\u00e9"),
        "0x" + os.urandom(4).hex(), "0x" + bytes(g.randrange(256) for _ in range(g.randint(0, 20))).hex(),
        "cast(" + long_text(g, "p") + " as long binary)",
        f"'{g.randint(1, 9999):04}-{g.randint(1, 12):02}-{g.randint(1, 28):02}'",
        f"'{g.randint(0, 23):02}:{g.randint(0, 59):02}:{g.randint(0, 59):02}.{g.randint(0, 999999):06}'",
        f"'2026-{g.randint(1, 12):02}-{g.randint(1, 28):02} {g.randint(0, 23):02}:{g.randint(0, 59):02}"
        f":{g.randint(0, 59):02}.{g.randint(0, 999999):06}'",
        f"'2026-06-{g.randint(1, 28):02} 10:{g.randint(0, 59):02}:00 {g.choice(['+', '-'])}0{g.randint(0, 9)}:30'",
        "newid()", literal(bit_text(g, g.randint(0, 16))), literal(bit_text(g, g.choice([0, 9, 70_000]))),
    ]  # fmt: skip
    return [v if i == 0 or g.random() > 0.15 else "null" for i, v in enumerate(values)]


class Keys:
    """The keys that one remote may touch, from a range of its own."""

    def __init__(self, start):
        self.next, self.mine = start, set()

    def add_new(self):
        self.next += 1
        self.mine.add(self.next)
        return self.next


def work(remote, generator, keys, count):
    """`count` random inserts, updates (also of the key) and deletes of EVERY, and a few of PARENT,
    committed in small groups."""
    sql, _ = planned_work(remote.name, generator, keys, count)
    remote.run(sql)


def planned_work(name, generator, keys, count):
    """The SQL of `work` for the remote `name`, and the rows that it touches: ("every", id) and
    ("parent", k), as text."""
    names = ", ".join(column for column, _ in EVERY_COLUMNS)
    statements, touched = [], set()
    for _ in range(count):
        choice = generator.random()
        if choice < 0.5 or not keys.mine:
            key = keys.add_new()
            values = ", ".join(every_values(generator, key))
            statements.append(f"insert into every({names}) values ({values})")
            touched.add(("every", str(key)))
        elif choice < 0.75:
            key = generator.choice(sorted(keys.mine))
            touched.add(("every", str(key)))
            fresh = every_values(generator, key)
            chosen = generator.sample(range(1, len(EVERY_COLUMNS)), 4)
            sets = ", ".join(f"{EVERY_COLUMNS[i][0]} = {fresh[i]}" for i in chosen)
            statements.append(f"update every set {sets} where id = {key}")
        elif choice < 0.82:
            old = generator.choice(sorted(keys.mine))
            keys.mine.discard(old)
            new = keys.add_new()
            statements.append(f"update every set id = {new} where id = {old}")
            touched |= {("every", str(old)), ("every", str(new))}
        elif choice < 0.92:
            key = generator.choice(sorted(keys.mine))
            keys.mine.discard(key)
            statements.append(f"delete from every where id = {key}")
            touched.add(("every", str(key)))
        else:
            k = f"{name}{generator.randint(0, 5)}"
            touched.add(("parent", k))
            statements.append(f"insert into parent on existing update values ({literal(k)}, "
                              f"{literal(str(generator.random()))})")  # fmt: skip
        if generator.random() < 0.3:
            statements.append("commit")
    statements.append("commit")
    return ";\n".join(statements), touched
