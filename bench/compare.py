"""Times programs for the benchmarks written in Python, and prints rows of the table."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from contextlib import nullcontext
from typing import NamedTuple


class Measure(NamedTuple):
    seconds: float
    peak_mib: float | None = None  # None where the memory was not measured
    watched_mib: float = 0  # the peak of the processes that `measure` was asked to watch


class PeakWatch:
    """Follows the peak memory (VmHWM) of processes that the command starts but does not wait
    for, such as a database server, while it runs. `find` lists their ids. The high-water mark
    only grows, so the last reading of each process, at most `interval` before it ends, is its
    peak but for what it allocated in that last moment."""

    def __init__(self, find, interval=0.01):
        self.find, self.interval = find, interval
        self.peaks = {}
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._follow, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.thread.join()

    def peak_mib(self):
        return max(self.peaks.values(), default=0) / 1024

    def reset(self):
        """Sets the high-water mark of each process that `find` lists back to its present size,
        for a process that outlives the commands timed: `read` then gives their peak."""
        for pid in self.find():
            try:
                with open(f"/proc/{pid}/clear_refs", "w") as marks:
                    marks.write("5\n")
            except OSError:
                pass
        self.peaks.clear()

    def read(self):
        found = self.find()
        assert found, "no process to read"
        for pid in found:
            self._read(pid)

    def _follow(self):
        alive = []
        while not self.stopping.wait(self.interval):
            # A scan of every process is dear, so it is made only while none is known to be alive.
            alive = [pid for pid in alive if self._read(pid)] or [
                pid for pid in self.find() if self._read(pid)]  # fmt: skip

    def _read(self, pid):
        try:
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        self.peaks[pid] = max(self.peaks.get(pid, 0), int(line.split()[1]))
                        return True
        except OSError:
            pass
        return False


def measure(command, rounds=3, before=None, watch=None, **options):
    """The best time and the peak memory of a command, which a string hands to the shell.

    `before` is called, untimed, ahead of each round. `watch` lists the ids of processes whose
    peak memory is wanted as well (see PeakWatch). `options` go to subprocess.run.
    """
    if isinstance(command, str):
        command = ["bash", "-o", "pipefail", "-c", command]
    options.setdefault("stdout", subprocess.DEVNULL)
    runs = []
    for _ in range(rounds):
        if before:
            before()
        # Through time(1), since a child of this process would inherit its peak memory.
        with tempfile.NamedTemporaryFile("r") as peak:
            with PeakWatch(watch) if watch else nullcontext() as watched:
                start = time.perf_counter()
                subprocess.run(["time", "-f%M", "-o", peak.name, *command], check=True, **options)
                seconds = time.perf_counter() - start
                # The watched processes may outlive the command by a little.
                deadline = time.monotonic() + 60
                while watch and watch() and time.monotonic() < deadline:
                    time.sleep(watched.interval)
            runs.append(Measure(seconds, int(peak.read()) / 1024,
                                watched.peak_mib() if watch else 0))
    return Measure(min(run.seconds for run in runs), max(run.peak_mib for run in runs),
                   max(run.watched_mib for run in runs))


def report(name, ours, peer_name, peer):
    """Prints one row from two Measures: the memory column is left empty if ours has none."""
    memory = "" if ours.peak_mib is None else f"{ours.peak_mib:5.0f} MiB"
    print(
        f"{name:<44} {ours.seconds:8.3f} s {peer.seconds:8.3f} s"
        f" {ours.seconds / peer.seconds:6.2f}x {memory:>9}  {peer_name}",
        flush=True,
    )


def report_memory(name, mib, note):
    """Prints a row of a memory figure alone, such as that of a server beside its client's."""
    print(f"{name:<44} {'':>10} {'':>10} {'':>7} {mib:5.0f} MiB  {note}", flush=True)


def setting(name, default, multiple=1):
    """The size that the environment variable `name` gives, a positive multiple of `multiple`, or
    `default`; ends the program with a message if it gives anything else."""
    text = os.environ.get(name, str(default))
    if not text.isdigit() or int(text) == 0 or int(text) % multiple:
        sys.exit(f"{name}={text}: give a positive multiple of {multiple:,}")
    return int(text)


def wait_for_exit(find, what="the database server"):
    """Waits until `find` lists no process, such as a server that stops once it is left alone."""
    deadline = time.monotonic() + 60
    while find():
        assert time.monotonic() < deadline, f"{what} does not stop"
        time.sleep(0.05)


def restore_folder(copy, folder):
    """Puts `folder` back as `copy` holds it, every file of it on disk, so that the first flush
    of the timed run does not write out the copy as well."""
    shutil.rmtree(folder)
    shutil.copytree(copy, folder)
    for path in [folder, *folder.rglob("*")]:
        descriptor = os.open(path, os.O_RDONLY)
        try:
            os.fsync(descriptor)
        finally:
            os.close(descriptor)
