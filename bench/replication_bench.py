"""Applying replicated operations at a consolidated database, against the sqlite3 shell running the
same statements with the same commit grouping; an idle round, and intake against the backlog.

The agent's round ends on the whole-second tick of the example host's message pump, so the row
under the first gives the same rounds up to the end of the agent's work: the moment its working
thread ends, once the last message is applied and committed. The row after them gives the hub's
database server's peak memory in those rounds. Each round, ours and the peer's, starts from the
same files: the backlog waiting at the hub, or an empty database for the peer.

REPLICATION_BENCH_INSERTS=n applies n inserts in place of 100,000 (a multiple of 100: 50000 or
200000, say)."""

import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from compare import Measure, PeakWatch, measure, report, report_memory, restore_folder
from compare import setting, wait_for_exit
from support.build import EXAMPLES
from support.database import Database, Servers, quote

PER_COMMIT = 100
INSERTS = setting("REPLICATION_BENCH_INSERTS", 100_000, PER_COMMIT)
ROUNDS = 3
CLOSING = "The message agent has finished."
LOOP_THREAD = "duzoderu_loop"  # the agent's working thread; its end is the end of the work
TABLE = "create table t(k int primary key, n int not null, s varchar(60) not null)"


def row(k):
    return f"{k}, {k * 7 % 1000}, 'the row with the number {k}'"


class Pair:
    """A hub and one remote, each with an inbox, that publish t to each other."""

    def __init__(self, root, servers):
        self.root, self.servers = root, servers
        root.mkdir()
        self.hub, self.east = (Database.create(root / f"{name}.db") for name in ("hub", "east"))
        for name in ("hub", "east"):
            (root / name).mkdir()
        self._site(self.hub, "hub", "east", "remote")
        self._site(self.east, "east", "hub", "consolidate")

    def _site(self, database, name, other, grant):
        database.run(
            f"create remote message type file address {quote(self.root / name)};"
            f"grant connect to {name} identified by 'x'; grant publish to {name};"
            f"grant connect to {other} identified by 'x';"
            f"grant {grant} to {other} type file address {quote(self.root / other)};"
            f"{TABLE}; create publication p (table t); create subscription to p for {other};"
            f"commit; start subscription to p for {other}"
        )

    def write(self, first, count):
        """`count` inserts at the remote, `PER_COMMIT` to a transaction, then sent (untimed)."""
        with self.east.connect() as connection:
            for start in range(first, first + count, PER_COMMIT):
                values = ";".join(f"insert into t values ({row(k)})"
                                  for k in range(start, start + PER_COMMIT))
                connection.run(values + ";commit")
        self.agent(self.east, "-s")

    def agent(self, database, *options):
        return subprocess.run([EXAMPLES / "replicate", "-b", *options, "-c", database.parameters],
                              check=True, capture_output=True, text=True).stdout

    def keep(self, name):
        wait_for_exit(self.servers.processes)
        shutil.copytree(self.root, self.root.with_name(f"{self.root.name}.{name}"))

    def restore(self, name):
        wait_for_exit(self.servers.processes)
        restore_folder(self.root.with_name(f"{self.root.name}.{name}"), self.root)

    def intake(self, backlog):
        """Times receiving rounds at the hub, each of which applies all that waits, from the
        copy `backlog`."""
        return measure([EXAMPLES / "replicate", "-b", "-r", "-c", self.hub.parameters], ROUNDS,
                       before=lambda: self.restore(backlog))  # fmt: skip

    def intake_to_end_of_work(self, backlog):
        """Receiving rounds as `intake`, the hub's server watched; and the times from their start
        to the end of the agent's working thread. The closing line comes only after the pump's
        tick. Best times, as `measure` gives them."""
        rounds = []
        for _ in range(ROUNDS):
            self.restore(backlog)
            with (tempfile.NamedTemporaryFile("r") as peak, tempfile.TemporaryFile("w+") as shown,
                  PeakWatch(self.servers.processes) as server):  # fmt: skip
                agent = [EXAMPLES / "replicate", "-b", "-r", "-c", self.hub.parameters]
                command = ["time", "-f%M", "-o", peak.name, *agent]
                start = time.perf_counter()
                with subprocess.Popen(command, stdout=shown) as run:
                    ended = loop_end(run) - start
                wall = time.perf_counter() - start
                wait_for_exit(self.servers.processes)  # its peak, up to its end
                rounds.append((Measure(wall, int(peak.read()) / 1024, server.peak_mib()), ended))
                shown.seek(0)
                lines = shown.read().splitlines()
            assert run.returncode == 0 and lines[-1].startswith(CLOSING), lines[-1:]
        walls = [wall for wall, _ in rounds]
        best = Measure(min(wall.seconds for wall in walls), max(wall.peak_mib for wall in walls),
                       max(wall.watched_mib for wall in walls))  # fmt: skip
        return best, Measure(min(ended for _, ended in rounds), best.peak_mib)


