"""A consolidated database and two remotes replicate seeded random work for many rounds, while
message files are damaged, agents are killed part way through their rounds, the hub's log is
renamed and its agent deletes the old logs, and (on odd seeds, where the remotes use the http link)
the message store breaks off requests. Clean rounds follow, and then every site must agree.

    python3 -m support.replication_soak ROUNDS SEED...

Prints what each seed met and checked; an assertion ends the run at the first disagreement.
"""

import collections
import os
import random
import re
import sys
import tempfile
import time
from pathlib import Path

from peers.message_store import message_store
from support.build import EXAMPLES, run
from support.database import Servers
from support.replication_faults import FAULTS, Deletions, watched_round
from support.replication_sites import Sites
from support.replication_work import Keys, assert_converged, work

OPERATION = re.compile(r"^(INSERT|UPDATE|DELETE)\b", re.M)
FAILED = re.compile(r"\(-193\)|primary key|Sanitizer:|runtime error:")
LOST = ["list", "read", "delete", "write", "write-stored"]
REGIONS = ["east", "west", "north"]


class Soak:
    def __init__(self, root, generator, store):
        self.generator = generator
        self.store = store
        self.sites = Sites(root, ["east", "west"], store)
        self.sites.hub.run("set option PUBLIC.Delete_old_logs = 'On'")
        self.starts = {site.name: i * 10_000_000 for i, site in enumerate(self.sites.all())}
        self.keys = {name: Keys(start) for name, start in self.starts.items()}
        self.deletions = Deletions(self.sites.hub)
        self.met = collections.Counter()
        self.shown = []

    def round(self):
        hub, generator = self.sites.hub, self.generator
        for site in self.sites.all():
            count = generator.randint(50, 400) if site is hub else generator.randint(20, 200)
            regions = REGIONS if site is hub else [site.name]
            keys = self.keys[site.name]
            work(site, generator, keys, regions, count, keep_in_partition=site is not hub)
            self.met["operations worked"] += count
        if generator.random() < 0.25:
            backups = hub.database.path.parent.parent / "backups"
            run(EXAMPLES / "backup", "-t", "-r", "-y", "-q", hub.database.parameters, backups)
            self.deletions.note_renamed()
            self.met["log renames"] += 1
        for site in [*self.sites.remotes, hub, *self.sites.remotes]:
            self.damage(site)
            self.run_agent(site)

    def damage(self, site):
        files = sorted(site.inbox.glob("*.msg"))
        if files and self.generator.random() < 0.3:
            fault = self.generator.choice(FAULTS)
            fault(self.generator, files)
            self.met[f"message files: {fault.__name__}"] += 1
        if self.store is not None and site is not self.sites.hub and self.generator.random() < 0.3:
            self.store.lose = [self.generator.choice(LOST)]

    def run_agent(self, site):
        killed = self.generator.random() < 0.2
        lines = self.generator.randint(5, 300) if killed else None
        if self.store is not None and self.store.lose:
            # A round that loses the store fails, and says so.
            lost = self.store.lose[0]
            command = [EXAMPLES / "replicate", "-b", "-v", "-c", site.database.parameters]
            result = run(*command, status=None)
            self.shown.append(result.stdout + result.stderr)
            if self.store.lose:
                self.store.lose = []  # this round made no such request
                assert result.returncode == 0, result.stderr
            else:
                assert result.returncode == 1, (lost, result.returncode, result.stdout, result.stderr)
                assert "The message store at" in result.stderr, result.stderr
                self.met[f"store requests lost: {lost}"] += 1
            self.deletions.settle(killed=False)
            return
        shown = watched_round(site, self.deletions, lines)
        self.shown.append(shown)
        if killed and "The message agent has finished" not in shown:
            self.met["agents killed"] += 1

    def finish(self):
        """Clean rounds until nothing more travels; then the checks."""
        if self.store is not None:
            self.store.lose = []
        for _ in range(3):
            for site in [*self.sites.remotes, self.sites.hub, *self.sites.remotes]:
                self.shown.append(watched_round(site, self.deletions))
        quiet = []
        for _ in range(2):
            for site in [*self.sites.remotes, self.sites.hub, *self.sites.remotes]:
                quiet.append(watched_round(site, self.deletions))
        shown = "\n".join(self.shown)
        assert not FAILED.search(shown), FAILED.search(shown)[0]
        assert not OPERATION.search("\n".join(quiet)), "operations still travel after convergence"
        checked = self.check()
        for name, pattern in [("corrupt messages dropped", "is corrupt"),
                              ("gaps that asked for a resend", "is missing"),
                              ("copies dropped as already applied", "has already been applied")]:
            self.met[name] = shown.count(pattern)
        return checked

    def check(self):
        sites, hub = self.sites, self.sites.hub
        assert_converged(sites)
        # Every row that a remote made reached the hub once: its trigger ran once for each.
        assert hub.run("select k, count(*) from audit group by k having count(*) > 1") == []
        for remote in sites.remotes:
            start = self.starts[remote.name]
            made = hub.run(f"select k from t where k > {start} and k < {start + 10_000_000}")
            assert {int(k) for (k,) in made} == self.keys[remote.name].mine, remote.name
        rows = {site.name: len(site.rows()) for site in sites.all()}
        deleted = self.deletions.check()
        return (f"rows {rows}, {deleted} old logs deleted, none past the confirmed position"
                f" ({self.deletions.unseen} known only after a kill)")


def soak(rounds, seeds):
    for seed in seeds:
        started = time.monotonic()
        generator = random.Random(seed)
        with tempfile.TemporaryDirectory(prefix="rs", dir="/tmp") as directory:
            root = Path(directory)
            (root / "servers").mkdir()
            servers = Servers(root / "servers")
            os.environ.update(servers.environment)
            try:
                with message_store(root / "links") as store:
                    soak = Soak(root, generator, store if seed % 2 else None)
                    for number in range(1, rounds + 1):
                        try:
                            soak.round()
                        except AssertionError as failure:
                            raise AssertionError(f"seed {seed}, round {number}") from failure
                    checked = soak.finish()
            finally:
                servers.finish()
        link = "http link for the remotes" if seed % 2 else "file link"
        seconds = time.monotonic() - started
        print(f"seed {seed} ({link}): {rounds} rounds in {seconds:.0f} s, converged;")
        print(f"  {checked}")
        for name, count in sorted(soak.met.items()):
            print(f"  {name}: {count}")
        sys.stdout.flush()


if __name__ == "__main__":
    soak(int(sys.argv[1]), [int(seed) for seed in sys.argv[2:]] or [1])
