"""Replication over a link that drops, duplicates, reorders, cuts and corrupts message files, with
agents killed part way through their rounds: every operation still lands exactly once."""

import os
import random
import re
import shutil
import signal
import subprocess

from support.build import EXAMPLES, run
from support.database_files import LOG_FILE, Header, read_pages
from support.replication_sites import Sites

DELETED = re.compile(r'Deleted the old transaction log "(.*)"\.')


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


class Deletions:
    """The hub's renamed logs and where each ends, taken before any can be deleted; and for each one
    that an agent deleted, the confirmed position that the catalog held at that moment."""

    def __init__(self, hub):
        self.hub = hub
        self.ends = {}
        self.confirmed = {}

    def note_renamed(self):
        """After a rename: the new log ends where the active one now begins."""
        active = self.hub.database.path.with_suffix(".log")
        (renamed,) = {str(p) for p in active.parent.glob("*.log")} - {str(active), *self.ends}
        self.ends[renamed] = Header(read_pages(active, LOG_FILE)[0]).begin

    def seen(self, line, agent):
        """Holds the agent still on each deletion that it shows, to read the catalog then."""
        deleted = DELETED.search(line)
        if deleted:
            agent.send_signal(signal.SIGSTOP)
            try:
                (confirmed,) = self.hub.run("select min(confirm_sent) from SYS.SYSREMOTEUSER")[0]
                self.confirmed[deleted[1]] = int(confirmed)
            finally:
                agent.send_signal(signal.SIGCONT)


def watched_round(site, deletions, generator=None):
    """A round of the site's agent, killed after a seeded number of the lines that it shows when a
    generator is given. Returns what it showed."""
    command = ["stdbuf", "-oL", EXAMPLES / "replicate", "-b", "-v", "-c", site.database.parameters]
    agent = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = generator.randint(9, 14) if generator else None
    shown = []
    for line in agent.stdout:
        shown.append(line)
        deletions.seen(line, agent)
        if len(shown) == lines:
            agent.send_signal(signal.SIGKILL)
            break
    agent.stdout.close()
    status = agent.wait(timeout=120)
    assert lines or status == 0, "".join(shown)
    return "".join(shown)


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
            killed = generator.random() < 0.4
            shown.append(watched_round(site, deletions, generator if killed else None))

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
    old_logs = {str(path) for path in (tmp / "hub").glob("*.log") if path.name != "hub.log"}
    assert len(deletions.ends) == 3 and len(old_logs) < 3
    assert deletions.confirmed.keys() == deletions.ends.keys() - old_logs
    for path, confirmed in deletions.confirmed.items():
        assert deletions.ends[path] <= confirmed, (os.path.basename(path), deletions.ends, deletions.confirmed)