def thread_name(task):
    return (task / "comm").read_text().removesuffix("\n")


def loop_end(run):
    """The moment the agent's working thread ended, the agent run through time(1) by `run`."""
    agent, thread = None, None
    while True:
        try:
            if agent is None:
                children = Path(f"/proc/{run.pid}/task/{run.pid}/children").read_text().split()
                agent = children[0] if children else None
            elif thread is None:
                tasks = Path(f"/proc/{agent}/task").iterdir()
                thread = next((task for task in tasks if thread_name(task) == LOOP_THREAD), None)
            elif not thread.exists():
                return time.perf_counter()
        except OSError:
            pass  # a task that has just ended
        assert run.poll() is None, f"the agent ended before its {LOOP_THREAD} thread was seen"
        time.sleep(0.001)


def peer(directory, count):
    """The sqlite3 shell running the same inserts in the same transactions."""
    script = directory / f"peer{count}.sql"
    with open(script, "w") as out:
        out.write(TABLE + ";\n")
        for start in range(0, count, PER_COMMIT):
            out.write("BEGIN;\n")
            for k in range(start, start + PER_COMMIT):
                out.write(f"INSERT INTO t(k,n,s) VALUES ({row(k)});\n")
            out.write("COMMIT;\n")
    target = directory / f"peer{count}.sqlite"

    def fresh():
        target.unlink(missing_ok=True)

    return measure(f"sqlite3 {target} < {script}", before=fresh)


with tempfile.TemporaryDirectory(dir="/var/tmp") as directory:
    directory = Path(directory)
    servers = Servers(directory)
    os.environ.update(servers.environment)  # our database servers apart from any other

    pair = Pair(directory / "main", servers)
    pair.write(0, INSERTS)
    pair.keep("sent")
    applied, to_end_of_work = pair.intake_to_end_of_work("sent")
    (count,) = pair.hub.run("select count(*) from t")[0]
    assert count == str(INSERTS), count
    shell = peer(directory, INSERTS)
    report(f"apply {INSERTS:,} replicated inserts", applied, "sqlite3 shell, same commits", shell)
    report("  to the last message of the agent's work", to_end_of_work,
           "sqlite3 shell, same commits", shell)
    report_memory("  the database server's peak memory", applied.watched_mib,
                  "the hub's, of the same runs")

    # An idle round after that backlog, against one at a database that has hardly any log.
    idle = measure([EXAMPLES / "replicate", "-b", "-c", pair.hub.parameters])
    small = Pair(directory / "small", servers)
    fresh = measure([EXAMPLES / "replicate", "-b", "-c", small.hub.parameters])
    shown = pair.agent(pair.hub, "-v")
    scanned = int(re.search(r"Scanning the log from offset (\d+)", shown)[1])
    assert scanned > INSERTS, shown  # begins at the end of what was sent, not at the start
    report("  idle round after it", idle, "idle round, empty log", fresh)

    # Intake of twice the backlog, against twice the time of the single one.
    times = []
    for size in (20_000, 40_000):
        sized = Pair(directory / f"backlog{size}", servers)
        sized.write(0, size)
        sized.keep("sent")
        times.append(sized.intake("sent"))
    report("intake of 40,000 against 2x 20,000", times[1], "twice the 20,000",
           Measure(2 * times[0].seconds, times[0].peak_mib))
