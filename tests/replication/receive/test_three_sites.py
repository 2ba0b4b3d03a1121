"""A consolidated database and two remotes, one agent process each, over the file link: seeded work
at every site ends with each remote equal to its partition of the hub."""

import random
import re

from support.replication_sites import Sites
from support.replication_work import Keys, assert_converged, work

OPERATION = re.compile(r"^(INSERT|UPDATE|DELETE)\b", re.M)


def test_seeded_work_at_every_site_converges(tmp, servers):
    sites = Sites(tmp, ["east", "west"])
    hub, east, west = sites.all()
    generator = random.Random(16)
    keys = {site.name: Keys(index * 100000) for index, site in enumerate(sites.all())}

    # Work at all sites, over two rounds, with a transaction rolled back at each.
    for _ in range(2):
        work(hub, generator, keys["hub"], ["east", "west", "north"], 40, keep_in_partition=False)
        for remote in sites.remotes:
            work(remote, generator, keys[remote.name], [remote.name], 25, keep_in_partition=True)
        for site in sites.all():
            with site.database.connect() as connection:
                connection.run("insert into t(k, region, note) values (999999, 'east', 'undone');"
                               "insert into shared values (999999, 'undone')")
                connection.run("rollback")
        shown = sites.rounds()
        assert "undone" not in shown and "999999" not in shown
        assert not re.search(r"(?i)fail|error", shown), shown
    assert_converged(sites)

    # Trigger effects are not doubled: the hub's trigger ran once for every row that reached it,
    # and the rows that the remotes' triggers made did not travel on top of them.
    audit = [int(k) for (k,) in hub.run("select k from audit order by k")]
    assert len(audit) == len(set(audit))
    assert {int(k) for (k,) in hub.run("select k from t")} <= set(audit)

    # Further rounds carry no operations: nothing echoes.
    for _ in range(2):
        assert not OPERATION.search(sites.rounds(1))
    assert_converged(sites)


def test_a_row_that_moves_and_a_row_that_both_remotes_update(tmp, servers):
    sites = Sites(tmp, ["east", "west"])
    hub, east, west = sites.all()
    hub.run("insert into t(k, region, amount) values (1, 'east', 1), (2, 'east', -1);"
            "insert into shared values (1, 'hub')")
    sites.rounds()
    assert [row[0] for row in east.rows()] == ["1", "2"]

    # Row 1 moves to west: a delete at east and an insert at west. Row 2 leaves every partition
    # through the OR of the WHERE clause; row 3 enters east's partition by an update.
    hub.run("update t set region = 'west' where k = 1; update t set note = 'kept' where k = 2;"
            "insert into t(k, region, amount, note) values (3, 'east', -1, 'out');"
            "commit; update t set amount = 3 where k = 3")
    hub.agent()
    shown_east = east.agent()
    shown_west = west.agent()
    assert re.search(r"DELETE FROM DBA\.t\s+WHERE k\s*=\s*1\b", shown_east), shown_east
    assert re.search(r"INSERT INTO DBA\.t\(.*\)\s+VALUES \(1,'west'", shown_west), shown_west
    assert "VALUES (1," not in shown_east and "DELETE" not in shown_west

    # Both remotes update the one shared row: all three end equal.
    east.run("update shared set v = 'east' where k = 1")
    west.run("update shared set v = 'west' where k = 1")
    sites.rounds(3)
    assert_converged(sites)
    assert east.rows("shared", "v") == west.rows("shared", "v") == hub.rows("shared", "v")


def test_passthrough_statements_arrive(tmp, servers):
    sites = Sites(tmp, ["east", "west"])
    hub, east, west = sites.all()
    hub.run("passthrough only for east, west; create table arrived(k int primary key);"
            "insert into arrived values (1); passthrough stop")
    sites.rounds()
    assert east.run("select k from arrived") == west.run("select k from arrived") == [("1",)]
    assert hub.run("select count(*) from SYS.SYSTABLE where table_name = 'arrived'") == [("0",)]
