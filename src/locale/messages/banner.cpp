#include "locale/messages/banner.h"

#include "locale/messages/lang_string.h"
#include "messages/locale.h"

namespace admintool {
namespace {

std::string Cut(std::string banner) {
  if (banner.size() >= kMessageBufferSize) banner.resize(kMessageBufferSize - 1);
  return banner;
}

}  // namespace

std::string GetBanner(const UTLangStringBase& strings, uint32_t app_name, std::string_view version,
                      bool debug, bool beta) {
  return Cut(strings.Format(app_name) + strings.Format(msg::kBannerSeparator) +
             GetBanner_ver(strings, version, debug, beta));
}

std::string GetBanner_p(const UTLangStringBase& strings, uint32_t product_name, uint32_t app_name,
                        std::string_view version, bool debug, bool beta) {
  std::string banner = GetBanner_str(strings, product_name);
  AppendAppBanner(strings, app_name, version, debug, beta, banner);
  return banner;
}

void AppendAppBanner(const UTLangStringBase& strings, uint32_t app_name, std::string_view version,
                     bool debug, bool beta, std::string& banner) {
  banner = Cut(banner + GetBanner(strings, app_name, version, debug, beta));
}

std::string GetBanner_str(const UTLangStringBase& strings, uint32_t id) {
  return Cut(strings.Format(id));
}

std::string GetBanner_ver(const UTLangStringBase& strings, std::string_view version, bool debug,
                          bool beta) {
  std::string banner(version);
  if (debug) banner += strings.Format(msg::kBannerDebug);
  if (beta) banner += strings.Format(msg::kBannerBeta);
  return Cut(std::move(banner));
}

}  // namespace admintool
