"""Scans through a server: of its own log, and of built logs that stand in for it."""

import datetime
import threading

import pytest

from support import scanning
from support.database import Database
from support.log_builder import Log
from support.scanning import (
    BAD_POSITION,
    END_OF_LOG,
    FAILED,
    ITEMS,
    RENAMED,
    REPLICATION,
    TRUNCATED,
    Scanner,
    inserted,
    new_log,
)

CREATE = "create table items(id int primary key, note varchar(3000) null)"
RENAME = "backup database directory '' transaction log only transaction log rename"
SET_REPLICATION_POINT = 112


def online(database, **settings):
    return Scanner(
        conn_parms=database.parameters,
        **{"read_mode": 0, "app_type": REPLICATION, "remove_rollback": True, **settings},
    )


def rows(scanner):
    return [line for line in scanner.output if line.startswith("Insert")]


def test_online_and_offline_scans_agree_while_another_process_commits(database, tmp):
    with database.connect() as writer:
        writer.run(CREATE)

        def write(numbers):
            for n in numbers:
                writer.run(f"insert into items values ({n}, repeat('x', {n * 37 % 3000})); commit")

        write(range(20)), writer.run(RENAME), write(range(20, 40)), writer.run(RENAME)
        with online(database) as scanner:
            assert scanner.open() == 0
            thread = threading.Thread(target=write, args=[range(40, 120)])
            thread.start()
            while thread.is_alive():
                assert scanner.poll() == END_OF_LOG
            assert scanner.poll() == END_OF_LOG and scanner.command("fini", END_OF_LOG) == 0
        assert rows(scanner) == [inserted(n, "x" * (n * 37 % 3000)) for n in range(120)]
        assert scanner.calls("Init")[0].endswith(" 1")  # the database's collation

        ends = sorted({position for position, _ in scanner.delivered})
        for start in [*ends[::20], ends[20], ends[-1]]:
            with online(database) as rest:
                assert rest.run(start).result == 0
            assert rest.delivered == [entry for entry in scanner.delivered if entry[0] > start]

        copies = tmp / "copies"
        copies.mkdir()
        for path in tmp.glob("*.log"):
            (copies / path.name).write_bytes(path.read_bytes())
        assert scanning.scan(directory_name=copies).delivered == scanner.delivered

        sorted(tmp.glob("*.log"))[1].unlink()
        with online(database) as broken:
            assert (broken.run().result, broken.numbers("E")) == (FAILED, [8052])


def test_a_scan_that_has_the_log_renamed_reads_it_to_the_end(database, tmp):
    with database.connect() as writer:
        writer.run(f"{CREATE}; insert into items values (1, null); commit")
        with online(database, rename_log=True, log_size=10**6) as small:
            assert small.run().code == END_OF_LOG
        with online(database, rename_log=True) as scanner:
            assert (scanner.run().code, rows(scanner)) == (RENAMED, [inserted(1)])
        assert 5572 in scanner.numbers("L") and len(list(tmp.glob("*.log"))) == 2

        with online(database, zero_is_soal=True) as overtaken:
            assert (overtaken.open(), overtaken.poll(), rows(overtaken)) == (0, END_OF_LOG, [])
            writer.run(f"insert into items values (2, null); commit; {RENAME}")
            assert (overtaken.poll(), overtaken.numbers("M")) == (TRUNCATED, [5522])


def test_a_scan_of_backed_up_work_stops_at_the_active_log(database):
    with database.connect() as writer:
        writer.run(f"{CREATE}; insert into items values (1, null); commit; {RENAME}")
        writer.run("insert into items values (2, null); commit")
        with online(database, latest_backup=True) as scanner:
            assert (scanner.open(), scanner.poll(), rows(scanner)) == (0, 0, [inserted(1)])
            writer.run(RENAME)
            assert scanner.poll() == TRUNCATED


