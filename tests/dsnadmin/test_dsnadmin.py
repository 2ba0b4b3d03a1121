"""The data-source program, as a user runs it."""

import configparser
import os
import shlex
import shutil

import pytest

from support.build import BIN, DRIVERS, run, write_fault_env

PROGRAM = BIN / "dsnadmin"
INDEX = "ODBC Data Sources"
BANNER = "Quendra Data Source Administration Version 16.0.0.428\n"

EXISTING = """\
[odbc data sources]
foreign=Other
rx=Quendra 16.0
ghost=Quendra 16.0

[foreign]
Driver=/usr/lib/libother.so
UID=f

[rx]
UID=ann

"""


class User:
    """Runs the program in a home directory of its own."""

    def __init__(self, home):
        self.home = home
        # The file exists from the start, or the search would go on to the real home directory.
        self.ini = home / "odbc.ini"
        self.ini.write_text("")
        self.env = dict.fromkeys(["ODBC_INI", "ODBCHOME", "SQLCONNECT", "VQ16", "VQ"])
        self.env.update(ODBCINI=self.ini, ODBCSYSINI=home, HOME=home)

    def run(self, *command, env=None, **options):
        return run(*command, env={**self.env, **(env or {})}, cwd=self.home, **options)

    def dsnadmin(self, *arguments, **options):
        return self.run(PROGRAM, "-qh", *arguments, **options).stdout

    def sections(self):
        parser = configparser.ConfigParser(interpolation=None, delimiters="=")
        parser.optionxform = str
        parser.read(self.ini)
        return {name: dict(parser[name]) for name in parser.sections()}


@pytest.fixture
def user(tmp):
    return User(tmp)


USAGE = "Usage: dsnadmin"
IGNORED = "-ds a -du a -gsa a -gas a -gua a -gau a -gs a -gu a -ws a -wu a -ls -lu -lsu -lus"

