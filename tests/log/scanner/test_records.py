"""What each kind of record and value becomes for a back-end."""

import datetime
import uuid

import pytest
from support.scanning import CORRUPT, DONE, ITEMS, inserted, new_log

from support import log_builder as lb
from support.log_builder import Article, Column, Procedure, Table, counted, identifier, pack, string

MOMENT = datetime.datetime(2031, 12, 24, 23, 58, 7, 251)
INDIA = datetime.timezone(datetime.timedelta(minutes=330))
ID = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
MINUTES = (MOMENT.toordinal() + 306) * 1440 + 23 * 60 + 58  # days count from 0000-03-01

# Domain, value, as text, and in binary mode where that differs.
VALUES = [
    (lb.S_SHORT, -32768, "-32768", pack("h", -32768)),
    (lb.SHORT, 65535, "65535", pack("H", 65535)),
    (lb.S_LONG, -(2**31), "-2147483648", pack("i", -(2**31))),
    (lb.RECORD_ID, -2, "-2", pack("i", -2)),
    (lb.LONG, 2**32 - 1, "4294967295", b"\xff" * 4),
    (lb.S_BIG, -(2**63), "-9223372036854775808", pack("q", -(2**63))),
    (lb.BIG, 2**64 - 1, "18446744073709551615", b"\xff" * 8),
    (lb.TINY, 255, "255", b"\xff\0"),
    (lb.BIT, 1, "1", b"\1"),
    (lb.REAL, 0.15625, ".15625", pack("f", 0.15625)),
    (lb.DOUBLE, 1.62, "1.62", pack("d", 1.62)),
    (lb.DOUBLE, -2.2250738585072014e-308, "-2.2250738585072014E-308", pack("Q", 0x801 << 52)),
    (lb.DOUBLE, float("inf"), "'?invalid?'", pack("d", float("inf"))),
    (lb.NUMERIC, "123.45", "123.45", bytes.fromhex("03bf2d1701")),
    (lb.DECIMAL, "-1e-11", "-.00000000001", bytes.fromhex("013a0a")),
    (lb.DATE, MOMENT, "'2031-12-24 23:58'", pack("I", MINUTES)),
    (lb.TIMESTAMP, MOMENT, "'2031-12-24 23:58:07.000251'", pack("II", MINUTES, 7000251)),
    (lb.TIME, MOMENT, "'23:58:07.000251'", pack("II", MINUTES, 7000251)),
    (
        lb.TIMESTAMP_ZONE,
        MOMENT.replace(tzinfo=INDIA),
        "'2031-12-24 23:58:07.000251+05:30'",
        pack("IIhxx", MINUTES - 330, 7000251, 330),
    ),
    (lb.UUID, ID, f"'{ID}'", ID.bytes),
    *((domain, "it's", "'it's'", None) for domain in (7, 8, 9, 10, lb.XML)),
    (lb.VARCHAR, "", "''", None),
    (lb.LONGVARCHAR, "x" * 254, f"'{'x' * 254}'", None),
    (lb.LONGVARCHAR, "y" * 70000, f"'{'y' * 70000}'", None),
    *((domain, b"\0\xff", "0x00ff", None) for domain in (11, 12, lb.GEOMETRY, lb.VARBINARY)),
    *((domain, "é", "0xc3a9/UTF-8", None) for domain in range(33, 37)),
    (lb.VARBIT, "101000001111", "0xa0f0/12", None),
    (lb.LONGBIT, "0" * 64 + "1", "0x000000000000000080/65", None),
    (lb.VARBIT, "", "0x", None),
]


def one_column(domain, length=16):
    return Table(3, "t", [Column("v", domain, length)])


@pytest.mark.parametrize("binary", [False, True])
def test_values_of_every_domain(scan, binary):
    log, c = new_log()
    for domain, item, *_ in VALUES:
        log.define(one_column(domain))
        c.insert(one_column(domain), [item])
    c.commit()

    shown = ["0x" + raw.hex() if binary and raw else text for *_, text, raw in VALUES]
    assert scan(log, use_binary_values=binary).output == [
        *(f"Insert t new v={text}" for text in shown),
        "Commit",
    ]