def test_the_settings_of_the_database(database):
    with database.connect() as writer:
        writer.run("set option public.blob_threshold = 50")
        writer.run("set option public.verify_threshold = 77")
        writer.run(CREATE)
        writer.run("insert into items values (1, repeat('a', 99)), (2, repeat('a', 100)); commit")
        with online(database, blob_support=True) as scanner:
            scanner.run()
    assert rows(scanner) == [inserted(1, "a" * 99), "Insert items new id=2,note=long:" + "61" * 100]
    assert scanner.calls("Init")[0].split()[5] == "77"


def test_an_encrypted_log_needs_its_key(tmp, servers):
    database = Database.create(tmp / "x.db", "encrypted key 'sesame'", "DBKEY=sesame")
    database.run(f"{CREATE}; insert into items values (1, 'a'); commit; {RENAME}")
    database.run("insert into items values (2, 'b')")
    with online(database) as scanner:
        assert rows(scanner.run()) == [inserted(1, "a"), inserted(2, "b")]
    assert rows(scanning.scan(directory_name=tmp, encryption_key="sesame")) == rows(scanner)
    assert scanning.scan(directory_name=tmp).result == FAILED
    assert scanning.scan(logname=tmp / "x.log", encryption_key="wrong").result == FAILED


def test_servers_that_cannot_be_scanned(tmp, database):
    without_log = Database.create(tmp / "bare.db", "transaction log off")
    for parameters, message in [
        (without_log.parameters, 9821),
        (database.parameters + ";PWD=wrong", 0),
        ("UID=DBA;nonsense=1", 0),
    ]:
        result = scanning.scan(read_mode=0, conn_parms=parameters)
        assert (result.result, result.numbers("E")) == (FAILED, [message])
        assert result.texts("E")[0] and not result.calls()


@pytest.fixture
def served(database, tmp):
    """Scans a built log as the active one, with the old logs of the directory "old"."""
    (tmp / "old").mkdir()

    def serve(log, **settings):
        path = log.write(tmp / "served")
        return online(database, served_log=path, directory_name=tmp / "old", **settings)

    with database.connect():  # keeps the server running
        yield serve


def test_a_log_that_grows_byte_by_byte_delivers_everything_once(served, tmp):
    log, c = new_log(page_size=1024)
    log.fill_page(leaving=40)
    written = len(log.data)
    c.insert(ITEMS, [1, "x" * 50]), c.subscription(2, "v", users=[3, 4]), c.text("sql")
    c.insert(ITEMS, [2, "undone"]), c.undo(1), log.audit(3, "attempt"), log.audit(4, True)
    c.commit(), c.release()
    data = bytes(log.data)

    settings = dict(blob_support=True, extra_audit=True)
    with served(log, **settings) as whole:
        whole.run()
    log.data = bytearray(data[:written])
    with served(log, **settings) as scanner:
        assert scanner.open() == 0
        for byte in data[written:]:
            log.raw(bytes([byte])), log.write(tmp / "served")
            assert scanner.poll() == END_OF_LOG
    assert len(whole.output) == 6 and scanner.delivered == whole.delivered
    assert scanner.calls("Audit", "Release") == whole.calls("Audit", "Release")


def test_the_answers_of_the_server(served):
    log, c = new_log()
    c.commit()
    for answers, code in [([-1], FAILED), ([0, 101], TRUNCATED), ([0, -244], TRUNCATED)]:
        with served(log) as scanner:
            for answer in answers:
                scanner.command("answer", answer)
            assert scanner.command("init") == code and len(scanner.lines("E")) == 1

    with served(log, rename_log=True) as scanner:
        assert scanner.open() == 0
        scanner.command("answer", -1)
        assert (scanner.poll(), len(scanner.lines("E"))) == (FAILED, 1)
        scanner.events.clear(), scanner.command("answer", -242)
        assert (scanner.poll(), scanner.output) == (END_OF_LOG, ["Commit"])
        assert scanner.lines("B")[:2] == ["105 -2 1", "101 -2 1"] and 5601 in scanner.numbers("L")
        scanner.command("fini", 0)
        assert scanner.lines("B")[-1] == "103 0 0"


