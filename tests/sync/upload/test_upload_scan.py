"""The synchronization log scan, from built logs to the merged upload."""

import datetime
import random
from decimal import Decimal

import pytest
from support.log_builder import (
    BIT,
    ENTERS,
    LONG_DOMAINS,
    LONGBINARY,
    INSIDE,
    LEAVES,
    LONGBIT,
    LONGVARCHAR,
    NUMERIC,
    OUTSIDE,
    S_LONG,
    TIME,
    TINY,
    UUID,
    VARBIT,
    VARCHAR,
    Article,
    Column,
    Log,
    Table,
    pack,
)
from sync.rows.packed_rows import encode, long_value
from sync.upload.upload_scan import (
    NORMAL,
    PLACE_HOLDER,
    read_chunks,
    row_shape,
    scan,
    upload_columns,
)

UPLOADED, FILTERED, ELSEWHERE = 1, 2, 3  # publications: two are uploaded, one is not


def items_table(**changes):
    columns = [
        Column("id", S_LONG),
        Column("note", VARCHAR, 300, True),
        Column("doc", LONGVARCHAR, nullable=True),
        Column("score", S_LONG, nullable=True),
        Column("memo", VARCHAR, 50, True),
        Column("junk", S_LONG, nullable=True),  # in no publication
    ]
    articles = [
        Article(UPLOADED, where="score > 50", columns=[0, 1, 2, 3]),
        Article(FILTERED, where="note like 'a%'", columns=[0, 1, 4]),
        Article(ELSEWHERE, where="note = 'banana'", columns=[0, 1]),
    ]
    fields = dict(columns=columns, key=[0], articles=articles, synchronized=[0, 1, 2, 3, 4])
    return Table(7, "items", **{**fields, **changes})


ITEMS = items_table()


def new_log(*tables):
    log = Log()
    log.startup()
    for table in tables or [ITEMS]:
        log.define(table)
    return log, log.connect(1)


def run(tmp, log, tables=(ITEMS,), upload=(UPLOADED, FILTERED), skip=(), **options):
    settings = [f"{name} {value}" for name, value in options.items() if not isinstance(value, bool)]
    settings += [name for name, value in options.items() if value is True]
    return scan(tmp, log, list(tables), upload=upload, skip=skip, settings=settings)


def rows(result):
    return [entry for entry in result.entries if entry.type in (NORMAL, PLACE_HOLDER)]


# ---- The model ----


def in_publication(publication, row):
    if row is None:
        return False
    if publication == UPLOADED:
        return row[3] is not None and row[3] > 50
    if publication == FILTERED:
        return row[1] is not None and row[1].startswith("a")
    return row[1] == "banana"


def parts(old, new):
    """What the operation means for each article, as the server would log it."""
    codes = []
    for article in ITEMS.articles:
        before = in_publication(article.publication, old)
        after = in_publication(article.publication, new)
        if old is None or new is None:
            codes.append(INSIDE if before or after else OUTSIDE)
        else:
            codes.append([[OUTSIDE, ENTERS], [LEAVES, INSIDE]][before][after])
    return codes


def published(state, publications=(UPLOADED, FILTERED)):
    """The publications' rows: the synchronized columns in upload order, by key."""
    order = upload_columns(ITEMS)
    out = {}
    for key, row in state.items():
        if any(in_publication(publication, row) for publication in publications):
            out[key] = [row[n].encode() if isinstance(row[n], str) else row[n] for n in order]
    return out


def random_row(rng, key):
    doc = rng.choice([None, "", "d" * rng.randrange(1, 90), "D" * rng.randrange(5001, 9000)])
    note = rng.choice([None, "apple", "avocado", "banana", "a" + "x" * rng.randrange(200)])
    return [key, note, doc, rng.choice([None, 10, 60, 99]), rng.choice([None, "m1", "m2"]), 0]


class Workload:
    """Random work of two connections, each on keys of its own, logged and applied to a model."""

    def __init__(self, seed, connections):
        self.rng = random.Random(seed)
        self.connections = connections
        self.committed = {}
        self.open = {}  # by connection: its view, and per row operation what it changed

    def step(self, number):
        connection, rng = self.connections[number], self.rng
        if number not in self.open:
            connection.begin()
            self.open[number] = (dict(self.committed), [])
        view, done = self.open[number]
        mine = sorted(k for k in view if k % 2 == number)
        choice = rng.random()
        if choice < 0.08:
            return self.end(number, rng.random() < 0.75)
        if choice < 0.12 and done:
            count = rng.randrange(1, len(done) + 1)
            connection.undo(count)
            for changes in reversed(done[-count:]):
                for key, before in reversed(changes):
                    view.pop(key) if before is None else view.__setitem__(key, before)
            del done[-count:]
        elif choice < 0.4 or not mine:
            key = rng.randrange(number, 60, 2)
            if key not in view:
                row = random_row(rng, key)
                connection.insert(ITEMS, row, parts(None, row))
                done.append(self.change(view, [(key, row)]))
        elif choice < 0.55:
            key = rng.choice(mine)
            connection.delete(ITEMS, view[key], parts(view[key], None))
            done.append(self.change(view, [(key, None)]))
        else:
            old = view[rng.choice(mine)]
            new, changed = list(old), {}
            for column in rng.sample(range(1, 6), rng.randrange(1, 4)):
                new[column] = changed[column] = random_row(rng, old[0])[column]
            if rng.random() < 0.2:
                new[0] = changed[0] = rng.randrange(number, 60, 2)
                if new[0] in view and new[0] != old[0]:
                    return
            connection.update(ITEMS, old, changed, parts(old, new))
            done.append(self.change(view, [(old[0], None), (new[0], new)]))

    @staticmethod
    def change(view, changes):
        """Applies the changes and gives what they replaced."""
        replaced = []
        for key, row in changes:
            replaced.append((key, view.get(key)))
            if row is None:
                view.pop(key, None)
            else:
                view[key] = row
        return replaced

    def end(self, number, commit):
        view, _ = self.open.pop(number)
        connection = self.connections[number]
        if not commit:
            return connection.rollback()
        for key in [k for k in self.committed if k % 2 == number]:
            del self.committed[key]
        self.committed.update({k: v for k, v in view.items() if k % 2 == number})
        return connection.commit()

    def finish(self):
        for number in sorted(self.open):
            self.end(number, True)


