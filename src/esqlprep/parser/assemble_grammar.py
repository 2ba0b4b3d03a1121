#!/usr/bin/env python3
"""Joins the files of the grammar into one input for Bison.

It fills in three lists that would otherwise have to be kept in step by hand:

@TOKENS@       the tokens that the rules use, with the numbers that the scanner gives them
@KEYWORDS@     the keywords among them
@PLAIN_WORDS@  as alternatives, those keywords that the file with this mark does not name
"""

import argparse
import re
from pathlib import Path

FIRST_KEYWORD = 256
NOT_GRAMMAR = re.compile(r"//.*|'.'|\"(?:[^\"\\]|\\.)*\"|@\w+@")
INNERMOST_CODE = re.compile(r"\{[^{}]*\}")


def symbols_in(grammar):
    grammar = NOT_GRAMMAR.sub("", grammar)
    while INNERMOST_CODE.search(grammar):
        grammar = INNERMOST_CODE.sub("", grammar)
    return set(re.findall(r"\b[A-Z][A-Z_]+\b", grammar))


def read_tokens(header):
    constants = re.findall(r"constexpr int k(\w+) = ([1-9]\d*);", header.read_text())
    return {re.sub(r"(?<=[a-zA-Z])(?=[A-Z][a-z])", "_", name).upper(): n for name, n in constants}


def read_keywords(table):
    words = re.findall(r'"(\w+)",', table.read_text())
    return {word.upper(): number for number, word in enumerate(words, FIRST_KEYWORD)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("--tokens", "--keywords", "--output"):
        parser.add_argument(option, type=Path, required=True)
    parser.add_argument("files", type=Path, nargs="+")
    arguments = parser.parse_args()

    texts = {path.name: path.read_text() for path in arguments.files}
    used = set().union(*map(symbols_in, texts.values()))
    classified = symbols_in(next(text for text in texts.values() if "@PLAIN_WORDS@" in text))
    keywords = {k: n for k, n in read_keywords(arguments.keywords).items() if k in used}
    tokens = read_tokens(arguments.tokens) | keywords

    # Each list goes on one line, so that Bison's reports name the right line of the right file.
    lists = {
        "@TOKENS@": " ".join(f"{name} {number}" for name, number in tokens.items()),
        "@KEYWORDS@": " ".join(keywords),
        "@PLAIN_WORDS@": " | ".join(f"{k} %prec YIELD" for k in keywords if k not in classified),
    }
    grammar = "".join(f'#line 1 "{name}"\n{text}' for name, text in texts.items())
    arguments.output.write_text(re.sub(r"@\w+@", lambda mark: lists[mark[0]], grammar))


if __name__ == "__main__":
    main()
