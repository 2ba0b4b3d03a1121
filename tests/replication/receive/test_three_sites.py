"""A consolidated database and two remotes, one agent process each, over the file link: seeded work
at every site ends with each remote equal to its partition of the hub."""

import random
import re

from support.replication_sites import COLUMNS, Sites

OPERATION = re.compile(r"^(INSERT|UPDATE|DELETE)\b", re.M)


def literal(text):
    return "'" + text.replace("'", "''") + "'"


def values(generator, key, region, keep_in_partition):
    """A row of t over every published column type, as an SQL values list."""
    low = 0 if keep_in_partition else -50
    amount = generator.choice(["null" if not keep_in_partition else "0", str(generator.randint(low, 500))])
    note = generator.choice(["null", literal(generator.choice(["it's", "a?b", "", "x" * 40, "é"]))])
    return ", ".join([
        str(key), literal(region), amount,
        str(generator.randint(-2**62, 2**62)),
        f"{generator.randint(-10**8, 10**8)}.{generator.randint(0, 999):03}",
        str(generator.randint(-1000, 1000) / 8),
        note,
        f"'20{generator.randint(10, 40)}-0{generator.randint(1, 9)}-1{generator.randint(0, 9)}'",
        f"'2026-12-28 1{generator.randint(0, 9)}:3{generator.randint(0, 9)}:00.{generator.randint(0, 999999):06}'",
        "0x" + bytes(generator.randrange(256) for _ in range(generator.randint(0, 16))).hex(),
    ])


def work(site, generator, keys, regions, count, keep_in_partition):
    """`count` random inserts, updates and deletes at `site`, committed in small groups."""
    statements = []
    for _ in range(count):
        choice = generator.random()
        if choice < 0.5 or not keys:
            key = keys.add_new()
            statements.append(f"insert into t({COLUMNS}) "
                              f"values ({values(generator, key, generator.choice(regions), keep_in_partition)})")
        elif choice < 0.85:
            key = generator.choice(sorted(keys.mine))
            amount = generator.randint(0 if keep_in_partition else -50, 500)
            note = "null" if generator.random() < 0.3 else literal(f"n{generator.randint(0, 99)}")
            statements.append(f"update t set amount = {amount}, note = {note}, "
                              f"big = {generator.randint(0, 2**40)} where k = {key}")
        else:
            key = generator.choice(sorted(keys.mine))
            keys.mine.discard(key)
            statements.append(f"delete from t where k = {key}")
        if generator.random() < 0.3:
            statements.append("commit")
    statements.append("commit")
    site.run(";".join(statements))


class Keys:
    """The keys that one site may touch, from a range of its own so that sites never collide."""

    def __init__(self, start):
        self.next = start
        self.mine = set()

    def add_new(self):
        self.next += 1
        self.mine.add(self.next)
        return self.next

    def __bool__(self):
        return bool(self.mine)


def assert_converged(sites):
    hub = sites.hub
    for remote in sites.remotes:
        assert remote.rows() == sites.partition(remote), remote.name
        assert remote.rows("shared", "k, v") == hub.rows("shared", "k, v"), remote.name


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