@pytest.mark.parametrize("capabilities", [lb.page_files.NEWEST, lb.SHORT_IDS])
def test_every_operation_code(scan, capabilities):
    columns = [Column("a", lb.TINY), Column("b", lb.TINY), Column("c", lb.TINY, nullable=True)]
    pairs = Table(0xFFFE, "two words", columns, key=[1, 0])
    procedure = Procedure(4, "p", [(f"p{n}", lb.TINY) for n in range(8)] + [("@s", lb.VARCHAR)])
    log, c = new_log(ITEMS, pairs, capabilities=capabilities)
    number, row, key = log.number, [1, 2, 3], "old b=2,a=1"
    log.define_procedure(procedure)
    definition = log.record("Define_Class", pack("I", 5) + string("class"))
    log.replay(definition, 5, operation="Define_Class")
    expected = []

    def expect(record, *lines):
        expected.extend(lines)

    expect(c.begin())
    expect(c.insert(ITEMS, [1, None]), inserted(1))
    expect(c.update(pairs, row, {0: 5, 2: None}), f'Update "two words" {key} new a=5,c=NULL')
    for operation, name in [
        ("Update_WideTable", "Update"),
        ("Unfiltered_Update", "UnfilteredUpdate"),
        ("Unfiltered_Update_WideTable", "UnfilteredUpdate"),
    ]:
        expect(c.update(pairs, row, {2: 9}, None, operation), f'{name} "two words" {key} new c=9')
    expect(
        c.update(pairs, row, {2: 9}, None, "Update_All_Cols"),
        'Update "two words" old a=1,b=2,c=3 new c=9',
    )
    expect(c.move(pairs, row, []), f'Move "two words" {key}')
    expect(
        c.conflict(pairs, row, {2: 9}, {2: None}),
        f'UnfilteredUpdate "two words" {key} new c=9 verify c=NULL',
    )
    expect(c.delete(pairs, row), f'Delete "two words" {key}')
    log.replicate(pairs)
    expect(c.delete(pairs, row), 'Delete "two words"* old a=1,b=2,c=3')

    c.insert(ITEMS, [2, None]), c.record("Adjust_Undo", pack("I", 3)), c.undo(-2), c.undo(6)
    c.record("Begin_Refresh_Matview"), c.insert(ITEMS, [3, None]), c.text("refresh")
    expect(c.delete(ITEMS, [3, None]), "Delete items old id=3")
    c.record("End_Refresh_Matview")

    longest = "x" * 128
    expect(c.text("drop", local=True, hidden=True, user=longest), f"Text 1 0 1 {longest} drop")
    expect(c.text("ddl", remote=True, operation="Ext_Text_DDL"), "Text 0 1 0 DBA ddl")
    expect(c.record("Text_No_Commit", identifier("u") + string("set")), "TextNoCommit set")
    expect(
        c.call(procedure, [None] * 7 + [7, "s"]),
        "Call DBA.p " + "".join(f"p{n}=NULL " for n in range(7)) + "p7=7 \"@s\"='s'",
    )
    for name in "Call_End Trigger_Begin Trigger_End Resolve_Begin Resolve_End".split():
        expect(c.record(name), name.replace("_", ""))
    expect(c.record("Begin_Load_Table", string("load")), "BeginLoadTable load")
    expect(c.record("End_Load_Table"), "EndLoadTable")
    expect(c.install_class("", "code"), "InstallClass NULL code DBA 0")
    expect(c.install_class("j", "code", True), "InstallClass 'j' code DBA 1")
    expect(c.filter_user(-1), "FilterUser 4294967295")
    expect(c.record("Marker", number(8)), "PassthroughUser 8")
    expect(c.record("Pass_Sub", number(2) + string("")), "PassthroughSubscription 2 NULL")
    expect(
        c.subscription(2, "east", insert=True, users=[8, 9]),
        *["SubscriptionUser 8", "SubscriptionUser 9", "Subscription 2 1 0 east"],
    )
    expect(c.remote(8, 0, confirm=70), "Remote 8 1 -1 70")
    expect(c.remote(8, 1, 2**40, 70), f"Received {2**40}", f"Remote 8 2 {2**40} 70")
    expect(c.remote(8, 4), "Subscription 4294967295 0 0 NULL", "Remote 8 5 -1 -1")
    expect(c.remote(8, 7), "Remote 8 0 -1 -1")
    expect(c.record("Synchronization", number(2) + b"\1"), "Sync 2 1")
    expect(c.stamp("app", "info", "label", 3), "GenericOp 0 app info label 3")
    expect(c.record("Generic_OP", pack("BI", 1, 2) + b"\1a\1b\1c"), "GenericOp 1 a b c 2")

    c.record("Generic_OP", b"\2")
    for name in "Ext_DDL_Begin Ext_DDL_End NOP MTS_Forget MTS_Begin_Transaction".split():
        c.record(name)
    c.record("MTS_Prepare", pack("HI", 1, 3) + b"xid")
    c.record("Set_Seq_Val", identifier("o") + identifier("s") + pack("q", -1))
    c.record("Sync_script_vers", pack("5I", 2, 7, 8, 1, 6) + counted("") + counted("v2"))
    c.record("User", identifier("u")), c.record("Cont_Trans", identifier("u") + pack("Q", 99))
    log.audit(1, True)
    commit = c.record("Commit_With_VQ", counted("extra"))
    c.insert(ITEMS, [4, None]), c.rollback(), c.release()
    plain, lazy, finish = log.checkpoint(), log.checkpoint(lazy=True), log.finish_checkpoint()
    log.startup(operation="Startup_After_Rn"), log.connect(2).commit(), log.shutdown()

    result = scan(log, debug=True)
    assert result.code == DONE and result.output == [*expected, "Commit", "Commit"]
    assert result.calls("ScriptVersions", "ContTransaction", "Connect") == [
        "Connect 2024-05-17 12:00 DBA",
        "ScriptVersions 7 8 6:NULL>v2",
        "ContTransaction u 99",
        "Connect 2024-05-17 12:00 DBA",
    ]
    assert result.calls("CommitAt")[0] == f"CommitAt {commit.end - 7}"
    assert result.calls("Checkpoint") == [
        f"Checkpoint 2024-05-17 12:00 {record.end} {flags}"
        for record, flags in [(plain, "0 0"), (lazy, "1 0"), (finish, "1 1")]
    ]
    traced = {line.split()[1] for line in result.texts("L") if line[0] == "0"}
    assert traced == set(lb.OPERATIONS) - {"Text_No_Commit"}


