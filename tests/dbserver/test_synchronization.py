"""The server's side of synchronization: its definitions, its catalog as a client reads it, and the
procedures through which a client keeps its state.

The statements are those that a synchronization client sends, with literals where it binds host
variables."""

import re

import pytest

from support.scanning import SYNCHRONIZATION, Scanner
from support.translation import translate

ALL_ONES = 2**64 - 1

SETUP = r'''
create table "my ""t"""(k int primary key, v varchar(10), w int null)
go
create table child(k int primary key, p int null, q int null,
                   constraint "to my t" foreign key (p) references "my ""t"""(k))
go
create table outside(k int primary key, c int null references child(k))
go
create table nokey(a int)
go
create procedure up_ins() result(k int, v varchar(10), w int) begin select 1, 'a', 2; end
go
create publication "pub one" (table "my ""t""" (k, v) where v <> 'x', table child)
go
create publication with scripted upload sp
    (table "my ""t""" using (procedure up_ins for upload insert, procedure DBA.up_ins for upload delete))
go
create publication for download only dp (table child)
go
create publication np (table nokey)
go
create synchronization user "u 1" type tcpip address 'host=localhost;port=2439' option sv='x', ce=y
go
create synchronization user u2
go
create synchronization subscription to "pub one" type http address 'host=pub'
go
create synchronization subscription "sub 1" to "pub one" for "u 1" option k=v script version 'v1'
go
create synchronization subscription to sp for u2 script version 'v1'
go
create synchronization subscription to dp for "u 1", u2
'''

# What a client declares on connecting.
WORKING_TABLES = [
    "DECLARE LOCAL TEMPORARY TABLE dbsync_pubs (\n pid unsigned integer\n ) IN SYSTEM ON COMMIT PRESERVE ROWS",
    "DECLARE LOCAL TEMPORARY TABLE dbsync_tables (\n tid unsigned integer\n ) IN SYSTEM ON COMMIT PRESERVE ROWS",
    "DECLARE LOCAL TEMPORARY TABLE dbsync_cols (\n pid unsigned integer,\n tid unsigned integer,\n cid unsigned integer\n ) IN SYSTEM ON COMMIT PRESERVE ROWS",
]

FILL_WORKING_TABLES = [
    "DELETE FROM dbsync_pubs",
    "INSERT INTO dbsync_pubs\n SELECT DISTINCT publication_id\n FROM sys.syssync\n WHERE publication_id IS NOT NULL\n AND site_name IS NOT NULL\n AND type = 'D'",
    "DELETE FROM dbsync_tables",
    "INSERT INTO dbsync_tables\n SELECT DISTINCT a.table_id\n FROM dbsync_pubs pl INNER JOIN SYS.SYSARTICLE a\n ON pl.pid = a.publication_id\n ORDER BY a.table_id",
    "DELETE FROM dbsync_cols",
    "INSERT INTO dbsync_cols\n SELECT p.pid, c.table_id, c.column_id\n FROM dbsync_pubs p JOIN sys.sysarticlecol c\n ON p.pid = c.publication_id",
    "INSERT INTO dbsync_cols\n SELECT p.pid, a.table_id, c.column_id\n FROM dbsync_pubs p JOIN sys.sysarticle a ON (a.publication_id = p.pid)\n JOIN sys.systabcol c ON a.table_id = c.table_id\n WHERE NOT EXISTS( SELECT *\n FROM dbsync_cols\n WHERE pid = p.pid AND tid = a.table_id )",
]

LEN_INFO = """SELECT COUNT( * ),
 MAX( IF s.site_name IS NULL THEN 0
 ELSE BYTE_LENGTH( s.site_name ) ENDIF ),
 MAX( IF s."option" IS NULL THEN 0
 ELSE BYTE_LENGTH( s."option" ) ENDIF ),
 MAX( IF s.server_connect IS NULL THEN 0
 ELSE BYTE_LENGTH( s.server_connect ) ENDIF ),
 MAX( IF s.server_conn_type IS NULL THEN 0
 ELSE BYTE_LENGTH( s.server_conn_type ) ENDIF ),
 MAX( IF s.extended_state IS NULL THEN 0
 ELSE BYTE_LENGTH( s.extended_state ) ENDIF ),
 MAX( IF s.subscription_name IS NULL THEN 0
 ELSE BYTE_LENGTH( s.subscription_name ) ENDIF ),
 MAX( IF p.publication_name IS NULL THEN 0
 ELSE BYTE_LENGTH( p.publication_name ) ENDIF ),
 SUM( 6 + BYTE_LENGTH( STRING( s.site_name, s."option",
 s.server_connect, s.server_conn_type,
 s.extended_state, s.subscription_name,
 p.publication_name )))
 FROM SYS.SYSSYNC s LEFT OUTER JOIN SYS.SYSPUBLICATION p
 WHERE s.type = 'D'"""

SYNC_SITES = """SELECT s.sync_id, s.publication_id, s.progress, s.site_name, s."option",
 s.server_connect, s.server_conn_type,
 IFNULL( s.last_download_time, DATETIME( '1900-01-01' ),
 s.last_download_time ),
 s.last_upload_time, s.created, s.log_sent, s.generation_number,
 s.extended_state, s.subscription_name,
 s.server_protocol,
 p.publication_name, p.sync_type
 FROM SYS.SYSSYNC s LEFT OUTER JOIN SYS.SYSPUBLICATION p
 WHERE s.type = 'D'
 ORDER BY
 \n \n ( IF s.site_name IS NULL THEN 0 ELSE 1 ENDIF ),
 s.publication_id, s.site_name"""

