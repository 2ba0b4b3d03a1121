"""Unloading and rebuilding a million rows, against SQLite's dump of the same rows, and single long
values of three sizes, text and binary, with the database server's peak memory beside the
unload's. Each value's peer holds a value of the same kind and size.

UNLOAD_BENCH_ROWS=n unloads n rows in place of 1,000,000 (a multiple of 100,000: 500000 or
2000000, say)."""

import os
import shutil
import sqlite3
import tempfile
from contextlib import closing
from pathlib import Path

from compare import measure, report, report_memory, setting
from support.database import Database, Servers
from support.unloading import UNLOAD, older_database

BLOCK = 100_000  # the rows are made in blocks of this many
ROW_COUNT = setting("UNLOAD_BENCH_ROWS", 1_000_000, BLOCK)
# The same rows in both, and the same tables once the blocks are dropped.
ROWS = f"""
create table digits(d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table blocks(b integer);
insert into blocks values {", ".join(f"({b})" for b in range(ROW_COUNT // BLOCK))};
create table t(k integer primary key, n integer, x double, s varchar(60));
insert into t select k, k * 7 % 1000, k / 8.0, 'the row with the number ' || k from (
  select a.b * 100000 + b.d * 10000 + c.d * 1000 + e.d * 100 + f.d * 10 + g.d as k
  from blocks a, digits b, digits c, digits e, digits f, digits g) numbers order by k;
drop table blocks;
"""
BINARY_PIECE = bytes.fromhex("00ff275c0a")  # the long binary value repeats it

def long_value(megabytes):
    tens = megabytes * 100_000
    return f"create table t(v long varchar); insert into t values (repeat('0123456789', {tens}))"


def long_binary(megabytes):
    fives = megabytes * 200_000
    piece = BINARY_PIECE.hex()
    return f"create table t(v long binary); insert into t values (repeat(0x{piece}, {fives}))"


with tempfile.TemporaryDirectory(dir="/var/tmp") as directory:
    directory = Path(directory)
    output = directory / "output"
    servers = Servers(directory)
    os.environ.update(servers.environment)  # our database servers apart from any other

    def clear():
        shutil.rmtree(output, ignore_errors=True)
        output.mkdir()

    def ours(database, *options):
        command = [UNLOAD, *options, Database(database.path).parameters]
        return measure(command, before=clear, watch=servers.processes)

    def peer(name, sql, *values):
        """A SQLite database made by `sql`, and `values` inserted into its t; the dump of it."""
        with closing(sqlite3.connect(directory / name)) as connection:
            connection.executescript(sql)
            for value in values:
                connection.execute("insert into t values (?)", (value,))
            connection.commit()
        return f"sqlite3 {directory / name} .dump"

    to_files = ["--dir", output, "--script", output / "reload.sql"]
    source, dump = older_database(directory / "rows.db", ROWS), peer("rows.peer", ROWS)
    dumped = measure(f"{dump} > {output}/dump.sql", before=clear)
    report(f"unload {ROW_COUNT:,} rows", ours(source, *to_files), "sqlite3 .dump", dumped)
    report("  written by the server", ours(source, *to_files, "--server"), "sqlite3 .dump", dumped)

    piped = measure(f"{dump} | sqlite3 {output}/new.peer", before=clear)
    to_new = ["--new", output / "new.db"]
    report("rebuild them by row copy", ours(source, *to_new), ".dump | sqlite3", piped)
    report("  through a pipe", ours(source, *to_new, "--server"), ".dump | sqlite3", piped)

    # Half and twice the size as well, which show whether time and memory grow with the value.
    sizes = (100, "unload one value of 100 MB"), (50, "  one of 50 MB"), (200, "  one of 200 MB")
    for megabytes, name in sizes:
        source = older_database(directory / f"long{megabytes}.db", long_value(megabytes))
        half = megabytes * 500_000
        blob = f"create table t(v); insert into t values (hex(zeroblob({half})))"
        dump = peer(f"long{megabytes}.peer", blob)
        dumped = measure(f"{dump} > {output}/dump.sql", before=clear)
        unloaded = ours(source, *to_files)
        report(name, unloaded, "sqlite3 .dump", dumped)
        memory = "    the database server's peak memory"
        report_memory(memory, unloaded.watched_mib, "of the same runs")
        unloaded = ours(source, *to_files, "--server")
        report("    written by the server", unloaded, "sqlite3 .dump", dumped)
        report_memory(memory, unloaded.watched_mib, "of the same runs")
        # The new database's server loads the value from the pipe.
        piped = measure(f"{dump} | sqlite3 {output}/new.peer", before=clear)
        rebuilt = ours(source, *to_new, "--server")
        report("    rebuilt through a pipe", rebuilt, ".dump | sqlite3", piped)
        report_memory(memory, rebuilt.watched_mib, "of the same runs, both servers")
        # A binary value of that size, which the loading server takes through a scratch file;
        # SQLite's dump writes it in hexadecimal.
        binary = older_database(directory / f"binary{megabytes}.db", long_binary(megabytes))
        fives = megabytes * 200_000
        dump = peer(f"binary{megabytes}.peer", "create table t(v blob)", BINARY_PIECE * fives)
        piped = measure(f"{dump} | sqlite3 {output}/new.peer", before=clear)
        rebuilt = ours(binary, *to_new, "--server")
        report("    a binary one rebuilt through a pipe", rebuilt, ".dump | sqlite3", piped)
        report_memory(memory, rebuilt.watched_mib, "of the same runs, both servers")
        for made in "binary{}.db", "long{}.db", "long{}.peer", "binary{}.peer":
            (directory / made.format(megabytes)).unlink()
    servers.finish()
