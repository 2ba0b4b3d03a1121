// Writes one record for each day of the years 1 to 9999, for test_calendar.py.

#include <cstdio>

#include "base/bytes.h"
#include "locale/datetime/arithmetic.h"

int main() {
  using namespace admintool;
  using enum a_date_func_arg;

  std::vector<uint8_t> records;
  ByteWriter writer(records);
  for (a_timestamp day = {jday(1, 1, 1), 0};; timestamp_ADDDAYS(day, 1)) {
    const datetime time = timestamptotime(day);
    if (!validDatetime(time)) break;
    writer.Write<uint32_t>(jdate_date_component(timetojdate(time)));
    for (const auto part : {kYear, kDayOfYear, kIsoYear}) {
      writer.Write<uint16_t>(timestamp_DATEPART(part, day));
    }
    for (const auto part : {kMonth, kDay, kWeekday, kWeek, kIsoWeek, kIsoWeekday}) {
      writer.Write<uint8_t>(timestamp_DATEPART(part, day));
    }
  }
  return std::fwrite(records.data(), records.size(), 1, stdout) == 1 ? 0 : 1;
}
