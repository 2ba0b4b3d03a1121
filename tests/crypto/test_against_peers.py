"""Ciphers, digests, TLS and certificates against hashlib, ssl and the openssl program."""

import hashlib
import random
import socket
import ssl
import struct
import subprocess
import zlib

import pytest
from support.build import DRIVERS, run
from support.certificates import Authority, reversing_tls_server
from support.ciphers import each_chunk, fold

DRIVER = DRIVERS / "crypto_driver"
DATA = random.Random(1).randbytes(5000)
SALT = 0x01020384
CHUNK = 256
ENVIRONMENTS = [{}, {"AES_METHOD": "sw"}, {"VQ_USE_QDCI_STUB": ""}]


@pytest.mark.parametrize(
    "algorithm, size, phrase",
    [("AES", 16, b"twenty bytes of key!"), ("aes-256", 32, b"k" * 70), ("AES256_FIPS", 32, b"")],
)
@pytest.mark.parametrize("length", [1, CHUNK - 1, CHUNK, CHUNK + 1, 3 * CHUNK])
def test_encrypted_streams(algorithm, size, phrase, length):
    plain = DATA[:length]
    key = fold(phrase, size)
    count = struct.pack("<H", (length - 1) % CHUNK + 1)
    theirs = each_chunk(key, SALT, CHUNK, plain + bytes(-length % CHUNK)) + count
    arguments = (algorithm, phrase, str(SALT), str(CHUNK))
    for env in ENVIRONMENTS[: 1 if "FIPS" in algorithm else None]:
        ours = run(DRIVER, "encrypt", *arguments, input=plain, text=False, env=env).stdout
        assert len(ours) == len(theirs) and ours.endswith(count)
        assert each_chunk(key, SALT, CHUNK, ours[:-2], "-d")[:length] == plain
        assert run(DRIVER, "decrypt", *arguments, input=theirs, text=False, env=env).stdout == plain


@pytest.mark.parametrize("name", ["SHA-256", "sha1", "MD5", "CRC", "SHA256_FIPS", "SHA_1_FIPS"])
def test_digests(name):
    def digest(data):
        if name == "CRC":
            return struct.pack(">I", zlib.crc32(data))
        return hashlib.new(name.removesuffix("_FIPS").replace("_", ""), data).digest()

    lengths = [*range(200), len(DATA)]
    for env in ENVIRONMENTS[:1] if "FIPS" in name else ENVIRONMENTS[::2]:
        ours = run(DRIVER, "hash", name, *map(str, lengths), input=DATA, text=False, env=env)
        assert ours.stdout == b"".join(digest(DATA[:length]) for length in lengths)


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    directory = tmp_path_factory.mktemp("certificates")
    authority = Authority(directory)
    return {
        "root": authority.certificate,
        "other_root": Authority(directory, "other").certificate,
        "rsa": authority.issue("rsa"),
        "ecc": authority.issue("ecc", "ecc"),
        "expired": authority.issue("expired", "ecc", days=-1),
        "locked": authority.issue("locked", "ecc", host="client", password="open sesame"),
    }


TRUST = "trusted_certificates={root};"
LOCKED = TRUST + "identity={locked};"


@pytest.mark.parametrize(
    "algorithm, server, options, code",
    [
        ("rsa", "rsa", TRUST + "certificate_company=Acme;certificate_unit=Sync", 0),
        ("ecc_tls", "ecc", TRUST + "host=127.0.0.1;tls_type=ecc", 0),
        ("rsa_tls_fips", "rsa", TRUST + "host=far.example;certificate_name=localhost", 0),
        ("rsa", "rsa", "trusted_certificates={rsa}", 0),
        ("rsa", "rsa", "trusted_certificates={other_root}", 34),
        ("rsa", "rsa", "", 34),
        ("ecc", "expired", TRUST, 6),
        ("rsa", "rsa", TRUST + "host=far.example", 15),
        ("rsa", "rsa", TRUST + "certificate_name=other", 15),
        ("rsa", "rsa", TRUST + "certificate_company=Other", 13),
        ("rsa", "rsa", TRUST + "certificate_unit=Other", 14),
        ("rsa", "ecc", TRUST, 36),
        ("ecc", "rsa", TRUST, 35),
        ("rsa", "rsa", "trusted_certificates=/no/file", 2),
        ("rsa", "rsa", "trusted_certificates=/dev/null", 5),
        ("rsa", "rsa", LOCKED, 19),
        ("rsa", "rsa", LOCKED + "identity_password=wrong", 4),
        ("rsa", "rsa", TRUST + "identity={expired}", 20),
    ],
)
def test_tls_client(files, algorithm, server, options, code):
    with reversing_tls_server(files[server]) as port:
        arguments = (algorithm, str(port), options.format(**files))
        result = run(DRIVER, "connect", *arguments, input="stressed\n", status=int(code != 0))
    assert result.stderr.startswith(f"{code}: ") if code else result.stdout == "desserts\n"


