"""Starting and stopping at positions, chains of logs, and the files themselves."""

import os
import random

import pytest
from support import scanning
from support.scanning import (
    BAD_POSITION,
    CORRUPT,
    DONE,
    END_OF_LOG,
    FAILED,
    ITEMS,
    LOG_TRANSFER,
    REPLICATION,
    SYNCHRONIZATION,
    Scanner,
    inserted,
    new_log,
)

from support import page_files
from support.log_builder import NOON, Log, date, pack


def busy_logs(count, seed=1):
    """Logs whose commits end pages, follow each other, and stand around checkpoints."""
    chance = random.Random(seed)
    log, first = new_log(begin=100_000)
    logs, connections = [log], [first, log.connect(2)]
    definition = log.define(ITEMS)
    for step in range(count * 12):
        c, other = chance.sample(connections, 2)
        c.insert(ITEMS, [step, "x" * chance.randrange(600)])
        if step % 3 == 0:
            other.insert(ITEMS, [-step, None])
        if step % 4 == 1:
            log.checkpoint(lazy=step % 8 == 1), log.replay(definition, ITEMS.id)
        if step % 5 == 1 or step == 11:
            c.record("NOP"), log.fill_page(leaving=1)
        if step % 12 == 11:
            other.record("NOP"), other.commit(), c.record("NOP")
            if step == 11:
                log.fill_page(leaving=1)
        c.commit()
        if step % 7 == 2:
            other.commit()
        if step % 6 == 4:
            log.checkpoint(), log.replay(definition, ITEMS.id)
        if step % 12 == 11 and len(logs) < count:
            logs.append(log := log.successor())
            definition = log.define(ITEMS)
            for c in connections:
                c.log = log
    return logs


def write_all(logs, directory):
    """Under names that say nothing of their order."""
    return [log.write(directory / f"{n * 7 % 5}.log") for n, log in enumerate(logs)]


@pytest.mark.parametrize("count, application", [(1, REPLICATION), (3, SYNCHRONIZATION)])
def test_a_restart_from_any_reported_position_loses_and_repeats_nothing(tmp, count, application):
    logs = busy_logs(count)
    paths = write_all(logs, tmp)
    where = dict(directory_name=tmp) if count > 1 else dict(logname=paths[0])
    whole = scanning.scan(app_type=application, **where)
    assert whole.code == (END_OF_LOG if count > 1 else DONE)
    assert len(whole.output) > count * 28

    reported = {int(call.split()[1]) for call in whole.calls("CommitAt", "ScanStop")}
    reported |= {position for position, _ in whole.delivered} | {log.begin for log in logs}
    # The position behind a full last page, which is reported before the next log exists.
    reported.add(logs[0].position)
    assert any((position - logs[0].begin) % 1024 == 1020 for position in reported)
    for start in sorted(reported):
        rest = scanning.scan(start, app_type=application, **where)
        assert rest.result == 0, start
        assert rest.delivered == [entry for entry in whole.delivered if entry[0] > start], start


def test_the_checkpoint_walk_goes_back_no_further_than_it_must(scan):
    log, c = new_log()
    other = log.connect(2)

    def checkpoint(hour):
        record = log.checkpoint(NOON.replace(hour=hour))
        log.define(ITEMS)
        return record

    early = c.commit()
    c.commit()
    checkpoint(1), checkpoint(2), other.insert(ITEMS, [1, None])
    checkpoint(3), checkpoint(4)
    during = c.commit()
    other.commit()
    last = checkpoint(5)
    c.commit()

    for start, passed in [(early.end, 5), (during.end, 3), (last.start, 0), (last.end, 0)]:
        result = scan(log, start, app_type=REPLICATION)
        assert (result.result, len(result.calls("Checkpoint"))) == (0, passed)
        hour = int(result.calls("SetDate")[0].split()[1]) // 60 % 24
        assert hour == {5: 1, 3: 2, 0: 5}[passed]