TABLE_COUNTS = "SELECT count(*), count( distinct table_id )\n FROM dbsync_pubs pl JOIN sys.sysarticle a\n ON pl.pid = a.publication_id"
TABLE_LIST = "SELECT tl.tid, t.table_name, u.user_name\n FROM dbsync_tables tl JOIN SYS.SYSTAB t ON tl.tid = t.table_id\n KEY JOIN SYS.SYSUSER u\n ORDER BY table_id"
COLUMN_COUNTS = "SELECT count( * ), sum( byte_length( column_name ) + 1 )\n FROM dbsync_cols dc INNER JOIN systabcol c\n ON dc.tid = c.table_id AND dc.cid = c.column_id"
COLUMN_LIST = "SELECT dc.pid, dc.tid,\n c.column_name, c.domain_id, c.width, c.scale,\n IF c.nulls='Y' THEN 1 ELSE 0 ENDIF,\n IF ic.sequence IS NULL THEN 0 ELSE 1 ENDIF\n FROM dbsync_cols dc INNER JOIN systabcol c\n ON dc.tid = c.table_id AND dc.cid = c.column_id\n LEFT OUTER JOIN SYS.SYSIDXCOL ic\n ON ( ic.table_id = c.table_id\n AND ic.column_id = c.column_id AND ic.index_id = 0)\n ORDER BY dc.pid, dc.tid, dc.cid"
FKEY_COUNT = "SELECT count(*)\n FROM dbsync_tables t join SYS.SYSFKEY f\n ON (f.foreign_table_id = t.tid)"
FKEY_LIST = "SELECT f.foreign_table_id, f.foreign_index_id,\n f.primary_table_id, i.index_name\n FROM dbsync_tables t\n JOIN SYS.SYSFKEY f ON (f.foreign_table_id = t.tid)\n LEFT OUTER JOIN SYS.SYSIDX i\n ON (f.foreign_table_id = i.table_id AND\n f.foreign_index_id = i.index_id )\n ORDER BY t.tid, f.foreign_index_id"
SCRIPT_COUNT = "SELECT count(*)\n FROM SYS.SYSSYNCSCRIPT"
SCRIPT_LIST = "SELECT p.publication_id, t.table_id, s.type,\n u.user_name, pr.proc_name\n FROM SYS.SYSSYNCSCRIPT s\n JOIN ( SYS.SYSPROCEDURE pr KEY JOIN SYS.SYSUSER u )\n ON ( pr.object_id = s.proc_object_id )\n JOIN SYS.SYSTAB t\n ON ( t.object_id = s.table_object_id )\n JOIN SYS.SYSPUBLICATION p\n ON ( p.object_id = s.pub_object_id )\n ORDER BY p.publication_id, t.table_id, s.type"
TRUNCATION_POS = "SELECT min( s.progress )\n FROM SYS.SYSSYNC s JOIN SYS.SYSPUBLICATION p\n WHERE s.publication_id IS NOT NULL\n AND s.site_name IS NOT NULL\n AND s.progress IS NOT NULL\n AND p.sync_type = 0"
ALL_TABLE_FKEYS = "SELECT t.table_id, fk.primary_table_id\n FROM SYS.SYSTAB t LEFT OUTER JOIN SYS.SYSFKEY fk\n ON t.table_id = fk.foreign_table_id\n WHERE t.creator <> 0\n AND t.table_type_str <> 'VIEW'\n AND NOT t.table_name IN (SELECT name FROM excludeobject\n WHERE type = 'u' OR type = 'e')\n ORDER BY t.table_id"


def sub(sql, **values):
    """`sql` with each host variable :name replaced by its value, as a client would bind it."""
    for name, value in sorted(values.items(), key=lambda item: -len(item[0])):
        if value is None:
            literal = "NULL"
        elif isinstance(value, int):
            literal = str(value)
        else:
            literal = "'" + value.replace("'", "''") + "'"
        sql = sql.replace(f":{name}", literal)
    return sql


@pytest.fixture
def site(database):
    database.run(SETUP)
    return database


@pytest.fixture
def client(site):
    """A connection set up as a synchronization client sets up its own."""
    with site.connect() as connection:
        for statement in WORKING_TABLES:
            connection.run(statement)
        yield connection


def table_id(connection, name):
    return int(connection.value(f"select table_id from SYS.SYSTAB where table_name = '{name}'"))


def publication_id(connection, name):
    return int(
        connection.value(
            f"select publication_id from SYS.SYSPUBLICATION where publication_name = '{name}'"
        )
    )


