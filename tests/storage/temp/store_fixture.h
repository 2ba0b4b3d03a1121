#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "storage/temp/environment.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

namespace admintool {

// An environment whose temporary files go to a directory that must be empty at the end.
class TempStoreTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kOnePageCache = 8192;

  void SetUp() override { ASSERT_EQ(strings_.Init(), LS_INIT_OKAY); }
  void TearDown() override { EXPECT_EQ(TemporaryFiles(), 0); }

  long TemporaryFiles() const {
    return std::distance(std::filesystem::directory_iterator(directory_.path()), {});
  }

  test::TempDir directory_;
  test::ScopedEnv temp_setting_{"VQTMP16", directory_.path()};
  test::MessageRecorder errors_;
  test::MessageRecorder log_;
  UTLangString strings_{&Locale};
  VEnvironment env_{._error_rtn = errors_.callback(),
                    ._log_rtn = log_.callback(),
                    ._warn_rtn = log_.callback(),
                    ._debug_mode = true,
                    ._ls = &strings_};
};

}  // namespace admintool
