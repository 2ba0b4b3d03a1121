#include "replication/sql/send_frequency.h"

#include <algorithm>

namespace admintool {
namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kHour = 3600;
constexpr uint32_t kDailyResendTimeout = 43200;
// A user that is sent to often without answering is reminded less and less often, up to once a day.
constexpr uint32_t kQuietSends = 10;
constexpr uint32_t kBackOffPerSend = 5400;

}  // namespace

a_send_schedule SendLogic::calcAlwaysLogic() {
  return {.resend_timeout = 1, .send_tickler = true, .time_to_send = true};
}

a_send_schedule SendLogic::calcPeriodicLogic(const a_send_times& times) {
  const int32_t period = times.send_time_secs;
  a_send_schedule schedule{.resend_timeout = static_cast<uint32_t>(std::max(period, 0)) / 2};
  const std::optional<int32_t>& since = times.since_sent_secs;
  if (times.received_to_sent_secs && *times.received_to_sent_secs > period) {
    schedule.send_tickler = !since || *since >= *times.received_to_sent_secs;
    schedule.time_to_send = !since || *since >= period;
    return schedule;
  }
  if (!since) {
    schedule.send_tickler = schedule.time_to_send = true;
    return schedule;
  }
  int64_t tickler = period;
  if (!times.received_to_sent_secs && times.send_count > kQuietSends) {
    const uint32_t back_off =
        kBackOffPerSend * (times.send_count - kQuietSends);  // wraps as stored
    tickler = std::max<int64_t>(period, std::min<uint32_t>(back_off, kSecondsPerDay));
  }
  schedule.send_tickler = *since >= tickler;
  schedule.time_to_send = *since >= period;
  return schedule;
}

a_send_schedule SendLogic::calcDailySendLogic(const a_send_times& times) {
  const int32_t send_at = times.send_time_secs;
  const int32_t now = times.current_time_secs;
  const int32_t last = times.time_sent_secs_today.value_or(0);
  a_send_schedule schedule{.resend_timeout = kDailyResendTimeout};
  schedule.send_tickler = !(times.since_sent_secs && *times.since_sent_secs < kSecondsPerDay);
  if (!times.since_sent_days) {
    schedule.time_to_send = true;
  } else if (const int32_t days = *times.since_sent_days;
             days > 1 || (days >= 1 && last < send_at)) {
    // A send time was missed: due within the hour after the next one.
    const int32_t after = ((now - send_at) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
    schedule.time_to_send = after < kHour;
  } else if (days == 0) {
    schedule.time_to_send = now > send_at && last < send_at;
  } else {
    // Served yesterday at or after the send time: today's comes once it is past.
    schedule.time_to_send = now > send_at;
  }
  return schedule;
}

}  // namespace admintool
