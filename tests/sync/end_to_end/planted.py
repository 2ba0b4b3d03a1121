"""Faults planted in the synchronization test server, which the soak must catch."""

import collections
import threading

from peers.sync_server.schema import DELETE, INSERT
from peers.sync_server.session import Session
from peers.sync_server.store import WRITER


class Plant:
    """A fault planted in the test server, to show that the soak catches it. "lose": the rows of
    one key are left out of an upload; "double": the insert of a row that a later upload deleted is
    applied again with the upload after that; "unsent": the rows of the first remote's own range are
    left out of the downloads to the other remotes. `rows` names the rows that the fault hit."""

    KINDS = ("lose", "double", "unsent")

    def __init__(self, kind, own_keys):
        """Keys from `own_keys` on belong each to one remote; the first remote's end at twice it."""
        assert kind in self.KINDS, kind
        self.kind, self.own_keys, self.rows = kind, own_keys, set()
        self.inserts = {}  # key -> insert, of the rows that the uploads inserted
        self.again = None  # (key, insert) of a row deleted since
        self.downloading = threading.local()  # .remote: the remote id that a download is for
        self.installed = []

    def install(self, store):
        apply, changes, body = store.apply, store.changes, Session.download_body

        def planted_apply(remote_id, tables, operations, stamp):
            at = next((i for i, t in enumerate(tables) if t.name == b"every"), None)
            if not self.rows and at is not None:
                operations = list(operations)
                operations[at] = getattr(self, self.kind)(tables[at], operations[at])
            return apply(remote_id, tables, operations, stamp)

        def planted_body(session, until):
            self.downloading.remote = session.remote_id
            try:
                return body(session, until)
            finally:
                self.downloading.remote = None

        def planted_changes(table, since, until):
            remote = getattr(self.downloading, "remote", None)
            for deleted, row in changes(table, since, until):
                key = ("every", str(row[0]))
                mine = table.name == b"every" and self.own_keys <= row[0] < 2 * self.own_keys
                if mine and not deleted and writer(row[0]) != remote:
                    self.rows.add(key)
                    continue
                yield deleted, row

        def writer(key):
            with store.lock:
                found = store.db.execute(f"select {WRITER} from every where id = ?", (key,))
                return found.fetchone()[0]

        if self.kind == "unsent":
            store.changes, Session.download_body = planted_changes, planted_body
            self.installed.append(lambda: setattr(Session, "download_body", body))
        else:
            store.apply = planted_apply

    def remove(self):
        while self.installed:
            self.installed.pop()()

    @staticmethod
    def keys(table, operation):
        return {("every", str(table.key_of(row)[0])) for row in operation[1:]}

    def own(self, table, operation):
        """The key of an operation that keeps its key, in a remote's own range; else None."""
        keys = self.keys(table, operation)
        if len(keys) == 1 and int((key := keys.pop())[1]) >= self.own_keys:
            return key
        return None

    def lose(self, table, operations):
        """Leaves out every operation on a row that the upload leaves in place."""
        kinds, moved = collections.defaultdict(set), set()
        for operation in operations:
            if key := self.own(table, operation):
                kinds[key].add(operation[0])
            else:
                moved |= self.keys(table, operation)
        kept = sorted(key for key in kinds.keys() - moved if DELETE not in kinds[key])
        if not kept:
            return operations
        self.rows.add(kept[0])
        return [o for o in operations if kept[0] not in self.keys(table, o)]

    def double(self, table, operations):
        if self.again:
            key, insert = self.again
            self.rows.add(key)
            return [*operations, insert]
        for operation in operations:
            key = self.own(table, operation)
            if operation[0] == INSERT and key:
                self.inserts[key] = operation
            elif operation[0] == DELETE and key in self.inserts:
                self.again = (key, self.inserts[key])
        return operations
