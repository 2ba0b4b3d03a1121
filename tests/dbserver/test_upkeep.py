"""VALIDATE, page usage, dbspaces, upgrade and the properties of the files."""

import struct
import zlib

from support.database import Database
from support.database_files import read_pages

PADDING = "-" * 16  # the stored form moves the last bytes of a page


def forge(path, old, new):
    """Replaces the first of some bytes, and gives their page the checksum that goes with that."""
    data = bytearray(path.read_bytes())
    at = data.index(old)
    data[at : at + len(old)] = new
    start = at - at % 4096
    struct.pack_into("<I", data, start + 4092, zlib.crc32(data[start : start + 4092]))
    path.write_bytes(data)


def test_validation_finds_what_checksums_cannot(database):
    database.run(
        f"""
        create table parent(name varchar(40) primary key);
        create table child(k int primary key, name varchar(40) references parent);
        create table other(k int primary key, note varchar(40));
        create index by_note on other(note);
        insert into parent values ('ancestor{PADDING}');
        insert into child values (1, 'ancestor{PADDING}');
        insert into other values (1, 'indexed text{PADDING}')"""
    )
    statements = [
        "validate database",
        'validate table "DBA"."child" with express check',
        "validate table child",
        "validate table other",
        "validate index DBA.other.by_note",
        "validate index by_note",
        "validate index by_note on parent",
    ]
    with database.connect() as connection:
        assert [connection.code(sql) for sql in statements] == [0] * 6 + [-183]
        catalog = "select user_name, table_name from SYS.SYSUSERPERMS key join SYS.SYSTABLE"
        for owner, table in connection.run(catalog + " where table_type = 'BASE'"):
            connection.run(f'validate table "{owner}"."{table}"')

    for _ in range(2):  # the parent's row and its index entry
        forge(database.path, b"ancestor", b"stranger")
    forge(database.path, b"indexed text", b"changed text")
    with database.connect() as connection:
        assert [connection.code(sql) for sql in statements[:6]] == [0, 0, -194, -300, -300, -300]


def test_page_usage_accounts_for_every_page(database):
    database.run(
        "create table big(k varchar(9) primary key, v long binary);"
        "create table gone(v long binary);"
        "insert into big values ('a', repeat(0x01, 407200));"
        "insert into gone values (repeat(0x01, 203600)); drop table gone"
    )
    rows = database.run("call dbo.qd_table_page_usage()")
    usage = {row[6]: list(map(int, row[1:5])) for row in rows}
    total = usage.pop("Total pages")[0]
    assert total == len(read_pages(database.path, 0))
    assert total == sum(pages + index_pages for pages, _, index_pages, _ in usage.values())
    assert usage["big"][0] in (101, 102) and usage["big"][1] > 95 and usage["big"][2] == 1
    assert usage["Free pages"][0] >= 50


def test_dbspaces(database):
    file = database.path.with_name("a.dbs")
    with database.connect() as connection:
        connection.run("create dbspace \"A\" as 'a.dbs' catalog store; create table t(k int) in a")
        assert len(read_pages(file, 1)) == 1
        for sql in [
            "create dbspace a as 'b.dbs'",
            "create dbspace b as 'test.log'",
            "drop dbspace a",
        ]:
            assert connection.code(sql) < 0, sql
        assert connection.value("select db_extended_property('File', '1')") == str(file)

        before = int(connection.value("select db_property('FileSize')"))
        connection.run("alter dbspace system add 1 mb")
        assert int(connection.value("select db_property('FileSize')")) >= before + 256

        # Dropping deletes the dbspace's own file, and no other that it may name.
        connection.run("create dbspace b as 'b.dbs'; alter dbspace b rename 'test.log'")
        listed = connection.run("select file_id, file_name from SYS.SYSFILE where store_type <> 2")
        assert listed == [("0", str(database.path)), ("1", "a.dbs"), ("2", "test.log")]
        connection.run("drop table t; drop dbspace a; drop dbspace b; validate database")
    assert not file.exists() and database.path.with_suffix(".log").exists()


def test_upgrade_and_a_database_without_a_log(tmp, servers):
    database = Database.create(tmp / "x.db", "log off checksum off encrypted on")
    with database.connect() as connection:
        connection.run("alter database upgrade tessel off system proc as definer on restart off")
        assert connection.run("select operation from SYS.SYSHISTORY order by 1") == [
            ("INIT",),
            ("UPGRADE",),
        ]
        names = ["LogName", "LogMirrorName", "CurrentRedoPos", "Checksum", "Encryption", "VQStore"]
        values = [connection.value(f"select db_property('{name}')") for name in names]
        assert values == [None, None, None, "Off", "Simple", "Off"]
        assert int(connection.value("select db_property('Capabilities')"), 16) >> 64 == 0xC1
        assert connection.code("set option public.auditing = 'on'") < 0
        assert connection.code("backup database directory '' transaction log truncate") < 0
    assert [path.name for path in tmp.glob("x.*")] == ["x.db"]
