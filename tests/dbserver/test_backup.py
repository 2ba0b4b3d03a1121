"""db_backup, db_delete_file and BACKUP DATABASE."""

import os
import re
import shutil
import signal
import struct
import subprocess
import threading
import time
from pathlib import Path
from typing import NamedTuple

import pytest

from support.build import DRIVERS
from support.database import Database, SqlError
from support.database_files import NONE, Header, Log, read_chain, read_pages

PAGE, LOG = 4096, -2
ACCOUNTS = """
create table accounts(id int primary key, balance int, filler long varchar);
insert into accounts values (1, 100, repeat('-', 50000));
insert into accounts values (2, 0, repeat('-', 50000));
commit"""
TRANSFER = (
    "update accounts set balance = balance - 1, filler = filler || 'x' where id = 1;"
    "update accounts set balance = balance + 1, filler = filler || 'y' where id = 2; commit"
)
BALANCES = "select balance from accounts order by id"


class Answer(NamedTuple):
    code: int
    marked: int
    numbers: tuple  # sqlerrd[1] to [3]
    data: bytes
    text: str


class Calls:
    """A connection of drivers/backup_calls."""

    def __init__(self, database, parameters=""):
        self.process = subprocess.Popen(
            [DRIVERS / "backup_calls", f"{database.parameters};{parameters}"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        assert self.answer().code == 0

    def answer(self):
        code, marked, *numbers, data, text = self.process.stdout.readline()[:-1].split(" ", 6)
        numbers = tuple(map(int, numbers))
        return Answer(int(code), int(marked), numbers, bytes.fromhex(data[1:-1]), text)

    def ask(self, *words):
        print(*words, file=self.process.stdin, flush=True)
        return self.answer()

    def __call__(self, operation, file=0, page=0, room=0):
        return self.ask(operation, file, page, room)

    def pages(self, operation, file, first=0):
        """Reads to the file's end. Gives the bytes, and the last answer that had a page."""
        data, last = b"", None
        while not (last and last.marked):
            answer = self(operation, file, first + len(data) // PAGE, PAGE)
            if answer.code == 100:
                break
            assert answer.code == 0, answer
            data, last = data + answer.data, answer
        return data, last

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.communicate(timeout=120)


def restore(tmp, name, db, log=None):
    (tmp / name).mkdir()
    (tmp / name / "test.db").write_bytes(db)
    if log:
        (tmp / name / "test.log").write_bytes(log)
    return Database(tmp / name / "test.db")


def test_an_image_is_that_of_one_commit_whatever_follows(database, tmp):
    database.run(ACCOUNTS)
    with database.connect() as writer, Calls(database) as first, Calls(database) as second:
        assert first(3, 0, 0, PAGE).code == -241
        for calls in (first, second):  # the second finds pages that the first keeps from the file
            writer.run(TRANSFER)
            writer.run("insert into accounts values (3, 1000, repeat('-', 3000000))")
            assert calls(1).numbers[1] == PAGE
            opened = calls(2, 0)
            writer.run(f"rollback; {TRANSFER}; checkpoint")
        assert opened.text == str(database.path) and second(2, 1).code == second(2, -1).code == 100
        assert second(3, 0, 0, PAGE - 1).code < 0

        copies = []
        for number, calls in enumerate((first, second)):
            count = calls(2, LOG).numbers[1]
            db, log = calls.pages(3, 0)[0], calls.pages(3, LOG)[0]
            assert len(log) == count * PAGE and Header(read_pages(db, 0)[0]).end == Log(log).end
            assert (calls(4, 0).code, calls(4, LOG).code, calls(5).code) == (0, 0, 0)
            copies.append(restore(tmp, f"copy{number}", db, log))
        assert len(db) == opened.numbers[1] * PAGE
    for copy, moved in zip(copies, (1, 3)):
        assert copy.run(f"validate database; {BALANCES}") == [(str(100 - moved),), (str(moved),)]


def test_parallel_reading_renames_the_log_once_transactions_end(database, tmp):
    database.run(ACCOUNTS)
    database.run("create dbspace extra as 'extra.dbs'; alter dbspace extra add 9 pages")
    read = {0: b"", 1: b"", LOG: b""}
    with database.connect() as writer, Calls(database) as calls:
        assert (calls(7, 1, 4).code, calls(9, 1, 0).code) == (0, 0)
        assert [calls(2, file).code for file in read] == [0, 0, 0]
        writer.run(TRANSFER + "; update accounts set balance = balance + 7")
        waits = 0
        while True:
            answer = calls(8, room=8 * PAGE)
            if answer.code == -242:
                waits += 1
                if waits == 2:
                    writer.run("commit")
                continue
            _, page, file = answer.numbers
            assert answer.code == 0 and page * PAGE == len(read[file])
            assert len(answer.data) <= 4 * PAGE
            read[file] += answer.data
            if answer.marked:
                break
        assert waits == 2 and re.fullmatch(r"\d{6}AA\.log", answer.text)
        writer.run(TRANSFER)
    old, new = read_chain(database.path.with_suffix(".log"))
    assert read[LOG] == database.path.with_name(answer.text).read_bytes()
    assert len(read_pages(read[1], 1)) == 10 and len(old.rows()) == 6
    assert new.names()[:4] == ["startup_after_rename", "user", "begin", "define"]

    # The copy starts as of its image. What its log has beyond that is kept, out of the way.
    copy = restore(tmp, "copy", read[0], read[LOG])
    assert copy.run(BALANCES) == [("100",), ("0",)]
    assert len(Log(tmp / "copy" / "test.log").rows()) == 2
    assert (tmp / "copy" / ".test.log.1").read_bytes() == read[LOG]


def test_only_renamed_logs_can_be_deleted(tmp, servers):
    (tmp / "mirror").mkdir()
    database = Database.create(tmp / "x.db", "mirror 'mirror/x.mlg'")
    database.run("create user ann identified by 'a'")
    with Calls(database) as calls, Calls(database, "UID=ann;PWD=a") as ann:
        calls(1, 1)
        answer = calls(6, LOG, calls(2, LOG).numbers[1], PAGE)
        assert answer.code == 100
        log, mirror = tmp / answer.text, (tmp / "mirror" / answer.text).with_suffix(".mlg")
        assert log.read_bytes() == mirror.read_bytes()

        (tmp / "010101AA.log").write_text("someone else's")
        shutil.copy(log, tmp / "mirror" / log.name)
        for name in ["x.db", "x.log", "mirror/x.mlg", "010101AA.log", f"mirror/{log.name}", "no"]:
            assert calls.ask("delete", tmp / name).code == -243, name
        assert ann.ask("delete", log).code == ann(1).code == ann(100).code == -121
        assert calls.ask("delete", log).code == calls.ask("delete", mirror).code == 0
        assert not log.exists() and not mirror.exists()


def test_live_backup_follows_the_log_to_its_end(database):
    with database.connect() as writer, Calls(database) as calls:
        assert calls(51).numbers[:2] == (2, PAGE)
        pages, codes = {}, []

        def catch_up(page):
            while (answer := calls(53, LOG, page, PAGE)).code >= 0:
                pages[page] = answer.data
                codes.append(answer.code)
                if answer.code:
                    return page
                page += 1
            codes.append(answer.code)

        page = catch_up(0)
        writer.run(ACCOUNTS + "; backup database directory '' transaction log rename")
        catch_up(catch_up(page))
        assert codes == [0, 110] + [0] * (len(pages) - 2) + [110, -244]
        (renamed,) = database.path.parent.glob("[0-9]*.log")
        assert b"".join(pages.values()) == renamed.read_bytes()


def test_scans_and_their_bookmarks(database):
    database.run(ACCOUNTS)
    marks = [2**32 + 16, 5, NONE, 7]
    with database.connect() as writer, Calls(database) as scan, Calls(database) as other:
        for operation, position in zip((102, 112, 113, 114), marks):
            assert scan(operation, *struct.unpack(">iI", position.to_bytes(8, "big"))).code == 0
        started = scan(100)
        assert struct.unpack("<5Q", started.data) == (0, *marks) and started.numbers[1] == PAGE
        other(100)

        writer.run(TRANSFER + "; delete from accounts")
        data = scan.pages(101, LOG)[0]
        last = len(data) // PAGE - 1
        assert Log(data).end == int(writer.value("select db_property('CurrentRedoPos')"))
        assert scan(105, LOG, last - 1, PAGE)[:2] == (0, 0)
        assert scan(105, LOG, last, PAGE).code == -242
        writer.run("rollback")
        answer = scan(105, LOG, last, PAGE)
        assert answer.marked and database.path.with_name(answer.text).read_bytes() == data
        assert other(101, LOG, last, PAGE).code == -244
        assert struct.unpack("<Q", other(100).data[:8])[0] == Log(data).end
        assert other(103).code == 0 and other(101, LOG, 0, PAGE).code == -241
    assert Header(read_pages(database.path, 0)[0]).bookmarks == marks


def ended(process):
    """Whether a process has closed its files: each of its threads is a zombie, or it is gone."""
    try:
        states = [(task / "stat").read_text().rsplit(")", 1)[1].split()[0]
                  for task in Path(f"/proc/{process}/task").iterdir()]  # fmt: skip
    except FileNotFoundError:
        return True
    return all(state in "ZX" for state in states)


def test_a_scan_read_ahead_is_answered_as_page_by_page(database, servers):
    """The client library asks for a scan's pages many at a time: each answer, and each failure,
    is still the one that a request for that page alone gets."""
    database.run(ACCOUNTS)
    writer = database.connect()
    with Calls(database) as ahead, Calls(database, "DisableMultiRowFetch=YES") as alone:

        def same(*words):
            answer = ahead(*words)
            assert answer == alone(*words), words
            return answer

        assert same(100).code == 0
        page = 0
        for _ in range(3):  # to the end, which then moves on
            while same(101, LOG, page, PAGE).code == 0:
                page += 1
                if page in (12, 40):  # the log grows behind pages that are waiting in the client
                    writer.run(TRANSFER)
            assert same(101, LOG, page + 1, PAGE).code == 100
            writer.run(TRANSFER)
            page -= 1  # the last page, which was still being written
        assert page > 100
        assert same(101, LOG, 3, PAGE - 1).code < 0  # no room for a page
        assert [same(101, LOG, n, PAGE).code for n in (3, 4, 2, 3, 4, 5, 6)] == [0] * 7
        assert same(103).code == 0 and same(101, LOG, 7, PAGE).code < 0
        assert same(100).code == 0 and same(101, LOG, 0, PAGE).code == 0

        for n in range(1, 12):  # pages are waiting in the client
            assert same(101, LOG, n, PAGE).code == 0
        for process in servers.processes():
            os.kill(process, signal.SIGKILL)
            while ended(process) is False:
                time.sleep(0.01)
        # The connection without pages in waiting finds that the server has gone, and so has
        # closed its end of both.
        for page in (12, 13):
            answer = alone(101, LOG, page, PAGE)
            assert answer.code < 0 and ahead(101, LOG, page, PAGE) == answer
    writer.kill()


def test_pages_asked_for_on_the_side_answer_no_other_request(database, tmp):
    """While a scan reads pages that came ahead, the client library asks for the next ones on the
    side. Whatever the connection asks meanwhile, and wherever the scan goes, each answer is still
    the one that a request for that page alone gets."""
    database.run(ACCOUNTS)
    with database.connect() as writer:
        for _ in range(3):
            writer.run(TRANSFER)
    with Calls(database) as ahead, Calls(database, "DisableMultiRowFetch=YES") as alone:

        def same(*words):
            answer = ahead.ask(*words)
            assert answer == alone.ask(*words), words
            return answer

        def read(pages, operation=101):
            return [same(operation, LOG, n, PAGE).code for n in pages]

        assert same(100, 0, 0, 0).code == 0
        assert read(range(30)) == [0] * 30  # some of these came on the side
        assert same("delete", tmp / "none").code < 0  # while the next are asked for
        assert read(range(30, 45)) == [0] * 15
        assert read([5, *range(6, 40)]) == [0] * 35  # back, and then on over what was asked
        assert read(range(10, 35), 105) == [0] * 25  # reads that could rename, far from the end
        assert same(103, 0, 0, 0).code == 0 and same(101, LOG, 40, PAGE).code < 0


def test_a_transaction_undone_during_a_scan_fails_one_request_of_the_program(database):
    """A transaction that another connection's wait undoes while pages are asked for on the side
    fails exactly one later request of the program, and is undone by then: the requests on the
    side neither swallow the loss nor report it."""
    database.run(ACCOUNTS)
    with database.connect() as writer:
        for _ in range(3):
            writer.run(TRANSFER)
    for parameters in ("", "DisableMultiRowFetch=YES"):
        with Calls(database, parameters) as calls, database.connect() as other:
            assert calls.ask("sql", "set temporary option blocking_others_timeout = 1").code == 0
            assert calls.ask("sql", "update accounts set balance = 7 where id = 1").code == 0
            assert calls(100).code == 0
            codes = [calls(101, LOG, n, PAGE).code for n in range(2)]
            other.run("update accounts set balance = 5 where id = 1; commit")  # once it waits
            codes += [calls(101, LOG, n, PAGE).code for n in range(2, 26)]
            codes.append(calls.ask("sql", "commit").code)
            assert sorted(codes) == [-1344] + [0] * 26, (parameters, codes)
            assert other.run("select balance from accounts where id = 1") == [("5",)]


def test_a_damaged_page_fails_only_its_own_read_when_pages_are_read_ahead(database):
    database.run(ACCOUNTS)
    with Calls(database) as ahead, Calls(database, "DisableMultiRowFetch=YES") as alone:
        assert ahead(100).code == alone(100).code == 0
        with open(database.path.with_suffix(".log"), "r+b") as log:
            log.seek(12 * PAGE + PAGE // 2)
            byte = log.read(1)
            log.seek(-1, 1)
            log.write(bytes([byte[0] ^ 0xFF]))
        answers = [(alone(101, LOG, n, PAGE), ahead(101, LOG, n, PAGE)) for n in range(20)]
        assert [one == other for one, other in answers] == [True] * 20
        assert [one.code < 0 for one, _ in answers] == [n == 12 for n in range(20)]


@pytest.mark.parametrize("key", ["", "sesame"])
def test_backup_database_while_others_commit(tmp, servers, key):
    (tmp / "live").mkdir()
    clauses = "mirror 'x.mlg'" + (f" encrypted on key '{key}'" if key else "")
    database = Database.create(tmp / "live" / "x.db", clauses, key and f"DBKEY={key}")
    database.run(ACCOUNTS + "; create dbspace extra as 'extra.dbs'")
    done = threading.Event()
    with database.connect() as writer, database.connect() as connection:

        def transfer():
            while not done.is_set():
                writer.run(TRANSFER)

        thread = threading.Thread(target=transfer)
        thread.start()
        try:
            connection.run(f"backup database directory '{tmp}/plain' wait before start history off")
            connection.run(f"backup database directory '{tmp}/cut' transaction log truncate")
            connection.run(f"backup database directory '{tmp}/match' transaction log rename match")
        finally:
            done.set()
            thread.join()
        (old,) = (tmp / "live").glob("[0-9]*.log")
        assert old.read_bytes() == (tmp / "match" / old.name).read_bytes()
        assert len(list((tmp / "live").glob("*.mlg"))) == 2

        live = sorted((tmp / "live").iterdir())
        for clauses in [f"'{tmp}/live'", f"'{tmp}/plain' on existing error", f"'{tmp}/no/such'"]:
            refused = f"backup database directory {clauses} transaction log truncate"
            assert connection.code(refused) < 0
        assert live == sorted((tmp / "live").iterdir())

    shutil.rmtree(tmp / "live")
    for name in ("plain", "cut", "match"):
        copy = Database(tmp / name / "x.db", key and f"DBKEY={key}")
        copy.run(f"validate database; {TRANSFER}")
        assert copy.value("select sum(balance) from accounts") == "100"


@pytest.mark.parametrize(
    "in_copy, in_live",
    [
        ("select 1", TRANSFER),  # the mirror is then shorter than the log,
        (TRANSFER, "select 1"),  # longer,
        (f"checkpoint; {TRANSFER}", TRANSFER),  # of other transactions,
        ("select 1", "backup database directory '' transaction log truncate"),  # or of an older log
    ],
    ids=["shorter", "longer", "diverged", "older"],
)
def test_a_mirror_left_beside_a_later_backup_is_set_aside(tmp, servers, in_copy, in_live):
    (tmp / "live").mkdir()
    live = Database.create(tmp / "live" / "x.db", "mirror 'x.mlg'")
    backup = f"backup database directory '{tmp}/copy'"
    with live.connect() as connection:
        connection.run(f"{ACCOUNTS}; {backup}")
        copy, mirror = Database(tmp / "copy" / "x.db"), tmp / "copy" / "x.mlg"
        copy.run(in_copy)
        leftover = mirror.read_bytes()
        connection.run(in_live)
        connection.run(backup)

    assert Database(copy.path, "DBS=-r").run(BALANCES) == live.run(BALANCES)
    assert mirror.read_bytes() == leftover
    assert copy.run(BALANCES) == live.run(BALANCES)
    assert (tmp / "copy" / ".x.mlg.1").read_bytes() == leftover
    copy.run(TRANSFER)
    assert mirror.read_bytes() == mirror.with_suffix(".log").read_bytes()


@pytest.mark.parametrize("files", ["transaction log on '../x.log'", "mirror '../x.mlg'"])
def test_a_copy_leaves_the_original_files_in_another_directory_alone(tmp, servers, files):
    (tmp / "live").mkdir()
    live = Database.create(tmp / "live" / "x.db", files)
    live.run(f"{ACCOUNTS}; backup database directory '{tmp}/copy'; {TRANSFER}")
    (shared,) = tmp.glob("x.*")
    before = shared.read_bytes()
    with pytest.raises(SqlError, match="goes on beyond"):
        Database(tmp / "copy" / "x.db").run(BALANCES)
    assert shared.read_bytes() == before
    assert live.run(BALANCES) == [("99",), ("1",)]