def test_definitions_and_partitions(scan):
    columns = [Column(f"n{n}", lb.TINY, 1, True) for n in range(9)]
    columns += [Column("d", lb.DECIMAL, 10, extra=2), Column("s", lb.VARCHAR, 40000, extra=1)]
    articles = [Article(1), Article(2, "d > 1", "n0", [0, 9])]
    table = Table(3, "t", columns, [9], "dba", articles, synchronized=[0, 10])
    keyless = Table(4, "k", columns[:2])
    log, c = new_log(ITEMS, table, keyless)
    row = [None] * 8 + [8, 1, "s"]
    for parts in [(0, 0), (1, (1, "a")), (2, (2, "")), (3, (3, "b")), (4, (4, "old", "new"))]:
        c.delete(table, row, parts)
    c.delete(keyless, [None, 1]), c.commit()

    result = scan(log)
    nullable = " ".join(f"n{n}:19:1n" for n in range(1, 9))
    assert result.calls("Table")[1:] == [
        f"Table DBA.t n0:19:1ns {nullable} d:27:{10 + 2 * 256}k s:9:40000sc"
        " [1 NULL NULL 11111111111] [2 d > 1 n0 10000000010]",
        "Table DBA.k n0:19:1kn n1:19:1kn",
    ]
    old = "".join(f"n{n}=NULL," for n in range(8)) + "n8=8,d=1,s='s'"
    assert result.output[:-1] == [
        f"Delete t [{code} NULL NULL] [{code} {values}] old {old}"
        for code, values in enumerate(["NULL NULL", "NULL a", "NULL ", "b NULL", "old new"])
    ] + ["Delete k old n0=NULL,n1=1"]


BIG = bytes(range(256)) * 40
NINE, TEN, DISCARDED = "0x" + "61" * 9, "62" * 10, "0x" + b"Warning: Blob data discarded".hex()
LONG_BIG, LONG_BITS = "long:" + BIG.hex(), "long:" + "00" * 9 + "80"


