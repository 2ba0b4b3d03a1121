"""Runs of inserts of one table and connection, which the scan reads over with fewer steps when
nobody wants their values: whatever the log holds, damaged or not, the scan tells the back-end just
what reading every record the general way tells it, position for position."""

import datetime
import random
import uuid

import pytest
from support.scanning import Scanner, new_log

from support import log_builder as lb
from support.log_builder import Article, Column, Table

MOMENT = datetime.datetime(2031, 12, 24, 23, 58, 7, 251)

# A domain, its length, and how to make a value of it.
KINDS = [
    (lb.S_LONG, 4, lambda r: r.randrange(-(2**31), 2**31)),
    (lb.TINY, 1, lambda r: r.randrange(256)),
    (lb.DOUBLE, 8, lambda r: r.random()),
    (lb.TIMESTAMP, 8, lambda r: MOMENT),
    (lb.VARCHAR, 40, lambda r: "c" * r.randrange(41)),
    (lb.VARCHAR, 300, lambda r: "l" * r.choice([0, 254, 255, 300])),
    (lb.NUMERIC, 12, lambda r: f"{r.randrange(10**8)}.{r.randrange(100):02}"),
    (lb.UUID, 16, lambda r: uuid.UUID(int=r.getrandbits(128))),
    (lb.VARBIT, 40, lambda r: "10" * r.randrange(8)),  # read the long way
]



def bad_bytes(table, row, parts):
    """Where in the body of an insert a byte can be damaged, and what it can be changed to: a
    partition code that no article has, a length past its column's, a digit past 99, a long
    value's mark."""
    places = [(n, bytes([5])) for n in range(len(table.articles[:1]))]
    at = len(table.partitions(parts)) + len(lb.presence_bits([v for c, v in zip(table.columns, row)
                                                               if c.nullable]))  # fmt: skip
    for column, item in zip(table.columns, row):
        if item is None:
            continue
        if column.domain in (lb.VARCHAR, lb.UUID):
            places += [(at, bytes([min(column.length + 1, 0xFE)])), (at, bytes([0xFF]))]
        if column.domain == lb.NUMERIC:
            places += [(at + 2, bytes([100])), (at, bytes([0xF0]))]
        at += len(lb.value(column.domain, item))
    return places


def random_table(r, number):
    columns = [
        Column(f"c{n}", domain, length, nullable=r.random() < 0.4)
        for n, (domain, length, _) in enumerate(r.sample(KINDS[:-1], r.randrange(2, 8)))
    ]
    if number == 4 and r.random() < 0.3:
        columns.append(Column("bits", KINDS[-1][0], KINDS[-1][1], nullable=True))
    articles = r.choice([[], [Article(1)], [Article(1), Article(2, None, "c0")]])
    return Table(number, f"t{number}", columns, articles=articles)


def random_row(r, table):
    makers = {(domain, length): make for domain, length, make in KINDS}
    return [
        None if column.nullable and r.random() < 0.3 else makers[column.domain, column.length](r)
        for column in table.columns
    ]


def random_parts(r, table):
    parts = []
    for article in table.articles:
        code = r.choice([lb.OUTSIDE, lb.INSIDE, lb.ENTERS])
        parts.append((code, "v") if article.subscribe_by is not None and code else code)
    return parts


def random_log(seed):
    """A log of runs of inserts with other records between them, and the positions of the inserts.
    Two seeds in three damage a byte of a row, and every fifth a byte of a page."""
    r = random.Random(seed)
    tables = [random_table(r, 3), random_table(r, 4)]
    log, c = new_log(*tables)
    other = log.connect(2)
    inserts = []
    for _ in range(r.randrange(3, 8)):
        table = r.choice(tables)
        for _ in range(r.randrange(1, 120)):
            row, parts = random_row(r, table), random_parts(r, table)
            body = len(table.partitions(parts) + table.row(row))
            inserts.append((c.insert(table, row, parts), body, bad_bytes(table, row, parts)))
        step = r.random()
        if step < 0.3:
            c.commit()
        elif step < 0.4:
            c.delete(table, random_row(r, table), random_parts(r, table))
        elif step < 0.5:
            log.forget_ids()  # the next insert names its table and connection again
        elif step < 0.6:
            c.update(table, random_row(r, table), {0: random_row(r, table)[0]},
                     random_parts(r, table))  # fmt: skip
        elif step < 0.8:
            other.insert(table, random_row(r, table), random_parts(r, table))
    c.commit()
    other.commit()
    damaged = [insert for insert in inserts if insert[2]] if seed % 3 else []
    for record, body, places in r.sample(damaged, min(len(damaged), 1)):
        at, bad = r.choice(places)
        start = log.index_of(record.end - 1) + 1 - body + at
        log.data[start : start + len(bad)] = bad
    return log


SETTINGS = {
    "values skipped": dict(skips_values=True),
    "table not selected": dict(include_tables="t4"),
    "long strings reported": dict(skips_values=True, blob_threshold_len=200),
    "offline with long values": dict(skips_values=True, blob_support=True),
    "values wanted": {},
}


def outcome(path, **settings):
    with Scanner(logname=path, notes_rows=True, remove_rollback=True, **settings) as scanner:
        scanner.run()
    return scanner.code, scanner.result, scanner.events


@pytest.mark.parametrize("name", SETTINGS)
def test_a_run_of_inserts_comes_to_what_the_general_way_makes_of_it(tmp, name):
    settings = SETTINGS[name]
    inserts = 0
    for seed in range(40):
        log = random_log(seed)
        path = log.write(tmp / f"{seed}.log")
        if seed % 5 == 0:
            pages = bytearray(path.read_bytes())
            pages[log.page_size * random.Random(seed).randrange(1, len(pages) // log.page_size)
                  + 40] ^= 0x10  # fmt: skip
            path.write_bytes(pages)
        short = outcome(path, **settings)
        assert short == outcome(path, long_way=True, **settings), seed
        inserts += sum(text.startswith("Insert ") for _, text in short[2])
    assert inserts > 1500  # the runs were read, not only the damage


def test_the_insert_after_a_rename_makes_its_connection_current_again(tmp):
    """A log renamed in the middle of a transaction leaves no connection current, though the record
    after it may still name neither its table nor its connection."""
    table = Table(3, "t3", [Column("a", lb.S_LONG, 4)])
    log, c = new_log(table)
    c.insert(table, [1])
    log.record("Startup_After_Rn", lb.date(MOMENT), connection=None, table=None)
    c.insert(table, [2])
    c.insert(table, [3])
    c.commit()
    path = log.write(tmp / "renamed.log")
    for settings in SETTINGS.values():
        short = outcome(path, **settings)
        assert short == outcome(path, long_way=True, **settings)
        switches = [text for _, text in short[2] if text.startswith("SetConnection ")]
        assert [text.split()[1] for text in switches] == ["1", "1"]
