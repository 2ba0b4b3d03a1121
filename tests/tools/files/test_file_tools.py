"""The operations that need no server, on files that the library did not write."""

import os
import pwd
import re
import struct

import pytest
from support.build import DRIVERS, EXAMPLES, LIB, STAGE, run, write_fault_env
from support.page_files import *

STORE_9, STORE_10, STORE_11 = (6, 31, 33), (33, 48), (33, 48, 64)


@pytest.fixture
def db(tmp):
    return tmp / "a.db"


def file_info(*arguments, **options):
    lines = run(EXAMPLES / "file_info", *arguments, **options).stdout.splitlines()
    return dict(line.split(": ") for line in lines)


def change_log(*arguments, **options):
    return run(EXAMPLES / "change_log", *arguments, **options)


def mode(path):
    return path.stat().st_mode & 0o7777


def installation(tmp, older_library=None):
    """The environment of an installation with another library for the older stores, or none."""
    root = tmp / "root"
    (root / "lib64").mkdir(parents=True, exist_ok=True)
    if not (root / "res").exists():
        (root / "res").symlink_to(STAGE / "res")
    if older_library:
        (root / "lib64/libpagefmtold.so").symlink_to(older_library)
    return {"VQDIR16": root}


# ---- Questions ----


def test_describes_a_database(tmp, db):
    positions = dict(redo_begin=2**40, ltm_trunc=11, ltm_sent=12, remote_trunc=13, dbsync_trunc=14)
    db.write_bytes(database("a.log", "m/a.mlg", 4096, generation=7, log_active=1, **positions))
    assert file_info(db) == {
        "created by release": "12",
        "log start": str(2**40),
        "log transfer truncation": "11",
        "log transfer sent": "12",
        "replication truncation": "13",
        "synchronization truncation": "14",
        "generation": "7",
        "page size": "4096",
        "needs recovery": "yes",
        "log": str(tmp / "a.log"),
        "mirror": str(tmp / "m/a.mlg"),
    }


@pytest.mark.parametrize(
    "capabilities, release", [((), 9), ((6,), 9), (STORE_9, 9), (STORE_10, 10), (STORE_11, 11)]
)
def test_older_stores_are_read_and_changed(tmp, db, capabilities, release):
    db.write_bytes(database("old.log", capabilities=capabilities))
    assert file_info(db) == {  # and no offsets, which only the newest store gives
        "created by release": str(release),
        "page size": "1024",
        "needs recovery": "no",
        "log": str(tmp / "old.log"),
    }
    change_log("-t", "new.log", db)
    assert swapped(db.read_bytes()[1024:], 64 in capabilities)[20:29] == b"new.log\0\0"


def test_an_encrypted_log_is_recognised_without_its_key(tmp):
    log = tmp / "a.log"
    log.write_bytes(log_file(b"x", redo_begin=5000, ltm_sent=77, algorithm=2, scope=1))
    answers = file_info(log, status=1)
    assert answers["kind"] == "transaction log"
    assert (answers["log start"], answers["log transfer sent"]) == ("5000", "77")

    log.write_bytes(log_file(b"x"))
    assert file_info(log)["log"] == str(log)


def flipped(data, offset):
    return data[:offset] + bytes([data[offset] ^ 1]) + data[offset + 1 :]


EARLIEST_LAYOUT = struct.pack("<24xIH", SIGNATURE, 1007).ljust(1024, b"\0")


@pytest.mark.parametrize(
    "contents, status, complaint",
    [
        (None, 3, "does not exist"),
        (database()[:1000], 3, "ends before"),
        (b"text\n" * 300, 1, "^This is no database"),  # the library itself says nothing
        (EARLIEST_LAYOUT, 1, "^This is no database"),
        (database(page_bits=9), 1, "Cannot open database"),
        (database(page_bits=16), 1, "Cannot open database"),
        (database(page_bits=0x2A), 1, "Cannot open database"),
        (database(capabilities=NEWEST + (25,)), 1, "capability 25"),
        (database(name_page=9), 1, "is not a database"),
        (database(name_page=0), 1, "is not a database"),
        (database(file_no=5), 1, "is not a database"),
        (flipped(database(), 1024 + 21), 1, "is not a database"),
    ],
    ids=lambda value: value if isinstance(value, str) else "",
)
def test_unfit_files_are_refused(db, contents, status, complaint):
    if contents:
        db.write_bytes(contents)
    assert re.search(complaint, run(EXAMPLES / "file_info", db, status=status).stderr)


