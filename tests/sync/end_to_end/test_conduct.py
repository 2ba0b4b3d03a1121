"""The client's conduct around a busy database and a slow server: a row changed while the
synchronization runs, NOOPs while the server is silent, and a host that stops the client; and the
example host's own command line."""

import pytest
from support.build import run
from sync.end_to_end.sites import SYNCHRONIZE, Hq, Remote, wait_for

def test_a_row_changed_between_scan_and_download_is_sent_on_a_retry(tmp, servers):
    """While the server holds the download back, another connection of the remote changes a row
    that the download brings: applying it fails with -828, and a retry in the same run uploads
    the change before it downloads, so neither change is lost. The run's code stays that of the
    failed synchronization."""
    with Hq(tmp) as hq:
        a, b = Remote(tmp, "a", hq, "ada"), Remote(tmp, "b", hq, "bob")
        a.run("insert into every(id, name) values (1, 'first'), (2, 'two')")
        a.synchronize()
        b.synchronize()
        b.run("update every set name = 'remote', tiny = 7 where id = 1")
        b.synchronize()

        held = hq.fault("DO_GENERATE_DOWNLOAD,hold")
        running = a.start()
        wait_for(lambda: held.holding, "the download held back")
        a.run("update every set name = 'local' where id = 1")
        hq.release(held)
        shown = running.wait()
        assert shown.returncode == 1 and "(-828)" in shown.stderr, shown
        assert shown.end_codes() == [1, 0], shown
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


@pytest.mark.parametrize("timeout", [1, 2])
def test_noops_keep_a_silent_server_within_the_shortest_time_outs(tmp, servers, timeout):
    """The server answers the login only after a NOOP; the client reads with a time-out of one or
    two seconds, so the NOOP must go out, and its answer come back, before that time runs out."""
    with Hq(tmp, "START_ACTIONS,hold,size=1") as hq:
        a = Remote(tmp, "a", hq, "ada", address=f"timeout={timeout}")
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
