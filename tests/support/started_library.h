// Starts the administration library inside a test program. Link `tools` (the static library), so
// that the exported functions and the internal ones under test share one set of services.
#pragma once

#include <admintool/library.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace admintool::test {

// The library is started for the life of the object. Throws when it does not start.
class StartedLibrary {
 public:
  StartedLibrary() {
    const a_dezudid_info info{[](const char* text) -> short { return std::puts(text) < 0; }};
    if (DEZudidInit(&info) == ADMINTOOL_OK) return;
    DEZudidFini(nullptr);
    throw std::runtime_error("the library does not start");
  }
  ~StartedLibrary() { DEZudidFini(nullptr); }
  StartedLibrary(const StartedLibrary&) = delete;
  StartedLibrary& operator=(const StartedLibrary&) = delete;
};

// A base for fixtures: the library outlives every member of the derived class.
class LibraryTest : public ::testing::Test {
  StartedLibrary library_;
};

}  // namespace admintool::test