def test_a_transaction_that_spans_logs_is_followed_and_kept(served, tmp):
    old, c = new_log(begin=2**32, header=dict(ltm_sent=5))
    old.checkpoint(), old.define(ITEMS)
    opening = c.insert(ITEMS, [1, None])
    c.log = active = old.successor(header=dict(ltm_sent=2**40))
    during = active.connect(2).commit()
    active.last_open_end = c.commit().end
    old.write(tmp / "old" / "a.log")

    with served(active) as scanner:
        assert (scanner.open(during.end), scanner.poll(during.end)) == (0, END_OF_LOG)
        assert (scanner.output, scanner.numbers("M")) == ([inserted(1), "Commit"], [8349])

        for position, recorded in [
            (active.end, active.begin),
            (during.end, opening.start),
            (opening.start, old.begin),
        ]:
            assert scanner.command("trunc", SET_REPLICATION_POINT, position) == 0
            assert scanner.lines("B")[-1] == f"112 1 {recorded - 2**32}"
        scanner.command("answer", -1)
        assert scanner.command("trunc", SET_REPLICATION_POINT, active.end) == 1

        assert (scanner.command("get_sent"), scanner.command("set_sent", 2**32 + 16)) == (2**40, 0)
        assert (scanner.command("get_sent"), scanner.lines("B")[-1]) == (2**32 + 16, "114 1 16")

    (tmp / "old" / "a.log").unlink()
    with served(active) as scanner:
        assert (scanner.open(during.end), scanner.numbers("E")) == (BAD_POSITION, [7981])


@pytest.mark.parametrize(
    "option, point, settings, kept",
    [
        ("off", 5001, {}, "01234"),
        ("0 days", 5001, {}, "01234"),
        ("on", None, {}, "01234"),
        ("on", 5001, {}, ""),
        ("On", 5000, {}, "4"),
        ("on", 2999, {}, "234"),
        ("on", 3000, dict(min_confirmed_pos=3000), "34"),
        ("on", 5001, dict(min_confirmed_pos=5000), "01234"),
        ("DELAY", 5001, {}, "04"),
        ("3 days", 5001, {}, "0234"),
    ],
)
def test_old_logs_are_deleted_once_every_client_has_passed_them(
    served, database, tmp, option, point, settings, kept
):
    today = datetime.date.today()
    ages = [4, 3, 1, 0]
    names = ["undated", *(f"{today - datetime.timedelta(age):%y%m%d}AA" for age in ages)]
    (tmp / "mirrors").mkdir()
    for number, name in enumerate(names):
        Log(begin=1000 * number).write(tmp / "old" / f"{name}.log")
        (tmp / "mirrors" / f"{name}.mlg").touch()
    Log(begin=9000).write(tmp / "old" / "later.log")
    keep_mirrors = option == "DELAY"
    database.run(f"set option public.delete_old_logs = '{option}'")
    database.run(f"set option public.keep_old_mirror_logs = '{'On' if keep_mirrors else 'Off'}'")

    points = dict(remote_trunc=point, dbsync_trunc=8000) if point else {}
    active = Log(begin=5000, header=points)
    with served(active, mirror_path_name=tmp / "mirrors", **settings) as scanner:
        assert scanner.command("init") == 0

    expected = {names[int(number)] for number in kept}
    if datetime.date.today() == today:  # or else the logs have aged meanwhile
        assert {path.stem for path in (tmp / "old").iterdir()} == expected | {"later"}
        mirrors = {path.stem for path in (tmp / "mirrors").iterdir()}
        assert mirrors == (set(names) if keep_mirrors else expected)
    assert scanner.numbers("W") == [14136] * (settings.get("min_confirmed_pos") == 5000)
