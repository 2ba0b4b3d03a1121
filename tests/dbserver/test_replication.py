"""The server's side of message replication: its catalog, its statements, and what it logs."""

import re
import time

import pytest

from peers.message_store import message_store
from support.build import DRIVERS, run
from support.database import SqlError
from support.translation import translate

ALL_ONES = 2**64 - 1

SETUP = """
create remote message type file address 'hub';
create remote message type http address 'http://hub';
grant connect to hub identified by 'x'; grant connect to east identified by 'x';
grant connect to west identified by 'x';
grant publish to DBA;
grant consolidate to hub type file address 'up';
grant remote to east type file address 'east' send every '00:00:30';
grant remote to west type file address 'west' send at '23:15:00';
create table orders(k int primary key, region varchar(10) not null, amount int null,
                    secret varchar(10) null);
create table tags(k int, tag varchar(10), primary key (k, tag));
create publication sales (table orders (k, region, amount) where region = 'e' or amount > 100
                          subscribe by region,
                          table tags);
create publication everything (table orders subscribe by (select tag from tags where tags.k = orders.k));
create subscription to sales ('e') for east; commit;
create subscription to sales ('w') for west;
"""


@pytest.fixture
def site(database):
    database.run(SETUP)
    return database


def entries(database):
    """What the log offers a replication agent's send side, as (kind, id, filter user, text).

    The server must have stopped, which it does with its last connection."""
    result = run(DRIVERS / "replication_entries", database.path.with_suffix(".log"))
    lines = [line.split(" ", 4) for line in result.stdout.splitlines()]
    return [(kind, int(id_), int(user), text) for kind, id_, user, _, text in lines]


def user_id(database, name):
    return int(database.value(f"select user_id from SYS.SYSUSER where user_name = '{name}'"))


def remote_row(database, name):
    columns = (
        "log_sent, confirm_sent, send_count, resend_count, log_received, confirm_received,"
        " rereceive_count, receive_count, if log_send is null then 0 else 1 endif,"
        " if time_sent is null then 0 else 1 endif, if time_received is null then 0 else 1 endif"
    )
    row = database.run(f"select {columns} from SYS.SYSREMOTEUSERS where user_name = '{name}'")[0]
    return tuple(None if value is None else int(value) for value in row)