def test_broken_checkpoint_chains(scan):
    log, c = new_log(begin=5000)
    commit = c.commit()
    start = c.commit().start
    for position, code, message in [
        (commit.start, BAD_POSITION, 9357),
        (4000, CORRUPT, 31201),
        (log.end + 1, CORRUPT, 31201),
        (log.end + 10**6, CORRUPT, 31201),
    ]:
        log.last_checkpoint = position
        result = scan(log, start)
        assert (result.result, result.numbers("E")[0]) == (code, message)

    log.last_checkpoint = log.record("Checkpoint", date(NOON) + pack("QQ", log.position, 0)).start
    assert scan(log, start, scan_range=True).output == ["Commit"]


def test_destinations(scan):
    log, c = new_log()
    rows, commits = zip(*[(c.insert(ITEMS, [n, None]), c.commit()) for n in range(3)])

    def outcome(start, stop=-1, **settings):
        result = scan(log, start, stop, **settings)
        delivered = [n for n in range(3) if inserted(n) in result.output]
        return result.result, result.numbers("E"), delivered

    inside = rows[1].start + 1
    assert outcome(commits[0].start, app_type=LOG_TRANSFER) == (0, [], [1, 2])
    assert outcome(commits[0].start, app_type=REPLICATION) == (0, [], [0, 1, 2])
    assert outcome(inside, app_type=REPLICATION) == (BAD_POSITION, [9733], [])
    assert outcome(inside, scan_range=True) == (0, [], [1, 2])
    assert outcome(0, inside, scan_range=True) == (0, [], [0, 1])
    assert outcome(0, commits[1].start) == (0, [], [0, 1])
    assert outcome(0, inside) == (BAD_POSITION, [9733], [0, 1])
    assert outcome(commits[0].start, commits[0].start, app_type=REPLICATION) == (0, [], [])


@pytest.mark.parametrize(
    "text, positions, shown",
    [
        ("100,", (100, -1), "from 101, to the end of the log"),
        (",200", (0, 200), "from the start of the log, to 200"),
        ("7", (7, -1), "from 8, to the end of the log"),
    ],
)
def test_range_text(text, positions, shown):
    with Scanner() as scanner:
        assert scanner.results("range", text) == positions
    assert scanner.texts("M") == [f"Range of the scan: {shown}"]


def test_a_transaction_goes_on_through_a_chain_with_an_empty_log(tmp):
    first, c = new_log(begin=7000)
    c.insert(ITEMS, [1, None])
    empty = Log(begin=first.end)
    c.log = last = Log(4096, empty.end)
    last.define(ITEMS), c.insert(ITEMS, [2, None]), c.commit()
    write_all([first, empty, last], tmp)
    (tmp / "a.db").write_bytes(page_files.database())
    (tmp / ".hidden").write_bytes(b"".join(last.pages()))
    os.mkfifo(tmp / "pipe")

    result = scanning.scan(directory_name=tmp)
    assert (result.result, result.numbers("E")) == (0, [])
    assert result.output == [inserted(1), inserted(2), "Commit"]
    assert scanning.scan(last.end + 1, directory_name=tmp).numbers("E") == [10937]
    assert scanning.scan(6999, directory_name=tmp).numbers("E") == [8051]


def unknown_capability(logs, paths):
    logs[1].capabilities += (127,)
    logs[1].write(paths[1])


def cut_record(logs, paths):
    logs[0].data[-1:] = b"\xc4"
    logs[0].write(paths[0])


def overlap(logs, paths):
    logs[1].begin -= 1
    logs[1].write(paths[1])


