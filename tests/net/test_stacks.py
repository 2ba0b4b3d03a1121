"""Whole stacks against real sockets, web servers and TLS peers."""

import base64
import contextlib
import random
import re
import select
import socket
import struct
import threading
import time

import pytest
from peers.stream_server import Relay, StreamServer
from peers.web_servers import PASSWORD, USER, forward_proxy, reverse_proxy
from support.build import DRIVERS, run
from support.certificates import Authority, reversing_tls_server

DATA = random.Random(2).randbytes(100_000) + b"plainly readable " * 6000
INVERT = bytes(range(255, -1, -1))
CLIENT = "_default_compression=zlib;_write_buffer_size=4096;"
LOGIN = f"http_userid={USER};http_password={PASSWORD};"
PROXY_LOGIN = f"http_proxy_userid={USER};http_proxy_password={PASSWORD};"


def invert(pipe):
    while True:
        pipe.write(pipe.read(*struct.unpack("<I", pipe.read(4))).translate(INVERT))
        pipe.flush()


def echo(protocol, port, options="", mode="echo", largest=90_000):
    options = f"{CLIENT}port={port};{options}"
    result = run(DRIVERS / "stack_driver", protocol, options, mode, str(largest), input=DATA, text=False)
    assert result.stdout == DATA.translate(INVERT)


def failure(protocol, port, options="", *mode):
    """The code with which a conversation fails."""
    options = f"{CLIENT}port={port};{options}"
    arguments = (protocol, options, *(mode or ("echo", "1000")))
    result = run(DRIVERS / "stack_driver", *arguments, input=DATA, text=False, status=1)
    return int(result.stderr.split(b":")[0])


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    directory = tmp_path_factory.mktemp("certificates")
    authority = Authority(directory)
    return {
        "trust": f"trusted_certificates={authority.certificate};",
        "root": authority.certificate,
        "rsa": authority.issue("rsa"),
        "ecc": authority.issue("ecc", "ecc"),
        "expired": authority.issue("expired", "ecc", days=-1),
    }


@pytest.mark.parametrize("compressed", [True, False])
@pytest.mark.parametrize("protocol", ["tcpip", "TLS", "http", "https", "qdcistub"])
def test_data_goes_both_ways(files, protocol, compressed):
    identity = files["rsa"] if protocol in ("TLS", "https", "qdcistub") else None
    options = (files["trust"] if identity else "") + ("" if compressed else "compression=none")
    with StreamServer(invert, "http" in protocol, identity, compressed) as server:
        echo(protocol, server.port, options)


@pytest.mark.parametrize(
    "options",
    [
        "zlib_upload_window_size=0;_read_buffer_size=1K",
        "zlib_download_window_size=0;zlib_upload_window_size=9;_buffer_before=tcpip",
        "client_ip_addr=127.0.0.1;client_port=41000;network_adapter_name=any;timeout=0",
    ],
)
def test_variations(options):
    with StreamServer(invert) as server:
        echo("tcpip", server.port, options)


@pytest.mark.parametrize("chunk_size", [None, 999])
@pytest.mark.parametrize(
    "options",
    [
        "url_suffix=plain",
        "version=1.0;buffer_size=8K",
        "persistent=no;http_buffer_responses=yes",
        "version=1.0;persistent=no;url_suffix=/basic;" + LOGIN,
        "url_suffix=digest/sync;" + LOGIN,
    ],
)
def test_through_a_web_server(tmp, options, chunk_size):
    # To HTTP/1.0 the web server passes a chunked reply on without a length, until it closes.
    http = {"chunk_size": chunk_size, "extra_headers": ["Set-Cookie: node=a b; Path=/"]}
    with StreamServer(invert, http) as server, reverse_proxy(tmp, server.port) as port:
        echo("http", port, options + ";set_cookie=own=1;custom_header=X-Extra: 2")
    last = [request for request in server.sessions.requests if "tv-eos" not in request][-1]
    assert (last["Cookie"], last["X-Extra"]) == ('own=1; node="a b"', "2")


