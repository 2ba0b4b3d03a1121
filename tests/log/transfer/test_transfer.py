"""The DBTLTM functions, called from C, on built logs."""

import datetime
import re
from typing import NamedTuple

import pytest

from support import log_builder as lb
from support.build import DRIVERS, run
from support.log_builder import Column, Log, Procedure, Table

COLUMNS = [
    Column("k", lb.S_LONG),
    Column("s", lb.VARCHAR, 30000, nullable=True),
    Column("doc", lb.LONGVARCHAR, nullable=True),
]
T = Table(1, "t", COLUMNS, key=[0])
PRIVATE = Table(2, "private", COLUMNS, key=[0])
END_OF_FILE = 253
SET_TRUNCATION_POINT, SET_SENT_POSITION = 102, 114

PREFIX = re.compile(
    rb"distribute @origin_time='\d{4}-\d\d-\d\d \d\d:\d\d', @origin_qid=0x([0-9a-f]{64}), "
    rb"@tran_id=0x([0-9a-f]{136}) (.*)\n\0",
    re.S,
)
WRITETEXT = re.compile(
    rb"applied '(.*?)'\.dv_writetext append (first )?(last )?changed "
    rb'(?:with log textlen = (\d+) )?@"(.*?)"=~([./])(...)(.*)',
    re.S,
)


class Command(NamedTuple):
    kind: int
    commit: int
    qid: str
    transaction: str
    text: bytes


class Transfer:
    def __init__(self, *arguments):
        finished = run(DRIVERS / "transfer_log", *arguments)
        self.errors, self.commands, self.results = finished.stderr, [], []
        for word, *rest in map(str.split, finished.stdout.splitlines()):
            if word != "command":
                self.results.append(int(rest[0]))
                continue
            qid, transaction, text = PREFIX.fullmatch(bytes.fromhex(rest[2])).groups()
            self.commands.append(
                Command(int(rest[0]), int(rest[1]), qid.decode(), transaction.decode(), text)
            )
        self.texts = [command.text.decode(errors="replace") for command in self.commands]


def long_values(commands):
    """Puts the values together as a replication server would."""
    for command in commands:
        if not (match := WRITETEXT.fullmatch(command.text)):
            continue
        _, first, last, total, column, kind, digits, data = match.groups()
        assert len(data) == sum((d - 0x21) * 64**n for n, d in enumerate(reversed(digits)))
        if first:
            value, announced = b"", int(total)
        value += data
        if last:
            yield column.decode(), kind.decode(), announced, value


@pytest.fixture
def log():
    log = Log()
    log.startup()
    log.define(T), log.replicate(T), log.define(PRIVATE)
    return log


@pytest.fixture
def transfer(tmp, log):
    return lambda *arguments: Transfer(f"log={log.write(tmp / 'a.log')}", *arguments)


def insert(key):
    return f'applied t.dv_insert yielding after @"k"={key},@"s"=NULL,@"doc"=tpnull always_rep'


BEGIN, COMMIT = "begin transaction", "commit transaction "


@pytest.mark.parametrize("version", [1, 5, 10])
def test_rows_and_long_values_are_rebuilt(log, transfer, version):
    document = bytes(range(256)) * 40 + b"\x7f" * 16 + b"\xb0" * 16
    c = log.connect(1)
    c.begin(), c.insert(PRIVATE, [0, None, None]), c.commit()
    c.begin(), c.insert(T, [0, None, None]), c.rollback()
    c.begin()
    row = c.insert(T, [1, "it's\\\n", document])
    c.update(T, [1, "a", "old"], {1: None, 2: ""})
    c.update(T, [1, None, ""], {0: 2})
    c.update(T, [2, None, ""], {2: None})
    c.delete(T, [2, None, None])
    commit = c.commit()

    done = transfer(f"version={version}", "connect=ENG=srv;DBN=db", "move", "poll")
    assert done.results == [0, 0, END_OF_FILE]
    assert [text for text in done.texts if "dv_writetext" not in text] == [
        BEGIN,
        'applied t.dv_insert yielding after @"k"=1,@"s"=\'it\'\'s\\\n\',@"doc"=hastext always_rep',
        'applied t.dv_update yielding after @"s"=NULL,@"doc"=hastext always_rep'
        ' before @"k"=1,@"s"=\'a\',@"doc"=tpinit always_rep',
        'applied t.dv_update yielding after @"k"=2 before @"k"=1,@"s"=NULL,@"doc"=notrep always_rep',
        'applied t.dv_update yielding after @"doc"=zerolen always_rep'
        ' before @"k"=2,@"s"=NULL,@"doc"=zerolen always_rep',
        'applied t.dv_delete yielding before @"k"=2,@"s"=NULL,@"doc"=always_rep',
        COMMIT,
    ]
    assert list(long_values(done.commands)) == [
        ("doc", ".", len(document), document),
        ("doc", ".", 0, b""),
    ]

    first, _, _, second_chunk, *_, last = done.commands
    position = f"{commit.end:016x}"
    assert second_chunk.qid == f"000000000100{position}{row.start:016x}00000003{3074:08x}0064"
    assert first.transaction == position + b"srv".hex().zfill(60) + b"db".hex().zfill(60)
    assert (first.kind, second_chunk.kind, last.kind) == (0, 100, 200)
    assert last.commit == (commit.end if version == 10 else 0)
    assert [command.qid for command in done.commands] == sorted({c.qid for c in done.commands})