def apply_upload(server, result):
    """As the server applies rows: it tolerates an update or delete of a row that it lacks, which
    overlapping publications bring about. Entries for publications whose subset does not hold the
    row (codes 18 to 20) are not sent."""
    for _, code, images in result.merged:
        if code in (2, 3):
            server.pop(images[0].values[0], None)
        if code in (1, 3):
            server[images[-1].values[0]] = images[-1].values
    return server


@pytest.mark.parametrize("seed", range(10))
def test_random_work_uploads_the_published_rows_once_per_key(tmp, seed):
    log, first = new_log()
    work = Workload(seed, [first, log.connect(2)])
    # What the server already has: a first transaction that the progress covers.
    for _ in range(40):
        work.step(0)
        work.step(1)
    work.finish()
    progress = log.position  # no commit of the work after it lies here
    server = published(work.committed)
    for _ in range(300):
        work.step(work.rng.randrange(2))
    work.finish()

    result = run(tmp, log, skip=[ELSEWHERE], progress=progress)
    assert result.errors() == []
    assert result.codes["fini"] == 0
    keys = [images[0].values[0] for _, _, images in result.merged]
    assert len(keys) == len(set(keys)), "one operation per key"
    assert apply_upload(dict(server), result) == published(work.committed)
    # What the upload took is gone with its blobs; what is left holds the blobs that are left.
    assert result.numbers["blobs"] == result.numbers["referenced"]
    assert result.numbers["left"] == len([m for m in result.merged if m[1] in (18, 19, 20)])

    # The table-data command carries exactly the merged rows that are sent (a delete without its
    # long values), and applied like them it gives the published rows.
    assert result.codes["table_data"] == 1
    long_columns = [n for n, c in enumerate(upload_columns(ITEMS)) if c == 2]
    sent = []
    for table, code, images in result.merged:
        values = [list(image.values) for image in images]
        for n in long_columns if code == 2 else ():
            values[0][n] = ... if values[0][n] is not None else None
        sent.append((table, code, values))
    assert result.uploaded == [row for row in sent if row[1] in (1, 2, 3)]
    assert apply_rows(dict(server), result.uploaded) == published(work.committed)
    counts = [result.numbers[name] for name in ("inserts", "deletes", "updates")]
    assert counts == [len([r for r in result.uploaded if r[1] == code]) for code in (1, 2, 3)]
    assert result.numbers["rows"] == len(result.merged)


def apply_rows(server, rows):
    """Applies the rows of the table data as the server does."""
    for _, opcode, images in rows:
        if opcode in (2, 3):
            server.pop(images[0][0], None)
        if opcode in (1, 3):
            server[images[-1][0]] = images[-1]
    return server


# ---- The entries of single operations ----

ROW = [5, "apple", "short doc", 60, "m1", 0]


def entries(tmp, build, tables=(ITEMS,), **options):
    """The row entries and place holders that the work written by `build(log, connection)` gives."""
    log, connection = new_log(*tables)
    build(log, connection)
    result = run(tmp, log, tables, **options)
    assert result.errors() == []
    return rows(result), result


def groups_and_images(entry):
    return entry.groups, [image.opcode for image in entry.images]


@pytest.mark.parametrize(
    "operation, codes, expected",
    [
        ("insert", [INSIDE, OUTSIDE, OUTSIDE], ([(1, [1]), (18, [2])], [1])),
        ("insert", [INSIDE, INSIDE, INSIDE], ([(1, [1, 2]), (24, [3])], [1])),
        ("insert", [OUTSIDE, OUTSIDE, INSIDE], ([(18, [1, 2]), (24, [3])], [1])),
        ("insert", [OUTSIDE, OUTSIDE, OUTSIDE], None),
        ("delete", [INSIDE, OUTSIDE, INSIDE], ([(2, [1]), (20, [2]), (24, [3])], [2])),
        ("update", [LEAVES, LEAVES, OUTSIDE], ([(2, [1, 2])], [2])),
        ("update", [LEAVES, OUTSIDE, OUTSIDE], ([(2, [1]), (20, [2])], [2])),
        ("update", [ENTERS, ENTERS, OUTSIDE], ([(1, [1, 2])], [1])),
        ("update", [ENTERS, OUTSIDE, OUTSIDE], ([(1, [1]), (18, [2])], [1])),
        ("update", [INSIDE, ENTERS, OUTSIDE], ([(3, [1, 2])], [3, 1])),
        ("update", [LEAVES, ENTERS, OUTSIDE], ([(3, [1, 2])], [3, 1])),
        ("update", [INSIDE, OUTSIDE, LEAVES], ([(3, [1]), (19, [2]), (24, [3])], [3, 1])),
    ],
)
def test_the_articles_decide_the_groups_and_images(tmp, operation, codes, expected):
    def build(log, c):
        c.begin()
        if operation == "insert":
            c.insert(ITEMS, ROW, codes)
        elif operation == "delete":
            c.delete(ITEMS, ROW, codes)
        else:
            c.update(ITEMS, ROW, {1: "avocado"}, codes)
        c.commit()

    (entry,), _ = entries(tmp, build)
    if expected is None:
        assert entry.type == PLACE_HOLDER
        return
    assert groups_and_images(entry) == expected
    # The long value is in the blob store; the row holds its null bit.
    old_row, new_row = [5, b"apple", ..., 60, b"m1"], [5, b"avocado", ..., 60, b"m1"]
    after = new_row if operation == "update" else old_row
    assert [image.values for image in entry.images] == [
        old_row if opcode in (2, 3) else after for opcode in expected[1]
    ]


def test_an_included_publication_that_is_skipped_counts_for_nothing(tmp):
    def build(log, c):
        c.begin(), c.insert(ITEMS, ROW, [INSIDE, OUTSIDE, OUTSIDE]), c.commit()

    (entry,), _ = entries(tmp, build, skip=[UPLOADED])
    assert entry.type == PLACE_HOLDER