def test_the_agents_catalog_reads(site):
    east, west, hub = (user_id(site, name) for name in ("east", "west", "hub"))
    assert 0 < hub < east < west < 1000
    assert site.run(
        "SELECT p.user_name FROM SYS.SYSUSERPERMS p, SYS.SYSOPTIONS o WHERE\tp.user_id = o.setting"
        " AND upper(o.user_name) = 'PUBLIC' AND upper(o.\"option\") = 'DB_PUBLISHER'"
    ) == site.run("SELECT user_name FROM SYS.SYSUSERPERMS WHERE publishauth = 'Y'") == [("DBA",)]
    assert site.run(
        "SELECT type_name, publisher_address\n FROM SYS.SYSREMOTETYPE t\n WHERE exists("
        " SELECT user_id FROM SYSREMOTEUSER r\n WHERE r.type_id = t.type_id )\n ORDER BY type_id"
    ) == [("file", "hub")]
    assert site.run(
        "select user_name, type_name, address from SYS.SYSREMOTEUSER ru,  SYS.SYSREMOTETYPE rt,"
        "  SYS.SYSUSERPERM up where ru.consolidate = 'Y' AND rt.type_id = ru.type_id"
        " AND ru.user_id = up.user_id "
    ) == [("hub", "file", "up")]
    assert site.run(
        "SELECT min( 60*60*hour(send_time)\n + 60*minute( send_time )\n + second( send_time ) )\n"
        " FROM SYS.SYSREMOTEUSER\n WHERE frequency = 'P'"
    ) == [("30",)]
    users = site.run(
        "create variable CurrentTime timestamp; SET CurrentTime = CURRENT TIMESTAMP;"
        "SELECT r.user_id, user_name, consolidate, type_name, address, send_count, log_sent,"
        " confirm_received, frequency, (60*60*hour( send_time ) + 60*minute( send_time )"
        " + second( send_time )) as send_time_secs, seconds( time_sent, CurrentTime ),"
        " isnull(if log_sent < log_send then 'Y' else 'N' endif, 'N' ) as log_sent_lt_log_send"
        " FROM SYS.SYSREMOTETYPE KEY JOIN SYS.SYSREMOTEUSER r KEY JOIN SYS.SYSUSERPERM ORDER BY 1"
    )
    granted = {name: int(log_sent) for _, name, *_, log_sent, _, _, _, _, _ in users}
    assert [row[1:6] + row[7:] for row in users] == [
        ("hub", "Y", "file", "up", "0", "0", "A", None, None, "N"),
        ("east", "N", "file", "east", "0", "0", "P", "30", None, "N"),
        ("west", "N", "file", "west", "0", "0", "D", "83700", None, "N"),
    ]
    assert 0 < granted["hub"] < granted["east"] < granted["west"]

    subscriptions = site.run(
        "SELECT publication_id,\n user_id,\n subscribe_by,\n created,\n started\n"
        " FROM SYS.SYSSUBSCRIPTION\n ORDER BY created desc"
    )
    assert [row[1:3] + (row[4],) for row in subscriptions] == [
        (str(west), "w", None),
        (str(east), "e", None),
    ]
    assert int(subscriptions[0][3]) > int(subscriptions[1][3]) > granted["west"]
    assert site.run(
        "SELECT DISTINCT ss.user_id\n FROM SYS.SYSSUBSCRIPTION ss,\n SYS.SYSARTICLE sa\n"
        " WHERE ss.publication_id = sa.publication_id\n AND sa.where_expr IS NOT NULL order by 1"
    ) == [(str(east),), (str(west),)]
    assert site.run(
        "SELECT (SELECT user_name FROM SYS.SYSUSERPERM AS u\n WHERE u.user_id=p.creator)\n"
        " || '.'\n || p.publication_name\n FROM SYS.SYSPUBLICATION p\n"
        f" WHERE p.publication_id = {subscriptions[0][0]}"
    ) == [("DBA.sales",)]
    assert site.run(
        "select a.where_expr, a.subscribe_by_expr, list(c.column_name order by c.column_id)"
        " from SYS.SYSARTICLE a key join SYS.SYSPUBLICATION p, SYS.SYSTAB t, SYS.SYSARTICLECOL ac,"
        " SYS.SYSTABCOL c where t.table_id = a.table_id and t.table_name = 'orders'"
        " and ac.publication_id = a.publication_id and ac.table_id = a.table_id"
        " and c.table_id = ac.table_id and c.column_id = ac.column_id"
        " group by a.where_expr, a.subscribe_by_expr"
    ) == [("region = 'e' or amount > 100", "region", "k,region,amount")]

    # Where the scan starts, and what every remote user has confirmed, also synchronizing ones.
    scan_start = "SELECT min(log_sent)\n FROM SYS.SYSREMOTEUSER ru, SYS.SYSSUBSCRIPTION sub\n"
    scan_start += " WHERE ru.user_id = sub.user_id\n AND sub.started IS NOT NULL"
    confirmed = "SELECT min(confirm_sent)\n FROM SYS.SYSREMOTEUSER\n WHERE send_count <> 0"
    assert site.run(scan_start) == [(None,)] and site.run(confirmed) == [(None,)]
    assert site.run(
        "SELECT min( progress )\n FROM SYS.SYSSYNC\n WHERE publication_id IS NOT NULL\n"
        " AND site_name IS NOT NULL\n AND progress IS NOT NULL"
    ) == [(None,)]
    assert site.run(
        "SELECT rereceive_count, log_received, log_sent, confirm_sent\n"
        " FROM SYS.SYSREMOTEUSER NATURAL JOIN SYS.SYSUSERPERM\n WHERE user_name = 'east'"
    ) == [("0", "0", str(granted["east"]), str(granted["east"]))]
    assert site.run(
        "SELECT resend_count FROM SYS.SYSREMOTEUSER KEY JOIN SYS.SYSUSERPERM\n"
        " WHERE user_name = 'west'"
    ) == [("0",)]
    site.run("start subscription to DBA.sales ('e') for east")
    assert site.run(scan_start) == [(str(granted["east"]),)]
    site.run("remote sent east 900 confirm 0")
    assert site.run(scan_start) == [("900",)]
    assert site.run(confirmed) == [(str(granted["east"]),)]


REMOTE_OPTION = (
    "SELECT sro.\"setting\"\n FROM SYS.SYSREMOTEOPTIONTYPE srot,\n SYS.SYSREMOTEOPTION sro,\n"
    " SYS.SYSREMOTETYPE srt\n WHERE srot.option_id = sro.option_id\n"
    " AND srt.type_id = srot.type_id\n AND UCASE( srt.type_name ) = ucase( 'FILE' )\n"
    " AND UCASE( srot.\"option\" ) = ucase( 'Directory' )\n AND sro.user_id = {}"
)