# The command line, its input, its status, a piece of its output, and whether the file changes.
COMMAND_LINES = [
    ("", "", 0, BANNER + USAGE, False),
    ("-?", "", 0, "without asking\n", False),
    ("-l ?", "", 0, USAGE, False),
    ("-help", "", 0, '\n\nUnknown switch "-help"', False),
    ("-zz", "", 255, 'Unknown switch "-zz"', False),
    ("-L", "", 255, 'Unknown switch "-L"', False),
    ("-hc -zz", "", 255, USAGE, False),
    ("-l -l", "", 255, USAGE, False),
    ("-l -g rx", "", 255, USAGE, False),
    ("-g", "", 255, USAGE, False),
    ("-g -v", "", 255, USAGE, False),
    ("-g ''", "", 255, USAGE, False),
    ("-w new", "", 255, USAGE, False),
    ("-l -c UID=x", "", 255, USAGE, False),
    ("-l -pe", "", 255, USAGE, False),
    ("-w new -c DSN=rx", "", 255, USAGE, False),
    ("-w new -c FILEDSN=f", "", 255, USAGE, False),
    ("-w new -c Foo=1", "", 255, '"Foo" is not a known parameter', False),
    ("-or -w new -c DBF=f", "", 255, '"DBF" is not a known parameter', False),
    (IGNORED, "", 255, USAGE, False),
    (IGNORED + " stray -l", "", 0, BANNER + "User data sources:\nrx\n", False),
    ("-f", "", 255, BANNER + "The data-source file is", False),
    ("-f -l", "", 0, 'odbc.ini".\nUser', False),
    ("-grx", "", 0, "rx:\tUID=ann\n", False),
    ("-g absent", "", 1, "does not exist", False),
    ("-ga absent", "", 1, "does not exist", False),
    ("-g foreign", "", 1, "another driver", False),
    ("-gaforeign", "", 0, "foreign:\tUID=f\n", False),
    ("-hc -g absent", "", 0, 'dsnadmin -y -d "absent"\n', False),
    ("-y -d foreign", "", 1, "another driver", False),
    ("-y -d ghost", "", 1, "does not exist", False),
    ("-y -drx", "", 0, "was deleted", True),
    ("-cm -b -d rx", " YES \n", 0, 'rx:\tUID=ann\nDelete data source "rx"? (y/n) Data', True),
    ("-d rx", "n\ny\n", 3, "(y/n) ", False),
    ("-d rx", "", 3, "(y/n) ", False),
    ("-d rx", "x" * 19 + "yes\n", 3, "(y/n) Delete", False),
    ("-w RX -c UID=ben", "what\n\ny", 0, "was written", True),
    ("-w rx -c UID=ben", "no\n", 3, "Replace it?", False),
    ("-w new -c UID=ben -v", "", 0, "UserID = ben\nData source", True),
    ("-y -w new -c 'UID=a\nDriver=evil'", "", 3, "Cannot write", False),
    ("-y -w 'a]\n[b' -c UID=a", "", 3, "Cannot write", False),
    ("-y -w a=b -c UID=a", "", 3, "Cannot write", False),
    ("-y -w a]b -c UID=a", "", 3, "Cannot write", False),
    ("-y -w '[a' -c UID=a", "", 3, "Cannot write", False),
    ("-y -w '#a' -c UID=a", "", 3, "Cannot write", False),
    ("-y -w 'a ' -c UID=a", "", 3, "Cannot write", False),
    ("-y -w ';a' -c UID=a", "", 3, "Cannot write", False),
    ("-y -w 'a[#;' -c UID=a", "", 0, "was written", True),
    ("-y -w 'ODBC Data Sources' -c UID=a", "", 3, "Cannot write", False),
    ("-y -d 'ODBC Data Sources'", "", 3, "Cannot delete", False),
    ("-y -d rx -o absent/log", "", 3, 'Cannot open output file "absent/log"', False),
    ("-l -o /dev/full", "", 3, "could not be written", False),
    ("@arguments", "", 0, '"two words" was written', True),
    ("@GET", "", 0, "rx:\tUID=ann", False),
    ("-? @absent", "", 255, 'Cannot read the arguments in "absent"', False),
    ("@nul", "", 255, 'Cannot read the arguments in "nul"', False),
]


@pytest.mark.parametrize("line, answers, status, shown, changes", COMMAND_LINES)
def test_command_line(user, line, answers, status, shown, changes):
    user.ini.write_text(EXISTING)
    (user.home / "arguments").write_text(
        '#if dsnadmin\n-w "two words" -c UID=a; &\n CON=b\n#else\n-zz\n#endif\n'
    )
    (user.home / "nul").write_bytes(b"-l\0-y -d rx")
    arguments = shlex.split(line)
    result = user.run(PROGRAM, *arguments, input=answers, status=status, env={"GET": "-g rx"})
    assert shown in result.stdout + result.stderr
    assert (status != 1) or shown in result.stderr
    assert (user.ini.read_text() != EXISTING) == changes


def test_other_programs_see_the_same_sections(user):
    def check(*ours):
        seen = user.run("odbcinst", "-q", "-s").stdout.splitlines()
        sections = user.sections()
        assert list(sections.pop(INDEX)) == sorted(ours)
        assert seen == [f"[{name}]" for name in sections] == [f"[{n}]" for n in ("foreign", *ours)]
        assert sections["foreign"] == {"Driver": "libother.so", "Port": "1"}
        assert user.dsnadmin("-l").splitlines()[1:] == list(ours)

    user.ini.write_text("[foreign]\nDriver = libother.so\nPort = 1\n")
    user.dsnadmin("-w", "a", "-c", "UserID=ann;eng=s;astop=on")
    assert user.ini.read_text().startswith(f"[{INDEX}]\na=Quendra 16.0\n\n[foreign]")
    assert user.ini.read_text().endswith(
        "[a]\nUID=ann\nServerName=s\nAutoStop=YES\nDriver=libodbcdrv16.so\n\n"
    )
    user.dsnadmin("-or", "-w", "b", "-c", "UID=ben;SN=x;Driver=ignored")
    assert user.sections()["b"] == {"Driver": "liboradrv16_r.so", "UserID": "ben", "ServiceName": "x"}
    check("a", "b")
    user.dsnadmin("-y", "-w", "a", "-c", "UID=amy")
    assert user.dsnadmin("-g", "a") == "a:\tUID=amy\n"
    check("b", "a")
    user.dsnadmin("-y", "-d", "B")
    check("a")


