"""Three remotes synchronize seeded random work with the test server for many rounds, while runs
break off: the client is killed in its upload, in the wait for the upload's commit, in the download
or while it applies the download; the connection is cut after a random number of bytes; or the
remote's own database server is killed. Clean rounds follow, and then:

- every change that a remote committed is on the server once, with the value of the last upload
  that carried it (the server keeps the last writer's row), and no other row is there;
- every remote holds what the server holds;
- each remote's database validates and its log translates.

Two remotes work on the same keys, and long values reach 200 KB.

Each round checks only the rows that it changed, so that a round costs the same late in a long run:
the rows that the server changed are exactly those that the committed uploads touched, as the last
writer left them, and after a clean run a remote holds every row that the server changed before the
round. A row lost or applied twice shows in the round that does it, or at the latest at the end.

    python3 -m sync.end_to_end.soak ROUNDS [SEED] [--minutes M] [--plant lose|double|unsent]

Prints what the run met and checked; an assertion ends it at the first disagreement. --plant puts
a fault in the test server's store, which must end the run so.
"""

import argparse
import collections
import contextlib
import hashlib
import os
import random
import signal
import socket
import sys
import tempfile
import threading
import time
from pathlib import Path

from peers.sync_server.schema import from_sql
from peers.sync_server.store import quote
from support.build import EXAMPLES, run
from support.database import Servers, SqlError
from sync.end_to_end.planted import Plant
from sync.end_to_end.sites import (
    EVERY_COLUMNS,
    Hq,
    Keys,
    Remote,
    literal,
    planned_work,
    wait_for,
)

# How a run may break off. Each is a function of the Soak below, `break_<name>`.
MOMENTS = [
    "killed in the upload",
    "killed in the wait",
    "killed in the download",
    "killed at a random moment",
    "connection cut",
    "database server killed",
]
LONG_SIZES = [100_001, 150_000, 200_000]
SHARED_KEYS = 0  # the range that the first two remotes share
OWN_KEYS = 10_000_000  # each remote's own range starts at a multiple of this


class CuttingProxy:
    """Passes the remotes' connections through to the server; once armed with a budget, it cuts
    every connection when that many bytes have passed through it, both ways counted."""

    def __init__(self, port):
        self.target = ("127.0.0.1", port)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.budget = None  # bytes left before the cut; None: never cut
        self.passed = 0  # bytes passed since the last arm()
        self.cuts = 0
        self.sockets = set()
        threading.Thread(target=self._accept, daemon=True).start()

    def arm(self, budget):
        with self.lock:
            self.budget, self.passed = budget, 0

    def disarm(self):
        with self.lock:
            self.budget = None
            return self.passed

    def close(self):
        self.listener.close()
        with self.lock:
            for sock in list(self.sockets):
                self._shut(sock)

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.target)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.sockets |= {client, server}
            for source, sink in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(source, sink), daemon=True).start()

    def _pump(self, source, sink):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            with self.lock:
                cut = self.budget is not None and len(data) >= self.budget
                if data and not cut:
                    self.passed += len(data)
                    if self.budget is not None:
                        self.budget -= len(data)
                elif cut:
                    data = data[: self.budget]
                    self.passed += len(data)
                    self.budget, self.cuts = 0, self.cuts + 1
            with contextlib.suppress(OSError):
                if data:
                    sink.sendall(data)
            if not data or cut:
                with self.lock:
                    self._shut(source)
                    self._shut(sink)
                return

    def _shut(self, sock):
        with contextlib.suppress(OSError):
            sock.shutdown(socket.SHUT_RDWR)
        sock.close()
        self.sockets.discard(sock)


def _sampled(name):
    """A long value of the work is a letter repeated, so its length and ends stand for it."""
    if name not in SAMPLED:
        return name
    return f"length({name}), substr({name}, 1, 16), substr({name}, length({name}) - 15, 16)"


SAMPLED = ("memo", "story", "picture")
TABLES = {  # table -> (the columns read, its key, the column compared on the server)
    "every": (", ".join(_sampled(name) for name, _ in EVERY_COLUMNS), "id", 13),
    "parent": ("*", "k", 1),
}
BATCH = 500  # keys read in one statement