def test_remote_options_belong_to_the_publisher_unless_named(site):
    assert site.value("SELECT count(*) FROM SYS.SYSREMOTEOPTIONTYPE") == "0"
    site.run(
        """set remote file option "directory" = '/a''b';
           set remote "FILE" option "Directory" = '/c';
           set remote file option east."directory" = '/e'"""
    )
    assert site.run(REMOTE_OPTION.format(1)) == [("/c",)]
    assert site.run(REMOTE_OPTION.format(user_id(site, "east"))) == [("/e",)]
    assert site.value("SELECT count(*) FROM SYS.SYSREMOTEOPTIONTYPE") == "1"
    site.run("set remote file option directory = ''")
    assert site.run(REMOTE_OPTION.format(1)) == []

    # Failing the publisher's own, the agent takes that of a group the publisher is in.
    site.run("set remote file option PUBLIC.directory = '/p'")
    own, of_groups = (
        site.run(
            f"SELECT count(*), min({chosen})\n FROM SYS.SYSUSERPERM sup,\n"
            " SYS.SYSREMOTEOPTIONTYPE srot,\n SYS.SYSREMOTEOPTION sro,\n SYS.SYSREMOTETYPE srt,\n"
            f" {groups}SYS.SYSOPTIONS so\n WHERE {joined}\n AND sup.user_id = so.\"setting\"\n"
            " AND UCASE( so.user_name ) = 'PUBLIC'\n AND UCASE( so.\"option\" ) = 'DB_PUBLISHER'\n"
            " AND srot.option_id = sro.option_id\n AND srt.type_id = srot.type_id\n"
            " AND UCASE( srt.type_name ) = ucase( 'file' )\n"
            " AND UCASE( srot.\"option\" ) = ucase( 'directory' )"
        )
        for chosen, groups, joined in [
            ("sup.user_id", "", "sup.user_id = sro.user_id"),
            ("sro.user_id", "SYS.SYSGROUP ssg,\n",
             "sro.user_id = ssg.group_id\n AND ssg.group_member = sup.user_id"),
        ]
    )  # fmt: skip
    assert own == [("0", None)] and of_groups == [("1", "2")]
    assert site.run(REMOTE_OPTION.format(2)) == [("/p",)]
    site.run("revoke publish from DBA")
    with pytest.raises(SqlError, match="no publisher"):
        site.run("set remote file option directory = '/x'")


# Each statement, the columns of SYSREMOTEUSER that it changes from the state after REMOTE SENT
# 500 CONFIRM 300, and how the log lists its Remote record.
START = "remote sent east 0000000500 confirm 0000000300"
START_LISTED = "SENT_CONFIRM-0000000500-0000000300"
STATE_CHANGES = [
    ("remote sent east 700 confirm 18446744073709551615",
     {0: 700, 2: 2, 5: None}, "SENT-NA-0000000700"),
    ("remote received east 40", {4: 40, 7: 1, 10: 1}, "RECEIVED-NA-0000000040"),
    ("remote received east 40 confirm 250", {4: 40, 7: 1, 10: 1}, "RECEIVED_CONFIRM-0000000250-0000000040"),
    ("remote received east confirm 99999999", {1: 99999999, 7: 1, 10: 1},
     "RECEIVED_CONFIRM-0099999999-NA"),
    ("remote resend east 123", {0: 123, 3: 1}, "RESEND-NA-0000000123"),
    ("remote resend east 0", {0: "granted", 2: 0, 3: 1}, "RESEND-NA-0000000000"),
    ("remote rereceive east", {5: None, 6: 1}, "RERECEIVE-NA-NA"),
    ("remote send east", {8: 1}, "SEND-NA-NA"),
    ("remote user east", {}, "USER-NA-NA"),
]  # fmt: skip


