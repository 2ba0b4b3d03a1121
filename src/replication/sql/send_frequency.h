// When a remote user is due to be sent to, from its send frequency and the times that the catalog
// keeps. All times are in seconds, and a time of day counts from midnight.
#pragma once

#include <cstdint>
#include <optional>

namespace admintool {

// What a calculation gives a user row.
struct a_send_schedule {
  uint32_t resend_timeout = 0;  // how long to wait for a confirmation before sending again
  bool send_tickler = false;    // worth a message even without operations, so that it confirms
  bool time_to_send = false;    // its send period has passed
};

// The catalog's times for one user; a missing one is unknown.
struct a_send_times {
  uint32_t send_count = 0;
  int32_t send_time_secs = 0;                    // its period, or its time of day to be sent to
  std::optional<int32_t> time_sent_secs_today;   // the time of day of the last send
  int32_t current_time_secs = 0;                 // the time of day now
  std::optional<int32_t> received_to_sent_secs;  // from the last receive to the last send
  std::optional<int32_t> since_sent_secs;        // since the last send
  std::optional<int32_t> since_sent_days;        // whole days since the last send
};

// No state; the catalog read calls these for frequency 'A', 'P' and 'D'.
struct SendLogic {
  static a_send_schedule calcAlwaysLogic();
  static a_send_schedule calcPeriodicLogic(const a_send_times& times);
  // Due within the hour after its send time, once a day.
  static a_send_schedule calcDailySendLogic(const a_send_times& times);
};

}  // namespace admintool
