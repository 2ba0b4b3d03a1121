/*
 * Compares the clocks, tick types and delay with each other and with the standard library.
 * Conversions are tested on fixed numbers. Measured times mostly get lower bounds, because a busy
 * machine can stretch a delay without limit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "base/os/elapsed.h"
#include "base/os/threads.h"
#include "base/os/ticks.h"

namespace admintool {
namespace {

TEST(Ticks, KeepRisingWhenTheCounterWraps) {
  uint64_t extended = 0;
  // Runs through two and a half rounds of a 32-bit counter. Each step stays below one round, as a
  // wrap can be noticed only once between two samples.
  for (uint64_t truth = 0; truth < uint64_t{5} << 31; truth += (1 << 30) - 7) {
    extended = ExtendWrappingCount(extended, static_cast<uint32_t>(truth));
    ASSERT_EQ(extended, truth);
  }
}

TEST(Ticks, ConvertBetweenUnits) {
  const uint64_t rate = a_timer_tick().ticks_per_second();
  // The span is 7200.5 seconds; the coarser units cut off the fraction.
  const a_timer_tick span = a_timer_tick(7400 * rate + rate / 2) - a_timer_tick(200 * rate);
  EXPECT_EQ(span.microSeconds(), 7'200'500'000U);
  EXPECT_EQ(span.milliSeconds(), 7'200'500U);
  EXPECT_EQ(span.seconds(), 7200U);
  EXPECT_EQ(span.minutes(), 120U);
  EXPECT_EQ(span.hours(), 2U);
  EXPECT_EQ(a_tod_tick(4'000'000'000'000'999).microSeconds(), 4'000'000'000'000'999U);
}

TEST(Ticks, ATimerSampleKnowsItsTimeOfDay) {
  constexpr uint64_t kSlack = 60'000'000;  // a wrong base is off by decades
  const uint64_t before = time(nullptr) * uint64_t{1'000'000};
  const uint64_t sampled = a_tod_tick(a_timer_tick::Now()).ticks();
  EXPECT_GT(sampled, before - kSlack);
  EXPECT_LT(sampled, a_tod_tick::Now().ticks() + kSlack);
}

// Only lower bounds, and upper ones from an outer measurement, hold on a busy machine.
TEST(Clocks, AllSeeADelay) {
  // Starts before and ends after the stopwatch, so its result is an upper bound for it.
  const auto outer_start = std::chrono::steady_clock::now();
  const a_timer_tick timer_start = a_timer_tick::Now();
  const int64_t clock_start = unix_clock();
  a_high_frequency_timer stopwatch;
  for (int period = 0; period < 2; ++period) {
    stopwatch.start_timing();
    delay(20);
    // The split includes the running period, while the cumulative time covers the finished ones.
    EXPECT_GE(stopwatch.get_split(), stopwatch.get_cumulative_seconds() + 0.019);
    stopwatch.stop_timing();
  }
  const std::chrono::nanoseconds outer = std::chrono::steady_clock::now() - outer_start;

  EXPECT_GE(stopwatch.get_cumulative_ticks(), 40'000'000);
  EXPECT_LE(stopwatch.get_cumulative_ticks(), outer.count());
  EXPECT_GE((a_timer_tick::Now() - timer_start).milliSeconds(), 20U);
  EXPECT_GE(clock_start, 3'600'000);
  // unix_clock() counts milliseconds and clock() microseconds. 39 instead of 40 allows for the
  // part of a millisecond cut off at the start.
  EXPECT_GE(admintool::clock(), (clock_start + 39) * 1000);
  stopwatch.reset();
  EXPECT_EQ(stopwatch.get_cumulative_ticks(), 0);
}

TEST(Delay, CarriesOnAfterASignal) {
  const auto previous = std::signal(SIGALRM, [](int) {});
  const auto start = std::chrono::steady_clock::now();
  // The signal arrives halfway through the delay, where a single sleep call would return early.
  ualarm(30'000, 0);
  delay(60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  // Cancels a pending alarm before the old handler returns, since SIGALRM ends the process by
  // default.
  ualarm(0, 0);
  std::signal(SIGALRM, previous);
}

}  // namespace
}  // namespace admintool