def test_the_client_reads_the_definitions(client):
    t, child = table_id(client, 'my "t"'), table_id(client, "child")
    one, sp, dp = (publication_id(client, name) for name in ("pub one", "sp", "dp"))

    rows = client.run(SYNC_SITES)
    # Publication rows, then users, then subscriptions by publication and user.
    kinds = [(row[1], row[3], row[13], row[15], row[16]) for row in rows]
    assert kinds == [
        (str(one), None, None, "pub one", "0"),
        (None, "u 1", None, None, None),
        (None, "u2", None, None, None),
        (str(one), "u 1", "sub 1", "pub one", "0"),
        (str(sp), "u2", None, "sp", "1"),
        (str(dp), "u 1", None, "dp", "2"),
        (str(dp), "u2", None, "dp", "2"),
    ]
    user = rows[1]
    assert user[4:7] == ("sv=x;ce=y", "host=localhost;port=2439", "tcpip")
    assert rows[0][5:7] == ("host=pub", "http")
    subscription = rows[3]
    assert subscription[4] == "k=v"
    # A new subscription begins at the end of the log, has sent nothing and was never downloaded.
    assert int(subscription[2]) == int(subscription[9]) > 0
    assert subscription[10] == None
    assert subscription[7].startswith("1900-01-01 00:00:00")
    assert subscription[8].startswith("1900-01-01 00:00:00")
    assert subscription[11] == "0"

    (count, site_len, option_len, connect_len, type_len, state_len, sub_len, pub_len, total) = map(
        int, client.run(LEN_INFO)[0]
    )
    assert (count, site_len, option_len, connect_len, type_len, state_len, sub_len, pub_len) == (
        7, 3, 9, 24, 5, 0, 5, 7,
    )
    texts = [field for row in rows for field in (row[3], row[4], row[5], row[6], row[12], row[13], row[15])]
    assert total == sum(len(text) for text in texts if text != None) + 6 * count

    for statement in FILL_WORKING_TABLES:
        client.run(statement)
    # A table in two publications is listed once, and counted once for each.
    assert client.run(TABLE_COUNTS) == [("4", "2")]
    assert client.run(TABLE_LIST) == [(str(t), 'my "t"', "DBA"), (str(child), "child", "DBA")]
    names = ["k", "v", "k", "p", "q", "k", "v", "w", "k", "p", "q"]
    assert client.run(COLUMN_COUNTS) == [("11", str(sum(len(n) + 1 for n in names)))]
    columns = client.run(COLUMN_LIST)
    assert [(int(r[0]), int(r[1]), r[2], r[6], r[7]) for r in columns] == [
        (one, t, "k", "0", "1"), (one, t, "v", "1", "0"),
        (one, child, "k", "0", "1"), (one, child, "p", "1", "0"), (one, child, "q", "1", "0"),
        (sp, t, "k", "0", "1"), (sp, t, "v", "1", "0"), (sp, t, "w", "1", "0"),
        (dp, child, "k", "0", "1"), (dp, child, "p", "1", "0"), (dp, child, "q", "1", "0"),
    ]
    assert columns[1][3:6] == ("9", "10", "0")  # varchar(10)

    assert client.run(FKEY_COUNT) == [("1",)]
    ((fk_table, fk_index, pk_table, role),) = client.run(FKEY_LIST)
    assert (int(fk_table), int(pk_table), role) == (child, t, "to my t")
    assert int(fk_index) > 0

    assert client.run(SCRIPT_COUNT) == [("2",)]
    assert client.run(SCRIPT_LIST) == [
        (str(sp), str(t), "0", "DBA", "up_ins"),
        (str(sp), str(t), "1", "DBA", "up_ins"),
    ]

    assert int(client.value(TRUNCATION_POS)) == int(subscription[2])
    outside = table_id(client, "outside")
    assert (str(outside), str(child)) in client.run(ALL_TABLE_FKEYS)
    assert client.run(
        sub("SELECT t.table_name, u.user_name\n FROM SYS.SYSTAB t KEY JOIN SYS.SYSUSER u\n WHERE t.table_id = :tid", tid=t)
    ) == [('my "t"', "DBA")]


def test_script_versions(client):
    ids = [row[0] for row in client.run("select sync_id from SYS.SYSSYNC where script_version is not null order by 1")]
    assert len(ids) == 2
    statement = "SELECT script_version\n FROM sys.syssync\n WHERE sync_id = :GSV_syncId"
    assert client.value(sub(statement, GSV_syncId=int(ids[0]))) == "v1"
    consistent = f"SELECT sync_id, script_version FROM sys.syssync WHERE sync_id in ( {ids[0]},{ids[1]} );"
    assert [row[1] for row in client.run(consistent)] == ["v1", "v1"]
    client.run("alter synchronization subscription \"sub 1\" script version 'V1'")
    assert sorted(row[1] for row in client.run(consistent)) == ["V1", "v1"]


