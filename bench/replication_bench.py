"""Applying replicated operations at a consolidated database, against the sqlite3 shell running the
same statements with the same commit grouping; an idle round, and intake against the backlog.

The agent's round ends on the whole-second tick of the example host's message pump, so the row
under the first gives the same round up to the last message of the agent's work.

REPLICATION_BENCH_INSERTS=n applies n inserts in place of 100,000 (a multiple of 100: 50000 or
200000, say)."""

import os
import re
import sqlite3
import subprocess
import tempfile
import time
from contextlib import closing
from pathlib import Path

from compare import Measure, measure, report
from support.build import EXAMPLES
from support.database import Database, Servers, quote

PER_COMMIT = 100
INSERTS = int(os.environ.get("REPLICATION_BENCH_INSERTS", "100000"))
assert INSERTS > 0 and INSERTS % PER_COMMIT == 0, INSERTS
CLOSING = "The message agent has finished."
TABLE = "create table t(k int primary key, n int not null, s varchar(60) not null)"


def row(k):
    return f"{k}, {k * 7 % 1000}, 'the row with the number {k}'"


class Pair:
    """A hub and one remote, each with an inbox, that publish t to each other."""

    def __init__(self, root):
        self.root = root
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

    def intake(self):
        """Times one receiving round at the hub, which applies all that waits."""
        return measure([EXAMPLES / "replicate", "-b", "-r", "-c", self.hub.parameters], rounds=1)

    def intake_to_last_message(self):
        """One receiving round as `intake`, and the time from its start to the last message of its
        work: the line that opens the apply of the last message received. The closing line comes
        only after the pump's tick. stdbuf has the program write each line at once."""
        with tempfile.NamedTemporaryFile("r") as peak:
            command = ["time", "-f%M", "-o", peak.name, "stdbuf", "-oL",
                       EXAMPLES / "replicate", "-b", "-r", "-c", self.hub.parameters]  # fmt: skip
            start = time.perf_counter()
            with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as run:
                lines = [(time.perf_counter() - start, line) for line in run.stdout]
            wall = time.perf_counter() - start
            mib = int(peak.read()) / 1024
        assert run.returncode == 0 and lines[-1][1].startswith(CLOSING), lines[-1:]
        return Measure(wall, mib), Measure(lines[-2][0], mib)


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
    os.environ.update(Servers(directory).environment)  # our database servers apart from any other

    pair = Pair(directory / "main")
    pair.write(0, INSERTS)
    applied, to_last_message = pair.intake_to_last_message()
    (count,) = pair.hub.run("select count(*) from t")[0]
    assert count == str(INSERTS), count
    shell = peer(directory, INSERTS)
    report(f"apply {INSERTS:,} replicated inserts", applied, "sqlite3 shell, same commits", shell)
    report("  to the last message of the agent's work", to_last_message,
           "sqlite3 shell, same commits", shell)

    # An idle round after that backlog, against one at a database that has hardly any log.
    idle = measure([EXAMPLES / "replicate", "-b", "-c", pair.hub.parameters])
    small = Pair(directory / "small")
    fresh = measure([EXAMPLES / "replicate", "-b", "-c", small.hub.parameters])
    shown = pair.agent(pair.hub, "-v")
    scanned = int(re.search(r"Scanning the log from offset (\d+)", shown)[1])
    assert scanned > INSERTS, shown  # begins at the end of what was sent, not at the start
    report("  idle round after it", idle, "idle round, empty log", fresh)

    # Intake of twice the backlog, against twice the time of the single one.
    times = []
    for size in (20_000, 40_000):
        sized = Pair(directory / f"backlog{size}")
        sized.write(0, size)
        times.append(sized.intake())
    report("intake of 40,000 against 2x 20,000", times[1], "twice the 20,000",
           Measure(2 * times[0].seconds, times[0].peak_mib))
