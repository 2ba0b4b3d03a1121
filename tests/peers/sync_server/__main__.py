"""Runs the synchronization test server until it is stopped (SIGINT or SIGTERM).

    PYTHONPATH=tests python3 -m peers.sync_server --store hq.db --port 2439 --user ada:secret

It prints "listening on PORT" once it accepts connections.
"""

import argparse
import pathlib
import signal
import sys
import threading

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2]))

from peers.sync_server.replay import Replay  # noqa: E402
from peers.sync_server.server import Fault, Switches, SyncServer  # noqa: E402


def arguments(argv):
    parser = argparse.ArgumentParser(prog="sync_server", description=__doc__.split("\n")[0])
    parser.add_argument("--store", required=True, help="the consolidated SQLite database")
    parser.add_argument("--port", type=int, default=0, help="the loopback port (0: any free one)")
    parser.add_argument("--http", action="store_true", help="speak HTTP below the protocol")
    parser.add_argument("--tls", metavar="PEM", help="the server's key and certificate")
    parser.add_argument("--user", action="append", default=[], metavar="NAME:PASSWORD")
    parser.add_argument("--fault", action="append", default=[], metavar="COMMAND,KIND[,k=v]",
                        help="kinds: error, warning, delay, cut, cut_after, cut_reply, hold, hold_after, hold_reply; "
                        "settings: "
                        "code, text, seconds, size, skip, times; e.g. DO_APPLY_UPLOAD,cut_after "
                        "or END_ACTIONS,delay,seconds=5")
    parser.add_argument("--chunk-size", type=int, default=65535, help="largest response chunk")
    parser.add_argument("--supported-bits", type=int, default=1)
    parser.add_argument("--required-bits", type=int, default=1)
    parser.add_argument("--timeout", type=int, help="the liveness time-out to answer")
    parser.add_argument("--auth-status", type=int, help="the login status to answer")
    parser.add_argument("--generation", action="append", default=[], metavar="PUBLICATION=N")
    parser.add_argument("--no-schema-cache", action="store_true")
    parser.add_argument("--record", metavar="FILE", help="write every answer to FILE")
    parser.add_argument("--replay", metavar="FILE", help="answer from a recording")
    parser.add_argument("--log", action="store_true", help="print each command as it arrives")
    parser.add_argument("--drop-silent", type=float, metavar="SECONDS",
                        help="hang up on a client that sends nothing for that long")
    parser.add_argument("--e2ee-key", metavar="PEM", help="the private key of end-to-end encryption")
    options = parser.parse_args(argv)
    if not 16 <= options.chunk_size <= 65535:
        parser.error("--chunk-size must lie from 16 to 65535")
    try:
        options.fault = [Fault.parse(text) for text in options.fault]
        options.generation = {
            name: int(number) for name, _, number in (g.partition("=") for g in options.generation)
        }
    except ValueError as error:
        parser.error(str(error))
    if any(":" not in user for user in options.user):
        parser.error("--user takes NAME:PASSWORD")
    return options


def main(argv):
    options = arguments(argv)
    switches = Switches(
        faults=options.fault, chunk_size=options.chunk_size,
        supported_bits=options.supported_bits, required_bits=options.required_bits,
        timeout=options.timeout, auth_status=options.auth_status,
        generations=options.generation, schema_cache=not options.no_schema_cache,
        record=options.record, log=sys.stdout if options.log else None,
        drop_silent=options.drop_silent,
    )  # fmt: skip
    script = options.replay and Replay(options.replay)
    identity = options.tls and pathlib.Path(options.tls)
    e2ee_key = options.e2ee_key and pathlib.Path(options.e2ee_key)
    server = SyncServer(options.store, switches, options.http, identity, script, options.port,
                        e2ee_key)  # fmt: skip
    for user in options.user:
        name, _, password = user.partition(":")
        server.store.set_user(name.encode(), password.encode())
    stop = threading.Event()
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda *_: stop.set())
    with server:
        print(f"listening on {server.port}", flush=True)
        stop.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
