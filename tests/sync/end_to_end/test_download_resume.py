"""A cut download goes on in a new process from where it stopped; download files apply without a
server, and stale, mismatched and cut ones are refused."""

import shutil

import pytest
from sync.end_to_end.sites import Hq, Remote

CHUNK = 1000  # the server's largest response chunk: 1,002 bytes with the length field
SIX_ROWS = "; ".join(
    f"insert into every(id, memo) values ({k}, repeat('{chr(65 + k)}', 700))" for k in range(6)
)


@pytest.mark.parametrize(
    "size, resumed",
    [(2 * 1002 + 4, (1, 65535)),  # inside the third chunk's header: the second is complete
     (2500, (2, 494)),  # inside a payload
     (2 * 1002, (1, 65535)),  # on a chunk boundary
     (30, (0, 28))],  # inside the download's leading fields
    ids=["header", "payload", "boundary", "leading fields"],
)  # fmt: skip
def test_a_cut_download_resumes_in_a_new_process(tmp, servers, size, resumed):
    with Hq(tmp, chunk_size=CHUNK) as hq:
        a, b = Remote(tmp, "a", hq, "ada"), Remote(tmp, "b", hq, "bob")
        a.run(SIX_ROWS)
        a.synchronize()
        hq.fault(f"DO_GENERATE_DOWNLOAD,cut_reply,size={size}")
        cut = b.synchronize(status=None)
        assert cut.returncode != 0 and 111 not in cut.statuses, cut
        assert b.rows() == []

        mark = hq.mark()
        b.synchronize("-dc")
        assert b.rows() == a.rows()
        # Only the rest of the download came: from the chunk and byte where the reader stopped.
        assert hq.server.resumed == [resumed]
        assert [c[1] for c in hq.commands(since=mark)][-2:] == ["RESTART_CONNECTION", "GOODBYE"]


def test_the_server_keeps_the_last_download_of_each_remote_for_a_resume(tmp, servers):
    with Hq(tmp, chunk_size=CHUNK) as hq:
        a, b = Remote(tmp, "a", hq, "ada"), Remote(tmp, "b", hq, "bob")
        a.run(SIX_ROWS)
        for remote in (a, b, a):
            remote.synchronize()
        a.run("update every set name = 'later' where id = 3")
        a.synchronize()
        hq.fault("DO_GENERATE_DOWNLOAD,cut_reply,size=30")
        assert b.synchronize(status=None).returncode != 0
        b.synchronize("-dc")
        assert b.rows() == a.rows()
        assert len(hq.server.restarts) == 2  # a long run holds no more than that


@pytest.fixture
def download_files(tmp, servers):
    """Remote b with download files of a's later work: b.dl made for b, q.dl made for a remote of
    another publication, and old.dl that b's next synchronization makes stale. The server is gone
    by then."""
    files = tmp / "files"
    files.mkdir()
    with Hq(tmp) as hq:
        a, b = Remote(tmp, "a", hq, "ada"), Remote(tmp, "b", hq, "bob")
        q = Remote(tmp, "q", hq, "cyd", publications=("q (table every, table parent)",))
        a.run(SIX_ROWS)
        a.synchronize()
        b.synchronize("-bc", str(files / "old.dl"))
        for remote in (b, q):
            remote.synchronize()  # now both hold a's rows
        # The file made before left b's last download time alone, so its next download had them.
        assert b.rows() == a.rows()
        a.run("update every set name = 'later' where id = 3; delete from every where id = 4")
        a.synchronize()
        for remote in (b, q):
            remote.synchronize("-bc", str(files / f"{remote.name}.dl"))
        expected = a.rows()
    yield b, files, expected


def test_a_download_file_applies_without_a_server(download_files):
    b, files, expected = download_files
    assert b.rows() != expected
    # A run that fails before any download comes leaves the earlier run's file at its path alone.
    made = (files / "b.dl").read_bytes()
    failed = b.synchronize("-bc", str(files / "b.dl"), status=None)
    assert failed.returncode != 0, failed
    assert (files / "b.dl").read_bytes() == made
    applied = b.synchronize("-ba", str(files / "b.dl"))
    assert applied.downloads() == [(1, 1)], applied
    assert b.rows() == expected


@pytest.mark.parametrize(
    "damage, name, reason",
    [("stale", "old.dl", "older than the database's last download"),
     ("another publication's", "q.dl", "The publication q has no subscription"),
     ("cut", "b.dl", "")],
)  # fmt: skip
def test_a_damaged_download_file_is_refused(download_files, damage, name, reason):
    b, files, _ = download_files
    path = files / name
    if damage == "cut":
        data = path.read_bytes()
        path.write_bytes(data[: len(data) - 10])
    before = b.rows()
    refused = b.synchronize("-ba", str(path), status=None)
    assert refused.returncode != 0 and reason in refused.stderr, refused
    assert b.rows() == before
    # The file that fits still applies afterwards.
    if damage != "cut":
        b.synchronize("-ba", str(files / "b.dl"))
        assert b.rows() != before
