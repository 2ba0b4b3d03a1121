"""DUDidislateLog on built logs."""

import datetime
import itertools
import re
import resource
import signal

import pytest

from support import log_builder as lb
from support.build import run, write_fault_env
from support.log_builder import Article, Column, Log, Procedure, Table
from support.translation import TRANSLATE_LOG, statements, translate

COLUMNS = [Column("k", lb.S_LONG, 4), Column("v", lb.LONGVARCHAR, nullable=True)]
T = Table(1, "t", COLUMNS, key=[0])
KEYLESS = Table(2, "no key", COLUMNS)
SALES = Table(3, "sales", COLUMNS, key=[0], articles=[Article(5, subscribe_by="v")])


@pytest.fixture
def log():
    log = Log()
    log.startup()
    for table in (T, KEYLESS, SALES):
        log.define(table)
    return log


@pytest.fixture
def script(tmp, log):
    return lambda *options, **more: translate(
        tmp, "--log", log.write(tmp / "a.log"), *options, **more
    )


def keys(script):
    return [int(key) for key in re.findall(r"(?m)^VALUES \((\d+),", script)]


def commit(connection, *row_keys):
    for key in row_keys:
        connection.insert(T, [key, None])
    return connection.commit()


def test_layout_of_a_script(log, script):
    wide = Table(4, "wide", [Column(f"column_number_{n}", lb.TINY) for n in range(5)], key=[0, 1])
    log.define(wide)
    connect = log.position
    c = log.connect(7)
    records = [
        c.begin(),
        c.insert(wide, [1, 2, 3, 4, 5]),
        c.update(wide, [1, 2, 3, 4, 5], {0: 9, 4: 8}),
        c.delete(KEYLESS, [1, None]),
        c.commit(),
        c.text("create table u(\r\nk int)"),
        c.release(),
    ]
    checkpoint = log.checkpoint()
    at = [f"1007-{record.start:010}" for record in records]
    assert script() == (
        f"--CONNECT-1007-{connect:010}-DBA-2024-05-17 12:00\n"
        f"--BEGIN TRANSACTION-{at[0]}\nBEGIN TRANSACTION\ngo\n"
        f"--INSERT-{at[1]}\n"
        "INSERT INTO DBA.wide(column_number_0,column_number_1,column_number_2,\n"
        "      column_number_3,column_number_4)\n"
        "VALUES (1,2,3,4,5)\ngo\n"
        f"--UPDATE-{at[2]}\n"
        "UPDATE DBA.wide\n   SET column_number_0=9,\n       column_number_4=8\n"
        " WHERE column_number_0=1\n   AND column_number_1=2\ngo\n"
        f'--DELETE-{at[3]}\nDELETE FIRST FROM DBA."no key"\n WHERE k=1\n   AND v IS NULL\ngo\n'
        f"--COMMIT-{at[4]}\nCOMMIT WORK\ngo\n"
        f"--SQL-{at[5]}\ncreate table u(\n\nk int)\ngo\n"
        f"--ROLLBACK-{at[6]}\nROLLBACK WORK\ngo\n"
        f"--CHECKPOINT-0000-{checkpoint.end:010}-2024-05-17 12:00\n"
    )
    assert f"--COMMIT-1007-{records[4].start:010X}\n" in script("--hex-offsets")
    assert "FIRST" not in script("--ansi")
    assert "--" not in script("--no-comments")


def test_undo_counts_the_rows_that_are_left_out(log, script):
    a, b = log.connect(1), log.connect(2)
    for key in range(100):
        a.insert(SALES, [key, "x"])
        b.insert(SALES, [1000 + key, "x"])
    a.insert(T, [0, "y" * 9000])
    a.record("Trigger_Begin"), a.insert(T, [1, None]), a.record("Trigger_End")
    a.move(SALES, [99, "x"], [(lb.CHANGES, "x", "y")])
    a.undo(-2), a.undo(6)
    b.rollback(), b.insert(SALES, [500, "x"]), b.commit(), a.commit()

    kept = [500, *range(99)]
    assert keys(script("--remove-rollback")) == kept
    assert keys(script("--remove-rollback", "--tables", "dba.SALES")) == kept
    assert re.findall(r"k=(\d+)", script("--reciprocal")) == [str(k) for k in reversed(kept)]
    assert keys(script("--remove-rollback", "--show-undo")) == [*kept, 99, 0]


