#include "locale/datetime/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/os/ticks.h"
#include "locale/datetime/arithmetic.h"
#include "locale/datetime/fast_clock.h"
#include "moments.h"
#include "support/temp_dir.h"

namespace admintool {
namespace {

using namespace test;

class ScopedZone {
 public:
  explicit ScopedZone(const char* rule) : variable_(std::in_place, "TZ", rule) { tzset(); }
  ~ScopedZone() {
    variable_.reset();
    tzset();
  }

 private:
  std::optional<ScopedEnv> variable_;
};

TEST(Clock, UsesTheOffsetNowInForce) {
  // 10:30 east, with half an hour of daylight saving that lasts all year.
  const ScopedZone zone("STD-10:30DST-11,J1/-24,J365/48");
  EXPECT_EQ(GetCurrentTimeZoneAdjustment(), 11 * 3600);
  EXPECT_EQ(timestamp_utc_to_local(At("2012-12-31 20:00:01")), At("2013-01-01 07:00:01"));
  EXPECT_EQ(date_local_to_utc(At("2013-01-01 07:00").date), At("2012-12-31 20:00").date);
  EXPECT_EQ(date_utc_to_local(0), 0u);
  EXPECT_EQ(to_timestamp(a_tod_tick(1'360'073'229'050'000)), At("2013-02-06 01:07:09.050000"));
  EXPECT_EQ(to_timestamp(a_tod_tick(0)), a_timestamp{});

  const a_timestamp before = to_timestamp(a_tod_tick::Now());
  const a_timestamp now = timestampnow();
  EXPECT_NE(timestamp_CMP(now, before), TIMESTAMP_CMP_OLDER);
  EXPECT_NE(timestamp_CMP(now, to_timestamp(a_tod_tick::Now())), TIMESTAMP_CMP_NEWER);

  std::tm local{}, utc{};
  FindCurrentTime(local, TL_LOCAL);
  FindCurrentTime(utc, TL_GLOBAL);
  EXPECT_EQ(local.tm_gmtoff - utc.tm_gmtoff, 11 * 3600);
}

TEST(Clock, OffsetAtADateFollowsTheZonesRules) {
  const ScopedZone zone("EST5EDT,M3.2.0,M11.1.0");
  const std::pair<const char*, int> kCases[] = {
      {"2013-01-15 23:30", -5}, {"2013-07-15 22:00", -4},
      {"2100-03-13 12:00", -5},  // the day before the second Sunday
      {"2100-03-14 12:00", -4}, {"1604-03-13 12:00", -5},
      {"1604-03-14 12:00", -4},
  };
  for (const auto& [local, hours] : kCases)
    EXPECT_EQ(UTCoffset(TimeAt(local)), hours * 3600) << local;
}

TEST(FastClock, ReadingsBecomeTimestamps) {
  const a_timestamp base = At("2013-01-01 00:00:00.000500");
  EXPECT_EQ(fast_tod_to_timestamp_with_base(999, 1000, base), At("2012-12-31 23:59:59.999500"));
  EXPECT_EQ(fast_tod_to_timestamp_with_base(1 + (1LL << 32), 1, base),
            At("2013-02-19 17:02:47.296500"));
  EXPECT_EQ(fast_tod_to_timestamp(0), a_timestamp{});
}

TEST(FastClock, AllThreadsShareOneBase) {
  std::vector<a_timestamp> times(8);
  {
    std::vector<std::jthread> threads;
    for (a_timestamp& time : times) {
      threads.emplace_back([&time] {
        for (int i = 0; i < 1000; ++i) ASSERT_GT(current_fast_tod(), 0);
        time = fast_tod_to_timestamp(5'000'000);
      });
    }
  }
  EXPECT_EQ(std::count(times.begin(), times.end(), times[0]), 8);
}

}  // namespace
}  // namespace admintool