def test_the_state_of_a_subscription(client):
    one = publication_id(client, "pub one")
    calls = {
        "progress": sub("CALL qd_sync_sub( :uoPubId, :uoSiteName, 'SET PROGRESS',\n :uoProgress )",
                        uoPubId=one, uoSiteName="U 1", uoProgress=77),
        "log_sent": sub("CALL qd_sync_sub( :ulsPubId, :ulsSiteName, 'SET LOG_SENT',\n :ulsProgress )",
                        ulsPubId=one, ulsSiteName="u 1", ulsProgress=-1),
        "last_download_time": sub("CALL qd_sync_sub( :uldtPubId,\n :uldtSiteName,\n 'SET LASTDOWNLOADTIME',\n :datestr )",
                                  uldtPubId=one, uldtSiteName="u 1", datestr="2026-03-04 05:06:07.123456"),
        "last_upload_time": sub("CALL qd_sync_sub( :uldtPubId,\n :uldtSiteName,\n 'SET LASTUPLOADTIME',\n :datestr )",
                                uldtPubId=one, uldtSiteName="u 1", datestr="2026-03-04 05:06:08.000000"),
        "generation_number": sub("CALL qd_sync_sub( :uldtPubId,\n :uldtSiteName,\n 'SET GENERATION_NUMBER',\n :gen_num )",
                                 uldtPubId=one, uldtSiteName="u 1", gen_num=12),
    }
    for call in calls.values():
        client.run(call)
    client.run(sub("CALL qd_sync_sub( NULL, :spb_user, 'SET SERVER_PROTOCOL',\n :spb_bits )",
                   spb_user="u 1", spb_bits=2**40 + 5))
    client.run(sub("CALL qd_sync_sub( NULL, :sesUserName, 'SET EXTENDED_STATE',\n :sesState )",
                   sesUserName="u 1", sesState="df=TVSY1.tmp;di=3"))
    columns = ", ".join(calls)
    row = client.run(f"select {columns} from SYS.SYSSYNC where subscription_name = 'sub 1'")[0]
    # -1 is "no position", kept as NULL: all bits set would not read back as a signed number.
    assert row == ("77", None, "2026-03-04 05:06:07.123456", "2026-03-04 05:06:08.000000", "12")
    user = client.run("select server_protocol, extended_state from SYS.SYSSYNC "
                      "where publication_id is null and site_name = 'u 1'")
    assert user == [(str(2**40 + 5), "df=TVSY1.tmp;di=3")]

    # The state is part of the caller's transaction.
    client.run("commit")
    client.run(calls["progress"].replace("77", "99"))
    client.run("rollback")
    assert client.value("select progress from SYS.SYSSYNC where subscription_name = 'sub 1'") == "77"
    client.run(calls["progress"].replace("77", str(ALL_ONES)))
    assert client.value("select progress from SYS.SYSSYNC where subscription_name = 'sub 1'") is None
    client.run("rollback")

    for call, code in [
        ("CALL qd_sync_sub( 9999, 'u 1', 'SET PROGRESS', 1 )", -602),
        ("CALL qd_sync_sub( NULL, 'nobody', 'SET SERVER_PROTOCOL', 1 )", -602),
        (f"CALL qd_sync_sub( {one}, 'u 1', 'SET NOTHING', 1 )", -130),
        (f"CALL qd_sync_sub( {one}, 'u 1', 'SET PROGRESS', 'many' )", -157),
    ]:
        assert client.code(call) == code, call


def test_definitions_change_and_go(site):
    with site.connect() as connection:
        connection.run("alter synchronization user \"u 1\" option sv='z', new=1 delete option ce")
        connection.run("alter synchronization subscription to dp for u2 address 'host=b' type https")
        assert connection.run("select \"option\" from SYS.SYSSYNC where publication_id is null and site_name = 'u 1'") == [("sv=z;new=1",)]
        assert connection.run("select server_connect, server_conn_type from SYS.SYSSYNC s, SYS.SYSPUBLICATION p "
                              "where s.publication_id = p.publication_id and publication_name = 'dp' and site_name = 'u2'") == [("host=b", "https")]
        connection.run("alter synchronization user \"u 1\" delete all option")
        assert connection.value("select \"option\" from SYS.SYSSYNC where publication_id is null and site_name = 'u 1'") == None

        connection.run("drop synchronization subscription \"sub 1\"")
        connection.run("drop synchronization user u2")
        assert connection.run("select site_name, subscription_name from SYS.SYSSYNC order by sync_id") == [
            ("u 1", None), (None, None), ("u 1", None),
        ]
        connection.run("drop publication dp")
        connection.run("drop publication sp")
        assert connection.run("select site_name from SYS.SYSSYNC order by sync_id") == [("u 1",), (None,)]
        assert connection.value("select count(*) from SYS.SYSSYNCSCRIPT") == "0"


@pytest.mark.parametrize(
    "statement, code",
    [
        ("create synchronization user U2", -110),
        ("create synchronization subscription to \"pub one\" for u2, u2", -110),
        ("create synchronization subscription \"sub 1\" to dp for u2", -110),
        ("create synchronization subscription to \"pub one\"", -110),
        ("create synchronization subscription to \"pub one\" for nobody", -140),
        ("create synchronization subscription to nowhere for u2", -602),
        ("create synchronization subscription to np for u2", -130),
        ("create publication for download only dk (table nokey)", -130),
        ("alter publication \"pub one\" add table nokey", -130),
        ("create synchronization user u3 option a='x;y'", -130),
        ("alter synchronization subscription nothing script version 'x'", -602),
        ("drop synchronization subscription to sp for \"u 1\"", -602),
        ("drop synchronization user nobody", -140),
        ("create publication with scripted upload bad (table child using (procedure missing for upload update))", -265),
        ("create publication plain (table child using (procedure up_ins for upload update))", -130),
        ("create certificate nothing", -131),
        ("drop synchronization profile nothing", -602),
    ],
)
def test_definitions_that_are_refused(site, statement, code):
    with site.connect() as connection:
        before = connection.run("select * from SYS.SYSSYNC order by sync_id")
        assert connection.code(statement) == code
        assert connection.run("select * from SYS.SYSSYNC order by sync_id") == before


