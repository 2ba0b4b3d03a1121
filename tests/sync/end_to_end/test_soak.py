"""A short run of the synchronization soak (scripts/soak-sync runs it long): each way a run can
break off, in turn, and nothing lost or doubled at the end."""

from sync.end_to_end.soak import MOMENTS, soak


def test_runs_that_break_off_lose_and_double_nothing(tmp, servers):
    rounds, checked, met = soak(tmp, rounds=5, seed=7, cycle=True)
    assert rounds == 5 and checked > 0
    broken = {moment for moment in MOMENTS for name in met if name.startswith(moment + ": exit")}
    assert broken == set(MOMENTS), met
