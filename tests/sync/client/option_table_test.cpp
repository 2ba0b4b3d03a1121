// Finding options by long name and by switch, and naming them in messages.
#include "sync/client/options/option_table.h"

#include <gtest/gtest.h>

namespace admintool::sync {
namespace {

// Looks up the names of the rows in the option table again through FindDbsyncOption, so a long
// name or switch that two rows share fails for one of them; the other tests pin single lookups and
// the text that messages show.
TEST(OptionTable, EveryRowIsFoundByEachOfItsNames) {
  for (int i = 0; i < OPTID_COUNT; ++i) {
    const auto id = static_cast<OptId>(i);
    const OptData& row = Option(id);
    if (row.has_long_name()) {
      EXPECT_EQ(FindDbsyncOption(row.long_name, false), id) << i;
    }
    if (row.has_switch()) {
      EXPECT_EQ(FindDbsyncOption(row.cmd_switch, true), id) << i;
    }
  }
}

TEST(OptionTable, LongNamesIgnoreCaseAndSwitchesKeepIt) {
  EXPECT_EQ(FindDbsyncOption("DOWNLOADONLY", false), OPTID_DOWNLOADONLY);
  EXPECT_EQ(FindDbsyncOption("tarvosuid", false), OPTID_TVUSER);
  EXPECT_EQ(FindDbsyncOption("Publications", false), OPTID_PUBLICATION);
  EXPECT_EQ(FindDbsyncOption("Q", true), OPTID_BIGQ);
  EXPECT_EQ(FindDbsyncOption("q", true), OPTID_LITTLEQ);
  EXPECT_EQ(FindDbsyncOption("DS", true), std::nullopt);
  EXPECT_EQ(FindDbsyncOption("DownloadOnly", true), std::nullopt);
  // With the flag false a switch spelling is accepted too, which lets a profile say ds=on; with
  // true, long names are refused.
  EXPECT_EQ(FindDbsyncOption("ds", false), OPTID_DOWNLOADONLY);
  EXPECT_EQ(FindDbsyncOption("", false), std::nullopt);
}

TEST(OptionTable, MessagesNameOptionsByWhatTheyHave) {
  EXPECT_EQ(FormatOptionForMsg(OPTID_APPLYDNLDFILE), "ApplyDnldFile/ba");
  EXPECT_EQ(FormatOptionForMsg(OPTID_VERBOSITY), "Verbosity");
  // A lone switch gets a dash, one behind a long name a slash.
  EXPECT_EQ(FormatOptionForMsg(OPTID_SM), "-sm");
}

}  // namespace
}  // namespace admintool::sync
