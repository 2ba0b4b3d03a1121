"""Which work is delivered, and in which order."""

import random

import pytest
from support.scanning import DONE, ITEMS, OUTPUT_FAILED, STOPPED, Scanner, inserted, new_log

from support.log_builder import Table, identifier


@pytest.mark.parametrize("seed", range(4))
def test_interleaved_connections_give_the_committed_work_in_commit_order(scan, seed):
    chance = random.Random(seed)
    unwanted = Table(8, "unwanted", ITEMS.columns)
    filtered = seed % 2 == 1
    log, _ = new_log(ITEMS, unwanted, begin=2**32 - 5000)
    connections = [log.connect(number) for number in (2, 3, 500, 65535)]
    pending = {c.number: [] for c in connections}
    expected = []

    for step in range(3000):
        c = chance.choice(connections)
        rows, action = pending[c.number], chance.random()
        if action < 0.6:
            note = "n" * chance.choice([0, 5, 50, 2500])
            c.insert(ITEMS, [step, note]), rows.append(inserted(step, note))
        elif action < 0.7:
            c.insert(unwanted, [step, None])
            rows.append(None if filtered else inserted(step).replace("items", "unwanted"))
        elif action < 0.8 and rows:
            count = chance.randint(1, len(rows))
            c.undo(count)
            del rows[-count:]
        elif action < 0.94:
            end = c.commit().end
            expected += [(end, row) for row in rows + ([] if filtered else ["Commit"]) if row]
            rows.clear()
        else:
            chance.choice([c.rollback, lambda: c.release() and log.connect(c.number)])()
            rows.clear()

    result = scan(log, include_tables="x,dba.ITEMS" if filtered else "", own_admin=seed >= 2)
    assert result.result == 0 and result.delivered == expected


def test_work_that_is_not_committed_ends_in_a_rollback(scan):
    log, first = new_log()
    second, third = log.connect(3), log.connect(2)
    for number, c in enumerate([first, first, second, third]):
        c.insert(ITEMS, [number, None])
        if number == 0:
            c.rollback()
    log.connect(1)  # the number is used again
    log.startup()
    log.connect(4).insert(ITEMS, [4, None])

    rollback = "Rollback"
    assert scan(log, remove_rollback=False).output == [
        *[inserted(0), rollback, inserted(1), rollback, rollback],
        *[inserted(3), rollback, inserted(2), rollback, inserted(4), rollback],
    ]
    assert scan(log).output == []


def test_chronological_order_follows_the_log(scan):
    log, first = new_log()
    second = log.connect(2)
    first.insert(ITEMS, [1, None]), second.insert(ITEMS, [2, None]), second.commit()
    first.insert(ITEMS, [3, None])
    result = scan(log, chronological_order=True, remove_rollback=False)
    assert result.output == [inserted(1), inserted(2), "Commit", inserted(3)]


@pytest.mark.parametrize(
    "kind, users, wanted",
    [
        (1, ["ANN"], [1, 3]),
        (2, ["ann"], [2, 4, 5]),
        (0, ["ann", "bob"], [4]),
        (1, [], [1, 2, 3, 4, 5]),
    ],
)
def test_user_filter_follows_changes_of_user(scan, kind, users, wanted):
    log, _ = new_log()
    ann, bob = log.connect(2, "Ann"), log.connect(3, "Bob")
    changes = [
        (ann, lambda: None),
        (bob, lambda: None),
        (bob, lambda: bob.text("--", user="Ann")),
        (ann, lambda: ann.record("User", identifier("Cy"))),
        (bob, lambda: bob.release() and log.connect(3, "Bob")),
    ]
    for number, (c, change) in enumerate(changes, 1):
        change(), c.insert(ITEMS, [number, None]), c.commit()
    result = scan(log, userlisttype=kind, users=users)
    assert result.output == [line for number in wanted for line in (inserted(number), "Commit")]


def test_table_filter_asks_for_the_owner_only_when_it_names_one(scan):
    names = [("a", "t"), ("b", "t"), ("a", "u"), ("b", "u")]
    tables = [Table(n, name, ITEMS.columns, owner=owner) for n, (owner, name) in enumerate(names)]
    log, c = new_log(*tables)
    for table in tables:
        c.insert(table, [table.id, None])
    c.commit()
    result = scan(log, include_tables="T,B.u")
    assert [line.split("id=")[1][0] for line in result.output] == ["0", "1", "3"]


