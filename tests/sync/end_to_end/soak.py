"""Three remotes synchronize seeded random work with the test server for many rounds, while runs
break off: the client is killed in its upload, in the wait for the upload's commit, in the download
or while it applies the download; the connection is cut after a random number of bytes; or the
remote's own database server is killed. Clean rounds follow, and then:

- every change that a remote committed is on the server once, with the value of the last upload
  that carried it (the server keeps the last writer's row), and no other row is there;
- every remote holds what the server holds;
- each remote's database validates and its log translates.

Two remotes work on the same keys, and long values reach 200 KB.

    python3 -m sync.end_to_end.soak ROUNDS [SEED] [--minutes M]

Prints what the run met and checked; an assertion ends it at the first disagreement.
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

from support.build import EXAMPLES, run
from support.database import Servers, SqlError
from sync.end_to_end.sites import EVERY_COLUMNS, Hq, Keys, Remote, wait_for, work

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
SNAPSHOTS = {
    "every": "select " + ", ".join(_sampled(name) for name, _ in EVERY_COLUMNS)
    + " from every order by id",
    "parent": "select * from parent order by k",
}


def snapshot(remote):
    """Key -> digest of the row, for both tables of a remote; the keys carry the table's name."""
    rows = {}
    for table, sql in SNAPSHOTS.items():
        for row in remote.run(sql):
            rows[(table, row[0])] = hashlib.sha256(repr(row).encode()).hexdigest()
    return rows


class Site:
    """A remote, its own way to the server, and what the soak knows of it."""

    def __init__(self, root, hq, name, user, keys):
        self.proxy = CuttingProxy(hq.server.port)
        hq.port = self.proxy.port  # the remote's address names its own proxy
        self.remote = Remote(root, name, hq, user)
        self.name, self.user, self.keys = name, user, keys
        self.seen = {}  # the rows as the last run left them
        self.pending = {}  # the changes that no upload has brought to the server yet
        self.usual = (20_000, 0.5)  # bytes through the proxy and seconds of the last clean run


class Soak:
    def __init__(self, root, hq, generator):
        self.root, self.hq, self.generator = root, hq, generator
        shared = Keys(SHARED_KEYS)
        self.sites = [
            Site(root, hq, name, user, [Keys(OWN_KEYS * (i + 1))] + ([shared] if i < 2 else []))
            for i, (name, user) in enumerate((("a", "ada"), ("b", "bob"), ("c", "cy")))
        ]
        self.expected = {}  # the server's rows, by the rule that the last upload wins
        self.met = collections.Counter()
        self.met_lock = threading.Lock()

    def close(self):
        for site in self.sites:
            site.proxy.close()

    # ---- A round ----

    def round(self, moments):
        """Random work on each remote, then one run of each at once."""
        for site in self.sites:
            self.work(site)
        self.synchronize_all([next(moments) for _ in self.sites])

    def work(self, site):
        g, remote = self.generator, site.remote
        for keys in site.keys:
            work(remote, g, keys, g.randint(3, 12))
            if keys.mine and g.random() < 0.4:
                key, size = g.choice(sorted(keys.mine)), g.choice(LONG_SIZES)
                column = g.choice(["memo", "story", "picture"])
                value = f"repeat('{site.name}', {size})"
                if column == "picture":
                    value = f"cast({value} as long binary)"
                remote.run(f"update every set {column} = {value} where id = {key}; commit")
        now = snapshot(remote)
        for key in site.seen.keys() | now.keys():
            if site.seen.get(key) != now.get(key):
                site.pending[key] = now.get(key)  # None: deleted
        site.seen = now

    def synchronize_all(self, moments):
        """One run of each remote at the same time, each broken off as its moment says (None: a
        clean run). The server takes their uploads in some order; the last one wins."""
        uploads = len(self.hq.uploads())
        seeds = [self.generator.random() for _ in self.sites]
        threads = [threading.Thread(target=self.synchronize, args=(site, moment, random.Random(seed)))
                   for site, moment, seed in zip(self.sites, moments, seeds)]  # fmt: skip
        self.failures = []
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert not self.failures, self.failures[0]
        committed = [user for user, _ in self.hq.uploads()[uploads:]]
        by_user = {site.user: site for site in self.sites}
        for user in committed:
            # The server committed this run's upload, whether or not the client learnt of it.
            site = by_user[user]
            assert committed.count(user) == 1, committed
            self.expected.update(site.pending)
            site.pending = {}
        for site, moment in zip(self.sites, moments):
            if moment is None:
                assert not site.pending, (site.name, "a clean run left changes behind")
            else:
                self.met[f"{moment}: after the upload was committed"] += site.user in committed
            site.seen = snapshot(site.remote)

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
            shown = running.kill()
            self.hq.release(fault)
            with self.hq.server.fault_lock:
                self.hq.switches.faults.remove(fault)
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
        expected = {key: digest for key, digest in self.expected.items() if digest is not None}
        for site in self.sites:
            held = snapshot(site.remote)
            lost = sorted(expected.keys() - held.keys())
            extra = sorted(held.keys() - expected.keys())
            wrong = sorted(k for k in expected.keys() & held.keys() if expected[k] != held[k])
            assert not (lost or extra or wrong), (site.name, lost[:5], extra[:5], wrong[:5])
        full = [site.remote.rows() for site in self.sites]
        assert all(rows == full[0] for rows in full[1:]), "the remotes differ"
        server_keys = {("every", str(k)) for k in self.hq.keys("every")}
        server_keys |= {("parent", text_of(k)) for k in self.hq.keys("parent")}
        assert server_keys == expected.keys(), sorted(server_keys ^ expected.keys())[:5]
        self.same_names_on_the_server(full[0])
        for site in self.sites:
            parameters = site.remote.database.parameters
            run(EXAMPLES / "validate", "-q", parameters)
            script = self.root / f"{site.name}.sql"
            run(EXAMPLES / "translate_log", "--connect", parameters, "--quiet", script)
            assert script.stat().st_size > 0
        self.met["rows checked on each remote and the server"] = len(expected)
        self.met["changes uploaded"] = sum(n for _, n in self.hq.uploads())
        return len(expected)

    def same_names_on_the_server(self, rows):
        """A column of each row, as the server keeps it, against the remotes'."""
        names = {int(row[0]): row[13] for row in rows}
        for row in self.hq.store.rows(b"every"):
            text = text_of(row[13])
            assert names.get(row[0], "missing") == text, (row[0], text, names.get(row[0]))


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


def soak(root, rounds, seed, minutes=None, cycle=False):
    """Gives the rounds run, the rows checked and what the run met."""
    generator = random.Random(seed)
    deadline = None if minutes is None else time.monotonic() + minutes * 60
    with Hq(root) as hq:
        soaking = Soak(root, hq, generator)
        try:
            moments = moment_stream(generator, cycle)
            done = 0
            while done < rounds and (deadline is None or time.monotonic() < deadline):
                soaking.round(moments)
                done += 1
            checked = soaking.finish()
        finally:
            soaking.close()
        return done, checked, soaking.met


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("rounds", type=int)
    parser.add_argument("seed", type=int, nargs="?", default=1)
    parser.add_argument("--minutes", type=float, default=None, help="stop starting rounds after this")
    arguments = parser.parse_args()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="ss", dir="/tmp") as directory:
        root = Path(directory)
        (root / "servers").mkdir()
        servers = Servers(root / "servers")
        os.environ.update(servers.environment)
        try:
            done, checked, met = soak(root, arguments.rounds, arguments.seed, arguments.minutes)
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
