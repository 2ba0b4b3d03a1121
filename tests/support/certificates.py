"""A small certificate authority for TLS tests, and `openssl s_server` as a peer."""

import contextlib
import re
import subprocess

from support.build import run

KEY_OPTIONS = {"rsa": ["rsa:2048"], "ecc": ["ec", "-pkeyopt", "ec_paramgen_curve:P-256"]}


class Authority:
    """Its own certificate is the file `certificate`."""

    def __init__(self, directory, name="root"):
        self.directory = directory
        self.certificate = directory / f"{name}.crt"
        self.key = directory / f"{name}.key"
        run("openssl", "req", "-x509", "-newkey", *KEY_OPTIONS["ecc"], "-noenc",
            "-subj", f"/O=Trust/CN={name}", "-keyout", self.key, "-out", self.certificate,
            "-addext", "keyUsage=keyCertSign,cRLSign")  # fmt: skip

    def issue(self, name, kind="rsa", host="localhost", days=30, password=None):
        """Returns an identity file: a certificate for `host` and 127.0.0.1, and its key.

        With negative `days` it has already expired.
        """
        identity = self.directory / f"{name}.pem"
        key = self.directory / f"{name}.key"
        request = run(
            "openssl", "req", "-newkey", *KEY_OPTIONS[kind], "-keyout", key,
            *(["-passout", f"pass:{password}"] if password else ["-noenc"]),
            "-subj", f"/C=NO/ST=Troms/L=Tromso/O=Acme/OU=Sync/CN={host}",
            "-addext", f"subjectAltName=DNS:{host},IP:127.0.0.1",
            "-addext", "basicConstraints=CA:FALSE",
            "-addext", "keyUsage=digitalSignature,keyEncipherment",
        ).stdout  # fmt: skip
        certificate = run(
            "openssl", "x509", "-req", "-CA", self.certificate, "-CAkey", self.key,
            "-days", str(days), "-copy_extensions", "copy", input=request,
        ).stdout  # fmt: skip
        identity.write_text(certificate + key.read_text())
        return identity


@contextlib.contextmanager
def reversing_tls_server(identity, *options):
    """Runs `openssl s_server`, which answers each line with its reverse, and yields its port."""
    command = ["openssl", "s_server", "-accept", "127.0.0.1:0", "-rev", "-cert", identity, *options]
    with subprocess.Popen(
        command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
    ) as server:
        try:
            announcement = next(line for line in server.stdout if line.startswith("ACCEPT"))
            yield int(re.search(r":(\d+)", announcement)[1])
        finally:
            server.kill()
