"""Real databases for tests, reached through examples/run_sql.

    def test_something(database):
        database.run("create table t(k int primary key); insert into t values (1)")
        assert database.run("select k, null from t") == [("1", None)]

The fixtures are in conftest.py. Values are texts: None for NULL, "0x..." for binary ones.
"""

import os
import re
import signal
import subprocess
from pathlib import Path

from support.build import EXAMPLES

RUN_SQL = EXAMPLES / "run_sql"
PASSWORD = "secret"


class SqlError(Exception):
    def __init__(self, code, message):
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message


def quote(text):
    """The text as an SQL string literal."""
    return "'" + str(text).replace("\\", "\\\\").replace("'", "''").replace("\n", "\\x0a") + "'"


def _unescape(field):
    if field == "\\N":
        return None
    return re.sub(r"\\(x..|\\)", lambda m: chr(int(m[1][1:], 16)) if m[1][1:] else "\\", field)


class Connection:
    """One connection, in a process of its own. Closing it rolls back."""

    def __init__(self, parameters, **options):
        self.process = subprocess.Popen(
            [RUN_SQL, "--status", parameters],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            encoding="utf-8",
            errors="surrogateescape",
            **options,
        )
        try:
            self.receive()
        except SqlError:
            self.close()
            raise

    def send(self, sql):
        """Starts a batch without waiting for it."""
        self.process.stdin.write(sql + "\ngo\n")
        self.process.stdin.flush()

    def receive(self):
        """The result sets of the batch that was sent, each a list of rows."""
        results = []
        for line in self.process.stdout:
            line = line.removesuffix("\n")
            if line.startswith("\\c "):
                results.append([])
            elif line.startswith("\\s "):
                _, code, message = line.split(" ", 2)
                if code != "0":
                    raise SqlError(int(code), _unescape(message))
                return results
            else:
                results[-1].append(tuple(map(_unescape, line.split("\t"))))
        raise AssertionError(f"run_sql ended with {self.process.wait()}")

    def results(self, sql):
        self.send(sql)
        return self.receive()

    def run(self, sql):
        """The rows of the last result set, or None if there is none. "go" lines split batches."""
        batches = re.split(r"(?im)^[ \t]*go[ \t]*$", sql)
        results = [rows for batch in batches for rows in self.results(batch)]
        return results[-1] if results else None

    def value(self, sql):
        ((value,),) = self.run(sql)
        return value

    def code(self, sql):
        """The SQL code of a failure, else 0."""
        try:
            self.run(sql)
        except SqlError as error:
            return error.code
        return 0

    def close(self):
        if self.process.returncode is None:
            self.process.communicate(timeout=120)

    def kill(self):
        self.process.kill()
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class Database:
    """A database file. Its server runs only while there is a connection."""

    def __init__(self, path, parameters=""):
        self.path = Path(path)
        self.parameters = f"DBF={self.path};UID=DBA;PWD={PASSWORD};{parameters}".rstrip(";")

    @classmethod
    def create(cls, path, clauses="", parameters="", server="ruvez16"):
        """`clauses` go into CREATE DATABASE, and `parameters` into every connection string."""
        utility = f"DBN=utility_db;UID=DBA;PWD=utility;START={server} -su utility"
        with Connection(utility) as connection:
            connection.run(f"create database {quote(path)} dba password '{PASSWORD}' {clauses}")
        return cls(path, parameters if server == "ruvez16" else f"START={server};{parameters}")

    def connect(self, parameters="", **options):
        return Connection(f"{self.parameters};{parameters}", **options)

    def run(self, sql):
        """As Connection.run, on a connection of its own, and committed."""
        with self.connect() as connection:
            rows = connection.run(sql)
            connection.run("commit")
            return rows

    def value(self, sql):
        ((value,),) = self.run(sql)
        return value


class Servers:
    """The servers that are started while VQTMP16 is `directory`, apart from all others."""

    def __init__(self, directory):
        self.directory = Path(directory)
        # A server has no standard error on which a sanitizer could report.
        log = f"log_path={self.directory}/sanitizer"
        self.environment = {"VQTMP16": str(directory)} | {
            name: f"{os.environ.get(name, '')}:{log}"
            for name in ("ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS")
        }

    def sockets(self):
        return sorted(self.directory.glob(".quendra16-*/*"))

    def processes(self):
        """The process ids of those that are running."""
        found = []
        for process in Path("/proc").glob("[0-9]*"):
            try:
                variables = (process / "environ").read_bytes().split(b"\0")
                is_server = (process / "exe").resolve().name == "ruvez16"
            except OSError:
                continue
            if is_server and f"VQTMP16={self.directory}".encode() in variables:
                found.append(int(process.name))
        return found

    def finish(self):
        """Kills those that are left, and fails if a sanitizer has spoken."""
        for process in self.processes() if self.sockets() else []:
            try:
                os.kill(process, signal.SIGKILL)
            except ProcessLookupError:
                pass
        reports = [path.read_text() for path in self.directory.glob("sanitizer.*")]
        assert not reports, "\n".join(reports)