def test_only_a_dba_defines_synchronization(site):
    site.run("grant connect to joe identified by 'pw'")
    with site.connect("UID=joe;PWD=pw") as connection:
        for statement in [
            "create synchronization user u9",
            "create synchronization subscription to dp for u2",
            "create synchronization profile p 'x'",
            "CALL qd_sync_sub( NULL, 'u2', 'SET SERVER_PROTOCOL', 1 )",
        ]:
            assert connection.code(statement) == -121, statement
        # A user's certificates are kept from those who are not DBA.
        assert connection.code("select * from sys.SysCertificate") == -121


def test_profiles_and_certificates(client):
    text = "-----BEGIN CERTIFICATE-----\n" + "Q" * 300 + "\n-----END CERTIFICATE-----"
    client.run(f"create certificate \"my cert\" from '{text}'")
    client.run("create synchronization profile prof 'subscription=s1;verbosity=normal'")
    certificate = sub("SELECT contents\n FROM sys.SysCertificate\n WHERE cert_name = :gc_name\n FOR READ ONLY", gc_name="my cert")
    profile = sub("SELECT profile_defn\n FROM sys.SysSyncProfile\n WHERE profile_name = :name\n FOR READ ONLY", name="prof")
    assert client.value(certificate) == text
    assert client.value(profile) == "subscription=s1;verbosity=normal"
    client.run("create or replace synchronization profile prof 'verbosity=high'")
    assert client.value(profile) == "verbosity=high"
    client.run("drop certificate \"my cert\"")
    assert client.run(certificate) == []


def test_progress_values_are_milliseconds_from_1900(client):
    to_time = "SELECT DBO.qd_convert_tv_progress_to_timestamp( :HDP_progress )\n "
    to_progress = "SELECT DBO.qd_convert_timestamp_to_tv_progress( :TP_time )\n "
    for progress, time in [
        (0, "1900-01-01 00:00:00.000000"),
        (86_400_000 + 1, "1900-01-02 00:00:00.001000"),
        (255611203259999, "9999-12-31 00:00:59.999000"),
    ]:
        assert client.value(sub(to_time, HDP_progress=progress)) == time
        assert client.value(sub(to_progress, TP_time=time)) == str(progress)
    now = int(client.value("SELECT DBO.qd_convert_timestamp_to_tv_progress(\n CURRENT TIMESTAMP )\n "))
    assert now > 126 * 365 * 86_400_000
    assert client.code(sub(to_time, HDP_progress=2**62)) == -158
    assert client.code(sub(to_progress, TP_time="1899-12-31 23:59:59")) == -158


def test_the_client_marks_and_records(client):
    client.run("create variable log_offset varchar(128)")
    client.run("call qd_start_recording_commits( log_offset )")
    offset = int(client.value("select log_offset from sys.dummy"))
    client.run("drop variable log_offset")
    assert offset > 0
    client.run("call qd_stop_recording_commits()")
    client.run("call dbo.qd_conn_set_status( 16777219, 'Y' )")
    client.run("call dbo.qd_conn_set_status( 3, 'Y' )")


def check_commit(connection):
    connection.run("create variable tzap varchar(128)")
    connection.run("create variable kzap varchar(128)")
    connection.run("call qd_check_commit( tzap, kzap )")
    result = connection.run("select tzap, kzap from sys.dummy")[0]
    connection.run("drop variable tzap")
    connection.run("drop variable kzap")
    return result


def test_a_broken_reference_is_found_and_repaired(client):
    client.run("create table par(k int, j int, primary key (k, j))")
    client.run("create table kid(k int primary key, a int null, b int null,"
               " constraint \"kid to par\" foreign key (a, b) references par(k, j))")
    client.run("insert into par values (1, 1)")
    client.run("commit")
    client.run("set temporary option wait_for_commit = 'on'")
    assert check_commit(client) == ("", "")
    client.run("insert into kid values (1, 1, 1), (2, 1, 5), (3, null, 5), (4, 5, 1)")
    assert check_commit(client) == ("kid", "kid to par")

    parent, child = table_id(client, "par"), table_id(client, "kid")
    build = (
        "SELECT ( SELECT 'delete from \"' || user_name || '\".\"' || table_name          || '\" from \"' || user_name || '\".\"' || table_name \t || '\" ft where not exists ('   FROM sys.systab JOIN sys.sysuser   WHERE table_id = :? ) || ( SELECT ' select 1 from \"'         || user_name || '\".\"' || table_name || '\" pt where  '   FROM sys.systab JOIN sys.sysuser   WHERE table_id = :? ) || ( SELECT list( '( ft.\"' || scf.column_name || '\" = ' || 'pt.\"' || scp.column_name || '\" )',   '  and  ' ) || '  )  and  (  '|| list( 'ft.\"' || scf.column_name || '\" is not null',          '  and  ' ) || '  ) '   FROM sys.sysfkey fk JOIN sys.sysidx idxf        ON( fk.foreign_table_id = idxf.table_id            AND fk.foreign_index_id = idxf.index_id            AND idxf.index_category=2 )       JOIN sys.sysidxcol icf          ON( idxf.table_id = icf.table_id              AND idxf.index_id = icf.index_id )        JOIN sys.systabcol scf          ON( icf.column_id = scf.column_id              AND icf.table_id = scf.table_id )        JOIN sys.systabcol scp          ON( icf.primary_column_id = scp.column_id              AND fk.primary_table_id = scp.table_id )   WHERE idxf.index_name = :?         AND fk.foreign_table_id = :? ) INTO delStmt "
    )
    for value in (child, parent, "'kid to par'", child):
        build = build.replace(":?", str(value), 1)
    client.run("CREATE VARIABLE delStmt LONG VARCHAR")
    client.run(build)
    client.run("begin execute immediate delStmt end")
    client.run("DROP VARIABLE delStmt")
    # Only a key whose columns are all set can be broken.
    assert client.run("select k from kid order by k") == [("1",), ("3",)]
    assert check_commit(client) == ("", "")
    client.run("commit")


