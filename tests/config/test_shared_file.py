"""The data-source file as other processes and other programs see it."""

import configparser
import fcntl
import subprocess
import time
from pathlib import Path

import pytest

from support.build import DRIVERS, run

DRIVER = DRIVERS / "config_driver"


def sections(path):
    parser = configparser.ConfigParser()
    parser.read(path)
    return {name: dict(parser[name]) for name in parser.sections()}


def wait_until_blocked(process):
    """Returns once the kernel lists the process as waiting for a file lock."""
    while not any(
        "->" in line and str(process.pid) in line.split()
        for line in Path("/proc/locks").read_text().splitlines()
    ):
        assert process.poll() is None, "it did not wait for the lock"
        time.sleep(0.01)


def test_odbcinst_reads_our_file_and_we_read_its(tmp):
    ini = tmp / "odbc.ini"
    env = {"ODBCINI": ini, "ODBCSYSINI": tmp, "HOME": tmp, "SQLCONNECT": None}
    run(DRIVER, "add", ini, "Ours", "Driver", "a.so", "UID", "ann", "LINKS", "tcpip(host=a;port=1)")
    shown = run("odbcinst", "-q", "-s", "-n", "Ours", env=env).stdout
    assert shown.split() == ["[Ours]", "Driver=a.so", "UID=ann", "LINKS=tcpip(host=a;port=1)"]

    (tmp / "template").write_text("[Theirs]\nDriver = b.so\nUserID = ben b\nServer = s\n")
    run("odbcinst", "-i", "-s", "-h", "-f", tmp / "template", env=env)
    completed = [run(DRIVER, "complete", f"DSN={n}", env=env).stdout for n in ("Theirs", "Ours")]
    assert completed == [
        "UID='ben b';ServerName=s;DataSourceName=Theirs",
        "UID=ann;DataSourceName=Ours;LINKS='tcpip(host=a;port=1)'",
    ]


def test_twenty_waiting_writers_all_keep_their_section(tmp):
    ini = tmp / "odbc.ini"
    with open(ini, "w") as holder:
        fcntl.lockf(holder, fcntl.LOCK_EX)
        writers = [subprocess.Popen([DRIVER, "add", ini, f"s{n}", "n", str(n)]) for n in range(20)]
        for writer in writers:
            wait_until_blocked(writer)
        holder.write("[first]\n")
    assert [writer.wait(120) for writer in writers] == [0] * 20
    assert sections(ini) == {"first": {}, **{f"s{n}": {"n": str(n)} for n in range(20)}}


@pytest.fixture
def locked(tmp):
    with open(tmp / "odbc.ini", "w") as holder:
        fcntl.lockf(holder, fcntl.LOCK_EX)
        print("[kept]", file=holder, flush=True)
        yield holder


def test_truncating_open_waits_before_it_empties_the_file(locked):
    path = Path(locked.name)
    process = subprocess.Popen([DRIVER, "truncate", path])
    wait_until_blocked(process)
    assert path.stat().st_size > 0
    locked.close()
    assert process.wait(120) == 0
    assert path.stat().st_size == 0


def test_retrying_open_gives_up_on_a_held_lock(locked):
    run(DRIVER, "retry", locked.name, "2", status=1)
    locked.close()
    run(DRIVER, "retry", locked.name, "2")