def test_the_stub_speaks_tls_with_either_kind_of_key(files):
    stub = {"VQ_USE_QDCI_STUB": ""}
    for algorithm, server in [("rsa", "ecc"), ("ecc", "rsa")]:
        with reversing_tls_server(files[server]) as port:
            arguments = (algorithm, str(port), TRUST.format(**files))
            result = run(DRIVER, "connect", *arguments, input="stressed\n", env=stub)
        assert result.stdout == "desserts\n"
    with reversing_tls_server(files["rsa"]) as port:
        arguments = ("rsa", str(port), "trusted_certificates={other_root}".format(**files))
        assert run(DRIVER, "connect", *arguments, input="x\n", env=stub, status=1).stderr[:4] == "34: "


@pytest.mark.parametrize("version", ["-tls1_2", "-tls1_3"])
def test_a_client_identity(files, version):
    demand = ("-Verify", "1", "-verify_return_error", "-CAfile", files["root"], version)
    with reversing_tls_server(files["rsa"], *demand) as port:
        for options, status in [(LOCKED + "identity_password=open sesame", 0), (TRUST, 1)]:
            arguments = ("rsa", str(port), options.format(**files))
            run(DRIVER, "connect", *arguments, input="line\n", status=status)


def test_tls_server(files):
    line = b"x" * 300_000 + b"\n"
    context = ssl.create_default_context(cafile=files["root"])
    context.load_cert_chain(files["locked"], password="open sesame")
    options = (TRUST + "identity={ecc};certificate_name=client").format(**files)
    ours, theirs = socket.socketpair()
    with ours, subprocess.Popen([DRIVER, "serve", "ecc", options], stdin=ours) as server:
        with context.wrap_socket(theirs, server_hostname="localhost") as connection:
            connection.sendall(line)
            assert connection.makefile("rb").read() == line
    assert server.returncode == 0


def describe(certificate):
    output = run(DRIVER, "describe", input=certificate, text=False).stdout.decode()
    return dict(line.split("\t") for line in output.splitlines())


def test_descriptions_agree_with_openssl(files):
    def x509(*options):
        return run("openssl", "x509", "-in", files["rsa"], *options, text=False).stdout

    fields = describe(files["rsa"].read_bytes())
    assert describe(x509("-outform", "DER")) == fields
    text = x509("-noout", "-text", "-serial").decode()

    subject = "C = {Country}, ST = {State or province}, L = {Locality}, O = {Organization}"
    for line in [
        "Subject: " + subject + ", OU = {Organizational unit}, CN = {Common name}\n",
        "Issuer: {Issuer}\n",
        "Signature Algorithm: {Signature algorithm}\n",
        "Public-Key: ({Key size} bit)",
        " {Key usage}\n",
        "serial={Serial number}\n",
    ]:
        assert line.format_map(fields) in text
    for label, name in [("Not Before:", "Valid from"), ("Not After :", "Valid until")]:
        month, day, year, time = fields[name].replace(",", "").split()
        assert f"{label} {month} {day:>2} {time:0>8} {year} GMT" in text
    assert fields["Key type"] == "RSA"
    assert fields["Basic constraints"] == "Not a certificate authority"

    root = describe(files["root"].read_bytes())
    assert root["Basic constraints"] == "Certificate authority, path length limit: none"
    assert root["Key usage"] == "Certificate Sign, CRL Sign"
    assert run(DRIVER, "describe", input="no certificate", status=1).stderr.startswith("3: ")
