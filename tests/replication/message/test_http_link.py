"""Messages through the HTTP link: the agent's calls, the database server's store procedures and a
message store on a web server."""

import base64
import random

import pytest
from peers.message_store import message_store
from support.build import DRIVERS, run

DRIVER = DRIVERS / "http_link_driver"
LIMIT = 10000


@pytest.fixture
def store():
    with message_store() as running:
        yield running


def link(database, url, address, *command, status=0, env=None):
    return run(DRIVER, database.parameters, url, address, *command, status=status, env=env)


def test_messages_travel_through_the_server_to_the_store_and_back(database, store):
    east = "e'a\\st"  # reaches the server as an SQL literal
    # Over 32 KB even when compressed, and with no "//" that would look like a comment.
    noise = base64.b64encode(random.Random(7).randbytes(34000), altchars=b"_.").decode()
    texts = ["insert into t values ('a''b\\c')", noise, "commit"]
    link(database, store.url, "hq", "send", east, *texts)
    assert list(store.folders) == [east]
    stored = store.folders[east]
    assert len(stored) == 3 and all(name.endswith(".msg") for name in stored)
    assert max(map(len, stored.values())) > 32767

    received = link(database, store.url, east, "receive").stdout.splitlines()
    assert received == [f"Uhq?S{text.replace('?', '??')}?" for text in texts]
    assert store.folders[east] == {}
    assert link(database, store.url, east, "receive").stdout == ""


def test_a_message_that_arrives_short_is_not_taken(database, store):
    link(database, store.url, "hq", "send", "east", "insert into t values (1)")
    store.cut = True
    failed = link(database, store.url, "east", "receive", status=1)
    assert failed.stdout.startswith("unread ")
    assert "The message store gave" in failed.stderr
    assert len(store.folders["east"]) == 1

    store.cut = False
    assert link(database, store.url, "east", "receive").stdout == "Uhq?Sinsert into t values (1)?\n"


def test_a_name_too_long_for_the_store_procedures_is_passed_over(database, store):
    link(database, store.url, "hq", "send", "east", "insert into t values (1)")
    ((name, message),) = store.folders["east"].items()
    # Cut to what the procedures take, it would end like a message's name.
    foreign = "f" * 252 + ".msg" + "f" * 44
    store.listing = f"{foreign}\t5\tc\tm\n{name}\t{len(message)}\tc\tm\n".encode()
    received = link(database, store.url, "east", "receive")
    assert received.stdout == "Uhq?Sinsert into t values (1)?\n"
    assert store.folders["east"] == {}


@pytest.mark.parametrize("refused, command", [("PUT", ("send", "east", "x")), ("GET", ("receive",))])
def test_the_store_s_own_words_are_reported_once(database, store, refused, command):
    store.refuse.add(refused)
    failed = link(database, store.url, "east", *command, status=1)
    assert failed.stderr.count("The message store answered 500 to ") == 1, failed.stderr
    assert "SQL statement failed" not in failed.stderr
    assert store.folders.get("east", {}) == {}


def test_a_call_longer_than_the_limit_is_refused(database, store):
    # The call that connects carries the URL; a longer path before /store still reaches the store.
    def url_for(length):
        call = f"call co_connect('east', '{store.url}', 5, NULL, NULL, NULL)"
        return store.url.replace("/store/", "/" + "p" * (length - len(call) - 1) + "/store/")

    link(database, url_for(LIMIT), "east", "receive")
    refused = link(database, url_for(LIMIT + 1), "east", "receive", status=1)
    assert f"would be {LIMIT + 1} characters long; at most {LIMIT}" in refused.stderr


@pytest.mark.parametrize("timeout", ["ten", "5s", "-1", " 5", str(2**32)])
def test_a_timeout_that_is_no_number_of_seconds_keeps_the_link_from_starting(database, store, timeout):
    failed = link(database, store.url, "east", "receive", status=1, env={"timeout": timeout})
    assert 'The link of message type "http" cannot be started.' in failed.stderr
    assert store.requests == 0
    assert link(database, store.url, "east", "receive", env={"timeout": "7"}).stdout == ""
