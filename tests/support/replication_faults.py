"""Faults for the sites of replication_sites.py: damage to the message files waiting in a site's
directory, agents killed part way through a round, and a watch on the old logs that agents delete.

    deletions = Deletions(sites.hub)
    FAULTS[0](generator, sorted(east.inbox.glob("*.msg")))
    shown = watched_round(hub, deletions, lines=12)      # killed after 12 lines
    deleted = deletions.check()
"""

import re
import shutil
import signal
import subprocess

from support.build import EXAMPLES
from support.database_files import LOG_FILE, Header, read_pages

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
    that an agent deleted, the confirmed position that the catalog held at that moment. Of a log
    deleted by an agent that was killed before it could say so, only the catalog after the kill is
    known, which can only be further on. A later log may take the name of a deleted one."""

    def __init__(self, hub):
        self.hub = hub
        self.ends = {}  # the renamed logs that are there
        self.deleted = []  # (path, end, confirmed)
        self.unseen = 0

    def note_renamed(self):
        """After a rename: the new log ends where the active one now begins."""
        (renamed,) = self.old_logs() - self.ends.keys()
        active = self.hub.database.path.with_suffix(".log")
        self.ends[renamed] = Header(read_pages(active, LOG_FILE)[0]).begin

    def seen(self, line, agent):
        """Holds the agent still on each deletion that it shows, to read the catalog then."""
        deleted = DELETED.search(line)
        if deleted:
            agent.send_signal(signal.SIGSTOP)
            try:
                assert deleted[1] in self.ends, f"{line} but that is no renamed log"
                self.deleted.append((deleted[1], self.ends.pop(deleted[1]), self.confirmed_now()))
            finally:
                agent.send_signal(signal.SIGCONT)

    def settle(self, killed):
        """After a round: the logs that went without a word, which only a killed agent may leave."""
        for path in self.ends.keys() - self.old_logs():
            assert killed, f"{path} went, but no agent said that it deleted it"
            self.deleted.append((path, self.ends.pop(path), self.confirmed_now()))
            self.unseen += 1

    def check(self):
        """Gives the number of logs deleted, after checking that none ended past the confirmed
        position."""
        for path, end, confirmed in self.deleted:
            assert end <= confirmed, (path, end, confirmed)
        return len(self.deleted)

    def old_logs(self):
        active = self.hub.database.path.with_suffix(".log")
        return {str(path) for path in active.parent.glob("*.log")} - {str(active)}

    def confirmed_now(self):
        (confirmed,) = self.hub.run("select min(confirm_sent) from SYS.SYSREMOTEUSER")[0]
        return int(confirmed)


def watched_round(site, deletions=None, lines=None):
    """A round of the site's agent, killed after it has shown that many `lines` when they are
    given, and otherwise required to succeed. Returns what it showed."""
    command = ["stdbuf", "-oL", EXAMPLES / "replicate", "-b", "-v", "-c", site.database.parameters]
    agent = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    shown = []
    for line in agent.stdout:
        shown.append(line)
        if deletions is not None:
            deletions.seen(line, agent)
        if len(shown) == lines:
            agent.send_signal(signal.SIGKILL)
            break
    agent.stdout.close()
    status = agent.wait(timeout=120)
    if deletions is not None:
        deletions.settle(killed=lines is not None)
    assert lines or status == 0, "".join(shown)
    return "".join(shown)