def test_remote_state_statements(site):
    east = user_id(site, "east")
    site.run(START)
    started = remote_row(site, "east")
    granted = started[1]
    assert started == (500, granted, 1, 0, 0, 300, 0, 0, 0, 1, 0)
    logged = []
    with site.connect() as connection:
        for statement, changes, listed in STATE_CHANGES:
            connection.run(f"{statement}; rollback")
            assert remote_row(site, "east") == started, statement
            connection.run(f"{statement}; commit")
            expected = list(started)
            for column, value in changes.items():
                expected[column] = started[1] if value == "granted" else value
            assert remote_row(site, "east") == tuple(expected), statement
            logged.append(f"REMOTE-{east:04}-{listed}")

            # RESET starts again from where the log is now.
            connection.run(f"remote reset east; commit; {START}; commit")
            logged += [f"REMOTE-{east:04}-RESET-NA-NA", f"REMOTE-{east:04}-{START_LISTED}"]
            reset = remote_row(site, "east")
            assert reset[0] == 500 and reset[1] > started[1] and reset[2:] == started[2:]
            started = reset
    script = translate_for_replication(site)
    assert [line for line in script if line.startswith(f"REMOTE-{east:04}")][1:] == logged


def translate_for_replication(database):
    """The replication comments of the log's translation, without connections and positions."""
    text = translate(
        database.path.parent,
        "--log",
        database.path.with_suffix(".log"),
        "--show-replication",
        "--remove-rollback",
    )
    return [re.sub(r"^--([A-Z_]+)-\d+-\d+-", r"\1-", line) for line in text.splitlines()]


def published(database):
    """The entries about rows of published tables and whom they concern, by article."""
    kinds = ("NORMAL", "REMOTE", "NEW", "OLD", "SUBSCRIBE_BY", "NEW_SUBSCRIBE_BY", "OLD_SUBSCRIBE_BY")
    return [
        (kind, id_ if kind.endswith("BY") else text.replace("\x1f", " "))
        + ((text,) if kind.endswith("BY") else ())
        for kind, id_, _, text in entries(database)
        if kind in kinds
    ]


def test_rows_carry_their_place_in_each_article(site):
    site.run(
        """insert into tags values (1, 'red'), (1, 'blue');
           insert into orders values (1, 'e', 5, 's'), (2, 'w', 500, null), (3, 'w', 5, null);
           update orders set amount = 6 where k = 1;
           update orders set region = 'e', amount = 7 where k = 2;
           update orders set region = 'n' where k = 1;
           update orders set amount = 700 where k = 3;
           update orders set secret = 'x' where k = 3;
           delete from orders where k = 3"""
    )
    rows = published(site)
    insert = "INSERT INTO DBA.orders(k,region,amount,secret) VALUES "
    subset = "INSERT INTO DBA.orders(k,region,amount) VALUES "
    sales, everything = 1, 2
    assert rows[rows.index(("NORMAL", insert + "(1,'e',5,'s')")) - 1 :] == [
        # The subquery's values, and each insert in the columns of each article. Rows 2 and 3
        # have no tags, and so no subscribe-by value: everything has them for no subscriber.
        ("SUBSCRIBE_BY", everything, "blue,red"),
        ("NORMAL", insert + "(1,'e',5,'s')"),
        ("SUBSCRIBE_BY", sales, "e"),
        ("REMOTE", subset + "(1,'e',5)"),
        ("NORMAL", insert + "(2,'w',500,NULL)"),
        ("SUBSCRIBE_BY", sales, "w"),  # by the other half of the OR
        ("REMOTE", subset + "(2,'w',500)"),
        ("NORMAL", insert + "(3,'w',5,NULL)"),  # outside sales
        ("SUBSCRIBE_BY", everything, "blue,red"),
        ("NORMAL", "UPDATE DBA.orders    SET amount=6  WHERE k=1"),
        ("SUBSCRIBE_BY", sales, "e"),
        ("REMOTE", "UPDATE DBA.orders    SET amount=6  WHERE k=1"),
        ("NORMAL", "UPDATE DBA.orders    SET region='e',        amount=7  WHERE k=2"),
        # A row that moves: an insert for its new partition, a delete for its old one.
        ("NEW_SUBSCRIBE_BY", sales, "e"),
        ("OLD_SUBSCRIBE_BY", sales, "w"),
        ("NEW", subset + "(2,'e',7)"),
        ("OLD", "DELETE FROM DBA.orders  WHERE k=2"),
        ("REMOTE", "UPDATE DBA.orders    SET region='e',        amount=7  WHERE k=2"),
        ("OLD_SUBSCRIBE_BY", sales, "e"),  # leaves
        ("SUBSCRIBE_BY", everything, "blue,red"),
        ("OLD", "DELETE FROM DBA.orders  WHERE k=1"),
        ("NORMAL", "UPDATE DBA.orders    SET region='n'  WHERE k=1"),
        ("NORMAL", "UPDATE DBA.orders    SET amount=700  WHERE k=3"),
        ("NEW_SUBSCRIBE_BY", sales, "w"),  # enters
        ("NEW", subset + "(3,'w',700)"),
        ("REMOTE", "UPDATE DBA.orders    SET amount=700  WHERE k=3"),
        # A column outside the subset: sales has nothing to update.
        ("NORMAL", "UPDATE DBA.orders    SET secret='x'  WHERE k=3"),
        ("SUBSCRIBE_BY", sales, "w"),
        ("SUBSCRIBE_BY", sales, "w"),
        ("NORMAL", "DELETE FROM DBA.orders  WHERE k=3"),
    ]