class Held(collections.namedtuple("Held", "digest name")):
    """A row as the soak knows it: a digest of all of it, and the column that the server's rows are
    compared by."""


def snapshot(remote, keys=None):
    """(table, key) -> Held, for the rows of both tables of a remote: all of them, or those of
    `keys` that it holds. Keys are text."""
    rows = {}
    for table, (columns, key, compared) in TABLES.items():
        select = f"select {columns} from {table}"
        if keys is None:
            batches = [select + f" order by {key}"]
        else:
            wanted = sorted(k if table == "every" else literal(k) for t, k in keys if t == table)
            batches = [f"{select} where {key} in ({', '.join(wanted[i : i + BATCH])})"
                       for i in range(0, len(wanted), BATCH)]  # fmt: skip
        for sql in batches:
            for row in remote.run(sql):
                digest = hashlib.sha256(repr(row).encode()).hexdigest()
                rows[(table, row[0])] = Held(digest, row[compared])
    return rows


class Site:
    """A remote, its own way to the server, and what the soak knows of it."""

    def __init__(self, root, hq, name, user, keys):
        self.proxy = CuttingProxy(hq.server.port)
        hq.port = self.proxy.port  # the remote's address names its own proxy
        self.remote = Remote(root, name, hq, user)
        self.name, self.user, self.keys = name, user, keys
        self.pending = {}  # the changes that no upload has brought to the server yet
        self.touched = set()  # the rows that the work touched since the last upload committed
        self.unchecked = set()  # the rows changed on the server since this remote last showed them
        self.usual = (20_000, 0.5)  # bytes through the proxy and seconds of the last clean run
        self.held = None  # the command that the server held when this round's client was killed


