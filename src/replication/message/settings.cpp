#include "replication/message/settings.h"

#include <algorithm>
#include <cstdio>

#include "base/os/environment.h"
#include "base/text/ascii.h"
#include "report/exported.h"

namespace admintool {
namespace {

// These three are called from a link library, into which nothing may be thrown.
template <typename Work>
int WithSettings(void* handle, Work work) {
  bool answer = false;
  RunGuarded(nullptr, [&] {
    answer = work(*static_cast<LinkSettings*>(handle));
    return 0;
  });
  return answer;
}

int SettingReadString(void* handle, const char* name, char* value, unsigned size) {
  if (size == 0) return false;
  *value = '\0';
  return WithSettings(handle, [&](LinkSettings& settings) {
    std::snprintf(value, size, "%s", settings.readSetting(name).c_str());
    return *value != '\0';
  });
}

int SettingWriteString(void* handle, const char* name, const char* value) {
  return WithSettings(handle, [&](LinkSettings& settings) {
    settings.writeSetting(name, TextOrEmpty(value));
    return true;
  });
}

int SettingWriteVolatileString(void* handle, const char* name, const char* value) {
  return WithSettings(handle, [&](LinkSettings& settings) {
    settings.writeVolatileSetting(name, TextOrEmpty(value));
    return true;
  });
}

}  // namespace

bool MemorySettings::NameOrder::operator()(std::string_view left, std::string_view right) const {
  return std::ranges::lexicographical_compare(left, right, {}, AsciiToLower, AsciiToLower);
}

std::string MemorySettings::readSetting(std::string_view name) {
  const auto entry = _remote_settings.find(name);
  return entry != _remote_settings.end() ? entry->second : std::string();
}

void MemorySettings::writeVolatileSetting(std::string_view name, std::string_view value) {
  _remote_settings.erase(std::string(name));
  if (!value.empty()) _remote_settings.emplace(name, value);
}

std::string LinkSettingsWithMemoryOverlay::readSetting(std::string_view name) {
  const std::string value = _memory_settings.readSetting(name);
  return value.empty() ? ReadStored(name) : value;
}

void LinkSettingsWithMemoryOverlay::writeSetting(std::string_view name, std::string_view value) {
  writeVolatileSetting(name, {});
  WriteStored(name, value);
}

std::string RegistrySettings::ReadStored(std::string_view name) {
  return TextOrEmpty(ut_getenv2(std::string(name)));
}

std::unique_ptr<LinkSettings> LinkSettingsFactory::buildLinkSettings(std::string_view link_name) {
  std::unique_ptr<LinkSettings> settings = NewSettings(link_name);
  if (settings) initOverlaySettings(*settings);
  return settings;
}

void LinkSettingsFactory::initOverlaySettings(LinkSettings& settings) const {
  for (const auto& [name, value] : _overlay_settings.EnumerateSettings()) {
    if (settings.readSetting(name).empty()) settings.writeVolatileSetting(name, value);
  }
}

a_profile_rw_access ProfileAccessInit(LinkSettings& settings) {
  return {&settings, SettingReadString, SettingWriteString, SettingWriteVolatileString};
}

}  // namespace admintool
