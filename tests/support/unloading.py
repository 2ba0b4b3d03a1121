"""Older databases, the unload example, and a reader of data files that shares no code with it."""

import re
import struct
import zlib

from support.build import EXAMPLES, run
from support.ciphers import each_chunk, fold
from support.database import Database

UNLOAD = EXAMPLES / "unload"

ALL_BYTES = bytes(range(256))
# Characters of three and four bytes fall across every boundary at which a long value is cut.
LONG_TEXT = "€'\\\n😀" * 7000

SAMPLE = rf"""
create user ann identified by 'of ann'; grant resource to ann;
create user "b""ob" identified by 'of bob'; grant resource to "b""ob";
create role readers; grant role readers to "b""ob";
set option public.blocking_timeout = '1234';
create table ann.kinds(
  k int primary key, b bit, ti tinyint, si smallint, ui unsigned int, bi bigint,
  ub unsigned bigint, n numeric(40,10), f float, d double, c char(4), v varchar(300),
  lv long varchar, x xml, nc nchar(3), nv nvarchar(10), lnv long nvarchar, bin binary(256),
  lb long binary, dt date, t time, ts timestamp, tz timestamp with time zone,
  u uniqueidentifier, vb varbit(20));
insert into ann.kinds(k) values (2);
insert into ann.kinds(k, c, v, lv, nc, nv, lnv, bin, lb, vb)
  values (1, '', '', '', '', '', '', '', '', '');
insert into ann.kinds values (3, 1, 255, -32768, 4294967295, -9223372036854775808,
  18446744073709551615, -123456789012345678901234567890.0123456789, 3.4028234e38,
  1.7976931348623157e308, 'a ', 0x{ALL_BYTES[:128].hex()}, repeat('€''\\\n😀', 7000), '<a/>',
  N'äöü', N'日本語', repeat(N'€''\\\n😀', 7000), 0x{ALL_BYTES.hex()},
  repeat(0x{ALL_BYTES.hex()}, 300), '0001-01-01', '23:59:59.999999',
  '9999-12-31 23:59:59.999999', '2020-02-29 12:00:00.000001-03:30',
  '01234567-89ab-cdef-0123-456789abcdef', '10110');
insert into ann.kinds(k, f, d) values (4, 1.17549435e-38, 4.9406564584124654e-324),
  (5, 0.1, 0.1e0 + 0.2e0);
create table "b""ob"."it's ""odd"" "(
  "a"", ""b" int, "select" varchar(9), note varchar(20) default 'none' check (note <> 'bad'),
  primary key ("a"", ""b", "select"));
insert into "b""ob"."it's ""odd"" " values (2, 'go', null), (1, '0x00', ','), (1, '', 'x\ngo\n');
create table parent(id int primary key default autoincrement, name varchar(20) unique);
create table child(id int primary key, parent int references parent on delete cascade, v int);
create table audit(what varchar(20));
create table nothing(k int);
create index by_value on child(v desc, parent);
insert into parent(name) values ('one'), ('two');
insert into child values (1, 2, 10), (2, 1, 20);
grant select on ann.kinds to readers
go
create trigger noted after insert on child for each row insert into audit values ('inserted')
go
create view family as select p.name, c.v from parent p join child c on c.parent = p.id
go
create procedure ann.twice(in x int) begin select 2 * x; end
go
insert into child values (3, 1, 30)
"""

# Only the rows of t with k > 1 and v 'one', and only its columns k and v, go to rem.
REPLICATION = """create user ann identified by 'of ann'; create user rem identified by 'r';
    create user hub identified by 'h'; grant publish to ann;
    create remote message type file address 'from ''here''';
    grant remote to rem type file address 'to rem' send every '01:30:00';
    grant consolidate to hub type file address 'hub';
    set remote file option rem.directory = 'x\\y';
    create table t(k int primary key, v varchar(9), w int); insert into t values (1, 'one', 2);
    create table "o""k"(k int); create table left_out(k int);
    create publication ann."p ""b"" x" (table t (k, v) where k > 1 subscribe by v, table "o""k");
    create publication only_left_out (table left_out);
    create subscription to ann."p ""b"" x" ('one') for rem;
    start subscription to ann."p ""b"" x" ('one') for rem;
    create subscription to ann."p ""b"" x" for hub; remote sent rem 12345 confirm 7"""