def test_subscription_statements_tell_a_scan_to_reload(site):
    east, west = user_id(site, "east"), user_id(site, "west")
    site.run(
        """insert into orders values (1, 'e', 5, 's');
           start subscription to sales ('e') for east; stop subscription to sales ('e') for east;
           synchronize subscription to DBA.sales ('e') for east;
           drop subscription to sales ('w') for west"""
    )
    assert site.run("select user_id, started from SYS.SYSSUBSCRIPTION") == [(str(east), None)]
    logged = [entry[:2] + entry[3:] for entry in entries(site) if entry[0] not in ("SQL", "COMMIT")]
    where = "WHERE ( region = 'e' or amount > 100 ) AND ( 'e' = region )"
    reload = [("USER", east, ""), ("SUBSCRIPTION", -1, ""), ("USER", -1, "")]
    assert logged[-22:] == [
        *reload,  # start
        *reload,  # stop
        ("USER", east, ""),
        ("SUBSCRIPTION", 1, "e"),
        ("DELETE", 0, f"DELETE FROM DBA.orders {where}"),
        ("DELETE", 0, "DELETE FROM DBA.tags"),
        # Also the table that the log has had no row of.
        ("LOCK_TABLE", -1, "LOCK TABLE DBA.tags IN SHARE MODE; LOCK TABLE DBA.orders IN SHARE MODE; "),
        ("SELECT_INSERT", 0, "SELECT k, tag FROM DBA.tags"),
        ("SELECT_FETCH", 0, "SELECT k, tag FROM DBA.tags"),
        ("SELECT_INSERT", 0, "SELECT k, region, amount FROM DBA.orders"),
        ("SELECT_FETCH", 0, f"SELECT k, region, amount FROM DBA.orders {where}"),
        ("START_SUB", 1, "e"),
        ("USER", -1, ""),
        ("USER", west, ""),  # drop
        ("SUBSCRIPTION", -1, ""),
        ("USER", -1, ""),
        ("RELEASE", 0, ""),
        ("FINI", 0, ""),
    ]


def test_start_commits_before_it_releases_the_transfers_locks(site):
    with site.connect() as transfer, site.connect() as writer:
        writer.run("set temporary option blocking = 'off'")
        # As the send side locks and selects, from the texts that the log gives it.
        transfer.run("LOCK TABLE DBA.tags IN SHARE MODE; LOCK TABLE DBA.orders IN SHARE MODE; ")
        transfer.run(
            "SELECT k, region, amount FROM DBA.orders"
            " WHERE ( region = 'e' or amount > 100 ) AND ( 'e' = region )"
        )
        transfer.run(
            "SELECT k, region, amount, secret FROM DBA.orders"
            " WHERE ( 'x' IN (select tag from tags where tags.k = orders.k) )"
        )
        assert writer.code("insert into orders values (9, 'e', 1, null)") == -210
        transfer.run("start subscription to sales ('e') for east")
        writer.run("insert into orders values (9, 'e', 1, null); commit")
        transfer.run("rollback")
    assert site.run("select count(*) from SYS.SYSSUBSCRIPTION where started is not null") == [("1",)]


def filters(database):
    """For each transaction that changes orders: the remote user whose work it is, or -1."""
    return [user for kind, _, user, text in entries(database)
            if kind == "NORMAL" and text.startswith("INSERT INTO DBA.orders")]  # fmt: skip


