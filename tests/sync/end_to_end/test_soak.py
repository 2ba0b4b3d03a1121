"""A short run of the synchronization soak (scripts/soak-sync runs it long): each way a run can
break off, in turn, and nothing lost or doubled at the end; and faults planted in the server
(a change lost or applied twice, rows never downloaded), which the soak must catch in the
round that shows them, naming the row."""

import pytest

from sync.end_to_end.planted import Plant
from sync.end_to_end.soak import MOMENTS, OWN_KEYS, soak


def test_runs_that_break_off_lose_and_double_nothing(tmp, servers):
    rounds, checked, met = soak(tmp, rounds=5, seed=7, cycle=True)
    assert rounds == 5 and checked > 0
    broken = {moment for moment in MOMENTS for name in met if name.startswith(moment + ": exit")}
    assert broken == set(MOMENTS), met
    assert met["rows checked on the server in the rounds"] > 0, met
    assert met["rows checked on the remotes in the rounds"] > 0, met


@pytest.mark.parametrize("kind", Plant.KINDS)
def test_a_fault_planted_in_the_server_is_caught(tmp, servers, kind):
    plant = Plant(kind, OWN_KEYS)
    with pytest.raises(AssertionError) as caught:
        soak(tmp, rounds=6, seed=7, cycle=True, plant=plant)
    assert plant.rows, "the fault never fired"
    assert any(repr(row) in str(caught.value) for row in plant.rows), caught.value