@pytest.mark.parametrize("damaged", ["[two", "[two] ; note", "[two]\x01"])
def test_a_damaged_header_keeps_its_entries_from_the_section_above(user, damaged):
    def check_one():
        assert user.dsnadmin("-g", "one", "-v") == (
            f"one:\t\n\t{'UserID':>20} = u1\n\t{'DatabaseFile':>20} = /db/one.db\n"
        )
        completed = user.run(DRIVERS / "config_driver", "complete", "DSN=one").stdout
        assert completed == "UID=u1;DBF=/db/one.db;DataSourceName=one"

    two = f"{damaged}\nUserID=u2\nServerName=elsewhere\n"
    user.ini.write_text(f"[one]\nUserID=u1\nDatabaseFile=/db/one.db\n{two}")
    check_one()
    written = user.dsnadmin("-w", "three", "-c", "UID=ann", "-y")
    assert written == f'Data source "three" was written to "{user.ini}".\n'
    assert two in user.ini.read_text()
    assert user.run("odbcinst", "-q", "-s").stdout.split() == ["[one]", "[two]", "[three]"]
    check_one()
    assert user.dsnadmin("-l").splitlines()[1:] == ["one", "three"]


@pytest.mark.parametrize("damaged", ["[two", "[two] ; note", "[ TWO]\x01"])
def test_a_name_that_a_damaged_header_carries_is_neither_written_nor_deleted(user, damaged):
    """Other readers take the damaged header for a data source "two": writing another "two", or
    deleting one, would leave them the old one."""
    text = f"{damaged}\nServerName=elsewhere\n[two]\nUserID=u2\n"
    user.ini.write_text(text)
    shown = damaged.replace("\x01", "?")
    for command in (["-w", "two", "-c", "UID=ann"], ["-d", "two"]):
        refused = user.run(PROGRAM, "-qh", "-y", *command, status=3)
        assert refused.stderr == (f'Data source "two" is also named by the damaged line "{shown}" '
                                  f'of "{user.ini}"; mend or remove that line first.\n')  # fmt: skip
        assert user.ini.read_text() == text
    user.ini.write_text(f"{damaged}\nServerName=elsewhere\n")
    user.dsnadmin("-w", "three", "-c", "UID=ann", "-y")
    assert damaged in user.ini.read_text() and "[three]" in user.ini.read_text()


def test_commands_recreate_the_data_sources(user):
    awkward = "a \"b\" $HOME `id` \\ 'c';\\"
    quoted = "'" + awkward.replace("'", "''") + "'"
    user.dsnadmin("-w", awkward, "-c", f"UID={quoted};PWD={quoted};LINKS=tcpip(host=h;port=1)")
    user.dsnadmin("-w", "scrambled", "-c", "DBKEY=k;ENP=00;Description=$(exit 1)")
    user.dsnadmin("-or", "-w", "oracle", "-c", "PWD=p;SID=s")
    user.dsnadmin("-w", "brackets", "-c", "PWD=p(;InitString='a(';Escape=b)")
    user.dsnadmin("-w@empty", "-c", ";")
    assert user.sections()[awkward]["PWD"] == awkward

    original = user.ini.read_text()
    script = user.run(PROGRAM, "-l", "-cm", "-va").stdout
    assert 'dsnadmin -or -y -w "oracle" -c "PWD=p;SID=s"\n' in script
    assert "PWD=p(;InitString='a(';Escape=b)" in script
    user.ini.write_text("")
    user.run("sh", "-e", input=script, env={"PATH": f"{BIN}:{os.environ['PATH']}"})
    assert user.ini.read_text() == original


