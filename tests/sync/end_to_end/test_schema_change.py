"""A synchronized table whose definition changes while rows logged under the old one still wait
for the upload: the server reads every row of a table in an upload by the one definition sent
with it, so the upload goes in two parts, each under its own definition."""

import pytest
from sync.end_to_end.sites import Hq, Remote

TABLE = "create table t(k int primary key, v int null);\n"
# Work after the first row, and what the server then holds.
CHANGES = {
    "a column added": (
        "alter table t add w int null; insert into t values (2, 20, 30)",
        [[1, 10, None], [2, 20, 30]],
    ),
    "the row updated in the new column": (
        "alter table t add w int null; update t set w = 5 where k = 1",
        [[1, 10, 5]],
    ),
    "a column dropped": (
        "alter table t drop v; insert into t values (2)",
        [[1], [2]],
    ),
}


@pytest.mark.parametrize("switches", [(), ("-tu",)], ids=["merged", "-tu"])
@pytest.mark.parametrize("change", CHANGES)
def test_rows_logged_before_a_table_changes_are_uploaded(tmp, servers, change, switches):
    work, held = CHANGES[change]
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada", tables=TABLE, publications=("p (table t)",))
        a.synchronize(*switches)
        a.run("insert into t values (1, 10); commit")
        for statement in work.split("; "):
            a.run(statement + "; commit")
        shown = a.synchronize(*switches)
        assert shown.end_codes() == [0], shown
        assert sorted(hq.store.rows(b"t")) == held, shown
        # Nothing is owed, and the remote goes on synchronizing.
        mark = len(hq.uploads())
        assert a.synchronize(*switches).end_codes() == [0]
        assert [n for _, n in hq.uploads()[mark:]] == [0]


def test_a_run_broken_off_after_the_first_part_sends_the_rest_next_time(tmp, servers):
    """The first part is committed with the progress at the new definition; the next run scans
    from there and sends the row logged under it."""
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada", tables=TABLE, publications=("p (table t)",))
        a.synchronize()
        a.run("insert into t values (1, 10); commit")
        a.run("alter table t add w int null")
        a.run("insert into t values (2, 20, 30); commit")
        cut = hq.fault("DO_APPLY_UPLOAD,cut,skip=1")
        assert a.synchronize(status=None).returncode != 0
        assert cut.fired == 1 and hq.store.rows(b"t") == [[1, 10]]
        assert a.synchronize().end_codes() == [0]
        assert sorted(hq.store.rows(b"t")) == [[1, 10, None], [2, 20, 30]]


# Runs after which the server knows the new definition before the first part of an upload that
# still describes the old one: a download-only run, and another remote user's upload of the same
# table in the same run.
LEARNT_FIRST = {
    "after a download-only run": (("ada",), [("-ds",), ()]),
    "for two users": (("ada", "bob"), [("-s", "sub_ada", "-s", "sub_bob")]),
}


@pytest.mark.parametrize("case", LEARNT_FIRST)
def test_an_old_definition_after_the_new_one_is_read_by_its_own_columns(tmp, servers, case):
    users, runs = LEARNT_FIRST[case]
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, *users, tables=TABLE, publications=("p (table t)",))
        a.synchronize(*runs[-1])
        a.run("insert into t values (1, 10); commit")
        a.run("alter table t add w int null")
        a.run("insert into t values (2, 20, 30); commit")
        for switches in runs:
            shown = a.synchronize(*switches)
            assert set(shown.end_codes()) == {0}, shown
        assert sorted(hq.store.rows(b"t")) == [[1, 10, None], [2, 20, 30]], shown
        mark = len(hq.uploads())
        assert set(a.synchronize(*runs[-1]).end_codes()) == {0}
        assert all(n == 0 for _, n in hq.uploads()[mark:])


# Two uploads of one user built from one scan, and only the second holds the table. The first
# ends with the log to be scanned again: for the second, which holds a row logged before the new
# definition and would take the one after it too, or because the rescan hook asks for it. The
# second upload then scans anew and sends every row, each under its own definition.
RESCAN_HOOK = """
create procedure sp_hook_dbtvsync_log_rescan() begin
  update #hook_dict set value = 'TRUE' where name = 'rescan';
end;"""
KEPT_SCAN = {
    "the table redefined": (
        "",
        "insert into t values (1, 10); commit; alter table t add w int null; "
        "insert into t values (2, 20, 30); commit",
        [[1, 10, None], [2, 20, 30]],
    ),
    "a rescan asked for": (RESCAN_HOOK, "insert into t values (1, 10); commit", [[1, 10]]),
}


@pytest.mark.parametrize("case", KEPT_SCAN)
def test_the_next_upload_from_a_kept_scan_sends_its_own_tables(tmp, servers, case):
    hook, work, held = KEPT_SCAN[case]
    with Hq(tmp) as hq:
        subscribed = "create synchronization subscription sub_q to q for ada;"
        a = Remote(tmp, "a", hq, "ada", tables=TABLE,
                   publications=("p (table every, table parent)", "q (table t)"),
                   extra_sql=subscribed + hook)  # fmt: skip
        both = ("-s", "sub_ada", "-s", "sub_q")
        a.synchronize(*both)
        for statement in work.split("; "):
            a.run(statement)
        shown = a.synchronize(*both)
        assert shown.end_codes() == [0, 0], shown
        assert sorted(hq.store.rows(b"t")) == held, shown
        mark = len(hq.uploads())
        assert a.synchronize(*both).end_codes() == [0, 0]
        assert [n for _, n in hq.uploads()[mark:]] == [0, 0]