@pytest.mark.parametrize(
    "settings, expected",
    [
        (dict(blob_support=True), [NINE, "long:" + TEN, LONG_BIG, "NULL", "0x63", LONG_BITS]),
        (
            dict(blob_support=True, check_datatype=True),
            [NINE, "0x" + TEN, LONG_BIG, "long:NULL", "long:63", LONG_BITS],
        ),
        ({}, [NINE, DISCARDED, DISCARDED, "NULL", "0x63", DISCARDED]),
    ],
)
def test_long_values(scan, settings, expected):
    domains = [lb.VARBINARY] * 2 + [lb.LONGBINARY] * 3 + [lb.LONGBIT]
    table = Table(3, "t", [Column("v", domain, nullable=True) for domain in domains])
    log, c = new_log(table)
    c.insert(table, [b"a" * 9, b"b" * 10, BIG, None, b"c", "0" * 72 + "1"]), c.commit()

    result = scan(log, blob_threshold_len=10, **settings)
    assert result.output[0] == "Insert t new " + ",".join("v=" + text for text in expected)
    assert result.texts("L").count("Warning: Blob data discarded") == (0 if settings else 3)


@pytest.mark.parametrize("settings", [dict(blob_support=True), {}])
@pytest.mark.parametrize("bits", [False, True])  # a bit string sends the row the long way
def test_a_table_that_is_not_selected_says_the_same_of_its_long_values(scan, settings, bits):
    domains = [lb.VARBINARY, lb.LONGBINARY, lb.LONGBINARY] + [lb.LONGBIT] * bits
    table = Table(3, "t", [Column("v", domain, 4000, True) for domain in domains])
    log, c = new_log(table)
    for length in (9, 10, 3000):
        c.insert(table, [b"a" * length, b"b" * length, None] + ["1" * length] * bits)
    c.commit()
    selected = scan(log, blob_threshold_len=10, **settings)
    unselected = scan(log, blob_threshold_len=10, include_tables="other", **settings)
    assert len(selected.output) == 4 and unselected.output == []
    assert unselected.texts("L") == selected.texts("L")
    discarded = selected.texts("L").count("Warning: Blob data discarded")
    assert discarded == (0 if settings else 4 + bits)


def insert_raw(domain, data, length=16):
    def write(log, c):
        log.define(one_column(domain, length))
        c.record("Insert", data, 3)

    return write


def without_connection(operation, body=b""):
    return lambda log, c: log.record(operation, body)


def replays_itself(log, c):
    log.replay(c.record("NOP"), count=2, operation="NOP")


def replays_double(log, c):
    first = c.record("NOP")
    for count in range(1, 40):
        log.replay(first, count=count, operation="NOP")


def bad_partition(log, c):
    table = Table(3, "t", [Column("v", lb.TINY)], articles=[Article(1)])
    log.define(table)
    c.record("Insert", b"\5", 3)


DAMAGE = {
    "operation": (lambda log, c: log.raw(b"\xfc"), [5459, 8558]),
    "undefined table": (lambda log, c: c.record("Insert", table=99), []),
    "undefined replicated table": (lambda log, c: c.record("Replicate_Table", table=99), []),
    "undefined procedure": (lambda log, c: c.record("Call_Begin", pack("I", 1)), []),
    "column domain": (lambda log, c: log.define(one_column(43)), [8784, 8558]),
    "parameter domain": (
        lambda log, c: log.define_procedure(Procedure(1, "p", [("a", 43)])),
        [8785, 8558],
    ),
    "key column": (lambda log, c: log.define(Table(3, "t", ITEMS.columns, [2])), [8550]),
    "key column twice": (lambda log, c: log.define(Table(3, "t", ITEMS.columns, [1, 1])), []),
    "changed column": (lambda log, c: c.update(ITEMS, [1, None], {2: None}), [8550]),
    "changed column twice": (lambda log, c: c.update(ITEMS, [1, None], [(1, "a"), (1, "b")]), []),
    "value domain": (insert_raw(15, b""), [5590]),
    "value too long": (insert_raw(lb.VARCHAR, string("abc"), 2), []),
    "short uuid": (insert_raw(lb.UUID, string(b"abc")), []),
    "decimal digit": (insert_raw(lb.DECIMAL, b"\1\xc0\x64"), []),
    "bits missing": (insert_raw(lb.LONGBIT, string(pack("I", 2**32 - 1))), []),
    "partition code": (bad_partition, [8773]),
    "audit kind": (lambda log, c: log.audit(11), [5404]),
    "adjustment": (lambda log, c: c.record("Adjust_Undo", pack("I", 2**31)), []),
    "replay of itself": (replays_itself, []),
    "replays that double": (replays_double, []),
    "replay ahead": (lambda log, c: log.replay(lb.Record(log.position, 0)), []),
    "unknown operation": (lambda log, c: log.raw(b"\x3c"), [5459, 8558]),  # the first unknown
    "replay of the header": (lambda log, c: log.replay(lb.Record(log.page_size + 19, 0)), []),
    **{
        f"{name} of no connection": (without_connection(name, body), [9172])
        for name, body in [
            ("Commit", b""),
            ("Connect", identifier("u") + bytes(4)),
            ("Cont_Trans", identifier("u") + bytes(8)),
            ("Begin_Load_Table", string("t")),
            ("End_Load_Table", b""),
        ]
    },
}


