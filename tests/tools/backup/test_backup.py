"""Backups of a database that is in use, made and restored with the example programs."""

import re
import shutil
import signal
import subprocess
import threading
import time
from contextlib import contextmanager

import pytest

from support.build import EXAMPLES, run
from support.database import PASSWORD, Database

ACCOUNTS = 50
KEY = "a key for the test"


def create_bank(directory, *options, parameters=""):
    directory.mkdir()
    path = directory / "bank.db"
    run(EXAMPLES / "create", "-t", "bank.log", "-w", PASSWORD, *options, path)
    bank = Database(path, parameters)
    bank.run(
        "create table account(id int primary key, balance int, notes long varchar);"
        "create table transfer(id int primary key);"
        + "".join(f"insert into account values ({i}, 100, null);" for i in range(ACCOUNTS))
        + "update account set notes = repeat('confidential', 5000)"
    )
    return bank


class Teller(threading.Thread):
    """Commits transfers, numbered from 1, through a process of its own."""

    def __init__(self, connection):
        super().__init__()
        self.connection, self.committed, self.stop = connection, 0, threading.Event()

    def run(self):
        while not self.stop.is_set():
            n = self.committed + 1
            self.connection.run(
                f"update account set balance = balance - {n} where id = {n % ACCOUNTS};"
                f"update account set balance = balance + {n} where id = {n * 7 % ACCOUNTS};"
                f"insert into transfer values ({n}); commit"
            )
            self.committed = n

    def await_more(self):
        target = self.committed + 5
        wait_until(lambda: self.committed >= target)


def wait_until(condition):
    deadline = time.monotonic() + 120
    while not condition():
        assert time.monotonic() < deadline
        time.sleep(0.01)


@contextmanager
def busy(bank):
    with bank.connect() as connection:
        teller = Teller(connection)
        teller.start()
        try:
            teller.await_more()
            yield teller
        finally:
            teller.stop.set()
            teller.join()


def transfers_in(tmp, directory):
    """The numbers of the transfers in a translation of the logs in a directory."""
    script = tmp / "translated.sql"
    script.unlink(missing_ok=True)
    run(EXAMPLES / "translate_log", "--logs", directory, script)
    found = re.findall(r'INSERT INTO \S*transfer\W[^V]*VALUES\s*\((\d+)\)', script.read_text())
    return [int(number) for number in found]


@pytest.mark.parametrize("form", [[], ["-s"]], ids=["client", "server"])
@pytest.mark.parametrize("encrypted", [False, True])
def test_a_copy_taken_under_load_stands_alone_and_balances(tmp, servers, form, encrypted):
    parameters = f"DBKEY={KEY}" if encrypted else ""
    bank = create_bank(tmp / "live", *(["-k", KEY] if encrypted else []), parameters=parameters)
    with busy(bank) as teller:
        before = teller.committed
        run(EXAMPLES / "backup", "-y", *form, bank.parameters, tmp / "copy")
        teller.await_more()
    shutil.rmtree(tmp / "live")

    copy = Database(tmp / "copy" / "bank.db", parameters)
    assert (b"confidential" not in copy.path.read_bytes()) == encrypted
    run(EXAMPLES / "validate", copy.parameters)
    assert copy.value("select sum(balance) from account") == str(100 * ACCOUNTS)
    ((count, last),) = copy.run("select count(*), max(id) from transfer")
    assert count == last and before <= int(count) < teller.committed
    copy.run("insert into transfer values (-1)")
    assert str(tmp / "copy" / "bank.log") in run(EXAMPLES / "info", "-u", copy.parameters).stdout


def test_the_chain_of_log_copies_holds_every_commit_once(tmp, servers):
    bank = create_bank(tmp / "live")
    with busy(bank) as teller:
        for options in ["-r"], ["-r", "-s"], ["-x"], ["-x"]:
            run(EXAMPLES / "backup", "-tny", *options, bank.parameters, tmp / "chain")
            teller.await_more()
    run(EXAMPLES / "backup", "-ty", bank.parameters, tmp / "chain")

    logs = sorted((tmp / "chain").iterdir())
    assert len(logs) == 5
    assert transfers_in(tmp, tmp / "chain") == list(range(1, teller.committed + 1))


@pytest.mark.parametrize("ending, status", [("server", 0), ("interrupt", 5)])
def test_a_live_backup_follows_the_log_across_a_rename(tmp, servers, ending, status):
    bank = create_bank(tmp / "live")
    copy = tmp / "hot" / "copy.log"
    with bank.connect() as connection:

        def commit_and_await(number):
            connection.run(
                f"insert into transfer values ({number});"
                f"update account set notes = 'mark {number}' where id = 0; commit"
            )
            wait_until(lambda: f"mark {number}".encode() in contents(copy))

        command = [EXAMPLES / "backup", "-yql", "copy.log", bank.parameters, tmp / "hot"]
        with subprocess.Popen(command, stdout=subprocess.PIPE, text=True) as live:
            try:
                commit_and_await(1)
                run(EXAMPLES / "backup", "-trny", bank.parameters, tmp / "hot")
                commit_and_await(2)
                commit_and_await(3)
                if ending == "interrupt":
                    live.send_signal(signal.SIGINT)
                else:
                    servers.finish()
                assert "new transaction log" in live.communicate(timeout=120)[0]
            finally:
                live.kill()
    assert live.returncode == status
    assert transfers_in(tmp, tmp / "hot") == [1, 2, 3]


def contents(path):
    try:
        return path.read_bytes()
    except FileNotFoundError:
        return b""
