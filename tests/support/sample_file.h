// Small database and log files, written with the codec.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/page/log_names.h"
#include "storage/page/new_pages.h"
#include "storage/page/page_codec.h"
#include "support/temp_dir.h"

namespace admintool::test {

// The pages are in working form, and free to be edited until Write.
struct SampleFile {
  static constexpr size_t kPageSize = 1024;

  explicit SampleFile(const NewFile& file = {}) : pages(1, PageBuffer(kPageSize)) {
    EXPECT_EQ(FormatDefinitionPage(pages[0], file, vars), FILE_OKAY);
    if (file.file_no != kMainFile) return;
    const MutableByteView names = AddPage(DB_PAGE);
    EXPECT_EQ(DoSetLogNames(definition(), "a.log", "a.mlg", names), FILE_OKAY);
  }

  a_definition_page& definition() { return MutableDefinitionPage(pages[0]); }

  MutableByteView AddPage(a_page_type type) {
    const a_page_id id{static_cast<a_physical_page>(pages.size()), definition().head._file_no};
    FormatPage(pages.emplace_back(kPageSize), id, type);
    return pages.back();
  }

  // Follows an edit of the definition page.
  std::string Stored() {
    EXPECT_EQ(CopyHeaderFields(vars, definition()), FILE_OKAY);
    std::string stored;
    for (PageBuffer page : pages) {
      EXPECT_TRUE(DoEncrypt(vars, page, stored.size() / kPageSize));
      stored += AsText(page);
    }
    return stored;
  }

  void Write(const std::string& path) { WriteFile(path, Stored()); }

  std::vector<PageBuffer> pages;
  a_dezudid_vars vars;
};

}  // namespace admintool::test