def test_scrambled_password(user):
    password = "open sesame"
    user.dsnadmin("-pe", "-w", "a", "-c", f"PWD={password}")
    user.dsnadmin("-pe", "-or", "-w", "b", "-c", f"PWD={password}")
    assert password not in user.ini.read_text()
    stored = user.sections()["a"]["EncryptedPassword"]
    assert user.sections()["b"] == {"EncryptedPassword": stored, "Driver": "liboradrv16_r.so"}

    driver = DRIVERS / "config_driver"
    assert user.run(driver, "complete", "DSN=a").stdout == f"DataSourceName=a;ENP={stored}"
    assert user.run(driver, "decrypt", stored).stdout == password


def test_forms_of_display(user):
    user.ini.write_text(
        "[a]\nDriver=libodbcdrv16.so\nCON=x y\nUserID=\nUID=ann\nENG=s\nDisableMultiRowFetchX=1\n"
        "SuppressInfoForDataTypes=t\n"
    )
    assert user.dsnadmin("-l", "-b", "-dr").splitlines()[1] == (
        "a:\tUID=ann;CON='x y';Driver=libodbcdrv16.so;SuppressInfoForDataTypes=t"
    )
    assert user.dsnadmin("-g", "a", "-v") == (
        "a:\t\n\t              UserID = ann\n\t      ConnectionName = x y\n"
        "\tSuppressInfoForDataTypes = t\n"
    )
    assert user.dsnadmin("-g", "a", "-va").splitlines()[3:7] == [
        "\t              UserID = ",
        "\t                 UID = ann",
        "\t                 ENG = s",
        "\tDisableMultiRowFetch = 1",
    ]


@pytest.mark.parametrize("form", ["-b", "-v", "-va"])
def test_secrets_are_not_shown(user, form):
    user.ini.write_text(
        "[long]\nPassword=s3\nEncryptedPassword=s3\nDatabaseKey=s3\nNewPassword=s3\n"
        "SecurityToken=s3\nEncryption=tls(identity_password=s3)\n"
        "[short]\npwd=s3\nenp=s3\ndbkey=s3\nnewpwd=s3\n; PWD=s3\n"
        "[oracle]\nDriver=liboradrv16_r.so\nPWD=s3\nENP=s3\n"
    )
    shown = user.dsnadmin("-l", form, "-o", "log")
    assert "s3" not in shown and shown.count("********") >= 12
    assert (user.home / "log").read_text() == shown


def test_driver_decides_whose_data_source_it_is(user):
    ours = ["libodbcdrv16.so", "/x/libodbcdrv16_r.so", "liboradrv16_r.so"]
    others = ["liboradrv16.so", "LIBODBCDRV17.SO", "libodbcdrv/x.so", "libodbcdrv16.so.1"]
    user.ini.write_text("".join(f"[{driver}]\nDriver={driver}\n" for driver in ours + others))
    assert user.dsnadmin("-l").splitlines()[1:] == ours


@pytest.mark.parametrize(
    "env, directory",
    [
        ({"VQ16": "/opt/q", "VQ": "/other"}, "/opt/q/lib64/"),
        ({"VQ": "/opt/q/"}, "/opt/q/lib64/"),
        ({"VQ16": "", "VQ": "/other"}, ""),
        ({"VQ16": "/q" * 150}, "/q" * 150 + "/lib64/"),
    ],
)
def test_default_driver(user, env, directory):
    user.dsnadmin("-w", "a", "-c", "UID=u", env=env)
    user.dsnadmin("-w", "b", "-c", "Driver=own.so", env=env)
    assert user.sections()["a"]["Driver"] == directory + "libodbcdrv16.so"
    assert user.sections()["b"]["Driver"] == "own.so"


