// The named settings of a link type. Names are compared without regard to case, and an empty value
// is no value. Nothing here locks.
#pragma once

#include <admintool/message_link.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace admintool {

class LinkSettings {
 public:
  virtual ~LinkSettings() = default;

  virtual std::string readSetting(std::string_view name) = 0;
  virtual void writeSetting(std::string_view name, std::string_view value) = 0;
  // For this run only.
  virtual void writeVolatileSetting(std::string_view name, std::string_view value) = 0;
  // Whether what writeSetting is given can be read again.
  virtual bool KeepsWrittenSettings() const { return true; }
};

class MemorySettings : public LinkSettings {
 public:
  std::string readSetting(std::string_view name) override;
  void writeSetting(std::string_view name, std::string_view value) override {
    writeVolatileSetting(name, value);
  }
  void writeVolatileSetting(std::string_view name, std::string_view value) override;

  const auto& EnumerateSettings() const { return _remote_settings; }

 private:
  struct NameOrder {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
  };

  std::map<std::string, std::string, NameOrder> _remote_settings;
};

// Volatile values in front of a store, which a derived class brings.
class LinkSettingsWithMemoryOverlay : public LinkSettings {
 public:
  std::string readSetting(std::string_view name) final;
  // Also removes a volatile value of that name.
  void writeSetting(std::string_view name, std::string_view value) final;
  void writeVolatileSetting(std::string_view name, std::string_view value) final {
    _memory_settings.writeVolatileSetting(name, value);
  }

 protected:
  virtual std::string ReadStored(std::string_view name) = 0;
  virtual void WriteStored(std::string_view name, std::string_view value) = 0;

 private:
  MemorySettings _memory_settings;
};

// The process's environment as the store, which is the same for every link type and is only read.
class RegistrySettings : public LinkSettingsWithMemoryOverlay {
 public:
  bool KeepsWrittenSettings() const override { return false; }

 protected:
  std::string ReadStored(std::string_view name) override;
  void WriteStored(std::string_view /*name*/, std::string_view /*value*/) override {}
};

class LinkSettingsFactory {
 public:
  virtual ~LinkSettingsFactory() = default;

  // The settings of one link type, with the global values for the names that it has none for.
  std::unique_ptr<LinkSettings> buildLinkSettings(std::string_view link_name);
  virtual void writeGlobalOverlaySetting(std::string_view name, std::string_view value) {
    _overlay_settings.writeVolatileSetting(name, value);
  }

 protected:
  // Null when they cannot be had.
  virtual std::unique_ptr<LinkSettings> NewSettings(std::string_view link_name) = 0;

 private:
  void initOverlaySettings(LinkSettings& settings) const;

  MemorySettings _overlay_settings;
};

class RegistrySettingsFactory : public LinkSettingsFactory {
 protected:
  std::unique_ptr<LinkSettings> NewSettings(std::string_view /*link_name*/) override {
    return std::make_unique<RegistrySettings>();
  }
};

// The form in which a link library is given its settings, which must outlive it.
a_profile_rw_access ProfileAccessInit(LinkSettings& settings);

}  // namespace admintool