def test_long_values_go_through_variables(log, script):
    c = log.connect(1)
    c.update(KEYLESS, [1, "o" * 256], {1: "n" * 4100}), c.commit()
    made = statements(script("--remove-rollback"))
    assert [re.sub(r"(.)\1{9,}", r"\1...", statement) for statement in made] == [
        "CREATE VARIABLE n1 LONG VARCHAR",
        "SET n1 = 'n...'",
        "SET n1 = n1 || 'n...'",
        "SET n1 = n1 || 'n...'",
        "CREATE VARIABLE o1 LONG VARCHAR",
        "SET o1 = 'o...'",
        'UPDATE FIRST DBA."no key" SET v=n1 WHERE k=1 AND v=o1',
        "DROP VARIABLE n1",
        "DROP VARIABLE o1",
        "COMMIT WORK",
    ]
    assert "".join(re.findall("'(n+)'", "".join(made))) == "n" * 4100
    assert f"SET v='{'n' * 4100}'" in script("--ansi")


def test_triggers_are_left_out_written_or_shown(log, script):
    c = log.connect(1)
    c.record("Trigger_Begin"), c.insert(T, [1, None]), c.record("Trigger_End"), commit(c, 2)
    assert "TRIGGER" not in script() and keys(script()) == [2]
    assert keys(script("--triggers")) == [1, 2]
    assert re.search(
        r"--BEGIN TRIGGER.*\n--INSERT.*\n-- INSERT INTO DBA.t\(k,v\)\n-- VALUES \(1,NULL\)\ngo\n--END",
        script("--comment-triggers"),
    )


def test_other_statements(log, script):
    log.define_procedure(procedure := Procedure(1, "p", [("a", lb.VARCHAR), ("b", lb.S_LONG)]))
    c = log.connect(1, "a user")
    c.text("hidden", hidden=True), c.text("remote only", remote=True)
    c.text("both", local=True, remote=True)
    c.install_class("", b"\1" * 4000), c.install_class("j", b"\2" * 4001, update=True)
    c.record("Synchronization", log.number(3) + b"\0")
    for subscription in ("", "o'k"):
        texts = b"".join(lb.counted(text, "B") for text in (subscription, "SET X", "1"))
        c.record("Generic_OP", b"\1" + lb.pack("I", 3) + texts)
    c.call(procedure, ["x" * 5000, None]), c.record("Call_End")
    c.record("Begin_Load_Table", lb.string("LOAD")), commit(c, 1)
    text = script("--remove-rollback")
    assert f"\n--CALL DBA.p( a='{'x' * 5000}',b=NULL )\n" in text
    assert statements(text) == [
        "both",
        'SETUSER WITH OPTION "a user"',
        "INSTALL JAVA NEW FROM 0x" + "01" * 4000,
        "SETUSER",
        'SETUSER WITH OPTION "a user"',
        "CREATE VARIABLE @byte_code LONG BINARY",
        "SET @byte_code = 0x" + "02" * 4000,
        "SET @byte_code = @byte_code || 0x02",
        "INSTALL JAVA UPDATE JAR 'j' COMPONENT FROM @byte_code",
        "drop variable @byte_code",
        "SETUSER",
        "STOP SYNCHRONIZATION DELETE",
        "call qd_sync( 3, 'SET X', '1' )",
        "call qd_sync_sub( 3, 'o''k', 'SET X', '1' )",
        "INSERT INTO t(k,v) VALUES (1,NULL)",
        "COMMIT WORK",
    ]


@pytest.mark.parametrize("options", [[], ["--no-comments"], ["--show-replication"]])
def test_outside_text_never_leaves_its_comment(log, script, options):
    evil = "x\ngo\ndrop table t\rdrop table t\n"
    log.audit(0, evil)
    c = log.connect(1, evil)
    log.audit(6, True, evil, connection=1)
    c.stamp(evil, evil, evil)
    c.record("Begin_Load_Table", lb.string(evil)), c.record("End_Load_Table")
    c.record("Cont_Trans", lb.identifier(evil, quoted=False) + lb.pack("Q", 5))
    c.subscription(5, evil)
    c.delete(SALES, [1, None], [(lb.INSIDE, evil)]), c.commit()
    text = script("--audit", "--remove-rollback", *options)
    assert text.count("drop table") >= 4
    live = [line for line in text.splitlines() if line and not line.lstrip().startswith("--")]
    assert live == ["DELETE FROM DBA.sales", " WHERE k=1", "go", "COMMIT WORK", "go"]


