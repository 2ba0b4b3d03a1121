"""Exactly once: however a synchronization breaks off, the next one loses and doubles nothing; and
what -ra and -rb change in the server's view of a remote's progress."""

import pytest
from sync.end_to_end.sites import Hq, Remote, wait_for

# The work after the first synchronization: three transactions of two inserts, one of them with an
# update and one with a delete of a row synchronized before. No row changes twice, so every form of
# upload (merged, transactional, in increments) sends each of these rows once: 8.
BASE = "insert into every(id, name) values (1, 'one'), (2, 'two'); commit"
WORK = [
    "insert into every(id, name, memo) values (10, 'ten', repeat('t', 70000)), (11, 'x', null)",
    "insert into every(id) values (12), (13); update every set name = 'uno' where id = 1",
    "insert into every(id, tiny) values (14, 4), (15, 5); delete from every where id = 2",
]
UPLOADED = 8
ROWS = [1, 10, 11, 12, 13, 14, 15]

# How the first attempt ends: with the server dropping the connection, or with the client killed
# while the server holds its answer back.
BREAKS = {
    "cut in the upload": "END_TRANSACTION,cut",
    "cut after the commit": "DO_APPLY_UPLOAD,cut_after",
    "cut in the download": "DO_GENERATE_DOWNLOAD,cut_reply,size=40",
    "killed in the upload": "END_TRANSACTION,hold",
    "killed after the commit": "DO_APPLY_UPLOAD,hold_after",
    "killed in the download": "DO_GENERATE_DOWNLOAD,hold_reply,size=40",
}
# How the remote uploads: merged, one transaction per commit, in increments of about one
# transaction, and for two users at once.
FORMS = {
    "merged": ((), ("ada",)),
    "-tu": (("-tu",), ("ada",)),
    "Increment": (("-e", "inc=1"), ("ada",)),
    "two users": (("-s", "sub_ada", "-s", "sub_bob"), ("ada", "bob")),
}
CASES = [(b, "merged") for b in BREAKS] + [
    ("cut after the commit", "-tu"), ("killed in the upload", "-tu"),
    ("cut in the upload", "Increment"), ("killed after the commit", "Increment"),
    ("cut after the commit", "two users"), ("killed in the download", "two users"),
]  # fmt: skip


@pytest.mark.parametrize("break_name, form", CASES)
def test_a_broken_synchronization_is_completed_once(tmp, servers, break_name, form):
    switches, users = FORMS[form]
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, *users)
        a.run(BASE)
        a.synchronize(*switches)
        before = len(hq.uploads())
        for transaction in WORK:
            a.run(transaction)

        fault = hq.fault(BREAKS[break_name])
        if break_name.startswith("killed"):
            running = a.start(*switches)
            wait_for(lambda: fault.holding, f"the server holding {fault.command}")
            shown = running.kill()
        else:
            shown = a.synchronize(*switches, status=None)
            assert shown.returncode != 0, shown
        assert fault.fired == 1, shown

        shown = a.synchronize(*switches)
        uploads = hq.uploads()[before:]
        # Each user's rows went up in one committed upload, once.
        assert sorted((u, n) for u, n in uploads if n) == [(u, UPLOADED) for u in users], uploads
        assert hq.keys() == a.keys() == ROWS
        assert a.synchronize(*switches).returncode == 0
        assert all(n == 0 for _, n in hq.uploads()[before + len(uploads) :])


def server_progress(hq, value=None):
    """The offset the server keeps for the one subscription; `value` replaces it first."""
    with hq.store.lock:
        if value is not None:
            hq.store.db.execute('update "sync$progress" set progress = ?', (value,))
        (progress,) = hq.store.db.execute('select progress from "sync$progress"').fetchone()
    return progress


def remote_progress(remote):
    return int(remote.run("select progress from sys.syssync where site_name = 'ada' "
                          "and publication_id is not null")[0][0])  # fmt: skip


def log_end(remote):
    """An offset just past the end of the remote's log: where a new subscription begins."""
    remote.run("create synchronization user probe; create synchronization subscription to p for probe")
    end = remote.run("select progress from sys.syssync where site_name = 'probe' "
                     "and publication_id is not null")[0][0]  # fmt: skip
    remote.run("drop synchronization subscription to p for probe; drop synchronization user probe")
    return int(end)


@pytest.mark.parametrize(
    "where, switch, sent",
    [("ahead", None, 2), ("ahead", "-ra", 0), ("behind", None, 0), ("behind", "-rb", 2)],
)
def test_the_server_takes_the_remote_offset_only_when_told(tmp, servers, where, switch, sent):
    """The server's offset differs from the remote's. Without a switch the remote takes the
    server's and scans from there: one that is ahead sends its last rows again, one that is behind
    passes over its rows since. With -ra or -rb the server takes the remote's offset: so -rb sends
    those rows, and -ra sends nothing again."""
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada")
        a.run(BASE)
        a.synchronize()
        before = server_progress(hq)
        a.run(WORK[0])
        if where == "ahead":  # the server lost the upload of the last two rows
            a.synchronize()
            server_progress(hq, before)
        else:  # the server has two rows that the remote has not sent
            server_progress(hq, log_end(a))
        mark = len(hq.uploads())

        a.synchronize(*([switch] if switch else []))
        assert [n for _, n in hq.uploads()[mark:]] == [sent]
        assert server_progress(hq) == remote_progress(a)
        passed_over = where == "behind" and not switch
        assert (hq.keys() == a.keys()) != passed_over
