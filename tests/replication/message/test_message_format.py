"""Messages written by the library and read by Python, and the reverse."""

import pytest
from support.build import DRIVERS, EXAMPLES, run
from support.replication_messages import Header, pack, records, unpack

VALUE = bytes(range(256)) + b"?" * 5 + b" " * 200 + b"\0" * 96 + b"xxx~~~~"


@pytest.mark.parametrize("compression, revision", [(0, 10), (9, 10), (-1, 4)])
def test_python_reads_what_is_sent(tmp, compression, revision):
    run(DRIVERS / "message_sender", tmp, str(compression), input=VALUE, text=False)
    messages = [unpack(path.read_bytes()) for path in sorted(tmp.iterdir())]
    assert [header for header, _ in messages] == [
        Header(revision, 1, 1, 0x100000010, 3, serial) for serial in (0, 1)
    ]
    for _, body in messages:
        assert records(body) == [
            ("U", b"hq"),
            ("S", b"delete from \"t?\" where a = '?' -- why?\n"),
            ("E", b"a?b"),
            ("P", VALUE),
            ("T", b"000000020000000000001234"),
        ]


def dump(tmp, *messages, status=0):
    inbox = tmp / "inbox"
    inbox.mkdir()
    for number, stored in enumerate(messages):
        (inbox / f"{number}.msg").write_bytes(stored)
    (inbox / "unfinished.msg.part").write_bytes(b"not listed")
    run(EXAMPLES / "dump_messages", inbox, cwd=tmp, status=status)
    assert len(list(inbox.iterdir())) == len(messages) + 1
    return {path.name: path.read_bytes() for path in tmp.glob("*.dmp")}


def entry(tag, text=None):
    tag = b"***OP_CODE_" + tag
    return tag + b"\n" + b"=" * len(tag) + b"\n" + (b"" if text is None else text + b"\n")


@pytest.mark.parametrize("revision, lead", [(10, b""), (4, b"From: hq\r\n\r\n")])
def test_the_dump_reads_what_python_wrote(tmp, revision, lead):
    body = b"Uhq?Oinsert /* ? */?Va?b?N?P" + VALUE.replace(b"?", b"??") + b"?D?C?"
    body += b"R0000000100000010?M?T000000020000000000001234?Z?"
    dumps = dump(
        tmp,
        lead + pack(Header(revision, 2, 5, 6, 7, 8, 9), body),
        pack(Header(revision, 3), b"A000000060002hq?X00000001??L00000002a??"),
    )
    assert dumps["0.dmp"] == (
        b"MSG HEADER\n==========\nrevision: %d\nmsg type: MSG_OPERATIONS_WITH_NO_COMMIT\n" % revision
        + b"resend val: 9\nconfirm val: 0000000005\nprev val: 0000000006\nlast val: 0000000007\n"
        + b"serial val: 8\nEND HEADER\n==========\n"
        + entry(b"USER", b"hq") + entry(b"OPEN", b"insert /* ? */") + entry(b"VALUE", b"a?b")
        + entry(b"VALUE", b"") + entry(b"ESCAPED_PIECE", VALUE) + entry(b"BLOB_DONE")
        + entry(b"CLOSE") + entry(b"RECEIVED", b"04294967312") + entry(b"COMMIT")
        + entry(b"RESEND", b"count: 2\noffset: 0000004660") + entry(b"UNKNOWN")
    )  # fmt: skip
    assert dumps["1.dmp"].endswith(
        entry(b"USER_PATH", b"000000060002hq") + entry(b"ERR_LOG", b"00000002a?")
    )


def test_the_dump_goes_on_behind_what_it_cannot_read(tmp):
    good = pack(Header(), b"Uhq?")
    overlong = pack(Header(type=3), b"L00000099short?")
    assert set(dump(tmp, good[:-1], overlong, good, status=1)) == {"1.dmp", "2.dmp"}
    run(EXAMPLES / "dump_messages", tmp / "missing", cwd=tmp, status=1)