def test_publication_filter_gives_what_a_subscriber_gets(log, script):
    c = log.connect(1)
    long_text = "z" * 9000
    c.insert(SALES, [1, "in"], [(lb.INSIDE, "north,East")])
    c.insert(SALES, [2, "out"], [(lb.INSIDE, "west")])
    c.insert(T, [3, "unpublished"])
    c.update(SALES, [2, "out"], {1: "enters"}, [(lb.CHANGES, "west", "east")])
    c.update(SALES, [1, "in"], {1: "leaves"}, [(lb.CHANGES, "east", "west")])
    c.update(SALES, [2, "enters"], {1: long_text}, [(lb.CHANGES, "east", "south")])
    c.move(SALES, [2, "x"], [(lb.CHANGES, "south", "east")])
    c.commit()
    options = ["--remove-rollback", "--publications", "9;5:south,east"]
    assert statements(script(*options, "--ansi")) == [
        "INSERT INTO DBA.sales(k,v) VALUES (1,'in')",
        "INSERT INTO DBA.sales(k,v) VALUES (2,'enters')",
        "DELETE FROM DBA.sales WHERE k=1",
        f"UPDATE DBA.sales SET v='{long_text}' WHERE k=2",
    ]
    assert statements(script(*options))[-2:] == [
        "UPDATE DBA.sales SET v=n1 WHERE k=2",
        "DROP VARIABLE n1",
    ]
    assert statements(script(*options, "--ansi", "--reciprocal"))[1:] == [
        "INSERT INTO DBA.sales(k,v) VALUES (1,'in')",
        "DELETE FROM DBA.sales WHERE k=2",
        "DELETE FROM DBA.sales WHERE k=1",
    ]


def test_replication_listing(log, script):
    c = log.connect(1)
    c.remote(7, 0, offset=11, confirm=22), c.remote(7, 1, offset=33), c.remote(7, 9)
    c.subscription(5, "east", users=[7])
    c.update(SALES, [1, "a"], {1: "b"}, [(lb.CHANGES, "west", "east")]), c.commit()
    text = re.sub(r"-1001-\d+", "", script("--show-replication", "--remove-rollback"))
    assert text.startswith("-" * 41 + "\n-- This script") and "--STARTING_LOG_OFFSET-1000-" in text
    assert (
        "--REMOTE-0007-SENT_CONFIRM-0000000011-0000000022\n"
        "--REMOTE-0007-RECEIVED-NA-0000000033\n"
        "--REMOTE-0007-UNKNOWN-NA-NA\n"
        "--DISTRIBUTE-0007-USER\n"
        "--SUBSCRIPTION-0005-ACTION-east\n"
        "--PUBLICATION-0005-NEW_SUBSCRIBE_BY-east\n"
        "--PUBLICATION-0005-OLD_SUBSCRIBE_BY-west\n"
        "--NEW\n--INSERT INTO DBA.sales(k,v)\n--VALUES (1,'b')\ngo\n"
        "--OLD\n--DELETE FROM DBA.sales\n-- WHERE k=1\ngo\n"
        "--UPDATE\nUPDATE DBA.sales\n   SET v='b'\nVERIFY (v)\nVALUES ('a')\n WHERE k=1\ngo\n"
    ) in text


def test_chronological_order_is_all_comments(log, script):
    a, b = log.connect(1), log.connect(2)
    a.insert(T, [1, None]), b.insert(T, [2, None]), b.text("two\nlines"), log.checkpoint()
    commit(a, 3)
    lines = script("--chronological").splitlines()
    assert all(line.startswith("--") for line in lines if line)
    assert [line[10] for line in lines if line.startswith("--VALUES")] == ["1", "2", "3"]


@pytest.mark.parametrize(
    "options, expected",
    [
        (["--sources", "all"], [1, 3, 4, 5, 6]),
        (["--sources", "LOCAL"], [1]),
        (["--sources", "local,dv"], [1, 2]),
        (["--sources", "local", "--maintenance-users", "DBA"], [2]),
        (["--sources", "local,Dravel", "--user", "nobody"], [2]),
        (["--sources", "co"], [3, 4]),
        (["--sources", "Courion(8;9),TV(stock)"], [4, 6]),
        (["--sources", "Tarvos", "--destinations", "co,local"], [5, 6]),
        (["--except-user", "dba"], [2]),
    ],
)
def test_source_sets_and_users(log, script, options, expected):
    commit(log.connect(1), 1)
    commit(log.connect(2, "dbmaint"), 2)
    for key, user in ((3, 7), (4, 8)):
        (c := log.connect(key)).filter_user(user), commit(c, key)
    for key, label in ((5, "sales"), (6, "stock")):
        (c := log.connect(key)).stamp("app", "", label), commit(c, key)
    assert keys(script(*options)) == expected