def test_a_remote_user_filters_every_transaction_of_its_connection(site):
    east = user_id(site, "east")
    with site.connect() as apply:
        apply.run(
            """insert into orders values (1, 'e', 1, null); commit;
               remote user "east"; insert into orders values (2, 'e', 1, null); commit;
               insert into orders values (3, 'e', 1, null); rollback;
               insert into orders values (4, 'e', 1, null); commit;
               remote user; insert into orders values (5, 'e', 1, null); commit"""
        )
        apply.run("remote user east; insert into orders values (6, 'e', 1, null); commit")
    with site.connect() as other:
        other.run("insert into orders values (7, 'e', 1, null); commit")
    assert filters(site) == [-1, east, east, -1, east, -1]
    # Rows that a remote user inserts outside its partition are offered back as deletes.
    assert [text for kind, _, _, text in entries(site) if kind == "REMOVE"][:1] == [
        "DELETE FROM DBA.orders\x1f WHERE k=2"
    ]


CONFLICTS = """
create table log(k int, note varchar(20));
create trigger resolve_orders resolve update of amount on orders
    referencing old as old_row new as new_row remote as remote_row for each row
    begin insert into log values (new_row.k, 'resolved') end;
create trigger count_orders after update on orders for each row
    begin insert into log values (1, 'counted') end;
insert into orders values (1, 'e', 10, null); commit;
"""


@pytest.mark.parametrize(
    "sender, logged",
    [
        ("east", ["REPORT_CONFLICT", "RESOLVE_BEGIN", "RESOLVE_END", "unfiltered"]),
        ("hub", ["RESOLVE_BEGIN", "RESOLVE_END", "filtered"]),
        (None, ["RESOLVE_BEGIN", "RESOLVE_END", "filtered"]),
    ],
)
def test_conflicts(site, sender, logged):
    site.run(CONFLICTS)
    with site.connect() as apply:
        if sender:
            apply.run(f"remote user {sender}")
        apply.run("update orders set amount = 20 verify (amount) values (11) where k = 1; commit")
    assert site.run("select note from log order by note") == [("counted",), ("resolved",)]
    shown = []
    for kind, id_, _, text in entries(site):
        if kind in ("REPORT_CONFLICT", "RESOLVE_BEGIN", "RESOLVE_END"):
            shown.append(kind)
        elif kind == "NORMAL" and text.startswith("UPDATE DBA.orders"):
            # An unfiltered update also returns to the remote user that it came from.
            shown.append("unfiltered" if id_ else "filtered")
    assert shown == logged
    # What an ordinary trigger did is marked, and so not sent twice; a resolution is sent to all.
    trigger_rows = [inside for kind, _, _, inside, text in raw_entries(site)
                    if kind == "NORMAL" and text.startswith("INSERT INTO DBA.log")]  # fmt: skip
    assert trigger_rows == ["-", "t"]


def raw_entries(database):
    result = run(DRIVERS / "replication_entries", database.path.with_suffix(".log"))
    return [tuple(line.split(" ", 4)) for line in result.stdout.splitlines()]


def test_passthrough(site):
    east = user_id(site, "east")
    site.run(
        """passthrough only for east, west; create table only_there(k int); passthrough stop;
           passthrough for subscription to sales ('e'); create table both(k int);
           insert into orders values (1, 'e', 1, null); passthrough stop"""
    )
    assert site.run("select table_name from SYS.SYSTAB where table_name like '%th%'") == [
        ("both",)
    ]
    assert site.run("select count(*) from orders") == [("1",)]
    kinds = ("PASSTHROUGH_USER", "PASSTHROUGH_SUBSCRIBE_BY", "SQL", "NORMAL")
    shown = [(kind, id_, text) for kind, id_, _, text in entries(site)
             if kind in kinds and text not in ("BEGIN TRANSACTION",)]  # fmt: skip
    remote_only = 2
    assert shown[-10:] == [
        ("PASSTHROUGH_USER", east, ""),
        ("PASSTHROUGH_USER", east + 1, ""),
        ("SQL", remote_only, "create table only_there(k int)"),
        ("PASSTHROUGH_USER", -1, ""),
        ("PASSTHROUGH_SUBSCRIBE_BY", 1, "e"),
        ("SQL", remote_only, "create table both(k int)"),
        ("SQL", 0, "create table both(k int)"),
        ("SQL", remote_only, "insert into orders values (1, 'e', 1, null)"),
        # Done here while passing through, and so not sent again as a row.
        ("NORMAL", 0, "INSERT INTO DBA.orders(k,region,amount,secret)\x1fVALUES (1,'e',1,NULL)"),
        ("PASSTHROUGH_USER", -1, ""),
    ]


REGISTER = (
    "create or replace variable cookie unsigned int;"
    " call dbo.qd_app_register(cookie, '{}', 'uid=DBA;', 2, 'N', 'Y', 'MAIN')"
)
STATUS = (
    "create or replace variable running unsigned int; create or replace variable none unsigned int;"
    " call dbo.qd_app_get_status('{}', running, none); select running, none"
)


