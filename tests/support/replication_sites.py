"""A consolidated database and its remotes, each replicated by an agent in a process of its own.

    sites = Sites(tmp, ["east", "west"])
    sites.hub.run("insert into t ...")
    sites.rounds()           # every agent in turn, until what was sent has been applied

Each site has a directory under `tmp/links` that its agent reads, and sends to the others' directories
over the file link. The hub publishes `TABLES` with a column more; each remote holds the published
columns only.

    sites = Sites(tmp, ["east"], store)

With a message store (peers/message_store.py) that serves `tmp/links`, the remotes use the http link
instead: their agents read and send through their database servers and the store, while the hub's
agent reads and writes the same directories over the file link.
"""

from support.build import EXAMPLES, run
from support.database import Database, quote

# Rows of t belong to the remote whose name is their region; those with a negative amount and a
# note stay at the hub. `secret` is not published. `shared` goes everywhere.
TABLES = """
create table t(k int primary key, region varchar(10) not null, amount int null,
               big bigint null, price numeric(12, 3) null, ratio double null, note varchar(40) null,
               day date null, stamp timestamp null, raw varbinary(16) null{secret});
create table shared(k int primary key, v varchar(20) null);
create table audit(k int not null);
create trigger counted after insert on t referencing new as n for each row
  begin insert into audit values (n.k) end;
"""
COLUMNS = "k, region, amount, big, price, ratio, note, day, stamp, raw"
PUBLICATION = f"table t ({COLUMNS}) where amount >= 0 or note is null subscribe by region"


class Site:
    def __init__(self, root, name):
        self.name = name
        self.inbox = root / "links" / name
        self.inbox.mkdir(parents=True)
        # A directory of its own: the agent reads every log beside the database's as one of its own.
        (root / name).mkdir()
        self.database = Database.create(root / name / f"{name}.db")

    def run(self, sql):
        return self.database.run(sql)

    def agent(self, *options, status=0, timeout=120):
        """One batch round of this site's agent, sending and receiving. Returns what it showed."""
        command = [EXAMPLES / "replicate", "-b", "-v", *options, "-c", self.database.parameters]
        result = run(*command, status=status, timeout=timeout)
        return result.stdout + result.stderr

    def rows(self, table="t", columns=COLUMNS):
        return self.run(f"select {columns} from {table} order by k")


class Sites:
    def __init__(self, root, remotes, store=None):
        self.store = store
        self.hub = Site(root, "hub")
        self.remotes = [Site(root, name) for name in remotes]
        self._set_up_hub()
        for remote in self.remotes:
            self._set_up_remote(remote)

    def _link(self, site, through_store):
        """The message type and address by which `site` is reached."""
        if through_store and self.store is not None:
            return f"http address {quote(site.name)}"
        return f"file address {quote(site.inbox)}"

    def _users(self, site, others, through_store=False):
        grants = "".join(f"grant connect to {o.name} identified by 'x';" for o in others)
        url = f"set remote http option url = {quote(self.store.url)};" if through_store else ""
        return (
            f"create remote message type {self._link(site, through_store)};"
            f"grant connect to {site.name} identified by 'x'; grant publish to {site.name};"
            f"{url}{grants}"
        )

    def _set_up_hub(self):
        hub = self.hub
        remotes = "".join(
            f"grant remote to {r.name} type {self._link(r, False)};" for r in self.remotes
        )
        subscriptions = "".join(
            f"create subscription to p ('{r.name}') for {r.name}; commit;"
            f"start subscription to p ('{r.name}') for {r.name};"
            f"create subscription to s for {r.name}; commit; start subscription to s for {r.name};"
            for r in self.remotes
        )
        hub.run(
            self._users(hub, self.remotes)
            + remotes
            + TABLES.format(secret=", secret varchar(10) null")
            + f"create publication p ({PUBLICATION}); create publication s (table shared);"
            + subscriptions
        )

    def _set_up_remote(self, remote):
        hub = self.hub
        through_store = self.store is not None
        remote.run(
            self._users(remote, [hub], through_store)
            + f"grant consolidate to hub type {self._link(hub, through_store)};"
            + TABLES.format(secret="")
            + "create publication p (table t, table shared);"
            + "create subscription to p for hub; commit; start subscription to p for hub"
        )

    def all(self):
        return [self.hub, *self.remotes]

    def rounds(self, count=2, *options):
        """`count` times, every agent once: remotes send, the hub applies and answers, they apply."""
        shown = []
        for _ in range(count):
            for site in [*self.remotes, self.hub]:
                shown.append(site.agent(*options))
        for site in self.remotes:
            shown.append(site.agent(*options))
        return "\n".join(shown)

    def partition(self, remote):
        """The hub's rows that `remote` must hold."""
        return self.hub.run(
            f"select {COLUMNS} from t where region = '{remote.name}'"
            " and (amount >= 0 or note is null) order by k"
        )
