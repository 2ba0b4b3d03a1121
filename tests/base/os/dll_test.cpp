/*
 * Loads the sample library and a system library and checks the load reports, error texts and
 * symbol lookup. A monitor that logs its hooks as letters then shows when loading and unloading
 * happen, first for nested users and then for two threads.
 */
#include "base/os/dll.h"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

namespace admintool {
namespace {

std::string SampleLibrary() {
  // ADMINTOOL_BUILD must be set, because a null pointer cannot be joined to a string.
  return getenv("ADMINTOOL_BUILD") + std::string("/drivers/libsample.so");
}

TEST(Dll, LoadsAndReportsVersions) {
  // Static, so that the lambda needs no capture and converts to a plain function pointer. It
  // outlives the test, hence the clear() for repeated runs.
  static std::vector<std::string> reports;
  reports.clear();
  UTDumpDllNames([](const char* text) { reports.emplace_back(text); });
  const UniqueLibrary sample(UTLoadLibrary(SampleLibrary()));
  const UniqueLibrary foreign(UTLoadLibrary("libm.so.6"));
  EXPECT_EQ(UTLoadLibrary("libmissing.so"), nullptr);
  EXPECT_THAT(UTGetLoadError().value_or(""), testing::HasSubstr("libmissing.so"));
  // Reading the error also clears it.
  EXPECT_EQ(UTGetLoadError(), std::nullopt);
  UTDumpDllNames(nullptr);
  // Reports are switched off by now, so this load must not add a third entry.
  UTUnloadLibrary(UTLoadLibrary("libm.so.6"));

  EXPECT_THAT(reports, testing::ElementsAre(
                           testing::StartsWith("Loading DLL \"" + SampleLibrary() + "\", 16.0.0."),
                           "Loading DLL \"libm.so.6\", (Version info not available)"));
  int (*answer)() = nullptr;
  ASSERT_TRUE(UTGetProcAddress(sample.get(), "SampleAnswer", answer));
  EXPECT_EQ(answer(), 42);
  EXPECT_FALSE(UTGetProcAddress(sample.get(), "Missing", answer));
}

class SampleMonitor : public DLLLoadingMonitor {
 public:
  std::string path = SampleLibrary();
  std::string calls;

 private:
  bool _do_load() override {
    calls += 'L';
    _dll = UTLoadLibrary(path);
    return _dll != nullptr;
  }
  void _do_unload() override {
    calls += 'U';
    UTUnloadLibrary(_dll);
  }
  void _clear() override { calls += 'C'; }
};

TEST(DllMonitor, LoadsForTheFirstUserAndUnloadsAfterTheLast) {
  SampleMonitor monitor;
  monitor.path = "libmissing.so";
  EXPECT_FALSE(monitor.init());
  monitor.path = SampleLibrary();
  EXPECT_TRUE(monitor.init() && monitor.init());
  monitor.fini();
  EXPECT_NE(monitor.dll(), nullptr);
  monitor.fini();
  EXPECT_EQ(monitor.dll(), nullptr);
  // The first L is the failed load, which needs no fini(). The second init() loads nothing, and
  // only the last fini() unloads and clears.
  EXPECT_EQ(monitor.calls, "LLUC");
}

TEST(DllMonitor, SerializesItsUsers) {
  SampleMonitor monitor;
  const auto use = [&] {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(monitor.init());
      EXPECT_NE(monitor.dll(), nullptr);
      monitor.fini();
    }
  };
  std::thread other(use);
  use();
  other.join();
  // The log string has no lock of its own, so the monitor must serialize its hooks. Overlapping
  // loads would break the repeated LUC; users that overlap simply share one round.
  EXPECT_THAT(monitor.calls, testing::MatchesRegex("(LUC)+"));
}

}  // namespace
}  // namespace admintool