@pytest.mark.parametrize("version", [1, 5, 10])
def test_resuming_from_each_queue_id(log, transfer, version):
    c = log.connect(1)
    for keys in ([1, 2], [3], [4, 5]):
        c.begin()
        for key in keys:
            c.insert(T, [key, "x" * 400, "y" * 9000 if key == 4 else None])
        c.commit()
    c.begin(), c.update(T, [3, "x" * 400, None], {2: "z" * 5000}), c.commit()
    setting = f"version={version}"
    everything = transfer(setting, "move", "poll").commands
    qids = [command.qid for command in everything]
    for qid in qids:
        # Delivery goes on behind the command that the id names: a row's chunks come after it.
        rest = [later for later in qids if later[28:] > qid[28:]]
        resumed = transfer(setting, f"move={qid}", "poll")
        assert [command.qid for command in resumed.commands] == rest
    for row_text, value in ((b'after @"k"=4,', b"y" * 9000), (b"dv_update", b"z" * 5000)):
        row = next(command.qid for command in everything if row_text in command.text)
        resumed = transfer(setting, f"move={row}", "poll").commands
        assert next(long_values(resumed)) == ("doc", ".", len(value), value)
    older_form = "0" * 48 + qids[3][28:44]
    assert transfer(setting, f"move={older_form}", "poll").commands[0].qid == qids[4]


def test_record_options(log, transfer):
    columns = [
        Column('a"b', lb.DATE),
        Column("n", lb.NVARCHAR),
        Column("text", lb.LONGNVARCHAR),
        Column("image", lb.LONGBINARY),
    ]
    odd = Table(3, "o'd\"d", columns, key=[0])
    log.define(odd), log.replicate(odd)
    text = "a" + "\N{EURO SIGN}\N{GRINNING FACE}" * 2000
    c, other = log.connect(1), log.connect(2, "dbmaint")
    c.begin(), c.insert(odd, [datetime.date(2024, 2, 29), "é", text, b"\0"]), c.commit()
    other.begin(), other.insert(T, [1, None, None]), other.commit()

    done = transfer("owners=1", "apc=p'w", "dates=dd/mm/yyyy", "except=DBMAINT", "move", "poll")
    assert done.texts[:2] == [
        "begin transaction for 'p''w'/'p''w'",
        'applied "DBA.o\'\'d""d".dv_insert yielding after @"a""b"=\'29/02/2024\',@"n"=0xE900,'
        '@"text"=hastext always_rep,@"image"=hastext always_rep',
    ]
    assert done.texts[2].startswith("applied 'DBA.o''d\"d'.dv_writetext")
    assert list(long_values(done.commands)) == [
        ("text", ".", 2 * len(text.encode()), text.encode("utf-16-le")),
        ("image", "/", 1, b"\0"),
    ]
    assert done.texts.count(COMMIT) == 1


def test_first_language_version_has_whole_images_and_whole_transactions(log, transfer):
    c = log.connect(1)
    c.begin(), c.update(T, [1, "a", "d"], {1: "b"}), c.commit()
    done = transfer("ltl=100", "move", "poll")
    assert done.texts[1].startswith('applied t.dv_update yielding after @"s"=\'b\',@"k"=1,@"doc"=')
    again = transfer("whole=1", f"move={done.commands[1].qid}", "poll")
    assert [command.qid for command in again.commands] == [c.qid for c in done.commands]


@pytest.mark.parametrize("ltl", [100, 103])
@pytest.mark.parametrize(
    "steps, skipped",
    [
        (["move", "poll"], 0),  # the connections start again inside the delivery, at the restart
        (["move=ROW", "poll"], 2),  # and so after a move to a queue id
        (["whole=1", "move=ROW", "poll"], 0),  # they start inside the move, whose rows are sent too
    ],
)
def test_long_values_follow_the_language_version(log, transfer, ltl, steps, skipped):
    c = log.connect(1)
    c.begin(), c.insert(T, [1, None, "a" * 300]), c.insert(T, [2, None, "b" * 300]), c.commit()
    log.startup()
    c = log.connect(1)
    c.begin(), c.insert(T, [3, None, "c" * 300]), c.commit()
    row = transfer("move", "poll").commands[1].qid
    done = transfer(f"ltl={ltl}", *[step.replace("ROW", row) for step in steps])

    values = [letter * 300 for letter in "abc"]
    shown = lambda value: "hastext always_rep" if ltl > 100 else f"'{value}'"
    rows = [insert(key).replace("tpnull always_rep", shown(v)) for key, v in enumerate(values, 1)]
    expected = [BEGIN, rows[0], rows[1], COMMIT, BEGIN, rows[2], COMMIT][skipped:]
    assert [text for text in done.texts if "dv_writetext" not in text] == expected
    sent = [value.decode() for *_, value in long_values(done.commands)]
    assert sent == (values if ltl > 100 else [])


