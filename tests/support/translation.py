"""Translates logs through examples/translate_log."""

import re

from support.build import EXAMPLES, run

TRANSLATE_LOG = EXAMPLES / "translate_log"


def translate(directory, *options, **run_options):
    """The text of the script, which is written in `directory`."""
    script = directory / "script.sql"
    run(TRANSLATE_LOG, "--quiet", "--replace", *options, script, **run_options)
    return script.read_bytes().decode(errors="surrogateescape")


def statements(script):
    """Each on one line, without the comments."""
    batches = re.sub(r"(?m)^ ?--.*\n", "", script).split("\ngo\n")
    assert batches.pop().strip() == ""
    return [" ".join(batch.split()) for batch in batches]