def test_every_operation_has_one_entry_for_undo(tmp):
    def build(log, c):
        c.begin()
        c.insert(ITEMS, ROW, [INSIDE, INSIDE, INSIDE])
        c.update(ITEMS, ROW, {5: 7})  # only a column in no publication
        c.undo(1)
        row = [7, "avocado", None, 99, None, 0]
        c.insert(ITEMS, row, [INSIDE, INSIDE, INSIDE])
        c.update(ITEMS, row, {0: 8, 3: 70}, [INSIDE, INSIDE, INSIDE])  # a new key
        c.undo(1)
        c.commit()

    found, result = entries(tmp, build)
    assert [(e.type, e.images[0].values[0]) for e in found] == [(NORMAL, 5), (NORMAL, 7)]
    assert [m[1] for m in result.merged] == [1, 1]


def test_a_key_change_is_a_delete_and_an_insert(tmp):
    def build(log, c):
        c.begin()
        c.update(ITEMS, ROW, {0: 9, 1: "banana"}, [LEAVES, LEAVES, ENTERS])
        c.commit()

    (first, second), result = entries(tmp, build)
    assert groups_and_images(first) == ([(2, [1, 2])], [2])
    assert first.images[0].values[:2] == [5, b"apple"]
    # The new row is in no uploaded publication: only the other one holds it.
    assert groups_and_images(second) == ([(18, [1, 2]), (24, [3])], [1])
    assert second.images[0].values == [9, b"banana", ..., 60, b"m1"]


def test_deletes_wait_while_a_connection_stops_them(tmp):
    def synchronization(c, enable):
        c.work("Synchronization", c.log.number(UPLOADED) + bytes([enable]))

    def build(log, c):
        c.begin()
        synchronization(c, False)
        c.delete(ITEMS, ROW, [INSIDE] * 3)
        c.insert(ITEMS, ROW, [INSIDE] * 3)
        synchronization(c, True)
        c.delete(ITEMS, ROW, [INSIDE] * 3)
        c.commit()

    found, _ = entries(tmp, build)
    assert [(e.type, [i.opcode for i in e.images]) for e in found] == [
        (PLACE_HOLDER, []),
        (NORMAL, [1]),
        (NORMAL, [2]),
    ]


def test_a_registration_stamp_can_stop_a_connection(tmp):
    def build(log, c):
        c.begin()
        c.stamp("app", "", "label", status=1 | 1 << 24)
        c.insert(ITEMS, ROW, [INSIDE] * 3)
        c.stamp("app", "", "label", status=1 << 24)  # bit 0 clear: bit 24 does not count
        c.delete(ITEMS, ROW, [INSIDE] * 3)
        c.commit()

    found, _ = entries(tmp, build)
    assert [e.type for e in found] == [PLACE_HOLDER, NORMAL]


@pytest.mark.parametrize("strict", [False, True])
def test_trigger_actions_are_left_out_but_deletes(tmp, strict):
    def build(log, c):
        c.begin()
        c.work("Trigger_Begin")
        c.insert(ITEMS, ROW, [INSIDE] * 3)
        c.update(ITEMS, ROW, {1: "avocado"}, [INSIDE] * 3)
        c.delete(ITEMS, ROW, [INSIDE] * 3)
        c.work("Trigger_End")
        c.insert(ITEMS, ROW, [INSIDE] * 3)
        c.commit()

    found, result = entries(tmp, build, strict=strict)
    kept = [PLACE_HOLDER] if strict else [NORMAL]
    assert [e.type for e in found] == [PLACE_HOLDER, PLACE_HOLDER, *kept, NORMAL]
    assert [e.flags for e in found if e.type == NORMAL] == ([1] if not strict else []) + [0]
    # The merge store drops a trigger delete of a row that it does not hold.
    assert [m[1] for m in result.merged] == [1]


# ---- Values ----

LONG_COLUMNS = 17
WIDE = Table(
    70_000,  # beyond 16 bits
    "wide",
    [Column("id", S_LONG)]
    + [Column(f"c{n}", LONGVARCHAR, nullable=True) for n in range(1, LONG_COLUMNS + 1)]
    + [Column("x", S_LONG, nullable=True)],
    key=[0],
    articles=[Article(UPLOADED)],
    synchronized=list(range(LONG_COLUMNS + 2)),
)


@pytest.mark.parametrize("first_is_null", [False, True])
def test_an_update_shares_the_first_sixteen_unchanged_long_values(tmp, first_is_null):
    old = [1] + [f"value {n} " * (n * 100) for n in range(1, LONG_COLUMNS + 1)] + [0]
    if first_is_null:
        old[1] = None
    changed = {2: "changed"} if first_is_null else {LONG_COLUMNS + 1: 5}

    def build(log, c):
        c.begin(), c.update(WIDE, old, changed, [INSIDE]), c.commit()

    (entry,), result = entries(tmp, build, tables=(WIDE,), upload=(UPLOADED,))
    before, after = (image.handles for image in entry.images)
    if first_is_null:  # c1 has no handle; c2 changed; c3 to c16 are shared; c17 is past 16
        assert after[1:15] == before[1:15]
        assert after[0] not in before and after[15] not in before
    else:  # c1 to c16 are shared, c17 is stored again
        assert after[:16] == before[:16] and after[16] not in before
    ((_, code, images),) = result.merged
    new = [*old[:-1], 5] if not first_is_null else [1, None, "changed", *old[3:]]
    assert code == 3
    assert images[1].values == [v.encode() if isinstance(v, str) else v for v in new]
    assert result.numbers["blobs"] == 0


ODD = Table(
    9,
    "odd",
    [
        Column("id", S_LONG),
        Column("t", TIME),
        Column("bits", VARBIT, 64, True),
        Column("many", LONGBIT, nullable=True),
        Column("tiny", TINY),
        Column("flag", BIT),
    ],
    key=[0],
    articles=[Article(UPLOADED)],
    synchronized=[0, 1, 2, 3, 4, 5],
)


# The long bit string in a store of its own, or in the row's record.
@pytest.mark.parametrize("threshold", [100, 5000])
def test_values_are_packed_by_their_domain(tmp, threshold):
    import datetime

    many = "".join(random.Random(3).choice("01") for _ in range(2500))
    row = [1, datetime.time(1, 0), "0110", many, 200, 1]

    def build(log, c):
        c.begin(), c.insert(ODD, row, [INSIDE]), c.commit()

    _, result = entries(tmp, build, tables=(ODD,), upload=(UPLOADED,), threshold=threshold)
    ((_, code, (image,)),) = result.merged
    # A time keeps the minute of its day; bit strings travel as text.
    assert image.values == [1, (60, 0), b"0110", many.encode(), 200, 1]
    assert result.numbers["blobs"] == 0