def test_one_agent_of_a_kind_for_each_database(database):
    with database.connect() as first, database.connect() as second:
        first.run(REGISTER.format("agent.both"))
        # The second waits for the first to finish looking at the others.
        second.send(REGISTER.format("agent.send"))
        first.run("call dbo.qd_app_registration_unlock()")
        assert second.receive() == []
        second.run("call dbo.qd_app_registration_unlock()")
        assert second.run(STATUS.format("Agent.Both")) == [("1", "0")]
        assert second.run(STATUS.format("agent.receive")) == [("0", "1")]
        with pytest.raises(SqlError, match="already runs"):
            second.run(REGISTER.format("agent.both"))
        second.run("call dbo.qd_app_registration_unlock()")

        # One that died is forgotten, and so is one that the agent gave up.
        first.kill()
        for _ in range(1000):  # until the server has seen the connection end
            if second.value("select count(*) from dbo.qd_conn_info()") == "1":
                break
            time.sleep(0.01)
        assert second.run(STATUS.format("agent.both")) == [("0", "1")]
        second.run(REGISTER.format("agent.both") + "; call dbo.qd_app_registration_unlock()")
        second.run("call dbo.qd_app_unregister(cookie)")
        assert second.run(STATUS.format("agent.both")) == [("0", "1")]
        assert second.run(STATUS.format("agent.send")) == [("1", "0")]


BAD_SETUP = [
    ("grant remote to east type smoke address 'x'", -602, "no message type 'smoke'"),
    ("grant consolidate to east type file address 'x'", -110, "already has a consolidated"),
    ("grant remote to hub type file address 'x'", -110, "already the consolidated"),
    ("grant remote to nobody type file address 'x'", -140, None),
    ("create remote message type FILE address 'x'", -110, None),
    ("drop remote message type file", -109, "still use"),
    ("create subscription to sales ('e') for east", -110, "already has"),
    ("create subscription to sales for DBA", -140, "no remote user"),
    ("start subscription to sales ('q') for east", -602, "no such subscription"),
    ("create subscription to nothing for east", -602, "no publication"),
    ("create publication sales (table tags)", -110, None),
    ("create publication p2 (table orders (k, nothing))", -143, None),
    ("create publication p2 (table orders where nothing = 1)", -143, None),
    ("create publication p2 (table SYS.SYSTAB)", -130, None),
    ("alter publication sales drop table everything", -141, None),
    ("alter publication everything drop table tags", -602, "has no table"),
    ("remote sent east 1", -131, None),
    ("remote received DBA 5", -140, "no remote user"),
    ("remote sent east 18446744073709551616 confirm 0", -158, None),
    ("revoke consolidate from east", -140, "not the consolidated"),
]


@pytest.mark.parametrize("statement, code, text", BAD_SETUP)
def test_bad_setup_changes_nothing(site, statement, code, text):
    before = site.run("select * from SYS.SYSREMOTEUSER, SYS.SYSSUBSCRIPTION order by 1, 2, 3")
    with pytest.raises(SqlError) as error:
        site.run(statement)
    assert error.value.code == code and (text is None or text in error.value.message)
    assert site.run("select * from SYS.SYSREMOTEUSER, SYS.SYSSUBSCRIPTION order by 1, 2, 3") == before


def test_only_a_dba_sets_replication_up(site):
    site.run("grant connect to clerk identified by 'x'; grant resource to clerk")
    with site.connect("UID=clerk;PWD=x") as clerk:
        for statement in ["grant publish to clerk", "remote reset east", "passthrough for east",
                          "create publication mine (table tags)", "stop subscription to sales for east",
                          "set remote file option directory = 'x'",
                          REGISTER.format("agent.both")]:  # fmt: skip
            assert clerk.code(statement) == -121, statement


def test_the_catalog_follows_users_and_tables(site):
    for statement in ["alter table orders drop amount", "alter table orders drop region",
                      "alter table orders rename region to area"]:  # fmt: skip
        with pytest.raises(SqlError, match="must keep the columns that publication 'sales'"):
            site.run(statement)
    site.run("alter table orders drop secret; alter table orders add note int null")
    site.run("insert into orders values (1, 'e', 1, 2)")
    site.run("drop user west; revoke publish from DBA; grant publish to east; drop user east")
    assert site.run("select count(*) from SYS.SYSREMOTEUSER") == [("1",)]
    assert site.run("select count(*) from SYS.SYSSUBSCRIPTION") == [("0",)]
    assert site.run("select count(*) from SYS.SYSUSERPERMS where publishauth = 'Y'") == [("0",)]
    site.run("drop table tags")
    assert site.run("select count(*) from SYS.SYSARTICLE") == [("2",)]


