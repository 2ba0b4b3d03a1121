"""A client-side backup of a 500 MB database, against SQLite's own of the same rows, with the
database server's peak memory in our runs under it."""

import os
import shutil
import sqlite3
import tempfile
from contextlib import closing
from pathlib import Path

from compare import PeakWatch, measure, report, report_memory
from support.build import EXAMPLES
from support.database import Database, Servers

DOUBLINGS = 19  # of one row of nearly 1000 bytes
TEXT = "0123456789" * 95


def fill(execute):
    execute("create table t(k integer primary key, s varchar(1000))")
    execute(f"insert into t values (0, '{TEXT}')")
    for doubling in range(DOUBLINGS):
        execute(f"insert into t select k + {1 << doubling}, s from t")


with tempfile.TemporaryDirectory(dir="/var/tmp") as directory:
    directory = Path(directory)
    servers = Servers(directory)
    os.environ.update(servers.environment)  # our database servers apart from any other
    copies = directory / "copies"

    def clear():
        shutil.rmtree(copies, ignore_errors=True)
        copies.mkdir()
        os.sync()

    with closing(sqlite3.connect(directory / "peer.db", isolation_level=None)) as peer:
        fill(peer.execute)
    database = Database.create(directory / "ours.db", "log off page size 4096")
    with database.connect() as connection:
        fill(lambda sql: connection.run(sql + "; commit"))
        server = PeakWatch(servers.processes)  # kept running by the connection
        server.reset()
        ours = measure([EXAMPLES / "backup", "-q", database.parameters, copies], before=clear)
        server.read()
    # Its backup commits, and so syncs, the copy.
    theirs = measure(["sqlite3", directory / "peer.db", f".backup {copies}/peer.db"], before=clear)
    megabytes = database.path.stat().st_size // 1_000_000
    report(f"backup of a {megabytes} MB database", ours, "sqlite3 .backup", theirs)
    report_memory("  the database server's peak memory", server.peak_mib(), "of the same runs")