@pytest.mark.parametrize(
    "damage, code, messages",
    [
        (lambda logs, paths: paths[1].unlink(), FAILED, [8053]),
        (unknown_capability, FAILED, [9722, 5539]),
        (overlap, FAILED, [7980]),
        (cut_record, CORRUPT, [31202, 8628]),
        (lambda logs, paths: logs[1].write(paths[1].with_suffix(".mlg")), FAILED, [5625]),
        (lambda logs, paths: [path.unlink() for path in paths], FAILED, [31200]),
    ],
)
def test_a_broken_chain_is_a_failure(tmp, damage, code, messages):
    logs = busy_logs(3)
    damage(logs, write_all(logs, tmp))
    result = scanning.scan(directory_name=tmp)
    assert (result.result, result.numbers("E")) == (code, messages)
    assert all(position <= logs[0].end for position, _ in result.delivered)


def test_a_missing_directory(tmp):
    assert scanning.scan(directory_name=tmp / "no").numbers("E") == [31200]
    assert scanning.scan(directory_name=tmp / "no", app_type=REPLICATION).numbers("E") == [5538]


def test_a_log_that_ends_inside_a_record_is_damaged(tmp, scan):
    log, c = new_log()
    c.insert(ITEMS, [1, None])
    commit = c.commit()
    log.fill_page(leaving=8)
    boundary = len(log.data)
    last = c.insert(ITEMS, [2, "cut"])
    data = bytes(log.data)
    for length in range(boundary + 1, len(data)):
        log.data = bytearray(data[:length])
        result = scan(log, remove_rollback=False)
        assert (result.result, result.output) == (CORRUPT, [inserted(1), "Commit", "Rollback"])
        assert result.texts("E")[0] == (
            f'The transaction log "{tmp / "a.log"}" is damaged: the record at offset '
            f"{last.start:010} runs past its end."
        )
        assert result.calls("ScanStop")[0].endswith(" 0 0")  # nothing is flushed
    assert result.delivered[0][0] == commit.end

    # Where the last transaction is merely still open, the log is whole.
    log.data = bytearray(data)
    result = scan(log, remove_rollback=False)
    assert (result.code, result.result) == (DONE, 0)
    assert result.output == [inserted(1), "Commit", inserted(2, "cut"), "Rollback"]
    assert result.calls("ScanStop") == [f"ScanStop {last.end} 1 0"]


def test_files_that_cannot_be_scanned(tmp):
    log, c = new_log()
    for number in range(4):
        c.insert(ITEMS, [number, "x" * 900]), c.commit()
    pages = log.pages()
    flipped = bytes([pages[2][0]]) + pages[2][1:50] + b"?" + pages[2][51:]
    analytic = Log(header=dict(options=page_files.ANALYTIC)).pages()

    for content, code, message, commits in [
        ([page_files.database()], FAILED, 5508, 0),
        (analytic, FAILED, 5638, 0),
        ([*pages[:2], flipped, *pages[3:]], CORRUPT, 5404, 0),
        ([*pages[:3], pages[2], *pages[4:]], CORRUPT, 5404, 2),
        ([*pages[:3], log.page(3, b"", free=1021), *pages[4:]], CORRUPT, 17392, 2),
        ([*pages, bytes(1024)], CORRUPT, 5404, 4),
    ]:
        (tmp / "a.log").write_bytes(b"".join(content))
        result = scanning.scan(logname=tmp / "a.log", vq_disabled=True)
        assert (result.result, result.numbers("E")[0]) == (code, message)
        assert result.output.count("Commit") >= commits


@pytest.mark.parametrize("whole_directory", [False, True])
def test_reading_an_audited_log_is_recorded_or_refused(tmp, whole_directory):
    log, c = new_log(header=dict(options=page_files.AUDITING))
    c.commit()
    path = log.write(tmp / "a.log")
    where = dict(directory_name=tmp) if whole_directory else dict(logname=path)
    assert scanning.scan(util_name="DUDIDI", **where).output == ["Commit"]
    assert (tmp / "a.alg").read_text().count("DUDIDI") == 1

    (tmp / "a.alg").unlink(), (tmp / "a.alg").mkdir()
    result = scanning.scan(util_name="DUDIDI", **where)
    assert (result.result, result.numbers("E"), result.output) == (FAILED, [14309], [])
