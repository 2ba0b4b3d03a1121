"""Operations that fail at the hub, sent by a real remote agent: with and without apply workers they
reach the error procedure, whose rows survive, and the rest is applied."""

import pytest

from support.replication_sites import Sites

CHILD = "create table child(k int primary key, p int null{check}); create publication c (table child);"


@pytest.mark.parametrize("workers", ["0", "4"])
def test_a_duplicate_key_and_a_failing_foreign_key_reach_the_error_procedure(tmp, servers, workers):
    sites = Sites(tmp, ["east"])
    hub, east = sites.all()
    hub.run("create table heard(n int default autoincrement primary key, t long varchar);"
            "create procedure dbo.whine(in t long varchar) begin insert into DBA.heard(t) values (t) end;"
            "set option PUBLIC.Replication_error = 'dbo.whine';"
            "create table parent(k int primary key);"
            + CHILD.format(check=" references parent check on commit")
            + "create subscription to c for east; commit; start subscription to c for east;"
            "insert into t(k, region, amount) values (1, 'east', 1)")
    east.run(CHILD.format(check="")
             + "create subscription to c for hub; commit; start subscription to c for hub;"
             "insert into t(k, region, amount, note) values (1, 'east', 2, 'again'); commit;"
             "insert into child values (1, 99); commit;"
             "insert into t(k, region, amount) values (2, 'east', 3); commit")

    east.agent()
    shown = hub.agent("-w", workers)

    assert "SQL statement failed" in shown
    assert hub.rows("t", "k, amount, note") == [("1", "1", None), ("2", "3", None)]
    assert hub.run("select count(*) from child") == [("0",)]
    heard = [text for (text,) in hub.run("select t from heard order by n")]
    assert any("primary key 1" in text for text in heard), heard
    assert any(text.startswith("Foreign key") for text in heard), heard
    # What failed counts as received, and no later round brings it back.
    sites.rounds(1)
    assert "INSERT" not in hub.agent("-w", workers)
