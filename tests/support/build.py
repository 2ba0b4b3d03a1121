"""Where the build under test is, and how to run its programs."""

import os
import subprocess
from pathlib import Path

SOURCE = Path(os.environ["ADMINTOOL_SOURCE"])
BUILD = Path(os.environ["ADMINTOOL_BUILD"])
STAGE = BUILD / "stage"
BIN = STAGE / "bin64"
LIB = STAGE / "lib64"
EXAMPLES = BUILD / "examples"
DRIVERS = BUILD / "drivers"

SANITIZE = os.environ.get("ADMINTOOL_SANITIZE", "")
# What a compiler needs in order to link a program against this build's libraries.
SANITIZER_FLAGS = [f"-fsanitize={SANITIZE}"] if SANITIZE else []


def run(*command, status=0, env=None, text=True, timeout=120, **options):
    """Runs a program and returns its CompletedProcess with the output captured.

    `env` is laid over the present environment, where None removes a variable. The exit status must
    be `status`; with None, any but a crash will do.
    """
    environment = {k: str(v) for k, v in {**os.environ, **(env or {})}.items() if v is not None}
    if "input" not in options:
        options.setdefault("stdin", subprocess.DEVNULL)
    if text:
        options.setdefault("errors", "surrogateescape")
    result = subprocess.run(
        command, env=environment, capture_output=True, timeout=timeout, **options
    )
    report = f"{command} ended with {result.returncode}\n{result.stdout}\n{result.stderr}"
    assert "Sanitizer:" not in report and "runtime error:" not in report, report
    assert result.returncode >= 0 if status is None else result.returncode == status, report
    return result


def write_fault_env(nth, program, mark=None, from_then_on=False):
    """The environment in which the nth file write of `program` finds the disk full.

    The file `mark` is created if that write is reached.
    """
    environment = {
        "LD_PRELOAD": str(DRIVERS / "libwrite_faults.so"),
        "FAIL_WRITE": f"{nth}+" if from_then_on else str(nth),
        "FAIL_WRITE_PROGRAM": Path(program).name,
    }
    if mark:
        environment["FAIL_WRITE_MARK"] = str(mark)
    return environment


def power_cut_env(nth, program):
    """The environment in which `program` loses its power at its nth sync of a file.

    Every write that no sync has covered by then is taken back, and the program ends.
    """
    return {
        "LD_PRELOAD": str(DRIVERS / "libpower_cut.so"),
        "POWER_CUT_AT_SYNC": str(nth),
        "POWER_CUT_PROGRAM": Path(program).name,
    }
