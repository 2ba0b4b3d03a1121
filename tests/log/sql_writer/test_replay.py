"""Translated scripts, run into real databases."""

import os
import random
import threading
import uuid
from concurrent.futures import ThreadPoolExecutor

from support import log_builder as lb
from support.build import run
from support.database import RUN_SQL, Database, quote
from support.translation import TRANSLATE_LOG, statements, translate


def run_script(database, directory):
    run(RUN_SQL, database.parameters, directory / "script.sql")


def some_text(rng, length):
    return "".join(rng.choices("ab '\"\\\t\n\r\x01%_x0", k=rng.randrange(length)))


def some_bytes(rng, length):
    return "0x" + rng.randbytes(rng.randrange(1, length)).hex()


def some_bits(rng, length):
    return quote("".join(rng.choices("01", k=rng.randrange(length))))


def some_time(rng):
    return f"{rng.randrange(24):02}:{rng.randrange(60):02}:07.{rng.randrange(10**6):06}"


def some_date(rng):
    return f"{rng.randrange(1700, 2900)}-{rng.randrange(1, 13):02}-{rng.randrange(1, 29):02}"


def some_national_text(rng, length):
    text = "".join(rng.choices("a'é€\N{GRINNING FACE}", k=rng.randrange(1, length)))
    return f"to_nchar(0x{text.encode().hex()}, 'UTF-8')"


# For each type, a function that gives a literal.
TYPES = {
    "bit": lambda r: r.randrange(2),
    "tinyint": lambda r: r.randrange(256),
    "smallint": lambda r: r.randrange(-(2**15), 2**15),
    "unsigned smallint": lambda r: r.randrange(2**16),
    "int": lambda r: r.choice([-(2**31), 2**31 - 1, 0]),
    "unsigned int": lambda r: r.randrange(2**32),
    "bigint": lambda r: r.randrange(-(2**63), 2**63),
    "unsigned bigint": lambda r: r.randrange(2**64),
    "numeric(30,12)": lambda r: r.choice(["0.00000000001", f"-{r.randrange(10**17)}.5", 0, 100]),
    "real": lambda r: r.choice([0.1, 1e30, r.random()]),
    "double": lambda r: r.choice([1.62, -1e-300, 1.7976931348623157e308, r.random()]),
    "date": lambda r: quote(some_date(r)),
    "time": lambda r: quote(some_time(r)),
    "timestamp": lambda r: quote(f"{some_date(r)} {some_time(r)}"),
    "timestamp with time zone": lambda r: quote(
        f"{some_date(r)} {some_time(r)} {r.choice(['-03:30', '+00:00', '+09:00'])}"
    ),
    "char(20)": lambda r: quote(some_text(r, 20)),
    "varchar(400)": lambda r: quote(some_text(r, 400)),
    "long varchar": lambda r: quote(some_text(r, 9000)),
    "xml": lambda r: quote(f"<a>{'b' * r.randrange(300)}</a>"),
    "nvarchar(100)": lambda r: some_national_text(r, 50),
    "long nvarchar": lambda r: some_national_text(r, 3000),
    "varbinary(400)": lambda r: some_bytes(r, 400),
    "long binary": lambda r: some_bytes(r, 9000),
    "varbit(40)": lambda r: some_bits(r, 40),
    "long varbit": lambda r: some_bits(r, 4000),
    "uniqueidentifier": lambda r: quote(uuid.UUID(int=r.getrandbits(128))),
}
COLUMNS = ", ".join(f"c{n} {kind} null" for n, kind in enumerate(TYPES))
SCHEMA = f"""
create table keyed(k int primary key, {COLUMNS})
go
create table "no ""key"" at all"(k int, {COLUMNS})
go
create table changes(k int, "select" varchar(10))
go
create trigger note_delete after delete on keyed referencing old as gone for each row
begin insert into changes values (gone.k, 'deleted') end
"""
TABLES = ["keyed", '"no ""key"" at all"']


def random_work(connection, rng, steps):
    literals = list(TYPES.values())

    def literal(n):
        return "null" if rng.random() < 0.2 else str(literals[n](rng))

    for step in range(steps):
        table, some = rng.choice(TABLES), f"mod(k, 7) = {rng.randrange(7)}"
        row = ", ".join(map(literal, range(len(literals))))
        insert = f"insert into {table} values ({step}, {row})"
        changes = ", ".join(f"c{n} = {literal(n)}" for n in rng.sample(range(len(literals)), 5))
        update = f"update {table} set {changes} where {some}"
        choices = {
            insert: 12,
            update: 6,
            f"update {table} set k = -k where {some}": 1,
            f"delete from {table} where {some}": 1,
            f"insert into {TABLES[1]} select * from {TABLES[1]} where {some} and k < 40": 1,
            f"savepoint s; {insert}; {update}; rollback to savepoint s": 1,
            "commit": 5,
            "rollback": 1,
        }
        connection.run(*rng.choices(list(choices), list(choices.values())))
    connection.run("commit")


def contents(database, tables):
    with database.connect() as connection:
        connection.run("set temporary option timestamp_format = 'yyyy-mm-dd hh:nn:ss.ssssss'")
        connection.run("set temporary option time_format = 'hh:nn:ss.ssssss'")
        return [sorted(connection.run(f"select * from {table}"), key=repr) for table in tables]