def test_since_the_last_finished_checkpoint(log, script, tmp):
    hours = (lb.NOON + datetime.timedelta(hours=n) for n in itertools.count())
    c = log.connect(1)
    (temporary := tmp / "temporary").mkdir()

    def since(*options):
        found = keys(script(*options, env={"VQTMP16": temporary}))
        assert not list(temporary.iterdir())
        return found

    commit(c, 1), log.checkpoint(next(hours)), commit(c, 2)
    assert since("--since-checkpoint", "--sources", "local") == [2]
    log.checkpoint(next(hours), lazy=True), commit(c, 3)
    assert since("--since-checkpoint") == [2, 3]
    log.finish_checkpoint(next(hours)), commit(c, 4)
    assert since("--since-checkpoint") == [3, 4]
    log.checkpoint(next(hours), lazy=True), commit(c, 5)
    assert since("--since-checkpoint") == [3, 4, 5]

    # A date value counts minutes, and 0001-01-01 is its day 307.
    noon = (lb.NOON.toordinal() + 306) * 1440 + 720
    assert since("--since-time", str(noon)) == [1, 2, 3, 4, 5]
    assert since("--since-time", str(noon + 1)) == [2, 3, 4, 5]
    assert since("--since-time", str(noon + 61)) == [3, 4, 5]


def test_scan_range_and_progress(log, tmp):
    c = log.connect(1)
    ends = [commit(c, key).end for key in range(300)]
    log.write(tmp / "a.log")
    part = translate(tmp, "--log", tmp / "a.log", "--range", f"{ends[9]},{ends[19] - 1}")
    assert keys(part) == list(range(10, 20))
    shown = run(TRANSLATE_LOG, "--log", tmp / "a.log", tmp / "all.sql").stdout
    percents = [int(n) for n in re.findall(r"(\d+)% done", shown)]
    assert len(percents) > 20 and percents == sorted(set(percents)) and percents[-1] <= 100


def test_failures_leave_no_script_and_spare_an_old_one(log, tmp):
    commit(log.connect(1), 1)
    good = ["--log", log.write(tmp / "good.log")]
    log.raw(b"\xff" * 9)
    corrupt = ["--log", log.write(tmp / "bad.log")]
    sql = tmp / "out.sql"
    for options, status in [
        ([*good, "--chronological", "--no-comments"], 1),
        ([*good, "--sources", "co(5;0)"], 255),
        ([*good, "--destinations", "co(5)"], 255),
        (["--log", tmp / "missing.log"], 1),
        (corrupt, 2),
    ]:
        assert run(TRANSLATE_LOG, *options, sql, status=status).stderr and not sql.exists()
    run(TRANSLATE_LOG, *good, tmp / "no" / "out.sql", status=3)
    run(TRANSLATE_LOG, *corrupt, "--keep-on-error", sql, status=2)
    assert keys(sql.read_text()) == [1] and sql.stat().st_mode & 0o777 == 0o600

    sql.write_text("precious")
    run(TRANSLATE_LOG, *good, sql, input="n\n", status=1)
    assert sql.read_text() == "precious"
    run(TRANSLATE_LOG, *good, sql, input="y\n")
    assert keys(sql.read_text()) == [1]


