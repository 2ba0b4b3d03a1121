"""Translating a log of 1,000,000 inserts, against sqlite3 dumping the same rows."""

import sqlite3
import tempfile
from pathlib import Path

from compare import measure, report
from support import log_builder as lb
from support.translation import TRANSLATE_LOG

ROWS = 1_000_000
ORDERS = lb.Table(
    1,
    "orders",
    [
        lb.Column("id", lb.S_LONG),
        lb.Column("customer", lb.VARCHAR, 40),
        lb.Column("quantity", lb.S_BIG),
        lb.Column("price", lb.DOUBLE),
        lb.Column("note", lb.VARCHAR, 80, nullable=True),
    ],
    key=[0],
)


def rows():
    for n in range(ROWS):
        note = None if n % 4 == 0 else f"the customer's note on order {n}"
        yield n, f"customer {n % 9973}", n * 7919 % 100_000, n % 10_000 / 100, note


def write_log(path, rows_per_transaction):
    log = lb.Log(page_size=4096)
    log.startup()
    log.define(ORDERS)
    connection = log.connect(1)
    for count, row in enumerate(rows(), 1):
        connection.insert(ORDERS, row)
        if count % rows_per_transaction == 0:
            connection.commit()
    return log.write(path)


with tempfile.TemporaryDirectory() as name:
    directory = Path(name)
    with sqlite3.connect(directory / "peer.db") as peer:
        peer.execute("create table orders(id integer primary key, customer, quantity, price, note)")
        peer.executemany("insert into orders values (?, ?, ?, ?, ?)", rows())
    dump = measure(f"sqlite3 {directory}/peer.db .dump > {directory}/peer.sql")

    for title, size in (("in transactions of 10", 10), ("in one transaction", ROWS)):
        log_path = write_log(directory / "orders.log", size)
        script = directory / "orders.sql"
        ours = measure([TRANSLATE_LOG, "--replace", "--log", log_path, script])
        assert script.read_bytes().count(b"\nINSERT INTO") == ROWS
        report(f"translate 1M inserts {title}", ours, "sqlite3 .dump", dump)
