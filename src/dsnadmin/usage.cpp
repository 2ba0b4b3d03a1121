#include "dsnadmin/usage.h"

#include "dsnadmin/console.h"
#include "dsnadmin/request.h"
#include "locale/messages/banner.h"
#include "messages/dsnadmin.h"

namespace admintool::dsnadmin {
namespace {

constexpr std::string_view kVersion = "16.0.0.428";

constexpr uint32_t kOperationLines[] = {msg::kDsnUsageList, msg::kDsnUsageGet, msg::kDsnUsageWrite,
                                        msg::kDsnUsageDelete, msg::kDsnUsageParameters};

constexpr uint32_t kOptionLines[] = {
    msg::kDsnUsageOptions,  msg::kDsnUsageBrief,        msg::kDsnUsageConnectionString,
    msg::kDsnUsageCommands, msg::kDsnUsageAbsoluteFile, msg::kDsnUsageDriver,
    msg::kDsnUsageFileName, msg::kDsnUsageNoSearch,     msg::kDsnUsageOutputFile,
    msg::kDsnUsageOracle,   msg::kDsnUsageScramble,     msg::kDsnUsageQuiet,
    msg::kDsnUsageNoBanner, msg::kDsnUsageVerbose,      msg::kDsnUsageAllEntries,
    msg::kDsnUsageYes,
};

std::string Banner() { return GetBanner(OSLangString, msg::kDsnApplicationName, kVersion); }

}  // namespace

void ShowBanner() { SayText(Banner()); }

void Usage(bool with_banner, std::string_view unknown_switch) {
  const MSG_CALLBACK usage = get_callback_usage();
  if (with_banner) Message(usage, "%1", Banner());
  for (const uint32_t line : kOperationLines) MessageByID(usage, line, kProgramName);
  Message(usage, "");
  MessageByID(usage, msg::kDsnUsageArgumentFiles);
  Message(usage, "");
  for (const uint32_t line : kOptionLines) MessageByID(usage, line);
  if (unknown_switch.empty()) return;
  Message(usage, "");
  MessageByID(usage, msg::kDsnUnknownSwitch, unknown_switch);
}

}  // namespace admintool::dsnadmin