def test_undo_counts_what_is_not_sent_and_keeps_the_begin(log, transfer):
    c = log.connect(1)
    c.insert(T, [0, None, None]), c.undo(1)
    c.insert(T, [1, None, None]), c.insert(T, [2, None, "long"])
    c.insert(PRIVATE, [3, None, None]), c.move(T, [1, None, None], []), c.undo(3), c.commit()
    done = transfer("move", "poll")
    assert done.texts == [BEGIN, insert(1), COMMIT] and "outside any transaction" in done.errors


CALL = '"p" @"a"=\'x\'\'\',"b"='
PACKED = (
    f'applied t.{CALL} yielding after @"k"=9 before @"k"=1,@"s"=NULL,@"doc"=notrep always_rep'
)


@pytest.mark.parametrize(
    "work, functions, expected",
    [
        ("()1", 0, ["execute " + CALL, insert(1)]),
        ("(1u)", 0, [insert(1), PACKED.replace(CALL, "dv_update")]),
        ("(u1(2)3)4", 0, [PACKED, insert(4)]),
        ("(()1)", 0, ["execute " + CALL, insert(1)]),
        ("(1(2)3)4", 1, ["execute repfunc " + CALL, insert(4)]),
        ("m1", 0, ["raw 'text'", insert(1)]),
    ],
)
def test_procedures(log, transfer, work, functions, expected):
    procedure = Procedure(1, "p", [("@a", lb.VARCHAR), ("b", lb.S_LONG)])
    marker = Procedure(2, "dv_marker", [("text", lb.VARCHAR)])
    log.define_procedure(procedure), log.define_procedure(marker)
    c = log.connect(1)
    c.begin()
    steps = {
        "(": lambda: c.call(procedure, ["x'", None]),
        ")": lambda: c.record("Call_End"),
        "u": lambda: c.update(T, [1, None, None], {0: 9}),
        "m": lambda: (c.call(marker, ["raw 'text'"]), c.record("Call_End")),
    }
    for step in work:
        steps[step]() if step in steps else c.insert(T, [int(step), None, None])
    c.commit()
    assert transfer(f"functions={functions}", "move", "poll").texts == [BEGIN, *expected, COMMIT]


def test_stops_and_failures(log, transfer, tmp):
    c = log.connect(1)
    c.begin(), c.insert(T, [1, None, None]), c.commit()
    for version in ("version=1", "version=5"):
        assert transfer(version, "stop=2", "move", "poll").results == [0, 0, -101]
    refused = transfer("refuse=1", "move", "poll")
    assert refused.results == [0, 0, 1] and refused.texts == [BEGIN]

    unknown_form = "0" * 8 + "02" + "0" * 54
    for qid in (unknown_form, "0000000001", "not-hexadecimal"):
        done = transfer(f"move={qid}", f"trunc={qid}", "trunc=0000", "trunc=")
        assert done.results == [0, 2, 0, 1, 1] and "queue id" in done.errors
    assert Transfer(f"log={tmp}/missing.log", "move").results == [1]

    c.begin(), c.insert(T, [2, "x" * 17000, None]), c.commit()
    done = transfer("move", "poll")
    assert done.results == [0, 0, 1] and "16384" in done.errors


@pytest.mark.parametrize("setting, argument, result", [("except=DBA", "x", 1), ("ltl=103", None, 2)])
def test_bad_markers(log, transfer, setting, argument, result):
    log.define_procedure(marker := Procedure(2, "dv_marker", [("text", lb.VARCHAR)]))
    log.connect(1).call(marker, [argument])
    done = transfer(setting, "move", "poll")
    assert done.results == [0, 0, result] and "dv_marker" in done.errors


def test_a_running_database(database):
    connect = f"connect={database.parameters}"
    with database.connect() as connection:
        connection.run("create table t(k int primary key, s varchar(9), doc long varchar)")
        connection.run("alter table t replicate on")
        assert Transfer("version=0", connect, "stop=0", "move=", "poll").results == [0, 0, -101]

        for key in (1, 2):
            connection.run(f"insert into t(k) values ({key}); commit")
        done = Transfer("version=0", connect, "move", "poll", "poll")
        assert done.results == [0, 0, -100, -100]
        assert done.texts == [BEGIN, insert(1), COMMIT, BEGIN, insert(2), COMMIT]

        confirm = f"trunc={done.commands[2].qid}"
        for operation in (SET_TRUNCATION_POINT, SET_SENT_POSITION):
            assert Transfer(connect, f"deny={operation}", confirm).results == [0, 0]
        assert Transfer(connect, confirm).results == [0, 1]
        assert Transfer(connect, "move=0000", "poll").texts == done.texts[3:]
