"""The synchronization log scan, from built logs to the merged upload."""

import random

import pytest
from support.log_builder import (
    BIT,
    ENTERS,
    INSIDE,
    LEAVES,
    LONGBIT,
    LONGVARCHAR,
    OUTSIDE,
    S_LONG,
    TIME,
    TINY,
    VARBIT,
    VARCHAR,
    Article,
    Column,
    Log,
    Table,
    pack,
)
from sync.upload.upload_scan import NORMAL, PLACE_HOLDER, scan, upload_columns

UPLOADED, FILTERED, ELSEWHERE = 1, 2, 3  # publications: two are uploaded, one is not


def items_table(**changes):
    columns = [
        Column("id", S_LONG),
        Column("note", VARCHAR, 300, True),
        Column("doc", LONGVARCHAR, nullable=True),
        Column("score", S_LONG, nullable=True),
        Column("memo", VARCHAR, 50, True),
        Column("junk", S_LONG, nullable=True),  # in no publication
    ]
    articles = [
        Article(UPLOADED, where="score > 50", columns=[0, 1, 2, 3]),
        Article(FILTERED, where="note like 'a%'", columns=[0, 1, 4]),
        Article(ELSEWHERE, where="note = 'banana'", columns=[0, 1]),
    ]
    fields = dict(columns=columns, key=[0], articles=articles, synchronized=[0, 1, 2, 3, 4])
    return Table(7, "items", **{**fields, **changes})


ITEMS = items_table()


def new_log(*tables):
    log = Log()
    log.startup()
    for table in tables or [ITEMS]:
        log.define(table)
    return log, log.connect(1)


def run(tmp, log, tables=(ITEMS,), upload=(UPLOADED, FILTERED), skip=(), **options):
    settings = [f"{name} {value}" for name, value in options.items() if value is not True]
    settings += [name for name, value in options.items() if value is True]
    return scan(tmp, log, list(tables), upload=upload, skip=skip, settings=settings)


def rows(result):
    return [entry for entry in result.entries if entry.type in (NORMAL, PLACE_HOLDER)]


# ---- The model ----


def in_publication(publication, row):
    if row is None:
        return False
    if publication == UPLOADED:
        return row[3] is not None and row[3] > 50
    if publication == FILTERED:
        return row[1] is not None and row[1].startswith("a")
    return row[1] == "banana"


def parts(old, new):
    """What the operation means for each article, as the server would log it."""
    codes = []
    for article in ITEMS.articles:
        before, after = in_publication(article.publication, old), in_publication(article.publication, new)
        if old is None or new is None:
            codes.append(INSIDE if before or after else OUTSIDE)
        else:
            codes.append([[OUTSIDE, ENTERS], [LEAVES, INSIDE]][before][after])
    return codes


def published(state, publications=(UPLOADED, FILTERED)):
    """The publications' rows: the synchronized columns in upload order, by key."""
    order = upload_columns(ITEMS)
    out = {}
    for key, row in state.items():
        if any(in_publication(publication, row) for publication in publications):
            out[key] = [row[n].encode() if isinstance(row[n], str) else row[n] for n in order]
    return out


def random_row(rng, key):
    doc = rng.choice([None, "", "d" * rng.randrange(1, 90), "D" * rng.randrange(5001, 9000)])
    note = rng.choice([None, "apple", "avocado", "banana", "a" + "x" * rng.randrange(200)])
    return [key, note, doc, rng.choice([None, 10, 60, 99]), rng.choice([None, "m1", "m2"]), 0]


class Workload:
    """Random work of two connections, each on keys of its own, logged and applied to a model."""

    def __init__(self, seed, connections):
        self.rng = random.Random(seed)
        self.connections = connections
        self.committed = {}
        self.open = {}  # by connection: its view, and per row operation what it changed

    def step(self, number):
        connection, rng = self.connections[number], self.rng
        if number not in self.open:
            connection.begin()
            self.open[number] = (dict(self.committed), [])
        view, done = self.open[number]
        mine = sorted(k for k in view if k % 2 == number)
        choice = rng.random()
        if choice < 0.08:
            return self.end(number, rng.random() < 0.75)
        if choice < 0.12 and done:
            count = rng.randrange(1, len(done) + 1)
            connection.undo(count)
            for changes in reversed(done[-count:]):
                for key, before in reversed(changes):
                    view.pop(key) if before is None else view.__setitem__(key, before)
            del done[-count:]
        elif choice < 0.4 or not mine:
            key = rng.randrange(number, 60, 2)
            if key not in view:
                row = random_row(rng, key)
                connection.insert(ITEMS, row, parts(None, row))
                done.append(self.change(view, [(key, row)]))
        elif choice < 0.55:
            key = rng.choice(mine)
            connection.delete(ITEMS, view[key], parts(view[key], None))
            done.append(self.change(view, [(key, None)]))
        else:
            old = view[rng.choice(mine)]
            new, changed = list(old), {}
            for column in rng.sample(range(1, 6), rng.randrange(1, 4)):
                new[column] = changed[column] = random_row(rng, old[0])[column]
            if rng.random() < 0.2:
                new[0] = changed[0] = rng.randrange(number, 60, 2)
                if new[0] in view and new[0] != old[0]:
                    return
            connection.update(ITEMS, old, changed, parts(old, new))
            done.append(self.change(view, [(old[0], None), (new[0], new)]))

    @staticmethod
    def change(view, changes):
        """Applies the changes and gives what they replaced."""
        replaced = []
        for key, row in changes:
            replaced.append((key, view.get(key)))
            if row is None:
                view.pop(key, None)
            else:
                view[key] = row
        return replaced

    def end(self, number, commit):
        view, _ = self.open.pop(number)
        connection = self.connections[number]
        if not commit:
            return connection.rollback()
        for key in [k for k in self.committed if k % 2 == number]:
            del self.committed[key]
        self.committed.update({k: v for k, v in view.items() if k % 2 == number})
        return connection.commit()

    def finish(self):
        for number in sorted(self.open):
            self.end(number, True)


def apply_upload(server, result):
    """As the server applies rows: it tolerates an update or delete of a row that it lacks, which
    overlapping publications bring about. Entries for publications whose subset does not hold the
    row (codes 18 to 20) are not sent."""
    for _, code, images in result.merged:
        if code in (2, 3):
            server.pop(images[0].values[0], None)
        if code in (1, 3):
            server[images[-1].values[0]] = images[-1].values
    return server


@pytest.mark.parametrize("seed", range(10))
def test_random_work_uploads_the_published_rows_once_per_key(tmp, seed):
    log, first = new_log()
    work = Workload(seed, [first, log.connect(2)])
    # What the server already has: a first transaction that the progress covers.
    for _ in range(40):
        work.step(0)
        work.step(1)
    work.finish()
    progress = log.position  # no commit of the work after it lies here
    server = published(work.committed)
    for _ in range(300):
        work.step(work.rng.randrange(2))
    work.finish()

    result = run(tmp, log, skip=[ELSEWHERE], progress=progress)
    assert result.errors() == []
    assert result.codes["fini"] == 0
    keys = [images[0].values[0] for _, _, images in result.merged]
    assert len(keys) == len(set(keys)), "one operation per key"
    assert apply_upload(dict(server), result) == published(work.committed)
    # What the upload took is gone with its blobs; what is left holds the blobs that are left.
    assert result.numbers["blobs"] == result.numbers["referenced"]
    assert result.numbers["left"] == len([m for m in result.merged if m[1] in (18, 19, 20)])
