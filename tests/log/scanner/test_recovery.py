"""Forced recovery, and damage without it."""

import random

import pytest
from support import scanning
from support.scanning import CORRUPT, ITEMS, inserted, new_log

from support import log_builder as lb
from support.log_builder import Column, Procedure, Table, identifier

FORCED = dict(force_recovery=True, recovery_ops=8, recovery_bytes=40)
BAD = b"\xff"


def transactions(c, numbers, note=None):
    """Writes one for each number, and gives the first record and what the back-end will show."""
    c.log.forget_ids()
    records = [(c.insert(ITEMS, [n, note]), c.commit())[0] for n in numbers]
    return records[0], [line for n in numbers for line in (inserted(n, note), "Commit")]


@pytest.mark.parametrize("length", [1, 30])
def test_the_scan_resumes_behind_the_damage(scan, length):
    log, c = new_log()
    _, before = transactions(c, [1])
    damage = log.raw(BAD * length)
    first, after = transactions(c, range(2, 9))

    result = scan(log, **FORCED)
    assert (result.result, result.output) == (0, before + after)
    assert result.texts("E")[2:] == [
        "Corruption in log file was detected",
        f"Patch from {damage.start:010} to {first.start - 1:010} using NOP",
    ]


def test_a_false_length_makes_the_last_good_record_the_suspect(scan):
    log, c = new_log()
    c.record("NOP", table=99)
    suspect = c.record("Text_No_Commit", identifier("u") + b"\x0a" + BAD * 2)
    first, after = transactions(c, range(-1, -9, -1))

    result = scan(log, **{**FORCED, "recovery_ops": 16})
    assert result.output[1:] == after
    assert result.texts("E")[-5:] == [
        f"Patch from {suspect.start:010} to {first.start - 1:010} using NOP",
        f"Suspect op starts at offset\t{suspect.start:010}",
        "Suspect op type is\t\tText",
        "Suspect op on table\t\t99",
        "Suspect op on connection\t1",
    ]


def test_a_length_that_reaches_past_the_end_hides_nothing(scan):
    log, c = new_log()
    suspect = c.record("Text_No_Commit", identifier("\x7f", True) + BAD * 5)
    _, after = transactions(c, range(8))
    assert scan(log, **FORCED).output == after

    result = scan(log)
    assert (result.result, result.output) == (CORRUPT, [])
    assert f"the record at offset {suspect.start:010} runs past its end." in result.texts("E")[0]


def test_the_end_of_the_log_ends_the_search(scan):
    log, c = new_log()
    _, before = transactions(c, [1])
    damage = log.raw(BAD * 3)
    result = scan(log, **FORCED)
    assert (result.result, result.output) == (0, before)
    assert result.texts("E")[2] == (
        f"Entire log after {damage.start:010} (or possibly {damage.start - 1:010}) seems corrupt"
    )

    _, after = transactions(c, [2])
    result = scan(log, **FORCED)
    assert (result.result, result.output) == (0, before + after)
    assert result.texts("E")[2] == (
        "Warning: Only 2 ops and 13 bytes were recognized before the log ended"
    )


def test_failed_trials_leave_no_trace(scan):
    procedure = Procedure(1, "p", [("a", lb.TINY)])
    new_table = Table(9, "new", [Column("v", lb.TINY)])
    log, c = new_log()
    other = log.connect(2, "Ann")
    log.define_procedure(procedure)
    other.insert(ITEMS, [0, None]), c.insert(ITEMS, [1, None])
    for false_record in [
        lambda: log.define(Table(ITEMS.id, "false", new_table.columns)),
        lambda: log.define(Table(new_table.id, "false", ITEMS.columns)),
        lambda: log.define_procedure(Procedure(1, "false", [])),
        lambda: log.record("Replicate_Table", table=ITEMS.id),
        lambda: log.connect(2, "Bob"),
        lambda: log.connect(5),
        lambda: other.text("--", user="Bob"),
        lambda: other.record("Begin_Refresh_Matview"),
        lambda: other.remote(1, 1, 5),
        lambda: log.audit(1, True),
        other.rollback,
        other.release,
        log.startup,
    ]:
        log.raw(BAD * 2), log.forget_ids(), false_record()
    log.raw(BAD * 40), log.define(new_table)
    c.insert(new_table, [3]), c.call(procedure, [4]), c.delete(ITEMS, [5, None]), c.commit()
    other.insert(ITEMS, [6, None]), other.commit(), log.audit(1, True)
    _, after = transactions(c, range(7, 20))

    result = scan(log, users=["Bob"], extra_audit=True, **{**FORCED, "recovery_ops": 25})
    assert result.output == [
        *[inserted(1), "Insert new new v=3", "Call DBA.p a=4", "Delete items old id=5", "Commit"],
        *[inserted(0), inserted(6), "Commit", *after],
    ]
    assert len(result.calls("Release")) == 2 and " [1,1,1] " in result.calls("Audit")[0]


def test_records_behind_the_damage_may_be_on_the_wrong_connection(scan):
    log, c = new_log()
    log.raw(BAD)
    for number in range(4):
        c.insert(ITEMS, [number, None]), c.commit()
    log.connect(2)
    assert scan(log, debug=True, **FORCED).texts("M")[1:] == [
        "The following ops may be reported on the incorrect connection",
        "The following ops ARE associated with the correct connection",
    ]


def test_damaged_pages_are_skipped_even_at_the_end_of_an_old_log(tmp):
    log, c = new_log()
    expected = []
    for page in range(1, 5):
        lines = transactions(c, range(page * 10, page * 10 + 5))[1]
        expected += lines if page % 2 else []
        if page < 4:
            log.fill_page()
    c.log = log.successor()
    expected += transactions(c, [99])[1]
    c.log.write(tmp / "new.log")
    pages = log.pages()
    (tmp / "old.log").write_bytes(b"".join([*pages[:2], bytes(1024), pages[3], bytes(1024)]))

    result = scanning.scan(directory_name=tmp, **FORCED)
    assert (result.result, result.output) == (0, expected)
    assert result.texts("E").count("Warning: page(s) were skipped in recovery") == 2


@pytest.mark.parametrize("forced", [False, True])
def test_random_damage_spares_what_is_far_from_it(scan, forced):
    log, c = new_log()
    lines = sum((transactions(c, range(n, n + 10), "note")[1] for n in range(0, 100, 10)), [])
    data, chance = bytes(log.data), random.Random(5)
    for _ in range(40):
        log.data = bytearray(data)
        place = chance.randrange(300, 600)
        log.data[place : place + 4] = chance.randbytes(4)
        result = scan(log, **(FORCED if forced else {}))
        assert result.output[:20] == lines[:20]
        assert result.result in ([0] if forced else [0, CORRUPT])
        if forced:
            assert result.output[-60:] == lines[-60:]