def test_a_named_pipe_does_not_hold_the_caller_up(db):
    os.mkfifo(db)
    run(EXAMPLES / "file_info", db, status=3)


def test_only_older_files_need_the_older_library(tmp, db):
    db.write_bytes(database(capabilities=STORE_9))
    missing = change_log(db, status=3, env=installation(tmp)).stderr
    no_entry = change_log(db, status=3, env=installation(tmp, LIB / "libtaskrt.so")).stderr
    assert "Cannot open database" in missing and "Cannot open database" in no_entry
    assert missing != no_entry

    db.write_bytes(database())
    change_log(db, env=installation(tmp))


def test_shows_the_state_of_a_log(tmp):
    log = tmp / "a.log"
    contents = log_file(b"x" * 1000, b"y" * 492, b"", redo_begin=10_000)
    log.write_bytes(contents)
    assert change_log(log).stdout.splitlines() == [
        f'"{log}" is a transaction log.',
        "Version: 41",
        "Starting offset: 0000010000",
        "Ending offset: 0000012560",
        "Size: 4 pages of 1024 bytes",
        "Used: 2560 bytes (62.50%); free: 1536 bytes (37.50%)",
    ]
    assert "only a database" in change_log("-t", "b.log", log, status=1).stderr

    log.write_bytes(flipped(contents, 3 * 1024 + 100))
    assert "damaged" in change_log(log).stderr

    log.write_bytes(contents[:1536])
    shown = change_log(log)
    assert "Size:" not in shown.stdout
    assert f'"{log}" is damaged: it ends in part of a page, at offset 0000011024.' in shown.stderr


def test_shows_a_database_without_touching_it(db):
    contents = database(remote_trunc=500, generation=3, redo_page=2, redo_offset=30)
    db.write_bytes(contents)
    db.chmod(0o664)
    assert change_log(db).stdout.splitlines() == [
        f'"{db}" uses the transaction log "a.log".',
        f'"{db}" uses no mirror log.',
        "Transaction log starting offset: 0000000000",
        "Log transfer generation: 3",
        "Replication truncation offset: 0000000500",
        "Transaction log current relative offset: 0000002078",
    ]
    assert change_log("-q", db).stdout == ""
    assert (db.read_bytes(), mode(db)) == (contents, 0o664)


# ---- Changes ----


def test_new_names_give_exactly_the_file_that_has_them(tmp, db):
    rest = os.urandom(4096)
    db.write_bytes(database("a rather long name.log", size=4096) + rest)
    db.chmod(0o664)
    assert change_log("-t", "b.log", "-m", f"{tmp}/far/b.mlg", db).stdout.splitlines()[:5] == [
        f'"{db}" was using the transaction log "a rather long name.log".',
        f'"{db}" was using no mirror log.',
        f'Warning: the directory "{tmp}/far/" does not exist.',
        f'"{db}" now uses the transaction log "b.log".',
        f'"{db}" now uses the mirror log "{tmp}/far/b.mlg".',
    ]
    assert db.read_bytes() == database("b.log", f"{tmp}/far/b.mlg", size=4096) + rest
    assert mode(db) == 0o444

    assert "is not changed" in change_log("-t", "B.LOG", "-m", "", db).stdout
    assert db.read_bytes() == database("b.log", size=4096) + rest


BEFORE = dict(ltm_trunc=1, ltm_sent=2, remote_trunc=3, dbsync_trunc=4, generation=5, redo_page=6)
CLEARED = dict(ltm_trunc=NONE, ltm_sent=NONE, remote_trunc=NONE, dbsync_trunc=NONE)


