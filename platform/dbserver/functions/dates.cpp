// The functions of dates and times.
#include <algorithm>
#include <array>

#include "dbserver/engine/registry.h"
#include "dbserver/engine/session.h"
#include "dbserver/functions/functions.h"
#include "dbserver/sql/tokenizer.h"
#include "dbserver/values/moments.h"
#include "locale/datetime/arithmetic.h"

namespace dbserver {
namespace {

using Part = admintool::a_date_func_arg;

constexpr Domain kTimestamp = Domain::kTimestamp;
constexpr Domain kText = Domain::kLongVarchar;
constexpr int64_t kMicrosPerMilli = 1000;

// A part of the time of day has a fixed length, and is worked out here: the calendar's records
// cannot hold a time in the last years.
struct DatePart {
  std::string_view name;
  Part part;
  // Microseconds in one unit. Zero marks a part of the calendar, and Extract, Shift and Difference
  // all branch on it: zero goes to the timestamp_ functions, anything else is plain arithmetic. A
  // new part of the time of day therefore needs both this and `cycle`, by which Extract divides.
  int64_t length = 0;
  int64_t cycle = 0;  // after which it starts from 0 again
};

constexpr auto kParts = std::to_array<DatePart>({
    {"year", Part::kYear},
    {"quarter", Part::kQuarter},
    {"month", Part::kMonth},
    {"week", Part::kWeek},
    {"day", Part::kDay},
    {"dayofyear", Part::kDayOfYear},
    {"weekday", Part::kWeekday},
    {"hour", Part::kHour, kMicrosPerHour, kMicrosPerDay},
    {"minute", Part::kMinute, kMicrosPerMinute, kMicrosPerHour},
    {"second", Part::kSecond, kMicrosPerSecond, kMicrosPerMinute},
    {"millisecond", Part::kMillisecond, kMicrosPerMilli, kMicrosPerSecond},
    {"microsecond", Part::kMicrosecond, 1, kMicrosPerSecond},
});

Result<DatePart> PartNamed(std::string_view name) {
  for (const DatePart& part : kParts) {
    if (SameName(part.name, name)) return part;
  }
  return Fail(Code::kConversion, '\'', name, "' is not a part of a date.");
}

// Cuts the time of day off before the calendar's records see the moment, so they only ever hold
// midnights. Shift has to add the time back itself.
admintool::a_timestamp DayOf(int64_t timestamp) {
  return admintool::timetotimestamp(ToDateTime(timestamp - timestamp % kMicrosPerDay));
}

Result<Value> Extract(std::string_view name, const Value& moment) {
  const DatePart part = TRY(PartNamed(name));
  // The remainder drops all larger units and the division all smaller ones. For the minute of
  // 10:37:20, the remainder by an hour is 37 min 20 s, and dividing by a minute gives 37.
  return Value::Integer(part.length != 0 ? moment.integer() % part.cycle / part.length
                                         : timestamp_DATEPART(part.part, DayOf(moment.integer())),
                        Domain::kInteger);
}

Result<Value> Shift(std::string_view name, const Value& amount, const Value& moment) {
  const DatePart part = TRY(PartNamed(name));
  int64_t result = moment.integer();
  if (part.length != 0) {
    // Cannot overflow for a 32-bit amount: the longest of these lengths is an hour, 3.6e9
    // microseconds, so the product stays below about 7.8e18, and int64_t reaches about 9.2e18.
    result += amount.integer() * part.length;
  } else {
    admintool::a_timestamp day = DayOf(result);
    timestamp_DATEADD(part.part, static_cast<int32_t>(amount.integer()), day);
    const admintool::datetime date = timestamptotime(day);
    // Puts back the time of day that DayOf removed. A date that is not valid becomes -1, so that
    // its refusal is left to the range check below, which serves both branches.
    result = admintool::validDatetime(date) ? FromDateTime(date) + result % kMicrosPerDay : -1;
  }
  if (!IsInCalendar(result)) return Fail(Code::kOutOfRange, "The date is out of range.");
  return Value::Integer(result, kTimestamp);
}

// Whole units of time, or the boundaries of days, months and so on that are crossed.
Result<Value> Difference(std::string_view name, const Value& from, const Value& to) {
  const DatePart part = TRY(PartNamed(name));
  // Elapsed time is cut toward zero: from 10:59:59 to 11:00:01 is 0 hours. Calendar parts see only
  // the two dates, so from 23:59 to 00:01 the next day is 1 day.
  return Value::Integer(
      part.length != 0 ? (to.integer() - from.integer()) / part.length
                       : timestamp_DATEDIFF(part.part, DayOf(from.integer()), DayOf(to.integer())));
}

Result<Value> Format(Frame& frame, Arguments arguments) {
  Value moment = arguments[0];
  // The parameter is declared kUnknown so that a moment with a zone arrives with it. Anything else
  // has to become a timestamp here before it can be formatted.
  if (moment.family() != Family::kZoned) TRY(frame.session.caster().ToDomain(moment, kTimestamp));
  return Value::Text(FormatMoment(moment, arguments[1].bytes(), frame.session.text()));
}

// Kept to the precision that the options Truncate_timestamp_values and Default_timestamp_increment
// promise.
Function Clock(Domain domain, bool utc = false) {
  return {.result = Returns(domain),
          .body = [domain, utc](Frame& frame, Arguments) -> Result<Value> {
            int64_t now = Now();
            // Rounds down to a multiple of the step: with a step of 1000, a fraction of .123456
            // becomes .123000. The step must not be 0.
            now -= now % frame.session.options().frequent().clock_step;
            // The clock runs in local time and the zone is in minutes, so 14:00 at +120 becomes
            // 12:00 with zone 0.
            if (utc) return Value::Zoned(now - LocalZone(now) * kMicrosPerMinute, 0);
            Value value = Value::Integer(now, kTimestamp);
            TRY(frame.session.caster().ToDomain(value, domain));
            return value;
          }};
}

// The body hands back its argument as it is. The conversion lies in the declared parameter, so the
// value must already be in `domain` when the body runs.
Function Conversion(Domain domain) {
  return {.parameters = {domain},
          .result = Returns(domain),
          .body = [](Frame&, Arguments arguments) { return arguments[0]; }};
}

}  // namespace

void RegisterDateFunctions(Registry& registry) {
  for (const char* name : {"current timestamp", "now", "getdate"}) {
    registry.AddFunction(name, Clock(kTimestamp));
  }
  for (const char* name : {"current date", "today"})
    registry.AddFunction(name, Clock(Domain::kDate));
  registry.AddFunction("current time", Clock(Domain::kTime));
  registry.AddFunction("current utc timestamp", Clock(Domain::kTimestampWithZone, true));
  registry.AddFunction("date", Conversion(Domain::kDate));
  registry.AddFunction("datetime", Conversion(kTimestamp));
  registry.AddFunction(
      "dateformat",
      {.parameters = {Domain::kUnknown, kText}, .result = Returns(kText), .body = Format});

  registry.AddFunction("datepart",
                       {.parameters = {kText, kTimestamp},
                        .result = Returns(Domain::kInteger),
                        .body = [](Frame&, Arguments a) { return Extract(a[0].bytes(), a[1]); }});
  registry.AddFunction(
      "dateadd", {.parameters = {kText, Domain::kInteger, kTimestamp},
                  .result = Returns(kTimestamp),
                  .body = [](Frame&, Arguments a) { return Shift(a[0].bytes(), a[1], a[2]); }});
  // The result is a BIGINT because 32 bits of microseconds would run out after about 36 minutes.
  registry.AddFunction("datediff", {.parameters = {kText, kTimestamp, kTimestamp},
                                    .result = Returns(Domain::kBigInt),
                                    .body = [](Frame&, Arguments a) {
                                      return Difference(a[0].bytes(), a[1], a[2]);
                                    }});
  // Each name is a std::string captured by value, since the functions outlive the loop. It must
  // also be in kParts, or the function would register but fail at every call. The plural, such as
  // "years", takes two timestamps and gives their difference.
  for (const std::string name : {"year", "month", "day", "hour", "minute", "second"}) {
    registry.AddFunction(name,
                         {.parameters = {kTimestamp},
                          .result = Returns(Domain::kInteger),
                          .body = [name](Frame&, Arguments a) { return Extract(name, a[0]); }});
    registry.AddFunction(
        name + 's', {.parameters = {kTimestamp, kTimestamp},
                     .result = Returns(Domain::kBigInt),
                     .body = [name](Frame&, Arguments a) { return Difference(name, a[0], a[1]); }});
  }
}

}  // namespace dbserver
