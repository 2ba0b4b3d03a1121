"""The agent as a host program runs it: examples/replicate over messages that Python wrote."""

from support.build import EXAMPLES, run
from support.database import quote
from support.replication_messages import Header, pack


def test_one_round_applies_what_two_users_sent(tmp, database):
    inbox = tmp / "inbox"
    inbox.mkdir()
    database.run(
        f"create remote message type file address {quote(inbox)};"
        "grant connect to east identified by 'x'; grant connect to west identified by 'x';"
        "grant publish to DBA;"
        "grant remote to east type file address 'e'; grant remote to west type file address 'w';"
        "create table t(k int primary key, v varchar(20))"
    )
    for number, (user, key, value) in enumerate([("east", 1, b"it's"), ("west", 2, b"a?b")]):
        body = b"U%s?Oselect k, v from t?V%d?E%s?C?R0000000000000064?M?" % (
            user.encode(), key, value.replace(b"?", b"??"))
        (inbox / f"{number}.msg").write_bytes(pack(Header(last=100), body))

    secret = database.parameters
    shown = run(EXAMPLES / "replicate", "-r", "-b", "-v", "-w", "2", "-c", secret).stdout

    assert database.run("select k, v from t order by k") == [("1", "it's"), ("2", "a?b")]
    assert database.run("select user_name, log_received from SYS.SYSREMOTEUSERS order by 1") == [
        ("east", "100"), ("west", "100")]
    assert list(inbox.iterdir()) == []
    assert secret not in shown and "*" * len(secret) in shown


def test_a_message_whose_first_record_cannot_be_read_is_reported_and_dropped(tmp, database):
    inbox = tmp / "inbox"
    inbox.mkdir()
    database.run(
        f"create remote message type file address {quote(inbox)};"
        "grant connect to east identified by 'x'; grant publish to DBA;"
        "grant remote to east type file address 'e'"
    )
    # The body ends inside its first record: there is no terminator.
    (inbox / "0.msg").write_bytes(pack(Header(last=100), b"Ueast"))

    result = run(EXAMPLES / "replicate", "-r", "-b", "-c", database.parameters)

    assert "The message is corrupt." in result.stdout + result.stderr
    assert list(inbox.iterdir()) == []
    assert database.run("select log_received from SYS.SYSREMOTEUSERS") == [("0",)]
