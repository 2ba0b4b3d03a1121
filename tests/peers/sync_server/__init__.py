"""The synchronization test server, written from docs/sync-protocol.md alone.

    switches = Switches(faults=[Fault.parse("END_ACTIONS,delay,seconds=3")])
    with SyncServer(tmp / "consolidated.db", switches) as server:
        ... connect to 127.0.0.1:server.port ...

`python3 -m peers.sync_server --help` runs it as a program.
"""

from peers.sync_server.server import Fault, Switches, SyncServer

__all__ = ["Fault", "Switches", "SyncServer"]