def test_a_schema_change_shows_and_keeps_to_its_connection(site):
    active = "SELECT\n IF DB_PROPERTY( 'SynchronizationSchemaChangeActive' ) = 'On'\n THEN 1 ELSE 0  END IF\n "
    with site.connect() as changer, site.connect() as client:
        assert client.value(active) == "0"
        changer.run("start synchronization schema change")
        client.run("LOCK FEATURE 'synchronization schema' ON")
        assert client.value(active) == "1"
        client.run("LOCK FEATURE 'synchronization schema' OFF")
        assert client.code("start synchronization schema change") == -210
        changer.run("stop synchronization schema change")
        assert client.value(active) == "0"
        changer.run("start synchronization schema change")
    # Its end ends the change.
    with site.connect() as client:
        assert client.value(active) == "0"
        client.run("stop synchronization delete")
        client.run("start synchronization delete")


def test_what_a_client_asks_on_connecting(client):
    compatible = client.value(
        sub(
            "SELECT\n IF( property( 'ProductVersion' ) not like :CDV_maj_ver || '.'\n || :CDV_min_ver || '.' || :CDV_patch_ver || '.%' )\n THEN 1\n ELSE IF( upper( db_property( 'capabilities' ) )\n not like '%[456789ABCDEF]_________________' )\n THEN 2\n ELSE IF( isnull(\n lower( db_property( 'VQStore' ) ), 'off' ) <> 'off' )\n THEN 3\n ELSE 0\n ENDIF\n ENDIF\n ENDIF\n ",
            CDV_maj_ver=16, CDV_min_ver=0, CDV_patch_ver=0,
        )
    )
    assert compatible == "0"
    capabilities = int(client.value("select db_property( 'capabilities' )"), 16)
    assert capabilities >> 71 & 1
    client.run("CALL dbo.qd_app_register( NULL, 'sync client', 'uid=DBA;', 2, 'Y', 'N', 'Main' )")
    client.run("INSERT INTO dbo.synchronize_results\n ( conn_id, result_type )\n VALUES ( 7, 'sync' )")
    row_id = int(client.value("SELECT @@identity "))
    client.run(sub("INSERT INTO dbo.synchronize_parameters\n ( row_id, parm_id, parm_message )\n VALUES ( :asep_rowId, :asep_parmId, :asep_val )",
                   asep_rowId=row_id, asep_parmId=1, asep_val="done"))
    assert client.run("select conn_id, result_type, parm_id, parm_message from dbo.synchronize_results "
                      "key join dbo.synchronize_parameters") == [("7", "sync", "1", "done")]


def test_a_download_does_not_overwrite_what_others_committed_meanwhile(site):
    site.run("insert into child values (1, null, 1), (2, null, 2), (3, null, 3), (4, null, 4)")
    with site.connect() as client, site.connect() as other:
        other.run("update child set q = 10 where k = 4")
        other.run("commit")
        client.run("create variable log_offset varchar(128)")
        client.run("call qd_start_recording_commits( log_offset )")
        client.run("drop variable log_offset")
        client.run("commit")

        other.run("update child set q = 11 where k = 1")
        other.run("delete from child where k = 2")
        other.run("commit")
        other.run("update child set q = 12 where k = 3")
        other.run("rollback")

        client.run("call dbo.qd_conn_set_status( 16777219, 'Y' )")
        for statement, code in [
            ("update child set q = 20 where k = 1", -828),
            ("delete from child where k = 1", -828),
            ("insert into child on existing update values (1, null, 21)", -828),
            ("insert into child values (2, null, 22)", -828),
            ("update child set q = 23 where k = 3", 0),  # the other's change was rolled back
            ("update child set q = 24 where k = 4", 0),  # committed before the recording began
            ("update child set q = 25 where k = 3", 0),  # the client's own change
        ]:
            assert client.code(statement) == code, statement
        # Not applying a download, the client changes what it likes.
        client.run("call dbo.qd_conn_set_status( 3, 'Y' )")
        client.run("update child set q = 26 where k = 1")
        client.run("call dbo.qd_conn_set_status( 16777219, 'Y' )")
        client.run("call qd_stop_recording_commits()")
        client.run("update child set q = 27 where k = 1")
        client.run("commit")
    assert site.run("select k, q from child order by k") == [("1", "27"), ("3", "25"), ("4", "24")]



