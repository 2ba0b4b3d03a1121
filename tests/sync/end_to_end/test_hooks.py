"""Hook procedures in a remote database, called by the example program: one journal table shows
which hooks ran, in what order, and the entries each one saw.

Each run sets the `steer` rows that tell the hooks what to answer; the hooks take them back once
they have acted, so a retried or restarted synchronization runs plainly."""

import socket

import pytest

from sync.end_to_end.sites import Hq, Remote

HOOKS = [
    "abort", "delay", "begin", "end", "logscan_begin", "logscan_end", "upload_begin", "upload_end",
    "download_begin", "download_end", "download_ri_violation", "download_log_ri_violation",
    "process_exit_code", "tv_connect_failed", "set_upload_end_progress", "all_error", "sql_error",
    "communication_error",
]  # fmt: skip
# Entries to keep in the journal; the others (offsets, times, the publication) vary.
SHOWN = ("'abort synchronization', 'exit code', 'restart', 'upload status', 'retry', "
         "'connection type', 'Foreign key table', 'Primary key table', 'Role name', "
         "'error id', 'SQL code', 'new exit code', 'last exit code', 'fatal error', "
         "'delay duration'")  # fmt: skip

TABLES = """
create table kid(k int primary key, parent_k varchar(20) null references parent(k));
create table outbox(k int primary key, v varchar(20) null);
create procedure outbox_rows() result(k int, v varchar(20)) begin
  select k, v from outbox;
end;
"""
PUBLICATIONS = (
    "p (table every, table parent, table kid)",
    "with scripted upload s (table outbox using (procedure outbox_rows for upload insert))",
)
JOURNAL = """
create table journal(n int default autoincrement primary key, hook varchar(40), entries long varchar);
create table steer(name varchar(40) primary key, value varchar(200));
create procedure journal_entry(in hook varchar(40)) begin
  insert into journal(hook, entries)
    select hook, list(name || '=' || value, '; ' order by name) from #hook_dict
    where name in ({shown});
end;
create procedure take(in what varchar(40), in entry varchar(60)) begin
  update #hook_dict set value = (select value from steer where name = what) where name = entry;
  delete from steer where name = what;
end;
""".replace("{shown}", SHOWN)
# Each hook writes its journal entry, then answers as `steer` says.
ACTIONS = {
    "abort": "if exists(select * from steer where name = 'abort') then "
             "update #hook_dict set value = 'TRUE' where name = 'abort synchronization'; "
             "call take('abort', 'exit code'); end if;",
    "delay": "if exists(select * from steer where name = 'delay') then "
             "call take('delay', 'delay duration'); end if;",
    "end": "if exists(select * from steer where name = 'restart') then "
           "call take('restart', 'restart'); end if;",
    "tv_connect_failed": "if exists(select * from steer where name = 'address') then "
                         "update #hook_dict set value = 'TRUE' where name = 'retry'; "
                         "call take('address', 'connection address'); end if;",
    "download_end": "if exists(select * from steer where name = 'fail download') then "
                    "raiserror 17001 'download refused'; end if;",
}


def hook_procedures():
    return "\n".join(
        f"create procedure sp_hook_dbtvsync_{hook}() begin "
        f"call journal_entry('{hook}'); {ACTIONS.get(hook, '')} end;"
        for hook in HOOKS
    )


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as placeholder:
        return placeholder.getsockname()[1]


class Journal:
    """The journal of one remote, read piece by piece."""

    def __init__(self, remote):
        self.remote, self.seen = remote, 0

    def new(self):
        """(hook, entries) written since the last call. Rolled-back rows leave gaps in `n`."""
        query = f"select n, hook, entries from journal where n > {self.seen} order by n"
        rows = self.remote.run(query)
        self.seen = max([self.seen] + [int(n) for n, _, _ in rows])
        return [(hook, entries) for _, hook, entries in rows]


# The hooks of one synchronization: the abort hook runs when the upload is scheduled, before the
# delay hook and after the options are read.
START = ["abort", "delay", "abort", "begin", "logscan_begin", "logscan_end"]
UPLOAD = ["upload_begin", "upload_end"]
DOWNLOAD = ["download_begin", "download_end"]
END = ["end", "process_exit_code"]
PLAIN = ["abort", *START, *UPLOAD, *DOWNLOAD, *END]