@pytest.mark.parametrize("name", DAMAGE)
def test_a_bad_record_ends_the_scan_after_what_was_committed(scan, name):
    write, messages = DAMAGE[name]
    log, c = new_log()
    c.insert(ITEMS, [1, None]), c.commit()
    write(log, c)
    c.insert(ITEMS, [2, None]), c.commit()

    result = scan(log)
    assert (result.result, result.numbers("E")) == (CORRUPT, [*messages, 8628])
    assert result.output == [inserted(1), "Commit"]


@pytest.mark.parametrize(
    "bad_bytes",
    [
        b"\x3f",
        b"\0" + pack("IH", 3, 0) + identifier("DBA") + identifier("t") + pack("I", 1)
        + identifier("v") + pack("H", 43),
    ],
    ids=["operation", "column type"],
)
def test_damage_is_placed_at_the_bad_byte_also_when_it_ends_a_page(scan, bad_bytes):
    log, c = new_log()
    log.fill_page(leaving=len(bad_bytes))
    bad = log.raw(bad_bytes)
    log.raw(pack("I16sHB", 16, b"", 0, 0))

    texts = scan(log).texts("E")
    assert texts[1] == f"The damage is at or near offset {bad.end - 1:010}."


def test_debugging_shows_a_row_with_a_bad_partition_code(scan):
    log, c = new_log()
    bad_partition(log, c), c.commit()
    assert scan(log, debug=True).output == ["Insert t [0 NULL NULL] new v=5", "Commit"]


def test_replay_brings_back_only_definitions_that_are_not_known(scan):
    log, c = new_log()
    other = Table(7, "other", ITEMS.columns)
    first, second = log.define(ITEMS), log.define(other)
    log.replay(second, 7)
    log.fill_page(leaving=3)
    log.replay(first, 7, connection=1)
    log.forget_ids()
    c.insert(ITEMS, [1, None]), c.commit()

    for force_chaining, definitions in [(False, 4), (True, 5)]:
        result = scan(log, force_chaining=force_chaining)
        assert len(result.calls("Table")) == definitions
        assert result.output == [inserted(1), "Commit"]


@pytest.mark.parametrize("selected", [True, False])  # a table not selected is read over
def test_rows_after_a_table_is_defined_again_are_read_by_the_new_definition(scan, selected):
    log, c = new_log()
    other = Table(8, "other", [Column("v", lb.TINY)])
    wider = Table(ITEMS.id, "items", [*ITEMS.columns, Column("n", lb.S_LONG, nullable=True)])
    log.define(other)
    c.insert(ITEMS, [1, "a"]), c.insert(other, [5]), c.insert(ITEMS, [2, None])
    log.define(wider)
    c.insert(wider, [3, "b", 7]), c.insert(wider, [4, None, None]), c.insert(other, [6])
    log.define(ITEMS)
    c.insert(ITEMS, [5, "c"]), c.commit()
    result = scan(log, include_tables="" if selected else "other")
    others = ["Insert other new v=5", "Insert other new v=6"]
    if not selected:
        assert result.output == others
        return
    assert result.output == [inserted(1, "a"), others[0], inserted(2), inserted(3, "b") + ",n=7",
                             inserted(4) + ",n=NULL", others[1], inserted(5, "c"), "Commit"]  # fmt: skip


