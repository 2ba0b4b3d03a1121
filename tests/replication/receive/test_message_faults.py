"""Replication over a link that drops, duplicates, reorders, cuts and corrupts message files, with
agents killed part way through their rounds: every operation still lands exactly once."""

import random
import re

from support.build import EXAMPLES, run
from support.replication_faults import FAULTS, Deletions, watched_round
from support.replication_sites import Sites


def test_operations_land_once_through_a_faulty_link_and_killed_agents(tmp, servers):
    sites = Sites(tmp, ["east"])
    hub, east = sites.all()
    # The hub's log is renamed now and then, and its agent deletes the old logs that are confirmed.
    hub.run("set option PUBLIC.Delete_old_logs = 'On'")
    backups = tmp / "backups"
    deletions = Deletions(hub)
    generator = random.Random(1616)
    shown = []
    for step in range(10):
        east.run(";".join(
            f"insert into t(k, region, amount, note) values ({1000 + 3 * step + i}, 'east', {i}, 'e')"
            + (";commit" if i != 1 else "") for i in range(3)))
        hub.run(f"insert into t(k, region, amount) values ({step}, 'east', {step});"
                f"update t set amount = amount + 1 where k < {step}")
        if step % 3 == 1:
            run(EXAMPLES / "backup", "-t", "-r", "-y", "-q", hub.database.parameters, backups)
            deletions.note_renamed()
        for site in [east, hub]:
            files = sorted(site.inbox.glob("*.msg"))
            if files and generator.random() < 0.7:
                generator.choice(FAULTS)(generator, files)
            lines = generator.randint(9, 14) if generator.random() < 0.4 else None
            shown.append(watched_round(site, deletions, lines))

    # Lose everything on its way to east, which the hub must then send again from where east last
    # confirmed: out of renamed logs, which it may not have deleted.
    for lost in east.inbox.glob("*.msg"):
        lost.unlink()

    # A clean link and whole rounds recover what was lost: resends, never a second application.
    for _ in range(4):
        for site in [east, hub, east]:
            shown.append(watched_round(site, deletions))
    shown = "\n".join(shown)
    assert not re.search(r"\(-193\)|primary key|Sanitizer:|runtime error:", shown), shown
    assert east.rows() == sites.partition(east)
    assert [int(k) for (k,) in hub.run("select k from t where k >= 1000 order by k")] == list(
        range(1000, 1030))
    assert hub.rows("t", "k, amount") == [(str(k), str(k + 9 - k)) for k in range(10)] + [
        (str(1000 + 3 * s + i), str(i)) for s in range(10) for i in range(3)]
    # The hub's trigger ran once for each row that reached it.
    assert hub.run("select k, count(*) from audit group by k having count(*) > 1") == []
    # The faults were met: damaged messages were dropped, gaps asked for resends, rounds were cut.
    assert "is corrupt" in shown and "is missing" in shown
    assert shown.count("Message Agent") > shown.count("The message agent has finished")
    # Logs were renamed three times, and those that east had confirmed were deleted: only by an
    # agent, and none that ended past the position that east had confirmed when it went.
    assert len(deletions.ends) + len(deletions.deleted) == 3 and deletions.check() > 0