def test_a_log_cut_short_is_damaged(log, tmp):
    c = log.connect(1)
    work = [(c.insert(T, [key, "x" * 300]), c.commit()) for key in range(12)]
    whole = log.write(tmp / "a.log").read_bytes()
    page = log.page_size
    # A cut at the end of a page that a record runs past, and a cut inside a page.
    inside_record = next(
        (record.start, n * page)
        for n in range(2, len(whole) // page)
        for record in itertools.chain(*work)
        if record.start < n * page < record.end
    )
    inside_page = (None, 3 * page + 300)
    cut = tmp / "cut.log"
    sql = tmp / "out.sql"
    for start, length in [inside_record, inside_page]:
        cut.write_bytes(whole[:length])
        result = run(TRANSLATE_LOG, "--quiet", "--log", cut, sql, status=2)
        damage = (
            f"the record at offset {start:010} runs past its end."
            if start
            else f"it ends in part of a page, at offset {length // page * page:010}."
        )
        assert f'The transaction log "{cut}" is damaged: {damage}' in result.stderr
        assert not sql.exists()
        run(TRANSLATE_LOG, "--quiet", "--keep-on-error", "--log", cut, sql, status=2)
        committed = [key for key, (_, done) in enumerate(work) if done.end <= length // page * page]
        assert keys(sql.read_text()) == committed and committed
        sql.unlink()
        assert keys(translate(tmp, "--log", cut, "--force-recovery")) == committed

    # A transaction that is still open leaves the log whole.
    c.insert(T, [99, None])
    open_log = ["--log", log.write(tmp / "open.log"), "--remove-rollback"]
    assert keys(translate(tmp, *open_log)) == list(range(12))


def test_a_range_that_starts_behind_the_log_finds_no_start(log, tmp):
    end = commit(log.connect(1), 1).end
    (tmp / "logs").mkdir()
    sql = tmp / "out.sql"
    for source in (["--log", log.write(tmp / "logs" / "a.log")], ["--logs", tmp / "logs"]):
        result = run(TRANSLATE_LOG, *source, "--range", "99999999,", sql, status=247)
        assert "ends before offset 0099999999, where the scan was to start." in result.stderr
        assert not sql.exists()
        assert keys(translate(tmp, *source, "--range", f"{end},")) == []


def small_files():
    """No file of the program may grow beyond a megabyte: a write past that fails."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


@pytest.mark.parametrize("holder", ["row", "call"])
def test_a_value_may_claim_no_more_than_the_log_holds(log, tmp, holder):
    bits = Table(6, "bits", [Column("k", lb.S_LONG, 4), Column("b", lb.LONGBIT)], key=[0])
    checks = Procedure(2, "checks", [("b", lb.LONGBIT)])
    log.define(bits), log.define_procedure(checks)
    c = log.connect(1)
    commit(c, 1)
    # A run of 2**23 zero words: 32 MiB from eight bytes.
    claim = lb.string(lb.pack("II", 2**28, 2**23 << 7))
    if holder == "row":
        record = c.work("Insert", lb.pack("i", 2) + claim, bits.id)
    else:
        record = c.work("Call_Begin", log.number(checks.id) + lb.presence_bits([1]) + claim)
    script = tmp / "out.sql"
    command = [TRANSLATE_LOG, "--keep-on-error", "--log", log.write(tmp / "a.log"), script]
    result = run(*command, env={"VQTMP16": tmp}, preexec_fn=small_files, status=2)
    value = record.end - len(claim)
    assert (
        f"the value at offset {value:010} claims {2**25} bytes, more than the log holds."
        in result.stderr
    )
    assert keys(script.read_text()) == [1]


@pytest.mark.parametrize("options", [[], ["--reciprocal"], ["--since-checkpoint"]])
def test_a_full_disk_is_never_success(log, tmp, options):
    c = log.connect(1)
    for key in range(2):
        c.update(SALES, [key, "x" * 40_000], {1: "y" * 40_000}), c.commit()
        log.checkpoint(lazy=True)
    command = [TRANSLATE_LOG, "--quiet", "--log", log.write(tmp / "a.log"), *options, tmp / "s.sql"]
    mark = tmp / "mark"
    for nth in itertools.count(1):
        environment = write_fault_env(nth, TRANSLATE_LOG, mark) | {"VQTMP16": tmp}
        result = run(*command, env=environment, status=None)
        if not mark.exists():
            break
        mark.unlink()
        assert result.returncode == 3 and [path.name for path in tmp.iterdir()] == ["a.log"]
    assert result.returncode == 0 and nth > 2


def test_a_full_disk_under_the_temporary_files(log, tmp):
    log.connect(1).insert(T, [0, "x" * 10**6])
    environment = write_fault_env(1, TRANSLATE_LOG) | {"VQTMP16": tmp}
    command = [TRANSLATE_LOG, "--log", log.write(tmp / "a.log"), tmp / "s.sql"]
    assert f"{tmp}/_T" in run(*command, env=environment, status=3).stderr
    assert [path.name for path in tmp.iterdir()] == ["a.log"]
