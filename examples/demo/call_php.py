"""Plays a database server that has a procedure written in PHP, and calls it."""

from pathlib import Path

from peers.extenv_server import ExtenvServer

PROCEDURE = """
    [, $item, $quantity] = quendra_extenv_get_args('SIS', 2, true);
    return quendra_extenv_set_output([sprintf('%d x %s', $quantity, ucfirst($item)), $item, $quantity]);
"""

with ExtenvServer(Path.cwd()) as server:
    reply = server.call("run:" + PROCEDURE, "lantern", 3, None)
    assert reply.result == 0, reply.error
    print(reply.values[-1].decode())
