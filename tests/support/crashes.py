"""Kills the server in the midst of commits and log renames, and checks what is left.

With `power`, the server instead loses its power at a random sync: every write that no sync has
yet covered is taken back, as a disk would lose it."""

import os
import random
import signal
import sys
import tempfile
import threading
import time
from pathlib import Path

from support.build import BIN, power_cut_env
from support.database import Database, SqlError
from support.database_files import read_chain

SCHEMA = "create table entries(id int primary key, body long varchar)"
# LOAD TABLE takes a value this long through a scratch file, and the longer one also goes into the
# log in pieces at the commit.
LONG_SCHEMA = "create table blobs(id int primary key, body long binary)"
LONG_SIZES = (600_000, 1_100_000)


def _repeat(connection, step):
    """Runs `step` until the server is gone."""
    try:
        while True:
            step(connection)
    except SqlError:
        pass


def logged_entries(database, table="entries"):
    """The table as the chain of logs has it. The server must have stopped."""
    entries = {}
    for log in read_chain(database.path.with_suffix(".log")):
        names = log.names()
        assert names.count("begin") == names.count("commit")
        for operation, name, row, *_ in log.rows():
            if name != table:
                continue
            if operation == "insert":
                assert row[0] not in entries
                entries[row[0]] = len(row[1])
            else:
                del entries[row[0]]
    return entries


def check(database, acknowledged, loaded=None):
    """Restarts the database. Gives its entries, which are the log's and hold `acknowledged`; with
    `loaded`, the long values loaded into blobs are checked alike."""
    tables = {"entries": acknowledged} | ({"blobs": loaded} if loaded is not None else {})
    with database.connect() as connection:
        connection.run("validate database")
        found = {}
        for table in tables:
            connection.run(f"validate table {table}")
            rows = connection.run(f"select id, length(body) from {table}")
            found[table] = {int(number): int(length) for number, length in rows}
    for table, kept in tables.items():
        assert found[table] == logged_entries(database, table)
        assert kept <= found[table].keys()
    return found["entries"]


def crash_repeatedly(database, rounds, power=False):
    """Gives the number of commits that were acknowledged."""
    database.run(SCHEMA + ";" + LONG_SCHEMA)
    acknowledged, loaded, last = set(), set(), 0
    rows = database.path.parent / "long.dat"

    def commit(connection):
        nonlocal last
        last += 1
        if random.random() < 0.1:
            size = random.choice(LONG_SIZES)
            rows.write_bytes(b"%d,0x%s\n" % (last, b"5a" * size))
            connection.run(f"load table blobs from '{rows}'")
            loaded.add(last)
        size = random.choice([10, 300, 5_000, 40_000])
        connection.run(
            f"insert into entries values ({last}, repeat('x', {size}));"
            f"insert into entries values (-{last}, 'y'); delete from entries where id = 1 - {last};"
            "commit"
        )
        acknowledged.add(last)

    def maintain(connection):
        time.sleep(random.random() * 0.02)
        # A day has only so many names for old logs.
        may_rename = len(list(database.path.parent.glob("*.log"))) < 600 and random.random() < 0.6
        connection.run(
            "backup database directory '' transaction log rename" if may_rename else "checkpoint"
        )

    for _ in range(rounds):
        if power:
            cut_power_once(database, commit, maintain)
        else:
            with database.connect() as writer, database.connect() as maintainer:
                server = int(writer.value("select property('ProcessID')"))
                commit(writer)
                threads = [
                    threading.Thread(target=_repeat, args=work)
                    for work in ((writer, commit), (maintainer, maintain))
                ]
                for thread in threads:
                    thread.start()
                time.sleep(random.random() * 0.1)
                assert all(thread.is_alive() for thread in threads)
                os.kill(server, signal.SIGKILL)
                for thread in threads:
                    thread.join()
            wait_until_gone(server)
        check(database, acknowledged, loaded)
    return len(acknowledged)


def cut_power_once(database, commit, maintain):
    """Works until the server cuts its power, which may also be while it recovers at the start."""
    # The server starts with the first connection, and takes its environment along.
    cut = os.environ | power_cut_env(random.randint(1, 400), BIN / "ruvez16")
    try:
        with database.connect(env=cut) as writer, database.connect() as maintainer:
            threads = [
                threading.Thread(target=_repeat, args=work)
                for work in ((writer, commit), (maintainer, maintain))
            ]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(timeout=120)
                assert not thread.is_alive(), "the power was never cut"
    except SqlError:
        pass
    for server in servers_of(database):
        wait_until_gone(server)


def servers_of(database):
    """The servers that have a file of the database open."""
    found = []
    for process in Path("/proc").glob("[0-9]*"):
        try:
            if (process / "exe").resolve().name != "ruvez16":
                continue
            files = [os.readlink(link) for link in (process / "fd").iterdir()]
        except OSError:
            continue
        if any(name.startswith(str(database.path)) for name in files):
            found.append(int(process.name))
    return found


def wait_until_gone(process):
    """A killed process closes its socket and the database's files in no certain order."""
    while True:
        try:
            threads, files = (os.listdir(f"/proc/{process}/{what}") for what in ("task", "fd"))
            if len(threads) < 2 and not files:
                return
        except OSError:
            return
        time.sleep(0.005)


def soak(kills, power=False):
    """Shares the kills out among small and large pages, with and without a mirror."""
    layouts = [f"page size {n}{more}" for n in (2048, 32768) for more in ("", " mirror 'x.mlg'")]
    for number, clauses in enumerate(layouts):
        rounds = len(range(number, kills, len(layouts)))
        with tempfile.TemporaryDirectory() as directory:
            database = Database.create(f"{directory}/x.db", clauses)
            commits = crash_repeatedly(database, rounds, power)
            renames = len(list(database.path.parent.glob("[0-9]*.log")))
            kind = "power cuts" if power else "kills"
            print(f"{clauses}: {rounds} {kind}, {commits} commits, {renames} renames, nothing lost")


if __name__ == "__main__":
    soak(int(sys.argv[1]), power=sys.argv[2:3] == ["power"])