_OWNED = "join SYS.SYSUSER u on u.user_id = t.creator where u.user_name not in ('SYS', 'dbo')"
_CATALOG = [
    "select user_name, password from SYS.SYSUSERPERM",
    """select g.user_name, r.user_name, grant_type from SYS.SYSROLEGRANT
       join SYS.SYSUSER g on g.user_id = grantee join SYS.SYSUSER r on r.user_id = role_id""",
    'select user_name, "option", setting from SYS.SYSOPTIONS',
    f"select user_name, table_name, table_type, view_def from SYS.SYSTABLE t {_OWNED}",
    f"""select table_name, column_name, domain_id, width, scale, nulls, "default", pkey
        from SYS.SYSCOLUMN c join SYS.SYSTAB t on t.table_id = c.table_id {_OWNED}""",
    f"""select table_name, index_name, index_category, i."unique", sequence, column_id, "order"
        from SYS.SYSIDX i
        join SYS.SYSIDXCOL c on c.table_id = i.table_id and c.index_id = i.index_id
        join SYS.SYSTAB t on t.table_id = i.table_id {_OWNED}""",
    f"""select table_name, on_update, on_delete, check_on_commit
        from SYS.SYSFKEY join SYS.SYSTAB t on t.table_id = foreign_table_id {_OWNED}""",
    f"""select table_name, check_defn
        from SYS.SYSCHECK c join SYS.SYSTAB t on t.table_id = c.table_id {_OWNED}""",
    f"""select table_name, privilege, (select user_name from SYS.SYSUSER where user_id = grantee)
        from SYS.SYSPERMISSION p join SYS.SYSTAB t on t.object_id = p.object_id {_OWNED}""",
    "select trigger_name, trigger_defn from SYS.SYSTRIGGER",
    f"select user_name, proc_name, proc_defn from SYS.SYSPROCEDURE t {_OWNED}",
    "select * from SYS.SYSINFO",
]


def older_database(path, sql=SAMPLE, clauses="", parameters=""):
    database = Database.create(path, clauses, parameters, server="vqunlspt")
    database.run(sql)
    return database


def unload(database, *options, parameters="", **keywords):
    """Runs the example in the database's directory, with the servers left for it to choose."""
    connection = Database(database.path, parameters).parameters
    return run(UNLOAD, "--yes", *options, connection, cwd=database.path.parent, **keywords)


def contents(database):
    """The catalog and every user's rows, without what differs between equal databases."""
    quoted = lambda name: '"' + name.replace('"', '""') + '"'
    with database.connect() as connection:
        connection.run(
            "set temporary option time_format = 'hh:nn:ss.ssssss';"
            "set temporary option timestamp_format = 'yyyy-mm-dd hh:nn:ss.ssssss';"
            "set temporary option timestamp_with_time_zone_format ="
            " 'yyyy-mm-dd hh:nn:ss.ssssss+hh:nn'"
        )
        tables = f"select user_name, table_name from SYS.SYSTAB t {_OWNED}"
        queries = [f"select * from {quoted(o)}.{quoted(t)}" for o, t in connection.run(tables)]
        # A reload names the owner where a definition left it out.
        plain = lambda row: tuple(text and text.replace('"DBA".', "") for text in row)
        return {q: sorted(map(plain, connection.run(q)), key=repr) for q in _CATALOG + queries}


def files(directory):
    """The contents of all files in and below the directory, by their names."""
    paths = filter(lambda path: path.is_file(), directory.rglob("*"))
    return {str(path.relative_to(directory)): path.read_bytes() for path in paths}


def plain_text(data, phrase=None):
    """A data file without its header, encryption and compression."""
    if data[4:12] != bytes.fromhex("0730042809060531"):
        return data
    size, _, salt, check, chunk, compressed, method, cipher = struct.unpack_from(
        "<I8sI16sHBBB", data
    )
    assert (size, method, bool(cipher)) == (37, 2 * compressed, phrase is not None)
    body = data[size:]
    if cipher:
        key = fold(phrase, {2: 16, 4: 32}[cipher])
        assert each_chunk(key, salt, 16, check, "-d") == b"unloaded rows v1"
    if cipher and body:
        unused = chunk - int.from_bytes(body[-2:], "little")
        body = each_chunk(key, salt, chunk, body[:-2], "-d")[: -unused or None]
    return zlib.decompress(body) if compressed and body else body


def parse_rows(text, escape=b"\\"):
    """The rows of a plain data file, as tuples of bytes and None."""
    mark = re.escape(escape)

    def value(field):
        if not field.startswith(b"'"):
            return bytes.fromhex(field[2:].decode()) if field else None
        unescape = lambda m: bytes.fromhex(m[1].decode()) if m[1] else m[0][:1]
        return re.sub(b"''|" + mark * 2 + b"|" + mark + b"x(..)", unescape, field[1:-1])

    field = re.compile(rb"('(?:[^'\x00-\x1f]|'')*'|0x[0-9A-F]+|)([,\n])")
    rows, row, position = [], [], 0
    while position < len(text):
        match = field.match(text, position)
        row.append(value(match[1]))
        position = match.end()
        if match[2] == b"\n":
            rows.append(tuple(row))
            row = []
    assert not row
    return rows