def test_a_web_server_refuses_and_the_trace_keeps_secrets(tmp):
    def forge_proof(data):
        return re.sub(rb'(rspauth="?)([0-9a-f])', lambda m: m[1] + (b"1" if m[2] == b"0" else b"0"), data)

    wrong = LOGIN.replace(PASSWORD, "guess")
    trace = f"_logfile={tmp}/trace;_log_all=4;_log_http=6;"
    with StreamServer(invert, http=True) as server, reverse_proxy(tmp, server.port) as port:
        assert failure("http", port, "url_suffix=basic") == 209
        assert failure("http", port, "url_suffix=basic;" + wrong) == 211
        assert failure("http", port, "url_suffix=digest;" + wrong) == 211
        with Relay(port, edit=forge_proof) as relay:
            assert failure("http", relay.port, "url_suffix=digest;" + LOGIN) == 217
        assert b"rspauth=" in relay.seen
        echo("http", port, "url_suffix=basic;" + LOGIN + PROXY_LOGIN + trace)
    text = (tmp / "trace").read_text(errors="replace")
    assert "<0> [http] getOptions: http_password = ********" in text
    assert "Authorization: ********" in text and "[tcpip] Send: calling send" in text
    assert PASSWORD not in text and base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode() not in text


@pytest.mark.parametrize("protocol", ["http", "https"])
def test_through_a_forward_proxy(tmp, files, protocol):
    identity = files["rsa"] if protocol == "https" else None
    with StreamServer(invert, True, identity) as server, forward_proxy(tmp, True) as proxy_port:
        options = f"host=127.0.0.1;proxy_host=127.0.0.1;proxy_port={proxy_port};"
        options += files["trust"] if identity else ""
        echo(protocol, server.port, options + PROXY_LOGIN)
        assert failure(protocol, server.port, options) == 210
    assert not any("Proxy-Authorization" in request for request in server.sessions.requests)


def test_a_proxy_cannot_slip_a_reply_into_the_tunnel(files):
    def forge_and_relay(listener, port):
        with listener.accept()[0] as client, socket.create_connection(("127.0.0.1", port)) as server:
            with client.makefile("rb") as request:
                while request.readline().strip():
                    pass
            client.sendall(b"HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 500 Forged\r\n\r\n")
            other = {client: server, server: client}
            with contextlib.suppress(ConnectionError):
                while data := (source := select.select(other, [], [])[0][0]).recv(65536):
                    other[source].sendall(data)

    with StreamServer(invert, True, files["rsa"]) as server:
        with socket.create_server(("127.0.0.1", 0)) as proxy:
            threading.Thread(target=forge_and_relay, args=(proxy, server.port), daemon=True).start()
            options = f"proxy_host=127.0.0.1;proxy_port={proxy.getsockname()[1]};"
            echo("https", server.port, options + files["trust"])


@pytest.mark.parametrize("seed", range(8))
def test_cut_connections_lose_and_repeat_nothing(files, seed):
    chance = random.Random(seed)
    connections = 0

    def limits():
        nonlocal connections
        connections += 1
        # Three cuts in a row before any progress are more than the client puts up with.
        offset = chance.randrange(1, 1000) if connections % 3 == 2 else chance.randrange(6000, 30_000)
        return chance.choice([(offset, None), (None, offset)])

    secure = seed >= 6
    http = {"reply_size": 20_000, "chunk_size": 3000 if seed % 2 else None}
    with StreamServer(invert, http, files["rsa"] if secure else None, compressed=False) as server:
        with Relay(server.port, limits) as relay:
            options = "compression=none;" + (files["trust"] if secure else "")
            echo("https" if secure else "http", relay.port, options, "lively" if seed & 2 else "echo")
    assert relay.cuts > 0


@pytest.mark.parametrize("options", ["", "persistent=no"])
def test_liveness_disturbs_no_byte(options):
    with StreamServer(invert, {"reply_size": 5000, "chunk_size": 700}) as server:
        echo("http", server.port, options, "lively", 20_000)


