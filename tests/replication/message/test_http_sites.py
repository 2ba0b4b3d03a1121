"""A consolidated and a remote database, each with its agent, replicating over the http link: the
remote's messages go through its database server's store procedures to a message store, which
serves the hub's file link directories, and the store goes away in the middle of rounds."""

import random

import pytest
from peers.message_store import message_store
from support.build import EXAMPLES, run
from support.replication_sites import Sites
from support.replication_work import Keys, assert_converged, work

# The remote's agent meets each in a round of its own, with work waiting at both ends.
LOST = ["list", "read", "delete", "write", "write-stored"]


@pytest.fixture
def store(tmp):
    with message_store(tmp / "links") as running:
        yield running


def test_seeded_work_converges_through_a_store_that_is_lost_for_a_while(tmp, servers, store):
    sites = Sites(tmp, ["east"], store)
    hub, east = sites.all()
    generator = random.Random(1606)
    keys = {site.name: Keys(index * 100000) for index, site in enumerate(sites.all())}
    shown = []
    for lost in [None, *LOST, None]:
        work(hub, generator, keys["hub"], ["east", "north"], 30, keep_in_partition=False)
        work(east, generator, keys["east"], ["east"], 20, keep_in_partition=True)
        shown.append(hub.agent())
        store.lose = [lost] if lost else []
        # The round that loses the store fails, and says so; the next one makes up for it.
        command = [EXAMPLES / "replicate", "-b", "-v", "-c", east.database.parameters]
        failed = run(*command, status=1 if lost else 0)
        assert store.lose == [], f"no {lost} request was made"
        assert ("The message store at 127.0.0.1:" in failed.stderr) == bool(lost), failed.stderr
        shown.append(hub.agent())
        shown.append(east.agent())
        shown.append(hub.agent())
    shown.append(sites.rounds())
    assert_converged(sites)
    shown = "\n".join(shown)

    # A message that the store kept while its answer was lost went again, and the copy was dropped.
    assert 'Message from "east"' in shown and "has already been applied" in shown, shown
    assert hub.run("select k, count(*) from audit group by k having count(*) > 1") == []
    assert {int(k) for (k,) in hub.run("select k from t where k > 100000")} == keys["east"].mine


def test_a_damaged_message_that_the_store_cannot_delete_fails_the_round(tmp, servers, store):
    sites = Sites(tmp, ["east"], store)
    east = sites.remotes[0]
    damaged = east.inbox / "0000000000000001-elsewhere.msg"
    damaged.write_bytes(b"not a message" * 10)
    command = [EXAMPLES / "replicate", "-b", "-v", "-c", east.database.parameters]

    store.lose = ["delete"]
    failed = run(*command, status=1)
    assert "A received message is corrupt and has been dropped." in failed.stdout
    assert "Receiving messages failed: - The message cannot be deleted." in failed.stderr
    assert damaged.exists()

    assert "is corrupt" in run(*command).stdout
    assert not damaged.exists()


def test_a_message_asked_for_again_that_the_store_cannot_delete_fails_the_round(
        tmp, servers, store):
    sites = Sites(tmp, ["east"], store)
    hub, east = sites.all()
    sites.rounds(1)
    for k in [1, 2]:
        hub.run(f"insert into t(k, region, amount) values ({k}, 'east', 1)")
        hub.agent()
    first, second = sorted(east.inbox.glob("*.msg"))
    first.unlink()
    command = [EXAMPLES / "replicate", "-b", "-v", "-c", east.database.parameters]

    # The second is kept waiting for the first and asked for again: its delete is lost.
    store.lose = ["delete"]
    failed = run(*command, status=1)
    assert store.lose == [], "no delete was made"
    assert 'A message from "hub" is missing' in failed.stderr, failed.stderr
    assert "The message store at 127.0.0.1:" in failed.stderr, failed.stderr
    assert "Receiving messages failed: - The message cannot be deleted." in failed.stderr
    assert second.exists()

    sites.rounds()
    assert_converged(sites)
    assert east.run("select k from t order by k") == [("1",), ("2",)]
