// A page in stored form gives back, byte for byte, the body that SQLite handed over for it.

#include "dbserver/store/page_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "storage/page/page_head.h"

namespace dbserver {
namespace {

using admintool::DB_PAGE;
using admintool::kMainFile;

TEST(PageCodecTest, APageGivesBackItsBodyByteForByte) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "with a cipher" : "plain");
    const StoreOptions options{
        .path = "/pages.db", .encrypted = encrypted, .key = encrypted ? "a key" : ""};
    PageBuffer first_page;
    const auto codec = PageCodec::Create(options, first_page);
    ASSERT_TRUE(codec.ok());
    const size_t room = (*codec)->body_size();

    // Bodies shorter than the room leave zeros behind them.
    for (const size_t length : {size_t{0}, size_t{1}, room / 2 + 3, room - 1, room}) {
      SCOPED_TRACE(length);
      std::vector<uint8_t> body(length);
      for (size_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i * 7 + 3);
      PageBuffer page((*codec)->page_size(), 0xA5);
      const a_page_id id{9, kMainFile};
      ASSERT_TRUE((*codec)->Make(page, id, DB_PAGE, body).ok());
      ASSERT_TRUE((*codec)->Decode(page, id, options.path).ok());

      const auto stored = admintool::PageBody(admintool::MutableByteView(page));
      ASSERT_EQ(stored.size(), room);
      EXPECT_TRUE(std::ranges::equal(stored.first(length), body));
      EXPECT_TRUE(std::ranges::all_of(stored.subspan(length), [](uint8_t b) { return b == 0; }));
    }
  }
}

}  // namespace
}  // namespace dbserver
