"""A moment with a zone near the first day of the calendar reaches another remote as it was
written, though its instant in UTC lies in the year before: day 306 of the numbering, 0000-12-31."""

from sync.end_to_end.sites import EVERY_COLUMNS, Hq, Remote

# The local time and its offset, and the instant in UTC that travels: its date word (day number ×
# 1440 + minute of the day) and the microseconds within the minute.
ZONED = [
    ("0001-01-01 00:00:00.000000+01:45", (105, 306 * 1440 + 22 * 60 + 15, 0)),
    ("0001-01-01 00:00:00.000000+14:00", (840, 306 * 1440 + 10 * 60, 0)),
    ("0001-01-01 13:59:59.999999+14:00", (840, 306 * 1440 + 23 * 60 + 59, 59_999_999)),
    ("0001-01-01 00:00:00.000000+00:00", (0, 307 * 1440, 0)),
    ("0001-01-01 00:00:00.000000-05:30", (-330, 307 * 1440 + 5 * 60 + 30, 0)),
]


def test_a_zoned_moment_whose_instant_lies_before_the_first_year_reaches_the_other_remote(
    tmp, servers
):
    with Hq(tmp) as hq:
        a = Remote(tmp, "a", hq, "ada")
        a.run(
            "insert into every(id, zoned) values "
            + ", ".join(f"({key}, '{text}')" for key, (text, _) in enumerate(ZONED))
        )
        shown = a.synchronize()
        assert shown.end_codes() == [0], shown
        zoned = [name for name, _ in EVERY_COLUMNS].index("zoned")
        assert {row[0]: row[zoned] for row in hq.store.rows(b"every")} == {
            key: tuple(wire) for key, (_, wire) in enumerate(ZONED)
        }

        b = Remote(tmp, "b", hq, "bob")
        shown = b.synchronize()
        assert shown.end_codes() == [0], shown
        assert b.run("select zoned from every order by id") == [(text,) for text, _ in ZONED]
        assert a.rows() == b.rows()