def test_a_row_longer_than_the_row_buffer_is_packed_whole(tmp):
    wide = Table(
        11,
        "wide",
        [Column("id", S_LONG), Column("a", VARCHAR, 32000, True), Column("b", VARCHAR, 32000)],
        key=[0],
        articles=[Article(UPLOADED)],
        synchronized=[0, 1, 2],
    )
    # Between two short rows, one of some 40,000 bytes: more than the buffer that most rows fit.
    values = [[1, "s", "t"], [2, "x" * 20000, "y" * 20000], [3, None, "u"]]

    def build(log, c):
        c.begin()
        for row in values:
            c.insert(wide, row, [INSIDE])
        c.commit()

    # With the scan's own threshold for values kept out of the row.
    _, result = entries(tmp, build, tables=(wide,), upload=(UPLOADED,), threshold=131072)
    assert [images[0].values for _, _, images in result.merged] == [
        [k, a if a is None else a.encode(), b.encode()] for k, a, b in values
    ]


# ---- Where a scan ends ----


def poll_codes(result):
    return [int(line.split()[1]) for line in result.lines if line.startswith("poll ")]


def test_a_full_segment_ends_the_scan_when_no_transaction_is_open(tmp):
    log, first = new_log()
    second = log.connect(2)
    rows_of = [[n, "apple", None, 60, None, 0] for n in range(1, 5)]
    first.begin(), first.update(ITEMS, ROW, {5: 1}), first.commit()  # adds nothing to the upload
    first.begin(), first.insert(ITEMS, rows_of[0], [INSIDE] * 3)
    second.begin(), second.insert(ITEMS, rows_of[1], [INSIDE] * 3), second.commit()
    ends_segment = first.commit()
    second.begin(), second.insert(ITEMS, rows_of[2], [INSIDE] * 3), second.commit()

    result = run(tmp, log, limit=1, polls=3)
    assert poll_codes(result) == [249, 249, 253]
    commits = sorted({e.commit for e in rows(result) if e.type == NORMAL})
    assert ends_segment.start <= commits[1] <= ends_segment.end
    assert [m[1] for m in result.merged] == [1, 1, 1]


@pytest.mark.parametrize("accept", [True, False])
def test_a_script_version_change_ends_the_scan_when_the_worker_says_so(tmp, accept):
    log, c = new_log()
    c.begin(), c.insert(ITEMS, ROW, [INSIDE] * 3), c.commit()
    body = pack("II", 1, ITEMS.id) + pack("II", 1, 4) + pack("H", 2) + b"v1" + pack("H", 2) + b"v2"
    change = log.record("Sync_script_vers", body, 1)
    c.begin(), c.insert(ITEMS, [6, *ROW[1:]], [INSIDE] * 3), c.commit()

    result = run(tmp, log, accept_script_change=accept, polls=1)
    assert [line for line in result.lines if line.startswith("script_change")] == [
        f"script_change 1 1 {change.start}"
    ]
    assert poll_codes(result) == [246 if accept else 253]
    if accept:
        assert result.numbers["max_offset"] == change.start
    assert len(result.merged) == (1 if accept else 2)


def test_a_committed_partial_upload_leaves_the_store_and_the_scan_goes_on(tmp):
    """The upload stops at a change of script version; once that part is committed its row leaves
    the merge store, and the next stage of the same scan brings only what follows the change."""
    log, c = new_log()
    c.begin(), c.insert(ITEMS, ROW, [INSIDE] * 3), c.commit()
    body = pack("II", 1, ITEMS.id) + pack("II", 1, 4) + pack("H", 2) + b"v1" + pack("H", 2) + b"v2"
    change = log.record("Sync_script_vers", body, 1)
    c.begin(), c.insert(ITEMS, [6, *ROW[1:]], [INSIDE] * 3), c.commit()

    result = run(tmp, log, accept_script_change=True, stage=True, partial=True)
    assert result.errors() == []
    committed = result.lines.index("committed type 0")
    before = sum(line.startswith("merged ") for line in result.lines[:committed])
    assert [line for line in result.lines if line.startswith("stage ")][0].endswith(
        f"max_offset {change.start}"
    )
    assert before == 1 and len(result.merged) == 2, result.lines
    assert [images[0].values[0] for _, _, images in result.merged] == [ROW[0], 6]
    assert result.codes["stage"] == 0 and result.codes["fini"] == 0


def test_a_table_definition_goes_to_the_definitions(tmp):
    log, c = new_log()
    log.define(ITEMS)
    result = run(tmp, log)
    assert [line for line in result.lines if line.startswith("redefine")] == ["redefine 7"] * 2


def every_domain():
    """Per domain that a column can have outside the long ones: a value at an extreme, and what it
    packs to as the row codec reads it."""
    import datetime
    from decimal import Decimal

    from support import log_builder as lb

    def date_word(when):
        """Days from 0000-03-01 as day 1, times 1440, and the minute of the day."""
        return (when.toordinal() + 306) * 1440 + when.hour * 60 + when.minute

    moment = datetime.datetime(2031, 12, 31, 23, 59, 58, 999_999)
    west = datetime.timezone(-datetime.timedelta(hours=9, minutes=30))
    zoned = datetime.datetime(1999, 1, 2, 3, 4, 5, 6, tzinfo=west)
    utc = zoned.astimezone(datetime.timezone.utc)
    return [
        (lb.S_SHORT, -32768, -32768),
        (lb.SHORT, 65535, 65535),
        (lb.S_LONG, -(2**31), -(2**31)),
        (lb.LONG, 2**32 - 1, 2**32 - 1),
        (lb.S_BIG, -(2**63), -(2**63)),
        (lb.BIG, 2**64 - 1, 2**64 - 1),
        (lb.TINY, 255, 255),
        (lb.BIT, 1, 1),
        (lb.REAL, 1.5, 1.5),
        (lb.DOUBLE, -2.25e300, -2.25e300),
        (lb.NUMERIC, Decimal("-123.45"), Decimal("-123.45")),
        (lb.DECIMAL, Decimal("9" * 30), Decimal("9" * 30)),
        (lb.DATE, moment.date(), date_word(datetime.datetime(2031, 12, 31))),
        (lb.TIMESTAMP, moment, (date_word(moment), 58_999_999)),
        (lb.TIME, moment.time(), (23 * 60 + 59, 58_999_999)),
        (lb.TIMESTAMP_ZONE, zoned, (-570, date_word(utc), 5_000_006)),
        (lb.UUID, bytes(range(16)), bytes(range(16))),
        (lb.STRING, "abc", b"abc"),
        (lb.FIXCHAR, "fixed", b"fixed"),
        (lb.VARCHAR, "", b""),
        (lb.BINARY, bytes(range(256)), bytes(range(256))),
        (lb.VARBINARY, b"\0\xff", b"\0\xff"),
        (lb.NSTRING, "\u00f1", "\u00f1".encode()),
        (lb.NFIXCHAR, "n", b"n"),
        (lb.NVARCHAR, "\u20ac", "\u20ac".encode()),
    ]