def test_random_work_is_repeated_in_an_empty_database(database, tmp):
    with database.connect() as connection:
        connection.run(SCHEMA)
        random_work(connection, random.Random(12), 200)
    translate(tmp, "--log", tmp / "test.log")
    copy = Database.create(tmp / "copy.db")
    run_script(copy, tmp)
    expected = contents(database, [*TABLES, "changes"])
    assert all(len(rows) > 3 for rows in expected)
    assert contents(copy, [*TABLES, "changes"]) == expected


def test_the_reciprocal_script_restores_the_starting_state(database, tmp):
    columns = [lb.Column("k", lb.S_LONG), lb.Column("v", lb.LONGVARCHAR, nullable=True)]
    published = [
        lb.Table(1, "keyed", columns, key=[0], articles=[lb.Article(1)]),
        lb.Table(2, "keyless", columns, articles=[lb.Article(1)]),
    ]
    unpublished = lb.Table(3, "absent", columns)
    log, rng = lb.Log(), random.Random(5)
    log.startup()
    for table in (*published, unpublished):
        log.define(table)
    connection = log.connect(1)

    def some_value():
        return rng.choice([None, some_text(rng, 10), some_text(rng, 6000)])

    start = {(table, k): some_value() for table in range(2) for k in range(0, 20, 2)}
    rows = dict(start)
    for _ in range(40):
        before = dict(rows)
        connection.begin()
        for _ in range(rng.randrange(6)):
            table, k, new_k = rng.randrange(2), rng.randrange(20), rng.randrange(20)
            value = some_value()
            connection.insert(unpublished, [k, value])
            if (table, k) not in rows:
                connection.insert(published[table], [k, value])
                rows[table, k] = value
                continue
            old = [k, rows.pop((table, k))]
            if (table, new_k) in rows:
                connection.delete(published[table], old)
            else:
                connection.update(published[table], old, {0: new_k, 1: value})
                rows[table, new_k] = value
        if rng.random() < 0.2:
            connection.rollback()
            rows = before
        else:
            connection.commit()

    def load(state):
        inserts = [
            f"insert into {published[table].name} values ({k}, {'null' if v is None else quote(v)})"
            for (table, k), v in state.items()
        ]
        database.run(";".join(["delete from keyed", "delete from keyless", *inserts]))
        return contents(database, ["keyed", "keyless"])

    database.run("create table keyed(k int primary key, v long varchar)")
    database.run("create table keyless(k int, v long varchar)")
    starting_state = load(start)
    assert load(rows) != starting_state
    translate(tmp, "--log", log.write(tmp / "built.log"), "--reciprocal")
    run_script(database, tmp)
    assert contents(database, ["keyed", "keyless"]) == starting_state


def test_online_beside_a_writer_offline_and_over_a_directory_agree(database, tmp):
    def translated(*source, status=0):
        options = ["--remove-rollback", "--keep-on-error"]
        return statements(translate(tmp, *source, *options, status=status))

    def commit_rows(keys):
        for k in keys:
            writer.run(f"insert into t values ({k}, repeat('x', 200)); commit")

    with database.connect() as writer:
        writer.run("create table t(k int primary key, v varchar(200))")
        commit_rows(range(50))
        thread = threading.Thread(target=commit_rows, args=[range(50, 300)])
        thread.start()
        meanwhile = [translated("--connect", database.parameters) for _ in range(3)]
        thread.join()
        online = translated("--connect", database.parameters)
    assert sum(statement.startswith("INSERT") for statement in online) == 300
    assert translated("--log", tmp / "test.log") == online
    for part in meanwhile:
        assert len(part) > 150 and part == online[: len(part)] and part[-1] == "COMMIT WORK"

    with database.connect() as writer:
        for k in (300, 301):
            writer.run("backup database directory '' transaction log only transaction log rename")
            commit_rows([k])
    assert len(logs := sorted(tmp.glob("*.log"))) == 3
    chain = translated("--logs", tmp)
    assert chain[: len(online)] == online and len(chain) == len(online) + 6
    logs[1].unlink()
    translated("--logs", tmp, status=1)


def test_a_log_that_is_restarted_under_the_translation_is_a_failure(database, tmp):
    os.mkfifo(pipe := tmp / "script")
    command = [TRANSLATE_LOG, "--quiet", "--replace", "--connect", database.parameters, pipe]
    with database.connect() as writer, ThreadPoolExecutor() as pool:
        writer.run("create table t(v long binary)")
        for _ in range(20):
            writer.run("insert into t values (repeat('x', 100000)); commit")
        translation = pool.submit(run, *command, status=1)
        with open(pipe, "rb") as script:
            script.read(1)  # the full pipe now holds the translation up, early in the log
            writer.run("backup database directory '' transaction log only transaction log truncate")
            script.read()
        assert "restarted" in translation.result().stderr


def test_zoned_moments_whose_instant_lies_before_the_first_year_are_repeated(database, tmp):
    """The log holds their instant in UTC, on the last day of the year 0."""
    with database.connect() as connection:
        connection.run("create table zoned(k int primary key, v timestamp with time zone)")
        connection.run(
            "insert into zoned values (1, '0001-01-01 00:00:00 +01:45'),"
            " (2, '0001-01-01 13:59:59.999999 +14:00'), (3, '0001-01-01 00:00:00 -05:00')"
        )
        connection.run("commit")
    translate(tmp, "--log", tmp / "test.log")
    copy = Database.create(tmp / "copy.db")
    run_script(copy, tmp)
    assert contents(copy, ["zoned"]) == contents(database, ["zoned"])
