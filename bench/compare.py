"""Times programs for the benchmarks written in Python, and prints rows of the table."""

import subprocess
import tempfile
import time
from typing import NamedTuple


class Measure(NamedTuple):
    seconds: float
    peak_mib: float = 0


def measure(command, rounds=3, before=None, **options):
    """The best time and the peak memory of a command, which a string hands to the shell.

    `before` is called, untimed, ahead of each round. `options` go to subprocess.run.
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
            start = time.perf_counter()
            subprocess.run(["time", "-f%M", "-o", peak.name, *command], check=True, **options)
            runs.append(Measure(time.perf_counter() - start, int(peak.read()) / 1024))
    return Measure(min(run.seconds for run in runs), max(run.peak_mib for run in runs))


def report(name, ours, peer_name, peer):
    """Prints one row from two Measures."""
    print(
        f"{name:<44} {ours.seconds:8.3f} s {peer.seconds:8.3f} s"
        f" {ours.seconds / peer.seconds:6.2f}x {ours.peak_mib:5.0f} MiB  {peer_name}",
        flush=True,
    )