def test_every_domain_packs_as_the_codec_reads_it(tmp):
    domains = every_domain()
    columns = [Column("id", S_LONG)] + [
        Column(f"c{n}", domain, 300 if domain not in (3, 27) else 40, True)
        for n, (domain, _, _) in enumerate(domains)
    ]
    synchronized = list(range(len(columns)))
    table = Table(
        10, "every", columns, key=[0], articles=[Article(UPLOADED)], synchronized=synchronized
    )
    values = [1] + [value for _, value, _ in domains]
    nulls = [2] + [None] * len(domains)

    def build(log, c):
        c.begin()
        c.insert(table, values, [INSIDE])
        c.insert(table, nulls, [INSIDE])
        c.commit()

    _, result = entries(tmp, build, tables=(table,), upload=(UPLOADED,))
    first, second = (images[0].values for _, _, images in result.merged)
    assert first == [1] + [packed for _, _, packed in domains]
    assert second == nulls


def test_a_log_scan_stage_uploads_what_the_scan_gives_and_calls_its_hooks_once(tmp):
    log, first = new_log()
    work = Workload(3, [first, log.connect(2)])
    for _ in range(30):
        work.step(work.rng.randrange(2))
    work.finish()
    progress = log.position
    for _ in range(120):
        work.step(work.rng.randrange(2))
    work.finish()

    direct = run(tmp, log, skip=[ELSEWHERE], progress=progress)
    staged = run(tmp, log, skip=[ELSEWHERE], progress=progress, stage=True)
    assert staged.errors() == []
    assert staged.codes["stage"] == 0 and staged.codes["fini"] == 0
    assert staged.uploaded == direct.uploaded and staged.uploaded
    hooks = [line for line in staged.lines if line.startswith(("hook ", "status "))]
    end = staged.numbers["max_offset"]
    assert end >= progress
    assert hooks == [
        "hook sp_hook_dbtvsync_logscan_begin [log scan retry=FALSE]",
        "status 102 0",
        "status 103 0",
        f"hook sp_hook_dbtvsync_logscan_end [ending log offset={end:010}] [log scan retry=FALSE]",
    ]
    shown = [line.split(" ", 2)[2] for line in staged.lines if line.startswith("L ")]
    assert f"The log scan starts at offset {progress:010}." in shown
    assert f"The log scan ended at offset {end:010}." in shown


@pytest.mark.parametrize("where", ["stop", "end"])
def test_a_transaction_that_cannot_be_taken_fails_the_stage_and_keeps_the_offset(tmp, where):
    """A shutdown asked for while the transaction at the stop is replayed: the scan stops after
    that record, yet the stage fails and the upload's offset stays before the transaction."""
    log, c = new_log()
    progress = log.position
    c.begin(), c.insert(ITEMS, ROW, [INSIDE] * 3)
    ends = c.commit()
    stop = {"stop": ends.start} if where == "stop" else {}

    result = run(tmp, log, progress=progress, stage=True, shutdown=True, **stop)
    assert result.codes["stage"] != 0
    assert result.numbers["max_offset"] == progress
    assert result.merged == []


# ---- Connections whose rows are not uploaded ----


def stopped_connection_table():
    """Every domain, and long values that go into stores of their own."""
    domains = every_domain()
    columns = [Column("id", S_LONG)]
    columns += [Column(f"c{n}", domain, 300 if domain not in (3, 27) else 40, True)
                for n, (domain, _, _) in enumerate(domains)]  # fmt: skip
    columns += [Column("doc", LONGVARCHAR, nullable=True), Column("bits", VARBIT, 64, True)]
    columns += [Column("many", LONGBIT, nullable=True)]
    table = Table(12, "every", columns, key=[0], articles=[Article(UPLOADED)],
                  synchronized=list(range(len(columns))))  # fmt: skip
    many = "".join(random.Random(5).choice("01") for _ in range(2500))
    return table, [value for _, value, _ in domains] + ["d" * 9000, "0110", many]


def stopped_work(c, table, values, key):
    """Each kind of row operation, with an undo among them. Gives how many stay."""
    row, other = [key, *values], [key + 1, *values]
    c.insert(table, row, [INSIDE])
    c.update(table, row, {n: None for n in range(1, len(row))}, [INSIDE])
    c.update(table, [key] + [None] * len(values), dict(enumerate(values, 1)), [INSIDE])
    c.update(table, row, {0: key + 2, len(row) - 3: "e" * 9000}, [INSIDE])  # a new key
    c.update(table, row, {1: values[0]}, [INSIDE], operation="Update_WideTable")
    c.insert(table, other, [INSIDE])
    c.undo(1)
    c.delete(table, [key + 2, *values], [INSIDE])
    return 6


