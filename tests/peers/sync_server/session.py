"""What the server answers: one Session per connection turns each command into its responses.

`answer(message)` gives a list of outputs, each either a Reply (a response id and its payload,
sent under the command's handle unless the reply names another) or raw chunk bytes (a resumed
download). The connection (server.py) frames, sends, delays and cuts.
"""

import os
import sqlite3
from dataclasses import dataclass

from peers.sync_server import schema
from peers.sync_server.store import stamp_of, timestamp_of
from peers.sync_server.wire import (
    NO_VALUE,
    Build,
    Cmd,
    ProtocolError,
    Resp,
    chunk_header,
    name_of,
)

SERVER_VERSION = (16, 0, 0)
SERVER_BUILD = 428
AHEAD_OK, BEHIND_OK, HAS_VALUES = 2, 4, 1
ACCEPTED, EXPIRES_SOON, INVALID_LOGIN = 1, 2, 4
# Commands that still get OK after a failure: the client closes the conversation with them.
CLOSING = {Cmd.END_ACTIONS, Cmd.FLUSH, Cmd.ACK_DOWNLOAD, Cmd.NACK_DOWNLOAD,
           Cmd.UPLOAD_ERROR_LOG, Cmd.GOODBYE}  # fmt: skip


@dataclass
class Reply:
    response: int
    payload: bytes = b""
    handle: int | None = None


OK = Reply(Resp.OK)


class Failure(Exception):
    """Ends the command with ERROR and the session in its failed state."""

    def __init__(self, code, text):
        super().__init__(text)
        self.code, self.text = code, text


@dataclass
class Restart:
    """A download as it was sent, kept by reconnect id for a client that lost part of it."""

    handle: int
    chunks: list
    later: list  # handles of the FLUSH, END_ACTIONS and FLUSH that followed


