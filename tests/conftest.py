"""Fixtures for every Python test."""

import tempfile
from pathlib import Path

import pytest


@pytest.fixture
def tmp():
    """A fresh directory with a short path: several settings of the library cut long ones."""
    with tempfile.TemporaryDirectory(prefix="at", dir="/tmp") as directory:
        yield Path(directory)