def test_the_rows_of_a_stopped_connection_are_read_over_whatever_they_hold(tmp):
    """A connection whose work is not uploaded, as a download's is, gets a place holder for each of
    its row operations whatever they hold, so the scan reads over their values: the rows of a
    table in no publication as well. The work of the other connections uploads as without them.
    Its place holders are only counted, for its undos, and never replayed."""
    table, values = stopped_connection_table()
    unpublished = Table(13, "local", table.columns, key=[0], articles=[], synchronized=[])

    def scan_of(with_stopped):
        log, normal = new_log(table, unpublished)
        stopped = log.connect(2)
        stopped.stamp("app", "", "download", status=1 | 1 << 24)
        normal.begin()
        if with_stopped:
            stopped.begin()
            operations = stopped_work(stopped, table, values, 100)
            operations += stopped_work(stopped, unpublished, values, 200)
        stopped_work(normal, table, values, 10)
        if with_stopped:
            stopped.insert(unpublished, [300, *values], [])
            stopped.commit()
            assert operations + 1 == 13
        normal.commit()
        result = run(tmp, log, (table, unpublished), upload=(UPLOADED,), threshold=5000)
        assert result.errors() == [] and result.codes["fini"] == 0
        return result

    def normal(result):  # apart from the positions, which the other records move
        return [(e.table, e.groups, [(i.opcode, i.values) for i in e.images])
                for e in rows(result) if e.type == NORMAL]  # fmt: skip

    alone, beside = scan_of(False), scan_of(True)
    assert beside.merged == alone.merged != []
    assert normal(beside) == normal(alone) and len(normal(alone)) == len(rows(alone))
    assert [e.type for e in rows(beside)] == [e.type for e in rows(alone)]
    assert beside.numbers["blobs"] == alone.numbers["blobs"]


SMALL = Table(14, "small", [Column("id", S_LONG), Column("note", VARCHAR, 5, True),
              Column("amount", NUMERIC, 10, True), Column("tag", UUID, nullable=True)], key=[0],
              articles=[Article(UPLOADED)], synchronized=[0, 1, 2, 3])  # fmt: skip
NEW_ROW = bytes([INSIDE, 0b11000000]) + pack("i", 1)  # partitions, presence bits and the key
TAGGED_ROW = bytes([INSIDE, 0b11100000]) + pack("i", 1) + bytes([2]) + b"ok" + bytes([1, 0x41, 7])
OLD_ROW = bytes([INSIDE, 0]) + pack("i", 1)  # the whole row, as a table with an article logs it
LAST, NULL_CHANGE = 1 << 15, 1 << 14
CHANGES = OLD_ROW + pack("H", 1)  # then the value of the note


# Damage in a row whose values are read over is found as when they are read.
@pytest.mark.parametrize(
    "operation, body",
    [
        ("Insert", NEW_ROW + bytes([6]) + b"toolong" + bytes([1, 0x41, 7])),
        ("Insert", NEW_ROW + bytes([6]) + b"toolon" + bytes([1, 0x41, 7])),  # the rest is sound
        ("Insert", NEW_ROW + bytes([2]) + b"ok" + bytes([1, 0x41, 100])),  # a digit above 99
        ("Insert", NEW_ROW + bytes([255]) + pack("I", 10**6)),  # more than the log holds
        ("Insert", TAGGED_ROW + bytes([15]) + bytes(15)),  # a UUID of the wrong length
        ("Insert", TAGGED_ROW + bytes([17]) + bytes(17)),
        ("Update", CHANGES + bytes([6]) + b"toolong" + pack("H", 2 | LAST) + bytes([1, 0x41, 7])),
        ("Update", CHANGES + bytes([2]) + b"ok" + pack("H", 2 | LAST) + bytes([1, 0x41, 100])),
        ("Update", OLD_ROW + pack("H", 1 | NULL_CHANGE) + pack("H", 1 | NULL_CHANGE | LAST)),
    ],
    ids=["too long", "too long, then sound", "bad digit", "past the end", "short UUID", "long UUID",
         "changed too long", "changed bad digit", "twice"],  # fmt: skip
)
def test_damage_in_a_row_that_is_read_over_is_found_as_when_it_is_read(tmp, operation, body):
    def scan_of(status):
        log, c = new_log(SMALL)
        c.stamp("app", "", "download", status=status)  # bit 0 set: bit 24 stops the connection
        c.begin()
        c.work(operation, body, SMALL.id)
        c.commit()
        result = run(tmp, log, (SMALL,), upload=(UPLOADED,))
        return [line.replace(str(tmp), "") for line in result.errors()], result.codes["fini"]

    read = scan_of(1 << 24)
    assert read[0] != [] and read[1] != 0
    assert scan_of(1 | 1 << 24) == read


def interleaved_log(table, local):
    """A far-back checkpoint, and behind it: a transaction that spans the progress; stopped
    connections interleaved with one whose work is uploaded, before and after the progress, with
    undos, a rollback, rows of a table in no publication, and a stamp that stops a connection in
    the middle of its transaction. Gives the log and the progress."""
    log, sent = new_log(table, local)
    sent.begin()
    sent.insert(table, [1, "one", 1.5], [INSIDE])
    sent.commit()
    log.checkpoint()
    log.define(table)
    log.define(local)
    stopped, late, spans = log.connect(2), log.connect(3), log.connect(4)
    stopped.stamp("app", "", "download", status=1 | 1 << 24)
    spans.begin()
    spans.insert(table, [20, "spans", 2.25], [INSIDE])
    for key in range(100, 130):
        if key == 100:
            stopped.begin()
            sent.begin()
        stopped.insert(table, [key, f"d{key}", key / 4], [INSIDE])
        stopped.insert(local, [key, "x", 0], [])
        if key % 7 == 0:
            stopped.undo(3)
        if key % 10 == 0:
            sent.insert(table, [key + 1000, "before", 0.5], [INSIDE])
    stopped.update(table, [101, "d101", 25.25], {1: "changed"}, [INSIDE])
    stopped.commit()
    sent.commit()
    progress = log.position

    stopped.begin()
    sent.begin()
    for key in range(200, 240):
        stopped.insert(table, [key, f"d{key}", 1], [INSIDE])
        if key % 9 == 0:
            stopped.undo(2)
        if key % 8 == 0:
            sent.insert(table, [key + 1000, "after", 3.75], [INSIDE])
        if key == 210:
            spans.update(table, [20, "spans", 2.25], {1: "spanned"}, [INSIDE])
            spans.commit()
    stopped.delete(table, [200, "d200", 1], [INSIDE])
    stopped.rollback()
    stopped.begin()
    stopped.insert(table, [300, "kept out", 1], [INSIDE])
    stopped.commit()
    sent.update(table, [1208, "after", 3.75], {2: 9.5}, [INSIDE])
    sent.commit()

    # Rows before the stamp are uploaded unless an undo takes them back with later ones.
    late.begin()
    late.insert(table, [400, "early", 4], [INSIDE])
    late.insert(table, [401, "undone", 4], [INSIDE])
    late.stamp("app", "", "download", status=1 | 1 << 24)
    late.insert(table, [402, "late", 4], [INSIDE])
    late.insert(local, [402, "late", 4], [])
    late.undo(3)
    late.insert(table, [403, "late", 4], [INSIDE])
    late.commit()

    # And a connection whose work is uploaded again from a stamp on, before an undo.
    resumed = log.connect(5)
    resumed.stamp("app", "", "download", status=1 | 1 << 24)
    resumed.begin()
    resumed.insert(table, [500, "held", 5], [INSIDE])
    resumed.insert(table, [501, "held", 5], [INSIDE])
    resumed.stamp("app", "", "upload", status=1)
    resumed.insert(table, [502, "undone", 5], [INSIDE])
    resumed.undo(2)
    resumed.insert(table, [503, "resumed", 5], [INSIDE])
    resumed.commit()
    return log, progress