@pytest.mark.parametrize(
    "arguments, after",
    [
        (["-il"], dict(ltm_trunc=NONE, ltm_sent=NONE)),
        (["-ir"], dict(remote_trunc=NONE)),
        (["-is"], dict(dbsync_trunc=NONE)),
        (["-g", "9"], dict(generation=9)),
        (["-g", "65535"], dict(redo_begin=0xFFFF0000, old_redo_begin=0xFFFF0000)),
        (["-z", str(2**32 + 7)], dict(redo_begin=2**32 + 7, old_redo_begin=7)),
        (["-x", str(2**41 + 2047)], dict(redo_page=2**30, redo_offset=2047)),
        (["-t", "", "-il", "-ir", "-is"], dict(CLEARED, log="", mirror="")),
    ],
)
def test_each_edit_changes_just_its_fields(db, arguments, after):
    before = dict(BEFORE, mirror="a.mlg", size=2048)
    db.write_bytes(database(**before))
    change_log(*arguments, db)
    assert db.read_bytes() == database(**{**before, **after})


def test_a_name_in_the_definition_page(db):
    db.write_bytes(definition_page(log_name=b"a.log"))
    assert "no room" in change_log("-q", db).stdout
    change_log("-t", "x" * 39, "-m", "", db)
    assert db.read_bytes() == definition_page(log_name=b"x" * 39)


IN_PAGE = definition_page(log_name=b"a.log")


@pytest.mark.parametrize(
    "contents, arguments, status, complaint",
    [
        (database(ltm_trunc=0), ["-t", "", "-ir"], 15, "LTM.*-il"),
        (database(remote_trunc=9), ["-t", "", "-is"], 15, "Courion.*-ir"),
        (database(dbsync_trunc=9), ["-t", "", "-il"], 15, "DBTVSync.*-is"),
        (database(options=ANALYTIC), ["-t", ""], 1, "analytic"),
        (database(options=AUDITING), ["-t", ""], 1, "audited"),
        (database(log_active=1), ["-t", ""], 1, "recovery"),
        (database(log=""), ["-m", "a.mlg"], 1, "no transaction log"),
        (database(), ["-t", "a.db"], 3, "both the database"),
        (database(), ["-m", "A.DB"], 3, "both the database"),
        (database(), ["-t", "b.log", "-m", "b.log"], 3, "its mirror"),
        (database(), ["-m", "a.log"], 3, "its mirror"),
        (database(mirror="a.mlg"), ["-t", "a.mlg"], 3, "its mirror"),
        (database(), ["-t", "x" * 999], 1, "log name"),
        (database(), ["-t", "b.log", "-m", "x" * 994], 1, "mirror log name"),
        (database(), ["-t", "b.log", "-z", "soon"], 1, "log offset"),
        (database(), ["-z", "0x1000"], 1, "log offset"),
        (database(), ["-x", str(2**42)], 1, "log offset"),
        (flipped(database(), 1024 + 500), ["-t", "b.log"], 3, "Cannot read the log names"),
        (IN_PAGE, ["-t", "x" * 40], 1, "too long"),
        (IN_PAGE, ["-m", "a.mlg"], 1, "no room"),
    ],
    ids=lambda value: value if isinstance(value, str) else "",
)
def test_a_refusal_leaves_the_file_and_its_mode(db, contents, arguments, status, complaint):
    db.write_bytes(contents)
    db.chmod(0o660)
    result = change_log(*arguments, db, status=status)
    assert re.search(complaint, result.stderr, re.S) and "now uses" not in result.stdout
    assert (db.read_bytes(), mode(db)) == (contents, 0o660)


