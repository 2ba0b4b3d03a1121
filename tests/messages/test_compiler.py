"""The message compiler. Its resource files are read back by the tests of src/locale."""

import sys

import pytest
from support.build import SOURCE, run


def compile_messages(tmp, status=0, **sources):
    for name, text in sources.items():
        (tmp / f"{name}.msg").write_text(text, encoding="utf-8")
    return run(
        sys.executable, SOURCE / "messages" / "compile_messages.py",
        "--resource", tmp / "out.res", "--headers", tmp, *sorted(tmp.glob("*.msg")),
        status=status,
    )


def test_a_header_is_rewritten_only_when_its_constants_change(tmp):
    compile_messages(tmp, a='1 kOne "one"  # why\n', b='\n# Two.\n2 kTwo "100%%1 of %1"\n')
    a, b = ((tmp / name).stat().st_ino for name in ("a.h", "b.h"))

    compile_messages(tmp, a='1 kOne "say \\"one\\"\\n"\n', b='3 kTwo "two"\n')
    assert (tmp / "a.h").stat().st_ino == a
    assert (tmp / "b.h").stat().st_ino != b
    assert "kTwo = 3;" in (tmp / "b.h").read_text()
    assert b'\x0a\x00say "one"\n' in (tmp / "out.res").read_bytes()


@pytest.mark.parametrize(
    "line, complaint",
    [
        ('1 kOther "x"', "number 1 is already defined at"),
        ('2 kOne "x"', "name kOne is already defined at"),
        ('65536 kBig "x"', "above 65535"),
        ('2 kOpen "x', "expected"),
        ('2 kLong "' + "x" * 256 + '"', "256 bytes"),
        ('2 kAccent "\u00e9"', "ASCII"),
        ('2 kEscape "\\q"', "unknown escape"),
        ('2 kTwice "%1 and %1!d!"', "appears twice"),
        ('2 kSuffix "%1!x!"', "unknown type suffix"),
    ],
)
def test_a_bad_line_is_named_and_nothing_is_written(tmp, line, complaint):
    result = compile_messages(tmp, status=1, a='1 kOne "one"\n', b=f"# First.\n{line}\n")
    assert "b.msg:2: error:" in result.stderr and complaint in result.stderr
    assert sorted(path.name for path in tmp.iterdir()) == ["a.msg", "b.msg"]