def test_a_subscribe_by_that_only_begins_with_a_subquery_is_one_value(database):
    database.run(
        """create table t(k int primary key); create table tags(k int, tag varchar(9));
           create publication p (table t subscribe by (select max(tag) from tags) || ',x');
           insert into tags values (1, 'a'), (1, 'b'); insert into t values (1)"""
    )
    assert published(database)[-2] == ("SUBSCRIBE_BY", 1, "b,x")


@pytest.fixture
def store():
    with message_store() as running:
        yield running


def test_messages_in_a_store_on_a_web_server(database, store):
    message = bytes(range(256)) * 300
    last_error = (
        "create or replace variable c varchar(100); create or replace variable t long varchar;"
        " call co_getlasterr(c, t); select c, t"
    )
    with database.connect() as agent:
        agent.run(
            f"call co_connect('hub', '{store.url}', 5, null, null, null);"
            f"create variable m long binary; set m = 0x{message.hex()};"
            "call co_writemsg('east', 'a b/1', m); call co_writemsg('hub', 'x''1', m)"
        )
        assert store.folders == {"east": {"a b/1": message}, "hub": {"x'1": message}}
        assert agent.run("select name, size, ctime, mtime from co_readmsglist()") == [
            ("x'1", str(len(message)), "2026-01-01 10:00", "2026-01-02 11:00")
        ]
        agent.run("set m = null; call co_readmsg('x''1', m)")
        assert agent.value("select m") == "0x" + message.hex()
        agent.run("call co_deletemsg('x''1')")
        assert agent.run("select * from co_readmsglist()") == []

        # The store's refusals, and a store that is not there, raise errors of their own.
        assert agent.code("call co_readmsg('gone', m)") == -297
        assert agent.run(last_error) == [("404", "The message store answered 404 to GET /hub/gone.")]
        agent.run("call co_disconnect()")
        assert agent.code("call co_deletemsg('x')") == -297
        agent.run("call co_connect('hub', 'http://127.0.0.1:1/', 1)")
        assert agent.code("call co_readmsglist()") == -297
        assert agent.run(last_error)[0][0] == "connect"
        for refused in [f"'{store.url.replace('http', 'https')}', 1", f"'{store.url}', 1, 'cert.pem'",
                        f"'{store.url}', 1, null, 'proxy:8080'", f"'{store.url}', 1, null, null, '5050'",
                        "'ftp://x/', 1"]:  # fmt: skip
            assert agent.code(f"call co_connect('hub', {refused})") == -297, refused


def test_a_store_is_asked_only_for_names_that_stay_in_their_place(database, store):
    last_error = (
        "create or replace variable c varchar(100); create or replace variable t long varchar;"
        " call co_getlasterr(c, t); select c, t"
    )
    with database.connect() as agent:
        agent.run("create variable m long binary; set m = 0x00")
        # An empty name, "." and ".." would reach another place than one message or one folder.
        for user, call in [
            ("hub", "co_readmsg('', m)"),
            ("hub", "co_readmsg(null, m)"),
            ("hub", "co_deletemsg('..')"),
            ("hub", "co_writemsg('.', 'n', m)"),
            ("hub", "co_writemsg('east', '..', m)"),
            ("..", "co_readmsglist()"),
            ("", "co_deletemsg('n')"),
        ]:
            agent.run(f"call co_connect('{user}', '{store.url}', 5)")
            assert agent.code(f"call {call}") == -297, call
            assert agent.run(last_error)[0][0] == "name", call
        assert store.requests == 0

        # A listed size that no message can have is a damaged list.
        agent.run(f"call co_connect('hub', '{store.url}', 5)")
        for listed in [-1, 2**31]:
            store.listing = f"n\t{listed}\tc\tm\n".encode()
            assert agent.code("call co_readmsglist()") == -297, listed
            assert agent.run(last_error) == [("list", "The message store's list is damaged.")]
        store.listing = f"n\t{2**31 - 1}\tc\tm\n".encode()
        assert agent.run("select name, size from co_readmsglist()") == [("n", str(2**31 - 1))]