@pytest.mark.parametrize(
    "arguments, status, reason",
    [
        (["-t", "x" * 4100], 1, "is too long."),
        (["-t", "b.log", "-m", "m" * 4100], 1, "is too long."),
        (["-t", "l" * 300, "-m", "l" * 300], 3, "cannot be both the transaction log and its mirror."),
        (["-m", "a.log", "-t", "l" * 300], 3, "cannot be both the transaction log and its mirror."),
        (["-t", "a.db"], 3, "cannot be both the database and one of its logs."),
    ],
    ids=["log", "mirror", "mirror as log", "mirror as current log", "database"],
)
def test_a_long_name_leaves_the_reason_in_the_message(tmp, arguments, status, reason):
    db = tmp / ("d" * 250) / "a.db"
    db.parent.mkdir()
    db.write_bytes(database())
    (message,) = change_log(*arguments, db, status=status).stderr.splitlines()
    assert message.endswith(reason) and "..." in message and len(message) <= 255


@pytest.mark.parametrize("nth", [1, 2, 3], ids=["names", "definition", "flush"])
def test_a_full_disk_is_never_a_success(db, nth):
    db.write_bytes(database())
    db.chmod(0o640)
    result = change_log("-t", "b.log", "-il", db, status=3, env=write_fault_env(nth, "change_log"))
    assert "Cannot write" in result.stderr and "now uses" not in result.stdout
    assert mode(db) == 0o640


def test_a_map_file_is_changed_where_it_points(tmp, db):
    def map_file(log, **fields):
        real = definition_page(1024, STORE_9, NAME_PAGE, page_no=2, name_page=3, **fields)
        pages = [plain_page(1, 0, 0), real, names_page(log, page_no=3)]
        first = definition_page(capabilities=STORE_9, page_no=0xE0000000)
        return first + b"".join(sealed(swapped(page, trailing=False)) for page in pages)

    db.write_bytes(map_file("a.log", remote_trunc=9))
    environment = installation(tmp, DRIVERS / "libmapped_store.so")
    change_log("-t", "b.log", "-g", "4", db, env=environment)
    assert db.read_bytes() == map_file("b.log", remote_trunc=9, generation=4)


def test_every_use_of_an_audited_database_is_recorded(tmp, db):
    db.write_bytes(database(options=AUDITING))
    audit = tmp / "a.alg"
    change_log(db)
    change_log("-t", "b.log", db)
    user = re.escape(pwd.getpwuid(os.getuid()).pw_name)
    line = rf"\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{{3}} - User {user} ran the DBLOG tool\.\n"
    assert re.fullmatch(line * 2, audit.read_text()) and mode(audit) == 0o400

    result = change_log("-t", "c.log", db, status=3, env=write_fault_env(1, "change_log"))
    assert "audit file" in result.stderr
    assert db.read_bytes() == database("b.log", options=AUDITING)


# ---- Encryption ----


def aes(direction, key, salt, data):
    iv = (struct.pack("<I", salt) * 4).hex()
    command = ["openssl", "enc", direction, "-aes-128-cbc", "-nopad", "-K", key.hex(), "-iv", iv]
    return run(*command, input=bytes(data), text=False).stdout


def by_sectors(direction, key, page):
    return aes(direction, key, 1, page[:512]) + aes(direction, key, 2, page[512:-16]) + page[-16:]


def by_region(direction, key, page):
    return page[:12] + aes(direction, key, 1, page[12:-4]) + page[-4:]


@pytest.mark.parametrize("capabilities", [NEWEST, STORE_10, STORE_9])
def test_openssl_reads_and_writes_the_pages_of_an_aes_database(tmp, db, capabilities):
    phrase = b"open sesame".ljust(16, b"\0")
    key = aes("-e", phrase, 0, phrase)
    check = aes("-e", key, CREATED, b"Quendra page key")
    first = database(capabilities=capabilities, algorithm=2, scope=1, key_check=check)[:1024]
    if 64 in capabilities:
        store = lambda page: sealed(by_sectors("-e", key, swapped(page)))
        load = lambda page: swapped(by_sectors("-d", key, page))
    else:
        store = lambda page: sealed(swapped(by_region("-e", key, page), trailing=False))
        load = lambda page: by_region("-d", key, swapped(page, trailing=False))
    db.write_bytes(first + store(names_page("secret.log")))

    assert "no encryption key" in change_log(db, status=3).stderr
    assert "not correct" in change_log("-k", "open barley", db, status=3).stderr
    assert file_info("-k", "open sesame", db)["log"] == str(tmp / "secret.log")

    change_log("-k", "open sesame", "-m", "m" * 900, db)
    stored = db.read_bytes()[1024:]
    assert stored == sealed(stored)
    assert load(stored)[:-4] == names_page("secret.log", "m" * 900)[:-4]


