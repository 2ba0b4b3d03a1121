"""Seeded random work for the sites of replication_sites.py, and the check that they converged.

    keys = {site.name: Keys(index * 100000) for index, site in enumerate(sites.all())}
    work(sites.hub, generator, keys["hub"], ["east", "north"], 40, keep_in_partition=False)
    work(east, generator, keys["east"], ["east"], 25, keep_in_partition=True)
    sites.rounds()
    assert_converged(sites)
"""

from support.replication_sites import COLUMNS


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
    """`count` random inserts, updates and deletes at `site`, committed in small groups. Remotes
    keep their rows in their partition; the hub's may fall outside every one."""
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
