// Page files and stores for the upload's stores, in a temporary directory that must be empty at
// the end, with a blob store over them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>

#include "locale/charset/ut_locale.h"
#include "locale/messages/lang_string.h"
#include "storage/temp/stores/store_admin.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"
#include "sync/upload/entries/blob_store.h"

namespace admintool::sync {

class UploadStoreTest : public ::testing::Test {
 protected:
  // Small enough that a few values already go to the temporary file.
  static constexpr uint32_t kCache = 64 * 1024;

  void SetUp() override {
    ASSERT_EQ(strings_.Init(), LS_INIT_OKAY);
    admin_.init(env_, {}, kCache);
    blobs_.emplace(admin_.fileManager(), false);
  }

  void TearDown() override {
    blobs_.reset();
    admin_.fini();
    EXPECT_EQ(errors_.text(), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_.path()), {}), 0);
  }

  // Pages that the blob store and the stores hold.
  uint32_t PagesInUse() { return admin_.fileManager().counts().page_count; }

  test::TempDir directory_;
  test::ScopedEnv temp_setting_{"VQTMP16", directory_.path()};
  test::MessageRecorder errors_;
  UTLangString strings_{&Locale};
  VEnvironment env_{._error_rtn = errors_.callback(), ._debug_mode = true, ._ls = &strings_};
  VAdmin admin_;
  std::optional<SyncBlobMgrLite> blobs_;
};

}  // namespace admintool::sync
