"""The consolidated database: one SQLite file holding every remote's synchronized rows.

Each synchronized table keeps its columns as the clients describe them, plus a change stamp, a
deletion mark and the remote id of the last writer. Deleted rows stay as marks so that later
downloads can send their deletion. Bookkeeping lives in tables whose names begin with "sync$".
All access is serialised by one lock, so a download sees either all of an upload or none of it.
"""

import datetime
import hashlib
import hmac
import json
import os
import sqlite3
import threading
import time

from peers.sync_server import schema
from peers.sync_server.schema import DELETE, INSERT, Column, Table, from_sql, to_sql

STAMP, DELETED, WRITER = '"sync$stamp"', '"sync$deleted"', '"sync$remote"'
MINUTE = 60_000_000

BOOKKEEPING = """
create table if not exists "sync$tables"(name blob primary key, columns text not null);
create table if not exists "sync$schemas"(digest blob primary key, payload blob not null);
create table if not exists "sync$users"(name blob primary key, password blob not null);
create table if not exists "sync$progress"(
  remote_id blob, subscription_id integer, publication blob, progress integer,
  generation integer not null default 1, last_upload integer not null default 0,
  primary key(remote_id, subscription_id));
create table if not exists "sync$uploads"(
  remote_id blob, user blob, rows integer, progress integer, stamp integer);
create table if not exists "sync$acks"(remote_id blob, kind text, code integer, stamp integer);
create table if not exists "sync$error_logs"(remote_id blob, charset integer, text blob);
create table if not exists "sync$auth_parms"(remote_id blob, position integer, value blob);
"""


def quote(name):
    if isinstance(name, bytes):
        name = name.decode("utf-8", "surrogateescape")
    return '"' + name.replace('"', '""') + '"'


def stamp_of(timestamp):
    date, micro = timestamp
    return date * MINUTE + micro


def timestamp_of(stamp):
    return divmod(stamp, MINUTE)


def local_timestamp(seconds):
    """The local time as a (date word, microseconds in the minute) pair."""
    moment = datetime.datetime.fromtimestamp(seconds)
    day = moment.toordinal() + 306  # day 1 is 0000-03-01
    micro = moment.second * 1_000_000 + moment.microsecond
    return day * 1440 + moment.hour * 60 + moment.minute, micro


def _definition(table):
    return json.dumps([[c.name.hex(), c.domain, c.flags, c.info] for c in table.columns])


