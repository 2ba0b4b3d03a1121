"""The client's conduct around a busy database and a slow server: a row changed while the
synchronization runs, NOOPs while the server is silent, and a host that stops the client; and the
example host's own command line."""

import pytest
from support.build import run
from sync.end_to_end.sites import SYNCHRONIZE, Hq, Remote, wait_for

@pytest.mark.parametrize(
    "options, codes",
    [((), [1, 0]), (("-e", "ConflictRetries=0"), [1])],
    ids=["retried", "no retries allowed"],
)  # fmt: skip
def test_a_row_changed_between_scan_and_download_is_sent_on_a_retry(tmp, servers, options, codes):
    """While the server holds the download back, another connection of the remote changes a row
    that the download brings: applying it fails with -828, and a retry in the same run uploads
    the change before it downloads, so neither change is lost. The run's code stays that of the
    failed synchronization. Without retries allowed the next run sends the change."""
    with Hq(tmp) as hq:
        a, b = Remote(tmp, "a", hq, "ada"), Remote(tmp, "b", hq, "bob")
        a.run("insert into every(id, name) values (1, 'first'), (2, 'two')")
        a.synchronize()
        b.synchronize()
        b.run("update every set name = 'remote', tiny = 7 where id = 1")
        b.synchronize()

        held = hq.fault("DO_GENERATE_DOWNLOAD,hold")
        running = a.start(*options)
        wait_for(lambda: held.holding, "the download held back")
        a.run("update every set name = 'local' where id = 1")
        hq.release(held)
        shown = running.wait()
        assert shown.returncode == 1 and "(-828)" in shown.stderr, shown
        assert shown.end_codes() == codes, shown
        if len(codes) == 1:
            a.synchronize()
        b.synchronize()
        assert a.rows() == b.rows()
        # The server keeps whole rows: the later upload of row 1 is the one it holds.
        assert [(row[2], row[13]) for row in a.rows()] == [(None, "local"), (None, "two")]


def test_noops_flow_while_the_server_is_silent(tmp, servers):
    """The server holds its answer to the login until two NOOPs have come: with a liveness
    time-out of 6 seconds the client sends one every three or four seconds while it waits, and
    reads the answers to them in between."""
    with Hq(tmp, "START_ACTIONS,hold,size=2") as hq:
        a = Remote(tmp, "a", hq, "ada", address="timeout=6")
        a.run("insert into every(id) values (1)")
        a.synchronize()
        noops = [handle for _, _, handle, _ in hq.commands("NOOP")]
        assert len(noops) >= 2 and all(handle >= 65520 for handle in noops)
        assert hq.keys() == [1]


def test_noops_keep_a_silent_server_within_a_short_time_out(tmp, servers):
    """The server answers the login only after a NOOP; the client reads with a time-out of two
    seconds, so the NOOP must go out, and its answer come back, before that time runs out. (One
    second holds too, but leaves too little room on a loaded machine under a thread checker.)"""
    with Hq(tmp, "START_ACTIONS,hold,size=1") as hq:
        a = Remote(tmp, "a", hq, "ada", address="timeout=2")
        a.run("insert into every(id) values (1)")
        a.synchronize()
        assert hq.commands("NOOP")
        assert hq.keys() == [1]


def test_a_hosts_stop_while_answers_are_awaited_ends_with_5(tmp, servers):
    with Hq(tmp, "DO_APPLY_UPLOAD,hold") as hq:
        a = Remote(tmp, "a", hq, "ada")
        a.run("insert into every(id) values (1)")
        running = a.start()
        wait_for(lambda: hq.commands("DO_APPLY_UPLOAD"), "the upload at the server")
        stopped = running.stop()
        assert stopped.returncode == 5, stopped
        assert hq.keys() == []
        a.synchronize()  # the next run sends the row, once
        assert hq.keys() == [1] and [n for _, n in hq.uploads()] == [1]


@pytest.mark.parametrize(
    "arguments, status, shown",
    [(["-l"], 0, "-pi               ping the server"),
     (["-c", "DBF=x.db", "-zz"], 255, "synchronize: bad argument 3: -zz"),
     (["-u"], 255, "synchronize: bad argument 1: -u")],
)  # fmt: skip
def test_the_example_lists_its_switches_and_names_a_bad_argument(arguments, status, shown):
    result = run(SYNCHRONIZE, *arguments, status=status)
    assert shown in result.stdout + result.stderr


def test_the_users_other_subscriptions_go_for_checking(tmp, servers):
    """A synchronization of one publication names the user's other subscriptions that have
    synchronized before, for the server to check their progress: SUBS carries one more entry."""
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada", publications=("p (table every)", "q (table parent)"),
                   extra_sql="create synchronization subscription sub_q to q for ada;")  # fmt: skip
        a.run("insert into parent values ('k1', null); insert into every(id) values (1)")
        mark = hq.mark()
        a.synchronize("-u", "ada", "-n", "q")
        alone = [size for _, _, _, size in hq.commands("SUBS", since=mark)]
        mark = hq.mark()
        a.synchronize("-u", "ada", "-n", "p")
        checked = [size for _, _, _, size in hq.commands("SUBS", since=mark)]
        assert len(alone) == 1 and len(checked) == 1, (alone, checked)
        # Four bytes of subscription id and the name "q" with its length.
        assert checked[0] > alone[0] + 4, (alone, checked)
        assert a.keys() == hq.keys()


def test_a_renamed_log_is_read_from_the_directory_given(tmp, servers):
    """-x renames the transaction log as the scan reads it. An upload that the server refuses
    leaves the rows in the renamed log; moved to another directory, it is found only when that
    directory is given as the log directory."""
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada")
        a.run("insert into every(id) values (1)")
        a.synchronize()
        a.run("insert into every(id) values (2)")
        hq.fault("DO_APPLY_UPLOAD,error")
        shown = a.synchronize("-x", status=1)
        assert "The transaction log was renamed" in shown.stdout, shown
        (renamed,) = [p for p in (tmp / "a").glob("*.log") if p.name != "a.log"]
        old = tmp / "old"
        old.mkdir()
        renamed.rename(old / renamed.name)
        missing = a.synchronize(status=None)
        assert missing.returncode != 0 and hq.keys() == [1], missing
        found = a.synchronize(str(old))
        assert f'transaction logs in "{old}' in found.stdout, found
        assert hq.keys() == [1, 2]
