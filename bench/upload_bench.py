"""Scanning a log for the upload and merging its operations per key, against sqlite3 merging the
same operations by key, and against our own scan of a quarter of the keys, which shows the time
growing in proportion. The stores work in a cache of 16 MiB, beyond which they go to disk; the
comparison of sizes gives both a cache of 2 MiB, so that neither fits. The peer's parameters are
made before its clock starts, so that its time is SQLite's.

UPLOAD_BENCH_KEYS=n merges n keys in place of 1,000,000 (a multiple of 4: 500000 or 2000000, say),
and UPLOAD_BENCH_MEGABYTES=n scans a value of n MB in place of 100 (50 or 200, say)."""

import os
import sqlite3
import tempfile
import time
from pathlib import Path

from compare import Measure, measure, report, setting
from support import log_builder as lb
from support.build import DRIVERS


def short(number):
    """1000000 as "1M" and 250000 as "250K", as the rows name their sizes."""
    for unit, size in (("M", 10**6), ("K", 10**3)):
        if number % size == 0:
            return f"{number // size}{unit}"
    return f"{number:,}"


KEYS = setting("UPLOAD_BENCH_KEYS", 1_000_000, 4)
MEGABYTES = setting("UPLOAD_BENCH_MEGABYTES", 100, 2)
ROUNDS = 2
CACHE = 16 << 20
SMALL_CACHE = 2 << 20
ITEMS = lb.Table(
    1,
    "items",
    [
        lb.Column("id", lb.S_LONG),
        lb.Column("name", lb.VARCHAR, 40),
        lb.Column("quantity", lb.S_BIG),
        lb.Column("note", lb.VARCHAR, 80, nullable=True),
    ],
    key=[0],
    articles=[lb.Article(1)],
    synchronized=[0, 1, 2, 3],
)
DOCS = lb.Table(
    2,
    "docs",
    [lb.Column("id", lb.S_LONG), lb.Column("body", lb.LONGVARCHAR), lb.Column("n", lb.S_LONG)],
    key=[0],
    articles=[lb.Article(1)],
    synchronized=[0, 1, 2],
)
VALUE = b"0123456789" * (MEGABYTES * 100_000)


def row(n):
    return [n, f"item {n % 9973}", n * 7919 % 100_000, None if n % 4 == 0 else f"note on item {n}"]


def keys_log(path, keys):
    """Every key inserted, then updated, in transactions of 1000 operations."""
    log = lb.Log(page_size=4096)
    log.startup()
    log.define(ITEMS)
    c = log.connect(1)
    for n in range(keys):
        c.insert(ITEMS, row(n))
        if n % 1000 == 999:
            c.commit()
    for n in range(keys):
        c.update(ITEMS, row(n), {2: n, 3: "changed"})
        if n % 1000 == 999:
            c.commit()
    c.commit()
    return log.write(path)


def value_log(path, value=VALUE):
    """One row with a long value, inserted and then updated in another column."""
    log = lb.Log(page_size=4096)
    log.startup()
    log.define(DOCS)
    c = log.connect(1)
    c.insert(DOCS, [1, value, 0])
    c.update(DOCS, [1, value, 0], {2: 1})
    c.commit()
    return log.write(path)


def settings(directory, log, tables, estimate, cache):
    lines = [f"log {log}", "upload 1", "quiet", f"cache {cache}", f"estimate {estimate}"]
    lines.append("threshold 131072")
    for table in tables:
        described = [
            f"{c.domain}:{int(c.nullable)}:{int(n in table.key)}"
            for n, c in enumerate(table.columns)
        ]
        lines.append(f"table {table.id} " + " ".join(described))
    path = directory / f"settings-{log.stem}-{estimate}-{cache}"
    path.write_text("\n".join(lines) + "\n")
    return path


def scan(directory, log, tables, estimate=0, cache=CACHE):
    command = [DRIVERS / "upload_scan", settings(directory, log, tables, estimate, cache)]
    return measure(command, ROUNDS, env={**os.environ, "VQTMP16": str(directory)})


def sqlite_merge(directory, keys):
    """The peer: the same operations, merged by key into a table, timed in this process, best of
    as many rounds as ours, each into a new file."""
    path = directory / f"peer-{keys}.db"
    inserts = [row(n) for n in range(keys)]
    updates = [(n, n) for n in range(keys)]
    times = []
    for _ in range(ROUNDS):
        path.unlink(missing_ok=True)
        start = time.perf_counter()
        with sqlite3.connect(path) as db:
            db.execute("pragma journal_mode = off")
            db.execute("create table items(id integer primary key, name, quantity, note)")
            db.executemany("insert or replace into items values (?, ?, ?, ?)", inserts)
            db.executemany("update items set quantity = ?, note = 'changed' where id = ?", updates)
        times.append(time.perf_counter() - start)
        db.close()
    return Measure(min(times))


with tempfile.TemporaryDirectory(dir="/var/tmp") as name:
    directory = Path(name)
    full = keys_log(directory / "full.log", KEYS)
    quarter = keys_log(directory / "quarter.log", KEYS // 4)

    estimated = scan(directory, full, [ITEMS], KEYS)
    peer = sqlite_merge(directory, KEYS)
    report(f"upload scan and merge of {short(KEYS)} keys", estimated, "sqlite3 upserts by key",
           peer)  # fmt: skip
    guessed = scan(directory, full, [ITEMS])
    report("the same with no row estimate", guessed, "the same with an estimate", estimated)
    large = scan(directory, full, [ITEMS], KEYS, SMALL_CACHE)
    small = scan(directory, quarter, [ITEMS], KEYS // 4, SMALL_CACHE)
    four = small._replace(seconds=4 * small.seconds)
    quarters = f"4 x {short(KEYS // 4)} keys"
    report(f"{short(KEYS)} keys against {quarters}, 2 MiB cache", large, quarters, four)

    value = value_log(directory / "value.log")
    peer = measure(["cp", value, directory / "copy.log"], ROUNDS)
    whole = scan(directory, value, [DOCS])
    report(f"upload scan of a {MEGABYTES} MB value", whole, "cp of its log", peer)
    half = scan(directory, value_log(directory / "half.log", VALUE[: len(VALUE) // 2]), [DOCS])
    report(f"a {MEGABYTES} MB value", whole, f"2 x a {MEGABYTES // 2} MB value",
           half._replace(seconds=2 * half.seconds))  # fmt: skip
