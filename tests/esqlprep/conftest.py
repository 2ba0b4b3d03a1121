"""Runs esqlprep on a text, and the C compiler on what it writes."""

import re
from dataclasses import dataclass
from typing import Optional

import pytest

from support.build import BIN, LIB, SANITIZER_FLAGS, STAGE, run

HEAD = """EXEC SQL INCLUDE SQLCA;
EXEC SQL BEGIN DECLARE SECTION;
int a, b, n; short i, j; char s[10], t[20]; a_sql_statement_number st;
EXEC SQL END DECLARE SECTION;
"""

WARNINGS = ["-Wall", "-Wextra", "-Wshadow", "-Werror"]

ENTRY = re.compile(r"\t(.+)->sqlvar\[\d+\]\.sql(data|ind) = \(.*?\)\(&?\((\w+)")
CALL = re.compile(r"\t?(\S+ = )?(\w+)\( (?:\(\w+\)|SQLCAPTR), (.*?) ?\);")


@dataclass
class Outcome:
    status: int
    stdout: str
    output: Optional[str]

    @property
    def reports(self):
        """The numbers of the errors and warnings."""
        return [int(n) for n in re.findall(r": (?:error|warning) (-?\d+) near", self.stdout)]

    @property
    def texts(self):
        """The static texts, by the names of their arrays."""
        found = re.findall(r'^static char (\w+)\[\] = "(.*)";$', self.output, re.M)
        escapes = {"n": "\n", "r": "\r"}
        return {k: re.sub(r"\\(.)", lambda m: escapes.get(m[1], m[1]), text) for k, text in found}

    @property
    def calls(self):
        """The calls without the SQLCA, with texts for arrays and variables for descriptors."""
        entries = {"(SQLDA *)0": []}
        calls = []
        for line in self.output.splitlines():
            if m := ENTRY.match(line):
                if m[3] != "SQLNULL":
                    entries.setdefault(m[1], []).append(m[3] if m[2] == "data" else "?" + m[3])
            elif m := CALL.match(line):
                arguments = m[3].replace("SQLNULL, __SQL_ProgName, ", "").split(", ")
                arguments = [f"[{' '.join(entries[a])}]" if a in entries else a for a in arguments]
                calls.append(f"{m[1] or ''}{m[2]}({', '.join(arguments)})")
        shown = {name: f"<{text}>" for name, text in self.texts.items()}
        return [re.sub(r"__SQLV_\w+", lambda m: shown.get(m[0], "v"), call) for call in calls]


class Preprocessor:
    program = BIN / "esqlprep"

    def __init__(self, directory):
        self.directory = directory

    def file(self, text, *options, env=None):
        """Preprocesses the text as prog.sqc."""
        (self.directory / "prog.sqc").write_bytes(text.encode(errors="surrogateescape"))
        output = self.directory / "prog.c"
        output.unlink(missing_ok=True)
        result = run(self.program, "prog.sqc", *options, "-q", status=None, cwd=self.directory,
                     env={"TMP": self.directory, **(env or {})})
        written = output.read_bytes().decode(errors="surrogateescape") if output.exists() else None
        return Outcome(result.returncode, result.stdout, written)

    def __call__(self, statements, *options, **named):
        """The same for statements that may use the variables of HEAD."""
        return self.file(f"{HEAD}{statements}\n", *options, **named)

    def compile(self, *flags, compiler="gcc", status=0):
        return run(compiler, *WARNINGS, f"-I{STAGE}/include", "prog.c", *flags, status=status,
                   cwd=self.directory)

    def link(self, *flags, compiler="gcc"):
        self.compile(*flags, *SANITIZER_FLAGS, "-o", "prog", f"-L{LIB}", f"-Wl,-rpath,{LIB}",
                     "-ldbclient", compiler=compiler)
        return self.directory / "prog"


@pytest.fixture
def prep(tmp):
    return Preprocessor(tmp)