class Session:
    def __init__(self, server):
        self.server, self.store, self.switches = server, server.store, server.switches
        self.new_synchronization()

    def new_synchronization(self):
        self.user = self.remote_id = self.password = self.new_password = None
        self.script_version = b""
        self.auth_parms = []
        self.subs, self.check_subs, self.ldts = [], [], []
        self.flags = self.sub_values = None
        self.check_values = []
        self.tables = None
        self.need_schema, self.held_data = False, None
        self.transactions, self.open_transaction = [], None
        self.failed = self.unsupported = self.logged_in = False
        self.reconnect_id = None

    # The one entry point.
    def answer(self, message):
        try:
            return self.dispatch(message.ident, message)
        except ProtocolError as error:
            self.failed = True
            return [error_reply(-1, f"unreadable {name_of(Cmd, message.ident)}: {error}")]
        except Failure as failure:
            self.failed = True
            return [error_reply(failure.code, failure.text)]
        except sqlite3.Error as error:
            self.failed = True
            return [error_reply(-1, f"the consolidated database refuses: {error}")]

    def dispatch(self, command, message):
        if command == Cmd.ABORT:
            return []
        if command == Cmd.RESTART_CONNECTION:
            return self.restart_connection(message.fields())
        if command == Cmd.HELLO3:
            return [self.hello(message.fields())]
        if self.unsupported:
            return [Reply(Resp.UNSUPPORTED_VERSION)]
        if self.need_schema and command != Cmd.ROWPACK_FORMAT:
            if command == Cmd.ROWPACK_TABLE_DATA:
                self.held_data = message.payload
            return [Reply(Resp.NO_SCHEMA)]
        if self.failed and command not in CLOSING:
            return [Reply(Resp.BAD_STATE)]
        handler = HANDLERS.get(command)
        return handler(self, message.fields()) if handler else [OK]

    # The handshake.
    def hello(self, fields):
        self.new_synchronization()
        bits = fields.u64()
        fields.take(6)  # 2, the client's version (three bytes) and its build
        fields.vsmallstr()  # the database's character set
        fields.u32()  # service bits
        probe = fields.byte() == 10
        with self.server.fault_lock:
            self.server.hellos.append((bits, probe))
        # Bits in use must all be supported, and those required must be among them.
        supported, required = self.switches.supported_bits, self.switches.required_bits
        self.unsupported = not probe and bool(bits & ~supported or required & ~bits)
        build = Build().u64(supported).u64(self.switches.required_bits)
        build.raw(bytes(SERVER_VERSION)).u16(SERVER_BUILD).u32(0)
        return Reply(Resp.SERV_INFO2, build.bytes())

    def set_timeout(self, fields):
        asked = fields.u16()
        given = asked if self.switches.timeout is None else self.switches.timeout
        return [Reply(Resp.TIMEOUT, Build().u16(given).bytes())]

    def user_info(self, fields):
        self.user, self.script_version = fields.smallstr(), fields.smallstr()
        self.remote_id, self.password = fields.smallstr(), fields.password()
        return [OK]

    def change_pass(self, fields):
        self.new_password = fields.password()
        return [OK]

    def set_auth_parms(self, fields):
        self.auth_parms = []
        while fields.more():
            self.auth_parms.append(fields.password())
        return [OK]

    def subs(self, fields):
        self.subs = [(fields.u32(), fields.smallstr()) for _ in range(fields.u16())]
        self.check_subs = []
        while fields.more():
            self.check_subs.append((fields.u32(), fields.smallstr()))
        return [OK]

    def subs_progress(self, fields):
        self.flags = fields.byte()
        self.sub_values = [fields.u64() for _ in self.subs] if self.flags & HAS_VALUES else None
        self.check_values = [fields.u64() for _ in self.check_subs]
        fields.end()
        return [OK]

    def explicit_subs_ldt(self, fields):
        self.ldts = [fields.timestamp() for _ in self.subs]
        return [OK]

    # The login and the progress check.
    def login_status(self):
        if self.switches.auth_status is not None:
            return self.switches.auth_status
        if self.user is None:
            return INVALID_LOGIN
        if not self.store.has_users():  # anyone may synchronize
            return ACCEPTED
        # A client that lost the answer to a password change sends the change again, while the new
        # password is already in force.
        if self.store.check_password(self.user, self.password):
            return ACCEPTED
        changed = self.new_password is not None
        if changed and self.store.check_password(self.user, self.new_password):
            return ACCEPTED
        return INVALID_LOGIN

    def auth_reply(self, status):
        if self.switches.auth2 is None:
            return Reply(Resp.AUTH, Build().u16(status).u16(0).bytes())
        value, info = self.switches.auth2
        return Reply(Resp.AUTH2, Build().u16(status).u32(value).string(info).bytes())

    def log_in(self):
        """The AUTH reply of a rejected login, or None."""
        status = self.login_status()
        if status not in (ACCEPTED, EXPIRES_SOON):
            return self.auth_reply(status)
        if not self.logged_in and self.new_password is not None:
            self.store.set_user(self.user, self.new_password)
        self.logged_in = True
        if self.auth_parms:
            for position, value in enumerate(self.auth_parms):
                self.store.note("auth_parms", self.remote_id, position, value)
        return None

    def kept_progress(self, subscriptions):
        out = []
        for subscription_id, _ in subscriptions:
            row = self.store.progress(self.remote_id, subscription_id)
            out.append(NO_VALUE if row is None or row[0] is None else row[0])
        return out

    def mismatch(self):
        """The SUB_MISMATCH reply when the client's progress cannot be accepted, else None.

        An accepted value that differs becomes the server's.
        """
        if self.flags is None:
            return None
        kept_subs, kept_checks = self.kept_progress(self.subs), self.kept_progress(self.check_subs)
        pairs = list(zip(self.check_subs, self.check_values, kept_checks))
        if self.sub_values is not None:
            pairs = list(zip(self.subs, self.sub_values, kept_subs)) + pairs
        adopt = []
        for subscription, client, kept in pairs:
            if kept == NO_VALUE or client in (kept, NO_VALUE):
                continue
            if not self.flags & (AHEAD_OK if client > kept else BEHIND_OK):
                build = Build()
                for value in (kept_subs if self.sub_values is not None else []) + kept_checks:
                    build.u64(value)
                return Reply(Resp.SUB_MISMATCH, build.bytes())
            adopt.append((subscription, client))
        for subscription, client in adopt:
            self.store.set_progress(self.remote_id, [subscription], client)
        return None

    def check_sub_offsets(self, fields):
        if rejected := self.log_in():
            self.failed = True
            return [rejected]
        return [self.mismatch() or OK]

    def start_actions(self, fields):
        if rejected := self.log_in():
            self.failed = True
            return [rejected]
        if mismatch := self.mismatch():
            self.failed = True
            return [mismatch]
        return [self.auth_reply(self.login_status())]

    # The schema.
    def rowpack_format(self, fields):
        fields.byte()
        self.timestamp_precision = fields.u16()
        self.need_schema = False
        return [OK]

    def take_tables(self, payload):
        tables = schema.parse_tables(payload, len(self.subs))
        try:
            self.store.define(tables)
        except ValueError as error:
            raise Failure(-1, str(error)) from None
        self.tables = tables

    def tables_command(self, fields):
        payload = fields.rest()
        self.take_tables(payload)
        self.store.remember_schema(payload)
        return [OK]

    def schema_digest(self, fields):
        digest = fields.take(16)
        payload = self.store.cached_schema(digest) if self.switches.schema_cache else None
        if payload is None:
            self.need_schema = True
            return [Reply(Resp.NO_SCHEMA)]
        self.take_tables(payload)
        return [OK]

    # The upload.
    def start_transaction(self, fields):
        self.open_transaction = []
        return [OK]

    def table_data(self, payload):
        if self.tables is None:
            raise Failure(-1, "table data before the tables")
        if self.open_transaction is None:
            raise Failure(-1, "table data outside a transaction")
        self.open_transaction.append(schema.read_upload(self.tables, payload))

    def rowpack_table_data(self, fields):
        self.table_data(fields.rest())
        return [OK]

    def cached_table_data(self, fields):
        if self.held_data is None:
            raise Failure(-1, "no table data is held")
        data, self.held_data = self.held_data, None
        self.table_data(data)
        return [OK]

    def end_transaction(self, fields):
        if self.open_transaction is None:
            raise Failure(-1, "END_TRANSACTION without START_TRANSACTION")
        self.transactions.append((self.open_transaction, fields.u64()))
        self.open_transaction = None
        return [OK]

    def generations(self):
        out = []
        for subscription_id, publication in self.subs:
            forced = self.switches.generations.get(publication.decode(errors="replace"))
            row = self.store.progress(self.remote_id, subscription_id)
            out.append(forced if forced is not None else row[1] if row else 1)
        return out

    def do_apply_upload(self, fields):
        if not self.logged_in:
            raise Failure(-1, "upload before the login")
        with self.store.transaction() as store:
            if mismatch := self.mismatch():
                self.failed = True
                return [mismatch]
            stamp, rows = store.now(), 0
            for table_data, _ in self.transactions:
                for operations in table_data:
                    rows += store.apply(self.remote_id, self.tables, operations, stamp)
            if self.transactions:
                offset = self.transactions[-1][1]
                store.set_progress(self.remote_id, self.subs, offset, stamp)
                store.note("uploads", self.remote_id, self.user, rows, offset, stamp)
            self.transactions = []
        build = Build().byte(0).timestamp(timestamp_of(stamp)).u16(len(self.subs))
        for generation in self.generations():
            build.i32(generation)
        return [Reply(Resp.UPLOAD, build.bytes())]

    # The download.
    def reconnect_id_command(self, fields):
        self.reconnect_id = os.urandom(16)
        return [Reply(Resp.RECONNECT_ID, Build().smallstr(self.reconnect_id).bytes())]

    def download_file_info(self, fields):
        last_download = min(self.ldts, default=(0, 0))
        last_upload = max(
            (row[2] for s, _ in self.subs if (row := self.store.progress(self.remote_id, s))),
            default=0,
        )
        build = Build().timestamp(last_download).timestamp(timestamp_of(last_upload))
        build.u16(len(self.subs))
        for generation in self.generations():
            build.i32(generation)
        return [Reply(Resp.DOWNLOAD_FILE_INFO, build.bytes())]

    def download_body(self, until):
        body, count, largest = bytearray(), 0, 0
        since = [stamp_of(ldt) for ldt in self.ldts] + [0] * (len(self.subs) - len(self.ldts))
        for table in self.tables or []:
            holders = [since[i] for i, member in enumerate(table.members) if member]
            if holders:
                for deleted, row in self.store.changes(table, min(holders), until):
                    if deleted:
                        record = schema.delete_record(table, table.key_of(row))
                    else:
                        record = schema.upsert_record(table, row)
                    body += record
                    count += 1
                    largest = max(largest, len(record))
            body.append(0)
        return body, count, largest

    def do_generate_download(self, fields):
        fields.byte()  # whether ACK_DOWNLOAD or NACK_DOWNLOAD will follow
        if self.tables is None:
            raise Failure(-1, "a download before the tables")
        until = self.store.now()
        body, count, largest = self.download_body(until)
        build = Build().timestamp(timestamp_of(until)).u32(largest).u64(count).raw(body)
        return [Reply(Resp.ROWPACK_DOWNLOAD, build.bytes())]

    def keep_for_restart(self, handle, sent_chunks, later):
        """Called by the connection with the chunks it sends for a download.

        `later` fills, as they arrive, with the handles of the FLUSH, END_ACTIONS and FLUSH that
        follow it.
        """
        if self.reconnect_id is not None:
            # A client resumes only its last download: the one before is let go, or a long run
            # would hold every download that it sent.
            restarts = self.server.restarts
            restarts.pop(self.server.last_restart.get(self.remote_id), None)
            restarts[self.reconnect_id] = Restart(handle, sent_chunks, later)
            self.server.last_restart[self.remote_id] = self.reconnect_id

    def restart_connection(self, fields):
        reconnect_id = fields.smallstr()
        handle, index, received = fields.u16(), fields.u32(), fields.u16()
        restart = self.server.restarts.get(reconnect_id)
        if restart is None or len(restart.later) != 3:
            return [error_reply(-1, "unknown reconnect id")]
        if handle != restart.handle or index >= len(restart.chunks):
            return [error_reply(-1, f"no chunk {index} under handle {handle}")]
        self.server.resumed.append((index, received))
        build = Build().u16(restart.later[-1]).u32(self.switches.restart_value)
        out = [Reply(Resp.RESTART, build.bytes())]
        out.append(resumed_chunk(restart.chunks[index], received))
        out += restart.chunks[index + 1 :]
        out += [Reply(Resp.OK, handle=later) for later in restart.later]
        return out

    # The end.
    def ack_download(self, fields):
        self.store.note("acks", self.remote_id, "ACK", 0, self.store.now())
        return [OK]

    def nack_download(self, fields):
        self.store.note("acks", self.remote_id, "NACK", fields.i32(), self.store.now())
        return [OK]

    def upload_error_log(self, fields):
        charset = fields.u32()
        self.store.note("error_logs", self.remote_id, charset, fields.string())
        return [OK]