def test_a_recorders_own_commits_guard_another_recorder(site):
    """While two connections record, the commits of each count against the download of the other;
    while one alone records, its commits are noted for nobody."""
    site.run("insert into child values (1, null, 1), (2, null, 2), (3, null, 3)")
    with site.connect() as first, site.connect() as second:
        first.run("create variable log_offset varchar(128)")
        first.run("call qd_start_recording_commits( log_offset )")
        first.run("commit")
        first.run("update child set q = 10 where k = 3")  # only itself records: noted for nobody
        first.run("commit")
        second.run("create variable log_offset varchar(128)")
        second.run("call qd_start_recording_commits( log_offset )")
        second.run("commit")

        first.run("update child set q = 11 where k = 1")
        first.run("commit")
        second.run("call dbo.qd_conn_set_status( 16777219, 'Y' )")
        assert second.code("update child set q = 20 where k = 1") == -828
        assert second.code("update child set q = 22 where k = 2") == 0
        assert second.code("update child set q = 23 where k = 3") == 0
        second.run("commit")

        first.run("call dbo.qd_conn_set_status( 16777219, 'Y' )")
        assert first.code("update child set q = 12 where k = 2") == -828
        first.run("rollback")
        for client in (first, second):
            client.run("call qd_stop_recording_commits()")
    assert site.run("select k, q from child order by k") == [("1", "11"), ("2", "22"), ("3", "23")]


def test_the_log_carries_the_clients_status_word(site):
    with site.connect() as client:
        client.run("insert into child values (1, null, 1)")  # before any status: no stamp
        client.run("commit")
        client.run("call dbo.qd_conn_set_status( 3, 'Y' )")
        client.run("insert into child values (2, null, 2)")
        client.run("call dbo.qd_conn_set_status( 16777219, 'Y' )")
        # The failure takes its stamp back with it; the next row is stamped anew.
        assert client.code("insert into child values (2, null, 2)") == -193
        client.run("insert into child values (3, null, 3)")
        client.run("insert into child values (4, null, 4)")
        client.run("commit")
        client.run("insert into child values (5, null, 5)")
        client.run("stop synchronization delete")
        client.run("delete from child where k = 5")
        client.run("start synchronization delete")
        client.run("commit")
    script = translate(site.path.parent, "--log", site.path.with_suffix(".log"))
    seen = []
    for line in script[script.rindex("--CONNECT") :].splitlines():
        if line.startswith("--\tstatus = "):
            seen.append(line.split(" = ")[1])
        elif re.match(r"--[A-Z]", line):
            seen.append(re.match(r"--([A-Z :]+?)-\d", line).group(1))
    assert seen == [
        "CONNECT", "BEGIN TRANSACTION", "INSERT", "COMMIT",
        "BEGIN TRANSACTION", "APPLICATION CONNECTION REGISTRATION STAMP:", "0x3", "INSERT",
        "APPLICATION CONNECTION REGISTRATION STAMP:", "0x1000003", "INSERT", "INSERT", "COMMIT",
        "BEGIN TRANSACTION", "APPLICATION CONNECTION REGISTRATION STAMP:", "0x1000003", "INSERT",
        "STOP SYNCHRONIZATION DELETE", "DELETE", "START SYNCHRONIZATION DELETE", "COMMIT", "ROLLBACK",
    ]



def scan_log(site):
    """What a synchronization client's scan of the log is told: the tables it meets, and the
    records of each transaction as they come out at its commit."""
    with Scanner(logname=site.path.with_suffix(".log"), app_type=SYNCHRONIZATION) as scanner:
        scanner.run()
    assert scanner.result == 0
    return scanner


def logged_tables(scanner):
    """Each table's last definition: its column entries by name, "domain:length" and flags (k key,
    n nullable, s synchronized, c length in characters)."""
    tables = {}
    for call in scanner.calls("Table"):
        name = re.match(r'Table DBA\.(?:"(.*)"|(\S+)) ', call).group(1, 2)
        tables[name[0] or name[1]] = dict(re.findall(r" (\w+):(\d+:\d+[kn]*s?c?)", call))
    return tables