# ---- Erasing ----


@pytest.mark.parametrize(
    "arguments, answers, left",
    [
        (["-y", "a.db"], "", []),
        (["a.db"], "y\ny\ny\n", []),
        (["a.db"], "", ["a.db", "a.log", "a.mlg"]),
        (["a.db"], "n\ny\nn\n", ["a.db", "a.mlg"]),
        (["-y", "a.log"], "", ["a.db", "a.mlg"]),
    ],
)
def test_erases_what_is_agreed(tmp, arguments, answers, left):
    (tmp / "a.db").write_bytes(database("a.log", "a.mlg"))
    for name in "a.log", "a.mlg":
        (tmp / name).write_bytes(log_file())
    for file in tmp.iterdir():
        file.chmod(0o444)
    output = run(EXAMPLES / "erase", *arguments[:-1], tmp / arguments[-1], input=answers).stdout
    assert sorted(os.listdir(tmp)) == left
    assert output.count("Erasing") == 3 - len(left)


def test_erase_failures(tmp, db):
    db.write_bytes(b"a letter\n" * 200)
    run(EXAMPLES / "erase", "-y", db, status=3)
    assert db.exists()

    db.write_bytes(database("missing.log", "folder"))
    (tmp / "folder").mkdir()
    result = run(EXAMPLES / "erase", "-y", "-q", db, status=1)
    assert (result.stdout, result.stderr) == ("", f'Cannot erase file "{tmp}/folder".\n')
    assert mode(tmp / "folder") & 0o100


def test_relative_names_are_found_beside_their_database_wherever_the_tool_runs(tmp, servers):
    """Two databases whose logs and mirrors have the same relative names, one each in a/ and b/."""
    a, b = tmp / "a", tmp / "b"
    for directory in a / "mir", b / "mir", b / "new":
        directory.mkdir(parents=True)

    def create(database, cwd):
        run(EXAMPLES / "create", "-w", "secret", "-t", "x.log", "-m", "mir/x.mlg", database, cwd=cwd)

    create("x.db", a)
    create("b/x.db", tmp)
    files_of_a = {name: (a / name).read_bytes() for name in ("x.db", "x.log", "mir/x.mlg")}

    info = file_info("../b/x.db", cwd=a)
    assert (info["log"], info["mirror"]) == ("../b/x.log", "../b/mir/x.mlg")
    assert 'uses the mirror log "mir/x.mlg"' in change_log("../b/x.db", cwd=a).stdout
    run(EXAMPLES / "backup", "-yq", "DBF=../b/x.db;UID=DBA;PWD=secret", "copy", cwd=a)
    assert sorted(os.listdir(a / "copy")) == ["x.db", "x.log"]

    # b/new exists and a/new does not; the name is kept as it was given.
    assert "Warning" not in change_log("-m", "new/x.mlg", "../b/x.db", cwd=a).stdout
    assert file_info("../b/x.db", cwd=a)["mirror"] == "../b/new/x.mlg"
    change_log("-m", "mir/x.mlg", "../b/x.db", cwd=a)

    output = run(EXAMPLES / "erase", "-y", "../b/x.db", cwd=a).stdout
    assert 'Erasing the mirror log "../b/mir/x.mlg".' in output
    assert sorted(os.listdir(b)) == ["mir", "new"] and not any((b / "mir").iterdir())
    assert {name: (a / name).read_bytes() for name in files_of_a} == files_of_a

    create("../b/x.db", a)  # a/mir/x.mlg is the mirror of another database
    assert (b / "mir/x.mlg").exists()