def test_one_journal_shows_every_hook_in_order(tmp, servers):
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada", tables=TABLES, publications=PUBLICATIONS,
                   extra_sql=JOURNAL + hook_procedures()
                   + "create synchronization subscription to s for ada;")  # fmt: skip
        b = Remote(tmp, "b", hq, "bob")
        journal = Journal(a)

        def sync(*options, publication="p", status=0):
            a.synchronize("-u", "ada", "-n", publication, *options, status=status)
            return journal.new()

        def steer(name, value):
            a.run(f"insert into steer values ('{name}', '{value}')")

        def hooks(rows):
            return [hook for hook, _ in rows]

        a.run("insert into every(id) values (1); insert into parent values ('p1', null);"
              "insert into kid values (1, 'p1')")  # fmt: skip
        seen = sync()
        assert hooks(seen) == PLAIN
        assert seen[-2:] == [
            ("end", "exit code=0; restart=NONE; upload status=committed"),
            ("process_exit_code", "exit code=0; fatal error=FALSE; last exit code=0; new exit code=0"),
        ]  # fmt: skip

        # A scripted upload: the procedure gives the rows, the end-progress hook its end.
        a.run("insert into outbox values (1, 'scripted')")
        seen = sync(publication="s")
        assert hooks(seen) == ["abort", *START[:4], "upload_begin", "set_upload_end_progress",
                               "upload_end", *DOWNLOAD, *END]  # fmt: skip
        assert hq.store.rows(b"outbox") == [[1, b"scripted"]]

        # Abort: the first call ends the run with the hook's exit code.
        steer("abort", "7")
        assert sync(status=7) == [
            ("abort", "abort synchronization=FALSE; exit code=5"),
            ("process_exit_code", "exit code=7; fatal error=TRUE; last exit code=0; new exit code=7"),
        ]  # fmt: skip

        # A delay of a second: the delay and abort hooks run again before the synchronization.
        steer("delay", "1")
        assert hooks(sync()) == PLAIN[:3] + ["abort"] + PLAIN[2:]

        # A restart asked by the end hook: the same upload again in the same process.
        steer("restart", "TRUE")
        assert hooks(sync()) == PLAIN + PLAIN[1:]

        # A refused connection: the hook gives the address that works, and the client retries.
        good = a.run("select server_connect from sys.syssync where site_name = 'ada' "
                     "and publication_id is null")[0][0]  # fmt: skip
        a.run(f"alter synchronization user ada address 'host=127.0.0.1;port={free_port()}'")
        steer("address", good)
        seen = sync()
        assert hooks(seen) == PLAIN[:7] + ["tv_connect_failed"] + PLAIN[7:]
        assert ("tv_connect_failed", "connection type=tcpip; retry=FALSE") in seen
        a.run(f"alter synchronization user ada address '{good}'")

        # Integrity repair: another remote deletes the parent of a's kid; the download brings
        # the delete, and the kid that no longer has a parent goes too.
        b.synchronize()
        b.run("delete from parent where k = 'p1'")
        b.synchronize()
        seen = sync()
        violation = "Foreign key table=kid; Primary key table=parent; Role name=parent"
        assert seen[9:13] == [("download_begin", ""), ("download_log_ri_violation", violation),
                              ("download_ri_violation", violation), ("download_end", "")]  # fmt: skip
        assert a.run("select * from kid") == []

        # A download that its end hook refuses is rolled back with the hooks' own rows; the
        # error hooks write on a connection of their own and keep theirs.
        b.run("insert into every(id) values (5)")
        b.synchronize()
        steer("fail download", "yes")
        seen = sync(status=1)
        assert hooks(seen) == PLAIN[:9] + ["sql_error", "all_error", "all_error"] + END
        assert ("sql_error", "error id=1401; SQL code=-17001") in seen
        assert a.keys() == [1]
        a.run("delete from steer")
        assert hooks(sync()) == PLAIN and a.keys() == [1, 5]


@pytest.mark.parametrize("switches", [("-tu",), ("-e", "Increment=1")], ids=["-tu", "Increment"])
def test_the_end_hook_follows_a_synchronization_of_several_segments(tmp, servers, switches):
    """A transactional upload, or one in increments, goes out in segments of one synchronization:
    the begin hook runs before the first and the end hook after the last, and a restart that the
    end hook asks for is taken."""
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada", extra_sql=JOURNAL + hook_procedures())
        journal = Journal(a)

        def sync(first):
            for key in range(first, first + 3):  # three transactions, each past an increment
                a.run(f"insert into every(id, memo) values ({key}, repeat('m', 1500)); commit")
            shown = a.synchronize(*switches)
            seen = [hook for hook, _ in journal.new()]
            assert shown.end_codes() == [0] * seen.count("end"), (seen, shown)
            return seen

        seen = sync(1)
        assert seen.count("upload_begin") > 1 and seen.count("begin") == 1, seen
        assert seen[-2:] == END, seen

        a.run("insert into steer values ('restart', 'TRUE')")
        seen = sync(4)
        assert seen.count("begin") == seen.count("end") == 2 and seen[-2:] == END, seen
        assert hq.keys() == a.keys() == list(range(1, 7))