class Store:
    def __init__(self, path):
        self.lock = threading.RLock()
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.execute("pragma journal_mode=wal")
        self.db.execute("pragma synchronous=normal")
        self.db.executescript(BOOKKEEPING)
        self.last_stamp = 0

    def close(self):
        with self.lock:
            self.db.close()

    def now(self):
        """A fresh stamp: local time, and later than every stamp before it."""
        with self.lock:
            self.last_stamp = max(stamp_of(local_timestamp(time.time())), self.last_stamp + 1)
            return self.last_stamp

    # Users: passwords are kept as salted hashes.
    def set_user(self, name, password):
        salt = os.urandom(16)
        digest = salt + hashlib.sha256(salt + password).digest()
        with self.lock:
            self.db.execute('insert or replace into "sync$users" values(?, ?)', (name, digest))

    def has_users(self):
        with self.lock:
            return self.db.execute('select 1 from "sync$users"').fetchone() is not None

    def check_password(self, name, password):
        with self.lock:
            row = self.db.execute('select password from "sync$users" where name=?', (name,))
            row = row.fetchone()
        if row is None:
            return False
        salt, digest = row[0][:16], row[0][16:]
        return hmac.compare_digest(hashlib.sha256(salt + password).digest(), digest)

    # Schemas.
    def remember_schema(self, payload):
        with self.lock:
            self.db.execute(
                'insert or ignore into "sync$schemas" values(?, ?)',
                (schema.digest(payload), payload),
            )

    def cached_schema(self, digest):
        with self.lock:
            row = self.db.execute('select payload from "sync$schemas" where digest=?', (digest,))
            row = row.fetchone()
            return row and row[0]

    def forget_schemas(self):
        with self.lock:
            self.db.execute('delete from "sync$schemas"')

    def define(self, tables):
        """Creates the tables that are new and adds the columns that are; ValueError for a table
        whose primary key differs from the one kept."""
        with self.lock:
            for table in tables:
                known = self.db.execute(
                    'select columns from "sync$tables" where name=?', (table.name,)
                ).fetchone()
                if known is None:
                    columns = [quote(c.name) for c in table.columns]
                    keys = ", ".join(quote(c.name) for c in table.keys)
                    self.db.execute(
                        f"create table if not exists {quote(table.name)}({', '.join(columns)}, "
                        f"{STAMP} integer, {DELETED} integer, {WRITER} blob, primary key({keys}))"
                    )
                    self.db.execute(f"create index if not exists {quote(b'sync$' + table.name)} "
                                    f"on {quote(table.name)}({STAMP})")  # fmt: skip
                else:
                    known = json.loads(known[0])
                    keys = [bytes.fromhex(c[0]) for c in known if c[2] & schema.PRIMARY_KEY]
                    if keys != [c.name for c in table.keys]:
                        raise ValueError(f"table {table.name!r} has another primary key here")
                    # The columns that the table has, which an older description of it (the
                    # first part of an upload from before a change of the table) may lack.
                    present = self.db.execute(f"pragma table_info({quote(table.name)})")
                    names = {row[1].casefold() for row in present}
                    for column in table.columns:
                        name = column.name.decode("utf-8", "surrogateescape").casefold()
                        if name not in names:
                            self.db.execute(
                                f"alter table {quote(table.name)} add column {quote(column.name)}"
                            )
                            names.add(name)
                self.db.execute(
                    'insert or replace into "sync$tables" values(?, ?)',
                    (table.name, _definition(table)),
                )

    def table(self, name):
        """The table as the store last learnt it, or None."""
        with self.lock:
            row = self.db.execute('select columns from "sync$tables" where name=?', (name,))
            row = row.fetchone()
        if row is None:
            return None
        columns = [Column(bytes.fromhex(n), d, f, i) for n, d, f, i in json.loads(row[0])]
        return Table(name, [], columns)

    # Progress.
    def progress(self, remote_id, subscription_id):
        with self.lock:
            row = self.db.execute(
                'select progress, generation, last_upload from "sync$progress" '
                "where remote_id=? and subscription_id=?",
                (remote_id, subscription_id),
            ).fetchone()
        return row

    def set_progress(self, remote_id, subscriptions, progress, upload_stamp=None):
        with self.lock:
            for subscription_id, publication in subscriptions:
                self.db.execute(
                    'insert into "sync$progress"(remote_id, subscription_id, publication, progress)'
                    " values(?, ?, ?, ?) on conflict do update set progress=excluded.progress",
                    (remote_id, subscription_id, publication, progress),
                )
                if upload_stamp is not None:
                    self.db.execute(
                        'update "sync$progress" set last_upload=? '
                        "where remote_id=? and subscription_id=?",
                        (upload_stamp, remote_id, subscription_id),
                    )

    def set_generation(self, remote_id, subscription_id, publication, generation):
        with self.lock:
            self.db.execute(
                'insert into "sync$progress"(remote_id, subscription_id, publication, generation)'
                " values(?, ?, ?, ?) on conflict do update set generation=excluded.generation",
                (remote_id, subscription_id, publication, generation),
            )

    # Rows.
    def apply(self, remote_id, tables, operations, stamp):
        """Applies decoded operations (per table, as schema.read_upload gives them); the count."""
        count = 0
        for table, table_operations in zip(tables, operations):
            columns = [quote(c.name) for c in table.row_columns]
            keys = [quote(c.name) for c in table.keys]
            where = " and ".join(f"{k}=?" for k in keys)
            upsert = (
                f"insert into {quote(table.name)}({', '.join(columns)}, {STAMP}, {DELETED}, "
                f"{WRITER}) values({', '.join('?' * (len(columns) + 3))}) on conflict do update "
                f"set {', '.join(f'{c}=excluded.{c}' for c in columns)}, {STAMP}=excluded.{STAMP}"
                f", {DELETED}=0, {WRITER}=excluded.{WRITER}"
            )
            delete = (
                f"update {quote(table.name)} set {DELETED}=1, {STAMP}=?, {WRITER}=? where {where}"
            )
            domains = [c.domain for c in table.row_columns]

            def sql(row):
                return [to_sql(d, v) for d, v in zip(domains, row)]

            for operation in table_operations:
                count += 1
                kind, row = operation[0], operation[-1]
                if kind == DELETE:
                    self.db.execute(delete, [stamp, remote_id, *sql(table.key_of(row))])
                    continue
                if kind != INSERT and table.key_of(operation[1]) != table.key_of(row):
                    self.db.execute(delete, [stamp, remote_id, *sql(table.key_of(operation[1]))])
                self.db.execute(upsert, [*sql(row), stamp, 0, remote_id])
        return count

    def changes(self, table, since, until):
        """(deleted, row) in row order of `table` for the rows changed in (since, until]."""
        columns = ", ".join(quote(c.name) for c in table.row_columns)
        live_only = "" if since else f" and {DELETED}=0"
        with self.lock:
            cursor = self.db.execute(
                f"select {DELETED}, {columns} from {quote(table.name)} "
                f"where {STAMP}>? and {STAMP}<=?{live_only} order by {STAMP}",
                (since, until),
            )
            rows = cursor.fetchall()
        domains = [c.domain for c in table.row_columns]
        for deleted, *values in rows:
            yield bool(deleted), [from_sql(d, v) for d, v in zip(domains, values)]

    def rows(self, name):
        """The live rows of a table as the store holds them (for tests and the demo)."""
        table = self.table(name)
        if table is None:
            return []
        return [row for deleted, row in self.changes(table, 0, 1 << 62) if not deleted]

    # Records of what the clients said.
    def note(self, what, *values):
        with self.lock:
            marks = ", ".join("?" * len(values))
            self.db.execute(f'insert into "sync${what}" values({marks})', values)

    def notes(self, what):
        with self.lock:
            return self.db.execute(f'select * from "sync${what}"').fetchall()

    def transaction(self):
        return _Transaction(self)


class _Transaction:
    def __init__(self, store):
        self.store = store

    def __enter__(self):
        self.store.lock.acquire()
        self.store.db.execute("begin immediate")
        return self.store

    def __exit__(self, kind, *_):
        try:
            self.store.db.execute("rollback" if kind else "commit")
        finally:
            self.store.lock.release()