def test_stopped_connections_beside_uploaded_work_upload_the_same_stream(tmp):
    """Whatever the stopped connections do in the same stretch of log, the scan uploads exactly
    the work of the others, says the same and ends at the same offset."""
    table = Table(15, "orders", [Column("id", S_LONG), Column("note", VARCHAR, 20, True),
                  Column("amount", NUMERIC, 10, True)], key=[0], articles=[Article(UPLOADED)],
                  synchronized=[0, 1, 2])  # fmt: skip
    local = Table(16, "local", table.columns, key=[0], articles=[], synchronized=[])
    log, progress = interleaved_log(table, local)
    result = run(tmp, log, (table, local), upload=(UPLOADED,), progress=progress, stage=True)
    assert result.errors() == []
    assert result.codes["stage"] == 0 and result.codes["fini"] == 0

    after = [(1200 + n, b"after", Decimal("3.75")) for n in (0, 16, 24, 32)]
    after.append((1208, b"after", Decimal("9.5")))  # merged with its update
    expected = [(20, b"spanned", Decimal("2.25")), *after, (400, b"early", Decimal("4")),
                (503, b"resumed", Decimal("5"))]  # fmt: skip
    assert [(t, code, [tuple(i) for i in images]) for t, code, images in result.uploaded] == [
        (table.id, 1, [row]) for row in expected
    ]
    said = ("L ", "M ", "W ", "hook ", "status ")
    shown = [line for line in result.lines if line.startswith(said)]
    end = result.numbers["max_offset"]
    assert end == log.position
    assert shown == [
        "hook sp_hook_dbtvsync_logscan_begin [log scan retry=FALSE]",
        "status 102 0",
        f"L 0 The log scan starts at offset {progress:010}.",
        "status 103 0",
        f"hook sp_hook_dbtvsync_logscan_end [ending log offset={end:010}] [log scan retry=FALSE]",
        f"L 5510 The log scan ended at offset {end:010}.",
    ]
    counts = [result.numbers[name] for name in ("sent", "inserts", "updates", "deletes")]
    assert counts == [1, 8, 0, 0]


# ---- Long values in the table data ----

PAGE_DATA = 4085  # the bytes of a blob page: each long value goes out in pieces of this size
LONGS = Table(
    13,
    "longs",
    [
        Column("id", S_LONG),
        Column("doc", LONGVARCHAR, nullable=True),
        Column("raw", LONGBINARY, nullable=True),
        Column("many", LONGBIT, nullable=True),
        Column("n", S_LONG, nullable=True),
    ],
    key=[0],
    articles=[Article(UPLOADED)],
    synchronized=[0, 1, 2, 3, 4],
)


def longs_row(key, doc, raw, bits, n=0):
    return [key, doc, raw, bits, n]


def with_value(row, column, value):
    return [value if n == column else v for n, v in enumerate(row)]


def table_data(table, rows):
    """The table-data payload of one table: the rows as (opcode, images), then the end byte."""
    shape = row_shape(table)
    out = bytearray()
    for opcode, images in rows:
        out.append(opcode)
        for number, image in enumerate(images):
            if number:
                out.append(1)
            values = [image[n] for n in upload_columns(table)]
            as_bytes = [v.encode() if isinstance(v, str) else v for v in values]
            out += encode(shape, [... if d in LONG_DOMAINS and v is not None else v
                                  for (d, _), v in zip(shape, as_bytes)])  # fmt: skip
            if opcode == 2:
                continue
            for (domain, _), value in zip(shape, as_bytes):
                if domain in LONG_DOMAINS and value is not None:
                    out += long_value(value, PAGE_DATA)
    return bytes(out + b"\0")


def test_long_values_go_out_in_page_pieces_byte_for_byte(tmp):
    """Long text, binary and bit strings, around the sizes of a page of the scan's own store and of
    the blob store, kept out of the row or in it, through inserts, updates, a key change, deletes
    and a rollback: the command's payload is exactly the rows with each value cut at whole pages."""
    bits = "".join(random.Random(7).choice("01") for _ in range(PAGE_DATA + 1))
    raw = bytes(random.Random(8).randrange(256) for _ in range(3 * PAGE_DATA))
    kept = {
        1: longs_row(1, "p" * 100, raw[:4066], bits[:300], 1),
        2: longs_row(2, "d" * 8148, None, bits, 2),
        3: longs_row(3, "e" * PAGE_DATA, raw[:PAGE_DATA + 1], None, 3),
        4: longs_row(4, "f" * 4082, raw[:8149], bits[:1024], 4),
    }
    log, c = new_log(LONGS)
    c.begin()
    for row in kept.values():
        c.insert(LONGS, row, [INSIDE])
    c.commit()
    progress = log.position

    new = {
        10: longs_row(10, "a" * 4066, raw[:4067], bits[:2500], 10),
        11: longs_row(11, "b" * 8149, raw[:8148], None, 11),
        12: longs_row(12, "small", raw[:50], bits[:40], 12),  # kept in the row
    }
    c.begin()
    for row in new.values():  # two rows and more with long values in one transaction
        c.insert(LONGS, row, [INSIDE])
    c.commit()
    c.begin()  # a value updated twice, and an update that keeps every long value
    c.update(LONGS, kept[1], {1: "q" * (PAGE_DATA - 1)}, [INSIDE])
    c.update(LONGS, with_value(kept[1], 1, "q" * (PAGE_DATA - 1)), {1: "r" * 9000}, [INSIDE])
    c.update(LONGS, kept[2], {4: 20}, [INSIDE])
    c.commit()
    c.begin()  # rolled back
    c.insert(LONGS, longs_row(13, "z" * 5000, raw, bits, 13), [INSIDE])
    c.update(LONGS, kept[3], {1: "y" * 5000}, [INSIDE])
    c.rollback()
    c.begin()  # a new value for a row that a later transaction deletes
    c.update(LONGS, kept[3], {1: "s" * 5000}, [INSIDE])
    c.commit()
    c.begin()
    c.delete(LONGS, with_value(kept[3], 1, "s" * 5000), [INSIDE])
    c.commit()
    c.begin()  # a new key: the long values go with the insert half
    c.update(LONGS, kept[4], {0: 5}, [INSIDE])
    c.commit()

    result = run(tmp, log, tables=(LONGS,), upload=(UPLOADED,), progress=progress, threshold=100)
    assert result.errors() == []
    assert result.codes["table_data"] == 1
    payload = read_chunks((tmp / "command").read_bytes())
    expected = [
        *[(1, [row]) for row in new.values()],
        (3, [kept[1], with_value(kept[1], 1, "r" * 9000)]),
        (3, [kept[2], with_value(kept[2], 4, 20)]),
        (2, [with_value(kept[3], 1, "s" * 5000)]),
        (2, [kept[4]]),
        (1, [with_value(kept[4], 0, 5)]),
    ]
    assert payload == table_data(LONGS, expected)
    assert result.numbers["blobs"] == 0 and result.numbers["pages"] == 0