def test_a_refresh_hides_its_inserts_but_undo_counts_them(scan):
    log, c = new_log()
    c.insert(ITEMS, [1, None])
    c.record("Begin_Refresh_Matview"), c.insert(ITEMS, [2, None]), c.record("End_Refresh_Matview")
    c.undo(1), c.commit()
    assert scan(log).output == [inserted(1), "Commit"]


def test_match_mode_delivers_the_one_transaction_that_received_the_position(scan):
    log, c = new_log()
    for number in range(3):
        c.insert(ITEMS, [number, None]), c.remote(5, 1, 100 * number), c.commit()
    result = scan(log, match_mode=True, match_pos=100)
    assert (result.code, result.result) == (DONE, 0)
    assert result.output == [inserted(1), "Received 100", "Remote 5 2 100 -1", "Commit"]


def test_reciprocal_output_reverses_committed_table_work(scan):
    log, c = new_log()
    long = "x" * 3000
    c.insert(ITEMS, [1, long]), c.insert(ITEMS, [2, long]), c.commit()
    c.text("no rows"), c.commit()
    c.insert(ITEMS, [3, None]), c.rollback()
    c.insert(ITEMS, [4, None]), c.commit()
    result = scan(log, generate_reciprocals=True, remove_rollback=False)
    assert result.output == ["Commit", inserted(4), "Commit", inserted(2, long), inserted(1, long)]


def test_order_of_calls(scan):
    log, c = new_log(begin=5000, header=dict(generation=9))
    log.connect(2)
    commit = c.commit()
    log.checkpoint(lazy=True)
    result = scan(log, progress=True)
    ended = [f"EndTransaction 0 {log.end} 0", f"Release 1 {log.end}"]
    elsewhere = result.calls("Table", "Connect", "SetDate", "Checkpoint")
    assert [call for call in result.calls() if call not in elsewhere] == [
        *["Init 41 9 5000 1024 0 0", "ScanStart 5000", "SetMoveTo 0", "Statistic 1 41", "Startup"],
        *["SetConnection 1 0", "SetConnection 2 0", "SetConnection 1 1"],
        *[f"CommitAt {commit.end}", f"EndTransaction 2 {commit.end} 1"],
        *[*ended, "SetConnection 2 1", *ended, f"ScanStop {log.end} 1 1", "Fini"],
    ]
    progress = result.lines("P")
    assert (progress[0], progress[-1]) == (f"0 {log.position_of(0)} {log.end}", f"1 {log.end} 0")


# The routine moves its quiet mark as it hears of updates, so the scan must read the mark anew for
# each: the updates that reach it are those that a routine without a mark would act on.
def test_indicator_updates_beneath_the_quiet_mark_are_all_that_is_left_out(scan):
    log, c = new_log()
    for key in range(60):
        c.insert(ITEMS, [key, "n" * (key % 7)])
    c.commit()
    every = scan(log, progress=True).lines("P")
    step = (log.end - log.position_of(0)) // 9
    expected, mark = [], 0
    for line in every:
        status, where, _ = map(int, line.split())
        if status == 1 and where < mark:
            continue
        expected.append(line)
        mark = where + step if status == 1 else mark
    assert len(every) > 60 and 9 <= len(expected) < 20
    assert scan(log, progress=True, quiet_step=step).lines("P") == expected


@pytest.mark.parametrize("call", ["Init", "ScanStart", "Release", "ScanStop", "Fini"])
def test_a_failure_while_starting_or_finishing_is_the_result(scan, call):
    result = scan(new_log()[0], failing_call=call)
    assert result.result == OUTPUT_FAILED
    assert result.calls("Fini") == ([] if call == "Init" else ["Fini"])
    assert not any(stop.split()[2] == "1" for stop in result.calls("ScanStop") if call == "Release")


def test_a_stopped_scan_goes_on_where_it_stood_and_finishes_without_closing(tmp):
    log, c = new_log()
    c.insert(ITEMS, [1, None]), c.commit()
    last = c.insert(ITEMS, [2, None])
    with Scanner(logname=log.write(tmp / "a.log"), stop_after=4) as scanner:
        assert (scanner.open(), scanner.poll(), scanner.output) == (0, STOPPED, [])
        assert scanner.poll() == DONE
        assert (scanner.command("stop", 0), scanner.command("reset", 5)) == (0, 5)
        assert scanner.command("fini", STOPPED) == STOPPED
    assert scanner.output == [inserted(1), "Commit"]
    assert scanner.calls("ScanStop", "ScanReset") == [
        *[f"ScanStop {last.end} 1 0", "ScanReset", f"ScanStop {last.end} 0 0"]
    ]
