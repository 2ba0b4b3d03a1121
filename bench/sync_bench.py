"""Synchronizing a million rows through examples/synchronize, against a peer that replays the
answers of the test server, so that the server's own work is not timed.

Each case is first run once against the test server, untimed, with its answers recorded; every
timed round then restores the remote database to the state it had before that run and
synchronizes it against a replay of the recording (peers.sync_server.replay), which checks that
the client sends the recorded commands in the recorded order.

- Upload: one synchronization that uploads 1,000,000 inserted rows (integer key, two varchars, a
  numeric, an integer and a timestamp) and downloads nothing (-uo: the test server would send a
  first synchronization every row it holds, the uploaded ones too), against
  `sqlite3 .dump | gzip -6` of a SQLite database that holds the same rows. The row under it is the
  client's peak memory in one more run whose growable cache may not pass 16 MiB (-cm 16M); the
  cache's default maximum is a share of the physical memory, which the upload row's figure shows.
- Download: one synchronization of a remote whose table is empty, which downloads and applies
  those rows, against `sqlite3 .import` of the same rows from a CSV file into an empty table. The
  row under it is the database server's peak memory, which the client's does not include: the
  download is one transaction, so that is where a cost that grows with a transaction shows. The
  row after that is the client's peak memory with -cm 16M, as for the upload.
- Empty synchronization: nothing to upload or download, of the remote that downloaded the rows
  and synchronized once since (the first synchronization after a download scans the log that the
  download wrote; it has a row of its own). Its wall time is set against the same client's ping
  (-pi) of the same peer, a run that starts the database server, reads the definitions, connects
  and closes; and against its own time up to the end-of-synchronization status, which the worker
  reports as its last step: what comes after it is the idle tail, if any, of the run (a sleep or
  a poll interval waited out at its end: the liveness thread's, a schedule's, the message pump's).
  The same for the ping, up to its disconnected status. Each round begins with the restored files
  on disk, so that the first sync of the run does not flush the copy.

The rows under the upload, the empty synchronization and the first synchronization after the
download give the database server's peak memory in their runs as well.

SYNC_BENCH_MILLIONS=n runs it with n million rows, in thousandths of a million: 0.05, 0.5 or 2,
say.
"""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
from contextlib import closing
from pathlib import Path

from compare import Measure, measure, report, report_memory, restore_folder, wait_for_exit
from peers.sync_server import Switches, SyncServer
from peers.sync_server.replay import Replay
from support.build import EXAMPLES
from support.database import Database, Servers, quote


def size(millions):
    """The rows that SYNC_BENCH_MILLIONS asks for, which come in BLOCKS of 10**DIGITS: as large
    as the number allows, up to 100,000."""
    try:
        rows = float(millions) * 10**6
    except ValueError:
        rows = 0
    if not 1000 <= rows <= 10**9 or abs(rows - round(rows, -3)) > 1e-3:
        sys.exit(f"SYNC_BENCH_MILLIONS={millions}: give the rows in millions, a positive multiple"
                 " of 0.001 (0.05, 0.5 or 2, say)")  # fmt: skip
    rows = round(rows, -3)
    digits = next(n for n in (5, 4, 3) if rows % 10**n == 0)
    return int(rows), digits, int(rows) // 10**digits


ROWS, DIGITS, BLOCKS = size(os.environ.get("SYNC_BENCH_MILLIONS", "1"))
PASSWORD = "pw"
TABLE = ("create table orders(id int primary key, customer varchar(40) not null,"
         " city varchar(30) null, amount numeric(12, 2) not null, quantity int not null,"
         " placed timestamp not null)")  # fmt: skip
SQLITE_TABLE = ("create table orders(id integer primary key, customer text not null,"
                " city text, amount numeric not null, quantity integer not null,"
                " placed text not null)")  # fmt: skip