class Soak:
    """Each round follows the rows that it changed: the server must have changed exactly the rows
    that the committed uploads carried, and a remote whose run was clean must show every row that
    the server changed before the round. The end compares everything once."""

    def __init__(self, root, hq, generator, plant=None):
        self.root, self.hq, self.generator = root, hq, generator
        shared = Keys(SHARED_KEYS)
        self.sites = [
            Site(root, hq, name, user, [Keys(OWN_KEYS * (i + 1))] + ([shared] if i < 2 else []))
            for i, (name, user) in enumerate((("a", "ada"), ("b", "bob"), ("c", "cy")))
        ]
        self.expected = {}  # the server's rows, by the rule that the last upload wins
        self.met = collections.Counter()
        self.met_lock = threading.Lock()
        self.since = self.mark()
        self.plant = plant
        if plant:
            plant.install(hq.store)

    def mark(self):
        """The server's stamp and the count of the uploads that it committed, at one moment: each
        round takes what came after the mark before it."""
        store = self.hq.store
        with store.lock:
            return store.now(), len(store.notes("uploads"))

    def close(self):
        for site in self.sites:
            site.proxy.close()
        if self.plant:
            self.plant.remove()

    # ---- A round ----

    def round(self, moments):
        """Random work on each remote, then one run of each at once."""
        for site in self.sites:
            self.work(site)
        self.synchronize_all([next(moments) for _ in self.sites])

    def work(self, site):
        """The work, and the changes that it made: the rows it touched, as they were before and
        after it."""
        g, remote = self.generator, site.remote
        statements, touched = [], set()
        for keys in site.keys:
            sql, rows = planned_work(site.name, g, keys, g.randint(3, 12))
            statements.append(sql)
            touched |= rows
            if keys.mine and g.random() < 0.4:
                key, size = g.choice(sorted(keys.mine)), g.choice(LONG_SIZES)
                column = g.choice(["memo", "story", "picture"])
                value = f"repeat('{site.name}', {size})"
                if column == "picture":
                    value = f"cast({value} as long binary)"
                statements.append(f"update every set {column} = {value} where id = {key}; commit")
                touched.add(("every", str(key)))
        before = snapshot(remote, touched)
        for sql in statements:
            remote.run(sql)
        after = snapshot(remote, touched)
        for key in touched:
            if before.get(key) != after.get(key):
                site.pending[key] = after.get(key)  # None: deleted
        site.touched |= touched

    def synchronize_all(self, moments):
        """One run of each remote at the same time, each broken off as its moment says (None: a
        clean run). The server takes their uploads in some order; the last one wins."""
        seeds = [self.generator.random() for _ in self.sites]
        threads = [threading.Thread(target=self.synchronize, args=(site, moment, random.Random(seed)))
                   for site, moment, seed in zip(self.sites, moments, seeds)]  # fmt: skip
        self.failures = []
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert not self.failures, self.failures[0]
        self.hq.server.quiet()  # a killed client's upload that the server went on with counts here
        (since, uploads), (until, upto) = self.since, self.mark()
        self.since = (until, upto)
        committed = [user for user, _ in self.hq.uploads()[uploads:upto]]
        by_user = {site.user: site for site in self.sites}
        carried, touched = {}, set()  # what the committed uploads carried, in their order
        for user in committed:
            # The server committed this run's upload, whether or not the client learnt of it.
            site = by_user[user]
            assert committed.count(user) == 1, committed
            carried.update(site.pending)
            touched |= site.touched
            site.pending, site.touched = {}, set()
        self.expected.update(carried)
        for site, moment in zip(self.sites, moments):
            if moment is None:
                assert not site.pending, (site.name, "a clean run left changes behind")
            else:
                self.met[f"{moment}: after the upload was committed"] += site.user in committed
                held_back = site.held == "END_TRANSACTION" and site.user in committed
                assert not held_back, (site.name, "an upload held back from the server was applied")
            site.held = None
        self.check_the_server(since, until, carried, touched)
        for site, moment in zip(self.sites, moments):
            if moment is None:
                self.check_the_download(site, site.unchecked - touched)
                site.unchecked = set()
            site.unchecked |= touched

    def check_the_server(self, since, until, carried, touched):
        """The rows that the server changed in this round are those that the committed uploads
        touched; each of those that they changed is there, and each is as the model says."""
        changed = server_rows(self.hq.store, since, until)
        # An upload may leave out a row that it inserted and deleted again.
        lost = sorted(k for k, held in carried.items() if k not in changed
                      and (held is not None or live_on_the_server(self.hq.store, k)))  # fmt: skip
        assert not lost, ("lost on the server: changes committed and not applied", lost[:5])
        doubled = sorted(changed.keys() - touched)
        assert not doubled, ("changed on the server by no upload of the round", doubled[:5])
        wrong = sorted(k for k, name in changed.items()
                       if name != getattr(self.expected.get(k), "name", DELETED))  # fmt: skip
        assert not wrong, ("not as the last upload left it on the server", wrong[:5])
        self.note("rows checked on the server in the rounds", len(changed))

    def check_the_download(self, site, rows):
        """After a clean run a remote holds `rows`, which the server changed before the round and
        nothing touched in it, as the model does."""
        held = snapshot(site.remote, rows)
        wrong = sorted(k for k in rows if held.get(k) != self.expected.get(k))
        assert not wrong, (site.name, "not as the server's rows after a clean run", wrong[:5])
        self.note("rows checked on the remotes in the rounds", len(rows))

    def synchronize(self, site, moment, generator):
        try:
            started = time.monotonic()
            if moment is None:
                shown = site.remote.synchronize(status=None)
                assert shown.returncode == 0, shown
                site.usual = (site.proxy.disarm(), time.monotonic() - started)
            else:
                shown = getattr(self, "break_" + moment.replace(" ", "_"))(site, generator)
                site.proxy.disarm()
                self.note(f"{moment}: exit {'0' if shown.returncode == 0 else 'not 0'}")
                self.note("runs broken off")
            assert "Sanitizer:" not in shown.text and "runtime error:" not in shown.text, shown
        except BaseException as failure:  # noqa: BLE001 - seen by synchronize_all
            self.failures.append(failure)

    def note(self, what, count=1):
        with self.met_lock:
            self.met[what] += count

    # ---- How a run breaks off ----

    def killed_at(self, site, fault_text):
        fault = self.hq.fault(f"{fault_text},user={site.user}")
        running = site.remote.start()
        try:
            wait_for(lambda: fault.holding or running.process.poll() is not None,
                     f"the server holding {fault.command}")  # fmt: skip
        finally:
            # The hold ends when the server sees the client go. Released earlier, as soon as the
            # client had exited, it let the commands that the client had sent take effect, and a
            # kill in the upload would commit it.
            shown = running.kill()
            with self.hq.server.fault_lock:
                self.hq.switches.faults.remove(fault)
        site.held = fault.command if fault.holding else None
        self.note(f"{fault_text.split(',')[0]} held and the client killed", bool(fault.holding))
        return shown

    def break_killed_in_the_upload(self, site, generator):
        return self.killed_at(site, "END_TRANSACTION,hold")

    def break_killed_in_the_wait(self, site, generator):
        return self.killed_at(site, "DO_APPLY_UPLOAD,hold_after")

    def break_killed_in_the_download(self, site, generator):
        return self.killed_at(site, f"DO_GENERATE_DOWNLOAD,hold_reply,size={generator.randint(1, 400)}")

    def break_killed_at_a_random_moment(self, site, generator):
        running = site.remote.start()
        time.sleep(generator.uniform(0, site.usual[1]))
        return running.kill()

    def break_connection_cut(self, site, generator):
        site.proxy.arm(generator.randint(0, max(site.usual[0], 1)))
        cuts = site.proxy.cuts
        shown = site.remote.synchronize(status=None)
        self.note("connections cut", site.proxy.cuts - cuts)
        return shown

    def break_database_server_killed(self, site, generator):
        with site.remote.database.connect() as connection:
            server = int(connection.value("select property('ProcessID')"))
            running = site.remote.start()
            time.sleep(generator.uniform(0, site.usual[1]))
            os.kill(server, signal.SIGKILL)
            shown = running.wait()
            with contextlib.suppress(SqlError, AssertionError, OSError):
                connection.kill()
        wait_until_gone(server)
        return shown

    # ---- The end ----

    def finish(self):
        """Clean rounds until every remote has everything; then the checks. Gives what was checked."""
        for _ in range(2):
            self.synchronize_all([None] * len(self.sites))
        return self.check()

    def check(self):
        expected = {key: held for key, held in self.expected.items() if held is not None}
        for site in self.sites:
            held = snapshot(site.remote)
            lost = sorted(expected.keys() - held.keys())
            extra = sorted(held.keys() - expected.keys())
            wrong = sorted(k for k in expected.keys() & held.keys() if expected[k] != held[k])
            assert not (lost or extra or wrong), (site.name, lost[:5], extra[:5], wrong[:5])
        self.same_on_every_remote(expected.keys())
        server = {k: name for k, name in server_rows(self.hq.store, 0).items() if name != DELETED}
        assert server.keys() == expected.keys(), sorted(server.keys() ^ expected.keys())[:5]
        wrong = sorted(k for k, name in server.items() if name != expected[k].name)
        assert not wrong, ("not as the remotes hold it on the server", wrong[:5])
        for site in self.sites:
            parameters = site.remote.database.parameters
            run(EXAMPLES / "validate", "-q", parameters)
            script = self.root / f"{site.name}.sql"
            run(EXAMPLES / "translate_log", "--connect", parameters, "--quiet", script)
            assert script.stat().st_size > 0
            script.unlink()
        self.met["rows checked on each remote and the server"] = len(expected)
        self.met["changes uploaded"] = sum(n for _, n in self.hq.uploads())
        return len(expected)

    def same_on_every_remote(self, keys):
        """Every column of the rows of `keys` alike on every remote, read a few rows at a time:
        long values run to hundreds of kilobytes."""
        for table, (_, key, _) in TABLES.items():
            wanted = sorted(k if table == "every" else literal(k) for t, k in keys if t == table)
            for i in range(0, len(wanted), 40):
                sql = f"select * from {table} where {key} in ({', '.join(wanted[i : i + 40])})"
                first, *others = [site.remote.run(sql + f" order by {key}") for site in self.sites]
                assert all(rows == first for rows in others), ("the remotes differ", wanted[i])