def test_database_file_is_made_absolute_on_request(user):
    for switch, given, stored in [
        ("-cw", "demo.db", f"{user.home}/demo.db"),
        ("-cw", "/db/demo.db", "/db/demo.db"),
        ("-y", "demo.db", "demo.db"),
    ]:
        user.dsnadmin("-y", switch, "-w", "a", "-c", f"DBF={given}")
        assert user.sections()["a"]["DatabaseFile"] == stored


def test_parameter_lists(user):
    def row(mark, name, short, others=""):
        return f"\t{mark}{name:25} {short:20}{others}"

    documented = user.dsnadmin("-cl", "-f").splitlines()
    every = user.dsnadmin("-cla").splitlines()
    assert (len(documented), len(every)) == (3 + 61, 3 + 72)
    assert documented[1:] == [line for line in every[1:] if not line.startswith("\t*")]
    assert every[2 + 5] == row(" ", "ServerName", "Server")
    assert every[2 + 10] == row(" ", "DataSourceName", "DSN", " Data Source")
    assert every[2 + 15] == row("*", "Debug", "DBG")
    assert every[3 + 49] == row(" ", "Description", "")
    oracle = user.dsnadmin("-or", "-cl").splitlines()
    assert (len(oracle), oracle[2]) == (2 + 10, row(" ", "Driver", ""))


def test_quiet_mode_answers_no_and_writes_only_to_the_output_file(user):
    user.ini.write_text(EXISTING)
    for arguments, status in [(["-w", "rx", "-c", "UID=x"], 3), (["-g", "absent"], 1)]:
        result = user.run(PROGRAM, "-q", "-orx", *arguments, input="y\n", status=status)
        assert result.stdout + result.stderr == ""
    assert user.ini.read_text() == EXISTING
    assert (user.home / "rx").read_text() == (
        f'{BANNER}Data source "rx" exists. Replace it? (y/n) \n'
        f'{BANNER}Data source "absent" does not exist.\n'
    )


def test_only_a_write_that_can_succeed_creates_the_file(user):
    user.ini.unlink()
    for arguments in (["-l"], ["-g", "a"], ["-d", "a"], ["-w", "a=b", "-c", "UID=u"]):
        assert "Cannot" in user.dsnadmin("-ns", *arguments, status=3)
        assert not user.ini.exists()
    user.dsnadmin("-ns", "-w", "a", "-c", "UID=u")
    assert list(user.sections()) == [INDEX, "a"]


def test_unreadable_file_is_not_listed_as_empty(user):
    assert "Cannot open" in user.dsnadmin("-l", env={"ODBCINI": user.home}, status=3)


def test_full_disk_loses_nothing(user):
    user.ini.write_text(EXISTING)
    for arguments, message in [(["-w", "new", "-c", "UID=u"], "write"), (["-d", "rx"], "delete")]:
        shown = user.dsnadmin("-y", *arguments, env=write_fault_env(1, PROGRAM), status=3)
        assert shown.startswith(f"Cannot {message}")
        assert user.ini.read_text() == EXISTING


def test_messages_never_land_in_the_file_when_output_is_closed(user):
    user.ini.write_text(EXISTING)
    user.run("sh", "-c", f"'{PROGRAM}' -d rx >&-", status=3)
    assert user.ini.read_text() == EXISTING


def test_missing_resource_file(user):
    (user.home / "bin64").mkdir()
    alone = shutil.copy(PROGRAM, user.home / "bin64")
    (user.home / "lib64").mkdir()
    shutil.copy(BIN.parent / "lib64/libtaskrt.so", user.home / "lib64")
    env = {"VQDIR16": None, "PATH": "/absent", "LD_LIBRARY_PATH": None}
    assert ".res" in user.run(alone, "-l", env=env, status=3).stdout


def test_carries_a_version_record():
    assert b"@@==Version==@1@MODULE=dsnadmin\0" in PROGRAM.read_bytes()