SMALL_CACHE = ("-cm", "16M")  # the growable cache's maximum, for the memory rows
FIRST_PLACED = 1767225600  # 2026-01-01 00:00:00 UTC, as in FILL
# The same rows in the remote database's SQL and in SQLite's.
FILL = f"""
create table digits(d int);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table blocks(b int);
insert into blocks values {", ".join(f"({b})" for b in range(BLOCKS))};
insert into orders select k, 'customer ' || (k * 7919 % 100000), 'city ' || (k % 97),
  (k * 37 % 1000000) / 100.0, k % 50 + 1, dateadd(second, k, '2026-01-01 00:00:00') from (
  select blocks.b * {10**DIGITS} + {" + ".join(f"d{n}.d * {10**n}" for n in range(DIGITS))} as k
  from blocks, {", ".join(f"digits d{n}" for n in range(DIGITS))}) numbers order by k;
drop table digits;
drop table blocks;
"""


def sqlite_row(k):
    cents = k * 37 % 1000000
    placed = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(FIRST_PLACED + k))
    amount = f"{cents // 100}.{cents % 100:02}"
    return k, f"customer {k * 7919 % 100000}", f"city {k % 97}", amount, k % 50 + 1, placed


class Remote:
    """A remote database in a folder of its own, subscribed to `p` for `user`, and a copy of its
    files to go back to."""

    def __init__(self, root, user, port, servers):
        self.folder, self.user, self.servers = root / user, user, servers
        self.folder.mkdir()
        self.database = Database.create(self.folder / f"{user}.db")
        self.database.run(
            f"{TABLE}; create publication p (table orders);"
            f"create synchronization user {user} type tcpip address 'host=127.0.0.1;port={port}';"
            f"create synchronization subscription sub_{user} to p for {user}"
        )

    def command(self, port, *options):
        address = quote(f"host=127.0.0.1;port={port}")
        return [EXAMPLES / "synchronize", "-c", self.database.parameters, "-mp", PASSWORD,
                "-e", f"adr={address}", *options]  # fmt: skip

    def settle(self):
        """Waits until the database server has stopped, so that its files may be copied."""
        wait_for_exit(self.servers.processes)

    def keep(self, name):
        self.settle()
        shutil.copytree(self.folder, self.folder.with_name(f"{self.user}.{name}"))

    def restore(self, name):
        self.settle()
        restore_folder(self.folder.with_name(f"{self.user}.{name}"), self.folder)

    def count(self):
        return int(self.database.value("select count(*) from orders"))


def synchronize(command):
    shown = subprocess.run(command, capture_output=True, text=True, check=False)
    assert shown.returncode == 0, shown
    return shown.stdout


def recorded(directory, name, remote, *options):
    """Runs one synchronization against the test server, recording its answers; the recording."""
    recording = directory / f"{name}.recording"
    with SyncServer(directory / "hq.db", Switches(record=str(recording))) as server:
        server.store.set_user(remote.user.encode(), PASSWORD.encode())
        shown = synchronize(remote.command(server.port, *options))
    return recording, shown


def replayed(directory, recording, remote, before, *options, rounds=3):
    """Times the client against a replay of `recording`, restoring the remote before each round;
    the peak memory of the database server is its watched_mib."""
    with SyncServer(directory / "replay.db", script=Replay(recording)) as server:
        command = remote.command(server.port, *options)
        return measure(command, rounds, before=before, watch=remote.servers.processes,
                       stderr=subprocess.DEVNULL)  # fmt: skip


def until_last_status(directory, recording, remote, before, last, *options, rounds=5):
    """The mean wall time of runs against a replay of `recording`, and the mean time from their
    start to their last status line, which begins with `last`. Means, since where the work ends
    within a pump call varies from run to run."""
    walls, ends = [], []
    with SyncServer(directory / "replay.db", script=Replay(recording)) as server:
        for _ in range(rounds):
            before()
            start = time.perf_counter()
            with subprocess.Popen(remote.command(server.port, *options), stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True) as run:  # fmt: skip
                ended = [time.perf_counter() - start
                         for line in run.stdout if line.startswith(last)]  # fmt: skip
            walls.append(time.perf_counter() - start)
            assert run.returncode == 0 and len(ended) == 1, run.returncode
            ends.append(ended[0])
    return Measure(sum(walls) / rounds), Measure(sum(ends) / rounds)