# ---- Rows of a stopped connection read over in the page ----

LEDGER = Table(17, "ledger", [Column("id", S_LONG), Column("note", VARCHAR, 20, True),
               Column("amount", NUMERIC, 10, True), Column("at", TIME)], key=[0],
               articles=[Article(UPLOADED)], synchronized=[0, 1, 2, 3])  # fmt: skip


def ledger_row(key):
    note = None if key % 5 == 0 else "n" * (key % 21)
    amount = None if key % 7 == 0 else Decimal(key * 37 % 100000) / (100 if key % 2 else -100)
    return [key, note, amount, datetime.time(key % 24, key % 60)]


def mixed_log(with_stopped):
    """Uploaded work before and after the progress, a checkpoint, and, if asked, a stopped
    connection beside it: hundreds of short rows that end at every place near a page's edge, rows
    of every domain with long values, undos as a rollback to a savepoint does, and a rollback."""
    every, values = stopped_connection_table()
    log, sent = new_log(LEDGER, every)
    sent.begin()
    sent.insert(LEDGER, ledger_row(1), [INSIDE])
    sent.commit()
    log.checkpoint()
    log.define(LEDGER)
    log.define(every)
    stopped = log.connect(2)
    stopped.stamp("app", "", "download", status=1 | 1 << 24)
    if with_stopped:
        stopped.begin()
        for key in range(1000, 1400):
            if key % 50 == 0:  # the next row ends at, just before or just after a page's end
                log.fill_page(leaving=key % 4 + 7)
            stopped.insert(LEDGER, ledger_row(key), [INSIDE])
            if key % 97 == 0:
                stopped.undo(2)
        stopped.commit()
    sent.begin()
    sent.insert(LEDGER, ledger_row(2), [INSIDE])
    sent.commit()
    progress = log.position

    sent.begin()
    if with_stopped:
        stopped.begin()
        stopped_work(stopped, every, values, 100)
        for key in range(2000, 2100):
            stopped.insert(LEDGER, ledger_row(key), [INSIDE])
    sent.insert(LEDGER, ledger_row(3), [INSIDE])
    sent.update(LEDGER, ledger_row(1), {1: "changed"}, [INSIDE])
    starts = []
    for key in range(4000, 4012):  # a stopped row that ends a page, or a byte before or after
        row = ledger_row(key)
        size = 3 + len(LEDGER.partitions([INSIDE]) + LEDGER.row(row))  # with its connection
        log.fill_page(size + key % 3 - 1)
        if with_stopped:
            stopped.insert(LEDGER, row, [INSIDE])
        starts.append(sent.insert(LEDGER, row, [INSIDE]).start)
    sent.insert(every, [10, *values], [INSIDE])
    if with_stopped:
        stopped.undo(30)
        stopped.rollback()
        stopped.begin()
        for key in range(3000, 3200):
            stopped.insert(LEDGER, ledger_row(key), [INSIDE])
        stopped.commit()
    sent.commit()
    return log, progress, every, starts


def test_a_stopped_connections_rows_read_over_in_the_page_leave_the_command_as_it_was(tmp):
    """Whatever a stopped connection writes beside the uploaded work, short rows that end anywhere
    near a page's edge and rows of every domain with long values, the table-data command is
    byte for byte that of the log without it, and the scan says the same."""

    def scan_of(with_stopped):
        log, progress, table, starts = mixed_log(with_stopped)
        folder = tmp / ("beside" if with_stopped else "alone")
        folder.mkdir()
        result = run(folder, log, (LEDGER, table), upload=(UPLOADED,), progress=progress,
                     threshold=5000, stage=True)  # fmt: skip
        assert result.errors() == [] and result.codes["stage"] == 0
        assert result.numbers["max_offset"] == log.position
        said = [line for line in result.lines if line.startswith(("M ", "W ", "status "))]
        # The record behind a row that ends a page starts on the next one.
        offsets = [entry.offset for entry in result.entries if entry.table == LEDGER.id]
        assert offsets[-len(starts) :] == starts
        return (folder / "command").read_bytes(), result, said

    every = stopped_connection_table()[0]
    alone, beside = scan_of(False), scan_of(True)
    assert beside[0] == alone[0]
    assert beside[2] == alone[2]
    uploaded = beside[1].uploaded
    assert uploaded == alone[1].uploaded
    assert [(t, code, [image[0] for image in images]) for t, code, images in uploaded] == [
        (LEDGER.id, 1, [3]),
        (LEDGER.id, 3, [1, 1]),
        *[(LEDGER.id, 1, [key]) for key in range(4000, 4012)],
        (every.id, 1, [10]),
    ]
    assert uploaded[1][2][1][1] == b"changed"
    counts = [beside[1].numbers[name] for name in ("sent", "inserts", "updates", "deletes")]
    assert counts == [1, 14, 1, 0]
