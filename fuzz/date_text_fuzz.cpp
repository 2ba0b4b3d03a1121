// The input is a text, a line feed and a picture. Whatever is accepted must be a valid date.

#include <cstdlib>

#include "base/bytes.h"
#include "locale/datetime/jdate.h"
#include "locale/datetime/schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace admintool;
  const std::string_view input = AsText({data, size});
  const std::string_view text = input.substr(0, input.find('\n'));
  const std::string_view picture = input.substr(std::min(text.size() + 1, size));

  for (const auto& time : {OSJDate.Parse(text), OSJDate.Parse(text, picture)}) {
    if (!time) continue;
    OSJDate.Format(*time, picture, -90);
    if (OSJDate.Parse(OSJDate.Format(*time, "yyyy-mm-dd hh:nn:ss.ssssss")) != time) std::abort();
  }

  const auto schedule = parseSchedule(OSJDate.languages(), OSJDate.collation(), text,
                                      static_cast<a_date>(std::hash<std::string_view>()(picture)));
  if (schedule && schedule->begin_offset > schedule->end_offset) std::abort();
  return 0;
}