# Each value that is null moves those behind it, fixed sizes or not, so a row that is read over
# is walked through every column that may be null.
def test_rows_of_a_table_not_selected_whose_fixed_values_may_be_null(scan):
    columns = [Column("a", lb.TINY, nullable=True), Column("b", lb.S_LONG), Column("c", lb.TIME),
               Column("d", lb.SHORT, nullable=True), Column("e", lb.DOUBLE, nullable=True),
               Column("f", lb.BIT)]  # fmt: skip
    hidden = Table(8, "hidden", columns)
    log, c = new_log(ITEMS, hidden)
    for n in range(8):
        maybe = [n if n & 1 else None, n if n & 2 else None, n / 2 if n & 4 else None]
        c.insert(hidden, [maybe[0], n, MOMENT, maybe[1], maybe[2], 1])
        c.insert(ITEMS, [n, "x" * n])
    c.commit()
    expected = [inserted(n, "x" * n) for n in range(8)]
    assert scan(log, include_tables="items").output == expected


AUDIT = [
    ((4, True), "[0,4,1] The operation succeeded."),
    ((0, "a\nb\r\nc\rd"), "[1,0] a\n--  b\n--  c\n--  d"),
    ((1, False), "[2,1,0] Auditing is turned off."),
    ((3, "drop\nit"), "[3,3] Attempting:\n--  drop\n--  it"),
    ((9, True, "t"), "[4,9,t,0] The trigger t begins."),
    ((2, "o"), "[5,2,o] Setting the public option o."),
    ((4, False), "[5,4,0] The operation failed."),
    ((9, False, "t"), "[4,9,t,1] The trigger t ends."),
    ((4, True), "[3,4,1] The operation succeeded."),
    ((5, True, "P", "t", "c"), "[6,5,P,t.c,1] The permission P on t, column c, is granted."),
    ((5, False, "DELETE", "t", ""), "[7,5,DELETE,t,0] The permission DELETE on t is denied."),
    ((5, True, "DBA", "", ""), "[8,5,DBA,,1] The permission DBA is granted."),
    ((6, False, "u"), "[9,6,u,0] Is the user u? no"),
    ((7, True, "u", "::1", "TCP"), "[10,7,u,TCP,::1,1] The user u connected from ::1 through TCP."),
    (
        (7, False, "u", "", ""),
        "[11,7,,unknown,an unknown address,0] "
        "A connection from an unknown address through unknown was refused.",
    ),
    ((0, "why"), "[11,0] why"),
    ((0, "next"), "[12,0] next"),
    ((8, "u\ndrop t"), "[13,8,u\n--  drop t] Changing the user to u\n--  drop t."),
    ((10, "all"), "[14,10,all] Setting the auditing options to all."),
]


def test_audit_records(scan):
    log, c = new_log()
    for fields, _ in AUDIT:
        log.audit(*fields, when=MOMENT.replace(microsecond=123000), connection=1)
    c.release(), log.audit(1, True)

    lines = scan(log, extra_audit=True).calls("Audit")
    assert lines[:-1] == [f"Audit 1 2031-12-24 23:58:07.123 {text}" for _, text in AUDIT]
    plain = "2024-05-17 12:00:00.000 Auditing is turned on."
    assert scan(log).calls("Audit")[-1] == f"Audit 0 {plain}"
    assert scan(log, chronological_order=True).calls("Audit")[-1] == f"Audit 1 {plain}"


def test_trace(scan):
    log, c = new_log()
    row, begin, update = c.insert(ITEMS, [0x41, "Hi!"]), c.begin(), c.text("", user="u")
    settings = dict(debug=True, debug_dump_size=4, debug_dump_hex=True, debug_dump_char=True)
    result = scan(log, use_hex_offsets=True, users=["Ann"], **settings)

    assert "Position   Operation\t\t Len CID TID" in result.texts("L")
    assert [line for line in result.texts("L") if line[0] == "0"][-3:] == [
        f"{row.start:010X} Insert \t\t  10   1   7",
        f"{begin.start:010X} Begin_Transaction  \t   1   1   7",
        f"{update.start:010X} Text\t\t\t   8   1   7",
    ]
    assert result.texts("M")[:2] == ["exclude users:", "Ann"]
    assert result.texts("M")[-6:-2] == [
        *["Hex:  C1 80 41 00  ...", "Char:  .  .  A  .  ..."],
        *["Hex:  D5 ", "Char:  . "],
    ]