DELETED = "(deleted)"  # what server_rows gives for a row deleted on the server


def server_rows(store, since, until=1 << 62):
    """(table, key) -> the compared column, or DELETED, of each row that the server's store changed
    after the stamp `since` and not after `until` (0 and the default: every row it holds)."""
    rows = {}
    for table, (_, _, compared) in TABLES.items():
        described = store.table(table.encode())
        if described is None:
            continue
        key, column = (described.row_columns[i] for i in (0, compared))
        with store.lock:
            found = store.db.execute(
                f'select {quote(key.name)}, {quote(column.name)}, "sync$deleted" from {table} '
                'where "sync$stamp" > ? and "sync$stamp" <= ?', (since, until)
            ).fetchall()  # fmt: skip
        for k, value, deleted in found:
            value = DELETED if deleted else text_of(from_sql(column.domain, value))
            rows[(table, str(text_of(from_sql(key.domain, k))))] = value
    return rows


def live_on_the_server(store, key):
    table, value = key
    if table == "parent":
        return any(text_of(row[0]) == value for row in store.rows(b"parent"))
    with store.lock:
        found = store.db.execute('select "sync$deleted" from every where id = ?', (int(value),))
        found = found.fetchone()
    return found is not None and not found[0]


def text_of(value):
    """A text as the server's store gives it back."""
    return value.decode() if isinstance(value, bytes) else value


