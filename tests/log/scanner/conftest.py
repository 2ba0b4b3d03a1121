import pytest
from support import scanning


@pytest.fixture
def scan(tmp):
    """Scans a built log as a single file. Rolled-back work is left out unless asked for."""

    def run(log, start=0, stop=-1, **settings):
        return scanning.scan(start, stop, logname=log.write(tmp / "a.log"), **settings)

    return run
