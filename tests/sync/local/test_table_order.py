"""The table order against the standard library's topological sort, over random schemas."""

import graphlib
import random

import pytest
from support.build import DRIVERS, run


def schema(seed):
    """A random schema: synchronized and outside tables with foreign keys, no self references."""
    rng = random.Random(seed)
    count = rng.randint(1, 14)
    tids = rng.sample(range(1, 1000), count)
    outside = set(rng.sample(tids, rng.randint(0, count // 3)))
    synced = [tid for tid in tids if tid not in outside]
    # Mostly acyclic: keys point from later to earlier ids of a random rank; some seeds add a back
    # edge, which may close a cycle.
    rank = {tid: i for i, tid in enumerate(rng.sample(tids, count))}
    keys = set()
    for child in tids:
        for parent in tids:
            if rank[parent] < rank[child] and rng.random() < 0.3:
                keys.add((child, parent))
    if count > 1 and seed % 4 == 0:
        child, parent = rng.sample(tids, 2)
        keys.add((child, parent))
    return synced, sorted(outside), sorted(keys)


def reachable(synced, keys):
    """The tables that the synchronized ones reach through foreign keys, themselves included."""
    parents = {}
    for child, parent in keys:
        parents.setdefault(child, []).append(parent)
    seen, pending = set(synced), list(synced)
    while pending:
        for parent in parents.get(pending.pop(), []):
            if parent not in seen:
                seen.add(parent)
                pending.append(parent)
    return seen, parents


def sort_with_driver(synced, outside, keys):
    lines = [f"sync {tid}" for tid in synced] + [f"outside {tid}" for tid in outside]
    lines += [f"fk {child} {parent}" for child, parent in keys]
    result = run(DRIVERS / "table_order", input="\n".join(lines) + "\n")
    return result.stdout.split(), result.stderr.split()


@pytest.mark.parametrize("seed", range(60))
def test_order_agrees_with_graphlib(seed):
    synced, outside, keys = schema(seed)
    seen, parents = reachable(synced, keys)
    graph = {tid: [p for p in parents.get(tid, []) if p in seen] for tid in seen}
    words, messages = sort_with_driver(synced, outside, keys)
    try:
        expected = list(graphlib.TopologicalSorter(graph).static_order())
    except graphlib.CycleError:
        assert words == ["cycle"]
        assert messages[:2] == ["1398", "1399"] and set(messages[2:]) == {"1416"}
        return
    assert words[0] == "ok" and not messages
    order = [int(word) for word in words[1:]]
    assert sorted(order) == sorted(synced)
    # Every synchronized table comes after each one it reaches, also through outside tables.
    place = {tid: i for i, tid in enumerate(order)}
    position = {tid: i for i, tid in enumerate(expected)}
    for child in synced:
        below, _ = reachable([child], [(c, p) for c, p in keys if c in seen])
        for parent in below - {child}:
            if parent in place:
                assert place[parent] < place[child], (parent, child)
                assert position[parent] < position[child]
    # The order is by depth (the longest path of keys), and among equals the later-added first.
    depth = {}
    for tid in expected:
        depth[tid] = 1 + max((depth[p] for p in graph[tid]), default=-1)
    added = {tid: i for i, tid in enumerate(synced)}
    assert order == sorted(synced, key=lambda tid: (depth[tid], -added[tid]))


def test_unknown_parent_and_unreadable_line():
    words, messages = sort_with_driver([1, 2], [], [(1, 5)])
    assert words == ["missing"] and messages == ["1144"]
    result = run(DRIVERS / "table_order", input="fk 1\n", status=2)
    assert "cannot read" in result.stderr