def resumed_chunk(chunk, received):
    """The chunk again with only the bytes after `received` (counted after the length field)."""
    head = 5 if chunk[4] & 1 else 7
    payload = chunk[2 + head :]
    rest = b"" if received == 0xFFFF else payload[max(0, received - head) :]
    handle, flags = int.from_bytes(chunk[2:4], "little"), chunk[4]
    ident = int.from_bytes(chunk[5 : 2 + head], "little")
    return chunk_header(head + len(rest), handle, flags, ident) + rest


def error_reply(code, text):
    return Reply(Resp.ERROR, Build().i32(code).smallstr(text.encode()[:1000]).bytes())


def warning_reply(code, text):
    return Reply(Resp.WARNING, Build().i32(code).smallstr(text.encode()[:1000]).bytes())


HANDLERS = {
    Cmd.SET_TIMEOUT: Session.set_timeout,
    Cmd.USER_INFO: Session.user_info,
    Cmd.CHANGE_PASS: Session.change_pass,
    Cmd.SET_AUTH_PARMS: Session.set_auth_parms,
    Cmd.SUBS: Session.subs,
    Cmd.SUBS_PROGRESS: Session.subs_progress,
    Cmd.CHECK_SUB_OFFSETS: Session.check_sub_offsets,
    Cmd.EXPLICIT_SUBS_LDT: Session.explicit_subs_ldt,
    Cmd.ROWPACK_FORMAT: Session.rowpack_format,
    Cmd.TABLES: Session.tables_command,
    Cmd.SCHEMA_DIGEST: Session.schema_digest,
    Cmd.START_TRANSACTION: Session.start_transaction,
    Cmd.ROWPACK_TABLE_DATA: Session.rowpack_table_data,
    Cmd.CACHED_TABLE_DATA: Session.cached_table_data,
    Cmd.END_TRANSACTION: Session.end_transaction,
    Cmd.START_ACTIONS: Session.start_actions,
    Cmd.DO_APPLY_UPLOAD: Session.do_apply_upload,
    Cmd.RECONNECT_ID: Session.reconnect_id_command,
    Cmd.DO_GET_DOWNLOAD_FILE_INFO: Session.download_file_info,
    Cmd.DO_GENERATE_DOWNLOAD: Session.do_generate_download,
    Cmd.ACK_DOWNLOAD: Session.ack_download,
    Cmd.NACK_DOWNLOAD: Session.nack_download,
    Cmd.UPLOAD_ERROR_LOG: Session.upload_error_log,
}

