"""Our UUIDs as Python's uuid module reads them."""

import time
import uuid

import pytest
from support.build import DRIVERS, run

INTERVALS_BEFORE_1970 = 0x01B21DD213814000


# The second names the same zone for a machine that has no zone files.
@pytest.mark.parametrize("zone", ["Asia/Tokyo", "JST-9"])
def test_version_1_in_utc(zone):
    before = time.time()
    lines = run(DRIVERS / "os_probe", "uuids", "30000", env={"TZ": zone}).stdout.split()
    after = time.time()

    made = [uuid.UUID(line) for line in lines]
    assert [str(u) for u in made] == lines and len(set(made)) == 30000
    assert {(u.version, u.variant, u.node >> 47) for u in made} == {(1, uuid.RFC_4122, 1)}
    assert len({u.node for u in made}) == 1
    assert all(before - 0.001 <= (u.time - INTERVALS_BEFORE_1970) / 1e7 <= after + 0.001 for u in made)