def wait_until_gone(process):
    """A killed server lets go of its socket and the database's files in no certain order."""
    while True:
        try:
            if not os.listdir(f"/proc/{process}/fd"):
                return
        except OSError:
            return
        time.sleep(0.005)


def moment_stream(generator, cycle):
    """The moment of each run: with `cycle`, every moment and a clean run in turn; else a clean
    run half the time and a random moment otherwise."""
    turn = 0
    while True:
        if cycle:
            yield ([None] + MOMENTS)[turn % (len(MOMENTS) + 1)]
            turn += 1
        else:
            yield None if generator.random() < 0.5 else generator.choice(MOMENTS)


def pace(ends):
    """Rounds a minute between the first and the last of these moments."""
    return 60 * (len(ends) - 1) / max(ends[-1] - ends[0], 1e-9)


def soak(root, rounds, seed, minutes=None, cycle=False, plant=None):
    """Gives the rounds run, the rows checked and what the run met. `plant`: a Plant to install in
    the server's store."""
    generator = random.Random(seed)
    deadline = None if minutes is None else time.monotonic() + minutes * 60
    with Hq(root) as hq:
        soaking = Soak(root, hq, generator, plant)
        try:
            moments = moment_stream(generator, cycle)
            ends = [time.monotonic()]  # when each round ended, after when the first began
            while len(ends) <= rounds and (deadline is None or ends[-1] < deadline):
                soaking.round(moments)
                ends.append(time.monotonic())
                if (len(ends) - 1) % 50 == 0:
                    print(f"round {len(ends) - 1}: {pace(ends[-51:]):.1f} rounds a minute",
                          file=sys.stderr, flush=True)  # fmt: skip
            done = len(ends) - 1
            tenth = max(done // 10, 1) + 1
            soaking.met["rounds a minute, the first tenth"] = round(pace(ends[:tenth]), 1)
            soaking.met["rounds a minute, the last tenth"] = round(pace(ends[-tenth:]), 1)
            checked = soaking.finish()
        finally:
            soaking.close()
        return done, checked, soaking.met


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("rounds", type=int)
    parser.add_argument("seed", type=int, nargs="?", default=1)
    parser.add_argument("--minutes", type=float, default=None, help="stop starting rounds after this")
    parser.add_argument("--plant", choices=Plant.KINDS, help="a fault of the server to be caught")
    arguments = parser.parse_args()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="ss", dir="/tmp") as directory:
        root = Path(directory)
        (root / "servers").mkdir()
        servers = Servers(root / "servers")
        os.environ.update(servers.environment)
        try:
            plant = arguments.plant and Plant(arguments.plant, OWN_KEYS)
            done, checked, met = soak(root, arguments.rounds, arguments.seed, arguments.minutes,
                                      plant=plant)  # fmt: skip
        finally:
            servers.finish()
    seconds = time.monotonic() - started
    print(f"seed {arguments.seed}: {done} rounds of 3 remotes in {seconds:.0f} s; "
          f"{checked} rows checked on every remote and the server, none lost or doubled")  # fmt: skip
    for name, count in sorted(met.items()):
        print(f"  {name}: {count}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
