"""100 MB through a stream stack, against socat talking to the same peer."""

import tempfile
from pathlib import Path

from compare import measure, report
from peers.stream_server import StreamServer
from support.build import DRIVERS
from support.certificates import Authority

SIZE = 100_000_000
ROUNDS = 7  # a transfer takes tens of milliseconds, so the best of few is mostly noise


def swallow(pipe):
    left = SIZE
    while left > 0 and (data := pipe.recv()):
        left -= len(data)
    pipe.write(b"!")
    pipe.flush()


def pour(pipe):
    pipe.read(1)
    block = bytes(1_000_000)
    for _ in range(SIZE // len(block)):
        pipe.layer.send(block)


with tempfile.TemporaryDirectory() as directory:
    authority = Authority(Path(directory))
    for protocol, identity in [("tcpip", None), ("tls", authority.issue("server"))]:
        for mode, handler, upload in [("send", swallow, SIZE), ("receive", pour, 1)]:
            with StreamServer(handler, identity=identity, compressed=False) as server:
                options = f"port={server.port};_write_buffer_size=64K"
                address = f"TCP:localhost:{server.port}"
                if identity:
                    options += f";trusted_certificates={authority.certificate}"
                    address = f"OPENSSL:localhost:{server.port},cafile={authority.certificate}"
                ours = measure([DRIVERS / "stack_driver", protocol, options, mode, str(SIZE)], ROUNDS)
                source = f"OPEN:/dev/zero,readbytes={upload}!!STDOUT"
                peer = measure(["socat", "-b65536", "-t60", source, address + ",shut-none"], ROUNDS)
            report(f"streams: {mode} 100 MB over {protocol}", ours, "socat", peer)
