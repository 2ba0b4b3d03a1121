"""Fixtures for every Python test."""

import tempfile
from pathlib import Path

import pytest

from support.database import Database, Servers


@pytest.fixture
def tmp():
    """A fresh directory with a short path: several settings of the library cut long ones."""
    with tempfile.TemporaryDirectory(prefix="at", dir="/tmp") as directory:
        yield Path(directory)


@pytest.fixture
def servers(monkeypatch):
    """Keeps the database servers that the test starts apart from those of other tests."""
    with tempfile.TemporaryDirectory(prefix="as", dir="/tmp") as directory:
        servers = Servers(directory)
        for name, value in servers.environment.items():
            monkeypatch.setenv(name, value)
        yield servers
        servers.finish()


@pytest.fixture
def database(tmp, servers):
    """A new, empty database in `tmp`."""
    return Database.create(tmp / "test.db")