@pytest.mark.parametrize(
    "identity, options, code",
    [
        ("rsa", "{trust}", 0),
        ("ecc", "{trust}tls_type=ecc", 0),
        ("rsa", "{trust}fips=yes;identity_name={ecc}", 0),
        ("rsa", "{trust}fips=yes;identity={rsa};certificate_name=localhost", 0),
        ("rsa", "", 34),
        ("expired", "{trust}tls_type=ecc", 20),
        ("rsa", "{trust}certificate_name=other", 15),
        ("ecc", "{trust}", 36),
        ("rsa", "trusted_certificates=/no/file", 18),
    ],
)
def test_a_write_during_a_blocked_tls_read(files, identity, options, code):
    demand = ["-Verify", "1", "-verify_return_error", "-CAfile", files["root"]]
    with reversing_tls_server(files[identity], *demand * ("identity" in options)) as port:
        arguments = ("tls", f"port={port};" + options.format(**files), "duplex")
        result = run(DRIVERS / "stack_driver", *arguments, input="drawer\n", status=int(code != 0))
    assert result.stderr.startswith(f"{code}: ") if code else result.stdout == "\nreward\n"


@pytest.mark.parametrize(
    "protocol, kind, options", [("tcpip", "rsa", ""), ("http", "ecc", "e2ee_type=ecc"), ("tcpip", "rsa", "fips=on")]
)
def test_end_to_end_encryption(tmp, files, protocol, kind, options):
    key = files[kind].with_suffix(".key")
    run("openssl", "pkey", "-in", key, "-pubout", "-out", tmp / "public")
    options = f"compression=none;e2ee_public_key={tmp}/public;{options}"
    with StreamServer(invert, protocol == "http", compressed=False, e2ee_key=key) as server:
        with Relay(server.port) as relay:
            echo(protocol, relay.port, options)
        assert len(relay.seen) > 2 * len(DATA) and b"plainly readable" not in relay.seen
        with Relay(server.port, flip=20_000) as relay:
            assert failure(protocol, relay.port, options, "echo", "90000") == 258
    other = files["ecc" if kind == "rsa" else "rsa"]
    assert failure(protocol, 1, options + f";e2ee_public_key={other}") == 257


@pytest.mark.parametrize("protocol", ["http", "https"])
def test_liveness_from_another_thread_during_a_read(files, protocol):
    def slowly_reversed(pipe):
        line = b""
        while not line.endswith(b"\n"):
            line += pipe.read(1)
        time.sleep(1.5)  # so that the read waits, and the callback starts the other thread
        pipe.write(line[:-1][::-1] + b"\n")
        pipe.flush()
        pipe.read(1)

    identity = files["rsa"] if protocol == "https" else None
    with StreamServer(slowly_reversed, True, identity) as server:
        options = f"{CLIENT}port={server.port};" + (files["trust"] if identity else "")
        result = run(DRIVERS / "stack_driver", protocol, options, "lively-wait", input="drawer\n")
    assert result.stdout == "reward\n"


def test_failures_of_the_network():
    def reset(pipe):
        pipe.read(1)
        pipe.layer.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))

    plain = "compression=none;"
    with socket.create_server(("127.0.0.1", 0)) as silent:
        port = silent.getsockname()[1]
        assert failure("tcpip", port, "timeout=1") == 201
        assert failure("tcpip", port, plain + "timeout=1", "send", "1000000000") == 202
        assert failure("tcpip", port, "timeout=0", "cancel") == 218
        assert failure("tcpip", port, f"host=127.0.0.1;client_port={port}-1") == 60
    with StreamServer(reset, compressed=False) as server:
        assert failure("tcpip", server.port, plain, "send", "1000000000") == 9
        assert failure("tcpip", server.port, plain, "receive", "1") == 8
    with socket.socket() as unheard:
        unheard.bind(("127.0.0.1", 0))
        assert failure("tcpip", unheard.getsockname()[1]) == 63
