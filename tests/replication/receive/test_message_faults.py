"""Replication over a link that drops, duplicates, reorders, cuts and corrupts message files, with
agents killed part way through their rounds: every operation still lands exactly once."""

import random
import re
import shutil
import signal
import subprocess

from support.build import EXAMPLES, run
from support.replication_sites import Sites


def drop(generator, files):
    generator.choice(files).unlink()


def duplicate(generator, files):
    original = generator.choice(files)
    stamp, sender = original.name.split("-", 1)
    shutil.copyfile(original, original.with_name(f"{stamp}-copy{sender}"))


def reorder(generator, files):
    if len(files) > 1:
        first, second = generator.sample(files, 2)
        contents = first.read_bytes(), second.read_bytes()
        first.write_bytes(contents[1])
        second.write_bytes(contents[0])


def cut(generator, files):
    victim = generator.choice(files)
    victim.write_bytes(victim.read_bytes()[: generator.randrange(victim.stat().st_size)])


def corrupt(generator, files):
    victim = generator.choice(files)
    body = bytearray(victim.read_bytes())
    body[generator.randrange(len(body))] ^= 1 << generator.randrange(8)
    victim.write_bytes(bytes(body))


FAULTS = [drop, duplicate, reorder, cut, corrupt]


def killed_round(site, generator):
    """A round of the site's agent, killed after a seeded number of the lines that it shows."""
    command = ["stdbuf", "-oL", EXAMPLES / "replicate", "-b", "-v", "-c", site.database.parameters]
    agent = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = generator.randint(9, 14)
    shown = []
    for line in agent.stdout:
        shown.append(line)
        if len(shown) == lines:
            agent.send_signal(signal.SIGKILL)
            break
    agent.stdout.close()
    agent.wait(timeout=120)
    return "".join(shown)


def test_operations_land_once_through_a_faulty_link_and_killed_agents(tmp, servers):
    sites = Sites(tmp, ["east"])
    hub, east = sites.all()
    # The hub's log is renamed now and then, and its agent deletes the old logs that are confirmed.
    hub.run("set option PUBLIC.Delete_old_logs = 'On'")
    backups = tmp / "backups"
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
        for site in [east, hub]:
            files = sorted(site.inbox.glob("*.msg"))
            if files and generator.random() < 0.7:
                generator.choice(FAULTS)(generator, files)
            if generator.random() < 0.4:
                shown.append(killed_round(site, generator))
            else:
                shown.append(site.agent())

    # Lose everything on its way to east, which the hub must then send again from where east last
    # confirmed: out of renamed logs, which it may not have deleted.
    for lost in east.inbox.glob("*.msg"):
        lost.unlink()

    # A clean link and whole rounds recover what was lost: resends, never a second application.
    for _ in range(4):
        shown.append(sites.rounds(1))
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
    # Logs were renamed three times, and those that east had confirmed were deleted.
    old_logs = [path for path in (tmp / "hub").glob("*.log") if path.name != "hub.log"]
    assert len(old_logs) < 3
