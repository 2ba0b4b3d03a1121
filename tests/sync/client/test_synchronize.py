"""Whole synchronizations through DBSynchronizeLog: remote databases of the local server, the
test server as the consolidated side, and the client's messages, statuses and exit codes."""

import contextlib

import pytest
from peers.sync_server import Switches, SyncServer
from support.build import DRIVERS, run
from support.database import Database

DRIVER = str(DRIVERS / "synchronize")

SCHEMA = """
create table t(k int primary key, v varchar(20) null)
go
create publication p (table t)
go
create synchronization user {user} type tcpip address 'host=127.0.0.1;port={port}'
go
create synchronization subscription to p for {user}
go
create table journal(n int default autoincrement primary key, hook varchar(40), entry varchar(40),
                     value varchar(200) null)
go
create procedure sp_hook_dbtvsync_end()
begin
  insert into journal(hook, entry, value)
    select 'end', name, value from #hook_dict where name in ('exit code', 'upload status');
end
"""


class Run:
    """What the driver printed."""

    def __init__(self, stdout):
        self.lines = stdout.splitlines()
        self.result = int(self.lines[-1].split()[1])

    def numbers(self, kind):
        return [int(line.split()[1]) for line in self.lines if line.startswith(kind + " ")]

    def statuses(self):
        return [int(line.split()[1]) for line in self.lines if line.startswith("status ")]

    def text(self):
        return "\n".join(self.lines)


def synchronize(database, user, *options, driver=()):
    command = [DRIVER, *driver, "--", "-c", database.parameters, "-n", "p", "-u", user,
               "-mp", "pw", *options]  # fmt: skip
    return Run(run(*command).stdout)


def remote(tmp, name, user, port):
    database = Database.create(tmp / f"{name}.db")
    database.run(SCHEMA.format(user=user, port=port))
    return database


@contextlib.contextmanager
def serving(tmp, **switches):
    with SyncServer(tmp / "hq.db", Switches(**switches)) as server:
        for user in (b"u1", b"u2"):
            server.store.set_user(user, b"pw")
        yield server


def rows(database):
    return database.run("select k, v from t order by k")


def test_a_first_synchronization_uploads_and_the_next_one_downloads(tmp, servers):
    with serving(tmp) as server:
        one = remote(tmp, "one", "u1", server.port)
        two = remote(tmp, "two", "u2", server.port)
        one.run("insert into t values (1, 'a'), (2, 'b')")
        got = synchronize(one, "u1")
        assert got.result == 0, got.text()
        assert server.store.rows(b"t") == [[1, b"a"], [2, b"b"]], got.text()

        two.run("insert into t values (3, 'c')")
        got = synchronize(two, "u2")
        assert got.result == 0, got.text()
        assert rows(two) == [("1", "a"), ("2", "b"), ("3", "c")]