with tempfile.TemporaryDirectory(dir="/var/tmp") as name:
    directory = Path(name)
    servers = Servers(directory)
    os.environ.update(servers.environment)  # our database servers apart from any other

    # The remotes, their recordings and the copies to go back to (untimed). Each run names the
    # server's port on its command line.
    east = Remote(directory, "east", 0, servers)
    west = Remote(directory, "west", 0, servers)
    east.database.run(FILL)
    east.keep("filled")
    west.keep("empty")
    upload, shown = recorded(directory, "upload", east, "-uo")
    assert "status 109 upload acknowledged: 0" in shown and "status 110" not in shown, shown
    download, shown = recorded(directory, "download", west)
    assert f"status 111 end download: {ROWS} upserts, 0 deletes" in shown, shown
    assert west.count() == ROWS
    west.keep("downloaded")
    after, shown = recorded(directory, "after", west)
    west.keep("settled")
    empty, shown = recorded(directory, "empty", west)
    assert "status 111 end download: 0 upserts, 0 deletes" in shown, shown
    assert "status 112 end synchronization: exit code 0" in shown, shown
    ping, shown = recorded(directory, "ping", west, "-pi")
    assert "status 105 disconnected" in shown, shown

    # The SQLite peers: the same rows in a database and in a CSV file.
    peer_db, csv = directory / "peer.sqlite", directory / "orders.csv"
    with closing(sqlite3.connect(peer_db)) as db:
        db.execute(SQLITE_TABLE)
        db.executemany("insert into orders values (?, ?, ?, ?, ?, ?)", map(sqlite_row, range(ROWS)))
        db.commit()
    with open(csv, "w") as out:
        subprocess.run(["sqlite3", peer_db, "-csv", "select * from orders"], check=True, stdout=out)
    fresh = directory / "import.sqlite"

    def import_script():
        fresh.unlink(missing_ok=True)
        with closing(sqlite3.connect(fresh)) as db:
            db.execute(SQLITE_TABLE)

    filled = lambda: east.restore("filled")  # noqa: E731
    ours = replayed(directory, upload, east, filled, "-uo")
    peer = measure(f"sqlite3 {peer_db} .dump | gzip -6 > /dev/null")
    report(f"upload {ROWS:,} rows", ours, "sqlite3 .dump | gzip -6", peer)
    report_memory("  the database server's peak memory", ours.watched_mib, "of the same runs")
    small = replayed(directory, upload, east, filled, "-uo", *SMALL_CACHE, rounds=1)
    report_memory("  the client's peak memory with -cm 16M", small.peak_mib, "in one more run")

    ours = replayed(directory, download, west, lambda: west.restore("empty"))
    assert west.count() == ROWS
    peer = measure(["sqlite3", fresh, f".import --csv {csv} orders"], before=import_script)
    report(f"download {ROWS:,} rows", ours, "sqlite3 .import", peer)
    report_memory("  the database server's peak memory", ours.watched_mib, "of the same runs")
    small = replayed(directory, download, west, lambda: west.restore("empty"), *SMALL_CACHE,
                     rounds=1)  # fmt: skip
    report_memory("  the client's peak memory with -cm 16M", small.peak_mib, "in one more run")

    settled = lambda: west.restore("settled")  # noqa: E731
    ours = replayed(directory, empty, west, settled)
    peer = replayed(directory, ping, west, settled, "-pi")
    report("empty synchronization", ours, "ping of the same peer (-pi)", peer)
    report_memory("  the database server's peak memory", ours.watched_mib, "of the same runs")
    wall, ended = until_last_status(directory, empty, west, settled, "status 112 ")
    report("  its mean time to exit", wall, "to its end-of-synchronization status", ended)
    wall, ended = until_last_status(directory, ping, west, settled, "status 105 ", "-pi")
    report("  the ping's mean time to exit", wall, "to its disconnected status", ended)
    first = replayed(directory, after, west, lambda: west.restore("downloaded"))
    report("the first synchronization after the download", first, "empty synchronization", ours)
    report_memory("  the database server's peak memory", first.watched_mib, "of the same runs")
