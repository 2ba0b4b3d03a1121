"""The calendar against Python's, day by day."""

import struct
from datetime import date

from support.build import DRIVERS, run

RECORD = struct.Struct("<I3H6B")
DAYS_BEFORE_YEAR_ONE = 306  # our day 1 is 0000-03-01


def test_every_day_of_the_years_1_to_9999():
    output = run(DRIVERS / "calendar_driver", text=False).stdout
    assert len(output) == date.max.toordinal() * RECORD.size

    for ordinal, record in enumerate(RECORD.iter_unpack(output), start=1):
        day = date.fromordinal(ordinal)
        iso_year, iso_week, iso_weekday = day.isocalendar()
        if day.day == day.month == 1:
            new_year, week = ordinal, 1
        elif iso_weekday == 7:
            week += 1
        assert record == (
            ordinal + DAYS_BEFORE_YEAR_ONE, day.year, ordinal - new_year + 1, iso_year,
            day.month, day.day, iso_weekday % 7 + 1, week, iso_week, iso_weekday,
        )