def test_the_log_defines_the_columns_that_a_client_uploads(site):
    site.run(
        """
        create table wide(k int, j char(3), a varchar(4 char) not null, b nchar(3), c numeric(10,2),
                          d long varchar, e varbinary(7), f time, g long nvarchar,
                          primary key (j, k))
        go
        create table odd(k int primary key, a int null, b int null)
        go
        create publication unsubscribed (table odd (k, a))
        go
        create publication later (table odd (k, b), table wide)
        go
        create synchronization subscription to later for u2
        """
    )
    with site.connect() as connection:
        connection.run("insert into \"my \"\"t\"\"\" values (1, 'a', 2)")
        connection.run("update \"my \"\"t\"\"\" set w = 3")
        connection.run("update \"my \"\"t\"\"\" set v = 'b'")
        connection.run("delete from \"my \"\"t\"\"\"")
        connection.run("insert into child values (1, null, 1)")
        connection.run("insert into outside values (1, 1)")
        connection.run("insert into odd values (1, 2, 3)")
        connection.run("insert into wide(k, j, a) values (1, 'x', 'y')")
        connection.run("commit")
    scanner = scan_log(site)

    tables = logged_tables(scanner)
    synchronized = {
        table: [name for name, entry in columns.items() if "s" in entry]
        for table, columns in tables.items()
    }
    # A table takes the columns of the first publication that a user subscribes to.
    assert synchronized == {
        'my "t"': ["k", "v"],
        "child": ["k", "p", "q"],
        "outside": [],
        "odd": ["k", "b"],
        "wide": ["k", "j", "a", "b", "c", "d", "e", "f", "g"],
    }

    # What the client reads of a table in the catalog is what a definition in the log must match,
    # or the client takes the table for changed.
    with site.connect() as client:
        for statement in WORKING_TABLES + FILL_WORKING_TABLES:
            client.run(statement)
        names = {int(tid): name for tid, name, _ in client.run(TABLE_LIST)}
        catalog = {}
        for pid, tid, column, domain, width, scale, nullable, key in client.run(COLUMN_LIST):
            first = catalog.setdefault(names[int(tid)], (pid, {}))
            if first[0] != pid:
                continue
            length = int(width) | int(scale) << 8 if domain in ("3", "27") else int(width)
            characters = scale == "1" and int(domain) in (7, 8, 9, 33, 34, 35)
            first[1][column] = (
                f"{domain}:{length}" + "k" * (key == "1") + "n" * (nullable == "1") + "s"
                + "c" * characters
            )
    for table, (_, columns) in catalog.items():
        assert {name: tables[table][name] for name in synchronized[table]} == columns, table
    assert tables["wide"]["a"] == "9:4sc" and tables["wide"]["b"] == "33:3nsc"

    # The old rows are whole, whatever a change touched.
    assert [line for line in scanner.output if '"my "t""' in line] == [
        "Insert \"my \"t\"\" [1 NULL NULL] [1 NULL NULL] new k=1,v='a',w=2",
        "Update \"my \"t\"\" [1 NULL NULL] [1 NULL NULL] old k=1,v='a',w=2 new w=3",
        "Update \"my \"t\"\" [1 NULL NULL] [1 NULL NULL] old k=1,v='a',w=3 new v='b'",
        "Delete \"my \"t\"\" [1 NULL NULL] [1 NULL NULL] old k=1,v='b',w=3",
    ]


def test_the_log_says_when_deletes_stop_and_script_versions_change(site):
    with site.connect() as client:
        ids = {
            (publication, user): int(sync_id)
            for sync_id, publication, user in client.run(
                "select sync_id, publication_name, site_name from SYS.SYSSYNC "
                "key join SYS.SYSPUBLICATION where site_name is not null"
            )
        }
        t, child = table_id(client, 'my "t"'), table_id(client, "child")
        client.run("insert into child values (1, null, 1), (2, null, 2), (3, null, 3)")
        client.run("stop synchronization delete")
        client.run("commit")
        # A scan may begin at any transaction: each says again that deletes are stopped.
        client.run("delete from child where k = 1")
        client.run("commit")
        client.run("start synchronization delete")
        client.run("delete from child where k = 2")
        client.run("commit")

        client.run("alter synchronization subscription \"sub 1\" script version 'v2'")
        client.run("alter synchronization subscription to dp for \"u 1\", u2 script version 'x'")
        # Neither a version that stays nor a new subscription's first one is a change.
        client.run("alter synchronization subscription to sp for u2 script version 'v1'")
        client.run("create synchronization subscription to sp for \"u 1\" script version 'v9'")
    scanner = scan_log(site)

    def transaction_of(operation):
        (position,) = {at for at, line in scanner.delivered if line.startswith(operation)}
        return [line for at, line in scanner.delivered if at == position]

    every = 2**32 - 1
    assert transaction_of("Insert child") == [
        *(f"Insert child [1 NULL NULL] [1 NULL NULL] new k={k},p=NULL,q={k}" for k in (1, 2, 3)),
        f"Sync {every} 0",
        "Commit",
    ]
    assert transaction_of("Delete child [1 NULL NULL] [1 NULL NULL] old k=1") == [
        f"Sync {every} 0",
        "Delete child [1 NULL NULL] [1 NULL NULL] old k=1,p=NULL,q=1",
        "Commit",
    ]
    assert transaction_of("Delete child [1 NULL NULL] [1 NULL NULL] old k=2") == [
        f"Sync {every} 1",
        "Delete child [1 NULL NULL] [1 NULL NULL] old k=2,p=NULL,q=2",
        "Commit",
    ]
    assert scanner.calls("ScriptVersions") == [
        f"ScriptVersions {t} {child} {ids['pub one', 'u 1']}:v1>v2",
        f"ScriptVersions {child} {ids['dp', 'u 1']}:NULL>x {ids['dp', 'u2']}:NULL>x",
    ]


def test_a_schema_change_waits_for_the_clients_that_synchronize(site):
    lock = "LOCK FEATURE 'synchronization schema' {}"
    active = "select db_property('SynchronizationSchemaChangeActive')"
    with site.connect() as client, site.connect() as changer:
        client.run(lock.format("ON"))
        changer.run("set temporary option blocking = 'off'")
        assert changer.code("start synchronization schema change") == -210
        assert client.value(active) == "Off"

        changer.run("set temporary option blocking = 'on'")
        changer.send("start synchronization schema change")
        client.run(lock.format("OFF"))
        changer.receive()
        assert client.value(active) == "On"
        # A client that comes later takes its lock, sees the change and backs off.
        client.run(lock.format("ON"))
        client.run(lock.format("OFF"))
        changer.run("start synchronization schema change")
        changer.run("stop synchronization schema change")
        assert client.value(active) == "Off"
